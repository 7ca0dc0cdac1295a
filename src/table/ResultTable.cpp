#include "table/ResultTable.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace tw {

// ---------------------------------------------------------------- Column

const char* coltype_name(ColType t) {
    switch (t) {
        case ColType::F64: return "float64";
        case ColType::I8: return "int8";
        case ColType::I16: return "int16";
        case ColType::I32: return "int32";
        case ColType::I64: return "int64";
        case ColType::Text: return "text";
    }
    return "?";
}

Column Column::real(std::string name, std::vector<double> v) {
    Column c;
    c.name = std::move(name);
    c.type = ColType::F64;
    c.f = std::move(v);
    return c;
}

Column Column::integer(std::string name, std::vector<int64_t> v, ColType t) {
    Column c;
    c.name = std::move(name);
    c.type = is_integer_type(t) ? t : ColType::I64;
    c.i = std::move(v);
    return c;
}

Column Column::text(std::string name, std::vector<std::string> v, std::vector<uint8_t> nulls) {
    Column c;
    c.name = std::move(name);
    c.type = ColType::Text;
    if (nulls.size() != v.size()) nulls.assign(v.size(), 0);
    c.s = std::move(v);
    c.s_null = std::move(nulls);
    return c;
}

size_t Column::size() const {
    switch (type) {
        case ColType::F64: return f.size();
        case ColType::Text: return s.size();
        default: return i.size();
    }
}

bool Column::is_empty(size_t r) const {
    if (type == ColType::F64) return std::isnan(f[r]);
    if (type == ColType::Text) return s_null[r] != 0;
    return false;
}

double Column::as_double(size_t r) const {
    if (type == ColType::F64) return f[r];
    if (type == ColType::Text) return NaN;
    return static_cast<double>(i[r]);
}

std::string Column::as_text(size_t r) const {
    if (type == ColType::Text) return s_null[r] ? std::string() : s[r];
    if (type == ColType::F64) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, f[r]);
        return std::string(buf, res.ptr);
    }
    return std::to_string(i[r]);
}

void Column::reserve(size_t n) {
    switch (type) {
        case ColType::F64: f.reserve(n); break;
        case ColType::Text: s.reserve(n); s_null.reserve(n); break;
        default: i.reserve(n); break;
    }
}

void Column::push_empty() {
    if (is_int()) to_real();
    if (type == ColType::F64) {
        f.push_back(NaN);
    } else {
        s.emplace_back();
        s_null.push_back(1);
    }
}

void Column::push_real(double v) {
    if (is_int()) to_real();
    if (type != ColType::F64) throw std::logic_error("column " + name + " is not numeric");
    f.push_back(v);
}

void Column::push_int(int64_t v) {
    if (type == ColType::F64) {
        f.push_back(static_cast<double>(v));
    } else if (is_int()) {
        i.push_back(v);
    } else {
        throw std::logic_error("column " + name + " is not numeric");
    }
}

void Column::push_text(std::string v) {
    if (type != ColType::Text) throw std::logic_error("column " + name + " is not a text column");
    s.push_back(std::move(v));
    s_null.push_back(0);
}

void Column::push_from(const Column& src, size_t r) {
    if (r == npos) {
        push_empty();
        return;
    }
    if (type == ColType::Text) {
        if (src.type == ColType::Text) {
            s.push_back(src.s[r]);
            s_null.push_back(src.s_null[r]);
        } else {
            push_text(src.as_text(r));
        }
        return;
    }
    if (src.type == ColType::Text) throw std::logic_error("cannot put text into numeric column " + name);
    if (is_int() && src.is_int()) {
        i.push_back(src.i[r]);
    } else {
        push_real(src.as_double(r));
    }
}

