/*
 * Wraps the HDF5 C library for the result file code. prepare_hdf5 readies the library once per
 * process, and the Handle makers pair each checked id with the matching close function. Failed
 * calls become std::runtime_error through check, check_status and fail, which attach a digest of
 * HDF5's error stack and then clear it, so a later failure reports only its own records. The
 * attribute helpers write fixed-width UTF-8 texts and 64-bit integers, and read them back with
 * checks on class, shape and size against the limits a result file allows.
 */
#include "results/h5_handles.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "results/h5_blosc.h"

namespace tw::h5detail {

namespace {

// The outermost few records of the error stack say what failed, the
// innermost one why (a check sum that does not match, for one).
struct StackText {
    // outer gathers the records numbered 0 to 3, joined with "; ". inner keeps only the last
    // record numbered 4 or higher. records counts them all, so the digest can show that some were
    // left out.
    std::string outer;
    std::string inner;
    unsigned records = 0;
};

std::string record_text(const H5E_error2_t* err) {
    std::string t;
    if (err->func_name) t.append(err->func_name).append("(): ");
    t.append(err->desc ? err->desc : "error");
    return t;
}

// Each record below number 4 is appended to outer, and each later record overwrites inner.
// Returning 0 lets the walk go on to the next record.
herr_t walk_cb(unsigned n, const H5E_error2_t* err, void* data) {
    auto* out = static_cast<StackText*>(data);
    ++out->records;
    if (n < 4) {
        if (!out->outer.empty()) out->outer.append("; ");
        out->outer.append(record_text(err));
    } else {
        out->inner = record_text(err);
    }
    return 0;
}

// Collects every link name of the group; returning 0 keeps the iteration going.
herr_t list_cb(hid_t, const char* name, const H5L_info_t*, void* data) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(name);
    return 0;
}

std::once_flag g_plugin_once;

}  // namespace

// prepare_hdf5 runs first, so the library is open before its version is asked for; the text has
// the form "HDF5 major.minor.release".
std::string hdf5_layer() {
    prepare_hdf5();
    unsigned maj = 0, min = 0, rel = 0;
    H5get_libversion(&maj, &min, &rel);
    return "HDF5 " + std::to_string(maj) + "." + std::to_string(min) + "." + std::to_string(rel);
}

// With 7 records, outer holds records 0 to 3 and inner holds record 6. Because records > 5, the
// joint is "; ...; " for the skipped records 4 and 5. With 5 records nothing is skipped, so the
// joint is "; ". Clearing the stack keeps these records out of the next failure's digest.
std::string take_error_stack() {
    StackText text;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, walk_cb, &text);
    H5Eclear2(H5E_DEFAULT);
    if (text.inner.empty()) return text.outer;
    return text.outer + (text.records > 5 ? "; ...; " : "; ") + text.inner;
}

// When the stack is empty, as for failures found by this code rather than by HDF5, the message is
// `what` alone.
[[noreturn]] void fail(const std::string& what) {
    std::string stack = take_error_stack();
    throw std::runtime_error(stack.empty() ? what : what + " (" + stack + ")");
}

// HDF5 marks a failed call with a negative id; the id is returned so the call can be wrapped
// inline.
hid_t check(hid_t id, const std::string& what) {
    if (id < 0) fail(what);
    return id;
}
void check_status(herr_t st, const std::string& what) {
    if (st < 0) fail(what);
}

// The id is checked before the Handle is built, so a failed call throws and never yields a Handle
// with a negative id.
Handle file_h(hid_t id, const std::string& w) { return {check(id, w), H5Fclose}; }
Handle group_h(hid_t id, const std::string& w) { return {check(id, w), H5Gclose}; }
Handle dset_h(hid_t id, const std::string& w) { return {check(id, w), H5Dclose}; }
Handle space_h(hid_t id, const std::string& w) { return {check(id, w), H5Sclose}; }
Handle type_h(hid_t id, const std::string& w) { return {check(id, w), H5Tclose}; }
Handle plist_h(hid_t id, const std::string& w) { return {check(id, w), H5Pclose}; }
Handle attr_h(hid_t id, const std::string& w) { return {check(id, w), H5Aclose}; }

