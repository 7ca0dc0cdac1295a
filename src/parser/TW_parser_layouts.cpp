// The line layouts of the time-step printouts and of the option lines the
// scan reads. Layouts are matched by hand-written cursors (scan_util.h), never
// by regular expressions; "blanks" are space, tab, form feed, vertical tab, CR
// and the line end.
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

#include "parser/TW_parser_scan.h"
#include "parser/columns.h"
#include "parser/scan_util.h"

namespace tw {

using scan::Cur;
using scan::is_blank;
using scan::is_digit;
using sv = std::string_view;

namespace {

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

bool match_sum_time(sv line, double* end_time) {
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
        if (!t.lit("SECONDS")) continue;
        if (end_time) {
            // The end time's middle character is its decimal point.
            std::string text(d.data(), static_cast<size_t>(t.p - d.data()) - 8);
            text[k] = '.';
            double v;
            bool whole;
            int64_t w;
            *end_time = parse_number(text, v, whole, w) ? v : 0.0;
        }
        return true;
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

// ------------------------------------------------------- SES's own columns
//
// The columns of the time-step lines as SES 4.1, its GF builds and OpenSES
// print them (0-based, end exclusive; the same in every printout read).

namespace {

using cols::KeySpec;
using cols::RowSpec;
using cols::Slot;

// "      1 -  1 -  1": section to column 12, segment to 17, sub-segment to 22.
constexpr KeySpec DETAIL_KEY{{{0, 12}, {14, 17}, {19, 22}}, 3, {13, 18}};
constexpr Slot DETAIL_VALUES[] = {{22, 36}, {36, 50}, {50, 66}, {66, 78}, {78, 90}, {90, 100}};
// "  101 -101": section to column 5, segment to 10.
constexpr KeySpec ABB_KEY{{{0, 5}, {7, 10}}, 2, {6, 0}};
// Airflow, velocity, then the temperatures of up to 8 sub-segments.
constexpr Slot ABB_VALUES[] = {{10, 25}, {25, 34}, {34, 44}, {44, 54}, {54, 64},  {64, 74},
                               {74, 84}, {84, 94}, {94, 104}, {104, 114}};
// "       101 -101 -  1": section to column 10, segment to 15, sub-segment to 20.
constexpr KeySpec WALL_KEY{{{0, 10}, {12, 15}, {17, 20}}, 3, {11, 16}};
constexpr Slot WALL_VALUES[] = {{20, 36}, {36, 56}, {56, 71}};
// "  1   1 1": train to column 3, route to 7, train type to 9.
constexpr KeySpec TRAIN_KEY{{{0, 3}, {3, 7}, {7, 9}}, 3, {0, 0}};
// Location .. heat rejected; IP printouts have no motor efficiency.
constexpr Slot TRAIN_VALUES_IP[] = {{9, 19},  {19, 26}, {26, 36},  {36, 46},   {46, 54},   {54, 67},  {67, 77},
                                    {77, 86}, {86, 96}, {96, 105}, {105, 114}, {114, 122}, {122, 130}};
constexpr Slot TRAIN_VALUES_SI[] = {{9, 19},  {19, 26}, {26, 34}, {34, 41},   {41, 48},   {48, 58},   {58, 66},
                                    {66, 75}, {75, 83}, {83, 90}, {90, 100}, {100, 110}, {110, 120}, {120, 130}};
// Mode, then auxiliaries .. auxiliary latent heat.
constexpr Slot TRAIN_SUP_VALUES[] = {{9, 13},  {13, 26}, {26, 41},  {41, 55},   {55, 71},   {71, 81},
                                     {81, 91}, {91, 101}, {101, 111}, {111, 121}, {121, 130}};
// Humidity and continuation lines of an abbreviated print.
constexpr Slot BLOCK_VALUES[] = {{34, 44}, {44, 54}, {54, 64}, {64, 74}, {74, 84}, {84, 94}, {94, 104}, {104, 114}};

constexpr RowSpec spec(const KeySpec* key, const Slot* values, size_t n, bool rest_blank) {
    RowSpec r;
    r.key = key;
    r.values = values;
    r.count = n;
    r.rest_blank = rest_blank;
    return r;
}

template <size_t N>
constexpr size_t count_of(const Slot (&)[N]) {
    return N;
}

// The route and train type of a train key read as the layout does where they
// touch ("  1  111": route 11, type 1).
void route_and_type(sv line, cols::Row& row) {
    if (row.key != cols::Key::Number) return;
    if (!is_digit(line[6]) || !is_digit(line[7])) return;
    sv both = trim_blanks(line.substr(3, 6));
    row.keys[1] = both.substr(0, both.size() - 1);
    row.keys[2] = both.substr(both.size() - 1);
}

}  // namespace

namespace {

// The view ends at column `end` of the line.
bool ends_at(sv line, sv field, size_t end) {
    return static_cast<size_t>(field.data() + field.size() - line.data()) == end;
}

}  // namespace

bool detail_fields_in_columns(sv line, const DetailFields& f) {
    if (!ends_at(line, f.segment, 17) || !ends_at(line, f.sub, 22)) return false;
    if (!f.sensible.empty() && !(ends_at(line, f.sensible, 36) && ends_at(line, f.latent, 50))) return false;
    if (!ends_at(line, f.air_temp, 66) || !ends_at(line, f.humidity, 78)) return false;
    if (!f.airflow.empty()) return ends_at(line, f.airflow, 90) && ends_at(line, f.air_velocity, 100) &&
                                   !cols::crosses(line, 100);
    for (size_t k = 78; k < 100 && k < line.size(); ++k)
        if (!is_blank(line[k])) return false;
    return true;
}

bool train_fields_in_columns(sv line, const TrainFields& f, bool si) {
    const Slot* v = si ? TRAIN_VALUES_SI : TRAIN_VALUES_IP;
    if (!ends_at(line, f[0], 3) || !ends_at(line, f[1], 7) || !ends_at(line, f[2], 9)) return false;
    if (si == f[12].empty()) return false;
    size_t k = 0;
    for (size_t q = 3; q < 17; ++q) {
        if (q == 12 && !si) continue;
        if (!ends_at(line, f[q], v[k++].end)) return false;
    }
    return !cols::crosses(line, 130);
}

bool table_line_key(sv line, bool abbreviated) {
    std::string_view keys[3];
    for (const KeySpec* k : {&DETAIL_KEY, &WALL_KEY, &TRAIN_KEY})
        if (cols::read_key_fields(line, *k, keys) != cols::Key::Absent) return true;
    return abbreviated && cols::read_key_fields(line, ABB_KEY, keys) != cols::Key::Absent;
}

bool detail_columns(sv line, cols::Row& row) {
    static constexpr RowSpec S = spec(&DETAIL_KEY, DETAIL_VALUES, count_of(DETAIL_VALUES), false);
    return cols::read_row(line, S, row);
}

bool abb_columns(sv line, cols::Row& row) {
    static constexpr RowSpec S = spec(&ABB_KEY, ABB_VALUES, count_of(ABB_VALUES), true);
    if (!cols::read_row(line, S, row)) return false;
    for (size_t k = 2; k < row.count; ++k)
        if (row.values[k].read != cols::Read::Blank) return true;
    return false;  // no temperature: an aerodynamics-only line
}

bool aero_columns(sv line, cols::Row& row) {
    static constexpr RowSpec S = spec(&ABB_KEY, ABB_VALUES, 2, true);
    return cols::read_row(line, S, row);
}

bool block_columns(sv line, cols::Row& row) {
    static constexpr RowSpec S = spec(nullptr, BLOCK_VALUES, count_of(BLOCK_VALUES), true);
    RowSpec s = S;
    s.label_may_be_blank = true;
    if (!cols::read_row(line, s, row)) return false;
    // The sub-segments printed: up to the last field that is not blank.
    while (row.count > 0 && row.values[row.count - 1].read == cols::Read::Blank) --row.count;
    return row.count > 0;
}

bool wall_columns(sv line, cols::Row& row) {
    static constexpr RowSpec S = spec(&WALL_KEY, WALL_VALUES, count_of(WALL_VALUES), true);
    return cols::read_row(line, S, row);
}

bool train_columns(sv line, bool si, cols::Row& row) {
    static constexpr RowSpec IP = spec(&TRAIN_KEY, TRAIN_VALUES_IP, count_of(TRAIN_VALUES_IP), false);
    static constexpr RowSpec SI = spec(&TRAIN_KEY, TRAIN_VALUES_SI, count_of(TRAIN_VALUES_SI), false);
    if (!cols::read_row(line, si ? SI : IP, row)) return false;
    route_and_type(line, row);
    return true;
}

bool train_sup_columns(sv line, cols::Row& row) {
    static constexpr RowSpec S = spec(&TRAIN_KEY, TRAIN_SUP_VALUES, count_of(TRAIN_SUP_VALUES), true);
    if (!cols::read_row(line, S, row)) return false;
    route_and_type(line, row);
    return true;
}

}  // namespace tw
