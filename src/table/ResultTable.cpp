/*
 * Implements a column-store table for printout results. Each ResultTable holds index levels and
 * data columns as Column vectors of equal length, and every operation keeps them equal. Row
 * selection (take, take_in_place, xs, selection by a level value) rebuilds or rewrites every level
 * and column from one list of rows. Ordering work (sort_index, group, duplicate removal, outer
 * joins) goes through stable_order, which compares rows level by level with RowCompare and takes
 * shortcuts for rows already, or nearly, in index order. Reshaping moves whole Columns between the
 * index and the columns by name, and ResultSet looks tables up by code.
 */
#include "table/ResultTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <numeric>
#include <unordered_map>

namespace tw {

// ---------------------------------------------------------------- ResultTable

size_t ResultTable::rows() const {
    // The row count comes from the first index level, else the first column; since all are kept
    // the same length, either answers. A table with neither has 0 rows.
    if (!index.empty()) return index[0].size();
    if (!columns.empty()) return columns[0].size();
    return 0;
}

// Searches linearly by name. With repeated names the first match wins, and npos means absent.
size_t ResultTable::level_pos(std::string_view n) const {
    for (size_t k = 0; k < index.size(); ++k)
        if (index[k].name == n) return k;
    return npos;
}

size_t ResultTable::col_pos(std::string_view n) const {
    for (size_t k = 0; k < columns.size(); ++k)
        if (columns[k].name == n) return k;
    return npos;
}

Column& ResultTable::col(std::string_view n) {
    size_t k = col_pos(n);
    if (k == npos) throw std::out_of_range("table " + name + " has no column " + std::string(n));
    return columns[k];
}
const Column& ResultTable::col(std::string_view n) const {
    // The non-const lookup only searches, so the table is not changed by this const call.
    return const_cast<ResultTable*>(this)->col(n);
}
Column& ResultTable::level(std::string_view n) {
    size_t k = level_pos(n);
    if (k == npos) throw std::out_of_range("table " + name + " has no index level " + std::string(n));
    return index[k];
}
const Column& ResultTable::level(std::string_view n) const {
    return const_cast<ResultTable*>(this)->level(n);
}

// Gathers rows: row k of the result is row rows[k] of this table, in any order and with repeats
// allowed. Each entry must be below rows(); nothing here checks it.
ResultTable ResultTable::take(const std::vector<size_t>& rows) const {
    ResultTable t;
    t.name = name;
    t.index.reserve(index.size());
    t.columns.reserve(columns.size());
    for (const auto& c : index) t.index.push_back(c.take(rows));
    for (const auto& c : columns) t.columns.push_back(c.take(rows));
    return t;
}

namespace {

// Calls fn on each vector of the column's cells (two for text).
template <class Fn>
void for_each_cell_vector(Column& c, Fn&& fn) {
    // Text cells live in two parallel vectors, the strings and their null flags, so both are
    // rewritten together. Every type that is neither text nor F64 is held in i.
    if (c.type == ColType::Text) {
        fn(c.s);
        fn(c.s_null);
    } else if (c.type == ColType::F64) {
        fn(c.f);
    } else {
        fn(c.i);
    }
}

// Whether `rows` ascend strictly and all lie below n.
bool ascending_rows(const std::vector<size_t>& rows, size_t n) {
    // For example, with n 4, {0,2,3} passes, while {0,2,2} and {1,4} do not.
    for (size_t k = 0; k < rows.size(); ++k)
        if (rows[k] >= n || (k && rows[k] <= rows[k - 1])) return false;
    return true;
}

}  // namespace

// For ascending in-range rows, rows[k] >= k, so each v[rows[k]] is read before any write reaches
// its slot and compaction in place is correct.
void ResultTable::take_in_place(const std::vector<size_t>& rows) {
    if (ascending_rows(rows, this->rows())) {
        // Rows kept in their order move forward where they are: no new
        // memory, and nothing before the first row dropped is touched.
        size_t from = 0;
        while (from < rows.size() && rows[from] == from) ++from;
        // Skips the prefix already in place. For rows {0,1,3,5}, from is 2, so only v[2] = v[3]
        // and v[3] = v[5] run before resizing to 4.
        const auto keep = [&](auto& v) {
            for (size_t k = from; k < rows.size(); ++k) v[k] = std::move(v[rows[k]]);
            v.resize(rows.size());
        };
        for (auto& c : index) for_each_cell_vector(c, keep);
        for (auto& c : columns) for_each_cell_vector(c, keep);
        return;
    }
    // Unsorted, repeated or out-of-range rows take this path: every level and column is replaced
    // by a gathered copy.
    for (auto& c : index) c = c.take(rows);
    for (auto& c : columns) c = c.take(rows);
}

// Compares level by level in index order; the first level whose cells differ decides, and 0 means
// the whole index is equal.
int ResultTable::compare_index(size_t a, size_t b) const {
    for (const auto& lv : index) {
        int c = compare_cells(lv, a, lv, b);
        if (c) return c;
    }
    return 0;
}

namespace {

// An unknown name throws out_of_range through level(). The pointers stay valid only while the
// table's index vector is unchanged.
std::vector<const Column*> level_ptrs(const ResultTable& t, const std::vector<std::string>& names) {
    std::vector<const Column*> out;
    for (const auto& n : names) out.push_back(&t.level(n));
    return out;
}

std::vector<const Column*> all_levels(const ResultTable& t) {
    std::vector<const Column*> out;
    for (const auto& c : t.index) out.push_back(&c);
    return out;
}

// Stable order of the rows by the given levels. Rows already grouped by an
// ascending first level are sorted block by block.
std::vector<size_t> stable_order(size_t n, const std::vector<const Column*>& cols) {
    // Starts from the identity permutation. It is returned as is for no levels, fewer than two
    // rows, or rows that pass the one-pass check of n-1 comparisons.
    std::vector<size_t> perm(n);
    std::iota(perm.begin(), perm.end(), size_t{0});
    if (cols.empty() || n < 2) return perm;
    RowCompare cmp(cols);
    bool sorted = true;
    for (size_t r = 1; r < n && sorted; ++r)
        if (cmp(r - 1, r) > 0) sorted = false;
    if (sorted) return perm;
    // Checks the first level alone. When it ascends, rows with equal first-level values are
    // contiguous blocks.
    RowCompare first({cols[0]});
    bool first_sorted = true;
    for (size_t r = 1; r < n && first_sorted; ++r)
        if (first(r - 1, r) > 0) first_sorted = false;
    auto less = [&](size_t a, size_t b) { return cmp(a, b) < 0; };
    if (first_sorted && cols.size() > 1) {
        // Only the blocks out of order are sorted (a printout's are mostly in
        // order already). A block whose other levels repeat those of the last
        // block sorted, row for row (a printout prints its segments in the
        // same order at every time), takes that block's order.
        const std::vector<const Column*> rest_cols(cols.begin() + 1, cols.end());
        RowCompare rest(rest_cols);
        size_t sorted_at = n, sorted_size = 0;  // the last block sorted
        size_t b = 0;
        while (b < n) {
            size_t e = b + 1;
            bool block_sorted = true;
            // Walks the block of rows sharing row b's first-level value and notes whether they
            // already ascend under the full comparison. A block in order keeps its identity
            // entries.
            for (; e < n && first(b, e) == 0; ++e) block_sorted = block_sorted && cmp(e - 1, e) <= 0;
            if (!block_sorted) {
                // A block can reuse the last sorted block's order only when it has the same length
                // and its other-level cells match that block's row for row.
                bool repeats = sorted_at < n && e - b == sorted_size;
                for (size_t k = 0; repeats && k < sorted_size; ++k) repeats = rest(sorted_at + k, b + k) == 0;
                if (repeats) {
                    // Shifts each entry by b - sorted_at. For example, if the block at rows 0–2
                    // was sorted to 2,0,1, a matching block at rows 3–5 gets 5,3,4.
                    for (size_t k = 0; k < sorted_size; ++k) perm[b + k] = perm[sorted_at + k] - sorted_at + b;
                } else {
                    // Within a block the first level is equal, so less effectively compares only
                    // the remaining levels. The stable sort keeps equal-index rows in their
                    // original order.
                    std::stable_sort(perm.begin() + static_cast<std::ptrdiff_t>(b),
                                     perm.begin() + static_cast<std::ptrdiff_t>(e), less);
                }
                // Only a block that was out of order becomes the template for later blocks; blocks
                // already in order leave it unchanged.
                sorted_at = b;
                sorted_size = e - b;
            }
            b = e;
        }
    } else {
        // When the first level does not ascend or there is only one level, one stable sort of the
        // whole permutation keeps equal-index rows in their original order.
        std::stable_sort(perm.begin(), perm.end(), less);
    }
    return perm;
}

}  // namespace

bool ResultTable::index_sorted() const {
    RowCompare cmp(all_levels(*this));
    size_t n = rows();
    for (size_t r = 1; r < n; ++r)
        if (cmp(r - 1, r) > 0) return false;
    return true;
}

// With no index levels, the row order is left as is.
void ResultTable::sort_index() {
    if (index.empty()) return;
    auto perm = stable_order(rows(), all_levels(*this));
    // Only the rows that move are rewritten: those from the first to the last
    // out of place, which take their rows from among themselves.
    size_t lo = 0, hi = perm.size();
    while (lo < hi && perm[lo] == lo) ++lo;
    while (hi > lo && perm[hi - 1] == hi - 1) --hi;
    // Nothing moves when every row is already in place.
    if (lo == hi) return;
    // Rows outside [lo, hi) are fixed points of perm, so perm maps [lo, hi) onto itself. Cells go
    // through a buffer so no source is overwritten before it is read. For example, perm {0,2,1,3}
    // gives lo 1 and hi 3, so only cells 1 and 2 swap.
    const auto move = [&](auto& v) {
        using Cells = std::decay_t<decltype(v)>;
        Cells moved;
        moved.reserve(hi - lo);
        for (size_t k = lo; k < hi; ++k) moved.push_back(std::move(v[perm[k]]));
        std::move(moved.begin(), moved.end(), v.begin() + static_cast<std::ptrdiff_t>(lo));
    };
    for (auto& c : index) for_each_cell_vector(c, move);
    for (auto& c : columns) for_each_cell_vector(c, move);
}

// Uses exact floating equality. Integer levels are converted to double and other levels go through
// as_double, so 2.0 matches integer 2 but 2.0000001 does not, and a NaN v matches no row.
std::vector<size_t> ResultTable::rows_where_level_eq(std::string_view lvl, double v) const {
    const Column& c = level(lvl);
    std::vector<size_t> out;
    size_t n = c.size();
    if (c.is_int()) {
        for (size_t r = 0; r < n; ++r)
            if (static_cast<double>(c.i[r]) == v) out.push_back(r);
    } else {
        for (size_t r = 0; r < n; ++r)
            if (c.as_double(r) == v) out.push_back(r);
    }
    return out;
}

ResultTable ResultTable::select_level_eq(std::string_view lvl, double v) const {
    return take(rows_where_level_eq(lvl, v));
}

// Returns the rows whose first index level equals v, with that level removed. Both bounds come
// from binary search, so the first level must be ascending.
ResultTable ResultTable::xs(double v) const {
    if (index.empty()) throw std::logic_error("cross-section of a table without index");
    const Column& c = index[0];
    size_t n = c.size();
    size_t lo = 0, hi = n;
    if (c.is_real()) {
        // Binary search on an ascending first level.
        lo = static_cast<size_t>(std::lower_bound(c.f.begin(), c.f.end(), v) - c.f.begin());
        hi = static_cast<size_t>(std::upper_bound(c.f.begin(), c.f.end(), v) - c.f.begin());
    } else if (c.is_int()) {
        auto key = static_cast<int64_t>(v);
        // A non-integral v, for example 2.5, cannot equal an integer cell, so the range is empty.
        if (static_cast<double>(key) != v) { lo = hi = 0; }
        else {
            lo = static_cast<size_t>(std::lower_bound(c.i.begin(), c.i.end(), key) - c.i.begin());
            hi = static_cast<size_t>(std::upper_bound(c.i.begin(), c.i.end(), key) - c.i.begin());
        }
    } else {
        throw std::logic_error("cross-section on a text level");
    }
    // Rows [lo, hi) of a column.
    auto slice = [lo, hi](const Column& src) {
        // The kept rows are contiguous, so each column is copied as one range instead of through
        // take.
        Column d;
        d.name = src.name;
        d.type = src.type;
        if (src.is_int()) d.i.assign(src.i.begin() + lo, src.i.begin() + hi);
        else if (src.is_real()) d.f.assign(src.f.begin() + lo, src.f.begin() + hi);
        else {
            d.s.assign(src.s.begin() + lo, src.s.begin() + hi);
            d.s_null.assign(src.s_null.begin() + lo, src.s_null.begin() + hi);
        }
        return d;
    };
    ResultTable t;
    t.name = name;
    // Starts at level 1, so the level searched on is absent from the result.
    for (size_t k = 1; k < index.size(); ++k) t.index.push_back(slice(index[k]));
    for (const auto& src : columns) t.columns.push_back(slice(src));
    return t;
}

void ResultTable::drop_level(std::string_view lvl) {
    size_t k = level_pos(lvl);
    if (k == npos) throw std::out_of_range("table " + name + " has no index level " + std::string(lvl));
    index.erase(index.begin() + static_cast<std::ptrdiff_t>(k));
}

// Moves the level, cells and all, to the end of the data columns; the row order is unchanged.
void ResultTable::reset_level(std::string_view lvl) {
    size_t k = level_pos(lvl);
    if (k == npos) throw std::out_of_range("table " + name + " has no index level " + std::string(lvl));
    columns.push_back(std::move(index[k]));
    index.erase(index.begin() + static_cast<std::ptrdiff_t>(k));
}

// Replaces the whole index with the named columns, in the order given. The previous levels are
// discarded, not returned to the columns. A missing name throws after the earlier names have
// already been moved out of the columns.
void ResultTable::set_index(const std::vector<std::string>& names) {
    std::vector<Column> lv;
    for (const auto& n : names) {
        size_t k = col_pos(n);
        if (k == npos) throw std::out_of_range("table " + name + " has no column " + n + " for the index");
        lv.push_back(std::move(columns[k]));
        columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(k));
    }
    index = std::move(lv);
}

