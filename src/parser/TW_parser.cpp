// Reading one SES printout: decoding, the version, the option lines, the
// time-step scan with its nine line kinds, and parse_file itself.
//
// Text handling. Printouts are read as Windows-1252 (the ANSI code page of the
// Windows desktops SES runs on): every byte that code page defines becomes its
// Unicode character, held as UTF-8 in our strings, and the five bytes it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD. CR LF, CR and LF all
// become one LF that stays at the end of its line; form feeds stay inside their
// lines. Any other control byte (NUL, DEL, ...) is read as a blank. A file that
// is pure ASCII without CR or such bytes is used as read, without a copy.
//
// Line layouts are matched by hand-written cursors (scan_util.h), never by
// regular expressions; "blanks" are space, tab, form feed, vertical tab, CR and
// the line end. Numbers are converted once, while scanning, into the records.
#include "parser/TW_parser.h"
#include "platform/memory.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ctime>
#include <system_error>

#include "parser/TW_conversion.h"
#include "parser/TW_parser_scan.h"
#include "parser/scan_util.h"

namespace tw {

using scan::Cur;
using scan::is_blank;
using scan::is_digit;
using sv = std::string_view;

// ------------------------------------------------------------------ decoding

namespace {

// Unicode code points of the Windows-1252 bytes 0x80..0x9F; 0 where the code
// page defines no character.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A byte that does not decode to itself: above 0x7F, CR (a line end), or a
// control byte other than tab, LF, vertical tab and form feed (read as a blank).
inline bool needs_decoding(unsigned char c) {
    return c >= 0x80 || c == 0x7F || (c < 0x20 && (c < '\t' || c > '\f'));
}

// Whether one of the eight bytes of w may need decoding: a byte above 0x7F,
// below 0x20 (LF, tab and form feed included: the caller looks closer) or DEL.
inline bool word_may_need_decoding(uint64_t w) {
    constexpr uint64_t HIGH = 0x8080808080808080ull, ONES = 0x0101010101010101ull;
    const uint64_t del = w ^ (ONES * 0x7F);
    return ((w | ((w - ONES * 0x20) & ~w) | ((del - ONES) & ~del)) & HIGH) != 0;
}

// Length of the leading run of bytes that decode to themselves.
size_t plain_run(const char* p, size_t n) {
    size_t i = 0;
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (word_may_need_decoding(w)) {
            for (size_t k = 0; k < 8; ++k)
                if (needs_decoding(static_cast<unsigned char>(p[i + k]))) return i + k;
        }
        i += 8;
    }
    while (i < n && !needs_decoding(static_cast<unsigned char>(p[i]))) ++i;
    return i;
}

}  // namespace

std::string decode_printout(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    const size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        size_t run = plain_run(bytes.data() + i, n - i);
        if (run) {
            out.append(bytes.data() + i, run);
            i += run;
            if (i >= n) break;
        }
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            if (c == '\r') {
                out.push_back('\n');
                if (i + 1 < n && bytes[i + 1] == '\n') ++i;
            } else {
                out.push_back(needs_decoding(c) ? ' ' : static_cast<char>(c));  // a control byte is a blank
            }
        } else if (c < 0xA0) {
            char16_t cp = CP1252_HIGH[c - 0x80];
            put_utf8(out, cp ? cp : 0xFFFD);
        } else {
            put_utf8(out, c);
        }
    }
    return out;
}

Lines split_lines(std::string_view text) {
    Lines lines;
    lines.reserve(text.size() / 48 + 16);
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e) {
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(e - p));
        const char* q = nl ? static_cast<const char*>(nl) + 1 : e;
        lines.emplace_back(p, static_cast<size_t>(q - p));
        p = q;
    }
    return lines;
}

// The lines of raw printout bytes, decoded as decode_printout and split as
// split_lines would, without copying the lines that need no decoding: only
// lines holding a CR or a byte above 0x7F are decoded, into `side`.
Lines decode_lines(std::string_view bytes, std::string& side) {
    side.clear();
    Lines lines;
    lines.reserve(bytes.size() / 48 + 16);
    // Decoded lines are first recorded by offset into `side` (which may still
    // grow), marked by a null data pointer, and resolved at the end.
    std::vector<std::pair<size_t, size_t>> pending;  // (line index, offset in side)
    const char* p = bytes.data();
    const char* e = p + bytes.size();
    // The bytes that need decoding lie in [first, last); lines outside that
    // range are plain without looking at them again.
    const char* first = p + plain_run(p, bytes.size());
    const char* last = e;
    {
        // Backwards, eight bytes at a time, to the last byte needing decoding.
        while (last - first >= 8) {
            uint64_t w;
            std::memcpy(&w, last - 8, 8);
            if (word_may_need_decoding(w) && plain_run(last - 8, 8) < 8) break;
            last -= 8;
        }
        while (last > first && !needs_decoding(static_cast<unsigned char>(last[-1]))) --last;
    }
    while (p < e) {
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(e - p));
        const char* q = nl ? static_cast<const char*>(nl) + 1 : e;
        sv raw(p, static_cast<size_t>(q - p));
        if (q <= first || p >= last || plain_run(raw.data(), raw.size()) == raw.size()) {
            lines.push_back(raw);
        } else {
            size_t from = side.size();
            side += decode_printout(raw);
            // A lone CR inside the line makes more than one line.
            size_t a = from;
            while (a < side.size()) {
                size_t b = side.find('\n', a);
                b = b == std::string::npos ? side.size() : b + 1;
                pending.emplace_back(lines.size(), a);
                lines.emplace_back(nullptr, b - a);
                a = b;
            }
        }
        p = q;
    }
    for (const auto& [li, off] : pending) lines[li] = sv(side.data() + off, lines[li].size());
    return lines;
}

