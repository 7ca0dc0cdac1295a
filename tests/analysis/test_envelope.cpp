// The envelope of several stored results: the extremes with their run and
// time against an independent computation, the columns it takes, the
// criteria (red cells, the sheet Exceedances, the count lines), the sheet
// Sources, the warnings and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/TW_envelope.h"
#include "analysis_support.h"
#include "core/settings.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

// SSA of one run: segments 1 and 2 at times 0, 10 and 20 (rows by time, then
// segment), with the airflow and the air velocity at each.
ResultTable ssa(const std::vector<double>& airflow, const std::vector<double>& velocity) {
    std::vector<double> times;
    std::vector<int64_t> segs;
    for (double t : {0.0, 10.0, 20.0})
        for (int64_t s : {1, 2}) {
            times.push_back(t);
            segs.push_back(s);
        }
    const size_t n = times.size();
    return table_of("SSA", {Column::real("Time", times), Column::integer("Segment", segs, ColType::I8)},
                    {Column::text("ID", std::vector<std::string>(n, "id")), Column::real("Airflow", airflow),
                     Column::real("Air_Velocity", velocity)});
}

// SA of one run: a summary at time 20 with a maximum, its time and an index-like column.
ResultTable sa(double max_airflow, double at) {
    return table_of("SA", {Column::real("Time", {20, 20}), Column::integer("Segment", {1, 2}, ColType::I8)},
                    {Column::real("Max_Airflow", {max_airflow, 1}), Column::real("Max_Airflow_Time", {at, 3}),
                     Column::integer("Sub", {1, 1}, ColType::I8)});
}

// TRA of one run: train 1 at times 0 and 10.
ResultTable tra(double speed) {
    return table_of("TRA", {Column::real("Time", {0, 10}), Column::integer("Train_Number", {1, 1}, ColType::I16)},
                    {Column::real("Speed", {speed, speed + 1}), Column::integer("Mode", {2, 3}, ColType::I8),
                     Column::real("Air_Drag_Coeff", {0.5, 0.6})});
}

// Three runs: the largest magnitude of the airflow at segment 1 is -50, in
// the second run at time 10 (a middle time); the air velocity is over 11 in
// the first run (-13.5 at segment 1, time 10) and in the third (12 at
// segment 1, time 20) and, at segment 2, over it in the second run (11.5 at time 0).
struct ThreeRuns {
    TempDir dir;
    std::vector<fs::path> paths;
    ThreeRuns(bool tes_in_second = true) {
        const std::vector<double> airflow[] = {{10, 5, 20, 6, 30, 7}, {12, 5, -50, 6, 25, 7}, {15, 5, 18, 6, 40, 9}};
        const std::vector<double> velocity[] = {{1, 2, -13.5, 2, 3, 2}, {1, 11.5, 2, 2, 3, 2}, {1, 2, 3, 2, 12, 2}};
        for (int k = 0; k < 3; ++k) {
            ResultSet rs;
            rs.set("SSA", ssa(airflow[k], velocity[k]));
            rs.set("SA", sa(100.0 + k, 5.0 + k));
            if (k != 1 || tes_in_second) rs.set("TRA", tra(40.0 + k));
            paths.push_back(save_run(dir.path, "run0" + std::to_string(k + 1), rs));
        }
    }
};

std::string criteria_json(const EnvelopeOptions& o) {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& c : o.criteria) j.push_back({c.column, c.limit});
    return j.dump();
}

// The independent computation (tests/results/envelope_check.py) over the
// workbook and the runs' H5 files.
nlohmann::json independent_check(const fs::path& book, const std::vector<fs::path>& runs, const EnvelopeOptions& o) {
    std::vector<std::string> args = {book.string(), TW_HDF5_PLUGIN_DIR, criteria_json(o),
                                     nlohmann::json(o.segments).dump()};
    for (const auto& r : runs) args.push_back(r.string());
    std::string out;
    const int st = run_python("envelope_check.py", args, &out);
    EXPECT_EQ(st, 0) << out;
    return st == 0 ? nlohmann::json::parse(out) : nlohmann::json();
}