// Unknown names are ignored. A name carried by several columns loses one of them per mention.
void ResultTable::drop_columns(const std::vector<std::string>& names) {
    for (const auto& n : names) {
        size_t k = col_pos(n);
        if (k != npos) columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(k));
    }
}

// Keeps only the named columns, in the order named, and drops the rest. A missing name throws
// out_of_range.
void ResultTable::select_columns(const std::vector<std::string>& names) {
    std::vector<Column> out;
    out.reserve(names.size());
    for (const auto& n : names) {
        size_t k = col_pos(n);
        if (k == npos) throw std::out_of_range("table " + name + " has no column " + n);
        out.push_back(std::move(columns[k]));
        // Renames the moved-from column so a name listed twice is not found at this slot again.
        // The second lookup then throws, unless another column of that name exists.
        columns[k].name = "\x01moved";
    }
    columns = std::move(out);
}

// An unknown from throws through col().
void ResultTable::rename_column(std::string_view from, std::string to) { col(from).name = std::move(to); }

// The length check is skipped only for a table with no levels and no columns, so its first column
// sets the row count. A column whose name already exists replaces that one at the same position.
void ResultTable::add_column(Column c) {
    if ((!index.empty() || !columns.empty()) && c.size() != rows())
        throw std::logic_error("column " + c.name + " has " + std::to_string(c.size()) + " cells, table " +
                               name + " has " + std::to_string(rows()) + " rows");
    size_t k = col_pos(c.name);
    if (k != npos) columns[k] = std::move(c);
    else columns.push_back(std::move(c));
}

