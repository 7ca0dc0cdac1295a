// The H5 result file: a ResultSet and its output_meta_data in one HDF5 file.
// The node layout is described in docs/h5-format.md.
#include <hdf5.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/path_text.h"
#include "core/utf8.h"
#include "platform/log.h"
#include "results/TW_file_tools.h"
#include "core/numtext.h"

namespace tw {
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr H5Z_filter_t BLOSC_FILTER = 32001;
constexpr unsigned BLOSC_LEVEL = 3;
constexpr unsigned BLOSC_SHUFFLE = 1;      // byte shuffle
constexpr unsigned BLOSC_COMPRESSOR = 0;   // blosclz
constexpr size_t CHUNK_BYTES = 512 * 1024; // target size of one chunk before compression
constexpr int FORMAT_VERSION = 2;

// ---------------------------------------------------------------------------
// HDF5 plumbing: error capture, handles.

void prepare_hdf5();

std::string hdf5_layer() {
    prepare_hdf5();
    unsigned maj = 0, min = 0, rel = 0;
    H5get_libversion(&maj, &min, &rel);
    return "HDF5 " + std::to_string(maj) + "." + std::to_string(min) + "." + std::to_string(rel);
}

herr_t walk_cb(unsigned n, const H5E_error2_t* err, void* data) {
    auto* out = static_cast<std::string*>(data);
    if (n >= 4) return 0;  // the outermost few records say enough
    if (!out->empty()) out->append("; ");
    if (err->func_name) out->append(err->func_name).append("(): ");
    out->append(err->desc ? err->desc : "error");
    return 0;
}

// The text of the current error stack, which is then cleared.
std::string take_error_stack() {
    std::string text;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, walk_cb, &text);
    H5Eclear2(H5E_DEFAULT);
    return text;
}

[[noreturn]] void fail(const std::string& what) {
    std::string stack = take_error_stack();
    throw std::runtime_error(stack.empty() ? what : what + " (" + stack + ")");
}

hid_t check(hid_t id, const std::string& what) {
    if (id < 0) fail(what);
    return id;
}
void check_status(herr_t st, const std::string& what) {
    if (st < 0) fail(what);
}

class Handle {
public:
    using Closer = herr_t (*)(hid_t);
    Handle() = default;
    Handle(hid_t id, Closer c) : id_(id), close_(c) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            id_ = o.id_;
            close_ = o.close_;
            o.id_ = -1;
        }
        return *this;
    }
    ~Handle() { reset(); }
    void reset() {
        if (id_ >= 0 && close_) close_(id_);
        id_ = -1;
    }
    // Closes and reports a failure (a file's close flushes it).
    void close(const std::string& what) {
        hid_t id = id_;
        id_ = -1;
        if (id >= 0 && close_) check_status(close_(id), what);
    }
    hid_t get() const { return id_; }
    operator hid_t() const { return id_; }
private:
    hid_t id_ = -1;
    Closer close_ = nullptr;
};

Handle file_h(hid_t id, const std::string& w) { return {check(id, w), H5Fclose}; }
Handle group_h(hid_t id, const std::string& w) { return {check(id, w), H5Gclose}; }
Handle dset_h(hid_t id, const std::string& w) { return {check(id, w), H5Dclose}; }
Handle space_h(hid_t id, const std::string& w) { return {check(id, w), H5Sclose}; }
Handle type_h(hid_t id, const std::string& w) { return {check(id, w), H5Tclose}; }
Handle plist_h(hid_t id, const std::string& w) { return {check(id, w), H5Pclose}; }
Handle attr_h(hid_t id, const std::string& w) { return {check(id, w), H5Aclose}; }

std::once_flag g_plugin_once;

