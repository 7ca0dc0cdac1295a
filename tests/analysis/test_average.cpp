// The average of several stored results: the statistics per cell, the texts
// of SSA and SST, the table selection, the names and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/TW_average.h"
#include "analysis_support.h"
#include "core/settings.h"
#include "parser/TW_parser.h"
#include "table/TW_constants.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

// SSA of one run: time 0 for segments 1 and 2, with the given airflows.
ResultTable ssa(std::vector<double> airflow, std::vector<std::string> ids, std::vector<double> times = {0, 0},
                std::vector<int64_t> segs = {1, 2}) {
    // n sizes the Title column to match the airflows.
    const size_t n = airflow.size();
    // The index is Time and Segment (I8). With the defaults there are two rows, at time 0 for
    // segments 1 and 2.
    return table_of("SSA", {Column::real("Time", std::move(times)), Column::integer("Segment", std::move(segs), ColType::I8)},
                    {Column::text("ID", std::move(ids)), Column::text("Title", std::vector<std::string>(n, "T")),
                     Column::real("Airflow", std::move(airflow))});
}

// One row: Time 0, Energy_Sector 1, and the value v.
ResultTable tes(double v) {
    return table_of("TES", {Column::real("Time", {0}), Column::integer("Energy_Sector", {1}, ColType::I8)},
                    {Column::real("Auxiliary_Energy", {v})});
}

}  // namespace

// Per row: (0, 1) has 10 and 20, mean 15; (0, 2) has NaN and 12, and the NaN is skipped, giving
// 12; (5, 1) exists only in b, giving 7. The expected order is the sorted index.
TEST(AverageTables, MeanMaxMinIgnoreEmptyCellsAndKeepTheFirstRunsTexts) {
    // Segment 1: 10 and 20. Segment 2: empty and 12. Time 5 only in the second run.
    const ResultTable a = ssa({10, NaN}, {"a1", "a2"});
    const ResultTable b = ssa({20, 12, 7}, {"b1", "b2", "b3"}, {0, 0, 5}, {1, 2, 1});
    const AverageTables t = average_tables({&a, &b});
    EXPECT_EQ(t.mean.col("Airflow").f, (std::vector<double>{15, 12, 7}));
    EXPECT_EQ(t.max.col("Airflow").f, (std::vector<double>{20, 12, 7}));
    EXPECT_EQ(t.min.col("Airflow").f, (std::vector<double>{10, 12, 7}));
    for (const ResultTable* r : {&t.mean, &t.max, &t.min}) {
        ASSERT_EQ(r->columns.size(), 3u);
        EXPECT_EQ(r->columns[0].name, "ID");
        EXPECT_EQ(r->columns[1].name, "Title");
        EXPECT_EQ(r->col("ID").s[0], "a1");
        EXPECT_EQ(r->col("ID").s[1], "a2");
        // b's "b3" is not used: texts come from the first run only.
        EXPECT_TRUE(r->col("ID").is_empty(2));  // the first run has no time 5
        EXPECT_EQ(r->level("Time").f, (std::vector<double>{0, 0, 5}));
    }
}

// ID and Title are kept for SSA in the test above but dropped once the table is named SA.
TEST(AverageTables, TextColumnsOfOtherTablesAreDropped) {
    ResultTable a = ssa({1, 2}, {"x", "y"});
    a.name = "SA";
    const AverageTables t = average_tables({&a, &a});
    ASSERT_EQ(t.mean.columns.size(), 1u);
    EXPECT_EQ(t.mean.columns[0].name, "Airflow");
}