// Keeps only the last row of each index value and leaves the kept rows in their original order.
// With fewer than two rows or no index, nothing is done.
void ResultTable::drop_duplicates_keep_last() {
    size_t n = rows();
    if (n < 2 || index.empty()) return;
    auto cols = all_levels(*this);
    RowCompare cmp(cols);
    // Rows in index order, as a printout's are, hold their repeats side by
    // side: one walk finds them, and the rows kept are in order already.
    {
        size_t r = 0;
        int c = 0;
        while (r + 1 < n && (c = cmp(r, r + 1)) < 0) ++r;
        if (r + 1 == n) return;  // strictly ascending: no repeat
        // c == 0 means the walk stopped at a repeat. A descent (c > 0) means the rows are out of
        // order, and the general path below handles them.
        if (c == 0) {
            std::vector<size_t> keep;
            keep.reserve(n);
            for (size_t k = 0; k < r; ++k) keep.push_back(k);
            // From the first repeat on, a row is dropped when the next row equals it. For example,
            // indexes 1,2,2,3 keep {0,2,3}. A descent abandons this list for the general path.
            for (; r + 1 < n; ++r) {
                c = cmp(r, r + 1);
                if (c > 0) break;
                if (c < 0) keep.push_back(r);  // not repeated by the next row
            }
            if (r + 1 == n) {
                keep.push_back(n - 1);
                take_in_place(keep);
                return;
            }
        }
    }
    // In stable order, equal indexes are adjacent with the latest original row last. Skipping any
    // row followed by an equal one therefore keeps the last of each group.
    auto perm = stable_order(n, cols);
    std::vector<size_t> keep;
    keep.reserve(n);
    bool dup = false;
    for (size_t k = 0; k < n; ++k) {
        if (k + 1 < n && cmp(perm[k], perm[k + 1]) == 0) {
            dup = true;
            continue;  // a later row has the same index
        }
        keep.push_back(perm[k]);
    }
    if (!dup) return;
    // Sorting the kept row numbers restores the table's order and lets take_in_place use its
    // in-place path.
    std::sort(keep.begin(), keep.end());
    take_in_place(keep);
}