Column Column::take(const std::vector<size_t>& rows) const {
    Column c;
    c.name = name;
    c.type = type;
    bool any_missing = false;
    if (is_int())
        for (size_t r : rows)
            if (r == npos) { any_missing = true; break; }
    if (any_missing) c.type = ColType::F64;
    switch (c.type) {
        case ColType::F64:
            c.f.resize(rows.size());
            if (type == ColType::F64) {
                for (size_t k = 0; k < rows.size(); ++k) c.f[k] = rows[k] == npos ? NaN : f[rows[k]];
            } else {
                for (size_t k = 0; k < rows.size(); ++k)
                    c.f[k] = rows[k] == npos ? NaN : static_cast<double>(i[rows[k]]);
            }
            break;
        case ColType::Text:
            c.s.resize(rows.size());
            c.s_null.resize(rows.size());
            for (size_t k = 0; k < rows.size(); ++k) {
                if (rows[k] == npos) {
                    c.s_null[k] = 1;
                } else {
                    c.s[k] = s[rows[k]];
                    c.s_null[k] = s_null[rows[k]];
                }
            }
            break;
        default:
            c.i.resize(rows.size());
            for (size_t k = 0; k < rows.size(); ++k) c.i[k] = i[rows[k]];
            break;
    }
    return c;
}

void Column::to_real() {
    if (!is_int()) return;
    f.resize(i.size());
    for (size_t k = 0; k < i.size(); ++k) f[k] = static_cast<double>(i[k]);
    i.clear();
    i.shrink_to_fit();
    type = ColType::F64;
}

void Column::narrow_integers() {
    if (!is_int()) return;
    int64_t lo = 0, hi = 0;
    if (!i.empty()) {
        auto [mn, mx] = std::minmax_element(i.begin(), i.end());
        lo = *mn;
        hi = *mx;
    }
    if (lo >= INT8_MIN && hi <= INT8_MAX) type = ColType::I8;
    else if (lo >= INT16_MIN && hi <= INT16_MAX) type = ColType::I16;
    else if (lo >= INT32_MIN && hi <= INT32_MAX) type = ColType::I32;
    else type = ColType::I64;
}

static int width_of(ColType t) {
    switch (t) {
        case ColType::I8: return 8;
        case ColType::I16: return 16;
        case ColType::I32: return 32;
        case ColType::I64: return 64;
        default: return 0;
    }
}

void Column::append(const Column& o) {
    if (type == ColType::Text || o.type == ColType::Text) {
        if (type != ColType::Text || o.type != ColType::Text)
            throw std::logic_error("cannot concatenate text and numeric column " + name);
        s.insert(s.end(), o.s.begin(), o.s.end());
        s_null.insert(s_null.end(), o.s_null.begin(), o.s_null.end());
        return;
    }
    if (is_int() && o.is_int()) {
        if (width_of(o.type) > width_of(type)) type = o.type;
        i.insert(i.end(), o.i.begin(), o.i.end());
        return;
    }
    to_real();
    if (o.type == ColType::F64) {
        f.insert(f.end(), o.f.begin(), o.f.end());
    } else {
        for (int64_t v : o.i) f.push_back(static_cast<double>(v));
    }
}

int compare_cells(const Column& a, size_t r, const Column& b, size_t q) {
    if (a.type == ColType::Text || b.type == ColType::Text) {
        bool an = a.type != ColType::Text || a.s_null[r];
        bool bn = b.type != ColType::Text || b.s_null[q];
        if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
        int c = a.s[r].compare(b.s[q]);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.is_int() && b.is_int()) {
        int64_t x = a.i[r], y = b.i[q];
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    double x = a.as_double(r), y = b.as_double(q);
    bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn || yn) return xn == yn ? 0 : (xn ? 1 : -1);  // empty cells sort last
    return x < y ? -1 : (x > y ? 1 : 0);
}

// ---------------------------------------------------------------- ResultTable

size_t ResultTable::rows() const {
    if (!index.empty()) return index[0].size();
    if (!columns.empty()) return columns[0].size();
    return 0;
}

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

ResultTable ResultTable::take(const std::vector<size_t>& rows) const {
    ResultTable t;
    t.name = name;
    t.index.reserve(index.size());
    t.columns.reserve(columns.size());
    for (const auto& c : index) t.index.push_back(c.take(rows));
    for (const auto& c : columns) t.columns.push_back(c.take(rows));
    return t;
}

int ResultTable::compare_index(size_t a, size_t b) const {
    for (const auto& lv : index) {
        int c = compare_cells(lv, a, lv, b);
        if (c) return c;
    }
    return 0;
}