// ------------------------------------------------------------------- version

std::string select_version(const Lines& lines) {
    // "VERSION 4.1" comes last: SES 4.1 builds that print their banner in
    // capitals ("VERSION 4.10GF") carry none of the other markers, and SI
    // printouts name "VERSION 6" on their second line, well before it.
    static constexpr std::pair<sv, const char*> MARKERS[] = {
        {"SES VER 4.", "IP"}, {"VERSION 6", "SI"}, {"Version 4.10", "IP"}, {"OpenSES", "IP"}, {"VERSION 4.1", "IP"}};
    size_t n = std::min<size_t>(lines.size(), 68);
    for (size_t i = 0; i < n; ++i)
        for (const auto& [marker, version] : MARKERS)
            if (scan::contains(lines[i], marker)) return version;
    // No marker (a build printing its own banner): the units the forms print in.
    if (std::optional<std::string> v = version_from_units(lines)) return *v;
    return "SI";
}

// ------------------------------------------------------------- number fields

namespace {

constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// [-]digits[.digits] with at most 15 digits: the exact decimal, correctly
// rounded (integer mantissa and power of ten are both exact). False otherwise.
bool fast_decimal(sv v, double& out) {
    const char* p = v.data();
    const char* e = p + v.size();
    bool neg = false;
    if (p < e && *p == '-') {
        neg = true;
        ++p;
    }
    uint64_t m = 0;
    int nd = 0, frac = -1;
    for (; p < e; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            m = m * 10 + static_cast<uint64_t>(c - '0');
            if (++nd > 15) return false;
            if (frac >= 0) ++frac;
        } else if (c == '.' && frac < 0) {
            frac = 0;
        } else {
            return false;
        }
    }
    if (nd == 0) return false;
    double d = static_cast<double>(m);
    if (frac > 0) d /= POW10[frac];
    out = neg ? -d : d;
    return true;
}

void set_real_field(Records& r, size_t f, sv v) {
    double d;
    if (fast_decimal(v, d)) {
        r.set_real(f, d);
        return;
    }
    auto res = std::from_chars(v.data(), v.data() + v.size(), d);
    if (res.ec == std::errc() && res.ptr == v.data() + v.size()) r.set_real(f, d);
    else r.set_text(f, v);
}

void set_int_field(Records& r, size_t f, sv v) {
    int64_t x;
    auto res = std::from_chars(v.data(), v.data() + v.size(), x);
    if (res.ec == std::errc() && res.ptr == v.data() + v.size()) r.set_int(f, x);
    else r.set_text(f, v);  // out of range: left to the table builder
}

// A field that may be empty (not printed): empty stays absent.
void set_real_opt(Records& r, size_t f, sv v) {
    if (!v.empty()) set_real_field(r, f, v);
}

// A word of an abbreviated block: a number, or an empty cell.
void set_word(Records& r, size_t f, sv v) {
    double d;
    bool whole;
    int64_t w;
    if (!parse_number(v, d, whole, w)) return;
    if (whole) r.set_int(f, w);
    else r.set_real(f, d);
}

int64_t int_or_max(sv digits) {
    int64_t x = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), x);
    if (res.ec == std::errc::result_out_of_range) return INT64_MAX;
    return x;
}

}  // namespace

// ------------------------------------------------------------------- layouts

const char* line_kind_key(LineKind k) {
    static const char* const KEYS[] = {"time",  "p_data",    "detail_segment_1", "abb_segment_1", "wall",
                                       "train", "train_sup", "sum_time",         "fluid",         "aero_segment"};
    return KEYS[static_cast<size_t>(k)];
}

bool match_f1c(sv line, int& option) {
    Cur c(line);
    if (!c.exact_blanks(28) || !c.lit("SUPPLEMENTARY OUTPUT OPTION") || !c.blanks()) return false;
    if (!is_digit(c.peek())) return false;
    option = c.peek() - '0';
    return true;
}

bool match_f1c_temperature(sv line, int& option) {
    Cur c(line);
    if (!c.exact_blanks(28) || !c.lit("TEMPERATURE / HUMIDITY SIMULATION OPTION") || !c.blanks()) return false;
    if (!is_digit(c.peek())) return false;
    option = c.peek() - '0';
    return true;
}

bool match_f12(sv line) {
    Cur c(line);
    return c.exact_blanks(34) && c.lit("INPUT VERIFICATION OF CONTROL GROUP INFORMATION");
}

namespace {

// digits, blanks, digits, blanks, decimal: the tail of a control-group row;
// the decimal is the time of the group's last print.
bool sum_op_tail_at(Cur c, sv& last_print) {
    return c.digits() && c.blanks() && c.digits() && c.blanks() && c.decimal(last_print);
}

}  // namespace

