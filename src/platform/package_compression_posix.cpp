// The workbook writer (libxlsxwriter) opens every part of a package through
// minizip's zipOpenNewFileInZip4_64 with zlib's default level and offers no
// setting for it. The program defines that function itself, which the dynamic
// linker resolves ahead of the shared minizip library, and hands the call on
// to minizip's own definition with the level chosen here.
#include "platform/package_compression.h"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<bool> fast{false};

constexpr int kDefaultLevel = -1;  // Z_DEFAULT_COMPRESSION
constexpr int kFastLevel = 1;      // Z_BEST_SPEED
constexpr int kInternalError = -104;  // ZIP_INTERNALERROR

using OpenPart = int (*)(void*, const char*, const void*, const void*, unsigned, const void*, unsigned,
                         const char*, int, int, int, int, int, int, const char*, unsigned long,
                         unsigned long, unsigned long, int);

OpenPart minizip_open_part() noexcept {
    static const OpenPart real =
        reinterpret_cast<OpenPart>(::dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
    return real;
}

}  // namespace

namespace tw::platform {

void use_fast_package_compression() noexcept { fast.store(true, std::memory_order_relaxed); }

}  // namespace tw::platform

// minizip's signature (zipFile is a pointer; zip_fileinfo is passed by address).
extern "C" int zipOpenNewFileInZip4_64(void* file, const char* filename, const void* zipfi,
                                       const void* extrafield_local, unsigned size_extrafield_local,
                                       const void* extrafield_global, unsigned size_extrafield_global,
                                       const char* comment, int method, int level, int raw, int windowBits,
                                       int memLevel, int strategy, const char* password,
                                       unsigned long crcForCrypting, unsigned long versionMadeBy,
                                       unsigned long flagBase, int zip64) {
    const OpenPart real = minizip_open_part();
    if (!real) return kInternalError;
    if (level == kDefaultLevel && fast.load(std::memory_order_relaxed)) level = kFastLevel;
    return real(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                size_extrafield_global, comment, method, level, raw, windowBits, memLevel, strategy, password,
                crcForCrypting, versionMadeBy, flagBase, zip64);
}
