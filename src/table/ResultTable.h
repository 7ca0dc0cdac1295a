// Result tables: a named table with a hierarchical row index and typed columns,
// and the ordered set of tables read from one printout.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ordered_map.h"
#include "table/column.h"

namespace tw {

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
    // The same rows as take, in place, one column at a time (so that only
    // one column more than the table is held at any moment).
    void take_in_place(const std::vector<size_t>& rows);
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
    ResultTable outer_join(const ResultTable& other) const&;
    // The same, giving up this table's columns as the join takes them.
    ResultTable outer_join(const ResultTable& other) &&;
    // The pairing of outer_join: the joined index levels and, for each of its
    // rows, the row of this table and of `other` (npos where a side has none).
    struct OuterRows {
        std::vector<Column> index;
        std::vector<size_t> left, right;
    };
    OuterRows outer_rows(const ResultTable& other) const;

    // Concatenate tables with the same levels; columns are the union in order
    // of first appearance, missing cells empty.
    static ResultTable concat(const std::vector<const ResultTable*>& parts);

    // count, mean, std, min, 25%, 50%, 75%, max of every numeric column, over
    // its non-empty cells: std is the sample standard deviation (n - 1), the
    // quartiles interpolate linearly between the nearest values. One row per
    // statistic, indexed by a text level "statistic".
    ResultTable describe() const;
};

// An ordered mapping from table code to table.
class ResultSet : public OrderedMap<std::string, ResultTable> {
public:
    ResultTable& at(std::string_view code);              // throws std::out_of_range naming the code
    const ResultTable& at(std::string_view code) const;
    std::vector<std::string> codes() const { return keys(); }
};

}  // namespace tw