#define TW_H5PY_OR_SKIP() \
    if (!python_has("h5py") || !python_has("openpyxl") || !python_has("numpy")) \
    GTEST_SKIP() << "/usr/bin/python3 with h5py, numpy and openpyxl is not available"

// The column of the heading row (row 5) that holds `name`, 1-based; 0 when none.
size_t heading_col(const nlohmann::json& sh, const std::string& name) {
    for (size_t c = 1; c <= sh["max_column"].get<size_t>(); ++c)
        if (cell(sh, c, 5) == name) return c;
    return 0;
}

}  // namespace

TEST(EnvelopeColumns, QuantitiesAreTakenNotTimesIndicesOrCodes) {
    struct Case {
        const char* column;
        bool quantity;
    };
    const Case cases[] = {
        {"Air_Velocity", true},       {"Air_Temp", true},        {"Max_Airflow", true},
        {"Percentage_Above_T1", true}, {"Air_Drag_Coeff", true}, {"Max_Airflow_Time", false},
        {"Min_Dry_Bulb_Time", false}, {"Segment", false},        {"Train_Number", false},
        {"Mode", false},              {"Route_Number", false},   {"ZN", false},
        {"Air_Velocty", false},       {"ID", false},
    };
    for (const Case& c : cases) EXPECT_EQ(envelope_quantity(c.column), c.quantity) << c.column;
}

TEST(EnvelopeOutputs, NamesTheRunAndMiddleTimeOfANegativeLargestMagnitude) {
    ThreeRuns runs;
    OutcomeSink sink;
    const ProductOutcome made = envelope_outputs(paths_of(runs.paths), {}, &sink);
    require_made(made);
    const fs::path book = runs.dir / "Envelope of run01 and 2 others.xlsx";
    EXPECT_EQ(made.files(), std::vector<fs::path>{book});
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"Finding the envelope of 3 output files.",
                                                    "Read run01.h5, 1 of 3 output files",
                                                    "Read run02.h5, 2 of 3 output files",
                                                    "Read run03.h5, 3 of 3 output files",
                                                    "Creating Excel file Envelope of run01 and 2 others.xlsx",
                                                    "Created Excel file Envelope of run01 and 2 others.xlsx"}));
    TW_OPENPYXL_OR_SKIP();
    const auto wb = dump_workbook(book);
    const auto& sh = sheet(wb, "SSA");
    // The layout of the results workbook: title block, units, coloured headings.
    EXPECT_EQ(cell(sh, 1, 1), "File Name:");
    EXPECT_EQ(cell(sh, 2, 1), "Envelope of run01 and 2 others.xlsx");
    EXPECT_EQ(cell(sh, 2, 3), "Envelope of Second-by-second Aerodynamic Data (SSA)");
    EXPECT_EQ(cell(sh, 1, 5), "Segment");
    const size_t mag = heading_col(sh, "Airflow_Largest_Magnitude");
    ASSERT_GT(mag, 0u);
    EXPECT_EQ(cell(sh, mag, 4), "kcfm");
    EXPECT_EQ(cell(sh, mag + 2, 4), "second");
    EXPECT_EQ(sh["styles"]["A5"]["fill"], "FFF07F09");
    EXPECT_EQ(sh["styles"][col_letter(mag) + "5"]["fill"], "FFF07F09");
    EXPECT_EQ(sh["freeze"], "B6");
    // Segment 1: the largest magnitude is -50, from run02 at time 10; so is the minimum.
    EXPECT_EQ(cell(sh, 1, 6), 1);
    EXPECT_EQ(cell(sh, mag, 6), -50);
    EXPECT_EQ(cell(sh, mag + 1, 6), "run02");
    EXPECT_EQ(cell(sh, mag + 2, 6), 10);
    const size_t mn = heading_col(sh, "Airflow_Min");
    EXPECT_EQ(cell(sh, mn, 6), -50);
    EXPECT_EQ(cell(sh, mn + 1, 6), "run02");
    const size_t mx = heading_col(sh, "Airflow_Max");
    EXPECT_EQ(cell(sh, mx, 6), 40);
    EXPECT_EQ(cell(sh, mx + 1, 6), "run03");
    EXPECT_EQ(cell(sh, mx + 2, 6), 20);
    // Texts, times of events, numbers and codes are left out; the drag coefficient is a quantity.
    EXPECT_EQ(heading_col(sh, "ID_Max"), 0u);
    const auto& sa_sheet = sheet(wb, "SA");
    EXPECT_GT(heading_col(sa_sheet, "Max_Airflow_Max"), 0u);
    EXPECT_EQ(heading_col(sa_sheet, "Max_Airflow_Time_Max"), 0u);
    EXPECT_EQ(heading_col(sa_sheet, "Sub_Max"), 0u);
    const auto& tra_sheet = sheet(wb, "TRA");
    EXPECT_EQ(cell(tra_sheet, 1, 5), "Train_Number");
    EXPECT_GT(heading_col(tra_sheet, "Air_Drag_Coeff_Max"), 0u);
    EXPECT_EQ(heading_col(tra_sheet, "Mode_Max"), 0u);

    // The independent computation agrees on every cell of every table.
    TW_H5PY_OR_SKIP();
    const auto check = independent_check(book, runs.paths, {});
    EXPECT_EQ(check["mismatches"], nlohmann::json::array());
    EXPECT_EQ(check["tables"], (nlohmann::json{{"SSA", 2}, {"SA", 2}, {"TRA", 1}}));
    EXPECT_GE(check["cells"].get<int>(), 2 * 2 * 9 + 2 * 9 + 2 * 9);
}

