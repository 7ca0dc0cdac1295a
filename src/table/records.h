// Raw records cut from a printout, and the builders that turn them into tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
};

// A sequence of records held by field (columnar). Field order is the order of
// first appearance. Text cells are views: the text must outlive the Records,
// unless it was added with set_text_owned.
class Records {
public:
    size_t field(std::string_view name);  // index, adding the field if new
    size_t find_field(std::string_view name) const;  // npos when absent
    void add_record();                    // a new last record, every field absent
    void set_text(size_t f, std::string_view v);
    void set_text_owned(size_t f, std::string v);
    void set_real(size_t f, double v);
    void set_int(size_t f, int64_t v);
    void set_absent(size_t f);
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const std::vector<std::string>& fields() const { return names_; }
    const std::vector<Cell>& column(size_t f) const { return cols_[f]; }
    void clear();
    void reserve(size_t n);
private:
    std::vector<std::string> names_;
    std::vector<std::vector<Cell>> cols_;
    std::vector<std::unique_ptr<char[]>> arena_;  // owned texts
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