bool match_sum_op(sv line, bool& abbreviated, bool& summary, ControlGroup* group) {
    Cur c(line);
    if (!c.blanks() || !c.digits() || !c.blanks() || !c.digits() || !c.blanks()) return false;
    // Interval length: digits, one character, digits. The first digit run may
    // lend its last digits to the character and the second run.
    sv d1;
    if (!c.digits(d1)) return false;
    for (size_t k = d1.size(); k >= 1; --k) {
        Cur t = c;
        t.p = d1.data() + k;
        if (!t.any_char() || !t.digits()) continue;
        const sv length(d1.data(), static_cast<size_t>(t.p - d1.data()));
        if (!t.blanks()) continue;
        sv abb, sop;
        if (!t.digits(abb) || !t.blanks() || !t.digits(sop)) continue;
        if (t.at_end() || !is_blank(*t.p)) continue;
        ++t.p;
        if (!t.ch('-')) continue;
        if (t.at_end() || !is_blank(*t.p)) continue;
        ++t.p;
        // At least one character, then the tail somewhere after it.
        if (!t.any_char()) continue;
        for (const char* q = t.p; q < t.e && *q != '\n'; ++q) {
            if (!is_digit(*q)) continue;
            Cur u = t;
            u.p = q;
            sv last;
            if (sum_op_tail_at(u, last)) {
                if (int_or_max(abb) > 0) abbreviated = true;
                if (int_or_max(sop) > 1) summary = true;
                if (group) {
                    // The interval length's middle character is its decimal point.
                    std::string len(length);
                    len[k] = '.';
                    double v;
                    bool whole;
                    int64_t w;
                    *group = ControlGroup{};
                    if (parse_number(len, v, whole, w)) group->interval_length = v;
                    if (parse_number(last, v, whole, w)) group->last_print = v;
                }
                return true;
            }
        }
    }
    return false;
}

bool match_time(sv line, double& time) {
    Cur c(line);
    if (!c.lit("TIME") || !c.any_char() || !c.blanks()) return false;
    sv d;
    if (!c.digits(d)) return false;
    for (size_t k = d.size(); k >= 1; --k) {
        Cur t = c;
        t.p = d.data() + k;
        if (!t.any_char() || !t.digits(2, 2)) continue;
        sv text(d.data(), static_cast<size_t>(t.p - d.data()));
        // At least one character, "SECONDS", at least one character, "TRAIN".
        sv rest(t.p, t.left());
        size_t nl = rest.find('\n');
        if (nl != sv::npos) rest = rest.substr(0, nl);
        size_t s = rest.find("SECONDS", 1);
        if (s == sv::npos || rest.find("TRAIN", s + 8) == sv::npos) continue;
        double v;
        bool whole;
        int64_t w;
        if (!parse_number(text, v, whole, w)) return false;
        time = v;
        return true;
    }
    return false;
}

bool match_sum_time(sv line) {
    Cur c(line);
    sv d;
    if (!c.exact_blanks(31) || !c.lit("SUMMARY OF SIMULATION FROM") || !c.blanks() || !c.decimal(d))
        return false;
    if (c.at_end() || !is_blank(*c.p)) return false;
    ++c.p;
    if (!c.lit("TO") || !c.blanks() || !c.digits(d)) return false;
    for (size_t k = d.size(); k >= 1; --k) {
        Cur t = c;
        t.p = d.data() + k;
        if (!t.any_char() || !t.digits(2, 2)) continue;
        if (t.at_end() || !is_blank(*t.p)) continue;
        ++t.p;
        if (t.lit("SECONDS")) return true;
    }
    return false;
}

namespace {

// One pressure group starting at c: 3 to 5 blanks, 1 to 3 digits, 1 to 5
// blanks, [-]digits*.ddd[dd].
bool pressure_group(Cur& c, PressureGroup& g) {
    Cur t = c;
    size_t b = t.blank_run();
    if (b < 3 || b > 5) return false;
    t.p += b;
    sv sec;
    if (!t.digits(sec) || sec.size() > 3) return false;
    b = t.blank_run();
    if (b < 1 || b > 5) return false;
    t.p += b;
    const char* s = t.p;
    t.ch('-');
    t.digits(0);
    if (!t.ch('.') || !t.digits(3, 5)) return false;
    g.section = sec;
    g.pressure = sv(s, static_cast<size_t>(t.p - s));
    c = t;
    return true;
}

// Section " -" segment " -" blanks sub: the system partitioning of segment,
// wall and fluid lines (after the leading blanks and the section number).
bool partition_tail(Cur& c, sv& segment, sv& sub, size_t seg_max_blanks = 2) {
    if (c.at_end() || !is_blank(*c.p)) return false;
    ++c.p;
    if (!c.ch('-')) return false;
    c.blanks(0, seg_max_blanks);
    if (!c.digits(segment)) return false;
    if (c.at_end() || !is_blank(*c.p)) return false;
    ++c.p;
    if (!c.ch('-') || !c.blanks()) return false;
    return c.digits(sub);
}

// A run of blanks whose length lies in [lo, hi], taken whole.
bool blank_run_in(Cur& c, size_t lo, size_t hi) {
    size_t b = c.blank_run();
    if (b < lo || b > hi) return false;
    c.p += b;
    return true;
}

}  // namespace

size_t match_p_data(sv line, std::vector<PressureGroup>& out) {
    out.clear();
    Cur c(line);
    PressureGroup g;
    if (!pressure_group(c, g)) return 0;
    out.push_back(g);
    while (!c.at_end()) {
        Cur t = c;
        if (pressure_group(t, g)) {
            out.push_back(g);
            c = t;
        } else {
            ++c.p;
        }
    }
    return out.size();
}

