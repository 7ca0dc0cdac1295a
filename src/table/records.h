// Raw records cut from a printout, and the builders that turn them into tables.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "table/ResultTable.h"

namespace tw {

// One cell of a record: absent, or a number as it was read. A whole number
// written without a point or exponent is kept as an integer (WholeReal when
// its real value is not the integer's, as for "-0"); anything else is Real,
// NaN for a text that is no number.
struct Cell {
    enum Kind : uint8_t { Absent = 0, Real = 1, Int = 2, WholeReal = 3 };
    Kind kind = Absent;
    union {
        double real;
        int64_t integer;
    };
    Cell() : integer(0) {}
    static Cell real_of(double v) {
        Cell c;
        c.kind = Real;
        c.real = v;
        return c;
    }
    static Cell int_of(int64_t v) {
        Cell c;
        c.kind = Int;
        c.integer = v;
        return c;
    }
};

// A sequence of records held by field (columnar). Field order is the order of
// first appearance. Each field keeps its cells in chunks that grow from small
// to large and are never moved, 9 bytes a cell (the value, then its kind), so
// adding records copies nothing and a field never set in a chunk takes no
// memory there. Texts are read as numbers when they are set.
//
// Records appended whole (append of an rvalue) stay where they are, as parts
// that follow these: reading goes through them in order, by field name. A
// record added or set afterwards first copies them in.
class Records {
public:
    Records() = default;
    Records(const Records& o);
    Records(Records&& o) noexcept;
    Records& operator=(Records o) noexcept;
    ~Records();

    size_t field(std::string_view name);  // index, adding the field if new
    size_t find_field(std::string_view name) const;  // npos when absent
    void add_record();                    // a new last record, every field absent
    // A text of the printout: a number (see parse_number), or NaN.
    void set_text(size_t f, std::string_view v);
    void set_real(size_t f, double v) { put(f, Cell::Real, bits_of(v)); }
    void set_int(size_t f, int64_t v) { put(f, Cell::Int, static_cast<uint64_t>(v)); }
    void set_absent(size_t f);
    size_t size() const { return n_ + parts_n_; }
    bool empty() const { return size() == 0; }
    const std::vector<std::string>& fields() const { return names_; }
    Cell at(size_t f, size_t r) const;

    // The cells of one field, in record order, by value.
    class CellColumn {
    public:
        struct iterator {
            const CellColumn* c;
            size_t r;
            Cell operator*() const { return (*c)[r]; }
            iterator& operator++() { ++r; return *this; }
            bool operator!=(const iterator& o) const { return r != o.r; }
        };
        CellColumn(const Records* rec, size_t f) : rec_(rec), f_(f) {}
        size_t size() const { return rec_->size(); }
        Cell operator[](size_t r) const { return rec_->at(f_, r); }
        iterator begin() const { return {this, 0}; }
        iterator end() const { return {this, size()}; }

    private:
        const Records* rec_;
        size_t f_;
    };
    CellColumn column(size_t f) const { return {this, f}; }

    // Calls fn(kind, bits) for every record of field f in order (bits: the
    // value's 8 bytes, meaningful when kind is not Absent).
    template <class Fn>
    void for_each_cell(size_t f, Fn&& fn) const {
        for_each_own_cell(f, fn);
        for (const Records& part : parts_) {
            const size_t g = part.find_field(names_[f]);
            if (g == npos) {
                for (size_t j = 0; j < part.n_; ++j) fn(Cell::Absent, uint64_t{0});
            } else {
                part.for_each_own_cell(g, fn);
            }
        }
    }
    // Adds the records of `o` after these, each field by its name (fields
    // new here come last, in o's order).
    void append(const Records& o);
    // The same, taking o's records as they are (no copy): see above.
    void append(Records&& o);
    void clear();

    static constexpr size_t FIRST_CHUNK = 256;     // cells in a field's first chunk
    static constexpr size_t LARGEST_CHUNK = 16384;  // chunks double up to this
    static size_t chunk_size(size_t k) {
        return k < GROWING_CHUNKS ? FIRST_CHUNK << k : LARGEST_CHUNK;
    }

private:
    // for_each_cell over the records held here, not those of the parts.
    template <class Fn>
    void for_each_own_cell(size_t f, Fn& fn) const {
        const std::vector<char*>& chunks = chunks_[f];
        size_t r = 0;
        for (size_t k = 0; r < n_; ++k) {
            const size_t size = chunk_size(k);
            const size_t count = std::min(size, n_ - r);
            const char* c = k < chunks.size() ? chunks[k] : nullptr;
            if (!c) {
                for (size_t j = 0; j < count; ++j) fn(Cell::Absent, uint64_t{0});
            } else {
                const uint64_t* values = reinterpret_cast<const uint64_t*>(c);
                const uint8_t* kinds = reinterpret_cast<const uint8_t*>(c + size * sizeof(uint64_t));
                for (size_t j = 0; j < count; ++j) fn(static_cast<Cell::Kind>(kinds[j]), values[j]);
            }
            r += count;
        }
    }
    static constexpr size_t GROWING_CHUNKS = 6;  // FIRST_CHUNK << 6 == LARGEST_CHUNK
    static uint64_t bits_of(double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    // Where a record's cells lie in the chunks of every field.
    struct Place {
        size_t chunk = 0, off = 0, size = FIRST_CHUNK;
        static Place of(size_t r);
        void next() {
            if (++off == size) {
                off = 0;
                size = chunk_size(++chunk);
            }
        }
    };
    void put(size_t f, Cell::Kind kind, uint64_t bits) {
        if (!parts_.empty()) [[unlikely]]
            take_in_parts();
        put_at(last_, f, kind, bits);
    }
    void put_at(const Place& at, size_t f, Cell::Kind kind, uint64_t bits) {
        char* c = chunk_to_write(at, f);
        reinterpret_cast<uint64_t*>(c)[at.off] = bits;
        c[at.size * sizeof(uint64_t) + at.off] = static_cast<char>(kind);
    }
    char* chunk_to_write(const Place& at, size_t f) {
        std::vector<char*>& chunks = chunks_[f];
        if (at.chunk < chunks.size() && chunks[at.chunk]) return chunks[at.chunk];
        return new_chunk(at, f);
    }
    char* new_chunk(const Place& at, size_t f);

    std::vector<std::string> names_;
    std::vector<std::vector<char*>> chunks_;  // per field; null where nothing was set
    size_t n_ = 0;
    Place last_;  // of the last record
    // Records appended whole, in order after these (none of them has parts
    // of its own), and how many records they hold.
    std::vector<Records> parts_;
    size_t parts_n_ = 0;
    void take_in_parts();  // copies the parts' records in, and drops the parts
};

// Turn records into a table (numeric conversion, integer detection, index,
// optional sum by levels, stable sort). The caller sets the name.
ResultTable to_result_table(const Records& data,
                            const std::vector<std::string>& to_integers = {"Segment", "Sub"},
                            const std::vector<std::string>& to_index = {"Time", "Segment", "Sub"},
                            const std::vector<std::string>& sum_levels = {});

// Keep each non-empty table under its name, in the order given.
ResultSet create_dictionary_from_list(std::vector<ResultTable> tables);

// Number reading shared by the table builder and the parsers: a decimal number
// with surrounding blanks ignored. Returns false for anything else. `is_whole`
// tells whether the text is an integer written without a point or exponent.
bool parse_number(std::string_view text, double& value, bool& is_whole, int64_t& whole);

}  // namespace tw