// Groups rows by the named levels (an unknown name throws) and aggregates each data column per
// group. The result has one row per distinct key, in sorted key order, and is indexed only by
// those levels. Each key cell comes from the group's earliest original row.
ResultTable ResultTable::group(const std::vector<std::string>& levels, Agg agg) const {
    auto cols = level_ptrs(*this, levels);
    size_t n = rows();
    auto perm = stable_order(n, cols);
    RowCompare cmp(cols);
    // Group boundaries in sorted order.
    std::vector<size_t> starts;
    for (size_t k = 0; k < n; ++k)
        if (k == 0 || cmp(perm[k - 1], perm[k]) != 0) starts.push_back(k);
    // Adds a sentinel so group q always spans starts[q] to starts[q+1]. For example, sorted keys
    // 1,1,2 give starts {0,2,3}.
    size_t g = starts.size();
    starts.push_back(n);

    ResultTable t;
    t.name = name;
    std::vector<size_t> firsts(g);
    for (size_t q = 0; q < g; ++q) firsts[q] = perm[starts[q]];
    for (const Column* c : cols) t.index.push_back(c->take(firsts));

    for (const auto& c : columns) {
        // Text columns survive only First and Last; every other aggregate leaves them out of the
        // result.
        if (c.is_text()) {
            if (agg == Agg::First || agg == Agg::Last) {
                std::vector<size_t> pick(g);
                // First picks the group's earliest original row and Last its latest, because the
                // order is stable.
                for (size_t q = 0; q < g; ++q) pick[q] = perm[agg == Agg::First ? starts[q] : starts[q + 1] - 1];
                t.columns.push_back(c.take(pick));
            }
            continue;  // texts do not aggregate numerically
        }
        if (agg == Agg::First || agg == Agg::Last) {
            std::vector<size_t> pick(g);
            for (size_t q = 0; q < g; ++q) pick[q] = perm[agg == Agg::First ? starts[q] : starts[q + 1] - 1];
            t.columns.push_back(c.take(pick));
            continue;
        }
        // An integer Sum stays integer but is stored as I64, while Max and Min below keep the
        // column's own integer type.
        if (agg == Agg::Sum && c.is_int()) {
            std::vector<int64_t> out(g, 0);
            for (size_t q = 0; q < g; ++q)
                for (size_t k = starts[q]; k < starts[q + 1]; ++k) out[q] += c.i[perm[k]];
            Column d = Column::integer(c.name, std::move(out), ColType::I64);
            t.columns.push_back(std::move(d));
            continue;
        }
        if ((agg == Agg::Max || agg == Agg::Min) && c.is_int()) {
            std::vector<int64_t> out(g, 0);
            for (size_t q = 0; q < g; ++q) {
                int64_t v = c.i[perm[starts[q]]];
                for (size_t k = starts[q] + 1; k < starts[q + 1]; ++k) {
                    int64_t x = c.i[perm[k]];
                    v = agg == Agg::Max ? std::max(v, x) : std::min(v, x);
                }
                out[q] = v;
            }
            t.columns.push_back(Column::integer(c.name, std::move(out), c.type));
            continue;
        }
        // Every other case works in double, including real columns and Mean on integers. NaN cells
        // are skipped, so a group of only NaNs gives Sum 0 and NaN for Mean, Max and Min.
        std::vector<double> out(g, NaN);
        for (size_t q = 0; q < g; ++q) {
            double acc = 0;
            size_t cnt = 0;
            double best = NaN;
            for (size_t k = starts[q]; k < starts[q + 1]; ++k) {
                double x = c.as_double(perm[k]);
                if (std::isnan(x)) continue;
                ++cnt;
                acc += x;
                if (std::isnan(best) || (agg == Agg::Max ? x > best : x < best)) best = x;
            }
            switch (agg) {
                case Agg::Sum: out[q] = acc; break;
                case Agg::Mean: out[q] = cnt ? acc / static_cast<double>(cnt) : NaN; break;
                default: out[q] = best; break;
            }
        }
        t.columns.push_back(Column::real(c.name, std::move(out)));
    }
    return t;
}

