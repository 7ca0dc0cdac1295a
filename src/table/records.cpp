#include "table/records.h"

#include "core/blank.h"
#include "platform/memory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace tw {

// ---------------------------------------------------------------- Records

size_t Records::find_field(std::string_view name) const {
    for (size_t k = 0; k < names_.size(); ++k)
        if (names_[k] == name) return k;
    return npos;
}

void Records::relayout(size_t room, size_t field_room) {
    const size_t bytes = room * field_room * sizeof(Cell);
    Cell* block = static_cast<Cell*>(std::malloc(bytes ? bytes : sizeof(Cell)));
    if (!block) throw std::bad_alloc();
    if (bytes >= platform::LARGE_BUFFER_BYTES) platform::prefer_large_pages(block, bytes);
    for (size_t f = 0; f < names_.size(); ++f) std::uninitialized_copy_n(cells_ + f * room_, n_, block + f * room);
    std::free(cells_);
    cells_ = block;
    room_ = room;
    field_room_ = field_room;
}

Records::Records(const Records& o) : names_(o.names_), arena_(o.arena_), n_(o.n_) {
    // Owned texts are immutable and shared, so the copied views stay valid.
    relayout(std::max<size_t>(o.n_, 1), std::max<size_t>(o.names_.size(), 1));
    for (size_t f = 0; f < names_.size(); ++f)
        std::uninitialized_copy_n(o.cells_ + f * o.room_, n_, cells_ + f * room_);
}

Records::Records(Records&& o) noexcept
    : names_(std::move(o.names_)), cells_(o.cells_), room_(o.room_), field_room_(o.field_room_),
      arena_(std::move(o.arena_)), n_(o.n_) {
    o.cells_ = nullptr;
    o.room_ = o.field_room_ = o.n_ = 0;
    o.names_.clear();
}

Records& Records::operator=(Records o) noexcept {
    std::swap(names_, o.names_);
    std::swap(cells_, o.cells_);
    std::swap(room_, o.room_);
    std::swap(field_room_, o.field_room_);
    std::swap(arena_, o.arena_);
    std::swap(n_, o.n_);
    return *this;
}

Records::~Records() { std::free(cells_); }

size_t Records::field(std::string_view name) {
    size_t k = find_field(name);
    if (k != npos) return k;
    if (names_.size() == field_room_ || room_ == 0)
        relayout(std::max<size_t>(room_, 1024), std::max<size_t>(2 * field_room_, 16));
    names_.emplace_back(name);
    const size_t f = names_.size() - 1;
    std::uninitialized_fill_n(cells_ + f * room_, n_, Cell());
    return f;
}

void Records::add_record() {
    if (n_ == room_) relayout(std::max<size_t>(2 * room_, 1024), std::max<size_t>(field_room_, 16));
    for (size_t f = 0; f < names_.size(); ++f) new (cells_ + f * room_ + n_) Cell();
    ++n_;
}

void Records::reserve(size_t n) {
    if (n > room_) relayout(n, std::max<size_t>(field_room_, 16));
}

void Records::set_text_owned(size_t f, std::string v) {
    std::shared_ptr<char[]> buf(new char[v.size() + 1]);
    std::memcpy(buf.get(), v.data(), v.size());
    buf[v.size()] = '\0';
    set_text(f, std::string_view(buf.get(), v.size()));
    arena_.push_back(std::move(buf));
}

void Records::clear() {
    names_.clear();
    std::free(cells_);
    cells_ = nullptr;
    room_ = field_room_ = 0;
    arena_.clear();
    n_ = 0;
}

// ---------------------------------------------------------------- numbers

namespace {

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace

bool parse_number(std::string_view text, double& value, bool& is_whole, int64_t& whole) {
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e && is_blank(*p)) ++p;
    while (e > p && is_blank(e[-1])) --e;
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
        const std::span<const Cell> cells = data.column(fi);
        // Filled by push_back: no zero-filling of memory written right after.
        std::vector<double> fv;
        std::vector<int64_t> iv;
        platform::reserve_large(fv, n);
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
                    if (iv.empty()) platform::reserve_large(iv, n);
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