TEST(EnvelopeOutputs, ExceedancesOfEveryRunAreListedFarthestFirstAndFilledRed) {
    struct Case {
        const char* name;
        EnvelopeOptions options;
        std::vector<std::string> counts;
        std::vector<std::string> files;  // of the sheet Exceedances, in order
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {"all segments",
         {{{"Air_Velocity", 11.0}}, {}},
         {"run01: 1 exceedances of Air_Velocity > 11.0", "run02: 1 exceedances of Air_Velocity > 11.0",
          "run03: 1 exceedances of Air_Velocity > 11.0"},
         {"run01", "run03", "run02"},
         {-13.5, 12, 11.5}},
        {"segment 1 only, two criteria",
         {{{"Air_Velocity", 11.0}, {"Airflow", 45}}, {1}},
         {"run01: 1 exceedances of Air_Velocity > 11.0", "run01: 0 exceedances of Airflow > 45.0",
          "run02: 0 exceedances of Air_Velocity > 11.0", "run02: 1 exceedances of Airflow > 45.0",
          "run03: 1 exceedances of Air_Velocity > 11.0", "run03: 0 exceedances of Airflow > 45.0"},
         {"run01", "run02", "run03"},
         {-13.5, -50, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeRuns runs;
        OutcomeSink sink;
        require_made(envelope_outputs(paths_of(runs.paths), c.options, &sink));
        ASSERT_GE(sink.lines.size(), c.counts.size());
        const std::vector<std::string> tail(sink.lines.end() - static_cast<long>(c.counts.size()), sink.lines.end());
        EXPECT_EQ(tail, c.counts);
        if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
        const fs::path book = runs.dir / "Envelope of run01 and 2 others.xlsx";
        const auto wb = dump_workbook(book);
        const auto& ex = sheet(wb, "Exceedances");
        EXPECT_EQ(cell(ex, 1, 5), "File");
        ASSERT_EQ(ex["max_row"], 5 + c.files.size());
        for (size_t k = 0; k < c.files.size(); ++k) {
            EXPECT_EQ(cell(ex, 1, 6 + k), c.files[k]) << k;
            EXPECT_EQ(cell(ex, 6, 6 + k), c.values[k]) << k;
        }
        EXPECT_EQ(cell(ex, 2, 6), "SSA");
        EXPECT_EQ(cell(ex, 3, 6), "Segment 1");
        EXPECT_EQ(cell(ex, 4, 6), "Air_Velocity");
        EXPECT_EQ(cell(ex, 5, 6), 10);
        EXPECT_EQ(cell(ex, 7, 6), 11);
        EXPECT_EQ(cell(ex, 8, 6), "fpm");
        if (!python_has("h5py") || !python_has("numpy")) GTEST_SKIP() << "/usr/bin/python3 with h5py and numpy is not available";
        const auto check = independent_check(book, runs.paths, c.options);
        EXPECT_EQ(check["mismatches"], nlohmann::json::array());
        // The red cells, read back: segment 1's maximum, minimum and largest
        // magnitude of the velocity, and then segment 2's maximum and largest
        // magnitude of the velocity or segment 1's minimum and largest magnitude
        // of the airflow.
        EXPECT_EQ(check["red"].size(), 5u) << check["red"].dump();
    }
}

TEST(EnvelopeOutputs, SourcesListEveryRunAndAMissingTableIsNamed) {
    ThreeRuns runs(false);
    OutcomeSink sink;
    require_made(envelope_outputs(paths_of(runs.paths), {}, &sink));
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(),
                        "Warning: run02.h5 lacks the table TRA that other files hold; the envelope of that table is "
                        "of the other files."),
              sink.lines.end());
    TW_OPENPYXL_OR_SKIP();
    const auto wb = dump_workbook(runs.dir / "Envelope of run01 and 2 others.xlsx");
    const auto& src = sheet(wb, "Sources");
    const std::vector<std::string> heads = {"File", "File_Time", "Units", "First_Time", "Last_Time",
                                            "Rows_SA", "Rows_SSA", "Rows_TRA"};  // as the H5 file orders them
    for (size_t c = 0; c < heads.size(); ++c) EXPECT_EQ(cell(src, c + 1, 5), heads[c]);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(cell(src, 1, 6 + k), runs.paths[k].string());
        EXPECT_EQ(cell(src, 2, 6 + k), "2024-01-02, 03:04:05");
        EXPECT_EQ(cell(src, 3, 6 + k), "IP");
        EXPECT_EQ(cell(src, 4, 6 + k), 0);
        EXPECT_EQ(cell(src, 5, 6 + k), 20);
        EXPECT_EQ(cell(src, 6, 6 + k), 2);
        EXPECT_EQ(cell(src, 7, 6 + k), 6);
        EXPECT_EQ(cell(src, 8, 6 + k), k == 1 ? 0 : 2);
    }
}

TEST(EnvelopeOutputs, OneFileIsNamedAfterItsStem) {
    ThreeRuns runs;
    OutcomeSink sink;
    const ProductOutcome made = envelope_outputs({runs.paths[1].string()}, {}, &sink);
    require_made(made);
    EXPECT_EQ(made.files(), std::vector<fs::path>{runs.dir / "run02-Envelope.xlsx"});
    EXPECT_EQ(sink.lines.front(), "Finding the envelope of 1 output file.");
}

TEST(EnvelopeOutputs, RunsInDifferentUnitSystemsAreRefused) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", ssa({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}));
    const auto p1 = save_run(dir.path, "si", rs, "SI"), p2 = save_run(dir.path, "ip", rs, "IP from SI");
    OutcomeSink sink;
    const ProductOutcome made = envelope_outputs(paths_of({p1, p2}), {}, &sink);
    EXPECT_FALSE(made.ok());
    EXPECT_TRUE(made.reported());
    EXPECT_EQ(sink.lines.back(), "Error making the envelope of output files! si.h5 is in SI units and ip.h5 in IP "
                                 "from SI units.");
    EXPECT_TRUE(sink.any_failed());
    EXPECT_FALSE(fs::exists(dir / "Envelope of si and 1 others.xlsx"));
}