// Errors are captured into failure texts instead of printed; the Blosc filter
// is loaded from the plugin folder of the HDF5 installation.
//
// HDF5 is not shut down at exit: its shutdown unloads the filter plugin and
// with it the Blosc library, whose one global compression context would then
// look like a leak to leak checkers. Every file is closed by the operation
// that opened it, so nothing is left to flush at exit.
void prepare_hdf5() {
    std::call_once(g_plugin_once, [] {
        H5dont_atexit();
        H5open();
        H5PLprepend(TW_HDF5_PLUGIN_DIR);
    });
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

void require_blosc() {
    htri_t avail = H5Zfilter_avail(BLOSC_FILTER);
    if (avail <= 0) {
        take_error_stack();
        throw std::runtime_error(
            "the Blosc compression filter (HDF5 filter 32001) is not available; looked in " +
            std::string(TW_HDF5_PLUGIN_DIR));
    }
}

// Texts of attributes have a fixed width, like the texts of columns: the
// library keeps variable-length texts in a global heap whose damage it does
// not survive, so a result file holds none.
Handle utf8_fixed_type(size_t width) {
    Handle t = type_h(H5Tcopy(H5T_C_S1), "cannot make a string type");
    check_status(H5Tset_size(t, std::max<size_t>(1, width)), "cannot make a string type");
    check_status(H5Tset_strpad(t, H5T_STR_NULLPAD), "cannot make a string type");
    check_status(H5Tset_cset(t, H5T_CSET_UTF8), "cannot make a string type");
    return t;
}

void write_text_attr(hid_t obj, const char* name, const std::string& value) {
    Handle t = utf8_fixed_type(value.size());
    Handle sp = space_h(H5Screate(H5S_SCALAR), "cannot make a scalar space");
    Handle a = attr_h(H5Acreate2(obj, name, t, sp, H5P_DEFAULT, H5P_DEFAULT),
                      std::string("cannot create attribute ") + name);
    std::string buf = value;
    if (buf.empty()) buf.push_back('\0');
    check_status(H5Awrite(a, t, buf.data()), std::string("cannot write attribute ") + name);
}

void write_text_list_attr(hid_t obj, const char* name, const std::vector<std::string>& values) {
    size_t width = 1;
    for (const auto& v : values) width = std::max(width, v.size());
    Handle t = utf8_fixed_type(width);
    hsize_t n = values.size();
    Handle sp = space_h(H5Screate_simple(1, &n, nullptr), "cannot make a space");
    Handle a = attr_h(H5Acreate2(obj, name, t, sp, H5P_DEFAULT, H5P_DEFAULT),
                      std::string("cannot create attribute ") + name);
    std::vector<char> buf(width * values.size(), '\0');
    for (size_t k = 0; k < values.size(); ++k) std::memcpy(buf.data() + k * width, values[k].data(), values[k].size());
    if (!values.empty()) check_status(H5Awrite(a, t, buf.data()), std::string("cannot write attribute ") + name);
}

void write_int_attr(hid_t obj, const char* name, int64_t v) {
    Handle sp = space_h(H5Screate(H5S_SCALAR), "cannot make a scalar space");
    Handle a = attr_h(H5Acreate2(obj, name, H5T_STD_I64LE, sp, H5P_DEFAULT, H5P_DEFAULT),
                      std::string("cannot create attribute ") + name);
    check_status(H5Awrite(a, H5T_NATIVE_INT64, &v), std::string("cannot write attribute ") + name);
}

// Bounds of what a result file can hold, checked before anything is read.
constexpr size_t MAX_TEXT_WIDTH = 1 << 20;           // bytes of one fixed-width text
constexpr hssize_t MAX_ATTR_ITEMS = 1 << 20;         // items of a text list attribute
constexpr size_t MAX_ATTR_BYTES = 64u << 20;         // bytes of a fixed-width text attribute
constexpr size_t MAX_CHUNK_BYTES = 64u << 20;        // bytes of one chunk before compression
// How much larger than its stored bytes a dataset may be once decompressed.
// Blosc stays well below this even for columns of one repeated value.
constexpr uint64_t MAX_EXPANSION = 4096;
constexpr uint64_t SMALL_DATASET_BYTES = 1 << 16;    // allowed whatever the stored size

// The number of elements of a simple dataspace of rank 0 or 1; throws otherwise.
hsize_t one_dim_extent(hid_t space, const std::string& what) {
    const int rank = H5Sget_simple_extent_ndims(space);
    if (rank < 0) fail("cannot read the shape of " + what);
    if (rank == 0) return 1;
    if (rank != 1) throw std::runtime_error(what + " has " + std::to_string(rank) + " dimensions, not 1");
    hsize_t dim = 0;
    if (H5Sget_simple_extent_dims(space, &dim, nullptr) < 0) fail("cannot read the shape of " + what);
    return dim;
}

// Reads a text attribute (scalar or a list) of fixed length; texts of variable
// length only where `variable_allowed` (result files of format version 1).
std::vector<std::string> read_text_attr_list(hid_t obj, const char* name, bool variable_allowed = false) {
    const std::string what = std::string("attribute ") + name;
    Handle a = attr_h(H5Aopen(obj, name, H5P_DEFAULT), "cannot open " + what);
    Handle ft = type_h(H5Aget_type(a), "cannot read " + what);
    if (H5Tget_class(ft) != H5T_STRING) throw std::runtime_error(what + " is not a text");
    Handle sp = space_h(H5Aget_space(a), "cannot read " + what);
    const hsize_t count = one_dim_extent(sp, what);
    if (count > static_cast<hsize_t>(MAX_ATTR_ITEMS))
        throw std::runtime_error(what + " has " + std::to_string(count) + " items, more than a result file holds");
    const size_t n = static_cast<size_t>(count);
    std::vector<std::string> out;
    const htri_t variable = H5Tis_variable_str(ft);
    if (variable < 0) fail("cannot read " + what);
    if (variable > 0) {
        if (!variable_allowed)
            throw std::runtime_error(what + " holds texts of variable length, which a result file does not store");
        Handle mt = type_h(H5Tcopy(H5T_C_S1), "cannot make a text type");
        check_status(H5Tset_size(mt, H5T_VARIABLE), "cannot make a text type");
        check_status(H5Tset_cset(mt, H5T_CSET_UTF8), "cannot make a text type");
        std::vector<char*> texts(n, nullptr);
        if (n > 0) check_status(H5Aread(a, mt, texts.data()), "cannot read " + what);
        for (char* t : texts) {
            out.emplace_back(t ? t : "");
            if (t) H5free_memory(t);
        }
    } else {
        const size_t size = H5Tget_size(ft);
        if (size == 0 || size > MAX_TEXT_WIDTH || size * n > MAX_ATTR_BYTES)
            throw std::runtime_error(what + " has texts of " + std::to_string(size) + " bytes, more than a result file holds");
        std::vector<char> buf(size * n + 1, '\0');
        Handle mt = type_h(H5Tcopy(ft), "cannot copy a type");
        if (n > 0) check_status(H5Aread(a, mt, buf.data()), "cannot read " + what);
        for (size_t i = 0; i < n; ++i) {
            const char* p = buf.data() + i * size;
            out.emplace_back(p, strnlen(p, size));
        }
    }
    return out;
}

std::string read_text_attr(hid_t obj, const char* name, bool variable_allowed = false) {
    auto v = read_text_attr_list(obj, name, variable_allowed);
    if (v.empty()) throw std::runtime_error(std::string("attribute ") + name + " is empty");
    return v.front();
}

// Reads a scalar (or one-element) integer attribute.
int64_t read_int_attr(hid_t obj, const char* name) {
    const std::string what = std::string("attribute ") + name;
    Handle a = attr_h(H5Aopen(obj, name, H5P_DEFAULT), "cannot open " + what);
    Handle ft = type_h(H5Aget_type(a), "cannot read " + what);
    if (H5Tget_class(ft) != H5T_INTEGER) throw std::runtime_error(what + " is not a whole number");
    Handle sp = space_h(H5Aget_space(a), "cannot read " + what);
    if (H5Sget_simple_extent_npoints(sp) != 1) throw std::runtime_error(what + " is not one whole number");
    int64_t v = 0;
    check_status(H5Aread(a, H5T_NATIVE_INT64, &v), "cannot read " + what);
    return v;
}

bool has_attr(hid_t obj, const char* name) {
    htri_t r = H5Aexists(obj, name);
    if (r < 0) fail(std::string("cannot test attribute ") + name);
    return r > 0;
}

bool has_link(hid_t loc, const std::string& name) {
    htri_t r = H5Lexists(loc, name.c_str(), H5P_DEFAULT);
    if (r < 0) fail("cannot test node " + name);
    return r > 0;
}

// ---------------------------------------------------------------------------
// Table nodes.

hsize_t chunk_rows(size_t elem_size, size_t nrows) {
    size_t per = std::max<size_t>(1, CHUNK_BYTES / std::max<size_t>(1, elem_size));
    return static_cast<hsize_t>(std::max<size_t>(1, std::min(per, nrows)));
}

Handle compressed_dcpl(size_t elem_size, size_t nrows) {
    Handle p = plist_h(H5Pcreate(H5P_DATASET_CREATE), "cannot make a dataset property list");
    hsize_t c = chunk_rows(elem_size, nrows);
    check_status(H5Pset_chunk(p, 1, &c), "cannot set the chunk size");
    const unsigned cd[7] = {0, 0, 0, 0, BLOSC_LEVEL, BLOSC_SHUFFLE, BLOSC_COMPRESSOR};
    // Optional in HDF5's sense: Blosc declines a chunk that it cannot make
    // smaller (a few bytes of incompressible data), which HDF5 then keeps as
    // is. The filter's presence is checked before the file is made.
    check_status(H5Pset_filter(p, BLOSC_FILTER, H5Z_FLAG_OPTIONAL, 7, cd), "cannot set the Blosc filter");
    return p;
}

void write_dataset(hid_t g, const std::string& dname, hid_t file_type, hid_t mem_type, size_t elem_size,
                   size_t nrows, const void* data, const std::string& name, const char* kind) {
    hsize_t n = nrows;
    Handle sp = space_h(H5Screate_simple(1, &n, nullptr), "cannot make a space");
    Handle dcpl = compressed_dcpl(elem_size, nrows);
    Handle d = dset_h(H5Dcreate2(g, dname.c_str(), file_type, sp, H5P_DEFAULT, dcpl, H5P_DEFAULT),
                      "cannot create dataset " + dname);
    check_status(H5Dwrite(d, mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), "cannot write dataset " + dname);
    write_text_attr(d, "name", name);
    write_text_attr(d, "kind", kind);
    d.close("cannot write dataset " + dname);  // the chunks are compressed and written here
}

template <typename T>
std::vector<T> narrow_copy(const std::vector<int64_t>& v) {
    std::vector<T> out(v.size());
    for (size_t k = 0; k < v.size(); ++k) out[k] = static_cast<T>(v[k]);
    return out;
}

void write_column(hid_t g, const std::string& dname, const Column& c, size_t nrows) {
    if (c.size() != nrows)
        throw std::runtime_error("column " + c.name + " has " + std::to_string(c.size()) + " cells for " +
                                 std::to_string(nrows) + " rows");
    const char* kind = coltype_name(c.type);
    switch (c.type) {
        case ColType::F64:
            write_dataset(g, dname, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 8, nrows, c.f.data(), c.name, kind);
            return;
        case ColType::I8: {
            auto v = narrow_copy<int8_t>(c.i);
            write_dataset(g, dname, H5T_STD_I8LE, H5T_NATIVE_INT8, 1, nrows, v.data(), c.name, kind);
            return;
        }
        case ColType::I16: {
            auto v = narrow_copy<int16_t>(c.i);
            write_dataset(g, dname, H5T_STD_I16LE, H5T_NATIVE_INT16, 2, nrows, v.data(), c.name, kind);
            return;
        }
        case ColType::I32: {
            auto v = narrow_copy<int32_t>(c.i);
            write_dataset(g, dname, H5T_STD_I32LE, H5T_NATIVE_INT32, 4, nrows, v.data(), c.name, kind);
            return;
        }
        case ColType::I64:
            write_dataset(g, dname, H5T_STD_I64LE, H5T_NATIVE_INT64, 8, nrows, c.i.data(), c.name, kind);
            return;
        case ColType::Text: {
            // Fixed-length UTF-8 texts, padded with NUL bytes: they compress
            // with the rest of the table, which variable-length texts (kept in
            // the file's uncompressed heap) would not.
            size_t width = 1;
            for (const auto& s : c.s) width = std::max(width, s.size());
            std::vector<char> buf(width * nrows, '\0');
            for (size_t r = 0; r < nrows; ++r)
                if (!c.s[r].empty()) std::memcpy(buf.data() + r * width, c.s[r].data(), c.s[r].size());
            Handle t = type_h(H5Tcopy(H5T_C_S1), "cannot make a string type");
            check_status(H5Tset_size(t, width), "cannot make a string type");
            check_status(H5Tset_strpad(t, H5T_STR_NULLPAD), "cannot make a string type");
            check_status(H5Tset_cset(t, H5T_CSET_UTF8), "cannot make a string type");
            write_dataset(g, dname, t, t, width, nrows, buf.data(), c.name, kind);
            std::vector<uint8_t> mask(nrows, 0);
            for (size_t r = 0; r < nrows && r < c.s_null.size(); ++r) mask[r] = c.s_null[r] ? 1 : 0;
            write_dataset(g, dname + "_empty", H5T_STD_U8LE, H5T_NATIVE_UINT8, 1, nrows, mask.data(),
                          c.name, "empty_mask");
            return;
        }
    }
    throw std::runtime_error("column " + c.name + " has an unknown type");
}

void write_table(hid_t parent, const std::string& node, const ResultTable& t) {
    const size_t nrows = t.rows();
    Handle g = group_h(H5Gcreate2(parent, node.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                       "cannot create group " + node);
    write_text_attr(g, "name", t.name);
    write_int_attr(g, "nrows", static_cast<int64_t>(nrows));
    std::vector<std::string> levels, cols;
    for (const auto& l : t.index) levels.push_back(l.name);
    for (const auto& c : t.columns) cols.push_back(c.name);
    write_text_list_attr(g, "index_names", levels);
    write_text_list_attr(g, "column_names", cols);
    for (size_t k = 0; k < t.index.size(); ++k)
        write_column(g, "level_" + std::to_string(k), t.index[k], nrows);
    for (size_t k = 0; k < t.columns.size(); ++k)
        write_column(g, "column_" + std::to_string(k), t.columns[k], nrows);
    g.close("cannot close group " + node);
}

// What a read may allocate: the size of the file being read.
struct ReadContext {
    uint64_t file_size = 0;
    // Format version 1 kept its attribute texts with a variable length.
    bool variable_texts = false;
};

// The checks of one column dataset before it is read: one dimension of
// `nrows` elements, chunks of a sane size, and no more bytes once read than
// its stored bytes can give.
// Every stored chunk of a dataset must give back exactly `full` bytes: a
// chunk kept without the filter holds them as they are; a chunk through the
// Blosc filter names them in its header (bytes 4 to 7, little-endian), and
// its compressed size (bytes 12 to 15) is at most what is stored.
void check_chunks(hid_t d, hid_t space, const std::string& what, uint64_t full) {
    hsize_t count = 0;
    check_status(H5Dget_num_chunks(d, space, &count), "cannot count the chunks of " + what);
    std::vector<unsigned char> raw;
    for (hsize_t k = 0; k < count; ++k) {
        hsize_t offset[1] = {0};
        unsigned mask = 0;
        haddr_t addr = 0;
        hsize_t size = 0;
        check_status(H5Dget_chunk_info(d, space, k, offset, &mask, &addr, &size),
                     "cannot read the chunks of " + what);
        const std::string bad = what + " has a chunk of " + std::to_string(size) + " stored bytes for " +
                                std::to_string(full) + " bytes of values";
        if (mask & 1u) {
            if (size != full) throw std::runtime_error(bad);
            continue;
        }
        if (size < 16 || size > MAX_CHUNK_BYTES) throw std::runtime_error(bad);
        raw.resize(static_cast<size_t>(size));
        uint32_t read_mask = 0;
        check_status(H5Dread_chunk(d, H5P_DEFAULT, offset, &read_mask, raw.data()), "cannot read the chunks of " + what);
        auto u32 = [&](size_t at) {
            return static_cast<uint32_t>(raw[at]) | static_cast<uint32_t>(raw[at + 1]) << 8 |
                   static_cast<uint32_t>(raw[at + 2]) << 16 | static_cast<uint32_t>(raw[at + 3]) << 24;
        };
        if (u32(4) != full || u32(12) > size) throw std::runtime_error(bad);
    }
}

void check_dataset(hid_t d, hid_t space, const std::string& dname, size_t nrows, size_t elem_bytes,
                   const ReadContext& cx) {
    const std::string what = "dataset " + dname;
    const hsize_t n = one_dim_extent(space, what);
    if (n != nrows)
        throw std::runtime_error(what + " has " + std::to_string(n) + " values for " + std::to_string(nrows) + " rows");
    Handle dcpl = plist_h(H5Dget_create_plist(d), "cannot read the layout of " + what);
    const H5D_layout_t layout = H5Pget_layout(dcpl);
    if (layout < 0) fail("cannot read the layout of " + what);
    // HDF5 copies stored data by the sizes the file names without comparing
    // them with what the dataset needs: every stored piece is measured first.
    Handle ft = type_h(H5Dget_type(d), "cannot read the type of " + what);
    const size_t file_elem = H5Tget_size(ft);
    if (file_elem == 0) fail("cannot read the type of " + what);
    const uint64_t stored = H5Dget_storage_size(d);
    if (layout == H5D_CHUNKED) {
        hsize_t chunk[2] = {0, 0};
        const int crank = H5Pget_chunk(dcpl, 2, chunk);
        if (crank != 1 || chunk[0] == 0) throw std::runtime_error(what + " has chunks of a wrong shape");
        if (chunk[0] > MAX_CHUNK_BYTES / std::max<size_t>(1, std::max(elem_bytes, file_elem)))
            throw std::runtime_error(what + " has chunks of " + std::to_string(chunk[0]) + " values, more than a result file holds");
        check_chunks(d, space, what, static_cast<uint64_t>(chunk[0]) * file_elem);
    } else if (nrows > 0 && stored != static_cast<uint64_t>(nrows) * file_elem) {
        throw std::runtime_error(what + " stores " + std::to_string(stored) + " bytes for " + std::to_string(nrows) +
                                 " values of " + std::to_string(file_elem) + " bytes");
    }
    if (stored > cx.file_size)
        throw std::runtime_error(what + " claims " + std::to_string(stored) + " stored bytes in a file of " +
                                 std::to_string(cx.file_size) + " bytes");
    const uint64_t limit = std::max<uint64_t>(stored, 1) * MAX_EXPANSION + SMALL_DATASET_BYTES;
    if (nrows > 0 && static_cast<uint64_t>(nrows) > limit / std::max<size_t>(1, elem_bytes))
        throw std::runtime_error(what + " claims " + std::to_string(nrows) + " values, more than its " +
                                 std::to_string(stored) + " stored bytes can hold");
}

Column read_column(hid_t g, const std::string& dname, const std::string& name, size_t nrows, const ReadContext& cx) {
    Handle d = dset_h(H5Dopen2(g, dname.c_str(), H5P_DEFAULT), "cannot open dataset " + dname);
    Handle sp = space_h(H5Dget_space(d), "cannot read dataset " + dname);
    Handle ft = type_h(H5Dget_type(d), "cannot read the type of " + dname);
    const H5T_class_t cls = H5Tget_class(ft);
    const size_t size = H5Tget_size(ft);
    const std::string what = "cannot read dataset " + dname;
    auto wrong_type = [&](const std::string& why) {
        return std::runtime_error("dataset " + dname + " " + why);
    };
    if (cls == H5T_FLOAT) {
        if (size != 8) throw wrong_type("holds reals of " + std::to_string(size) + " bytes, not 8");
        check_dataset(d, sp, dname, nrows, 8, cx);
        std::vector<double> v(nrows);
        if (nrows) check_status(H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()), what);
        return Column::real(name, std::move(v));
    }
    if (cls == H5T_INTEGER) {
        const H5T_sign_t sign = H5Tget_sign(ft);
        if (sign == H5T_SGN_ERROR) fail(what);
        const bool is_signed = sign == H5T_SGN_2;
        if (!(size == 1 || size == 2 || size == 4 || (size == 8 && is_signed)))
            throw wrong_type("holds integers of " + std::to_string(size) + " bytes" + (is_signed ? "" : " without sign"));
        check_dataset(d, sp, dname, nrows, 8, cx);
        ColType type = ColType::I64;
        if (is_signed && size == 1) type = ColType::I8;
        else if ((is_signed && size == 2) || (!is_signed && size == 1)) type = ColType::I16;
        else if ((is_signed && size == 4) || (!is_signed && size == 2)) type = ColType::I32;
        std::vector<int64_t> v(nrows);
        if (nrows) check_status(H5Dread(d, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()), what);
        return Column::integer(name, std::move(v), type);
    }
    if (cls == H5T_STRING) {
        const htri_t variable = H5Tis_variable_str(ft);
        if (variable < 0) fail(what);
        if (variable > 0) throw wrong_type("holds texts of variable length, which a result file does not store");
        if (size == 0 || size > MAX_TEXT_WIDTH)
            throw wrong_type("holds texts of " + std::to_string(size) + " bytes, more than a result file holds");
        check_dataset(d, sp, dname, nrows, size + sizeof(std::string), cx);
        std::vector<std::string> s(nrows);
        {
            std::vector<char> buf(size * nrows);
            Handle mt = type_h(H5Tcopy(ft), "cannot copy a type");
            if (nrows) check_status(H5Dread(d, mt, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data()), what);
            for (size_t r = 0; r < nrows; ++r) {
                const char* p = buf.data() + r * size;
                s[r].assign(p, strnlen(p, size));
            }
        }
        std::vector<uint8_t> nulls(nrows, 0);
        const std::string mname = dname + "_empty";
        if (has_link(g, mname)) {
            Handle md = dset_h(H5Dopen2(g, mname.c_str(), H5P_DEFAULT), "cannot open dataset " + mname);
            Handle msp = space_h(H5Dget_space(md), "cannot read dataset " + mname);
            Handle mft = type_h(H5Dget_type(md), "cannot read the type of " + mname);
            if (H5Tget_class(mft) != H5T_INTEGER || H5Tget_size(mft) != 1)
                throw std::runtime_error("dataset " + mname + " is not a mask of bytes");
            check_dataset(md, msp, mname, nrows, 1, cx);
            if (nrows)
                check_status(H5Dread(md, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, nulls.data()),
                             "cannot read dataset " + mname);
        }
        return Column::text(name, std::move(s), std::move(nulls));
    }
    throw std::runtime_error("dataset " + dname + " has a type that a table cannot hold");
}

ResultTable read_table(hid_t parent, const std::string& node, const ReadContext& cx) {
    Handle g = group_h(H5Gopen2(parent, node.c_str(), H5P_DEFAULT), "cannot open group " + node);
    ResultTable t;
    if (has_attr(g, "name")) t.name = read_text_attr(g, "name", cx.variable_texts);
    int64_t nrows = 0;
    {
        const std::string what = "attribute nrows of " + node;
        Handle a = attr_h(H5Aopen(g, "nrows", H5P_DEFAULT), "cannot open " + what);
        Handle ft = type_h(H5Aget_type(a), "cannot read " + what);
        Handle sp = space_h(H5Aget_space(a), "cannot read " + what);
        if (H5Tget_class(ft) != H5T_INTEGER || H5Tget_size(ft) > 8 || H5Tget_size(ft) == 0)
            throw std::runtime_error(what + " is not an integer");
        if (H5Sget_simple_extent_npoints(sp) != 1) throw std::runtime_error(what + " is not one number");
        check_status(H5Aread(a, H5T_NATIVE_INT64, &nrows), "cannot read " + what);
    }
    if (nrows < 0) throw std::runtime_error("table " + node + " has a negative row count");
    if (static_cast<uint64_t>(nrows) > std::max<uint64_t>(cx.file_size, 1) * MAX_EXPANSION)
        throw std::runtime_error("table " + node + " claims " + std::to_string(nrows) + " rows, more than a file of " +
                                 std::to_string(cx.file_size) + " bytes can hold");
    const auto levels = read_text_attr_list(g, "index_names", cx.variable_texts);
    const auto cols = read_text_attr_list(g, "column_names", cx.variable_texts);
    for (size_t k = 0; k < levels.size(); ++k)
        t.index.push_back(read_column(g, "level_" + std::to_string(k), levels[k], static_cast<size_t>(nrows), cx));
    for (size_t k = 0; k < cols.size(); ++k)
        t.columns.push_back(read_column(g, "column_" + std::to_string(k), cols[k], static_cast<size_t>(nrows), cx));
    return t;
}

herr_t list_cb(hid_t, const char* name, const H5L_info_t*, void* data) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(name);
    return 0;
}