bool match_detail_segment(sv line, DetailFields& f) {
    Cur c(line);
    size_t b = c.blank_run();
    if (b < 9) return false;
    c.p += b;
    sv section;
    if (!c.digits(section)) return false;
    if (!partition_tail(c, f.segment, f.sub)) return false;
    b = c.blank_run();
    if (b == 0) return false;
    c.p += b;
    f.sensible = f.latent = {};
    if (b <= 12) {
        if (!c.decimal(f.sensible) || !c.blanks() || !c.decimal(f.latent) || !c.blanks()) return false;
    } else if (b < 29) {
        return false;
    }
    if (!c.decimal(f.air_temp)) return false;
    if (c.at_end() || !is_blank(*c.p)) return false;
    c.blanks();
    if (!c.decimal(f.humidity)) return false;
    if (c.at_end() || !is_blank(*c.p)) return false;
    c.blanks();
    f.airflow = f.air_velocity = {};
    Cur t = c;
    sv a, v;
    if (t.decimal(a) && t.blanks() && t.decimal(v)) {
        f.airflow = a;
        f.air_velocity = v;
    }
    return true;
}

bool match_abb_segment(sv line, AbbFields& f) {
    Cur c(line);
    if (!blank_run_in(c, 2, 4)) return false;
    sv section, segment, temp;
    if (!c.digits(section) || section.size() > 3) return false;
    if (c.at_end() || !is_blank(*c.p)) return false;
    ++c.p;
    if (!c.ch('-')) return false;
    c.blanks(0, 2);
    if (!c.digits(segment)) return false;
    // SES right-aligns the airflow so that a short value ("0.0") stands after
    // 12 blanks; the layout takes up to 12 (11 would refuse such segments).
    if (!blank_run_in(c, 1, 12) || !c.decimal(f.airflow)) return false;
    if (!blank_run_in(c, 1, 6) || !c.decimal(f.air_velocity)) return false;
    if (!blank_run_in(c, 1, 8) || !c.decimal(temp)) return false;
    return !c.at_end() && is_blank(*c.p);
}

bool match_aero_segment(sv line, AeroFields& f) {
    Cur c(line);
    if (!blank_run_in(c, 2, 4)) return false;
    sv section;
    if (!c.digits(section) || section.size() > 3) return false;
    if (c.at_end() || !is_blank(*c.p)) return false;
    ++c.p;
    if (!c.ch('-')) return false;
    c.blanks(0, 2);
    if (!c.digits(f.segment)) return false;
    if (!blank_run_in(c, 1, 12) || !c.decimal(f.airflow)) return false;
    if (!blank_run_in(c, 1, 6) || !c.decimal(f.air_velocity)) return false;
    return c.only_blanks_left();
}

bool match_wall(sv line, WallFields& f) {
    Cur c(line);
    c.blanks(0);
    sv section;
    if (!c.digits(section)) return false;
    if (!partition_tail(c, f.segment, f.sub)) return false;
    if (!blank_run_in(c, 1, 13) || !c.decimal(f.wall_temp)) return false;
    if (!blank_run_in(c, 1, 17) || !c.decimal(f.convection)) return false;
    if (!blank_run_in(c, 1, 17) || !c.decimal(f.radiation)) return false;
    return c.line_end();
}

size_t route_type_candidates(const char* p, const char* e, RouteType out[2]) {
    Cur c(sv(p, static_cast<size_t>(e - p)));
    sv d;
    if (!c.digits(d)) return 0;
    size_t n = 0;
    // Separated by one blank: both runs whole.
    if (c.left() >= 2 && is_blank(c.p[0]) && is_digit(c.p[1])) {
        Cur t = c;
        ++t.p;
        sv type;
        t.digits(type);
        out[n++] = {d, type, t.p};
    }
    // Touching: the type number is the last digit alone.
    if (d.size() >= 2) out[n++] = {d.substr(0, d.size() - 1), d.substr(d.size() - 1), c.p};
    return n;
}

namespace {

bool train_rest(Cur c, TrainFields& f) {
    if (!c.blanks()) return false;
    // Location: digits, a point, digits (never negative).
    if (!c.point_number(f[3], false)) return false;
    // Speed .. flywheel speed: eight point numbers.
    for (size_t k = 4; k <= 11; ++k)
        if (!c.blanks() || !c.point_number(f[k])) return false;
    // Then four or five more: the motor efficiency is there when five follow.
    sv v[5];
    size_t n = 0;
    while (n < 5) {
        Cur t = c;
        if (!t.blanks() || !t.point_number(v[n])) break;
        c = t;
        ++n;
    }
    if (n < 4) return false;
    size_t o = n == 5 ? 1 : 0;
    f[12] = n == 5 ? v[0] : sv{};
    for (size_t k = 0; k < 4; ++k) f[13 + k] = v[o + k];
    return true;
}

}  // namespace

bool match_train(sv line, TrainFields& f) {
    Cur c(line);
    if (!blank_run_in(c, 0, 2)) return false;
    if (!c.digits(f[0]) || !c.blanks()) return false;
    return match_route_type_then(c, f, train_rest);
}

bool match_fluid(sv line, FluidFields& f) {
    Cur c(line);
    size_t b = c.blank_run();
    if (b < 15) return false;
    c.p += b;
    sv section;
    if (!c.digits(section)) return false;
    if (!partition_tail(c, f.segment, f.sub)) return false;
    if (!blank_run_in(c, 5, 15) || !c.decimal(f.fluid_temp)) return false;
    if (!blank_run_in(c, 5, 22) || !c.decimal(f.heat_absorbed)) return false;
    return true;
}

