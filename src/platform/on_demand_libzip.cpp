// The zip archive library's functions that the program calls (libzip), loaded
// on their first call (platform/on_demand.h).
#include <zip.h>

#include "platform/on_demand.h"

namespace {
// Every forwarder below resolves its symbol through this one function, always in the library named
// by TW_LIBZIP_LIBRARY; the library is loaded on the first call of any of them.
void* on_demand(const char* symbol) { return tw::platform::on_demand_symbol(TW_LIBZIP_LIBRARY, symbol); }
}  // namespace

// clang-format off
int zip_close(zip_t* a0) { return TW_ON_DEMAND(zip_close)(a0); }
// Each TW_ON_DEMAND use keeps its own function-local static pointer, so the lookup runs once per
// function and is thread-safe under C++ static initialisation. If on_demand_symbol throws, the
// static stays uninitialised and the next call tries the lookup again, while the exception passes
// out of the forwarder to its caller.
int zip_delete(zip_t* a0, zip_uint64_t a1) { return TW_ON_DEMAND(zip_delete)(a0, a1); }
// Forwarders of void functions call through without returning a value; the arguments, from a0
// upward, go across unchanged and in the header's order.
void zip_discard(zip_t* a0) { TW_ON_DEMAND(zip_discard)(a0); }
void zip_error_fini(zip_error_t* a0) { TW_ON_DEMAND(zip_error_fini)(a0); }
void zip_error_init_with_code(zip_error_t* a0, int a1) { TW_ON_DEMAND(zip_error_init_with_code)(a0, a1); }
const char* zip_error_strerror(zip_error_t* a0) { return TW_ON_DEMAND(zip_error_strerror)(a0); }
int zip_fclose(zip_file_t* a0) { return TW_ON_DEMAND(zip_fclose)(a0); }
zip_int64_t zip_file_add(zip_t* a0, const char* a1, zip_source_t* a2, zip_flags_t a3) { return TW_ON_DEMAND(zip_file_add)(a0, a1, a2, a3); }
// Out-parameters such as a3 and a4 are pointers that the library writes through; nothing here
// reads or checks them.
const zip_uint8_t* zip_file_extra_field_get(zip_t* a0, zip_uint64_t a1, zip_uint16_t a2, zip_uint16_t* a3, zip_uint16_t* a4, zip_flags_t a5) { return TW_ON_DEMAND(zip_file_extra_field_get)(a0, a1, a2, a3, a4, a5); }
int zip_file_extra_field_set(zip_t* a0, zip_uint64_t a1, zip_uint16_t a2, zip_uint16_t a3, const zip_uint8_t* a4, zip_uint16_t a5, zip_flags_t a6) { return TW_ON_DEMAND(zip_file_extra_field_set)(a0, a1, a2, a3, a4, a5, a6); }
zip_int16_t zip_file_extra_fields_count(zip_t* a0, zip_uint64_t a1, zip_flags_t a2) { return TW_ON_DEMAND(zip_file_extra_fields_count)(a0, a1, a2); }
const char* zip_file_get_comment(zip_t* a0, zip_uint64_t a1, zip_uint32_t* a2, zip_flags_t a3) { return TW_ON_DEMAND(zip_file_get_comment)(a0, a1, a2, a3); }
int zip_file_get_external_attributes(zip_t* a0, zip_uint64_t a1, zip_flags_t a2, zip_uint8_t* a3, zip_uint32_t* a4) { return TW_ON_DEMAND(zip_file_get_external_attributes)(a0, a1, a2, a3, a4); }
int zip_file_set_comment(zip_t* a0, zip_uint64_t a1, const char* a2, zip_uint16_t a3, zip_flags_t a4) { return TW_ON_DEMAND(zip_file_set_comment)(a0, a1, a2, a3, a4); }
int zip_file_set_dostime(zip_t* a0, zip_uint64_t a1, zip_uint16_t a2, zip_uint16_t a3, zip_flags_t a4) { return TW_ON_DEMAND(zip_file_set_dostime)(a0, a1, a2, a3, a4); }
int zip_file_set_external_attributes(zip_t* a0, zip_uint64_t a1, zip_flags_t a2, zip_uint8_t a3, zip_uint32_t a4) { return TW_ON_DEMAND(zip_file_set_external_attributes)(a0, a1, a2, a3, a4); }
int zip_file_set_mtime(zip_t* a0, zip_uint64_t a1, time_t a2, zip_flags_t a3) { return TW_ON_DEMAND(zip_file_set_mtime)(a0, a1, a2, a3); }
const char* zip_file_strerror(zip_file_t* a0) { return TW_ON_DEMAND(zip_file_strerror)(a0); }
zip_file_t* zip_fopen(zip_t* a0, const char* a1, zip_flags_t a2) { return TW_ON_DEMAND(zip_fopen)(a0, a1, a2); }
zip_file_t* zip_fopen_index(zip_t* a0, zip_uint64_t a1, zip_flags_t a2) { return TW_ON_DEMAND(zip_fopen_index)(a0, a1, a2); }
// The byte count and the signed result cross without conversion, so a negative result from the
// library reaches the caller as it is.
zip_int64_t zip_fread(zip_file_t* a0, void* a1, zip_uint64_t a2) { return TW_ON_DEMAND(zip_fread)(a0, a1, a2); }
const char* zip_get_archive_comment(zip_t* a0, int* a1, zip_flags_t a2) { return TW_ON_DEMAND(zip_get_archive_comment)(a0, a1, a2); }
const char* zip_get_name(zip_t* a0, zip_uint64_t a1, zip_flags_t a2) { return TW_ON_DEMAND(zip_get_name)(a0, a1, a2); }
zip_int64_t zip_get_num_entries(zip_t* a0, zip_flags_t a1) { return TW_ON_DEMAND(zip_get_num_entries)(a0, a1); }
zip_int64_t zip_name_locate(zip_t* a0, const char* a1, zip_flags_t a2) { return TW_ON_DEMAND(zip_name_locate)(a0, a1, a2); }
// Whichever forwarder runs first bears the loading of the library; the later ones only look up
// their own symbol.
zip_t* zip_open(const char* a0, int a1, int* a2) { return TW_ON_DEMAND(zip_open)(a0, a1, a2); }
int zip_set_archive_comment(zip_t* a0, const char* a1, zip_uint16_t a2) { return TW_ON_DEMAND(zip_set_archive_comment)(a0, a1, a2); }
int zip_set_file_compression(zip_t* a0, zip_uint64_t a1, zip_int32_t a2, zip_uint32_t a3) { return TW_ON_DEMAND(zip_set_file_compression)(a0, a1, a2, a3); }
// a3 is libzip's flag for whether the source frees the buffer; it is forwarded without
// interpretation.
zip_source_t* zip_source_buffer(zip_t* a0, const void* a1, zip_uint64_t a2, int a3) { return TW_ON_DEMAND(zip_source_buffer)(a0, a1, a2, a3); }
void zip_source_free(zip_source_t* a0) { TW_ON_DEMAND(zip_source_free)(a0); }
zip_source_t* zip_source_zip(zip_t* a0, zip_t* a1, zip_uint64_t a2, zip_flags_t a3, zip_uint64_t a4, zip_int64_t a5) { return TW_ON_DEMAND(zip_source_zip)(a0, a1, a2, a3, a4, a5); }
int zip_stat_index(zip_t* a0, zip_uint64_t a1, zip_flags_t a2, zip_stat_t* a3) { return TW_ON_DEMAND(zip_stat_index)(a0, a1, a2, a3); }
void zip_stat_init(zip_stat_t* a0) { TW_ON_DEMAND(zip_stat_init)(a0); }
// decltype(&name) inside TW_ON_DEMAND takes the function type from the header's declaration, so
// the pointer that is called has exactly that type.
const char* zip_strerror(zip_t* a0) { return TW_ON_DEMAND(zip_strerror)(a0); }
// clang-format on
