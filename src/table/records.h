// Raw records cut from a printout, and the builders that turn them into tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/ResultTable.h"

namespace tw {

// One raw cell of a record: absent, a text cut from the printout (viewed, not
// owned), or a number.
struct Cell {
    enum Kind : uint8_t { Absent = 0, Text = 1, Real = 2, Int = 3 };
    Kind kind = Absent;
    uint32_t len = 0;
    union {
        const char* text;
        double real;
        int64_t integer;
    };
    Cell() : text(nullptr) {}
    std::string_view view() const { return {text, len}; }
    static Cell text_of(std::string_view v) {
        Cell c;
        c.kind = Text;
        c.text = v.data();
        c.len = static_cast<uint32_t>(v.size());
        return c;
    }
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
// first appearance. Text cells are views: the text must outlive the Records,
// unless it was added with set_text_owned.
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
    void set_text(size_t f, std::string_view v) { cell(f) = Cell::text_of(v); }
    void set_text_owned(size_t f, std::string v);
    void set_real(size_t f, double v) { cell(f) = Cell::real_of(v); }
    void set_int(size_t f, int64_t v) { cell(f) = Cell::int_of(v); }
    void set_absent(size_t f) { cell(f) = Cell(); }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const std::vector<std::string>& fields() const { return names_; }
    std::span<const Cell> column(size_t f) const { return {cells_ + f * room_, n_}; }
    void clear();
    // Room for n records in every field, present and to come (an upper
    // bound is fine: only the records added take memory).
    void reserve(size_t n);

private:
    Cell& cell(size_t f) { return cells_[f * room_ + n_ - 1]; }
    void relayout(size_t room, size_t field_room);

    std::vector<std::string> names_;
    // One block for every field: field f holds its cells at
    // [f * room_, f * room_ + n_); the rest is allocated, not written.
    Cell* cells_ = nullptr;
    size_t room_ = 0;        // records each field has room for
    size_t field_room_ = 0;  // fields the block has room for
    std::vector<std::shared_ptr<const char[]>> arena_;  // owned texts
    size_t n_ = 0;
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
