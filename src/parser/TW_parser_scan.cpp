// The time-step scan: walks the printout line by line, tries the line kinds in
// their order and collects the records. Numbers are converted once, while
// scanning, into the records.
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


}  // namespace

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
    const bool ip = opt.version.state() == UnitState::IP;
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

}  // namespace tw
