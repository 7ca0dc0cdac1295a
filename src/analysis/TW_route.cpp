/*
 * Builds one table per result code and train route, placing each row at a distance along its
 * route. Subsegment midpoints come from form 8F's segment ends, divided by the number of
 * subsegments SST has at its last time. Section midpoints come from form 8F's section table.
 * create_route_data joins each code's rows to one route's midpoints and reshapes them with
 * format_df. create_route_excel writes the set beside the output under the stem with "-Routes"
 * added, and skips outputs without train data.
 */
#include "analysis/TW_route.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/numtext.h"
#include "table/metadata.h"
#include "results/TW_Excel_R01.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// SIFromIP multiplies a point by this factor, e.g. 1000 ft becomes 304.8 m, and IPFromSI divides
// by it.
constexpr double METRES_PER_FOOT = 0.3048;

// One midpoint of a route: a subsegment (segment, sub) or a section (segment
// holds the section, sub is 0).
using Mid = RouteMidpoint;

// Reads a cell and truncates it toward zero, e.g. 3.7 gives 3. An empty cell (NaN) throws instead,
// naming the column.
int64_t whole(const Column& c, size_t r) {
    const double v = c.as_double(r);
    if (std::isnan(v)) throw std::runtime_error("column " + c.name + " has an empty cell");
    return static_cast<int64_t>(v);
}

// A missing table and an empty one both throw, so callers can rely on the table having at least
// one row.
const ResultTable& form_table(const OutputMetaData& meta, const char* key) {
    const ResultTable* t = meta.table(key);
    if (!t || t->rows() == 0) throw std::runtime_error(std::string("the output has no ") + key + " table");
    return *t;
}

// The rows of `t` on one route: for each row whose keys (the named levels)
// match a midpoint, the row number and the midpoint (a row matching several
// midpoints appears once for each; SA rows thus repeat for every subsegment).
struct Matches {
    // Parallel to mids: entry i pairs row rows[i] of the table with the midpoint mids[i].
    std::vector<size_t> rows;
    std::vector<const Mid*> mids;
};

// Each row's key is its key levels cast to int64, in the order of `keys`, and must have the same
// length as the lookup's keys. Rows with no matching midpoint are dropped. Kept rows stay in the
// table's order. A row matching several midpoints is repeated in the multimap's order for equal
// keys, which is their insertion order.
Matches match_rows(const ResultTable& t, const std::vector<const Column*>& keys,
                   const std::multimap<std::vector<int64_t>, const Mid*>& lookup) {
    Matches m;
    std::vector<int64_t> key(keys.size());
    for (size_t r = 0; r < t.rows(); ++r) {
        for (size_t k = 0; k < keys.size(); ++k) key[k] = static_cast<int64_t>(keys[k]->as_double(r));
        auto [lo, hi] = lookup.equal_range(key);
        for (auto it = lo; it != hi; ++it) {
            m.rows.push_back(r);
            m.mids.push_back(it->second);
        }
    }
    return m;
}

}  // namespace

// Example: index (Time, Segment, Sub) with columns (Q, Mid_Point) becomes columns (Segment, Sub,
// Q) with index (Time, Mid_Point). A table without a Time level or without a Mid_Point column
// throws, naming the code.
ResultTable format_df(long long route_num, ResultTable table, const std::string& code) {
    const size_t time = table.level_pos("Time");
    if (time == npos) throw std::runtime_error("table " + code + " has no Time level");
    std::vector<Column> leading;
    for (size_t k = 0; k < table.index.size(); ++k)
        if (k != time) leading.push_back(std::move(table.index[k]));
    // The moved-from entries left in table.index are discarded when the index is cleared below.
    Column time_level = std::move(table.index[time]);
    const size_t at = table.col_pos("Mid_Point");
    if (at == npos) throw std::runtime_error("table " + code + " has no Mid_Point column");
    Column mid = std::move(table.columns[at]);
    table.columns.erase(table.columns.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& c : table.columns) leading.push_back(std::move(c));
    table.columns = std::move(leading);
    table.index.clear();
    table.index.push_back(std::move(time_level));
    table.index.push_back(std::move(mid));
    // Sorting runs after the new index is in place, so rows are ordered by time and then by
    // midpoint.
    table.sort_index();
    table.name = code + "-RT" + std::to_string(route_num);
    return table;
}