namespace {
// Mixes the bits of each value in turn. Lookups compare keys with vector ==, under which a NaN
// never equals itself, so a key holding NaN is never found.
struct KeyHash {
    size_t operator()(const std::vector<double>& k) const {
        size_t h = 1469598103934665603ull;
        for (double d : k) {
            uint64_t bits;
            if (d == 0) d = 0;  // -0 and 0 hash alike
            std::memcpy(&bits, &d, sizeof bits);
            h ^= bits + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        }
        return h;
    }
};
}  // namespace

// For each row of this table, finds the row of other with the same values on other's index levels,
// or npos if there is none. Levels are matched by name, so a missing one throws, and compared as
// doubles, so integer 3 matches real 3.0. When other repeats a key, emplace keeps the first row
// holding it.
std::vector<size_t> ResultTable::align_rows(const ResultTable& other) const {
    std::vector<const Column*> mine, theirs;
    for (const auto& lv : other.index) {
        mine.push_back(&level(lv.name));
        theirs.push_back(&lv);
    }
    size_t m = other.rows();
    std::unordered_map<std::vector<double>, size_t, KeyHash> where;
    where.reserve(m * 2);
    std::vector<double> key(theirs.size());
    for (size_t r = 0; r < m; ++r) {
        for (size_t k = 0; k < theirs.size(); ++k) key[k] = theirs[k]->as_double(r);
        where.emplace(key, r);
    }
    size_t n = rows();
    std::vector<size_t> out(n, npos);
    // Consecutive rows often share the key (sub-segments of one segment).
    std::vector<double> prev;
    // Consecutive rows with the same key reuse the previous lookup instead of hashing again.
    size_t prev_hit = npos;
    for (size_t r = 0; r < n; ++r) {
        for (size_t k = 0; k < mine.size(); ++k) key[k] = mine[k]->as_double(r);
        if (key == prev) {
            out[r] = prev_hit;
            continue;
        }
        auto it = where.find(key);
        prev = key;
        prev_hit = it == where.end() ? npos : it->second;
        out[r] = prev_hit;
    }
    return out;
}