std::vector<std::string> child_names(hid_t g) {
    std::vector<std::string> names;
    check_status(H5Literate(g, H5_INDEX_NAME, H5_ITER_INC, nullptr, list_cb, &names), "cannot list a group");
    std::sort(names.begin(), names.end());
    return names;
}


}  // namespace

// ---------------------------------------------------------------------------
// JSON text of metadata values.

namespace h5detail {

void append_json_string(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    auto u4 = [&](unsigned cp) {
        out += "\\u";
        out += hex[(cp >> 12) & 15];
        out += hex[(cp >> 8) & 15];
        out += hex[(cp >> 4) & 15];
        out += hex[cp & 15];
    };
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20) u4(c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence; a malformed one stands for U+FFFD.
        const auto [cp, len, valid] = decode_utf8(s, i);
        if (cp >= 0x10000) {
            unsigned v = cp - 0x10000;
            u4(0xD800 + (v >> 10));
            u4(0xDC00 + (v & 0x3FF));
        } else {
            u4(cp);
        }
        i += len;
    }
    out += '"';
}

// The shortest text that reads back as v, with a point or an exponent, in the
// notation Python's repr uses (exponent below -4 or from 16 on).
void append_json_real(std::string& out, double v, bool non_finite_as_null) {
    if (!std::isfinite(v)) {
        if (non_finite_as_null) out += "null";
        else if (std::isnan(v)) out += "NaN";
        else out += v > 0 ? "Infinity" : "-Infinity";
        return;
    }
    out += shortest_real(v);
}