// HDF5 is not shut down at exit: every file is closed by the operation that
// opened it, so nothing is left to flush at exit. The Blosc filter is the
// program's own; no filter plugin is ever loaded (a plugin is linked with a
// shared HDF5 library, a second one beside the program's).
void prepare_hdf5() {
    // H5dont_atexit has to come before the library opens to take effect. Setting the loading state
    // to 0 keeps HDF5 from loading any filter plugin. A failed Blosc registration is not thrown
    // here; require_blosc reports it when a file needs the filter.
    std::call_once(g_plugin_once, [] {
        H5dont_atexit();
        H5open();
        H5PLset_loading_state(0);
        register_blosc_filter();
    });
    // This runs on every call, not once, and turns off HDF5's automatic printing of errors, which
    // leaves the stack for take_error_stack to read.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

void require_blosc() {
    htri_t avail = H5Zfilter_avail(BLOSC_FILTER);
    if (avail <= 0) {
        // The availability test may have left records on the stack; they are dropped so they do
        // not show up in a later message.
        take_error_stack();
        const std::string why = blosc_filter_failure();
        throw std::runtime_error("the Blosc compression filter (HDF5 filter 32001) could not be registered" +
                                 (why.empty() ? std::string() : ": " + why));
    }
}

// Texts of attributes have a fixed width, like the texts of columns: the
Handle utf8_fixed_type(size_t width) {
    // The width is at least one byte, so an empty text still gets a valid type. With null padding,
    // a text that fills its width is stored without a terminator.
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
    // The copy gives an empty value one NUL byte, to match the one-byte type that utf8_fixed_type
    // makes for it.
    std::string buf = value;
    if (buf.empty()) buf.push_back('\0');
    check_status(H5Awrite(a, t, buf.data()), std::string("cannot write attribute ") + name);
}

void TextAttrWriter::write(hid_t obj, const char* name, const std::string& value) {
    // The scalar space and one type per width are made on first use and kept, so attributes of the
    // same width share a type; an id below 0 means not made yet.
    if (scalar_.get() < 0) scalar_ = space_h(H5Screate(H5S_SCALAR), "cannot make a scalar space");
    const size_t width = std::max<size_t>(1, value.size());
    Handle& t = types_[width];
    if (t.get() < 0) t = utf8_fixed_type(width);
    Handle a = attr_h(H5Acreate2(obj, name, t, scalar_, H5P_DEFAULT, H5P_DEFAULT),
                      std::string("cannot create attribute ") + name);
    const char nul = '\0';
    check_status(H5Awrite(a, t, value.empty() ? &nul : value.data()), std::string("cannot write attribute ") + name);
}

void write_text_list_attr(hid_t obj, const char* name, const std::vector<std::string>& values) {
    size_t width = 1;
    // The width is the longest text, at least 1. Shorter texts are padded with NULs, so {"ab",
    // "xyz"} gives width 3 and the buffer "ab\0xyz".
    for (const auto& v : values) width = std::max(width, v.size());
    Handle t = utf8_fixed_type(width);
    hsize_t n = values.size();
    Handle sp = space_h(H5Screate_simple(1, &n, nullptr), "cannot make a space");
    Handle a = attr_h(H5Acreate2(obj, name, t, sp, H5P_DEFAULT, H5P_DEFAULT),
                      std::string("cannot create attribute ") + name);
    std::vector<char> buf(width * values.size(), '\0');
    for (size_t k = 0; k < values.size(); ++k) std::memcpy(buf.data() + k * width, values[k].data(), values[k].size());
    // An empty list still creates the attribute, with zero items, and writes nothing.
    if (!values.empty()) check_status(H5Awrite(a, t, buf.data()), std::string("cannot write attribute ") + name);
}

void write_int_attr(hid_t obj, const char* name, int64_t v) {
    Handle sp = space_h(H5Screate(H5S_SCALAR), "cannot make a scalar space");
    Handle a = attr_h(H5Acreate2(obj, name, H5T_STD_I64LE, sp, H5P_DEFAULT, H5P_DEFAULT),
                      std::string("cannot create attribute ") + name);
    // Stored as little-endian 64-bit; HDF5 converts from the native layout on writing.
    check_status(H5Awrite(a, H5T_NATIVE_INT64, &v), std::string("cannot write attribute ") + name);
}

// The number of elements of a simple dataspace of rank 0 or 1; throws otherwise.
hsize_t one_dim_extent(hid_t space, const std::string& what) {
    const int rank = H5Sget_simple_extent_ndims(space);
    if (rank < 0) fail("cannot read the shape of " + what);
    // A scalar space counts as one element.
    if (rank == 0) return 1;
    if (rank != 1) throw std::runtime_error(what + " has " + std::to_string(rank) + " dimensions, not 1");
    hsize_t dim = 0;
    if (H5Sget_simple_extent_dims(space, &dim, nullptr) < 0) fail("cannot read the shape of " + what);
    return dim;
}

// Reads a text attribute (scalar or a list) of fixed length; texts of variable
// length only where `variable_allowed` (result files of format version 1).
std::vector<std::string> read_text_attr_list(hid_t obj, const char* name, bool variable_allowed) {
    const std::string what = std::string("attribute ") + name;
    Handle a = attr_h(H5Aopen(obj, name, H5P_DEFAULT), "cannot open " + what);
    Handle ft = type_h(H5Aget_type(a), "cannot read " + what);
    if (H5Tget_class(ft) != H5T_STRING) throw std::runtime_error(what + " is not a text");
    Handle sp = space_h(H5Aget_space(a), "cannot read " + what);
    const hsize_t count = one_dim_extent(sp, what);
    // The item count is limited before any buffer is sized by it.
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
            // HDF5 allocates each variable-length text on reading, so each one is freed here after
            // copying.
            if (t) H5free_memory(t);
        }
    } else {
        const size_t size = H5Tget_size(ft);
        // A width of 0, or texts beyond the width and total limits, are refused before the buffer
        // is allocated.
        if (size == 0 || size > MAX_TEXT_WIDTH || size * n > MAX_ATTR_BYTES)
            throw std::runtime_error(what + " has texts of " + std::to_string(size) + " bytes, more than a result file holds");
        // mt is a copy of the stored type, so no conversion happens. strnlen stops at the first
        // NUL or at the full width, so a text that fills its width keeps all its bytes.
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

std::string read_text_attr(hid_t obj, const char* name, bool variable_allowed) {
    auto v = read_text_attr_list(obj, name, variable_allowed);
    // An attribute with zero items throws rather than yielding an empty text.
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
    // npoints of 1 accepts a scalar or a one-element space of any rank.
    if (H5Sget_simple_extent_npoints(sp) != 1) throw std::runtime_error(what + " is not one whole number");
    int64_t v = 0;
    // HDF5 converts any stored integer type to native int64 on reading.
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

std::vector<std::string> child_names(hid_t g) {
    std::vector<std::string> names;
    check_status(H5Literate(g, H5_INDEX_NAME, H5_ITER_INC, nullptr, list_cb, &names), "cannot list a group");
    // Sorted again in std::string byte order, so the order does not depend on HDF5's own name
    // index.
    std::sort(names.begin(), names.end());
    return names;
}


}  // namespace tw::h5detail
