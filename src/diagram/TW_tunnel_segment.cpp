/*
 * Builds the per-segment view of one simulation time: the SSA rows at that time plus two flags.
 * active_fire marks segments whose Form 4 source is active then. train_present marks segments a
 * train occupies, found by placing TRA front positions on the form_8f_segment route stationing and
 * using Form 9 train lengths, after positions are scaled back to the printout's units. Both
 * segment lists hold each number once, in first-seen order.
 */
#include "diagram/TW_tunnel_segment.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/numtext.h"
#include "table/records.h"
#include "table/unit_factors.h"

namespace tw {

namespace {

void add_unique(std::vector<int64_t>& out, int64_t v) {
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
}

// Metres per foot, the factor of the Form 8F and Form 9 lengths.
double feet_factor() {
    const UnitFactor* ft = ip_to_si("ft");
    // Without a foot entry in the unit table, 0.3048 metres per foot is used.
    return ft ? ft->factor : 0.3048;
}

}  // namespace

ResultTable rows_at_time(const ResultTable& table, double time) {
    if (table.index.empty()) throw std::out_of_range("the table " + table.name + " has no time index");
    // Keeps the rows whose first index level equals time exactly, then drops that level, so a
    // table indexed by time and segment comes back indexed by segment alone.
    ResultTable t = table.take(table.rows_where_level_eq(table.index.front().name, time));
    if (t.rows() == 0)
        throw std::out_of_range("the table " + table.name + " holds no row at the time " + shortest_real(time));
    t.index.erase(t.index.begin());
    return t;
}

double cell_number(const Column& column, size_t row) {
    // Rows past the end and empty or unparsable text cells give NaN; every comparison with NaN is
    // false, so such cells never match a window, route or train type below.
    if (row >= column.size()) return NaN;
    if (column.is_text()) {
        if (column.is_empty(row)) return NaN;
        double v;
        bool whole;
        int64_t w;
        return parse_number(column.s[row], v, whole, w) ? v : NaN;
    }
    return column.as_double(row);
}

std::vector<int64_t> create_form4_truths(const OutputMetaData& meta, double simtime) {
    std::vector<int64_t> out;
    const ResultTable* f4 = meta.table("form4_df");
    if (!f4 || f4->index.empty()) return out;
    const Column& seg = f4->index.front();
    const Column& on = f4->col("source_active");
    const Column& off = f4->col("source_inactive");
    for (size_t r = 0; r < f4->rows(); ++r) {
        const double a = cell_number(on, r), b = cell_number(off, r);
        // Both ends are inclusive: with source_active 0 and source_inactive 300, the times 0 and
        // 300 both mark the segment.
        if (a <= simtime && simtime <= b) add_unique(out, static_cast<int64_t>(seg.as_double(r)));
    }
    return out;
}

std::vector<int64_t> create_train_truths(const OutputMetaData& meta, const ResultSet& data, double simtime) {
    std::vector<int64_t> out;
    const ResultTable* tra_all = data.find("TRA");
    const ResultTable* f9 = meta.table("form9_df");
    const ResultTable* f8 = meta.table("form_8f_segment");
    // Without the route stationing no train can be placed: no train status.
    if (!tra_all || tra_all->index.empty() || !f9 || !f8) return out;
    const std::vector<size_t> rows = tra_all->rows_where_level_eq(tra_all->index.front().name, simtime);
    if (rows.empty()) return out;

    // Positions back to the printout's own units.
    double scale = 1.0;
    if (const auto v = meta.find_ses_version()) {
        // SI values converted from IP are divided by the foot factor to give feet again, and IP
        // values converted from SI are multiplied by it, so they compare with the Form 8F and Form
        // 9 lengths.
        if (v->state() == UnitState::SIFromIP) scale = 1.0 / feet_factor();
        if (v->state() == UnitState::IPFromSI) scale = feet_factor();
    }
    auto column = [](const ResultTable& t, std::string_view name) -> const Column& {
        const size_t l = t.level_pos(name);
        if (l != npos) return t.index[l];
        return t.col(name);
    };
    const Column& location = column(*tra_all, "Location");
    const Column& route = column(*tra_all, "Route_Number");
    const Column& type = column(*tra_all, "Train_Type_Number");
    const Column& f9_type = column(*f9, "train_type");
    const Column& f9_length = f9->col("train_length");
    const Column& f8_route = column(*f8, "Route_Number");
    const Column& f8_segment = column(*f8, "Segment");
    const Column& f8_back = f8->col("Backward");
    const Column& f8_fwd = f8->col("Forward");

    for (size_t r : rows) {
        const double front = cell_number(location, r) * scale;
        const double train_type = cell_number(type, r);
        size_t k = 0;
        while (k < f9->rows() && cell_number(f9_type, k) != train_type) ++k;
        if (k == f9->rows())
            throw std::out_of_range("train type " + shortest_real(train_type) + " is not in Form 9");
        // The tail lies one train length behind the front: front 1200 and length 400 put it at
        // 800.
        const double back = front - cell_number(f9_length, k);
        const double route_number = cell_number(route, r);
        bool route_found = false;
        for (size_t s = 0; s < f8->rows(); ++s) {
            if (cell_number(f8_route, s) != route_number) continue;
            route_found = true;
            const double b = cell_number(f8_back, s), f = cell_number(f8_fwd, s);
            // Occupied when the front lies in [b, f], the train spans it, or the tail lies in it.
            // With b 900, f 1000, front 1200 and tail 800, only the spanning case holds.
            const bool occupied = (b <= front && front <= f) || (front >= f && back <= b) || (b <= back && back <= f);
            // The absolute value is stored, so a signed segment number counts as its plain number.
            if (occupied) add_unique(out, static_cast<int64_t>(std::fabs(cell_number(f8_segment, s))));
        }
        if (!route_found)
            throw std::out_of_range("route " + shortest_real(route_number) + " is not in Form 8F");
    }
    return out;
}

namespace {

// `info` (SSA rows of one time) with active_fire and train_present added.
ResultTable with_truths(ResultTable info, const std::vector<int64_t>& fires, const std::vector<int64_t>& trains) {
    const Column& seg = info.index.front();
    std::vector<int64_t> fire(info.rows(), 0), train(info.rows(), 0);
    for (size_t r = 0; r < info.rows(); ++r) {
        const double s = seg.as_double(r);
        for (int64_t f : fires) fire[r] |= static_cast<double>(f) == s;
        for (int64_t t : trains) train[r] |= static_cast<double>(t) == s;
    }
    info.add_column(Column::integer("active_fire", std::move(fire), ColType::I8));
    info.add_column(Column::integer("train_present", std::move(train), ColType::I8));
    return info;
}

}  // namespace

ResultTable create_segment_info(const ResultSet& data, const OutputMetaData& meta, double simtime) {
    const std::vector<int64_t> fires = create_form4_truths(meta, simtime);
    const std::vector<int64_t> trains = create_train_truths(meta, data, simtime);
    return with_truths(rows_at_time(data.at("SSA"), simtime), fires, trains);
}

// Takes SSA rows the caller already holds for this time, as given, with no check against simtime.
ResultTable create_segment_info(ResultTable ssa_at_time, const ResultSet& data, const OutputMetaData& meta,
                                double simtime) {
    const std::vector<int64_t> fires = create_form4_truths(meta, simtime);
    const std::vector<int64_t> trains = create_train_truths(meta, data, simtime);
    return with_truths(std::move(ssa_at_time), fires, trains);
}

}  // namespace tw