// ---------------------------------------------------------------------- scan

namespace {

// Field positions of the scan records (registered in this order).
enum SegF { S_SEGMENT, S_SUB, S_SENSIBLE, S_LATENT, S_AIR_TEMP, S_HUMIDITY, S_AIRFLOW, S_AIR_VELOCITY, S_TIME };
enum PresF { P_SECTION, P_PRESSURE, P_TIME };
enum WallF { W_SEGMENT, W_SUB, W_TEMP, W_CONV, W_RAD, W_TIME };
enum FluidF { F_SEGMENT, F_SUB, F_TEMP, F_HEAT, F_TIME };
constexpr size_t TRAIN_TIME = 17;
constexpr size_t TRAIN_SUP_TIME = 14;

const char* const TRAIN_FIELDS[17] = {
    "Train_Number",   "Route_Number",   "Train_Type_Number", "Location",     "Speed",
    "Accel",          "Air_Drag",       "Air_Drag_Coeff",    "Tractive_Effort", "Motor_Current",
    "Line_Current",   "Fly_Wheel",      "Motor_Eff",         "Grid_Temp_Accel", "Grid_Temp_Decel",
    "Heat_Gen",       "Heat_Reject"};

void register_fields(Records& r, std::initializer_list<const char*> names) {
    for (const char* n : names) r.field(n);
}

}  // namespace

ScanState::ScanState() {
    register_fields(rec.segment, {"Segment", "Sub", "Sensible", "Latent", "Air_Temp", "Humidity", "Airflow",
                                  "Air_Velocity", "Time"});
    register_fields(rec.pressure, {"Section", "Pressure_Change", "Time"});
    for (const char* n : TRAIN_FIELDS) rec.train.field(n);
    rec.train.field("Time");
    for (const char* n : TRAIN_SUP_FIELDS) rec.train_sup.field(n);
    rec.train_sup.field("Time");
    register_fields(rec.wall, {"Segment", "Sub", "Wall_Temp", "Convection_to_Wall", "Radiation_to_Wall", "Time"});
    register_fields(rec.fluid, {"Segment", "Sub", "Working_Fluid_Temp", "Heat_Absorbed_by_Pipe", "Time"});
}

std::vector<LineKind> chosen_line_kinds(const ScanOptions& opt) {
    std::vector<LineKind> kinds;
    const bool ip = opt.version == "IP";
    const int s = opt.supplementary_option;
    kinds.push_back(LineKind::Time);
    if (s == 3 || s == 5) kinds.push_back(LineKind::PData);
    kinds.push_back(LineKind::DetailSegment);
    if (opt.abbreviated) kinds.push_back(LineKind::AbbSegment);
    if (opt.aero_only) kinds.push_back(LineKind::AeroSegment);
    kinds.push_back(LineKind::Wall);
    kinds.push_back(LineKind::Train);
    if (ip && s >= 2 && s <= 5) kinds.push_back(LineKind::TrainSup);
    if (opt.summary) kinds.push_back(LineKind::SumTime);
    if (!ip) kinds.push_back(LineKind::Fluid);
    return kinds;
}

namespace {

bool starts_with_37_blanks(sv line) {
    if (line.size() < 37) return false;
    for (size_t k = 0; k < 37; ++k)
        if (!is_blank(line[k])) return false;
    return true;
}

// Page footer and header lines SES prints at a page break: blank lines, the
// "FILE:" footer, the heading that starts with a form feed or holds "PAGE:".
bool is_page_furniture(sv line) {
    if (line.empty()) return false;
    if (line.front() == '\f') return true;
    size_t k = 0;
    while (k < line.size() && is_blank(line[k])) ++k;
    if (k == line.size()) return true;
    sv rest = line.substr(k);
    return rest.substr(0, 5) == "FILE:" || scan::contains(rest, "PAGE:");
}

// Words of a line, without the words that are exactly "-".
void words_of(sv line, std::vector<sv>& out) {
    out.clear();
    scan::for_each_word(line, [&](sv w) {
        if (w != "-") out.push_back(w);
    });
}

class Scanner {
public:
    Scanner(const Lines& lines, size_t end, const ScanOptions& opt, ScanState& st)
        : lines_(lines), n_(std::min(end, lines.size())), st_(st), kinds_(chosen_line_kinds(opt)) {}

