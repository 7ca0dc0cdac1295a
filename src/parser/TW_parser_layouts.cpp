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

}  // namespace tw
