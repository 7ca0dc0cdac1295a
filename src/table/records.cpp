/*
 * Holds records column by column: each field keeps a list of chunks, and each chunk holds its
 * cells' 8-byte values followed by one kind byte per cell. Place maps a record number to a chunk
 * and an offset. add_record advances last_, and the setters write into the last record, allocating
 * a chunk on its first write. Records taken by append(Records&&) stay as parts after the records
 * held here; at and for_each_cell read through them by field name, and any later add or set first
 * copies them in through take_in_parts. parse_number reads the texts for set_text, and
 * to_result_table turns the records into typed columns, then sets the index, optionally sums and
 * sorts.
 */
#include "table/records.h"

#include "core/blank.h"
#include "platform/memory.h"

#include <algorithm>
#include <bit>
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
    // Linear search by exact name. field() never adds a name twice, so at most one index matches.
    for (size_t k = 0; k < names_.size(); ++k)
        if (names_[k] == name) return k;
    return npos;
}

Records::Place Records::Place::of(size_t r) {
    // With FIRST_CHUNK 256 and GROWING_CHUNKS 6, the doubling chunks 0..5 hold 256 * 63 = 16128
    // records; every later chunk holds LARGEST_CHUNK.
    constexpr size_t growing_rows = FIRST_CHUNK * ((size_t{1} << GROWING_CHUNKS) - 1);
    Place p;
    if (r < growing_rows) {
        // Chunk k starts at record 256 * (2^k - 1), so r / 256 + 1 lies in [2^k, 2^(k+1)).
        // Example: r = 1000 gives 3 + 1 = 4, bit_width 3, chunk 2, and off = 1000 - 768 = 232.
        p.chunk = static_cast<size_t>(std::bit_width(r / FIRST_CHUNK + 1)) - 1;
        p.off = r - FIRST_CHUNK * ((size_t{1} << p.chunk) - 1);
    } else {
        // Past the doubling chunks each chunk is the same size. Example: r = 16128 + 20000 gives
        // chunk 6 + 1 = 7 and off 20000 - 16384 = 3616.
        p.chunk = GROWING_CHUNKS + (r - growing_rows) / LARGEST_CHUNK;
        p.off = (r - growing_rows) % LARGEST_CHUNK;
    }
    // The size is kept because the kind bytes start at size * 8 and next() needs it to detect the
    // end of the chunk.
    p.size = chunk_size(p.chunk);
    return p;
}

char* Records::new_chunk(const Place& at, size_t f) {
    std::vector<char*>& chunks = chunks_[f];
    // Slots of chunks never written stay null, so a field that is unset over a range of records
    // costs only a pointer per chunk.
    if (chunks.size() <= at.chunk) chunks.resize(at.chunk + 1, nullptr);
    // One block per chunk: at.size 8-byte values, then at.size kind bytes. Chunk 0 is 256 * 9 =
    // 2304 bytes.
    char* c = static_cast<char*>(std::malloc(at.size * (sizeof(uint64_t) + 1)));
    if (!c) throw std::bad_alloc();
    std::memset(c + at.size * sizeof(uint64_t), Cell::Absent, at.size);  // kinds; values are read only where set
    chunks[at.chunk] = c;
    return c;
}

// Deep copy: each non-null chunk gets its own block, null slots stay null, and the parts are
// copied as whole Records.
Records::Records(const Records& o)
    : names_(o.names_), chunks_(o.chunks_.size()), n_(o.n_), last_(o.last_), parts_(o.parts_), parts_n_(o.parts_n_) {
    for (size_t f = 0; f < o.chunks_.size(); ++f) {
        chunks_[f].resize(o.chunks_[f].size(), nullptr);
        for (size_t k = 0; k < o.chunks_[f].size(); ++k) {
            if (!o.chunks_[f][k]) continue;
            // Chunks do not record their size, so the byte count is rebuilt from the chunk index.
            const size_t bytes = chunk_size(k) * (sizeof(uint64_t) + 1);
            char* c = static_cast<char*>(std::malloc(bytes));
            if (!c) throw std::bad_alloc();
            std::memcpy(c, o.chunks_[f][k], bytes);
            chunks_[f][k] = c;
        }
    }
}

