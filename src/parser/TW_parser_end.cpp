// A printout cut short: SES stopped or the disk filled before the end of the
// run. The complete time steps are kept and the engineer is told where the
// printout ends; a complete printout, and one whose execution SES suppressed,
// pass unchanged. A run SES stopped itself after simulation errors keeps the
// print SES made at the error.
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "parser/TW_ses_messages.h"
#include "parser/scan_util.h"
#include "core/blank.h"
#include "core/numtext.h"

namespace tw {

namespace {

using sv = std::string_view;

// "END OF SIMULATION", the line SES ends a finished run with.
bool run_ended(sv line) { return trim_blanks(line) == "END OF SIMULATION"; }

}  // namespace

bool match_f13_max_time(sv line, double& seconds) {
    scan::Cur c(line);
    sv d;
    if (!c.lit("MAXIMUM SIMULATION TIME") || !c.blanks() || !c.decimal(d) || !c.blanks() || !c.lit("SECONDS"))
        return false;
    bool whole;
    int64_t w;
    return parse_number(d, seconds, whole, w);
}

std::optional<double> simulation_end(const std::vector<ControlGroup>& groups, std::optional<double> max_time) {
    if (groups.empty()) return std::nullopt;
    double end = 0.0;  // the last print so far; the first group starts at 0
    for (const ControlGroup& g : groups) {
        if (!max_time || g.last_print <= *max_time) {
            end = g.last_print;
            continue;
        }
        // The maximum time falls inside this group: its last whole interval.
        if (g.interval_length > 0.0 && *max_time > end) {
            const double k = std::floor((*max_time - end) / g.interval_length + 1e-9);
            end += k * g.interval_length;
        }
        break;
    }
    return end;
}

PrintoutEnd printout_end(const Lines& lines, size_t first_time_line, bool summary, std::optional<double> end_time,
                         const std::vector<size_t>& suppressed_lines) {
    PrintoutEnd out;
    const size_t n = lines.size();
    if (!end_time || first_time_line >= n) return out;
    // The last time line (the first one is known to be one).
    size_t last = n;
    double last_time = 0.0;
    while (last > first_time_line && !match_time(lines[last - 1], last_time)) --last;
    if (last == first_time_line) return out;
    --last;
    for (size_t i : suppressed_lines)
        if (i >= first_time_line && i < n && execution_suppressed_by(lines[i])) return out;
    // A run SES finished ends with its run-ending line, or with SES's own last
    // words when it stopped the run at its last step.
    if (last_time >= *end_time)
        for (size_t i = last + 1; i < n; ++i)
            if (run_ended(lines[i]) || ses_stopped_the_run(lines[i])) return out;

    out.cut = true;
    out.end_time = *end_time;
    // A summary block after the last time line closes its step; the end of
    // the file may cut the block itself, so the scan stops before it.
    if (summary)
        for (size_t i = last + 1; i < n; ++i)
            if (match_sum_time(lines[i], &out.summary_time)) {
                out.scan_end = i;
                out.kept_time = last_time;
                out.summary_left_out = true;
                return out;
            }
    // SES stopped the run itself: its last words follow the complete print of
    // the system at the time of the error.
    for (size_t i = last + 1; i < n; ++i)
        if (ses_stopped_the_run(lines[i])) {
            out.scan_end = i;
            out.kept_time = last_time;
            return out;
        }
    // Otherwise the step of the last time line is dropped: the scan reads its
    // time line (so that a summary block before it ends where it always does)
    // and nothing after it. The step kept last is the one before.
    out.scan_end = last + 1;
    out.kept_time = last_time;  // nothing kept when the first step is cut
    for (size_t i = last; i > first_time_line;) {
        double t;
        if (match_time(lines[--i], t)) {
            out.kept_time = t;
            break;
        }
    }
    return out;
}

std::string cut_short_message(sv name, const PrintoutEnd& end) {
    std::string s = "Printout " + std::string(name) + " ends at " + seconds_text(end.kept_time) +
                    " s, before the end of the simulation (" + seconds_text(end.end_time) + " s)";
    if (end.summary_left_out) s += "; the summary at " + seconds_text(end.summary_time) + " s is left out";
    return s + ".";
}

}  // namespace tw
