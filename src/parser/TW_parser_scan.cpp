// The time-step scan: walks the printout line by line, tries the line kinds in
// their order and collects the records. Numbers are converted once, while
// scanning, into the records.
#include <atomic>
#include <charconv>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/TW_parser_scan.h"
#include "core/two_parts.h"
#include "parser/columns.h"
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

// A field read by its columns, known to be a number.
void set_real_number(Records& r, size_t f, sv v) {
    double d;
    bool whole;
    int64_t w;
    if (fast_decimal(v, d) || parse_number(v, d, whole, w)) r.set_real(f, d);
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

// A line an abbreviated print continues on (humidities, further
// temperatures): 34 blank columns, then values. SES prints them from column
// 38 on; asterisks of a damaged first field begin at column 35.
bool block_line(sv line) {
    if (line.size() < 35) return false;
    for (size_t k = 0; k < 34; ++k)
        if (!is_blank(line[k])) return false;
    return !scan::is_empty_line(line);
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

using cols::Read;

class Scanner {
public:
    Scanner(const Lines& lines, size_t end, const ScanOptions& opt, ScanState& st)
        : lines_(lines), n_(std::min(end, lines.size())), st_(st), kinds_(chosen_line_kinds(opt)),
          si_(opt.version.state() == UnitState::SI), abbreviated_lines_(opt.abbreviated || opt.aero_only) {}

    // Scans from line i until a line at or past `stop` is reached (the lines
    // up to the end stay in view), and returns that line.
    size_t run(size_t i, size_t stop = static_cast<size_t>(-1)) {
        stop = std::min(stop, n_);
        while (i < stop) {
            sv line = lines_[i];
            if (scan::is_empty_line(line)) {
                ++i;
                continue;
            }
            i = dispatch(i, line);
        }
        return i;
    }

private:
    // The line in columns: each character one column (one pass per line).
    sv columns_of(sv line) {
        if (line.data() != columns_line_.data() || line.size() != columns_line_.size()) {
            columns_line_ = line;
            columns_ = cols::ascii_columns(line, scratch_);
        }
        return columns_;
    }

    // A value field read by its columns: a number, or a missing value noted
    // as damage at line i (0-based). `required`: a blank is damage too.
    void column_real(Records& r, size_t f, const cols::Field& v, size_t i, bool required = true) {
        if (v.read == Read::Number) {
            set_real_number(r, f, v.text);
        } else if (v.read == Read::Damaged || required) {
            st_.damage.field(i + 1);
        }
    }
    void column_int(Records& r, size_t f, const cols::Field& v, size_t i) {
        if (v.read == Read::Number && cols::is_digits(v.text)) set_int_field(r, f, v.text);
        else st_.damage.field(i + 1);
    }
    // A pair SES prints both or neither (heat, airflow and velocity): both
    // blank is "not printed".
    void column_pair(Records& r, size_t f, size_t g, const cols::Field& a, const cols::Field& b, size_t i) {
        if (a.read == Read::Blank && b.read == Read::Blank) return;
        column_real(r, f, a, i);
        column_real(r, g, b, i);
    }

    // A row read by its columns whose key is damaged is left out: its line
    // (0-based `j`) is named in the damage warning.
    bool left_out_if_damaged(size_t j) {
        if (row_.key != cols::Key::Damaged) return false;
        st_.damage.row(j + 1);
        return true;
    }

    void add_detail(const DetailFields& f) {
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
    }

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
                    // Most lines fit the layout with every field in its
                    // columns: read them at once.
                    DetailFields f;
                    const bool fits = match_detail_segment(line, f);
                    if (fits && detail_fields_in_columns(line, f)) {
                        add_detail(f);
                        return i + 1;
                    }
                    if (detail_columns(columns_of(line), row_)) {
                        if (left_out_if_damaged(i)) return i + 1;
                        Records& r = st_.rec.segment;
                        r.add_record();
                        set_int_field(r, S_SEGMENT, row_.keys[1]);
                        set_int_field(r, S_SUB, row_.keys[2]);
                        const cols::Field* v = row_.values;
                        column_pair(r, S_SENSIBLE, S_LATENT, v[0], v[1], i);
                        column_real(r, S_AIR_TEMP, v[2], i);
                        column_real(r, S_HUMIDITY, v[3], i);
                        column_pair(r, S_AIRFLOW, S_AIR_VELOCITY, v[4], v[5], i);
                        r.set_real(S_TIME, st_.time);
                        return i + 1;
                    }
                    if (!fits) break;
                    add_detail(f);
                    return i + 1;
                }
                case LineKind::AbbSegment: {
                    const sv cl = columns_of(line);
                    if (abb_columns(cl, row_)) {
                        // The fields are read after later lines: keep the line.
                        if (cl.data() == scratch_.data()) {
                            abb_copy_ = scratch_;
                            abb_columns(abb_copy_, row_);
                        }
                        return abbreviated_columns(i);
                    }
                    AbbFields f;
                    if (!match_abb_segment(line, f)) break;
                    return abbreviated(i, f);
                }
                case LineKind::AeroSegment: {
                    // Airflow and velocity of the segment; no temperature or
                    // humidity is printed, so those cells stay empty.
                    if (aero_columns(columns_of(line), row_)) {
                        if (left_out_if_damaged(i)) return i + 1;
                        Records& r = st_.rec.segment;
                        r.add_record();
                        set_int_field(r, S_SEGMENT, row_.keys[1]);
                        r.set_int(S_SUB, 1);
                        column_real(r, S_AIRFLOW, row_.values[0], i);
                        column_real(r, S_AIR_VELOCITY, row_.values[1], i);
                        r.set_real(S_TIME, st_.time);
                        return i + 1;
                    }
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
                    if (!take_wall(i)) break;
                    return run_of(i, [&](size_t j) { return take_wall(j); });
                }
                case LineKind::Train: {
                    if (!take_train(i)) break;
                    return run_of(i, [&](size_t j) { return take_train(j); });
                }
                case LineKind::TrainSup: {
                    if (!take_train_sup(i)) break;
                    if (st_.rec.first_train_sup_line == 0) st_.rec.first_train_sup_line = i + 1;
                    return run_of(i, [&](size_t j) { return take_train_sup(j); });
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
        // Fits no kind. A line with the key of a table line in SES's columns
        // is such a line damaged beyond reading: its row is left out.
        if (table_line_key(columns_of(line), abbreviated_lines_)) st_.damage.row(i + 1);
        return i + 1;
    }

    // A run: the line at i (taken already) and every following line that the
    // kind takes. The first line it does not take ends the run and is tested
    // like any other (a time line right after a run of train lines starts its
    // step).
    template <class Take>
    size_t run_of(size_t i, Take&& take) {
        size_t j = i + 1;
        while (j < n_ && take(j)) ++j;
        return j;
    }

    // The wall line at j, by its columns or its layout, as a record (or as a
    // row left out for a damaged key). False when it is no wall line.
    bool take_wall(size_t j) {
        sv l = lines_[j];
        Records& r = st_.rec.wall;
        if (wall_columns(columns_of(l), row_)) {
            if (left_out_if_damaged(j)) return true;
            r.add_record();
            set_int_field(r, W_SEGMENT, row_.keys[1]);
            set_int_field(r, W_SUB, row_.keys[2]);
            for (size_t q = 0; q < 3; ++q) column_real(r, W_TEMP + q, row_.values[q], j);
            r.set_real(W_TIME, st_.time);
            return true;
        }
        WallFields f;
        if (!match_wall(l, f)) return false;
        r.add_record();
        set_int_field(r, W_SEGMENT, f.segment);
        set_int_field(r, W_SUB, f.sub);
        set_real_field(r, W_TEMP, f.wall_temp);
        set_real_field(r, W_CONV, f.convection);
        set_real_field(r, W_RAD, f.radiation);
        r.set_real(W_TIME, st_.time);
        return true;
    }

    bool take_train(size_t j) {
        sv l = lines_[j];
        Records& r = st_.rec.train;
        TrainFields f;
        const bool fits = match_train(l, f);
        if (!(fits && train_fields_in_columns(l, f, si_)) && train_columns(columns_of(l), si_, row_)) {
            if (left_out_if_damaged(j)) return true;
            r.add_record();
            for (size_t q = 0; q < 3; ++q) set_int_field(r, q, row_.keys[q]);
            // IP printouts print no motor efficiency (field 12).
            size_t v = 0;
            for (size_t q = 3; q < 17; ++q) {
                if (q == 12 && !si_) continue;
                column_real(r, q, row_.values[v++], j);
            }
            r.set_real(TRAIN_TIME, st_.time);
            return true;
        }
        if (!fits) return false;
        r.add_record();
        for (size_t q = 0; q < 3; ++q) set_int_field(r, q, f[q]);
        for (size_t q = 3; q < 17; ++q) set_real_opt(r, q, f[q]);
        r.set_real(TRAIN_TIME, st_.time);
        return true;
    }

    bool take_train_sup(size_t j) {
        sv l = lines_[j];
        Records& r = st_.rec.train_sup;
        if (train_sup_columns(columns_of(l), row_)) {
            if (left_out_if_damaged(j)) return true;
            r.add_record();
            for (size_t q = 0; q < 3; ++q) set_int_field(r, q, row_.keys[q]);
            column_int(r, 3, row_.values[0], j);
            for (size_t q = 4; q < 14; ++q) column_real(r, q, row_.values[q - 3], j);
            r.set_real(TRAIN_SUP_TIME, st_.time);
            return true;
        }
        TrainSupFields f;
        if (!match_train_sup(l, f)) return false;
        r.add_record();
        for (size_t q = 0; q < 4; ++q) set_int_field(r, q, f[q]);
        for (size_t q = 4; q < 14; ++q) set_real_field(r, q, f[q]);
        r.set_real(TRAIN_SUP_TIME, st_.time);
        return true;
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
        sum_parser(block, st_.time, st_.summary, i);
        return next;
    }

    // The values of a humidity or continuation line: by SES's columns when
    // the line stands in them, else its words. True when read by columns.
    bool block_values(size_t at, std::vector<cols::Field>& out, std::string& buf) {
        out.clear();
        const sv line = lines_[at];
        if (block_columns(cols::ascii_columns(line, buf), block_row_)) {
            out.assign(block_row_.values, block_row_.values + block_row_.count);
            return true;
        }
        words_of(line, words_);
        for (sv w : words_) out.push_back({w, cols::is_number_text(w) ? Read::Number : Read::Damaged});
        return false;
    }

    // The humidity line of the temperature line at `temp_line`: the next
    // line an abbreviated print continues on (a page footer and header may
    // stand between). In SES's columns it is the next line after the page
    // furniture: when that line is none (its blank columns damaged), `found`
    // is false and the line is returned, so that no later segment's
    // humidities are taken.
    size_t humidity_line(size_t temp_line, bool& found) const {
        size_t h = temp_line + 1;
        if (in_columns_)
            while (h < n_ && is_page_furniture(lines_[h]) && !block_line(lines_[h])) ++h;
        else
            while (h < n_ && !block_line(lines_[h])) ++h;
        if (h >= n_)
            throw ParseError(ParseErrorKind::EndOfPrintout,
                             "Abbreviated segment print at line " + line_number_text(temp_line + 1) +
                                 " has no humidity line below it",
                             std::max<size_t>(lines_.size(), 1), "time step",
                             expected_at_end("the humidity line of the abbreviated print"));
        found = block_line(lines_[h]);
        return h;
    }

    // One group of an abbreviated print: a record per temperature, with the
    // humidity at the same place of the humidity line h.
    void abbreviated_group(size_t temp_line, size_t h, bool found, sv seg, const cols::Field& airflow,
                           const cols::Field& velocity, size_t& sub) {
        bool humidity_columns = true;
        if (found) humidity_columns = block_values(h, hums_, hums_buf_);
        // Below a print in SES's columns, a humidity line that does not stand
        // in them (text lost or added moves its values) gives no humidity:
        // every one is missing, noted at line h.
        if (!found || (in_columns_ && !humidity_columns)) {
            hums_.clear();
            humidity_columns = true;
        }
        if (!humidity_columns && hums_.size() < temps_.size()) {
            const std::string head = "Abbreviated segment print at line " + line_number_text(temp_line + 1) +
                                     " has " + std::to_string(temps_.size()) + " temperatures but its humidity line " +
                                     line_number_text(h + 1) + " has " + std::to_string(hums_.size()) + " values";
            throw ParseError(ParseErrorKind::UnexpectedLine, head, h + 1, "time step",
                             expected_found(std::to_string(temps_.size()) + " humidities", lines_[h]));
        }
        Records& r = st_.rec.segment;
        for (size_t q = 0; q < temps_.size(); ++q) {
            r.add_record();
            set_int_field(r, S_SEGMENT, seg);
            if (airflow.read == Read::Number) set_real_number(r, S_AIRFLOW, airflow.text);
            if (velocity.read == Read::Number) set_real_number(r, S_AIR_VELOCITY, velocity.text);
            if (temps_[q].read == Read::Number) set_word(r, S_AIR_TEMP, temps_[q].text);
            else st_.damage.field(temp_line + 1);
            r.set_int(S_SUB, static_cast<int64_t>(++sub));
            const Read hr = q < hums_.size() ? hums_[q].read : Read::Blank;
            if (hr == Read::Number) set_word(r, S_HUMIDITY, hums_[q].text);
            else st_.damage.field(h + 1);
            r.set_real(S_TIME, st_.time);
        }
    }

    // The continuation pairs after a full group of 8 whose humidity line is
    // h; returns the last line looked at.
    size_t abbreviated_continuations(size_t h, bool found, sv seg, const cols::Field& airflow,
                                     const cols::Field& velocity, size_t& sub) {
        size_t last = h;
        while (found && temps_.size() == 8) {
            // A continuation pair follows when the next line is a block line.
            // SES may break the page right there: the page's footer and
            // header lines are passed over before deciding.
            if (h + 1 >= n_) break;
            size_t c = h + 1;
            while (c < n_ && is_page_furniture(lines_[c])) ++c;
            if (c >= n_ || !block_line(lines_[c])) {
                last = c;  // the line that is no continuation
                break;
            }
            if (!block_values(c, temps_, temps_buf_) && in_columns_)
                for (cols::Field& v : temps_) v.read = Read::Damaged;  // their places are unknown
            bool found;
            h = humidity_line(c, found);
            abbreviated_group(c, h, found, seg, airflow, velocity, sub);
            last = h;
            if (!found) break;  // line h is tested again
        }
        return last;
    }

    // The abbreviated reading of the segment line at i that stands in SES's
    // columns (in row_). Returns the last line it looked at, which the scan
    // tests again.
    size_t abbreviated_columns(size_t i) {
        const cols::Row row = row_;
        // The sub-segments printed: up to the last temperature field that is
        // not blank.
        size_t n = row.count;
        while (n > 2 && row.values[n - 1].read == Read::Blank) --n;
        temps_.assign(row.values + 2, row.values + n);
        in_columns_ = true;
        bool found;
        const size_t h = humidity_line(i, found);
        if (row.key == cols::Key::Damaged) {
            st_.damage.row(i + 1);
            return h;  // the segment's continuation lines fit no kind
        }
        for (const cols::Field& v : {row.values[0], row.values[1]})
            if (v.read != Read::Number) st_.damage.field(i + 1);
        size_t sub = 0;
        abbreviated_group(i, h, found, row.keys[1], row.values[0], row.values[1], sub);
        return abbreviated_continuations(h, found, row.keys[1], row.values[0], row.values[1], sub);
    }

    // The abbreviated reading of a segment line that fits the layout but not
    // SES's columns: its words.
    size_t abbreviated(size_t i, const AbbFields& f) {
        words_of(lines_[i], words_);
        if (words_.size() < 2) return i + 1;  // cannot happen for a line that fits
        sv seg = words_[1];
        while (!seg.empty() && seg.front() == '-') seg.remove_prefix(1);
        // Words from the fifth on: the temperatures of at most 8 sub-segments.
        temps_.clear();
        for (size_t k = 4; k < std::min<size_t>(12, words_.size()); ++k)
            temps_.push_back({words_[k], cols::is_number_text(words_[k]) ? Read::Number : Read::Damaged});
        in_columns_ = false;
        bool found;
        const size_t h = humidity_line(i, found);
        const cols::Field airflow{f.airflow, Read::Number}, velocity{f.air_velocity, Read::Number};
        size_t sub = 0;
        abbreviated_group(i, h, found, seg, airflow, velocity, sub);
        return abbreviated_continuations(h, found, seg, airflow, velocity, sub);
    }

    const Lines& lines_;
    const size_t n_;
    ScanState& st_;
    std::vector<LineKind> kinds_;
    const bool si_;
    const bool abbreviated_lines_;  // abbreviated or aerodynamics-only segment lines are read
    std::vector<sv> words_;
    std::vector<cols::Field> temps_, hums_;
    std::vector<PressureGroup> groups_;
    bool in_columns_ = false;  // the abbreviated print read stands in SES's columns
    std::string scratch_, abb_copy_, temps_buf_, hums_buf_;  // lines in columns (see columns_of)
    sv columns_line_, columns_;
    cols::Row row_, block_row_;
};

}  // namespace