    void run(size_t i) {
        while (i < n_) {
            sv line = lines_[i];
            if (line == "\n") {
                ++i;
                continue;
            }
            i = dispatch(i, line);
        }
    }

private:
    // Tests the line against the chosen kinds in trial order and handles the
    // first that fits. Returns the next line to look at.
    size_t dispatch(size_t i, sv line) {
        for (LineKind k : kinds_) {
            switch (k) {
                case LineKind::Time: {
                    double t;
                    if (!match_time(line, t)) break;
                    if (t == st_.time) st_.duplicate = true;
                    st_.time = t;
                    return i + 1;
                }
                case LineKind::PData: {
                    std::vector<PressureGroup>& g = groups_;
                    size_t n = match_p_data(line, g);
                    if (n == 0) break;
                    Records& r = st_.rec.pressure;
                    for (size_t q = 0; q < n; ++q) {
                        r.add_record();
                        set_int_field(r, P_SECTION, g[q].section);
                        set_real_field(r, P_PRESSURE, g[q].pressure);
                        r.set_real(P_TIME, st_.time);
                    }
                    return i + 1;
                }
                case LineKind::DetailSegment: {
                    DetailFields f;
                    if (!match_detail_segment(line, f)) break;
                    Records& r = st_.rec.segment;
                    r.add_record();
                    set_int_field(r, S_SEGMENT, f.segment);
                    set_int_field(r, S_SUB, f.sub);
                    set_real_opt(r, S_SENSIBLE, f.sensible);
                    set_real_opt(r, S_LATENT, f.latent);
                    set_real_field(r, S_AIR_TEMP, f.air_temp);
                    set_real_field(r, S_HUMIDITY, f.humidity);
                    set_real_opt(r, S_AIRFLOW, f.airflow);
                    set_real_opt(r, S_AIR_VELOCITY, f.air_velocity);
                    r.set_real(S_TIME, st_.time);
                    return i + 1;
                }
                case LineKind::AbbSegment: {
                    AbbFields f;
                    if (!match_abb_segment(line, f)) break;
                    return abbreviated(i, f);
                }
                case LineKind::AeroSegment: {
                    // Airflow and velocity of the segment; no temperature or
                    // humidity is printed, so those cells stay empty.
                    AeroFields f;
                    if (!match_aero_segment(line, f)) break;
                    Records& r = st_.rec.segment;
                    r.add_record();
                    set_int_field(r, S_SEGMENT, f.segment);
                    r.set_int(S_SUB, 1);
                    set_real_field(r, S_AIRFLOW, f.airflow);
                    set_real_field(r, S_AIR_VELOCITY, f.air_velocity);
                    r.set_real(S_TIME, st_.time);
                    return i + 1;
                }
                case LineKind::Wall: {
                    WallFields f;
                    if (!match_wall(line, f)) break;
                    return run_of(i, [&](sv l) {
                        if (!match_wall(l, f)) return false;
                        Records& r = st_.rec.wall;
                        r.add_record();
                        set_int_field(r, W_SEGMENT, f.segment);
                        set_int_field(r, W_SUB, f.sub);
                        set_real_field(r, W_TEMP, f.wall_temp);
                        set_real_field(r, W_CONV, f.convection);
                        set_real_field(r, W_RAD, f.radiation);
                        r.set_real(W_TIME, st_.time);
                        return true;
                    });
                }
                case LineKind::Train: {
                    TrainFields f;
                    if (!match_train(line, f)) break;
                    return run_of(i, [&](sv l) {
                        if (!match_train(l, f)) return false;
                        Records& r = st_.rec.train;
                        r.add_record();
                        for (size_t q = 0; q < 3; ++q) set_int_field(r, q, f[q]);
                        for (size_t q = 3; q < 17; ++q) set_real_opt(r, q, f[q]);
                        r.set_real(TRAIN_TIME, st_.time);
                        return true;
                    });
                }
                case LineKind::TrainSup: {
                    TrainSupFields f;
                    if (!match_train_sup(line, f)) break;
                    return run_of(i, [&](sv l) {
                        if (!match_train_sup(l, f)) return false;
                        Records& r = st_.rec.train_sup;
                        r.add_record();
                        for (size_t q = 0; q < 4; ++q) set_int_field(r, q, f[q]);
                        for (size_t q = 4; q < 14; ++q) set_real_field(r, q, f[q]);
                        r.set_real(TRAIN_SUP_TIME, st_.time);
                        return true;
                    });
                }
                case LineKind::SumTime: {
                    if (!match_sum_time(line)) break;
                    return summary_block(i);
                }
                case LineKind::Fluid: {
                    FluidFields f;
                    if (!match_fluid(line, f)) break;
                    Records& r = st_.rec.fluid;
                    r.add_record();
                    set_int_field(r, F_SEGMENT, f.segment);
                    set_int_field(r, F_SUB, f.sub);
                    set_real_field(r, F_TEMP, f.fluid_temp);
                    set_real_field(r, F_HEAT, f.heat_absorbed);
                    r.set_real(F_TIME, st_.time);
                    return i + 1;
                }
            }
        }
        return i + 1;  // fits no kind
    }

    // A run: the line at i (known to fit) and every following line that fits.
    // The first line that does not fit ends the run and is tested like any
    // other (a time line right after a run of train lines starts its step).
    template <class Take>
    size_t run_of(size_t i, Take&& take) {
        take(lines_[i]);
        size_t j = i + 1;
        while (j < n_ && take(lines_[j])) ++j;
        return j;
    }

    // The summary block from line i to before the line just before the next
    // time line (or before the last two lines of the file).
    size_t summary_block(size_t i) {
        size_t t = i + 1;
        double dummy;
        while (t < n_ && !match_time(lines_[t], dummy)) ++t;
        size_t end, next;
        if (t < n_) {
            end = t - 1;
            next = t;
        } else {
            end = n_ >= 2 ? n_ - 2 : 0;
            // The scan goes on at the last line, but never stays on this one.
            next = std::max(n_ - 1, i + 1);
        }
        Lines block;
        if (end > i) block.assign(lines_.begin() + static_cast<std::ptrdiff_t>(i),
                                  lines_.begin() + static_cast<std::ptrdiff_t>(end));
        sum_parser(block, st_.time, st_.summary);
        return next;
    }