void append_json(std::string& out, const json& j) {
    switch (j.type()) {
        case json::value_t::null: out += "null"; return;
        case json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; return;
        case json::value_t::number_integer: out += std::to_string(j.get<int64_t>()); return;
        case json::value_t::number_unsigned: out += std::to_string(j.get<uint64_t>()); return;
        case json::value_t::number_float: append_json_real(out, j.get<double>(), true); return;
        case json::value_t::string: append_json_string(out, j.get_ref<const std::string&>()); return;
        case json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : j) {
                if (!first) out += ", ";
                first = false;
                append_json(out, e);
            }
            out += ']';
            return;
        }
        case json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [k, v] : j.items()) {
                if (!first) out += ", ";
                first = false;
                append_json_string(out, k);
                out += ": ";
                append_json(out, v);
            }
            out += '}';
            return;
        }
        default: out += "null"; return;
    }
}

std::string dump_json(const json& j) {
    std::string out;
    append_json(out, j);
    return out;
}

std::string dump_int_key_map(const IntKeyMap& m) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : m) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, std::to_string(k));
        out += ": ";
        if (const auto* s = std::get_if<std::string>(&v)) append_json_string(out, *s);
        else append_json_real(out, std::get<double>(v), true);
    }
    out += '}';
    return out;
}