namespace {

// The records of `from`, scanned from a later line, after those of `st`,
// taken as they are (see Records::append).
void append_scan(ScanState& st, ScanState& from) {
    for (const auto& [name, list] : SCAN_RECORD_LISTS) (st.rec.*list).append(std::move(from.rec.*list));
    if (st.rec.first_train_sup_line == 0) st.rec.first_train_sup_line = from.rec.first_train_sup_line;
    SummaryRecords& s = st.summary;
    SummaryRecords& q = from.summary;
    for (const auto& [name, list] : SUMMARY_RECORD_LISTS) (s.*list).append(std::move(q.*list));
    s.missing.insert(s.missing.end(), q.missing.begin(), q.missing.end());
    s.damage.merge(q.damage);
    st.damage.merge(from.damage);
    st.duplicate = st.duplicate || from.duplicate;
    st.time = from.time;
}

}  // namespace

std::vector<size_t> time_step_pieces(const Lines& lines, size_t start, size_t end) {
    const size_t n = std::min(end, lines.size());
    std::vector<size_t> out;
    if (n <= start + 2) return out;
    // Two large pieces first, one for each thread, then smaller and smaller
    // ones, so that the thread that is done first takes more of what is left
    // (in per mille of the lines).
    static constexpr size_t AT[] = {300, 600, 700, 800, 850, 900, 930, 960, 980};
    double t;
    for (size_t at : AT) {
        size_t i = std::max(start + (n - start) * at / 1000, out.empty() ? start + 1 : out.back() + 1);
        while (i < n && !match_time(lines[i], t)) ++i;
        if (i >= n) break;
        out.push_back(i);
    }
    return out;
}