// Takes the source's vectors and chunk pointers and leaves the source empty, so the source's
// destructor frees nothing that is now owned here.
Records::Records(Records&& o) noexcept
    : names_(std::move(o.names_)),
      chunks_(std::move(o.chunks_)),
      n_(o.n_),
      last_(o.last_),
      parts_(std::move(o.parts_)),
      parts_n_(o.parts_n_) {
    // The moved-from vectors are cleared explicitly so that clear() in the source's destructor
    // sees no chunk pointers.
    o.names_.clear();
    o.chunks_.clear();
    o.n_ = 0;
    o.last_ = Place();
    o.parts_.clear();
    o.parts_n_ = 0;
}

// The parameter is taken by value, so the copy or move happens on the way in; after the swaps the
// old contents sit in o and are freed by its destructor.
Records& Records::operator=(Records o) noexcept {
    std::swap(names_, o.names_);
    std::swap(chunks_, o.chunks_);
    std::swap(n_, o.n_);
    std::swap(last_, o.last_);
    std::swap(parts_, o.parts_);
    std::swap(parts_n_, o.parts_n_);
    return *this;
}

Records::~Records() { clear(); }

// A new field has no chunks, so every existing record reads as Absent in it. names_ and chunks_
// always grow together and share their indices.
size_t Records::field(std::string_view name) {
    size_t k = find_field(name);
    if (k != npos) return k;
    names_.emplace_back(name);
    chunks_.emplace_back();
    return names_.size() - 1;
}

// The parts are copied in first so that the new record follows them. Example: from chunk 0, off
// 255, next() moves to chunk 1, off 0, size 512. No chunk is allocated here.
void Records::add_record() {
    if (!parts_.empty()) take_in_parts();
    if (n_ == 0) last_ = Place();
    else last_.next();
    ++n_;
}

void Records::set_absent(size_t f) {
    if (!parts_.empty()) take_in_parts();
    const std::vector<char*>& chunks = chunks_[f];
    // A missing chunk already reads as Absent, and with no records there is no cell to clear.
    if (n_ && last_.chunk < chunks.size() && chunks[last_.chunk])
        chunks[last_.chunk][last_.size * sizeof(uint64_t) + last_.off] = Cell::Absent;
}

// The kind is chosen by value. "abc" gives Real NaN, "2.5" gives Real, and "12" gives Int 12. "-0"
// gives whole 0 but a value of -0.0, whose bits differ from those of 0.0, so it becomes WholeReal.
void Records::set_text(size_t f, std::string_view v) {
    double value;
    bool whole = false;
    int64_t whole_value = 0;
    if (!parse_number(v, value, whole, whole_value)) {
        set_real(f, NaN);
    } else if (!whole) {
        set_real(f, value);
    } else if (bits_of(static_cast<double>(whole_value)) == bits_of(value)) {
        set_int(f, whole_value);
    } else {
        put(f, Cell::WholeReal, bits_of(value));  // "-0": whole, and -0.0 as a real
    }
}

Cell Records::at(size_t f, size_t r) const {
    Cell out;
    // Rows past the own records are found in the parts in order, by subtracting each part's size.
    // Example: n_ = 10 and parts of 5 and 8 records; r = 17 becomes 7, which is row 2 of the
    // second part.
    if (r >= n_) {
        r -= n_;
        for (const Records& part : parts_) {
            if (r < part.n_) {
                const size_t g = part.find_field(names_[f]);
                // The part is searched by this field's name; a part without that field gives an
                // Absent cell.
                return g == npos ? out : part.at(g, r);
            }
            r -= part.n_;
        }
        return out;
    }
    const Place at = Place::of(r);
    const std::vector<char*>& chunks = chunks_[f];
    if (r >= n_ || at.chunk >= chunks.size() || !chunks[at.chunk]) return out;
    const char* c = chunks[at.chunk];
    // The kind byte sits after all of the chunk's values, at size * 8 + off.
    out.kind = static_cast<Cell::Kind>(static_cast<uint8_t>(c[at.size * sizeof(uint64_t) + at.off]));
    std::memcpy(&out.integer, c + at.off * sizeof(uint64_t), sizeof out.integer);
    // The value bytes of an Absent cell may never have been written, so they are zeroed here.
    if (out.kind == Cell::Absent) out.integer = 0;
    return out;
}