    // The abbreviated reading of the segment line at i. Returns the last line
    // it looked at, which the scan tests again.
    size_t abbreviated(size_t i, const AbbFields& f) {
        words_of(lines_[i], words_);
        if (words_.size() < 2) return i + 1;  // cannot happen for a line that fits
        sv seg = words_[1];
        while (!seg.empty() && seg.front() == '-') seg.remove_prefix(1);
        // Words from the fifth on: the temperatures of at most 8 sub-segments.
        temps_.assign(words_.begin() + std::min<size_t>(4, words_.size()),
                      words_.begin() + std::min<size_t>(12, words_.size()));
        size_t temp_line = i;
        size_t sub = 0;
        size_t last;
        for (;;) {
            // The humidity line: the next line that begins with 37 blanks. For
            // a continuation group too: SES may break the page between a
            // continuation temperature line and its humidity line.
            size_t h = temp_line + 1;
            while (h < n_ && !starts_with_37_blanks(lines_[h])) ++h;
            if (h >= n_)
                throw ParseError("Abbreviated segment print at line " + std::to_string(temp_line + 1) +
                                 " has no humidity line below it.");
            words_of(lines_[h], hums_);
            if (hums_.size() < temps_.size())
                throw ParseError("Abbreviated segment print at line " + std::to_string(temp_line + 1) +
                                 " has " + std::to_string(temps_.size()) + " temperatures but its humidity line " +
                                 std::to_string(h + 1) + " has " + std::to_string(hums_.size()) + " values.");
            Records& r = st_.rec.segment;
            for (size_t q = 0; q < temps_.size(); ++q) {
                r.add_record();
                set_int_field(r, S_SEGMENT, seg);
                set_real_field(r, S_AIRFLOW, f.airflow);
                set_real_field(r, S_AIR_VELOCITY, f.air_velocity);
                set_word(r, S_AIR_TEMP, temps_[q]);
                r.set_int(S_SUB, static_cast<int64_t>(++sub));
                set_word(r, S_HUMIDITY, hums_[q]);
                r.set_real(S_TIME, st_.time);
            }
            last = h;
            if (temps_.size() != 8) break;
            // A continuation pair follows when the next line begins with 37
            // blanks. SES may break the page right there: the page's footer and
            // header lines are passed over before deciding.
            if (h + 1 >= n_) break;
            size_t c = h + 1;
            while (c < n_ && is_page_furniture(lines_[c])) ++c;
            if (c >= n_ || !starts_with_37_blanks(lines_[c])) {
                last = c;  // the line that failed to begin with 37 blanks
                break;
            }
            temp_line = c;
            words_of(lines_[temp_line], words_);
            temps_ = words_;
        }
        return last;
    }

    const Lines& lines_;
    const size_t n_;
    ScanState& st_;
    std::vector<LineKind> kinds_;
    std::vector<sv> words_, temps_, hums_;
    std::vector<PressureGroup> groups_;
};

}  // namespace

void scan_time_steps(const Lines& lines, size_t start, const ScanOptions& opt, ScanState& st, size_t end) {
    Scanner(lines, end, opt, st).run(start);
}

// ---------------------------------------------------------------- parse_file