namespace {

// Fast row comparison over a set of levels, reading the raw vectors.
struct KeyCmp {
    struct L {
        const Column* c;
        bool is_int;
        bool is_real;
    };
    std::vector<L> lv;
    explicit KeyCmp(const std::vector<const Column*>& cols) {
        for (const Column* c : cols) lv.push_back({c, c->is_int(), c->is_real()});
    }
    int operator()(size_t a, size_t b) const {
        for (const L& l : lv) {
            if (l.is_int) {
                int64_t x = l.c->i[a], y = l.c->i[b];
                if (x != y) return x < y ? -1 : 1;
            } else if (l.is_real) {
                double x = l.c->f[a], y = l.c->f[b];
                if (x < y) return -1;
                if (x > y) return 1;
                bool xn = std::isnan(x), yn = std::isnan(y);
                if (xn != yn) return xn ? 1 : -1;
            } else {
                int c = compare_cells(*l.c, a, *l.c, b);
                if (c) return c;
            }
        }
        return 0;
    }
};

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
    std::vector<size_t> perm(n);
    std::iota(perm.begin(), perm.end(), size_t{0});
    if (cols.empty() || n < 2) return perm;
    KeyCmp cmp(cols);
    bool sorted = true;
    for (size_t r = 1; r < n && sorted; ++r)
        if (cmp(r - 1, r) > 0) sorted = false;
    if (sorted) return perm;
    KeyCmp first({cols[0]});
    bool first_sorted = true;
    for (size_t r = 1; r < n && first_sorted; ++r)
        if (first(r - 1, r) > 0) first_sorted = false;
    auto less = [&](size_t a, size_t b) { return cmp(a, b) < 0; };
    if (first_sorted && cols.size() > 1) {
        size_t b = 0;
        while (b < n) {
            size_t e = b + 1;
            while (e < n && first(b, e) == 0) ++e;
            std::stable_sort(perm.begin() + static_cast<std::ptrdiff_t>(b),
                             perm.begin() + static_cast<std::ptrdiff_t>(e), less);
            b = e;
        }
    } else {
        std::stable_sort(perm.begin(), perm.end(), less);
    }
    return perm;
}

}  // namespace

bool ResultTable::index_sorted() const {
    KeyCmp cmp(all_levels(*this));
    size_t n = rows();
    for (size_t r = 1; r < n; ++r)
        if (cmp(r - 1, r) > 0) return false;
    return true;
}

void ResultTable::sort_index() {
    if (index.empty()) return;
    auto perm = stable_order(rows(), all_levels(*this));
    bool identity = true;
    for (size_t k = 0; k < perm.size(); ++k)
        if (perm[k] != k) { identity = false; break; }
    if (identity) return;
    *this = take(perm);
}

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
    for (size_t k = 1; k < index.size(); ++k) t.index.push_back(slice(index[k]));
    for (const auto& src : columns) t.columns.push_back(slice(src));
    return t;
}

void ResultTable::drop_level(std::string_view lvl) {
    size_t k = level_pos(lvl);
    if (k == npos) throw std::out_of_range("table " + name + " has no index level " + std::string(lvl));
    index.erase(index.begin() + static_cast<std::ptrdiff_t>(k));
}

void ResultTable::reset_level(std::string_view lvl) {
    size_t k = level_pos(lvl);
    if (k == npos) throw std::out_of_range("table " + name + " has no index level " + std::string(lvl));
    columns.push_back(std::move(index[k]));
    index.erase(index.begin() + static_cast<std::ptrdiff_t>(k));
}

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

void ResultTable::drop_columns(const std::vector<std::string>& names) {
    for (const auto& n : names) {
        size_t k = col_pos(n);
        if (k != npos) columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(k));
    }
}

void ResultTable::select_columns(const std::vector<std::string>& names) {
    std::vector<Column> out;
    out.reserve(names.size());
    for (const auto& n : names) {
        size_t k = col_pos(n);
        if (k == npos) throw std::out_of_range("table " + name + " has no column " + n);
        out.push_back(std::move(columns[k]));
        columns[k].name = "\x01moved";
    }
    columns = std::move(out);
}

void ResultTable::rename_column(std::string_view from, std::string to) { col(from).name = std::move(to); }

void ResultTable::add_column(Column c) {
    if ((!index.empty() || !columns.empty()) && c.size() != rows())
        throw std::logic_error("column " + c.name + " has " + std::to_string(c.size()) + " cells, table " +
                               name + " has " + std::to_string(rows()) + " rows");
    size_t k = col_pos(c.name);
    if (k != npos) columns[k] = std::move(c);
    else columns.push_back(std::move(c));
}