// Adds count blank records first, so n_ and last_ are final. Then, for each of o's fields, it
// walks a Place from the first new record alongside o's cells. put_at with an explicit Place
// leaves last_ unchanged.
void Records::append(const Records& o) {
    if (o.empty()) return;
    if (&o == this) {  // its records would grow while they are read
        const Records copy = o;
        append(copy);
        return;
    }
    // This must run before first is read, so that o's records land after the parts and not on top
    // of them.
    if (!parts_.empty()) take_in_parts();
    const size_t first = n_;
    const size_t count = o.size();
    for (size_t r = 0; r < count; ++r) add_record();
    for (size_t g = 0; g < o.names_.size(); ++g) {
        const size_t f = field(o.names_[g]);
        Place at = Place::of(first);
        o.for_each_cell(g, [&](Cell::Kind k, uint64_t bits) {
            // Absent cells are skipped, so a field that o never set allocates no chunk here.
            if (k != Cell::Absent) put_at(at, f, k, bits);
            at.next();
        });
    }
}

// Registers o's field names here, so fields() lists them (new ones last), then moves o and its own
// parts into parts_ without copying any cell.
void Records::append(Records&& o) {
    if (o.empty()) return;
    if (this == &o) {
        append(static_cast<const Records&>(o));
        return;
    }
    for (const std::string& name : o.names_) field(name);
    // o's parts are lifted out before o itself is moved in, so parts_ stays one level deep.
    std::vector<Records> more = std::move(o.parts_);
    o.parts_.clear();
    o.parts_n_ = 0;
    parts_n_ += o.n_;
    if (o.n_) parts_.push_back(std::move(o));
    for (Records& part : more) {
        parts_n_ += part.n_;
        parts_.push_back(std::move(part));
    }
    // When o held no records of its own it was not moved from, so it still owns names and chunks;
    // clear frees them.
    o.clear();
}

void Records::take_in_parts() {
    // The list is moved out before appending, so append sees no parts, does not recurse, and each
    // part's records go straight into chunks. The old parts are freed when this vector goes out of
    // scope.
    std::vector<Records> parts = std::move(parts_);
    parts_.clear();
    parts_n_ = 0;
    for (const Records& part : parts) append(part);
}

void Records::clear() {
    for (auto& chunks : chunks_)
        for (char* c : chunks) std::free(c);
    names_.clear();
    chunks_.clear();
    n_ = 0;
    last_ = Place();
    parts_.clear();
    parts_n_ = 0;
}

// ---------------------------------------------------------------- numbers