namespace {

std::string local_file_time(const std::filesystem::path& p) {
    std::error_code ec;
    std::time_t t;
    auto ft = std::filesystem::last_write_time(p, ec);
    if (ec) {
        t = std::time(nullptr);
    } else {
        auto sys = std::chrono::file_clock::to_sys(ft);
        t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
    }
    std::tm tm{};
    if (std::tm* lt = std::localtime(&t)) tm = *lt;
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d, %H:%M:%S", &tm);
    return std::string(buf, n);
}

MetaValue table_or_null(const std::shared_ptr<ResultTable>& t) {
    if (t) return t;
    return std::monostate{};
}

// Runs one guarded form step: a failure sends its message and the parse goes on.
template <class F>
void guarded(StatusSink* gui, const char* message, F&& f) {
    try {
        f();
    } catch (const std::exception&) {
        run_msg(gui, message);
    }
}

ParseResult parse_lines(const Lines& lines, const std::filesystem::path& file_path, StatusSink* gui,
                        sv conversion_setting) {
    const std::string name = file_path.filename().string();
    ParseResult out;
    OutputMetaData& meta = out.meta;
    meta.set("file_path", file_path);
    meta.set("file_time", local_file_time(file_path));

    const std::string version = select_version(lines);
    meta.set("ses_version", version);

    // Forms.
    const std::optional<double> ambient = get_ambient_temperature(lines);
    TitlesAndForm3 titles = get_titles_and_form3(lines, version);
    meta.set("form3_pressure", titles.pressures);
    guarded(gui, "Error processing Form 4 position", [&] {
        auto f4 = get_form4(lines);
        if (f4) meta.set("form4_df", f4);
    });
    guarded(gui, "Error processing Form 5 position", [&] {
        Form5Result f5 = get_form5(lines);
        meta.set("damper_position", std::move(f5.damper_position));
        meta.set("form5_fan_data", table_or_null(f5.fan_data));
    });
    guarded(gui, "Error processing Form 7C, Jet Fan Data", [&] {
        std::vector<FormRow> rows = get_form7c(lines);
        if (!rows.empty()) meta.set("jet_fan_data", table_or_null(get_jet_fan_data(rows, titles.types)));
    });
    guarded(gui, "Error Processing Form 8F", [&] {
        Form8Result f8 = get_form8fs(lines);
        meta.set("form_8f_segment", table_or_null(f8.segment));
        meta.set("form_8f_section", table_or_null(f8.section));
    });
    guarded(gui, "Error Processing Form 9", [&] { meta.set("form9_df", table_or_null(get_form9(lines))); });

    // Options.
    ScanOptions opt;
    opt.version = version;
    {
        bool found = false;
        for (sv l : lines) {
            int o;
            if (match_f1c(l, o)) {
                opt.supplementary_option = o;
                found = true;
                break;
            }
        }
        if (!found)
            throw ParseError("Cannot find the supplementary output option (Form 1C) in " + name +
                             "; the printout cannot be read.");
        // Without temperature simulation SES prints segment lines with the
        // airflow and velocity only; they fit none of the other layouts.
        for (sv l : lines) {
            int o;
            if (match_f1c_temperature(l, o)) {
                opt.aero_only = o == 0;
                break;
            }
        }
    }
    const size_t n = lines.size();
    size_t pos = 0;
    {
        const size_t limit = n >= 2 ? n - 2 : 0;
        size_t i = 0;
        while (i < limit && !match_f12(lines[i])) ++i;
        if (i >= limit) throw ParseError("Cannot find Form 12! Line variable " + std::to_string(i));
        pos = i + 1;
    }
    ScanState st;
    std::vector<ControlGroup> groups;     // Form 12
    std::optional<double> max_time;       // Form 13
    {
        size_t i = pos;
        bool started = false;
        while (i + 1 < n) {
            sv l = lines[i];
            ControlGroup g;
            if (match_sum_op(l, opt.abbreviated, opt.summary, &g)) groups.push_back(g);
            double t;
            if (!max_time && match_f13_max_time(l, t)) max_time = t;
            if (match_time(l, t)) {
                st.time = t;
                started = true;
                break;
            }
            ++i;
        }
        if (!started) {
            run_msg(gui, "Error in reading output file " + name + ". Simulation never started.");
            return out;
        }
        pos = i + 1;
    }

    // A printout cut short keeps its complete time steps and says where it ends.
    const PrintoutEnd end = printout_end(lines, pos - 1, opt.summary, simulation_end(groups, max_time));
    scan_time_steps(lines, pos, opt, st, end.scan_end);
    if (end.cut) run_msg(gui, cut_short_message(name, end));

    // Tables. Without any segment record there is no SSA and nothing to offer.
    std::vector<ResultTable> tables;
    if (!st.rec.segment.empty()) {
        tables = create_ss_dfs(st.rec, st.duplicate, titles.titles, version, meta);
        ResultTable& sst = tables[1];
        if (ambient) {
            sst.add_column(calculate_actual_airflow(sst, tables[0], *ambient, version));
        } else {
            run_msg(gui, "No ambient air dry-bulb temperature found in " + name +
                             "; Actual_Airflow_TW is left empty.");
            sst.add_column(Column::real("Actual_Airflow_TW", std::vector<double>(sst.rows(), NaN)));
        }
        if (opt.summary && !st.summary.segment.empty()) {
            std::vector<ResultTable> sum = build_summary_tables(st.summary, version);
            st.summary.clear();
            for (auto& t : sum) tables.push_back(std::move(t));
        }
    }
    out.data = create_dictionary_from_list(std::move(tables));

    if (conversion_setting == "IP_TO_SI" || conversion_setting == "SI_TO_IP")
        convert_output_units(conversion_setting, out.data, meta, gui);

    run_msg(gui, "Finished importing data from " + name + ".");
    return out;
}

}  // namespace

ParseResult parse_buffer(std::string_view bytes, const std::filesystem::path& file_path, StatusSink* gui,
                         std::string_view conversion_setting) {
    run_msg(gui, "Parsing data from " + file_path.filename().string() + ".");
    // The lines view `bytes` and `side`; records view the lines, so both live
    // until the tables are built.
    std::string side;
    const Lines lines = decode_lines(bytes, side);
    return parse_lines(lines, file_path, gui, conversion_setting);
}

ParseResult parse_file(const std::filesystem::path& file_path, StatusSink* gui,
                       std::string_view conversion_setting) {
    // A fresh process pays for every page it touches first: the buffers of a
    // parse come from large pages where the system has them.
    platform::prefer_large_pages_for_heap();
    // One read into an uninitialised buffer of the file's size.
    std::unique_ptr<char[]> buf;
    size_t size = 0;
    {
        check_printout_path(file_path);
        errno = 0;
        std::FILE* f = std::fopen(file_path.string().c_str(), "rb");
        if (!f) throw ParseError(cannot_open_message(file_path, errno));
        std::error_code ec;
        size_t cap = static_cast<size_t>(std::filesystem::file_size(file_path, ec));
        if (ec) cap = 0;
        buf.reset(new char[cap + 1]);
        platform::prefer_large_pages(buf.get(), cap + 1);
        size = std::fread(buf.get(), 1, cap, f);
        // A file that grew since its size was taken: read the rest.
        char more[65536];
        size_t k;
        while ((k = std::fread(more, 1, sizeof more, f)) > 0) {
            std::unique_ptr<char[]> bigger(new char[size + k + 1]);
            std::memcpy(bigger.get(), buf.get(), size);
            std::memcpy(bigger.get() + size, more, k);
            buf = std::move(bigger);
            size += k;
        }
        std::fclose(f);
    }
    return parse_buffer(sv(buf.get(), size), file_path, gui, conversion_setting);
}

}  // namespace tw