namespace {

size_t skip_ws(std::string_view s, size_t p) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) ++p;
    return p;
}

// The end of the JSON value that starts at p.
size_t scan_value(std::string_view s, size_t p) {
    if (p >= s.size()) throw std::runtime_error("unexpected end of the metadata text");
    if (s[p] == '"') {
        for (size_t q = p + 1; q < s.size(); ++q) {
            if (s[q] == '\\') ++q;
            else if (s[q] == '"') return q + 1;
        }
        throw std::runtime_error("unterminated text in the metadata");
    }
    if (s[p] == '{' || s[p] == '[') {
        int depth = 0;
        for (size_t q = p; q < s.size(); ++q) {
            char c = s[q];
            if (c == '"') {
                q = scan_value(s, q) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return q + 1;
            }
        }
        throw std::runtime_error("unterminated mapping or sequence in the metadata");
    }
    size_t q = p;
    while (q < s.size() && s[q] != ',' && s[q] != '}' && s[q] != ']' && s[q] != ' ' && s[q] != '\t' &&
           s[q] != '\n' && s[q] != '\r')
        ++q;
    if (q == p) throw std::runtime_error(std::string("unexpected '") + s[p] + "' in the metadata");
    return q;
}

}  // namespace

void check_json_depth(std::string_view s) {
    size_t depth = 0;
    for (size_t p = 0; p < s.size(); ++p) {
        const char c = s[p];
        if (c == '"') {
            for (++p; p < s.size() && s[p] != '"'; ++p)
                if (s[p] == '\\') ++p;
        } else if (c == '{' || c == '[') {
            if (++depth > MAX_JSON_DEPTH)
                throw JsonDepthError("the metadata nests mappings and sequences deeper than " +
                                     std::to_string(MAX_JSON_DEPTH) + " levels");
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
}

void parse_top_mapping(std::string_view s, const std::function<void(std::string, json)>& take) {
    size_t p = skip_ws(s, 0);
    if (p >= s.size() || s[p] != '{') throw std::runtime_error("the metadata text is not a mapping");
    p = skip_ws(s, p + 1);
    if (p < s.size() && s[p] == '}') return;
    for (;;) {
        p = skip_ws(s, p);
        if (p >= s.size() || s[p] != '"') throw std::runtime_error("a metadata key is not a text");
        size_t ke = scan_value(s, p);
        std::string key = json::parse(s.substr(p, ke - p)).get<std::string>();
        p = skip_ws(s, ke);
        if (p >= s.size() || s[p] != ':') throw std::runtime_error("missing ':' after metadata key " + key);
        p = skip_ws(s, p + 1);
        size_t ve = scan_value(s, p);
        std::string_view tok = s.substr(p, ve - p);
        json value;
        if (tok == "NaN") value = std::numeric_limits<double>::quiet_NaN();
        else if (tok == "Infinity") value = std::numeric_limits<double>::infinity();
        else if (tok == "-Infinity") value = -std::numeric_limits<double>::infinity();
        else {
            check_json_depth(tok);
            value = json::parse(tok);
        }
        take(std::move(key), std::move(value));
        p = skip_ws(s, ve);
        if (p < s.size() && s[p] == ',') {
            ++p;
            continue;
        }
        if (p < s.size() && s[p] == '}') return;
        throw std::runtime_error("missing ',' or '}' in the metadata after " + std::string(tok));
    }
}

std::string metadata_attribute_text(const OutputMetaData& meta) {
    std::string out = "{";
    bool any = false;
    for (const auto& [key, value] : meta) {
        std::string v;
        bool keep = true;
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    v = "null";
                } else if constexpr (std::is_same_v<T, bool>) {
                    v = x ? "true" : "false";
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    v = std::to_string(x);
                } else if constexpr (std::is_same_v<T, double>) {
                    append_json_real(v, x, false);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    append_json_string(v, x);
                } else if constexpr (std::is_same_v<T, fs::path>) {
                    append_json_string(v, x.string());
                } else if constexpr (std::is_same_v<T, IntKeyMap>) {
                    append_json_string(v, dump_int_key_map(x));
                } else if constexpr (std::is_same_v<T, std::shared_ptr<ResultTable>>) {
                    if (x) keep = false;  // stored as a table node
                    else v = "null";
                } else if constexpr (std::is_same_v<T, json>) {
                    if (x.is_object() || x.is_array()) append_json_string(v, dump_json(x));
                    else if (x.is_number_float()) append_json_real(v, x.template get<double>(), false);
                    else append_json(v, x);
                }
            },
            value);
        if (!keep) continue;
        if (any) out += ", ";
        any = true;
        append_json_string(out, key);
        out += ": ";
        out += v;
    }
    if (!any) return {};
    out += '}';
    return out;
}

