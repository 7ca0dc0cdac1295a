// The analyses on real printouts: two runs of one system (normal-41GF.OUT and
// normal-41.PRN) and a run of the same system with other print times
// (openses-long-3900s.OUT), read back with openpyxl.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/TW_average.h"
#include "analysis/TW_compare.h"
#include "analysis/TW_summary.h"
#include "analysis_support.h"
#include "core/settings.h"
#include "parser/TW_parser.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

// Copies a printout into `dir`, parses it and writes its H5 result file; returns the printout's copy.
fs::path stored(const TempDir& dir, const fs::path& fixture) {
    const fs::path p = dir / fixture.filename().string();
    fs::copy_file(fixture, p);
    ParseResult r = parse_file(p.string(), nullptr, Conversion::None);
    require_made(save_h5_file(r.data, r.meta));
    return p;
}

}  // namespace

TEST(FixtureAnalyses, SummaryOfTwoRuns) {
    TW_FIXTURE_OR_SKIP(a, "normal-41GF.OUT");
    TW_FIXTURE_OR_SKIP(b, "normal-41.PRN");
    TW_OPENPYXL_OR_SKIP();
    TempDir dir;
    const std::vector<std::string> paths = paths_of({stored(dir, a), stored(dir, b)});
    SummaryOptions options;
    options.segments_given = true;
    options.segments = std::vector<int64_t>{1, 114, 999};
    options.fire = true;
    OutcomeSink sink;
    const ProductOutcome made = create_excel_summary(paths, options, &sink);
    ASSERT_TRUE(made.ok()) << made.reason();
    ASSERT_EQ(made.files(), std::vector<fs::path>{dir / "Summary.xlsx"});
    const fs::path path = made.files().front();
    EXPECT_EQ(sink.lines.front(), "Creating Summary file");
    EXPECT_EQ(sink.lines.back(), "Summary saved to " + (dir / "Summary.xlsx").string());
    const auto book = dump_workbook(path);
    std::vector<std::string> names;
    for (const auto& sh : book["sheets"]) names.push_back(sh["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Segments", "Sub_Segments", "Train", "Files_info"}));  // no form 4: no fire
    const auto& seg = sheet(book, "Segments");
    EXPECT_EQ(cell(seg, 1, 1), "File_Name");
    EXPECT_EQ(cell(seg, 3, 1), "File_Name_Segment");
    EXPECT_EQ(cell(seg, 4, 1), "ID");
    EXPECT_EQ(cell(seg, 8, 1), "Max_Airflow");  // SA after SSA
    EXPECT_EQ(cell(seg, 1, 2), "normal-41GF");
    EXPECT_EQ(cell(seg, 2, 3), 114);
    EXPECT_EQ(cell(seg, 3, 3), "normal-41GF_114");
    EXPECT_EQ(cell(seg, 1, 4), "normal-41");
    EXPECT_EQ(seg["max_row"], 5);
    EXPECT_EQ(seg["autofilter"], "A1:AG1");
    EXPECT_EQ(seg["styles"]["A1"]["fill"], "FFF07F09");
    EXPECT_TRUE(seg["styles"]["A1"]["bold"].get<bool>());
    // Widths: 2 more than the longest of title and value texts.
    EXPECT_EQ(std::floor(seg["widths"]["A"].get<double>()), 13);  // normal-41GF
    EXPECT_EQ(std::floor(seg["widths"]["C"].get<double>()), 19);  // File_Name_Segment
    const auto& sub = sheet(book, "Sub_Segments");
    EXPECT_EQ(cell(sub, 4, 1), "File_Name_Segment_Sub");
    const auto& info = sheet(book, "Files_info");
    EXPECT_EQ(cell(info, 3, 2), (dir / "normal-41GF.OUT").string());
    EXPECT_EQ(cell(info, 4, 3), "IP");
    EXPECT_EQ(book["properties"]["title"], "Summary");
    EXPECT_EQ(book["properties"]["subject"], "Summary of SES Outputs");
    // The missing segment: no message, since others were found.
    for (const auto& l : sink.lines) EXPECT_EQ(l.find("No requested segments"), std::string::npos) << l;
}

TEST(FixtureAnalyses, SummaryStatusesAndRefusals) {
    TW_FIXTURE_OR_SKIP(a, "normal-41GF.OUT");
    TempDir dir;
    const fs::path p = stored(dir, a);
    const std::vector<std::string> paths = paths_of({p, dir / "missing.OUT"});
    SummaryOptions options;
    OutcomeSink none;
    const ProductOutcome no_options = create_excel_summary(paths, options, &none);
    EXPECT_TRUE(no_options.ok());  // nothing asked: nothing made, no failure
    EXPECT_TRUE(no_options.files().empty());
    EXPECT_EQ(none.lines, (std::vector<std::string>{"No summary options provided."}));
    options.segments_given = true;
    options.segments = std::vector<int64_t>{999};
    OutcomeSink sink;
    ASSERT_TRUE(create_excel_summary(paths, options, &sink).made_file());  // trains still give a sheet
    ASSERT_GE(sink.lines.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(sink.lines.begin(), sink.lines.begin() + 6),
              (std::vector<std::string>{"Creating Summary file", "  No requested segments found in SSA",
                                        "  No requested segments found in SA", "No requested segments found in SST",
                                        "No requested segments found in ST", "No requested segments found in HSA"}));
    EXPECT_EQ(sink.lines[6].rfind("Error processing file " + (dir / "missing.OUT").string() + ": ", 0), 0u);

    // An option the record held in a form that cannot be read: failed with
    // the reading's reason, which no line has told.
    SummaryOptions unreadable = options;
    unreadable.segments = Checked<std::vector<int64_t>>::refused("settings key 'segments_2_lookup': bad");
    OutcomeSink bad;
    const ProductOutcome unread = create_excel_summary(paths, unreadable, &bad);
    EXPECT_EQ(unread.reason(), "settings key 'segments_2_lookup': bad");
    EXPECT_FALSE(unread.reported());
    // A workbook that cannot be written: failed, reported by its line.
    fs::remove(dir / "Summary.xlsx");
    fs::create_directory(dir / "Summary.xlsx");
    OutcomeSink locked;
    const ProductOutcome refused = create_excel_summary(paths, options, &locked);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.reported());
    ASSERT_FALSE(locked.lines.empty());
    EXPECT_EQ(refused.reason(), locked.lines.back());
}