namespace {

// Every power of ten up to 1e22 is exact in a double, so one division of an exact mantissa gives a
// correctly rounded value.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace

bool parse_number(std::string_view text, double& value, bool& is_whole, int64_t& whole) {
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e && is_blank(*p)) ++p;
    while (e > p && is_blank(e[-1])) --e;
    // An empty or all-blank text is not a number.
    if (p == e) return false;
    const char* start = p;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    // Fast path: digits [. digits], mantissa exact in a double, few decimals.
    uint64_t mant = 0;
    // ndig counts significant digits only, so "007" counts 1; nfrac counts the digits after the
    // point.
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
            // On the 19th significant digit the loop breaks without advancing q, so q != e and the
            // text goes to the general path; mant never overflows.
            if (ndig > 18) break;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // The text must be used up and hold at least one digit; "." alone falls through and fails in
    // from_chars.
    if (q == e && any) {
        if (!point) {
            is_whole = true;
            whole = neg ? -static_cast<int64_t>(mant) : static_cast<int64_t>(mant);
            value = static_cast<double>(whole);
            // "-0" keeps whole = 0 but a value of -0.0; set_text stores that as WholeReal.
            if (neg && mant == 0) value = -0.0;
            return true;
        }
        is_whole = false;
        // "12.5" gives 125 / 1e1 = 12.5. "5." has no fraction digits and reads as Real 5, not as a
        // whole number.
        if (mant < (uint64_t{1} << 53) && nfrac <= 22) {
            double v = static_cast<double>(mant) / kPow10[nfrac];
            value = neg ? -v : v;
            return true;
        }
    }
    // General form (long mantissas, exponents, inf, nan).
    const char* fp = (*start == '+') ? start + 1 : start;
    // from_chars does not take '+', so a leading '+' is skipped; a second sign after it, as in
    // "++1" or "+-1", is refused.
    if (fp < e && (*fp == '+' || (*fp == '-' && *start == '+'))) return false;
    double v;
    auto res = std::from_chars(fp, e, v);
    if (res.ec != std::errc() || res.ptr != e) {
        // Only a text that matched in full but overflowed or underflowed is passed to strtod; any
        // other failure returns false.
        if (res.ec == std::errc::result_out_of_range && res.ptr == e) {
            // Values beyond the range of a double read as infinity or zero.
            v = std::strtod(std::string(fp, e).c_str(), nullptr);
        } else {
            return false;
        }
    }
    is_whole = false;
    bool digits_only = true;
    // Only digits, with an optional leading '-', count as whole. A 19-digit integer lands here,
    // and whole takes its rounded double value.
    for (const char* r = (*fp == '-' ? fp + 1 : fp); r < e; ++r)
        if (*r < '0' || *r > '9') { digits_only = false; break; }
    // The bound keeps the cast inside the int64_t range, whose limit is about 9.22e18.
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
    // No records give a table with no columns and no index.
    if (n == 0) return t;
    const auto& names = data.fields();
    t.columns.reserve(names.size());
    for (size_t fi = 0; fi < names.size(); ++fi) {
        // Every cell whole (no absent, no real): an integer column, read once.
        bool all_whole = true;
        // A single Absent or Real cell makes the column real.
        data.for_each_cell(fi, [&](Cell::Kind k, uint64_t) { all_whole &= k == Cell::Int || k == Cell::WholeReal; });
        const bool want_int = std::find(to_integers.begin(), to_integers.end(), names[fi]) != to_integers.end();
        if (all_whole) {
            std::vector<int64_t> iv;
            platform::reserve_large(iv, n);
            data.for_each_cell(fi, [&](Cell::Kind k, uint64_t bits) {
                int64_t x;
                if (k == Cell::Int) {
                    std::memcpy(&x, &bits, sizeof x);
                } else {
                    double d;
                    std::memcpy(&d, &bits, sizeof d);
                    // A WholeReal cell holds a double; -0.0 casts to 0.
                    x = static_cast<int64_t>(d);
                }
                iv.push_back(x);
            });
            Column col = Column::integer(names[fi], std::move(iv));
            // Only columns named in to_integers are narrowed.
            if (want_int) col.narrow_integers();
            t.columns.push_back(std::move(col));
            continue;
        }
        // Filled by push_back: no zero-filling of memory written right after.
        std::vector<double> fv;
        platform::reserve_large(fv, n);
        bool any_empty = false;
        data.for_each_cell(fi, [&](Cell::Kind k, uint64_t bits) {
            double d;
            if (k == Cell::Int) {
                int64_t x;
                std::memcpy(&x, &bits, sizeof x);
                d = static_cast<double>(x);
            } else if (k == Cell::Absent) {
                d = NaN;
            } else {
                std::memcpy(&d, &bits, sizeof d);
            }
            // A Real NaN from an unreadable text also counts as empty here.
            any_empty |= std::isnan(d);
            fv.push_back(d);
        });
        if (want_int && !any_empty) {
            // Whole-valued reals may still be stored as integers.
            bool whole = true;
            for (double x : fv)
                if (!(std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 9.2e18)) { whole = false; break; }
            if (whole) {
                std::vector<int64_t> iv(n);
                for (size_t r = 0; r < n; ++r) iv[r] = static_cast<int64_t>(fv[r]);
                Column col = Column::integer(names[fi], std::move(iv));
                col.narrow_integers();
                t.columns.push_back(std::move(col));
                continue;
            }
        }
        t.columns.push_back(Column::real(names[fi], std::move(fv)));
    }
    std::vector<std::string> idx;
    // With the default index names, records that lack Time, Segment or Sub throw here unless the
    // caller passes other names.
    for (const auto& k : to_index)
        if (t.col_pos(k) != npos) idx.push_back(k);
        else throw std::runtime_error("records have no field " + k + " for the index");
    t.set_index(idx);
    // When sum_levels is given, the table is replaced by its Agg::Sum grouping before the sort.
    if (!sum_levels.empty()) t = t.group(sum_levels, Agg::Sum);
    t.sort_index();
    return t;
}

ResultSet create_dictionary_from_list(std::vector<ResultTable> tables) {
    ResultSet out;
    for (auto& t : tables) {
        if (t.empty()) continue;
        // The name is copied first because t is moved in the same call, and the order in which
        // arguments are evaluated is unspecified.
        std::string code = t.name;
        out.set(std::move(code), std::move(t));
    }
    return out;
}

}  // namespace tw
