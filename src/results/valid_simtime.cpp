/*
 * Turns a requested simulation time into one held by the first index column of a result table. The
 * distinct non-NaN times are gathered in order of first appearance. A -1 or a request past the
 * last of them picks that last one, and an exact match is kept. Otherwise the first later listed
 * time is used and reported through run_msg. The text overload trims blanks and a leading '+',
 * parses with std::from_chars and passes the number on.
 */
#include "results/valid_simtime.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/blank.h"
#include "core/status.h"
#include "table/ResultTable.h"
#include "core/numtext.h"

namespace tw {

double valid_simtime(double requested, const ResultTable& table, StatusSink* gui) {
    if (table.index.empty() || table.index.front().size() == 0)
        throw std::invalid_argument("the results hold no simulation time");
    const Column& times = table.index.front();
    // Distinct times in order of first appearance.
    std::vector<double> listed;
    for (size_t r = 0; r < times.size(); ++r) {
        double t = times.as_double(r);
        if (std::isnan(t)) continue;
        // Skips the scan for a run of one repeated time; the scan catches repeats that are not
        // adjacent.
        if (listed.empty() || listed.back() != t) {
            bool seen = false;
            for (double u : listed) seen = seen || u == t;
            if (!seen) listed.push_back(t);
        }
    }
    if (listed.empty()) throw std::invalid_argument("the results hold no simulation time");
    const double last = listed.back();
    if (requested == -1.0 || requested > last) return last;
    for (double t : listed)
        if (t == requested) return t;
    for (double t : listed) {
        if (t > requested) {
            // E.g. listed {0, 100, 200} and request 150: there is no exact match, so 200 is
            // returned with a message.
            run_msg(gui, "Could not find requested simulation time. Using " + shortest_real(t));
            return t;
        }
    }
    // Only reached when a later time is listed before an earlier one and the
    // request lies past every time but not past the last listed one.
    return last;
}

double valid_simtime(std::string_view requested, const ResultTable& table, StatusSink* gui) {
    std::string_view s = trim_blanks(requested);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Text such as "500s" stops parsing early and fails the end check; "inf" parses but is not
    // finite.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        throw std::invalid_argument("the simulation time is not a number: " + std::string(requested));
    return valid_simtime(v, table, gui);
}

}  // namespace tw
