/*
 * Implements the typed Column: building it, reading single cells, appending cells, gathering rows,
 * narrowing integers and concatenating columns, plus the three-way cell comparison used to order
 * rows. Integer cells of every width live in the int64 vector `i`, and only `type` records the
 * width, so narrow_integers and append change the width without touching storage. Integer cells
 * have no empty marker, so any step that must store an empty cell in an integer column first turns
 * the whole column real with to_real. RowCompare keeps raw cell pointers for level pairs of the
 * same kind and falls back to compare_cells for every other pair.
 */
#include "table/column.h"

#include "platform/memory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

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
    // Reached only when `t` holds a value outside the listed enumerators.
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
    // A non-integer `t` (F64 or Text) becomes I64, so the values in `i` always sit under an
    // integer type.
    c.type = is_integer_type(t) ? t : ColType::I64;
    c.i = std::move(v);
    return c;
}

Column Column::text(std::string name, std::vector<std::string> v, std::vector<uint8_t> nulls) {
    Column c;
    c.name = std::move(name);
    c.type = ColType::Text;
    // A nulls vector of the wrong length, including the default empty one, is replaced by all
    // zeros, so every cell counts as present.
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
    // Integer cells can never be empty.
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
        // Without a format argument, to_chars writes the shortest text that reads back as the same
        // double.
        auto res = std::to_chars(buf, buf + sizeof buf, f[r]);
        return std::string(buf, res.ptr);
    }
    return std::to_string(i[r]);
}

void Column::reserve(size_t n) {
    switch (type) {
        case ColType::F64: platform::reserve_large(f, n); break;
        case ColType::Text: platform::reserve_large(s, n); s_null.reserve(n); break;
        default: platform::reserve_large(i, n); break;
    }
}

void Column::push_empty() {
    // The column stays real afterwards: later push_int calls on it store doubles.
    if (is_int()) to_real();
    if (type == ColType::F64) {
        f.push_back(NaN);
    } else {
        s.emplace_back();
        s_null.push_back(1);
    }
}

void Column::push_real(double v) {
    // An integer column is turned real for good; only a text column reaches the throw.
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

// A text target takes any source through as_text. A numeric target rejects text, keeps int64
// values when both sides are integer, and otherwise goes through push_real. For example, an I32
// target given a cell from an F64 source becomes F64.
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
    // Only integer columns need the scan. One npos turns the result real so that missing rows can
    // hold NaN: rows {2, npos} of an I16 column give F64 {i[2], NaN}.
    if (is_int())
        for (size_t r : rows)
            if (r == npos) { any_missing = true; break; }
    if (any_missing) c.type = ColType::F64;
    switch (c.type) {
        case ColType::F64:
            platform::resize_large(c.f, rows.size());
            if (type == ColType::F64) {
                for (size_t k = 0; k < rows.size(); ++k) c.f[k] = rows[k] == npos ? NaN : f[rows[k]];
            } else {
                for (size_t k = 0; k < rows.size(); ++k)
                    c.f[k] = rows[k] == npos ? NaN : static_cast<double>(i[rows[k]]);
            }
            break;
        case ColType::Text:
            // For an npos row, s[k] stays the default empty string and only the null flag marks
            // it.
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
            platform::resize_large(c.i, rows.size());
            // No npos can reach this branch: any npos made the result F64 above.
            for (size_t k = 0; k < rows.size(); ++k) c.i[k] = i[rows[k]];
            break;
    }
    return c;
}

void Column::to_real() {
    if (!is_int()) return;
    f.resize(i.size());
    for (size_t k = 0; k < i.size(); ++k) f[k] = static_cast<double>(i[k]);
    // Clearing and shrinking release the integer storage, so the column holds only the real copy.
    i.clear();
    i.shrink_to_fit();
    type = ColType::F64;
}

void Column::narrow_integers() {
    if (!is_int()) return;
    // An empty column keeps lo = hi = 0 and so becomes I8.
    int64_t lo = 0, hi = 0;
    if (!i.empty()) {
        auto [mn, mx] = std::minmax_element(i.begin(), i.end());
        lo = *mn;
        hi = *mx;
    }
    // Values {-200, 100} miss the int8 range but fit int16, giving I16. Only `type` changes; the
    // cells stay int64.
    if (lo >= INT8_MIN && hi <= INT8_MAX) type = ColType::I8;
    else if (lo >= INT16_MIN && hi <= INT16_MAX) type = ColType::I16;
    else if (lo >= INT32_MIN && hi <= INT32_MAX) type = ColType::I32;
    else type = ColType::I64;
}

int integer_width(ColType t) {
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
        // The wider width wins, for example I8 appended with I32 gives I32; both sides are already
        // int64, so no cell is converted.
        if (integer_width(o.type) > integer_width(type)) type = o.type;
        i.insert(i.end(), o.i.begin(), o.i.end());
        return;
    }
    // Reached when at least one side is real; to_real does nothing if this column is already real.
    to_real();
    if (o.type == ColType::F64) {
        f.insert(f.end(), o.f.begin(), o.f.end());
    } else {
        for (int64_t v : o.i) f.push_back(static_cast<double>(v));
    }
}

RowCompare::RowCompare(const std::vector<const Column*>& a, const std::vector<const Column*>& b) {
    // Only as many levels as the shorter list has are compared.
    const size_t n = std::min(a.size(), b.size());
    pairs_.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        Pair p{a[k], b[k]};
        // Pairs of mixed kinds keep all pointers null, and operator() then calls compare_cells.
        // The pointers are taken here, so any later reallocation of a column's cells leaves them
        // dangling.
        if (a[k]->is_int() && b[k]->is_int()) {
            p.ia = a[k]->i.data();
            p.ib = b[k]->i.data();
        } else if (a[k]->is_real() && b[k]->is_real()) {
            p.fa = a[k]->f.data();
            p.fb = b[k]->f.data();
        }
        pairs_.push_back(p);
    }
}

int compare_cells(const Column& a, size_t r, const Column& b, size_t q) {
    if (a.type == ColType::Text || b.type == ColType::Text) {
        // A numeric side counts as an empty text cell. Empty text sorts before non-empty text, the
        // opposite of empty numeric cells.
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
    // One integer and one real cell: both are compared as doubles.
    double x = a.as_double(r), y = b.as_double(q);
    bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn || yn) return xn == yn ? 0 : (xn ? 1 : -1);  // empty cells sort last
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace tw