// Computes the row pairs of a full outer join. Both tables are walked in stable index order and
// merged like two sorted lists. A key found on one side only is paired with npos, and a key
// repeated m times on the left and k times on the right yields all m×k pairs. The levels must
// match in count and name, or logic_error is thrown.
ResultTable::OuterRows ResultTable::outer_rows(const ResultTable& other) const {
    if (index.size() != other.index.size())
        throw std::logic_error("outer join of tables with different index levels");
    for (size_t k = 0; k < index.size(); ++k)
        if (index[k].name != other.index[k].name)
            throw std::logic_error("outer join of tables with different index levels");
    auto pa = stable_order(rows(), all_levels(*this));
    auto pb = stable_order(other.rows(), all_levels(other));
    const RowCompare cmp_ab(all_levels(*this), all_levels(other));
    RowCompare ca(all_levels(*this)), cb(all_levels(other));
    OuterRows out;
    std::vector<size_t>& L = out.left;
    std::vector<size_t>& R = out.right;
    size_t i = 0, j = 0, na = pa.size(), nb = pb.size();
    L.reserve(std::max(na, nb));
    R.reserve(std::max(na, nb));
    while (i < na || j < nb) {
        // Once one side is exhausted, the other side's remaining rows are emitted alone.
        int c = i >= na ? 1 : (j >= nb ? -1 : cmp_ab(pa[i], pb[j]));
        if (c < 0) {
            L.push_back(pa[i++]);
            R.push_back(npos);
        } else if (c > 0) {
            L.push_back(npos);
            R.push_back(pb[j++]);
        } else {
            size_t i2 = i + 1, j2 = j + 1;
            while (i2 < na && ca(pa[i], pa[i2]) == 0) ++i2;
            while (j2 < nb && cb(pb[j], pb[j2]) == 0) ++j2;
            for (size_t x = i; x < i2; ++x)
                for (size_t y = j; y < j2; ++y) {
                    L.push_back(pa[x]);
                    R.push_back(pb[y]);
                }
            i = i2;
            j = j2;
        }
    }
    for (size_t k = 0; k < index.size(); ++k) {
        const Column& a = index[k];
        const Column& b = other.index[k];
        Column d;
        d.name = a.name;
        d.type = a.type;
        // Two integer levels take the wider type. When exactly one side is integer and the left is
        // not text, the level becomes F64; otherwise the left's type is kept.
        if (a.is_int() && b.is_int() && integer_width(b.type) > integer_width(a.type)) d.type = b.type;
        if (a.is_int() != b.is_int() && !a.is_text()) d.type = ColType::F64;
        d.reserve(L.size());
        for (size_t r = 0; r < L.size(); ++r) {
            // Each joined key cell comes from the left row when there is one, else from the right.
            if (L[r] != npos) d.push_from(a, L[r]);
            else d.push_from(b, R[r]);
        }
        out.index.push_back(std::move(d));
    }
    return out;
}