namespace {

// A point of form 8F in the results' units, rounded as the route tables round.
void to_result_units(std::vector<Mid>& mids, UnitState units) {
    // Conversion comes before rounding to one decimal, half to even: 100 ft becomes 30.48 m and
    // then 30.5. Any other unit state is only rounded.
    for (Mid& m : mids) {
        if (units == UnitState::SIFromIP) m.point *= METRES_PER_FOOT;
        else if (units == UnitState::IPFromSI) m.point /= METRES_PER_FOOT;
        m.point = round_half_even(m.point, 1);
    }
}

// The routes in form 8F's order.
std::vector<int64_t> routes_of(const OutputMetaData& meta) {
    // Each route is listed once, at its first row in form 8F.
    const ResultTable& f8 = form_table(meta, "form_8f_segment");
    std::vector<int64_t> routes;
    const Column& rt = f8.level("Route_Number");
    for (size_t r = 0; r < f8.rows(); ++r) {
        const int64_t route = whole(rt, r);
        if (std::find(routes.begin(), routes.end(), route) == routes.end()) routes.push_back(route);
    }
    return routes;
}

}  // namespace

std::vector<RouteMidpoint> route_subsegment_midpoints(const ResultSet& data, const OutputMetaData& meta) {
    // 1. Subsegment counts at SST's last time, under both signs.
    const ResultTable& sst = data.at("SST");
    if (sst.rows() == 0) throw std::runtime_error("the SST table is empty");
    const Column& times = sst.level("Time");
    // last is the greatest Time over all of SST's rows, not the last row's time.
    double last = times.as_double(0);
    for (size_t r = 1; r < times.size(); ++r) last = std::max(last, times.as_double(r));
    std::map<int64_t, int64_t> count;
    const Column& seg = sst.level("Segment");
    for (size_t r = 0; r < sst.rows(); ++r)
        if (times.as_double(r) == last) ++count[whole(seg, r)];
    // Iterates a copy so the negative keys just added are not visited in turn. A form 8F segment
    // written as -k then finds k's count.
    for (auto [s, n] : std::map<int64_t, int64_t>(count)) count[-s] = n;

    // 2-3. Subsegment midpoints along every route, in form 8F's order.
    const ResultTable& f8 = form_table(meta, "form_8f_segment");
    std::vector<Mid> subs;
    const Column& rt = f8.level("Route_Number");
    const Column& sg = f8.level("Segment");
    const Column& back = f8.col("Backward");
    const Column& fwd = f8.col("Forward");
    for (size_t r = 0; r < f8.rows(); ++r) {
        const int64_t route = whole(rt, r), k = whole(sg, r);
        auto it = count.find(k);
        if (it == count.end())
            throw std::runtime_error("segment " + std::to_string(k) + " of route " + std::to_string(route) +
                                     " has no subsegments in SST at its last time");
        const int64_t n = it->second;
        const double b = back.as_double(r), f = fwd.as_double(r);
        // l is one subsegment's length. Example: b = 0, f = 300, n = 3 gives l = 100 and midpoints
        // 50, 150, 250, truncated toward zero before any unit conversion.
        const double l = (f - b) / static_cast<double>(n);
        for (int64_t i = 1; i <= n; ++i) {
            const double point = std::trunc(b + l * static_cast<double>(i) - l / 2);
            // A negative segment is walked backwards: with n = 3, i = 1 is subsegment 3 and i = 3
            // is subsegment 1. The segment is stored as its absolute value.
            subs.push_back({route, k > 0 ? k : -k, k > 0 ? i : n + 1 - i, point});
        }
    }
    to_result_units(subs, meta.ses_version().state());
    return subs;
}

// Unlike subsegment midpoints, these are not truncated, only converted and rounded.
std::vector<RouteMidpoint> route_segment_midpoints(const OutputMetaData& meta) {
    const ResultTable& f8 = form_table(meta, "form_8f_segment");
    std::vector<Mid> out;
    for (size_t r = 0; r < f8.rows(); ++r) {
        const int64_t k = whole(f8.level("Segment"), r);
        out.push_back({whole(f8.level("Route_Number"), r), k > 0 ? k : -k, 0,
                       (f8.col("Backward").as_double(r) + f8.col("Forward").as_double(r)) / 2});
    }
    to_result_units(out, meta.ses_version().state());
    return out;
}