TEST(AverageOutputs, FiveRunsGiveThreeWorkbooksNamedAfterTheFirst) {
    TempDir dir;
    std::vector<fs::path> paths;
    for (int k = 1; k <= 5; ++k) {
        ResultSet rs;
        rs.set("SSA", ssa({10.0 * k, 1}, {"i", "j"}));
        // Run k has segment-1 airflow 10k, so 10..50: mean 30, max 50, min 10. TES comes from runs
        // 1, 2, 4 and 5: mean 3, max 5, min 1.
        if (k != 3) rs.set("TES", tes(k));  // missing in one run: averaged over the others
        paths.push_back(save_run(dir.path, "run0" + std::to_string(k), rs));
    }
    OutcomeSink sink;
    const ProductOutcome made = average_outputs(paths_of(paths), &sink);
    // Names follow "<Mean|Max|Min> of <first stem> and <runs - 1> others.xlsx", in the folder of
    // the runs.
    EXPECT_EQ(made.files(), (std::vector<fs::path>{dir / "Mean of run01 and 4 others.xlsx",
                                                   dir / "Max of run01 and 4 others.xlsx",
                                                   dir / "Min of run01 and 4 others.xlsx"}));
    // The expected lines are one opening line, one line per parsed file in order, then a Creating
    // and Created pair per workbook.
    std::vector<std::string> want = {"Finding mean, max, and min of 5 output files."};
    for (int k = 1; k <= 5; ++k) want.push_back("Parsed run0" + std::to_string(k) + ".h5, " + std::to_string(k) + " of 5 output files");
    for (const char* w : {"Mean", "Max", "Min"}) {
        want.push_back(std::string("Creating Excel file ") + w + " of run01 and 4 others.xlsx");
        want.push_back(std::string("Created Excel file ") + w + " of run01 and 4 others.xlsx");
    }
    EXPECT_EQ(sink.lines, want);
    if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    const std::pair<const char*, double> expect[] = {{"Mean", 30}, {"Max", 50}, {"Min", 10}};
    for (const auto& [w, airflow] : expect) {
        const auto book = dump_workbook(dir / (std::string(w) + " of run01 and 4 others.xlsx"));
        const auto& sh = sheet(book, "SSA");
        // Cell B1 holds the title, and row 6 holds the first data row: C is the first ID and E is
        // the airflow.
        EXPECT_EQ(cell(sh, 2, 1), std::string(w) + " of run01 and 4 others.h5");
        EXPECT_EQ(cell(sh, 3, 6), "i");
        EXPECT_EQ(cell(sh, 5, 6), airflow) << w;
        // (1 + 2 + 4 + 5) / 4 = 3.
        const double tes_mean = (1 + 2 + 4 + 5) / 4.0;
        const double want_tes = std::string(w) == "Mean" ? tes_mean : std::string(w) == "Max" ? 5 : 1;
        EXPECT_EQ(cell(sheet(book, "TES"), 3, 6), want_tes) << w;
    }
}

namespace {

// SSA of one run at the given times, segment 1, airflow `v` at each.
ResultTable ssa_at(const std::vector<double>& times, double v) {
    const size_t n = times.size();
    return table_of("SSA", {Column::real("Time", times), Column::integer("Segment", std::vector<int64_t>(n, 1), ColType::I8)},
                    {Column::real("Airflow", std::vector<double>(n, v))});
}

// The last time is included when a step reaches it: (0, 95, 5) gives the 20 times 0..95, and (5,
// 95, 5) gives 19.
std::vector<double> times_from(double first, double last, double step) {
    std::vector<double> out;
    for (double t = first; t <= last; t += step) out.push_back(t);
    return out;
}

}  // namespace