void scan_time_steps(const Lines& lines, size_t start, const ScanOptions& opt, ScanState& st, size_t end,
                     size_t split) {
    scan_time_steps(lines, start, opt, st, end, split == npos ? std::vector<size_t>{} : std::vector<size_t>{split});
}

void scan_time_steps(const Lines& lines, size_t start, const ScanOptions& opt, ScanState& st, size_t end,
                     const std::vector<size_t>& splits) {
    const size_t n = std::min(end, lines.size());
    // The pieces: from `start`, then from each split that is a time line
    // after the one before it.
    struct Piece {
        size_t from = 0, to = 0;  // lines; `to` is the next piece's time line
        double time = 0.0;        // of its first line, for pieces after the first
        ScanState state;
        std::optional<Scanner> scanner;
        size_t reached = 0;
        std::exception_ptr error;
    };
    std::vector<Piece> pieces(1);
    pieces[0].from = start;
    for (size_t split : splits) {
        double t;
        if (split <= pieces.back().from || split >= n || !match_time(lines[split], t)) continue;
        pieces.back().to = split;
        Piece& p = pieces.emplace_back();
        p.from = split;
        p.time = t;
        p.state.time = NaN;  // the piece's first time line is no repeat of a time before it
    }
    pieces.back().to = npos;
    if (pieces.size() == 1) {
        Scanner(lines, end, opt, st).run(start);
        return;
    }
    // Each piece is read into records of its own (the first into `st`) by
    // whichever of two threads is free; the records then follow in order. A
    // piece holds when the one before it ended exactly on its time line (no
    // block of that one reaches past it); otherwise that one scans on to the
    // end and the pieces after it are dropped.
    //
    // A thread that has read a piece adds to `st` the pieces that are ready,
    // in order, while the other thread reads on: a piece is ready when it and
    // the one before it are read without error and both hold (a piece that
    // does not hold is left with those after it, for the end). At most one
    // thread adds at a time.
    const auto holds = [&](size_t k) { return k + 1 == pieces.size() || pieces[k].reached == pieces[k].to; };
    const auto add = [&](size_t k) {
        const bool repeated = pieces[k].time == st.time;
        append_scan(st, pieces[k].state);
        if (repeated) st.duplicate = true;
    };
    std::mutex m;
    std::vector<char> done(pieces.size(), 0);
    size_t added = 1;     // pieces [1, added) are in `st`
    bool adding = false;  // a thread is adding pieces
    std::exception_ptr add_error;
    const auto add_ready = [&] {
        for (;;) {
            size_t k;
            {
                const std::lock_guard<std::mutex> lock(m);
                k = added;
                if (k >= pieces.size() || !done[k - 1] || !done[k] || pieces[k - 1].error || pieces[k].error ||
                    !holds(k - 1) || !holds(k)) {
                    adding = false;
                    return;
                }
            }
            add(k);
            const std::lock_guard<std::mutex> lock(m);
            added = k + 1;
        }
    };
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < pieces.size();) {
            Piece& p = pieces[k];
            try {
                p.scanner.emplace(lines, end, opt, k == 0 ? st : p.state);
                p.reached = p.scanner->run(p.from, p.to);
            } catch (...) {
                p.error = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(m);
                done[k] = 1;
                if (adding) continue;
                adding = true;
            }
            try {
                add_ready();
            } catch (...) {
                // Memory ran out while adding: `st` is half made, and nothing
                // more is added (`adding` stays set).
                add_error = std::current_exception();
            }
        }
    };
    std::exception_ptr unused_first, unused_later;
    if (!run_in_two_parts(work, work, unused_first, unused_later)) work();  // no second thread to be had
    if (add_error) std::rethrow_exception(add_error);
    // What is left, in order: the pieces before `added` held without error.
    for (size_t k = added > 1 ? added : 0; k < pieces.size(); ++k) {
        Piece& p = pieces[k];
        if (p.error) std::rethrow_exception(p.error);
        const bool piece_holds = holds(k);
        if (!piece_holds) p.scanner->run(p.reached);
        if (k > 0) add(k);
        if (!piece_holds) return;
    }
}

}  // namespace tw