ResultSet create_route_data(const ResultSet& data, const OutputMetaData& meta) {
    const std::vector<Mid> subs = route_subsegment_midpoints(data, meta);
    const std::vector<int64_t> routes = routes_of(meta);
    // 4. Section midpoints.
    const ResultTable& f8s = form_table(meta, "form_8f_section");
    std::vector<Mid> sections;
    // A section midpoint keeps its section number in the segment field, with sub set to 0.
    for (size_t r = 0; r < f8s.rows(); ++r)
        sections.push_back({whole(f8s.level("Route_Number"), r), whole(f8s.level("Section"), r), 0,
                            (f8s.col("Forward").as_double(r) + f8s.col("Backward").as_double(r)) / 2});
    // 5. Units and rounding.
    to_result_units(sections, meta.ses_version().state());

    // 6-7. One table per code and route.
    ResultSet out;
    // A code that is missing or empty is skipped. Every other code gets one table for each route
    // of form 8F, in that order.
    for (const char* code : {"SST", "SSP", "ST", "SA", "HSA"}) {
        const ResultTable* t = data.find(code);
        if (!t || t->empty()) continue;
        const std::string c = code;
        for (int64_t route : routes) {
            std::multimap<std::vector<int64_t>, const Mid*> lookup;
            std::vector<const Column*> keys;
            // SSP rows match sections. SA rows match on segment alone, so each SA row repeats once
            // for every subsegment of its segment. All other codes match on (Segment, Sub).
            if (c == "SSP") {
                for (const Mid& m : sections)
                    if (m.route == route) lookup.emplace(std::vector<int64_t>{m.segment}, &m);
                keys = {&t->level("Section")};
            } else if (c == "SA") {
                for (const Mid& m : subs)
                    if (m.route == route) lookup.emplace(std::vector<int64_t>{m.segment}, &m);
                keys = {&t->level("Segment")};
            } else {
                for (const Mid& m : subs)
                    if (m.route == route) lookup.emplace(std::vector<int64_t>{m.segment, m.sub}, &m);
                keys = {&t->level("Segment"), &t->level("Sub")};
            }
            // The lookup points into subs and sections, which live until the function returns.
            const Matches m = match_rows(*t, keys, lookup);
            ResultTable joined = t->take(m.rows);
            std::vector<double> points;
            points.reserve(m.mids.size());
            for (const Mid* x : m.mids) points.push_back(x->point);
            // The repeated SA rows are told apart by a Sub level taken from the midpoint each row
            // matched.
            if (c == "SA") {
                std::vector<int64_t> subs_of;
                for (const Mid* x : m.mids) subs_of.push_back(x->sub);
                Column sub = Column::integer("Sub", std::move(subs_of));
                sub.narrow_integers();
                joined.index.push_back(std::move(sub));
            }
            joined.add_column(Column::real("Mid_Point", std::move(points)));
            ResultTable done = format_df(route, std::move(joined), c);
            // The name is copied first because the order in which set's arguments are evaluated is
            // unspecified, so reading done.name inside the same call could see a moved-from
            // string.
            std::string name = done.name;
            out.set(std::move(name), std::move(done));
        }
    }
    return out;
}

// An output without a TRA table, or with an empty one, reports a status line and returns made with
// no files. A failure while building the tables becomes a failed outcome carrying the exception
// text.
ProductOutcome create_route_excel(const ProductTarget& target, const ResultSet& data, const OutputMetaData& meta,
                                  StatusSink* gui) {
    const ResultTable* tra = data.find("TRA");
    if (!tra || tra->empty()) {
        run_msg(gui, "INFO: Route Data is skipped because trains are not operating in the output file.");
        return ProductOutcome::made();
    }
    ResultSet routes;
    try {
        routes = create_route_data(data, meta);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
    // The workbook and its title rows carry the output's stem with "-Routes".
    // SES's messages belong to the results workbook, not to the route tables.
    OutputMetaData named = meta;
    // The copied metadata points at STEM-Routes.out, so the workbook's title rows name the route
    // workbook rather than the printout.
    named.set("file_path", target.folder / (target.stem + "-Routes.out"));
    named.erase(SES_MESSAGES_KEY);
    const ProductTarget book{target.folder, target.stem + "-Routes", target.inputs};
    const ProductOutcome written = create_excel(book, routes, named, gui);
    if (written.ok()) return written;
    // A failure the workbook writer did not report keeps its own reason.
    if (!written.reported()) return written;
    // A failure the writer already reported comes back as this fixed line instead.
    return ProductOutcome::failed("the route data workbook was not written", true);
}

// Works out the folder and stem from the metadata first. If that throws, the exception text
// becomes the failure.
ProductOutcome create_route_excel(const ResultSet& data, const OutputMetaData& meta, StatusSink* gui) {
    ProductTarget target;
    try {
        target = products_beside_printout(meta);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
    return create_route_excel(target, data, meta, gui);
}

}  // namespace tw
