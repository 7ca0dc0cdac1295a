/*
 * Turns one run's result tables, or several runs', into a PlotBook: a list of charts with their
 * points, the rows of an About sheet and notes on what could not be plotted. choose_plot_segments
 * first picks the segments, either from the request's lists or from the fire segments and the
 * fastest segments in SSA. plot_book and plot_book_of_runs then build time histories from SSA and
 * SST at those segments and profiles along each route at one settled time; plot_book also builds
 * train charts from TRA. The helpers read tables and columns by name and return empty results when
 * one is absent, so a missing table drops a chart rather than stopping the run. Route midpoints
 * come from the route functions and are matched to table rows by segment and subsegment.
 */
#include "analysis/TW_plot_data.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

#include "analysis/TW_route.h"
#include "core/numtext.h"
#include "results/valid_simtime.h"
#include "table/TW_constants.h"

namespace tw {

namespace {

std::string whole_text(int64_t v) { return std::to_string(v); }

// Joins the values with ", ". An empty list reads "none"; for example, {3, 7} gives "3, 7".
std::string list_text(const std::vector<int64_t>& v) {
    std::string out;
    for (int64_t s : v) out += (out.empty() ? "" : ", ") + whole_text(s);
    return out.empty() ? std::string("none") : out;
}

// Appends the values of `from` not yet in `to`, in order.
void add_new(std::vector<int64_t>& to, const std::vector<int64_t>& from) {
    // Each value is searched for in `to`, so the first occurrence and the original order are kept.
    // For example, `to` {2, 5} with `from` {5, 1, 2} gives {2, 5, 1}.
    for (int64_t s : from)
        if (std::find(to.begin(), to.end(), s) == to.end()) to.push_back(s);
}

// Looks up an index level by name and gives null when the table has no such level. Callers test
// for null before they read any rows.
const Column* level_or_null(const ResultTable& t, std::string_view name) {
    const size_t k = t.level_pos(name);
    return k == npos ? nullptr : &t.index[k];
}

// Works like level_or_null, but over the data columns rather than the index levels.
const Column* column_or_null(const ResultTable& t, std::string_view name) {
    const size_t k = t.col_pos(name);
    return k == npos ? nullptr : &t.columns[k];
}

// A table of the results, or null when it is absent or empty.
const ResultTable* table_of(const ResultSet& data, std::string_view code) {
    // An empty table counts as absent, so every caller that skips on null also skips a table with
    // no rows.
    const ResultTable* t = data.find(std::string(code));
    return t && !t->empty() ? t : nullptr;
}

// The fire segments: form 4 sources with a flame temperature above zero.
std::vector<int64_t> fire_segments(const OutputMetaData& meta) {
    std::vector<int64_t> out;
    const ResultTable* form4 = meta.table("form4_df");
    if (!form4) return out;
    const Column* segment = level_or_null(*form4, "Segment");
    const Column* flame = column_or_null(*form4, "flame_temperature");
    if (!segment || !flame) return out;
    for (size_t r = 0; r < form4->rows(); ++r) {
        // A row counts only when both values are present and the temperature is strictly positive.
        // A NaN temperature fails the > test and is skipped as well.
        if (flame->is_empty(r) || !(flame->as_double(r) > 0) || segment->is_empty(r)) continue;
        // Segment numbers are stored as doubles and truncated to integers. add_new drops the
        // repeats that several sources in one segment would give.
        add_new(out, {static_cast<int64_t>(segment->as_double(r))});
    }
    return out;
}

// The segments of SSA, each with its peak absolute Air_Velocity (NaN when it
// has no velocity), in the order of their first rows.
std::vector<std::pair<int64_t, double>> peak_velocities(const ResultTable& ssa) {
    std::vector<std::pair<int64_t, double>> out;
    const Column* segment = level_or_null(ssa, "Segment");
    const Column* velocity = column_or_null(ssa, "Air_Velocity");
    // Without a velocity column every segment still gets an entry, with a NaN peak, so
    // choose_plot_segments can still tell which segments exist.
    if (!segment) return out;
    std::map<int64_t, size_t> at;
    for (size_t r = 0; r < ssa.rows(); ++r) {
        if (segment->is_empty(r)) continue;
        const int64_t s = static_cast<int64_t>(segment->as_double(r));
        // `at` maps a segment to its slot in `out`, so `out` keeps the order of first rows while
        // lookups stay logarithmic. Only the first row of a segment adds a slot.
        auto [it, added] = at.emplace(s, out.size());
        if (added) out.emplace_back(s, std::nan(""));
        if (!velocity || velocity->is_empty(r)) continue;
        const double v = std::fabs(velocity->as_double(r));
        double& peak = out[it->second].second;
        // NaN means no value yet, so the first present velocity replaces it. For example,
        // velocities -4 and 3 give a peak of 4.
        if (std::isnan(peak) || v > peak) peak = v;
    }
    return out;
}

// The rows of `t` whose levels equal the values given, in time order.
struct Points {
    // x and y have the same length, and entries at the same index form one point.
    std::vector<double> x, y;
};
Points points_where(const ResultTable& t, const std::vector<std::pair<const Column*, double>>& where,
                    const Column& x, const Column& y) {
    std::vector<size_t> rows;
    for (size_t r = 0; r < t.rows(); ++r) {
        bool keep = !x.is_empty(r) && !y.is_empty(r);
        // Rows with an empty x or y are dropped first. Each level filter then compares the row's
        // value exactly, and the loop stops at the first mismatch.
        for (size_t k = 0; keep && k < where.size(); ++k) keep = where[k].first->as_double(r) == where[k].second;
        if (keep) rows.push_back(r);
    }
    // stable_sort keeps table order among rows with equal times, so repeated time stamps keep
    // their original sequence.
    std::stable_sort(rows.begin(), rows.end(), [&x](size_t a, size_t b) { return x.as_double(a) < x.as_double(b); });
    Points p;
    p.x.reserve(rows.size());
    p.y.reserve(rows.size());
    for (size_t r : rows) {
        p.x.push_back(x.as_double(r));
        p.y.push_back(y.as_double(r));
    }
    return p;
}

bool ip_units_of(const OutputMetaData& meta) {
    // Units follow the version that the metadata holds; without a version the results count as SI.
    const auto v = meta.find_ses_version();
    return v && v->holds_ip_units();
}

const std::string TIME_TITLE = "Time (s)";

// The subsegments of `segment` in SST, in ascending order.
std::vector<int64_t> subs_of(const ResultTable& sst, int64_t segment) {
    // The result is sorted ascending, so subsegment lines and charts come out in numeric order
    // whatever the table's row order.
    std::vector<int64_t> out;
    const Column* seg = level_or_null(sst, "Segment");
    const Column* sub = level_or_null(sst, "Sub");
    if (!seg || !sub) return out;
    for (size_t r = 0; r < sst.rows(); ++r)
        if (seg->as_double(r) == static_cast<double>(segment) && !sub->is_empty(r))
            add_new(out, {static_cast<int64_t>(sub->as_double(r))});
    std::sort(out.begin(), out.end());
    return out;
}

// One line of a time history: the rows of `code` at a segment (and
// subsegment), `column` against Time; an empty line when the table lacks it.
PlotSeries history(const ResultSet& data, std::string_view code, const std::string& column, int64_t segment,
                   std::optional<int64_t> sub, std::string name) {
    PlotSeries s{std::move(name), {}, {}};
    const ResultTable* t = table_of(data, code);
    // Each missing table, level or column returns the named series with no points. Callers drop
    // any series whose x is empty.
    if (!t) return s;
    const Column* time = level_or_null(*t, "Time");
    const Column* seg = level_or_null(*t, "Segment");
    const Column* y = column_or_null(*t, column);
    if (!time || !seg || !y) return s;
    std::vector<std::pair<const Column*, double>> where{{seg, static_cast<double>(segment)}};
    // When a subsegment is given, the Sub level is required. A table without it gives an empty
    // line rather than mixing all subsegments together.
    if (sub) {
        const Column* sb = level_or_null(*t, "Sub");
        if (!sb) return s;
        where.emplace_back(sb, static_cast<double>(*sub));
    }
    Points p = points_where(*t, where, *time, *y);
    s.x = std::move(p.x);
    s.y = std::move(p.y);
    return s;
}

// A route's profile line at `time`: `column` of `code` at each midpoint,
// matched on (Segment, Sub) for subsegment midpoints or Segment alone.
PlotSeries profile(const ResultSet& data, std::string_view code, const std::string& column,
                   const std::vector<RouteMidpoint>& mids, int64_t route, double time, std::string name,
                   size_t* unmatched) {
    PlotSeries s{std::move(name), {}, {}};
    const ResultTable* t = table_of(data, code);
    if (!t) return s;
    const Column* tm = level_or_null(*t, "Time");
    const Column* seg = level_or_null(*t, "Segment");
    const Column* sub = level_or_null(*t, "Sub");
    const Column* y = column_or_null(*t, column);
    if (!tm || !seg || !y) return s;
    std::map<std::pair<int64_t, int64_t>, double> at;
    for (size_t r = 0; r < t->rows(); ++r) {
        // Only rows whose time equals the profile time exactly are taken. profile_time settles on
        // a time that SSA holds.
        if (tm->as_double(r) != time || y->is_empty(r)) continue;
        const int64_t k = static_cast<int64_t>(seg->as_double(r));
        // Without a Sub level every row is keyed on subsegment 0, so a midpoint matches only when
        // its sub is 0.
        const int64_t b = sub ? static_cast<int64_t>(sub->as_double(r)) : 0;
        // emplace keeps the first row for a repeated (segment, sub) key.
        at.emplace(std::make_pair(k, b), y->as_double(r));
    }
    // Midpoints keep their given order, and only those of `route` are used, so x follows the
    // midpoint list. Each midpoint with no value adds one to *unmatched, and the caller keeps that
    // count across routes.
    for (const RouteMidpoint& m : mids) {
        if (m.route != route) continue;
        const auto it = at.find({m.segment, m.sub});
        if (it == at.end()) {
            ++*unmatched;
            continue;
        }
        s.x.push_back(m.point);
        s.y.push_back(it->second);
    }
    return s;
}

// The routes in the order of their midpoints.
std::vector<int64_t> routes_in(const std::vector<RouteMidpoint>& mids) {
    std::vector<int64_t> out;
    // The first midpoint of each route fixes its place. For example, routes 2, 2, 1, 2 give {2,
    // 1}.
    for (const RouteMidpoint& m : mids) add_new(out, {m.route});
    return out;
}

struct RouteData {
    std::vector<RouteMidpoint> subs, segments;
};

// The route midpoints of a run; none (with the reason) when it has no routes.
std::optional<RouteData> route_data(const ResultSet& data, const OutputMetaData& meta, std::string* why) {
    // Any exception from the route functions, or a route list with no segments, becomes nullopt
    // with its message in *why. A run without routes therefore loses only its profiles.
    try {
        RouteData r{route_subsegment_midpoints(data, meta), route_segment_midpoints(meta)};
        if (r.segments.empty()) throw std::runtime_error("form 8F lists no route segment");
        return r;
    } catch (const std::exception& e) {
        *why = e.what();
        return std::nullopt;
    }
}

std::string time_text(double t) { return shortest_real(t) + " s"; }

// Builds the sheet name for a route's profile. For example, route 2 with Air_Temp gives "RT2
// Air_Temp"; its data sheet adds " data" to this name.
std::string profile_sheet(int64_t route, const char* quantity) {
    return "RT" + whole_text(route) + " " + quantity;
}

void note_unmatched(PlotBook& book, size_t unmatched, const std::string& what) {
    // A count of zero adds no note.
    if (unmatched == 0) return;
    book.notes.push_back("INFO: Plots: " + std::to_string(unmatched) + " midpoint(s) of " + what +
                         " have no value at the profile time and are left out.");
}

}  // namespace

PlotChoice choose_plot_segments(const std::vector<int64_t>& plot_segments,
                                const std::vector<int64_t>& lookup_segments, const ResultSet& data,
                                const OutputMetaData& meta) {
    // Peaks are read before the branch because both the fastest-segment ranking and the missing
    // check need them. With no SSA, peaks stays empty.
    PlotChoice c;
    const ResultTable* ssa = table_of(data, "SSA");
    std::vector<std::pair<int64_t, double>> peaks;
    if (ssa) peaks = peak_velocities(*ssa);
    if (!plot_segments.empty()) {
        c.from = PlotSegmentsFrom::PlotSegments;
        // add_new drops repeats in the named list but keeps its order; for example, {4, 2, 4}
        // gives {4, 2}.
        add_new(c.segments, plot_segments);
    } else if (!lookup_segments.empty()) {
        c.from = PlotSegmentsFrom::LookupSegments;
        add_new(c.segments, lookup_segments);
    } else {
        c.from = PlotSegmentsFrom::FireAndFastest;
        c.fire = fire_segments(meta);
        add_new(c.segments, c.fire);
        // The ranking leaves out segments without a velocity and the fire segments already chosen.
        std::vector<std::pair<int64_t, double>> ranked;
        for (const auto& p : peaks)
            if (!std::isnan(p.second) && std::find(c.segments.begin(), c.segments.end(), p.first) == c.segments.end())
                ranked.push_back(p);
        // The larger peak comes first, and ties go to the lower segment number. Example: fire {3}
        // with peaks 1:5, 2:7, 3:9 and 4:7 ranks 2, 4, 1, which gives segments {3, 2, 4, 1}.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        // At most FASTEST_SEGMENTS are appended, and fewer when fewer segments have a velocity.
        for (size_t k = 0; k < ranked.size() && k < FASTEST_SEGMENTS; ++k) c.segments.push_back(ranked[k].first);
    }
    // A chosen segment is missing when SSA has no row for it. Without SSA, every chosen segment is
    // missing.
    for (int64_t s : c.segments) {
        const bool found = std::any_of(peaks.begin(), peaks.end(), [s](const auto& p) { return p.first == s; });
        if (!found) c.missing.push_back(s);
    }
    return c;
}

std::string choice_reason(const PlotChoice& c) {
    std::string out;
    // Each source of the choice gives its own opening to the sentence; the missing list is
    // appended after it.
    switch (c.from) {
        case PlotSegmentsFrom::PlotSegments: out = "the segments named by the record's plot_segments"; break;
        case PlotSegmentsFrom::LookupSegments:
            out = "the segments named by the record's segments_2_lookup (plot_segments names none)";
            break;
        case PlotSegmentsFrom::FireAndFastest:
            out = "the segments holding a fire (" + list_text(c.fire) + ") and the " +
                  std::to_string(FASTEST_SEGMENTS) +
                  " other segments of largest peak absolute air velocity (the record names no segments)";
            break;
    }
    if (!c.missing.empty()) out += "; not in the results: " + list_text(c.missing);
    return out;
}

PlotRequest plot_request(const RunRequest& request) {
    PlotRequest r;
    r.plot_segments = request.plot_segments.get();
    // The lookup list is taken only when the summary names segments. Otherwise
    // choose_plot_segments sees it empty and falls through to the fire choice.
    if (request.summary.segments_given) r.lookup_segments = request.summary.segments.get();
    r.simtime = request.simtime.get();
    return r;
}

std::string axis_title(const std::string& label, const std::string& column, bool ip_units) {
    const ColumnUnit* u = column_unit(column);
    // A column without a catalogue unit gives the label alone, with no brackets.
    if (!u) return label;
    return label + " (" + std::string(ip_units ? u->ip : u->si) + ")";
}

double profile_time(const SimTime& requested, const ResultSet& data, StatusSink* gui) {
    // data.at is used, so SSA must be present. plot_book calls this only after table_of has found
    // SSA.
    const ResultTable& ssa = data.at("SSA");
    // A time given as text goes to the text form of valid_simtime; otherwise the number is
    // settled.
    return requested.text ? valid_simtime(*requested.text, ssa, gui) : valid_simtime(requested.number, ssa, gui);
}

// The steps run in a fixed order: About rows, then time histories, route profiles and trains.
// Charts join book.charts in that same order.
PlotBook plot_book(const ResultSet& data, const OutputMetaData& meta, const PlotRequest& request, StatusSink* gui) {
    PlotBook book;
    const bool ip = ip_units_of(meta);
    const PlotChoice choice = choose_plot_segments(request.plot_segments, request.lookup_segments, data, meta);
    // About rows keep their insertion order. Absent metadata gives a row with empty text, not a
    // missing row.
    book.about.emplace_back("Source file", meta.has_file_path() ? meta.file_path().filename().string() : "");
    book.about.emplace_back("File time", meta.contains("file_time") ? meta.file_time() : "");
    book.about.emplace_back("Units", meta.find_ses_version() ? meta.ses_version().text() : "");
    book.about.emplace_back("Segments", list_text(choice.segments));
    book.about.emplace_back("Chosen as", choice_reason(choice));
    if (!choice.missing.empty())
        book.notes.push_back("INFO: Plots: segment(s) " + list_text(choice.missing) + " are not in the results.");

    // Time histories.
    const std::pair<const char*, const char*> ssa_charts[] = {{"Airflow", "Airflow"}, {"Air_Velocity", "Air velocity"}};
    // Each SSA quantity gets one chart with one line per chosen segment. Segments with no points
    // are left out, and a chart with no lines is dropped.
    for (const auto& [column, label] : ssa_charts) {
        PlotChart c{column, std::string(label) + " at the chosen segments", TIME_TITLE,
                    axis_title(label, column, ip), {}};
        for (int64_t s : choice.segments) {
            PlotSeries line = history(data, "SSA", column, s, std::nullopt, "Segment " + whole_text(s));
            if (!line.x.empty()) c.series.push_back(std::move(line));
        }
        if (!c.series.empty()) book.charts.push_back(std::move(c));
    }
    // Air_Temp comes from SST only, with one line per subsegment of each chosen segment, named for
    // example "Segment 5-2".
    if (const ResultTable* sst = table_of(data, "SST")) {
        PlotChart c{"Air_Temp", "Air temperature at the subsegments of the chosen segments", TIME_TITLE,
                    axis_title("Air temperature", "Air_Temp", ip), {}};
        for (int64_t s : choice.segments)
            for (int64_t b : subs_of(*sst, s)) {
                PlotSeries line = history(data, "SST", "Air_Temp", s, b, "Segment " + whole_text(s) + "-" + whole_text(b));
                if (!line.x.empty()) c.series.push_back(std::move(line));
            }
        if (!c.series.empty()) book.charts.push_back(std::move(c));
    }

    // Profiles along each route.
    std::string why;
    // Route data is sought only when SSA exists, because profile_time below reads SSA. Without
    // SSA, `why` stays empty and the note ends at "data.".
    const std::optional<RouteData> routes = table_of(data, "SSA") ? route_data(data, meta, &why) : std::nullopt;
    if (!routes) {
        book.notes.push_back("INFO: Plots: no profiles along the routes, because the output has no route data" +
                             (why.empty() ? std::string(".") : " (" + why + ")."));
    } else {
        // One profile time, settled once, serves every route and is shown on the About sheet.
        const double t = profile_time(request.simtime, data, gui);
        book.about.emplace_back("Profile time", time_text(t));
        // The counts add up over all routes, so each quantity gets one note covering every route's
        // unmatched midpoints.
        size_t unmatched_t = 0, unmatched_v = 0;
        // Routes come from the segment midpoints in first-appearance order. Each route gives up to
        // two charts: temperature at the subsegment midpoints and velocity at the segment
        // midpoints. Each chart is dropped when its line has no points.
        for (int64_t route : routes_in(routes->segments)) {
            PlotChart temp{profile_sheet(route, "Air_Temp"),
                           "Air temperature along route " + whole_text(route) + " at " + time_text(t),
                           axis_title("Chainage", "Location", ip), axis_title("Air temperature", "Air_Temp", ip), {}};
            PlotSeries line = profile(data, "SST", "Air_Temp", routes->subs, route, t, "Time " + time_text(t),
                                      &unmatched_t);
            if (!line.x.empty()) temp.series.push_back(std::move(line));
            if (!temp.series.empty()) book.charts.push_back(std::move(temp));
            PlotChart vel{profile_sheet(route, "Air_Velocity"),
                          "Air velocity along route " + whole_text(route) + " at " + time_text(t),
                          axis_title("Chainage", "Location", ip), axis_title("Air velocity", "Air_Velocity", ip), {}};
            line = profile(data, "SSA", "Air_Velocity", routes->segments, route, t, "Time " + time_text(t),
                           &unmatched_v);
            if (!line.x.empty()) vel.series.push_back(std::move(line));
            if (!vel.series.empty()) book.charts.push_back(std::move(vel));
        }
        note_unmatched(book, unmatched_t, "subsegments");
        note_unmatched(book, unmatched_v, "segments");
    }

    // Trains.
    if (const ResultTable* tra = table_of(data, "TRA")) {
        const Column* time = level_or_null(*tra, "Time");
        const Column* train = level_or_null(*tra, "Train_Number");
        const Column* route = column_or_null(*tra, "Route_Number");
        // The train numbers, with repeats dropped and sorted ascending, fix the order of the
        // lines.
        std::vector<int64_t> trains;
        if (train)
            for (size_t r = 0; r < tra->rows(); ++r)
                if (!train->is_empty(r)) add_new(trains, {static_cast<int64_t>(train->as_double(r))});
        std::sort(trains.begin(), trains.end());
        const std::pair<const char*, const char*> train_charts[] = {{"Speed", "Train speed"},
                                                                    {"Location", "Train path"}};
        for (const auto& [column, label] : train_charts) {
            const Column* y = column_or_null(*tra, column);
            // A chart needs Time, Train_Number and its own column; a missing column skips only
            // that chart.
            if (!time || !train || !y) continue;
            const bool path = std::string_view(column) == "Location";
            PlotChart c{label, std::string(label) + (path ? " (front of each train along its route)" : ""),
                        TIME_TITLE,
                        path ? axis_title("Train front location", column, ip) : axis_title("Speed", column, ip),
                        {}};
            for (int64_t n : trains) {
                // Each train's points are its rows in time order, found with the same filter as
                // the histories.
                const Points p = points_where(*tra, {{train, static_cast<double>(n)}}, *time, *y);
                if (p.x.empty()) continue;
                std::string name = "Train " + whole_text(n);
                if (path && route) {
                    // The route label comes from the first of the rows that rows_where_level_eq
                    // returns for the train. An empty route there leaves the plain name.
                    const std::vector<size_t> rows = tra->rows_where_level_eq("Train_Number", static_cast<double>(n));
                    if (!rows.empty() && !route->is_empty(rows.front()))
                        name += " (route " + whole_text(static_cast<int64_t>(route->as_double(rows.front()))) + ")";
                }
                c.series.push_back({std::move(name), p.x, p.y});
            }
            if (!c.series.empty()) book.charts.push_back(std::move(c));
        }
    }
    return book;
}

// The first run decides the units, the segment choice, the subsegments and the route list. The
// other runs only add lines, so a segment absent from a later run simply lacks that run's line.
PlotBook plot_book_of_runs(const std::vector<PlotRun>& runs, const PlotRequest& request, StatusSink* gui) {
    // An empty run list throws instead of giving an empty book, since the code reads the first
    // run.
    if (runs.empty()) throw std::invalid_argument("there are no runs to plot");
    PlotBook book;
    const PlotRun& first = runs.front();
    const bool ip = ip_units_of(*first.meta);
    const PlotChoice choice =
        choose_plot_segments(request.plot_segments, request.lookup_segments, *first.data, *first.meta);
    std::string names;
    for (const PlotRun& r : runs) names += (names.empty() ? "" : ", ") + r.name;
    book.about.emplace_back("Runs", names);
    book.about.emplace_back("Units", first.meta->find_ses_version() ? first.meta->ses_version().text() : "");
    book.about.emplace_back("Segments", list_text(choice.segments));
    book.about.emplace_back("Chosen as", choice_reason(choice) + ", chosen from " + first.name);

    // Time histories, one chart per segment (per subsegment for Air_Temp).
    const ResultTable* first_sst = table_of(*first.data, "SST");
    // Charts are grouped by segment: Airflow and Air_Velocity, then each subsegment's Air_Temp.
    // Sheet names such as "Airflow 12" and "Air_Temp 12-3" differ per segment and subsegment.
    for (int64_t s : choice.segments) {
        const std::pair<const char*, const char*> ssa_charts[] = {{"Airflow", "Airflow"},
                                                                  {"Air_Velocity", "Air velocity"}};
        for (const auto& [column, label] : ssa_charts) {
            PlotChart c{std::string(column) + " " + whole_text(s), std::string(label) + " at segment " + whole_text(s),
                        TIME_TITLE, axis_title(label, column, ip), {}};
            for (const PlotRun& r : runs) {
                PlotSeries line = history(*r.data, "SSA", column, s, std::nullopt, r.name);
                if (!line.x.empty()) c.series.push_back(std::move(line));
            }
            if (!c.series.empty()) book.charts.push_back(std::move(c));
        }
        // Subsegments come from the first run's SST. Without it, no run gets Air_Temp charts.
        if (!first_sst) continue;
        for (int64_t b : subs_of(*first_sst, s)) {
            const std::string where = whole_text(s) + "-" + whole_text(b);
            PlotChart c{"Air_Temp " + where, "Air temperature at subsegment " + where, TIME_TITLE,
                        axis_title("Air temperature", "Air_Temp", ip), {}};
            for (const PlotRun& r : runs) {
                PlotSeries line = history(*r.data, "SST", "Air_Temp", s, b, r.name);
                if (!line.x.empty()) c.series.push_back(std::move(line));
            }
            if (!c.series.empty()) book.charts.push_back(std::move(c));
        }
    }

    // Profiles along the first run's routes, each run at its own time and
    // along its own route data.
    std::string why;
    const std::optional<RouteData> routes =
        table_of(*first.data, "SSA") ? route_data(*first.data, *first.meta, &why) : std::nullopt;
    // Without the first run's route data no profile chart is made, so the book is returned here
    // with the time histories alone.
    if (!routes) {
        book.notes.push_back("INFO: Plots: no profiles along the routes, because " + first.name +
                             " has no route data" + (why.empty() ? std::string(".") : " (" + why + ")."));
        return book;
    }
    std::vector<double> times;
    std::vector<std::optional<RouteData>> own;
    std::string time_list;
    // Each run settles its own profile time against its own SSA. The first run reuses the route
    // data already read, and the others read their own. A run without routes gets a note and no
    // profile line.
    for (size_t k = 0; k < runs.size(); ++k) {
        const PlotRun& r = runs[k];
        times.push_back(profile_time(request.simtime, *r.data, gui));
        time_list += (time_list.empty() ? "" : ", ") + r.name + " " + time_text(times.back());
        std::string own_why;
        own.push_back(k == 0 ? routes : route_data(*r.data, *r.meta, &own_why));
        if (!own.back())
            book.notes.push_back("INFO: Plots: " + r.name + " has no route data and no line on the profiles" +
                                 (own_why.empty() ? std::string(".") : " (" + own_why + ")."));
    }
    book.about.emplace_back("Profile times", time_list);
    size_t unmatched_t = 0, unmatched_v = 0;
    // The routes come from the first run. A later run's line holds only its own midpoints on that
    // route number, and its unmatched midpoints add to the shared counts.
    for (int64_t route : routes_in(routes->segments)) {
        PlotChart temp{profile_sheet(route, "Air_Temp"), "Air temperature along route " + whole_text(route),
                       axis_title("Chainage", "Location", ip), axis_title("Air temperature", "Air_Temp", ip), {}};
        PlotChart vel{profile_sheet(route, "Air_Velocity"), "Air velocity along route " + whole_text(route),
                      axis_title("Chainage", "Location", ip), axis_title("Air velocity", "Air_Velocity", ip), {}};
        for (size_t k = 0; k < runs.size(); ++k) {
            if (!own[k]) continue;
            // Each line's name joins the run's name, " at " and its profile time.
            const std::string name = runs[k].name + " at " + time_text(times[k]);
            PlotSeries t = profile(*runs[k].data, "SST", "Air_Temp", own[k]->subs, route, times[k], name, &unmatched_t);
            if (!t.x.empty()) temp.series.push_back(std::move(t));
            PlotSeries v =
                profile(*runs[k].data, "SSA", "Air_Velocity", own[k]->segments, route, times[k], name, &unmatched_v);
            if (!v.x.empty()) vel.series.push_back(std::move(v));
        }
        if (!temp.series.empty()) book.charts.push_back(std::move(temp));
        if (!vel.series.empty()) book.charts.push_back(std::move(vel));
    }
    note_unmatched(book, unmatched_t, "subsegments");
    note_unmatched(book, unmatched_v, "segments");
    return book;
}

}  // namespace tw
