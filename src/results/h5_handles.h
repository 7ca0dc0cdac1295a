// HDF5 plumbing of the H5 result file: failures as exceptions with the
// library's error stack, owning handles, the Blosc filter, and the attributes
// of nodes.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tw::h5detail {

// The Blosc compression filter's HDF5 id.
inline constexpr H5Z_filter_t BLOSC_FILTER = 32001;

// "HDF5 x.y.z", the library's version (prepares the library first).
std::string hdf5_layer();
// The text of the current error stack, which is then cleared: its outermost
// records (what failed) and its innermost one (why).
std::string take_error_stack();
// Throws std::runtime_error with `what` and the error stack.
[[noreturn]] void fail(const std::string& what);
// `id` when valid (not negative); fails with `what` otherwise.
hid_t check(hid_t id, const std::string& what);
void check_status(herr_t st, const std::string& what);

// An HDF5 identifier and the function that closes it.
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

Handle file_h(hid_t id, const std::string& w);
Handle group_h(hid_t id, const std::string& w);
Handle dset_h(hid_t id, const std::string& w);
Handle space_h(hid_t id, const std::string& w);
Handle type_h(hid_t id, const std::string& w);
Handle plist_h(hid_t id, const std::string& w);
Handle attr_h(hid_t id, const std::string& w);

// Errors are captured into failure texts instead of printed; the Blosc filter
// is registered (results/h5_blosc.h) and no filter plugin is loaded. Called
// before every use of the library.
void prepare_hdf5();
// Throws when the Blosc filter could not be registered.
void require_blosc();

// Texts of attributes have a fixed width, like the texts of columns: the
// library keeps variable-length texts in a global heap whose damage it does
// not survive, so a result file holds none.
Handle utf8_fixed_type(size_t width);
void write_text_attr(hid_t obj, const char* name, const std::string& value);
// The same for many attributes: each text type and the scalar space are made
// once.
class TextAttrWriter {
public:
    void write(hid_t obj, const char* name, const std::string& value);
private:
    Handle scalar_;
    std::map<size_t, Handle> types_;
};
void write_text_list_attr(hid_t obj, const char* name, const std::vector<std::string>& values);
void write_int_attr(hid_t obj, const char* name, int64_t v);

// Bounds of what a result file can hold, checked before anything is read.
constexpr size_t MAX_TEXT_WIDTH = 1 << 20;           // bytes of one fixed-width text
constexpr hssize_t MAX_ATTR_ITEMS = 1 << 20;         // items of a text list attribute
constexpr size_t MAX_ATTR_BYTES = 64u << 20;         // bytes of a fixed-width text attribute

// The number of elements of a simple dataspace of rank 0 or 1; throws otherwise.
hsize_t one_dim_extent(hid_t space, const std::string& what);
// Reads a text attribute (scalar or a list) of fixed length; texts of variable
// length only where `variable_allowed` (result files of format version 1).
std::vector<std::string> read_text_attr_list(hid_t obj, const char* name, bool variable_allowed = false);
std::string read_text_attr(hid_t obj, const char* name, bool variable_allowed = false);
// Reads a scalar (or one-element) integer attribute.
int64_t read_int_attr(hid_t obj, const char* name);
bool has_attr(hid_t obj, const char* name);
bool has_link(hid_t loc, const std::string& name);
// The names of a group's links, sorted.
std::vector<std::string> child_names(hid_t g);

}  // namespace tw::h5detail