// A run cut short is still averaged, but a warning line names it and the
// times it lacks; a run that holds every time has none.
TEST(AverageOutputs, ARunThatLacksTimesTheOthersHoldIsNamedWithTheTimes) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> times;  // of each run
        std::vector<std::string> warnings;
    };
    const std::string tail = "; the mean, maximum and minimum at those times are of the other files.";
    // The union holds times 0..95, which is 20 times. run02 stops at 20 and lacks 25..95, which is
    // 15 times; the message lists the first five, then "..." and the last. run03 lacks only 0.
    const std::vector<Case> cases = {
        {"every run whole", {{0, 10, 20}, {0, 10, 20}, {0, 10, 20}}, {}},
        {"the second cut short", {{0, 10, 20}, {0, 10}, {0, 10, 20}},
         {"Warning: run02.h5 lacks 1 of the 3 times the files hold (20.0)" + tail}},
        {"the first cut short, the last without the first time", {times_from(0, 95, 5), times_from(0, 20, 5),
                                                                   times_from(5, 95, 5)},
         {"Warning: run02.h5 lacks 15 of the 20 times the files hold (25.0, 30.0, 35.0, 40.0, 45.0, ..., 95.0)" + tail,
          "Warning: run03.h5 lacks 1 of the 20 times the files hold (0.0)" + tail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<fs::path> paths;
        for (size_t k = 0; k < c.times.size(); ++k) {
            ResultSet rs;
            // Each run gets its own airflow of 10, 20 or 30; only the warnings are checked.
            rs.set("SSA", ssa_at(c.times[k], 10.0 * static_cast<double>(k + 1)));
            paths.push_back(save_run(dir.path, "run0" + std::to_string(k + 1), rs));
        }
        OutcomeSink sink;
        const ProductOutcome made = average_outputs(paths_of(paths), &sink);
        require_made(made);
        EXPECT_FALSE(sink.any_failed());
        // The warnings stand after the files are read, before the workbooks.
        std::vector<std::string> got;
        for (const auto& l : sink.lines)
            if (l.rfind("Warning: ", 0) == 0) got.push_back(l);
        EXPECT_EQ(got, c.warnings);
        if (!c.warnings.empty()) {
            // The warnings must come right after the last parse line and right before the first
            // Creating line.
            const auto first = std::find(sink.lines.begin(), sink.lines.end(), c.warnings.front());
            ASSERT_NE(first, sink.lines.end());
            EXPECT_EQ(*(first - 1), "Parsed run03.h5, 3 of 3 output files");
            // The first warning's index plus the warning count gives the line just after the last
            // warning.
            EXPECT_EQ(sink.lines[static_cast<size_t>(first - sink.lines.begin()) + c.warnings.size()],
                      "Creating Excel file Mean of run01 and 2 others.xlsx");
        }
    }
}

// The three workbooks list their inputs in the comments of their document
// properties: the H5 file, the printout and its file time.
TEST(AverageOutputs, TheWorkbooksListTheirInputsInTheirDocumentProperties) {
    TW_OPENPYXL_OR_SKIP();
    TempDir dir;
    std::vector<fs::path> paths;
    for (int k = 1; k <= 3; ++k) {
        ResultSet rs;
        rs.set("SSA", ssa({10.0 * k, 1}, {"i", "j"}));
        paths.push_back(save_run(dir.path, "run0" + std::to_string(k), rs));
    }
    OutcomeSink sink;
    require_made(average_outputs(paths_of(paths), &sink));
    // The description holds a version line, then one line per run with its H5 path, the printout
    // path from meta_for (folder/stem.OUT) and the fixed file time.
    std::string listed = "Created by Tarnwick " + std::string(VERSION_NUMBER) + "\nMade from 3 files:";
    for (int k = 1; k <= 3; ++k) {
        const std::string stem = "run0" + std::to_string(k);
        listed += "\n" + (dir / (stem + ".h5")).string() + ": results of " + (dir / (stem + ".OUT")).string() +
                  ", file time 2024-01-02, 03:04:05";
    }
    for (const char* w : {"Mean", "Max", "Min"}) {
        SCOPED_TRACE(w);
        const auto book = dump_workbook(dir / (std::string(w) + " of run01 and 2 others.xlsx"));
        EXPECT_EQ(book["properties"]["description"], listed);
        EXPECT_EQ(book["properties"]["title"], std::string(w) + " of run01 and 2 others.h5");
        EXPECT_EQ(cell(sheet(book, "SSA"), 2, 1), std::string(w) + " of run01 and 2 others.h5");
    }
}

// TES appears only in the second run, so the average is refused, the reason names both files,
// reported() stays false, and no workbook is written.
TEST(AverageOutputs, ATableTheFirstRunLacksStopsTheAverage) {
    TempDir dir;
    ResultSet first, second;
    first.set("SSA", ssa({1, 2}, {"a", "b"}));
    second.set("SSA", ssa({1, 2}, {"a", "b"}));
    second.set("TES", tes(1));
    const auto p1 = save_run(dir.path, "one", first), p2 = save_run(dir.path, "two", second);
    OutcomeSink sink;
    const ProductOutcome made = average_outputs(paths_of({p1, p2}), &sink);
    EXPECT_FALSE(made.ok());
    EXPECT_EQ(made.reason(), "table TES of two.h5 is not in the first file one.h5");
    EXPECT_FALSE(made.reported());
    EXPECT_FALSE(fs::exists(dir / "Mean of one and 1 others.xlsx"));
}

TEST(AverageOutputs, RunsInDifferentUnitSystemsAreRefused) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", ssa({1, 2}, {"a", "b"}));
    // "SI" against "IP from SI" are different systems; the error becomes both the last status
    // line, marked Failed, and the reason.
    const auto p1 = save_run(dir.path, "si", rs, "SI"), p2 = save_run(dir.path, "ip", rs, "IP from SI");
    OutcomeSink sink;
    const ProductOutcome made = average_outputs(paths_of({p1, p2}), &sink);
    EXPECT_FALSE(made.ok());
    EXPECT_TRUE(made.reported());
    ASSERT_FALSE(sink.lines.empty());
    EXPECT_EQ(sink.lines.back(), "Error averaging output files! si.h5 is in SI units and ip.h5 in IP from SI units.");
    EXPECT_EQ(made.reason(), sink.lines.back());
    EXPECT_EQ(sink.outcomes.back(), Outcome::Failed);
    EXPECT_FALSE(fs::exists(dir / "Mean of si and 1 others.xlsx"));
    // The same system under another state is accepted.
    const auto p3 = save_run(dir.path, "conv", rs, "SI from IP");
    OutcomeSink ok;
    EXPECT_TRUE(average_outputs(paths_of({p1, p3}), &ok).ok());
}

