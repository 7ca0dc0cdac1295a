// Table assembly: the raw time-step records become SSA, SST, SSP and TRA, and
// the derived columns Actual_Airflow_TW and Average_Dry_Bulb_TW.
#include <charconv>
#include <cmath>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "core/numtext.h"
#include "core/two_parts.h"

namespace tw {

namespace {

// "<time>_<segment>[_<sub>]" for every row: the time in its shortest form
// with at least one decimal, the numbers as plain integers.
Column id_column(const ResultTable& t, bool with_sub) {
    const size_t n = t.rows();
    const Column& time = t.level("Time");
    const Column& seg = t.level("Segment");
    const Column* sub = with_sub ? &t.level("Sub") : nullptr;
    std::vector<std::string> ids;
    ids.reserve(n);
    // Each ID is written into `id` (its time kept while rows share it) and
    // copied out whole.
    std::string id;
    size_t time_size = 0;
    double last_time = NaN;
    const auto append_part = [&](const Column& level, size_t r) {
        if (level.is_int()) {
            char buf[24];
            const auto res = std::to_chars(buf, buf + sizeof buf, level.i[r]);
            id.append(buf, res.ptr);
        } else {
            id += level.as_text(r);
        }
    };
    for (size_t r = 0; r < n; ++r) {
        const double tv = time.as_double(r);
        if (!(tv == last_time)) {  // consecutive rows mostly share their time
            last_time = tv;
            id = shortest_real(tv);
            id += '_';
            time_size = id.size();
        }
        id.resize(time_size);
        append_part(seg, r);
        if (sub) {
            id += '_';
            append_part(*sub, r);
        }
        ids.push_back(id);
    }
    return Column::text("ID", std::move(ids), std::vector<uint8_t>(n, 0));
}

}  // namespace

void delete_duplicate_pit(ResultTable& pit, ResultTable& ssp, ResultTable& tra) {
    pit.drop_duplicates_keep_last();
    if (!ssp.empty()) ssp.drop_duplicates_keep_last();
    if (!tra.empty()) tra.drop_duplicates_keep_last();
}

std::vector<ResultTable> create_ss_dfs(const ScanRecords& rec, bool duplicate,
                                       const std::map<int64_t, std::string>& segment_titles,
                                       const SesVersion& version, const OutputMetaData& meta) {
    // 1. The point-in-time table.
    ResultTable pit = to_result_table(rec.segment);
    pit.name = "PIT";

    // 2. Section pressures.
    ResultTable ssp;
    if (!rec.pressure.empty()) ssp = to_result_table(rec.pressure, {"Section"}, {"Time", "Section"});
    ssp.name = "SSP";

    // 3. Wall and fluid lines joined on the full index.
    if (!rec.wall.empty() && !pit.empty()) pit = std::move(pit).outer_join(to_result_table(rec.wall));
    if (!rec.fluid.empty() && !pit.empty()) pit = std::move(pit).outer_join(to_result_table(rec.fluid));

    // 4. IP printouts give cubic feet per minute; the tables hold thousands.
    if (version.state() == UnitState::IP && pit.has_col("Airflow")) {
        Column& a = pit.col("Airflow");
        if (!a.is_real()) a.to_real();
        for (double& v : a.f) v /= 1000.0;
    }

    // 5. Trains.
    ResultTable tra;
    if (!rec.train.empty()) {
        tra = to_result_table(rec.train, {"Train_Number", "Route_Number", "Train_Type_Number"},
                              {"Time", "Train_Number"});
        tra.name = "TRA";
        if (!rec.train_sup.empty()) tra = add_train_sup(std::move(tra), rec.train_sup, meta, rec.first_train_sup_line);
    }
    tra.name = "TRA";

    // 6. A time printed twice keeps its last print.
    if (duplicate) delete_duplicate_pit(pit, ssp, tra);

    // 7. Segment-level values from sub-segment 1, and 8. sub-segment values.
    // SSA takes the rows of sub-segment 1, with the levels but Sub and the
    // two columns of a segment (only those); its IDs and titles are then made
    // on a second thread while SST is made from the point-in-time table.
    ResultTable ssa, sst;
    if (!pit.empty()) {
        const std::vector<size_t> rows = pit.rows_where_level_eq("Sub", 1);
        for (const Column& level : pit.index)
            if (level.name != "Sub") ssa.index.push_back(level.take(rows));
        for (const char* name : {"Airflow", "Air_Velocity"}) ssa.columns.push_back(pit.col(name).take(rows));
        const auto make_ssa = [&] {
            const size_t n = ssa.rows();
            std::vector<std::string> titles(n);
            std::vector<uint8_t> title_null(n, 1);  // a segment without a title has an empty cell
            const Column& seg = ssa.level("Segment");
            for (size_t r = 0; r < n; ++r) {
                auto it = segment_titles.find(seg.i.empty() ? static_cast<int64_t>(seg.as_double(r)) : seg.i[r]);
                if (it != segment_titles.end()) {
                    titles[r] = it->second;
                    title_null[r] = 0;
                }
            }
            Column id = id_column(ssa, false);
            ssa.add_column(std::move(id));
            ssa.add_column(Column::text("Title", std::move(titles), std::move(title_null)));
            ssa.select_columns({"ID", "Title", "Airflow", "Air_Velocity"});
        };
        // The extra columns of SST depend on the lines read.
        const auto make_sst = [&] {
            sst = std::move(pit);
            sst.drop_columns({"Airflow", "Air_Velocity"});
            sst.add_column(id_column(sst, true));
            // Wall columns when wall lines were read, then fluid columns when
            // fluid lines were read (the order in which they were joined).
            std::vector<std::string> cols = {"ID", "Air_Temp", "Humidity", "Sensible", "Latent"};
            if (sst.has_col("Wall_Temp"))
                cols.insert(cols.end(), {"Wall_Temp", "Convection_to_Wall", "Radiation_to_Wall"});
            if (sst.has_col("Working_Fluid_Temp"))
                cols.insert(cols.end(), {"Working_Fluid_Temp", "Heat_Absorbed_by_Pipe"});
            sst.select_columns(cols);
        };
        run_side_by_side(make_ssa, make_sst);
    }
    ssa.name = "SSA";
    sst.name = "SST";

    std::vector<ResultTable> out;
    out.push_back(std::move(ssa));
    out.push_back(std::move(sst));
    out.push_back(std::move(ssp));
    out.push_back(std::move(tra));
    return out;
}

namespace {

// For each row of `t`, the row of `other` whose index equals the row's values
// on the levels of `other` (which are the leading levels of `t`), or npos.
// Both indexes sorted: one merge walk; otherwise the general alignment.
std::vector<size_t> align_leading(const ResultTable& t, const ResultTable& other) {
    const size_t k = other.index.size();
    bool leading = k <= t.index.size();
    for (size_t l = 0; leading && l < k; ++l) leading = t.index[l].name == other.index[l].name;
    if (!leading || !t.index_sorted() || !other.index_sorted()) return t.align_rows(other);
    const size_t n = t.rows(), m = other.rows();
    std::vector<size_t> out(n, npos);
    std::vector<const Column*> mine, theirs;
    for (size_t l = 0; l < k; ++l) {
        mine.push_back(&t.index[l]);
        theirs.push_back(&other.index[l]);
    }
    const RowCompare cmp(mine, theirs);
    size_t q = 0;
    for (size_t r = 0; r < n; ++r) {
        while (q < m && cmp(r, q) > 0) ++q;
        if (q == m) break;
        if (cmp(r, q) == 0) out[r] = q;
    }
    return out;
}

}  // namespace

Column calculate_actual_airflow(const ResultTable& sst, const ResultTable& ssa, double ambient_temperature,
                                const SesVersion& version) {
    const double k = version.state() == UnitState::IP ? 459.69 : 273.15;
    const size_t n = sst.rows();
    std::vector<double> v(n, NaN);
    if (n > 0 && !ssa.empty() && ssa.has_col("Airflow")) {
        std::vector<size_t> rows = align_leading(sst, ssa);
        const Column& temp = sst.col("Air_Temp");
        const Column& flow = ssa.col("Airflow");
        for (size_t r = 0; r < n; ++r)
            if (rows[r] != npos)
                v[r] = (temp.as_double(r) + k) * flow.as_double(rows[r]) / (ambient_temperature + k);
    }
    return Column::real("Actual_Airflow_TW", std::move(v));
}

Column calculate_average_dry_bulb(const ResultTable& st, const ResultTable& sa) {
    const size_t n = st.rows();
    std::vector<double> v(n, NaN);
    // A printout whose temperature or direction lines were all damaged (their
    // rows left out) has not these columns: the mean stays empty.
    const bool have = st.has_col("Average_Positive_Dry_Bulb") && st.has_col("Average_Negative_Dry_Bulb") &&
                      sa.has_col("Airflow_Direction_Positive") && sa.has_col("Airflow_Direction_Negative");
    if (n > 0 && !sa.empty() && have) {
        std::vector<size_t> rows = align_leading(st, sa);
        const Column& pos_t = st.col("Average_Positive_Dry_Bulb");
        const Column& neg_t = st.col("Average_Negative_Dry_Bulb");
        const Column& pos_d = sa.col("Airflow_Direction_Positive");
        const Column& neg_d = sa.col("Airflow_Direction_Negative");
        for (size_t r = 0; r < n; ++r)
            if (rows[r] != npos)
                v[r] = (pos_t.as_double(r) * pos_d.as_double(rows[r]) +
                        neg_t.as_double(r) * neg_d.as_double(rows[r])) / 100.0;
    }
    return Column::real("Average_Dry_Bulb_TW", std::move(v));
}

}  // namespace tw