// Left columns come first, then right ones; rows marked npos are passed to take as they are.
ResultTable ResultTable::outer_join(const ResultTable& other) const& {
    OuterRows rows_of = outer_rows(other);
    ResultTable t;
    t.name = name;
    t.index = std::move(rows_of.index);
    for (const auto& c : columns) t.columns.push_back(c.take(rows_of.left));
    for (const auto& c : other.columns) t.columns.push_back(c.take(rows_of.right));
    return t;
}

// Gives the same result as the copy version, but moves this table's name, and its columns when the
// join keeps exactly its rows in order. This table is left with no index and no columns.
ResultTable ResultTable::outer_join(const ResultTable& other) && {
    const size_t n = rows();
    OuterRows rows_of = outer_rows(other);
    ResultTable t;
    t.name = std::move(name);
    t.index = std::move(rows_of.index);
    index.clear();
    // Every row of this table, in order, and no other: its columns move.
    bool same_rows = rows_of.left.size() == n;
    // For example, left keys 1,2 against right keys 2,3 give left rows {0,1,npos}, whose size is
    // not 2, so the columns are copied.
    for (size_t k = 0; same_rows && k < rows_of.left.size(); ++k) same_rows = rows_of.left[k] == k;
    for (auto& c : columns) {
        if (same_rows) t.columns.push_back(std::move(c));
        else t.columns.push_back(c.take(rows_of.left));
        c = Column();
    }
    columns.clear();
    for (const auto& c : other.columns) t.columns.push_back(c.take(rows_of.right));
    return t;
}