void ResultTable::drop_duplicates_keep_last() {
    size_t n = rows();
    if (n < 2 || index.empty()) return;
    auto cols = all_levels(*this);
    KeyCmp cmp(cols);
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
    std::sort(keep.begin(), keep.end());
    *this = take(keep);
}

ResultTable ResultTable::group(const std::vector<std::string>& levels, Agg agg) const {
    auto cols = level_ptrs(*this, levels);
    size_t n = rows();
    auto perm = stable_order(n, cols);
    KeyCmp cmp(cols);
    // Group boundaries in sorted order.
    std::vector<size_t> starts;
    for (size_t k = 0; k < n; ++k)
        if (k == 0 || cmp(perm[k - 1], perm[k]) != 0) starts.push_back(k);
    size_t g = starts.size();
    starts.push_back(n);

    ResultTable t;
    t.name = name;
    std::vector<size_t> firsts(g);
    for (size_t q = 0; q < g; ++q) firsts[q] = perm[starts[q]];
    for (const Column* c : cols) t.index.push_back(c->take(firsts));

    for (const auto& c : columns) {
        if (c.is_text()) {
            if (agg == Agg::First || agg == Agg::Last) {
                std::vector<size_t> pick(g);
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

ResultTable ResultTable::outer_join(const ResultTable& other) const {
    if (index.size() != other.index.size())
        throw std::logic_error("outer join of tables with different index levels");
    for (size_t k = 0; k < index.size(); ++k)
        if (index[k].name != other.index[k].name)
            throw std::logic_error("outer join of tables with different index levels");
    auto pa = stable_order(rows(), all_levels(*this));
    auto pb = stable_order(other.rows(), all_levels(other));
    auto cmp_ab = [&](size_t a, size_t b) {
        for (size_t k = 0; k < index.size(); ++k) {
            int c = compare_cells(index[k], a, other.index[k], b);
            if (c) return c;
        }
        return 0;
    };
    KeyCmp ca(all_levels(*this)), cb(all_levels(other));
    std::vector<size_t> L, R;
    size_t i = 0, j = 0, na = pa.size(), nb = pb.size();
    L.reserve(std::max(na, nb));
    R.reserve(std::max(na, nb));
    while (i < na || j < nb) {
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
    ResultTable t;
    t.name = name;
    for (size_t k = 0; k < index.size(); ++k) {
        const Column& a = index[k];
        const Column& b = other.index[k];
        Column d;
        d.name = a.name;
        d.type = a.type;
        if (a.is_int() && b.is_int() && width_of(b.type) > width_of(a.type)) d.type = b.type;
        if (a.is_int() != b.is_int() && !a.is_text()) d.type = ColType::F64;
        d.reserve(L.size());
        for (size_t r = 0; r < L.size(); ++r) {
            if (L[r] != npos) d.push_from(a, L[r]);
            else d.push_from(b, R[r]);
        }
        t.index.push_back(std::move(d));
    }
    for (const auto& c : columns) t.columns.push_back(c.take(L));
    for (const auto& c : other.columns) t.columns.push_back(c.take(R));
    return t;
}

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
        auto q = [&](double p) {
            if (v.empty()) return NaN;
            double pos = p * (n - 1);
            auto lo = static_cast<size_t>(std::floor(pos));
            size_t hi = std::min(lo + 1, v.size() - 1);
            return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
        };
        t.columns.push_back(Column::real(
            c.name, {n, mean, sd, v.empty() ? NaN : v.front(), q(0.25), q(0.5), q(0.75), v.empty() ? NaN : v.back()}));
    }
    return t;
}

// ---------------------------------------------------------------- ResultSet

bool ResultSet::contains(std::string_view code) const { return find(code) != nullptr; }

ResultTable* ResultSet::find(std::string_view code) {
    for (auto& kv : items_)
        if (kv.first == code) return &kv.second;
    return nullptr;
}
const ResultTable* ResultSet::find(std::string_view code) const {
    for (const auto& kv : items_)
        if (kv.first == code) return &kv.second;
    return nullptr;
}
ResultTable& ResultSet::at(std::string_view code) {
    if (ResultTable* t = find(code)) return *t;
    throw std::out_of_range("no table " + std::string(code));
}
const ResultTable& ResultSet::at(std::string_view code) const {
    if (const ResultTable* t = find(code)) return *t;
    throw std::out_of_range("no table " + std::string(code));
}
void ResultSet::set(std::string code, ResultTable t) {
    if (ResultTable* cur = find(code)) {
        *cur = std::move(t);
        return;
    }
    items_.emplace_back(std::move(code), std::move(t));
}
bool ResultSet::erase(std::string_view code) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->first == code) {
            items_.erase(it);
            return true;
        }
    return false;
}
std::vector<std::string> ResultSet::codes() const {
    std::vector<std::string> out;
    for (const auto& kv : items_) out.push_back(kv.first);
    return out;
}

// ---------------------------------------------------------------- Records

size_t Records::find_field(std::string_view name) const {
    for (size_t k = 0; k < names_.size(); ++k)
        if (names_[k] == name) return k;
    return npos;
}

size_t Records::field(std::string_view name) {
    size_t k = find_field(name);
    if (k != npos) return k;
    names_.emplace_back(name);
    cols_.emplace_back(n_);
    if (!cols_.empty() && cols_.front().capacity() > n_) cols_.back().reserve(cols_.front().capacity());
    return names_.size() - 1;
}

void Records::add_record() {
    for (auto& c : cols_) c.emplace_back();
    ++n_;
}

void Records::reserve(size_t n) {
    for (auto& c : cols_) c.reserve(n);
}

void Records::set_text(size_t f, std::string_view v) {
    Cell& c = cols_[f][n_ - 1];
    c.kind = Cell::Text;
    c.text = v.data();
    c.len = static_cast<uint32_t>(v.size());
}

void Records::set_text_owned(size_t f, std::string v) {
    auto buf = std::make_unique<char[]>(v.size() + 1);
    std::memcpy(buf.get(), v.data(), v.size());
    buf[v.size()] = '\0';
    Cell& c = cols_[f][n_ - 1];
    c.kind = Cell::Text;
    c.text = buf.get();
    c.len = static_cast<uint32_t>(v.size());
    arena_.push_back(std::move(buf));
}

void Records::set_real(size_t f, double v) {
    Cell& c = cols_[f][n_ - 1];
    c.kind = Cell::Real;
    c.real = v;
}

void Records::set_int(size_t f, int64_t v) {
    Cell& c = cols_[f][n_ - 1];
    c.kind = Cell::Int;
    c.integer = v;
}

void Records::set_absent(size_t f) {
    Cell& c = cols_[f][n_ - 1];
    c.kind = Cell::Absent;
    c.text = nullptr;
    c.len = 0;
}

void Records::clear() {
    names_.clear();
    cols_.clear();
    arena_.clear();
    n_ = 0;
}

// ---------------------------------------------------------------- numbers

namespace {
inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace

bool parse_number(std::string_view text, double& value, bool& is_whole, int64_t& whole) {
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e && blank(*p)) ++p;
    while (e > p && blank(e[-1])) --e;
    if (p == e) return false;
    const char* start = p;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    // Fast path: digits [. digits], mantissa exact in a double, few decimals.
    uint64_t mant = 0;
    int ndig = 0, nfrac = 0;
    bool point = false, any = false;
    const char* q = p;
    for (; q < e; ++q) {
        char c = *q;
        if (c >= '0' && c <= '9') {
            any = true;
            if (mant || c != '0') ++ndig;
            mant = mant * 10 + static_cast<uint64_t>(c - '0');
            if (point) ++nfrac;
            if (ndig > 18) break;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (q == e && any) {
        if (!point) {
            is_whole = true;
            whole = neg ? -static_cast<int64_t>(mant) : static_cast<int64_t>(mant);
            value = static_cast<double>(whole);
            if (neg && mant == 0) value = -0.0;
            return true;
        }
        is_whole = false;
        if (mant < (uint64_t{1} << 53) && nfrac <= 22) {
            double v = static_cast<double>(mant) / kPow10[nfrac];
            value = neg ? -v : v;
            return true;
        }
    }
    // General form (long mantissas, exponents, inf, nan).
    const char* fp = (*start == '+') ? start + 1 : start;
    if (fp < e && (*fp == '+' || (*fp == '-' && *start == '+'))) return false;
    double v;
    auto res = std::from_chars(fp, e, v);
    if (res.ec != std::errc() || res.ptr != e) {
        if (res.ec == std::errc::result_out_of_range && res.ptr == e) {
            // Values beyond the range of a double read as infinity or zero.
            v = std::strtod(std::string(fp, e).c_str(), nullptr);
        } else {
            return false;
        }
    }
    is_whole = false;
    bool digits_only = true;
    for (const char* r = (*fp == '-' ? fp + 1 : fp); r < e; ++r)
        if (*r < '0' || *r > '9') { digits_only = false; break; }
    if (digits_only && v >= -9.2e18 && v <= 9.2e18) {
        is_whole = true;
        whole = static_cast<int64_t>(v);
    }
    value = v;
    return true;
}

// ---------------------------------------------------------------- builders

ResultTable to_result_table(const Records& data, const std::vector<std::string>& to_integers,
                            const std::vector<std::string>& to_index,
                            const std::vector<std::string>& sum_levels) {
    ResultTable t;
    size_t n = data.size();
    if (n == 0) return t;
    const auto& names = data.fields();
    t.columns.reserve(names.size());
    for (size_t fi = 0; fi < names.size(); ++fi) {
        const std::vector<Cell>& cells = data.column(fi);
        // Filled by push_back: no zero-filling of memory written right after.
        std::vector<double> fv;
        std::vector<int64_t> iv;
        fv.reserve(n);
        bool all_whole = true, any_empty = false;
        for (size_t r = 0; r < n; ++r) {
            const Cell& c = cells[r];
            int64_t whole_value = 0;
            bool whole = false;
            switch (c.kind) {
                case Cell::Absent:
                    fv.push_back(NaN);
                    any_empty = true;
                    break;
                case Cell::Real:
                    fv.push_back(c.real);
                    if (std::isnan(c.real)) any_empty = true;
                    break;
                case Cell::Int:
                    fv.push_back(static_cast<double>(c.integer));
                    whole_value = c.integer;
                    whole = true;
                    break;
                case Cell::Text: {
                    double v;
                    bool w = false;
                    if (parse_number(c.view(), v, w, whole_value)) {
                        fv.push_back(v);
                        whole = w;
                    } else {
                        fv.push_back(NaN);
                        any_empty = true;
                    }
                    break;
                }
            }
            if (all_whole) {
                if (whole) {
                    if (iv.empty()) iv.reserve(n);
                    iv.push_back(whole_value);
                } else {
                    all_whole = false;
                    iv = {};
                }
            }
        }
        bool want_int = std::find(to_integers.begin(), to_integers.end(), names[fi]) != to_integers.end();
        Column col;
        if (all_whole && !any_empty) {
            col = Column::integer(names[fi], std::move(iv));
            if (want_int) col.narrow_integers();
        } else {
            if (want_int && !any_empty) {
                // Whole-valued reals may still be stored as integers.
                bool whole = true;
                for (double x : fv)
                    if (!(std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 9.2e18)) { whole = false; break; }
                if (whole) {
                    iv.resize(n);
                    for (size_t r = 0; r < n; ++r) iv[r] = static_cast<int64_t>(fv[r]);
                    col = Column::integer(names[fi], std::move(iv));
                    col.narrow_integers();
                    t.columns.push_back(std::move(col));
                    continue;
                }
            }
            col = Column::real(names[fi], std::move(fv));
        }
        t.columns.push_back(std::move(col));
    }
    std::vector<std::string> idx;
    for (const auto& k : to_index)
        if (t.col_pos(k) != npos) idx.push_back(k);
        else throw std::runtime_error("records have no field " + k + " for the index");
    t.set_index(idx);
    if (!sum_levels.empty()) t = t.group(sum_levels, Agg::Sum);
    t.sort_index();
    return t;
}

ResultSet create_dictionary_from_list(std::vector<ResultTable> tables) {
    ResultSet out;
    for (auto& t : tables) {
        if (t.empty()) continue;
        std::string code = t.name;
        out.set(std::move(code), std::move(t));
    }
    return out;
}

}  // namespace tw