TEST(AverageOutputs, AFailedWorkbookFailsTheAverageAndTheOthersAreStillWritten) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", ssa({1, 2}, {"a", "b"}));
    const auto p1 = save_run(dir.path, "one", rs), p2 = save_run(dir.path, "two", rs);
    // A folder at the Max workbook's path makes only that write fail.
    fs::create_directory(dir / "Max of one and 1 others.xlsx");
    OutcomeSink sink;
    const ProductOutcome made = average_outputs(paths_of({p1, p2}), &sink);
    EXPECT_FALSE(made.ok());
    EXPECT_EQ(made.reason(), "not every workbook of the average was written");
    EXPECT_TRUE(fs::is_regular_file(dir / "Mean of one and 1 others.xlsx"));
    EXPECT_TRUE(fs::is_regular_file(dir / "Min of one and 1 others.xlsx"));
    // No Created line may appear for the workbook that failed.
    for (const auto& l : sink.lines) EXPECT_NE(l, "Created Excel file Max of one and 1 others.xlsx");
}

// SES's messages belong to one printout's results workbook: the average of
// runs that carry them makes workbooks of the averaged tables only.
TEST(AverageOutputs, SesMessagesOfTheRunsAreNotAveraged) {
    TW_OPENPYXL_OR_SKIP();
    TempDir dir;
    std::vector<fs::path> paths;
    std::vector<std::string> codes;
    for (const char* name : {"ran1.PRN", "ran2.PRN"}) {
        fs::copy_file(data_dir() / "ses_errors_ran.PRN", dir / name);
        const ParseResult r = parse_file(dir / name, nullptr, Conversion::None);
        ASSERT_NE(r.meta.table("SES_messages"), nullptr);
        // The average is given the printout paths, not the H5 paths.
        require_made(save_h5_file(r.data, r.meta));
        paths.push_back(dir / name);
        codes = r.data.codes();
    }
    OutcomeSink sink;
    require_made(average_outputs(paths_of(paths), &sink));
    std::sort(codes.begin(), codes.end());  // stored results list their tables by code
    for (const char* w : {"Mean", "Max", "Min"}) {
        const auto book = dump_workbook(dir / (std::string(w) + " of ran1 and 1 others.xlsx"));
        std::vector<std::string> names;
        // The sheet names must equal the table codes exactly, so the SES_messages table gets no
        // sheet.
        for (const auto& sh : book["sheets"]) names.push_back(sh["name"]);
        EXPECT_EQ(names, codes) << w;
    }
}