MetaValue restore_value(const std::string& key, const json& value) {
    if (value.is_null()) return std::monostate{};
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_float()) return value.get<double>();
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s.empty() || (s.front() != '{' && s.front() != '[')) return s;
        check_json_depth(s);
        json parsed;
        try {
            parsed = json::parse(s);
        } catch (const std::exception&) {
            return s;  // not JSON after all: the text itself
        }
        if ((key == "damper_position" || key == "form3_pressure") && parsed.is_object()) {
            IntKeyMap m;
            bool ok = true;
            for (const auto& [k, v] : parsed.items()) {
                int64_t ik = 0;
                auto r = std::from_chars(k.data(), k.data() + k.size(), ik);
                if (r.ec != std::errc() || r.ptr != k.data() + k.size()) {
                    ok = false;
                    break;
                }
                if (v.is_string()) m.set(ik, v.get<std::string>());
                else if (v.is_number()) m.set(ik, v.get<double>());
                else if (v.is_null()) m.set(ik, std::numeric_limits<double>::quiet_NaN());
                else {
                    ok = false;
                    break;
                }
            }
            if (ok) return m;
        }
        return parsed;
    }
    return value;  // a mapping or sequence stored as such
}

}  // namespace h5detail

// ---------------------------------------------------------------------------

namespace {

// Passes status lines on to standard output and keeps their text.
struct KeepingSink final : StatusSink {
    std::string text;
    void gui_text(std::string_view s) override {
        run_msg(nullptr, s);
        if (!text.empty()) text += ' ';
        text += s;
    }
};

}  // namespace

