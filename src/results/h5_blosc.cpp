#include "results/h5_blosc.h"

#include <blosc.h>
#include <hdf5.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "platform/on_demand.h"
#include "results/h5_handles.h"

namespace tw::h5detail {

namespace {

void* on_demand(const char* symbol) { return tw::platform::on_demand_symbol(TW_BLOSC_LIBRARY, symbol); }

// The Blosc library's functions, loaded when the filter is registered (the
// filter runs inside HDF5, where a failure to load cannot be thrown).
struct Blosc {
    decltype(&blosc_compress_ctx) compress = nullptr;
    decltype(&blosc_decompress_ctx) decompress = nullptr;
    decltype(&blosc_cbuffer_validate) validate = nullptr;
    decltype(&blosc_compcode_to_compname) compressor_name = nullptr;
};
Blosc g_blosc;

// The filter's revision in its parameters (2: several compressors).
constexpr unsigned FILTER_REVISION = 2;
constexpr int MAX_DIMS = 32;

// Fills the parameters that depend on the dataset: the filter revision, the
// Blosc format version, the size of one value and of one whole chunk (the
// first four of the seven parameters the writer leaves at 0).
herr_t set_local(hid_t dcpl, hid_t type, hid_t) {
    unsigned flags = 0;
    size_t count = 8;
    unsigned values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (H5Pget_filter_by_id2(dcpl, BLOSC_FILTER, &flags, &count, values, 0, nullptr, nullptr) < 0) return -1;
    if (count < 4) count = 4;
    values[0] = FILTER_REVISION;
    values[1] = BLOSC_VERSION_FORMAT;

    hsize_t chunk[MAX_DIMS];
    const int dims = H5Pget_chunk(dcpl, MAX_DIMS, chunk);
    if (dims < 0) return -1;
    const size_t type_size = H5Tget_size(type);
    if (type_size == 0) return -1;
    size_t value_size = type_size;
    if (H5Tget_class(type) == H5T_ARRAY) {
        const hid_t super = H5Tget_super(type);
        if (super < 0) return -1;
        value_size = H5Tget_size(super);
        H5Tclose(super);
    }
    values[2] = static_cast<unsigned>(blosc_value_size(value_size));
    size_t chunk_bytes = type_size;
    for (int i = 0; i < dims; ++i) chunk_bytes *= chunk[i];
    values[3] = static_cast<unsigned>(chunk_bytes);
    return H5Pmodify_filter(dcpl, BLOSC_FILTER, flags, count, values);
}

// Compresses `nbytes` at `src` into `out` (room for nbytes +
// BLOSC_MAX_OVERHEAD) with the parameters 4 to 6 (level, shuffle, compressor
// code) and the size of one value; Blosc's status: the compressed size, 0
// when not smaller, negative on failure.
int compress(size_t nparams, const unsigned params[], size_t value_size, const void* src, size_t nbytes, void* out) {
    const int level = nparams > 4 ? static_cast<int>(params[4]) : 5;
    const int shuffle = nparams > 5 ? static_cast<int>(params[5]) : 1;
    const char* compressor = BLOSC_BLOSCLZ_COMPNAME;
    if (nparams > 6 && g_blosc.compressor_name(static_cast<int>(params[6]), &compressor) < 0) return -1;
    return g_blosc.compress(level, shuffle, value_size, nbytes, src, out, nbytes, compressor, 0, 1);
}

// Compresses a chunk (parameters 4 to 6: level, shuffle, compressor code) or,
// with H5Z_FLAG_REVERSE, decompresses one. Returns the new size, 0 when it
// failed: then HDF5 keeps an optional filter's chunk as it was on writing and
// fails the read on reading.
size_t filter(unsigned flags, size_t nparams, const unsigned params[], size_t nbytes, size_t* buf_size,
              void** buf) {
    size_t value_size = nparams > 2 ? params[2] : 1;
    if (value_size == 0 || value_size > BLOSC_MAX_TYPESIZE) value_size = 1;
    void* out = nullptr;
    size_t out_size = 0;
    int status = 0;
    if (!(flags & H5Z_FLAG_REVERSE)) {
        out_size = nbytes + BLOSC_MAX_OVERHEAD;
        out = std::malloc(out_size);
        if (!out) return 0;
        status = compress(nparams, params, value_size, *buf, nbytes, out);
        if (status <= 0) {
            // Not smaller (0) or an error: the chunk stays as it is.
            std::free(out);
            return 0;
        }
    } else {
        if (g_blosc.validate(*buf, nbytes, &out_size) < 0 || out_size == 0) return 0;
        out = std::malloc(out_size);
        if (!out) return 0;
        status = g_blosc.decompress(*buf, out, out_size, 1);
        if (status <= 0) {
            std::free(out);
            return 0;
        }
    }
    std::free(*buf);
    *buf = out;
    *buf_size = out_size;
    return static_cast<size_t>(status);
}

const H5Z_class2_t FILTER_CLASS = {
    H5Z_CLASS_T_VERS, BLOSC_FILTER, 1, 1, "blosc", nullptr, set_local, filter,
};

std::once_flag g_once;
bool g_registered = false;
std::string g_failure;

}  // namespace

bool register_blosc_filter() {
    std::call_once(g_once, [] {
        try {
            g_blosc.compress = TW_ON_DEMAND(blosc_compress_ctx);
            g_blosc.decompress = TW_ON_DEMAND(blosc_decompress_ctx);
            g_blosc.validate = TW_ON_DEMAND(blosc_cbuffer_validate);
            g_blosc.compressor_name = TW_ON_DEMAND(blosc_compcode_to_compname);
        } catch (const std::exception& e) {
            g_failure = e.what();
            return;
        }
        g_registered = H5Zregister(&FILTER_CLASS) >= 0;
        if (!g_registered) g_failure = "HDF5 refused the filter";
    });
    return g_registered;
}

std::string blosc_filter_failure() { return g_failure; }

size_t blosc_value_size(size_t type_size) { return type_size > BLOSC_MAX_TYPESIZE ? 1 : type_size; }

static_assert(BLOSC_OVERHEAD == BLOSC_MAX_OVERHEAD);

size_t blosc_compress(const unsigned params[7], const void* src, size_t nbytes, unsigned char* out) {
    size_t value_size = params[2];
    if (value_size == 0 || value_size > BLOSC_MAX_TYPESIZE) value_size = 1;
    const int status = g_registered ? compress(7, params, value_size, src, nbytes, out) : -1;
    return status > 0 ? static_cast<size_t>(status) : 0;
}

}  // namespace tw::h5detail
