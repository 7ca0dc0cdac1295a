// Result tables: a named table with a hierarchical row index and typed columns.
//
// Storage is columnar: one contiguous vector per column. Integer columns of every
// width keep their values in an int64 vector and carry their declared width in
// `type`; readers and writers use `type` to reproduce the element type.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr size_t npos = static_cast<size_t>(-1);

enum class ColType : uint8_t { F64, I8, I16, I32, I64, Text };

const char* coltype_name(ColType t);  // "float64", "int8", ..., "text"
inline bool is_integer_type(ColType t) { return t != ColType::F64 && t != ColType::Text; }

struct Column {
    std::string name;
    ColType type = ColType::F64;
    std::vector<double> f;         // F64 cells; NaN is the empty cell
    std::vector<int64_t> i;        // I8..I64 cells (never empty)
    std::vector<std::string> s;    // Text cells
    std::vector<uint8_t> s_null;   // Text: 1 where the cell is empty

    Column() = default;
    static Column real(std::string name, std::vector<double> v = {});
    static Column integer(std::string name, std::vector<int64_t> v = {}, ColType t = ColType::I64);
    static Column text(std::string name, std::vector<std::string> v = {}, std::vector<uint8_t> nulls = {});

    size_t size() const;
    bool is_int() const { return is_integer_type(type); }
    bool is_real() const { return type == ColType::F64; }
    bool is_text() const { return type == ColType::Text; }
    bool is_empty(size_t r) const;     // NaN or empty text marker
    double as_double(size_t r) const;  // integer -> real, text -> NaN
    std::string as_text(size_t r) const;

    void reserve(size_t n);
    void push_empty();                 // int columns turn real first
    void push_real(double v);          // only on real columns
    void push_int(int64_t v);          // only on integer columns
    void push_text(std::string v);     // only on text columns
    void push_from(const Column& src, size_t r);  // same type family; empty when r == npos

    Column take(const std::vector<size_t>& rows) const;  // gather; npos gives an empty cell
    void to_real();                    // integer -> real (in place)
    void narrow_integers();            // narrowest signed width holding all values
    void append(const Column& other);  // concatenation (types unified)
};

// Three-way comparison of cell r of a with cell q of b (same type family).
int compare_cells(const Column& a, size_t r, const Column& b, size_t q);

enum class Agg { Sum, Mean, Max, Min, First, Last };

struct ResultTable {
    std::string name;
    std::vector<Column> index;    // index levels, in order; not columns
    std::vector<Column> columns;  // value columns, in order

    size_t rows() const;
    bool empty() const { return rows() == 0 || columns.empty(); }

    size_t level_pos(std::string_view n) const;  // npos when absent
    size_t col_pos(std::string_view n) const;    // npos when absent
    bool has_col(std::string_view n) const { return col_pos(n) != npos; }
    Column& col(std::string_view n);              // throws std::out_of_range
    const Column& col(std::string_view n) const;
    Column& level(std::string_view n);
    const Column& level(std::string_view n) const;

    // Row selection and reordering.
    ResultTable take(const std::vector<size_t>& rows) const;
    int compare_index(size_t a, size_t b) const;  // lexicographic over the levels
    bool index_sorted() const;
    void sort_index();                              // stable
    std::vector<size_t> rows_where_level_eq(std::string_view level, double v) const;
    ResultTable select_level_eq(std::string_view level, double v) const;
    // Cross-section at one value of the first level: the rows whose first level
    // equals v, without that level. Needs a sorted index (binary search).
    ResultTable xs(double v) const;

    // Reshaping.
    void drop_level(std::string_view level);
    void reset_level(std::string_view level);       // move an index level to the end of the columns
    void set_index(const std::vector<std::string>& names);  // move columns into the index, in order
    void drop_columns(const std::vector<std::string>& names);
    void select_columns(const std::vector<std::string>& names);  // keep and reorder; missing names throw
    void rename_column(std::string_view from, std::string to);
    void add_column(Column c);                       // must have rows() cells (or table has no columns yet)

    // Remove every row whose index equals the index of a later row (keep last).
    void drop_duplicates_keep_last();

    // Group rows by the named levels (result ordered by them) and aggregate every
    // value column. Sum treats empty as 0 (all-empty groups give 0); Mean, Max,
    // Min skip empty cells (all-empty gives empty). Levels not named are dropped.
    ResultTable group(const std::vector<std::string>& levels, Agg agg) const;

    // For each row of this table, the row of `other` whose index equals this
    // row's values on the levels of `other` (all of which must be levels here),
    // or npos. `other` must have unique index values.
    std::vector<size_t> align_rows(const ResultTable& other) const;

    // Outer join on the full index (same level names in the same order). Rows
    // of equal index pair up as a product in reading order on both sides; a row
    // without partner gets empty cells. The result is sorted by index.
    ResultTable outer_join(const ResultTable& other) const;

    // Concatenate tables with the same levels; columns are the union in order
    // of first appearance, missing cells empty.
    static ResultTable concat(const std::vector<const ResultTable*>& parts);

    // count, mean, std, min, 25%, 50%, 75%, max of every numeric column.
    ResultTable describe() const;
};

// An ordered mapping from table code to table.
class ResultSet {
public:
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    bool contains(std::string_view code) const;
    ResultTable* find(std::string_view code);
    const ResultTable* find(std::string_view code) const;
    ResultTable& at(std::string_view code);
    const ResultTable& at(std::string_view code) const;
    void set(std::string code, ResultTable t);  // replaces in place or appends
    bool erase(std::string_view code);
    std::vector<std::string> codes() const;
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
private:
    std::vector<std::pair<std::string, ResultTable>> items_;
};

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