void h5detail::write_h5_file(const ResultSet& data, const OutputMetaData& meta, const ProductTarget& target) {
    const fs::path path = target.path(".h5");
    const std::string layer = hdf5_layer();
    {
        KeepingSink refusal;
        if (!can_write_product(path, target, &refusal))
            throw std::runtime_error("Failed to save H5 file to " + shown_path(path.native()) + " with " + layer + ": " +
                                     (refusal.text.empty() ? std::string("the file cannot be written") : refusal.text));
    }
    try {
        ProductFile product(path);
        const fs::path tmp = product.temp();
        prepare_hdf5();
        require_blosc();
        {
            // The file format of HDF5 1.8: its metadata carries check sums, so
            // damage is found when the file is read, and an attribute may be
            // larger than 64 KB.
            Handle fapl = plist_h(H5Pcreate(H5P_FILE_ACCESS), "cannot make a file access list");
            check_status(H5Pset_libver_bounds(fapl, H5F_LIBVER_V18, H5F_LIBVER_LATEST), "cannot choose the file format");
            Handle f = file_h(H5Fcreate(tmp.string().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl),
                              "cannot create " + tmp.string());
            write_text_attr(f, "tw_format", "Tarnwick result file");
            write_int_attr(f, "tw_format_version", FORMAT_VERSION);
            {
                Handle g = group_h(H5Gcreate2(f, "data", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                                   "cannot create group data");
                for (const auto& [code, table] : data) {
                    if (code.empty() || code.find('/') != std::string::npos || code == "." || code == "..")
                        throw std::runtime_error("the table code '" + code + "' cannot name a node");
                    if (table.rows() == 0) continue;
                    write_table(g, code, table);
                }
                Handle m = group_h(H5Gcreate2(f, "metadata", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                                   "cannot create group metadata");
                for (const auto& [key, value] : meta) {
                    const auto* t = std::get_if<std::shared_ptr<ResultTable>>(&value);
                    if (!t || !*t) continue;
                    if (key.empty() || key.find('/') != std::string::npos || key == "." || key == "..")
                        throw std::runtime_error("the metadata key '" + key + "' cannot name a node");
                    if ((*t)->rows() == 0) continue;
                    write_table(m, key, **t);
                }
                const std::string text = h5detail::metadata_attribute_text(meta);
                if (!text.empty()) {
                    if (!has_link(g, "SSA"))
                        throw std::runtime_error("the metadata needs the table data/SSA, which the results lack");
                    Handle ssa = group_h(H5Gopen2(g, "SSA", H5P_DEFAULT), "cannot open group data/SSA");
                    write_text_attr(ssa, "metadata", text);
                    ssa.close("cannot close group data/SSA");
                }
                m.close("cannot close group metadata");
                g.close("cannot close group data");
            }
            f.close("cannot close " + tmp.string());
        }
        product.commit();
    } catch (const std::exception& e) {
        throw std::runtime_error("Failed to save H5 file to " + path.string() + " with " + layer + ": " + e.what());
    }
    log::info("Created H5 file " + path.string() + " with " + layer);
}

std::pair<ResultSet, OutputMetaData> read_h5_file(const fs::path& file_path) {
    const fs::path h5 = get_file_path_with_suffix(file_path, ".h5");
    const fs::path tw = get_file_path_with_suffix(file_path, ".tw");
    std::error_code ec;
    if (!fs::exists(h5, ec)) {
        if (fs::exists(tw, ec)) {
            log::warning("Reading legacy .tw file format. Consider converting to .h5");
            throw std::runtime_error("Cannot read the legacy result file " + tw.string() +
                                     ": it holds objects of the program's former runtime, which this version "
                                     "cannot read. Parse the printout again to make an .h5 result file.");
        }
        throw std::runtime_error("Neither " + h5.string() + " nor " + tw.string() + " found");
    }
    const std::string layer = hdf5_layer();
    std::pair<ResultSet, OutputMetaData> out;
    try {
        prepare_hdf5();
        require_blosc();
        Handle f = file_h(H5Fopen(h5.string().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), "cannot open " + h5.string());
        ReadContext cx;
        {
            hsize_t size = 0;
            check_status(H5Fget_filesize(f, &size), "cannot read the size of " + h5.string());
            cx.file_size = size;
        }
        cx.variable_texts = has_attr(f, "tw_format_version") && read_int_attr(f, "tw_format_version") == 1;
        ResultSet& rs = out.first;
        OutputMetaData& meta = out.second;
        if (has_link(f, "data")) {
            Handle g = group_h(H5Gopen2(f, "data", H5P_DEFAULT), "cannot open group data");
            for (const auto& code : child_names(g)) {
                ResultTable t = read_table(g, code, cx);
                t.name = code;
                rs.set(code, std::move(t));
            }
        }
        if (has_link(f, "metadata")) {
            Handle g = group_h(H5Gopen2(f, "metadata", H5P_DEFAULT), "cannot open group metadata");
            for (const auto& key : child_names(g))
                meta.set(key, std::make_shared<ResultTable>(read_table(g, key, cx)));
        }
        if (has_link(f, "data/SSA")) {
            try {
                Handle ssa = group_h(H5Gopen2(f, "data/SSA", H5P_DEFAULT), "cannot open group data/SSA");
                if (has_attr(ssa, "metadata")) {
                    const std::string text = read_text_attr(ssa, "metadata", cx.variable_texts);
                    h5detail::parse_top_mapping(text, [&](std::string key, json value) {
                        if (meta.contains(key)) return;
                        meta.set(key, h5detail::restore_value(key, value));
                    });
                }
            } catch (const h5detail::JsonDepthError&) {
                throw;
            } catch (const std::exception& e) {
                take_error_stack();
                log::warning(std::string("Could not read metadata from 'data/SSA': ") + e.what());
            }
        }
        if (auto* fp = meta.find("file_path")) {
            if (const auto* s = std::get_if<std::string>(fp)) *fp = fs::path(*s);
        }
        f.close("cannot close " + h5.string());
    } catch (const std::exception& e) {
        throw std::runtime_error("Failed to read H5 file with " + layer + ": " + e.what());
    }
    return out;
}

}  // namespace tw
