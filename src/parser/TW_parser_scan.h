// The time-step scan of a printout: the line layouts and the scan loop.
//
// Every matcher tests one line (with or without its "\n") and returns false
// when the line does not fit its layout. Field views point into the line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/TW_parser.h"
#include "parser/scan_util.h"

namespace tw {

// The line kinds of the time-step printouts, in trial order.
// AeroSegment is the segment line of a printout without temperature simulation
// (airflow and velocity only); it is tested only for such printouts.
enum class LineKind : uint8_t { Time, PData, DetailSegment, AbbSegment, Wall, Train, TrainSup, SumTime, Fluid, AeroSegment };
inline constexpr size_t LINE_KIND_COUNT = 9;
const char* line_kind_key(LineKind k);  // "time", "p_data", ... as in the printout's table of kinds

// The lines of raw printout bytes, the same as split_lines(decode_printout(bytes)),
// but only lines holding a CR or a byte above 0x7F are decoded, into `side`;
// the others view `bytes`. Both must outlive the lines. Printouts of
// `parallel_from` bytes or more are read in two halves on two threads.
// `leads`, when given, gets one byte a line: the line's first character that
// is not a blank (the first byte of its UTF-8), NUL for a line of blanks.
inline constexpr size_t PARALLEL_DECODE_BYTES = size_t{1} << 20;
Lines decode_lines(std::string_view bytes, std::string& side, size_t parallel_from = PARALLEL_DECODE_BYTES,
                   std::string* leads = nullptr);

// ---- Input-verification lines the scan itself reads ----
bool match_f1c(std::string_view line, int& option);
bool match_f12(std::string_view line);
// A control group of Form 12: the length of its intervals and the time of its
// last print (seconds).
struct ControlGroup {
    double interval_length = 0.0, last_print = 0.0;
};
// A control-group row of Form 12: the number of abbreviated prints and the
// summary option set the flags; `group` (when given) receives the group.
bool match_sum_op(std::string_view line, bool& abbreviated, bool& summary, ControlGroup* group = nullptr);
// Form 13 "MAXIMUM SIMULATION TIME", blanks, a decimal, blanks, "SECONDS".
bool match_f13_max_time(std::string_view line, double& seconds);

// ---- Time-step lines ----
bool match_time(std::string_view line, double& time);
// `end_time` (when given) receives the time the summary ends at.
bool match_sum_time(std::string_view line, double* end_time = nullptr);

struct PressureGroup {
    std::string_view section, pressure;
};
// The pressure groups of a section pressure line (none when the line does not
// begin with one), searched from left to right without overlap.
size_t match_p_data(std::string_view line, std::vector<PressureGroup>& out);

struct DetailFields {
    std::string_view segment, sub, sensible, latent, air_temp, humidity, airflow, air_velocity;
};
bool match_detail_segment(std::string_view line, DetailFields& f);

struct AbbFields {
    std::string_view airflow, air_velocity;
};
bool match_abb_segment(std::string_view line, AbbFields& f);

// Segment line of a printout without temperature simulation: section - segment,
// airflow, velocity, and nothing else before the line end.
struct AeroFields {
    std::string_view segment, airflow, air_velocity;
};
bool match_aero_segment(std::string_view line, AeroFields& f);

// Form 1C "TEMPERATURE / HUMIDITY SIMULATION OPTION" with its digit.
bool match_f1c_temperature(std::string_view line, int& option);

struct WallFields {
    std::string_view segment, sub, wall_temp, convection, radiation;
};
bool match_wall(std::string_view line, WallFields& f);

// Train line: Train_Number .. Heat_Reject (17 fields, Motor_Eff may be empty).
using TrainFields = std::array<std::string_view, 17>;
bool match_train(std::string_view line, TrainFields& f);

// Train supplementary line: Train_Number .. Aux_Latent (14 fields).
using TrainSupFields = std::array<std::string_view, 14>;
bool match_train_sup(std::string_view line, TrainSupFields& f);
extern const std::array<const char*, 14> TRAIN_SUP_FIELDS;

struct FluidFields {
    std::string_view segment, sub, fluid_temp, heat_absorbed;
};
bool match_fluid(std::string_view line, FluidFields& f);

// Route number and train type number where they may touch: "1 1", "11 1",
// "111" (route 11, type 1). The readings to try, in order: both runs whole
// when one blank separates them, then the last digit of the first run alone.
struct RouteType {
    std::string_view route, type;
    const char* end;
};
size_t route_type_candidates(const char* p, const char* e, RouteType out[2]);

// Reads the route and type numbers at c in each of their readings and the
// fields after them with `rest(cursor, f)`; the first reading that `rest`
// accepts gives f[1] (route) and f[2] (type).
template <class Fields, class Rest>
bool match_route_type_then(scan::Cur c, Fields& f, Rest&& rest) {
    RouteType rt[2];
    const size_t n = route_type_candidates(c.p, c.e, rt);
    for (size_t k = 0; k < n; ++k) {
        scan::Cur t = c;
        t.p = rt[k].end;
        if (rest(t, f)) {
            f[1] = rt[k].route;
            f[2] = rt[k].type;
            return true;
        }
    }
    return false;
}

// ---- Time-step lines in SES's columns (a line that does not stand in them
// gives false and is read by the layouts above) ----
namespace cols {
struct Row;
}
bool detail_columns(std::string_view line, cols::Row& row);     // 6 values
bool abb_columns(std::string_view line, cols::Row& row);        // airflow, velocity, 8 temperatures
bool aero_columns(std::string_view line, cols::Row& row);       // airflow, velocity
bool block_columns(std::string_view line, cols::Row& row);      // humidities or temperatures, up to 8
bool wall_columns(std::string_view line, cols::Row& row);       // 3 values
// The key of a detailed segment, wall or train line (or, with `abbreviated`,
// of an abbreviated or aerodynamics-only segment line) in SES's columns: a
// line that has one but fits no layout is a damaged row.
bool table_line_key(std::string_view line, bool abbreviated);
// A line that fits the layout with every field printed ending where SES's
// columns end it and nothing in the fields not printed: the layout's
// reading is the columns' reading.
bool detail_fields_in_columns(std::string_view line, const DetailFields& f);
bool train_fields_in_columns(std::string_view line, const TrainFields& f, bool si);
bool train_columns(std::string_view line, bool si, cols::Row& row);  // 13 (IP) or 14 (SI) values
bool train_sup_columns(std::string_view line, cols::Row& row);  // 11 values

// ---- The scan ----
struct ScanOptions {
    int supplementary_option = 0;
    bool summary = false;
    bool abbreviated = false;
    bool aero_only = false;  // temperature simulation bypassed (Form 1C option 0)
    SesVersion version = UnitState::SI;
};
// The kinds tested for these options, in trial order.
std::vector<LineKind> chosen_line_kinds(const ScanOptions& opt);

struct ScanState {
    ScanRecords rec;
    SummaryRecords summary;
    DamageLog damage;  // time-step lines; the summary blocks keep their own
    double time = 0.0;
    bool duplicate = false;
    ScanState();
};

// Scans lines[start..end) (to the end of the file when `end` is npos),
// collecting records; `lines` is the whole printout (line numbers count from
// its first line). Throws ParseError on an abbreviated block without its
// humidity line, or whose humidity line, not in SES's columns, holds fewer
// values than temperatures. With `splits`, lines of time steps between them
// in ascending order, the pieces they start are read on two threads; the
// records are the same as without. (One split: `split`; npos for none.)
void scan_time_steps(const Lines& lines, size_t start, const ScanOptions& opt, ScanState& st,
                     size_t end = static_cast<size_t>(-1), size_t split = static_cast<size_t>(-1));
void scan_time_steps(const Lines& lines, size_t start, const ScanOptions& opt, ScanState& st, size_t end,
                     const std::vector<size_t>& splits);
// Where the pieces of lines[start..end) after the first begin (time lines):
// two large pieces, then ever smaller ones.
std::vector<size_t> time_step_pieces(const Lines& lines, size_t start, size_t end);
// Printouts with at least this many lines of time steps are scanned in pieces.
inline constexpr size_t PARALLEL_SCAN_LINES = 40000;

// ---- A printout cut short ----
// Where the time-step part of a printout ends. A printout whose last time
// line lies before the time of the last print of Form 12 (`end_time`), or
// that lacks the line "END OF SIMULATION" SES ends every run with, was cut
// short (disk full, SES stopped), unless SES suppressed the execution. Its
// complete time steps are kept: the scan stops before the step of the last
// time line (whose lines the end of the file may cut), or, when a summary
// block closes that step, before the summary block (which the end of the
// file may cut). `suppressed_lines`: the lines that may say SES suppressed the
// execution (SesMessages::suppressed_lines); no other line is looked at for it.
struct PrintoutEnd {
    size_t scan_end = static_cast<size_t>(-1);  // the scan reads the lines before this one
    bool cut = false;
    double kept_time = 0.0;  // the time of the last step kept
    double end_time = 0.0;   // the time the simulation was to end
    bool summary_left_out = false;  // the summary block after the last step is not read
    double summary_time = 0.0;      // its time
};
PrintoutEnd printout_end(const Lines& lines, size_t first_time_line, bool summary, std::optional<double> end_time,
                         const std::vector<size_t>& suppressed_lines);
// The time of the simulation's last print: the last print of the last control
// group, or, when the maximum simulation time of Form 13 stops the run
// sooner, the last print of the groups' intervals at or before it. Nullopt
// without control groups.
std::optional<double> simulation_end(const std::vector<ControlGroup>& groups, std::optional<double> max_time);
// "Printout NAME ends at T s, before the end of the simulation (E s)." and,
// when the summary block after the last step is left out, before the period
// "; the summary at S s is left out".
std::string cut_short_message(std::string_view name, const PrintoutEnd& end);

// ---- Assembly helpers ----
void delete_duplicate_pit(ResultTable& pit, ResultTable& ssp, ResultTable& tra);

}  // namespace tw
