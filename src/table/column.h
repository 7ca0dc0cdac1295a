// One typed column of a result table.
//
// Storage is columnar: one contiguous vector per column. Integer columns of every
// width keep their values in an int64 vector and carry their declared width in
// `type`; readers and writers use `type` to reproduce the element type.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tw {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr size_t npos = static_cast<size_t>(-1);

enum class ColType : uint8_t { F64, I8, I16, I32, I64, Text };

const char* coltype_name(ColType t);  // "float64", "int8", ..., "text"
inline bool is_integer_type(ColType t) { return t != ColType::F64 && t != ColType::Text; }
int integer_width(ColType t);  // 8, 16, 32 or 64 bits; 0 for real and text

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

// Three-way comparison of a row of some levels with a row of others, level by
// level as compare_cells compares them (the first of each pair from `a`, the
// second from `b`; one set: rows of the same levels). Made once for many
// comparisons: two integer or two real levels are compared by their cells
// directly. The columns must not change while it is used.
class RowCompare {
public:
    RowCompare(const std::vector<const Column*>& a, const std::vector<const Column*>& b);
    explicit RowCompare(const std::vector<const Column*>& levels) : RowCompare(levels, levels) {}
    int operator()(size_t ra, size_t rb) const {
        for (const Pair& p : pairs_) {
            if (p.ia) {
                const int64_t x = p.ia[ra], y = p.ib[rb];
                if (x != y) return x < y ? -1 : 1;
            } else if (p.fa) {
                const double x = p.fa[ra], y = p.fb[rb];
                if (x < y) return -1;
                if (x > y) return 1;
                const bool xn = std::isnan(x), yn = std::isnan(y);
                if (xn != yn) return xn ? 1 : -1;  // empty cells last
            } else if (const int c = compare_cells(*p.a, ra, *p.b, rb)) {
                return c;
            }
        }
        return 0;
    }

private:
    struct Pair {
        const Column* a;
        const Column* b;
        const int64_t* ia = nullptr;  // both integer levels: their cells
        const int64_t* ib = nullptr;
        const double* fa = nullptr;  // both real levels: their cells
        const double* fb = nullptr;
    };
    std::vector<Pair> pairs_;
};

}  // namespace tw