TEST(FixtureAnalyses, ComparisonOfTwoRunsAndOfOtherPrintTimes) {
    TW_FIXTURE_OR_SKIP(a, "normal-41GF.OUT");
    TW_FIXTURE_OR_SKIP(b, "normal-41.PRN");
    TW_FIXTURE_OR_SKIP(c, "openses-long-3900s.OUT");
    TW_OPENPYXL_OR_SKIP();
    TempDir dir;
    const fs::path pa = stored(dir, a), pb = stored(dir, b), pc = stored(dir, c);
    OutcomeSink sink;
    require_made(compare_outputs(paths_of({pa, pb}), &sink));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"Comparing normal-41GF.OUT and normal-41.PRN.",
                                                    "Created " + (dir / "normal-41GF_to_normal-41.xlsx").string()}));
    const auto book = dump_workbook(dir / "normal-41GF_to_normal-41.xlsx");
    const auto& ssa = sheet(book, "SSA");
    // SSA: L = 2, Airflow and Air_Velocity: W = 4, A = 6, Bc = 11, base at 16 (equal widths).
    EXPECT_EQ(cell(ssa, 6, 15), "Time");
    EXPECT_EQ(cell(ssa, 11, 15), "Time");
    EXPECT_EQ(cell(ssa, 16, 15), "Time");
    EXPECT_EQ(cell(ssa, 18, 15), "Airflow");
    EXPECT_EQ(cell(ssa, 17, 14), "normal-41GF.OUT");
    for (size_t row = 16; row < 40; ++row) {
        const auto s = cell(ssa, 13, row), bv = cell(ssa, 18, row), d = cell(ssa, 8, row);
        ASSERT_TRUE(s.is_number() && bv.is_number() && d.is_number()) << row;
        EXPECT_NEAR(d.get<double>(), s.get<double>() - bv.get<double>(), 1e-9) << row;
    }
    EXPECT_EQ(ssa["freeze"], "D16");

    // Other print times: rows of one run only give empty cells and are not
    // counted (checked on the tables; the workbook is too large to read back
    // here).
    OutcomeSink other;
    require_made(compare_outputs(paths_of({pa, pc}), &other));
    EXPECT_EQ(other.lines.back(), "Created " + (dir / "normal-41GF_to_openses-long-3900s.xlsx").string());
    const ResultTable base = read_h5_file(pa).first.at("SSA"), second = read_h5_file(pc).first.at("SSA");
    const Comparison cmp = compare_tables(base, second);
    const Column& d = cmp.difference.col("Airflow");
    size_t empty = 0;
    for (size_t r = 0; r < d.size(); ++r) empty += std::isnan(d.f[r]) ? 1 : 0;
    EXPECT_GT(empty, 0u);
    EXPECT_EQ(cmp.difference.describe().col("Airflow").f[0], static_cast<double>(d.size() - empty));
}

TEST(FixtureAnalyses, AverageOfTwoRuns) {
    TW_FIXTURE_OR_SKIP(a, "normal-41GF.OUT");
    TW_FIXTURE_OR_SKIP(b, "normal-41.PRN");
    TW_OPENPYXL_OR_SKIP();
    TempDir dir;
    const fs::path pa = stored(dir, a), pb = stored(dir, b);
    OutcomeSink sink;
    require_made(average_outputs(paths_of({pa, pb}), &sink));
    EXPECT_FALSE(sink.any_failed());
    const auto mean = dump_workbook(dir / "Mean of normal-41GF and 1 others.xlsx");
    const auto max = dump_workbook(dir / "Max of normal-41GF and 1 others.xlsx");
    const auto min = dump_workbook(dir / "Min of normal-41GF and 1 others.xlsx");
    const auto& sm = sheet(mean, "SSA");
    EXPECT_EQ(cell(sm, 3, 5), "ID");  // texts restored in front
    EXPECT_EQ(cell(sm, 1, 1), "File Name:");
    EXPECT_EQ(cell(sm, 2, 1), "Mean of normal-41GF and 1 others.OUT");
    for (size_t row = 6; row < 30; ++row) {
        const double hi = cell(sheet(max, "SSA"), 5, row).get<double>();
        const double lo = cell(sheet(min, "SSA"), 5, row).get<double>();
        EXPECT_NEAR(cell(sm, 5, row).get<double>(), (hi + lo) / 2, 1e-9) << row;
    }
}