// Stacks the parts' rows in order. Index levels come from the first part, by position. Data
// columns are the union of all names in first-seen order, each typed as in the first part that has
// it. A part lacking a column adds push_empty cells for each of its rows, and a part with a
// different number of levels throws.
ResultTable ResultTable::concat(const std::vector<const ResultTable*>& parts) {
    ResultTable t;
    if (parts.empty()) return t;
    t.name = parts[0]->name;
    std::vector<std::string> names;
    for (const ResultTable* p : parts)
        for (const auto& c : p->columns)
            if (std::find(names.begin(), names.end(), c.name) == names.end()) names.push_back(c.name);
    for (const auto& lv : parts[0]->index) {
        Column d;
        d.name = lv.name;
        d.type = lv.type;
        t.index.push_back(std::move(d));
    }
    for (const auto& n : names) {
        Column d;
        d.name = n;
        d.type = ColType::F64;
        for (const ResultTable* p : parts)
            if (size_t k = p->col_pos(n); k != npos) { d.type = p->columns[k].type; break; }
        t.columns.push_back(std::move(d));
    }
    for (const ResultTable* p : parts) {
        if (p->index.size() != t.index.size())
            throw std::logic_error("concatenation of tables with different index levels");
        size_t n = p->rows();
        for (size_t k = 0; k < t.index.size(); ++k) t.index[k].append(p->index[k]);
        for (auto& d : t.columns) {
            size_t k = p->col_pos(d.name);
            if (k != npos) {
                d.append(p->columns[k]);
            } else {
                for (size_t r = 0; r < n; ++r) d.push_empty();
            }
        }
    }
    return t;
}

// Builds one summary column per non-text column, with rows in the stats order. NaN cells are
// excluded, so count counts only the other values, and std is the sample deviation (divided by n -
// 1), which is NaN for fewer than two values.
ResultTable ResultTable::describe() const {
    static const char* stats[] = {"count", "mean", "std", "min", "25%", "50%", "75%", "max"};
    ResultTable t;
    t.name = name;
    Column lab = Column::text("statistic");
    for (const char* s : stats) lab.push_text(s);
    t.index.push_back(std::move(lab));
    for (const auto& c : columns) {
        if (c.is_text()) continue;
        std::vector<double> v;
        v.reserve(c.size());
        for (size_t r = 0; r < c.size(); ++r) {
            double x = c.as_double(r);
            if (!std::isnan(x)) v.push_back(x);
        }
        std::sort(v.begin(), v.end());
        double n = static_cast<double>(v.size());
        double mean = NaN, sd = NaN;
        if (!v.empty()) {
            mean = std::accumulate(v.begin(), v.end(), 0.0) / n;
            if (v.size() > 1) {
                double ss = 0;
                for (double x : v) ss += (x - mean) * (x - mean);
                sd = std::sqrt(ss / (n - 1));
            }
        }
        // Quantile by linear interpolation between the two nearest values; a
        // position on a value gives that value (also an infinite one).
        auto q = [&](double p) {
            if (v.empty()) return NaN;
            // For example, 5 values with p 0.25 give pos 1.0 and frac 0, hence v[1]. With 4
            // values, p 0.5 gives pos 1.5, hence v[1] + 0.5·(v[2] − v[1]).
            double pos = p * (n - 1);
            auto lo = static_cast<size_t>(std::floor(pos));
            size_t hi = std::min(lo + 1, v.size() - 1);
            const double frac = pos - static_cast<double>(lo);
            if (frac == 0 || v[lo] == v[hi]) return v[lo];
            // Two infinities, such as -inf and +inf, have no value between them, so the result is
            // NaN. Between a finite and an infinite value, the infinite one is returned.
            if (std::isinf(v[lo]) && std::isinf(v[hi])) return NaN;
            if (std::isinf(v[lo]) || std::isinf(v[hi])) return std::isinf(v[hi]) ? v[hi] : v[lo];
            return v[lo] + (v[hi] - v[lo]) * frac;
        };
        t.columns.push_back(Column::real(
            c.name, {n, mean, sd, v.empty() ? NaN : v.front(), q(0.25), q(0.5), q(0.75), v.empty() ? NaN : v.back()}));
    }
    return t;
}

// ---------------------------------------------------------------- ResultSet

ResultTable& ResultSet::at(std::string_view code) {
    // Throws out_of_range when find returns no table for the code.
    if (ResultTable* t = find(code)) return *t;
    throw std::out_of_range("no table " + std::string(code));
}
const ResultTable& ResultSet::at(std::string_view code) const {
    if (const ResultTable* t = find(code)) return *t;
    throw std::out_of_range("no table " + std::string(code));
}

}  // namespace tw
