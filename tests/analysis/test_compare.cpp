// The comparison of two stored results: the arithmetic, the statistics
// against numpy, the sheet layout, the pairing by code and the refusals.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "analysis/TW_compare.h"
#include "analysis_support.h"
#include "core/numtext.h"
#include "core/settings.h"
#include "table/TW_constants.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

// SST of one run at times 0 and 10 for segment 1 subsegments 1, 2; with
// walls adds the Wall_Temp column.
ResultTable sst(std::vector<double> air, bool walls) {
    const size_t n = air.size();
    std::vector<Column> cols{Column::text("ID", std::vector<std::string>(n, "x")), Column::real("Air_Temp", air)};
    if (walls) cols.push_back(Column::real("Wall_Temp", std::vector<double>(n, 50)));
    return table_of("SST",
                    {Column::real("Time", {0, 0, 10, 10}), Column::integer("Segment", {1, 1, 1, 1}, ColType::I8),
                     Column::integer("Sub", {1, 2, 1, 2}, ColType::I8)},
                    std::move(cols));
}

// A result set needs an SSA table to be stored.
ResultSet with_ssa(const char* code, ResultTable t) {
    ResultSet rs;
    rs.set("SSA", table_of("SSA", {Column::real("Time", {0}), Column::integer("Segment", {1})}, {Column::real("Airflow", {1})}));
    rs.set(code, std::move(t));
    return rs;
}

}  // namespace

// Rows are matched on the index pair (Time, Segment), and each value is second minus base. Base
// holds (0,1) (0,2) (5,1) and second holds (0,1) (0,2) (9,1), so the union has four rows. For
// (0,1): 11 - 10 = 1, and |1 / 10| = 0.1.
TEST(CompareTables, DifferencePercentErrorOverTheUnionOfRows) {
    const ResultTable base = table_of("SSA", {Column::real("Time", {0, 0, 5}), Column::integer("Segment", {1, 2, 1})},
                                      {Column::text("ID", {"a", "b", "c"}), Column::real("Airflow", {10, 0, 0}),
                                       Column::integer("Only_Base", {1, 2, 3})});
    const ResultTable second = table_of("SSA", {Column::real("Time", {0, 0, 9}), Column::integer("Segment", {1, 2, 1})},
                                        {Column::real("Airflow", {11, 4, 3})});
    // A row present in only one table has no partner, so both its difference and its percent error
    // are NaN. Rows 2 and 3 show this.
    const Comparison c = compare_tables(base, second);
    EXPECT_EQ(c.difference.name, "SSA");
    ASSERT_EQ(c.difference.rows(), 4u);  // (0,1) (0,2) (5,1) (9,1)
    const auto& d = c.difference.col("Airflow").f;
    const auto& p = c.percent_error.col("Airflow").f;
    EXPECT_EQ(d[0], 1);
    EXPECT_DOUBLE_EQ(p[0], 0.1);
    EXPECT_EQ(d[1], 4);
    EXPECT_TRUE(std::isinf(p[1]));  // a zero base value
    EXPECT_TRUE(std::isnan(d[2]) && std::isnan(p[2]));
    EXPECT_TRUE(std::isnan(d[3]) && std::isnan(p[3]));
    // A column held only by the base is kept but has no second values to subtract, so it stays
    // NaN. The text column ID is dropped entirely.
    EXPECT_TRUE(std::isnan(c.difference.col("Only_Base").f[0]));
    EXPECT_FALSE(c.difference.has_col("ID"));
    // Zero over zero is empty.
    const Comparison z = compare_tables(base, base);
    EXPECT_TRUE(std::isnan(z.percent_error.col("Airflow").f[1]));
    EXPECT_EQ(z.percent_error.col("Airflow").f[0], 0);
}

TEST(CompareStatistics, MatchNumpy) {
    // The statistics are checked against numpy, so the test is skipped when python3 cannot import
    // it.
    if (run_command("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) GTEST_SKIP() << "numpy is not available";
    // A fixed seed keeps the random values, and so any failure, repeatable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-50, 50);
    // The sizes differ so that the quartile positions fall both on whole indices and between them.
    for (size_t n : {2u, 5u, 8u, 13u}) {
        std::vector<double> v(n);
        for (auto& x : v) x = u(rng);
        std::vector<double> with_empty = v;
        // A NaN is put at position 1, and describe must ignore it. The count and every statistic
        // should then equal numpy's over v alone.
        with_empty.insert(with_empty.begin() + 1, NaN);
        ResultTable t = table_of("X", {Column::integer("K", std::vector<int64_t>(with_empty.size(), 0))},
                                 {Column::real("V", with_empty)});
        const ResultTable d = t.describe();
        std::string list;
        for (double x : v) list += (list.empty() ? "" : ",") + shortest_real(x);
        std::string out;
        // ddof=1 asks for the sample standard deviation. np.percentile interpolates linearly by
        // default.
        ASSERT_EQ(run_command("/usr/bin/python3 -c 'import numpy as np; v=np.array([" + list +
                                  "]); print(repr([len(v), v.mean(), v.std(ddof=1), v.min(), np.percentile(v,25), "
                                  "np.percentile(v,50), np.percentile(v,75), v.max()]))'",
                              &out),
                  0);
        std::vector<double> want;
        // Each number in the printed list starts at a minus sign or a digit. stod reads it and
        // reports how many characters it used, and the scan resumes after them.
        for (size_t pos = out.find_first_of("-0123456789"); pos != std::string::npos;
             pos = out.find_first_of("-0123456789", pos)) {
            size_t used = 0;
            want.push_back(std::stod(out.substr(pos), &used));
            pos += used;
        }
        ASSERT_EQ(want.size(), 8u) << out;
        EXPECT_EQ(d.index[0].s, (std::vector<std::string>{"count", "mean", "std", "min", "25%", "50%", "75%", "max"}));
        // The tolerance is 1e-9 absolute near zero and grows with the size of the expected value.
        for (size_t k = 0; k < 8; ++k) EXPECT_NEAR(d.col("V").f[k], want[k], 1e-9 * (1 + std::fabs(want[k]))) << n << " " << k;
    }
}

TEST(CompareStatistics, InfiniteValues) {
    const ResultTable t = table_of("X", {Column::integer("K", {1, 2, 3, 4, 5})},
                                   {Column::real("V", {0.5, INFINITY, NaN, 0.25, INFINITY})});
    const ResultTable d = t.describe();
    const auto& f = d.col("V").f;
    EXPECT_EQ(f[0], 4);                // count
    EXPECT_TRUE(std::isinf(f[1]));     // mean
    EXPECT_TRUE(std::isnan(f[2]));     // std
    EXPECT_EQ(f[3], 0.25);             // min
    EXPECT_DOUBLE_EQ(f[4], 0.4375);    // 25%
    EXPECT_TRUE(std::isinf(f[5]));     // 50%: between 0.5 and inf
    EXPECT_TRUE(std::isinf(f[6]) && std::isinf(f[7]));
}

// Extensions such as .OUT, .PRN and .h5 are dropped. Only the second stem is cut: 200 + 4 for
// "_to_" leaves 46 characters of b within 250.
TEST(CompareName, CutTo250Characters) {
    const std::string a(200, 'a'), b(200, 'b');
    const std::string n = comparison_name(a + ".OUT", b + ".PRN");
    EXPECT_EQ(n, a + "_to_" + std::string(46, 'b'));
    EXPECT_EQ(comparison_name("x.OUT", "y.h5"), "x_to_y");
    // Characters, not bytes.
    std::string wide;
    // Each "\xC3\xA9" is one two-byte UTF-8 character. 130 + 4 = 134 leaves 116 characters of the
    // second stem, which is 232 bytes.
    for (int k = 0; k < 130; ++k) wide += "\xC3\xA9";
    EXPECT_EQ(comparison_name(wide + ".OUT", wide + ".OUT"), wide + "_to_" + std::string(wide, 0, 2 * 116));
}

TEST(CompareOutputs, AWiderSecondTableDoesNotOverwriteTheBaseBlock) {
    // The workbook is read back through Python, so the test is skipped without the reader.
    TW_OPENPYXL_OR_SKIP();
    TempDir dir;
    const ResultSet b = with_ssa("SST", sst({1, 2, 3, 4}, false));
    const ResultSet s = with_ssa("SST", sst({2, 2, 3, 8}, true));
    const auto pb = save_run(dir.path, "base", b), ps = save_run(dir.path, "walls", s);
    OutcomeSink sink;
    // The workbook is named from the two stems and lands in the runs' directory.
    EXPECT_EQ(compare_outputs(paths_of({pb, ps}), &sink).files(), std::vector<fs::path>{dir / "base_to_walls.xlsx"});
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"Comparing base.OUT and walls.OUT.",
                                                    "Created " + (dir / "base_to_walls.xlsx").string()}));
    const auto book = dump_workbook(dir / "base_to_walls.xlsx");
    const auto& sh = sheet(book, "SST");
    // L = 3 levels; D has Air_Temp and Wall_Temp: W = 5, A = 7, Bc = 13;
    // the second run has 2 columns: base block at 13 + 3 + 2 + 1 = 19.
    EXPECT_EQ(cell(sh, 13, 15), "Time");
    EXPECT_EQ(cell(sh, 17, 15), "Wall_Temp");
    EXPECT_EQ(cell(sh, 17, 16), 50);
    // Row 14, above each block's headings, names the run the block came from.
    EXPECT_EQ(cell(sh, 14, 14), "walls.OUT");
    EXPECT_EQ(cell(sh, 19, 15), "Time");
    EXPECT_EQ(cell(sh, 22, 15), "Air_Temp");
    // Row 19 is the fourth row (10, 1, 2), whose base Air_Temp is 4.
    EXPECT_EQ(cell(sh, 22, 19), 4);
    EXPECT_EQ(cell(sh, 20, 14), "base.OUT");
    // Difference block and its statistics.
    EXPECT_EQ(cell(sh, 10, 19), 4);              // D of (10, 1, 2): 8 - 4
    EXPECT_EQ(cell(sh, 9, 5), "count");          // label column at A + L - 1
    EXPECT_EQ(cell(sh, 10, 5), 4);
    EXPECT_EQ(cell(sh, 11, 5), 0);               // Wall_Temp: no base values
    EXPECT_EQ(cell(sh, 11, 6), nullptr);
    EXPECT_EQ(cell(sh, 3, 3), "Percent Error = Absolute value of [(Difference) / (base.OUT)]");
    EXPECT_EQ(cell(sh, 8, 3), "Difference = (walls.OUT) - (base.OUT)");
    EXPECT_EQ(cell(sh, 1, 1), "Tarnwick Sheet: SST");
    // Freezing at E16 keeps the rows through 15 and the columns through D in view.
    EXPECT_EQ(sh["freeze"], "E16");
    EXPECT_EQ(book["properties"]["title"], "base_to_walls");
}

// The comparison lists its two inputs in the comments of its document
// properties; its sheets stay as they are.
TEST(CompareOutputs, TheWorkbookListsItsInputsInItsDocumentProperties) {
    TW_OPENPYXL_OR_SKIP();
    TempDir dir;
    const auto pb = save_run(dir.path, "base", with_ssa("SST", sst({1, 2, 3, 4}, false)));
    const auto ps = save_run(dir.path, "walls", with_ssa("SST", sst({2, 2, 3, 8}, false)));
    OutcomeSink sink;
    require_made(compare_outputs(paths_of({pb, ps}), &sink));
    const auto book = dump_workbook(dir / "base_to_walls.xlsx");
    // The description gives the version, the count of inputs, and each stored file with the .OUT
    // it came from and its file time. Both runs carry the same file time.
    EXPECT_EQ(book["properties"]["description"],
              "Created by Tarnwick " + std::string(VERSION_NUMBER) + "\nMade from 2 files:\n" + pb.string() +
                  ": results of " + (dir / "base.OUT").string() + ", file time 2024-01-02, 03:04:05\n" + ps.string() +
                  ": results of " + (dir / "walls.OUT").string() + ", file time 2024-01-02, 03:04:05");
    EXPECT_EQ(book["properties"]["title"], "base_to_walls");
    EXPECT_EQ(cell(sheet(book, "SST"), 1, 1), "Tarnwick Sheet: SST");
}

// Tables are paired by their code. ECS in one run and HSA in the other leave a table without a
// partner, so the comparison is refused and no workbook is made.
TEST(CompareOutputs, TablesArePairedByCode) {
    TempDir dir;
    const auto t = [](const char* code) {
        return table_of(code, {Column::real("Time", {0}), Column::integer("ZN", {1})}, {Column::real("V", {1})});
    };
    const ResultSet b = with_ssa("ECS", t("ECS")), s = with_ssa("HSA", t("HSA"));
    const auto pb = save_run(dir.path, "a", b), ps = save_run(dir.path, "b", s);
    OutcomeSink sink;
    const ProductOutcome made = compare_outputs(paths_of({pb, ps}), &sink);
    EXPECT_EQ(made.reason(), "the two results hold different tables");
    // The refusal is both returned in the outcome and written as one line to the sink.
    EXPECT_TRUE(made.reported());
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "Error in Comparing two output files! a.OUT and b.OUT have different structures."}));
    EXPECT_FALSE(fs::exists(dir / "a_to_b.xlsx"));
}

TEST(CompareOutputs, RunsInDifferentUnitSystemsAreRefused) {
    TempDir dir;
    const ResultSet rs = with_ssa("SST", sst({1, 2, 3, 4}, false));
    // The same results are stored twice, differing only in the unit system they declare.
    const auto pb = save_run(dir.path, "si", rs, "SI"), ps = save_run(dir.path, "ip", rs, "IP");
    OutcomeSink sink;
    const ProductOutcome made = compare_outputs(paths_of({pb, ps}), &sink);
    EXPECT_EQ(made.reason(), "the two results are in different unit systems");
    EXPECT_TRUE(made.reported());
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "Error in Comparing two output files! si.OUT is in SI units and ip.OUT in IP units."}));
    EXPECT_FALSE(fs::exists(dir / "si_to_ip.xlsx"));
}

TEST(CompareOutputs, NoCreatedLineWhenTheWorkbookCannotBeWritten) {
    TempDir dir;
    const ResultSet rs = with_ssa("SST", sst({1, 2, 3, 4}, false));
    const auto pb = save_run(dir.path, "a", rs), ps = save_run(dir.path, "b", rs);
    {
        // Locked: the critical line, nothing written.
        fs::create_directory(dir / "a_to_b.xlsx");
        OutcomeSink sink;
        const ProductOutcome made = compare_outputs(paths_of({pb, ps}), &sink);
        EXPECT_EQ(made.reason(), "the comparison workbook cannot be written");
        EXPECT_TRUE(made.files().empty());
        EXPECT_EQ(sink.lines.back(), "CRITICAL ERROR! Constructing (not saving) Excel File a_to_b.xlsx. Close the file if opened.");
        // rfind with position 0 tests for a prefix, so no line may begin with Created.
        for (const auto& l : sink.lines) EXPECT_NE(l.rfind("Created", 0), 0u) << l;
        fs::remove(dir / "a_to_b.xlsx");
    }
    // A disk too small for the workbook: the write fails after building.
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    fs::create_directory(dir / "small");
    // A 64 KiB tmpfs is far too small for a workbook built from 40000 rows.
    if (::mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
    ResultSet big;
    std::vector<double> many(40000);
    // Distinct values and distinct segments make each of the 40000 rows its own key, so the
    // workbook grows with every row.
    for (size_t k = 0; k < many.size(); ++k) many[k] = static_cast<double>(k) * 1.37;
    std::vector<double> time(many.size(), 0);
    std::vector<int64_t> seg(many.size());
    for (size_t k = 0; k < seg.size(); ++k) seg[k] = static_cast<int64_t>(k);
    big.set("SSA", table_of("SSA", {Column::real("Time", time), Column::integer("Segment", seg)}, {Column::real("V", many)}));
    const auto pbig1 = save_run(dir.path, "big1", big), pbig2 = save_run(dir.path, "big2", big);
    // Only the first input is put on the small disk, where the workbook named after it is expected
    // to land.
    fs::copy_file(pbig1, dir / "small" / "big1.h5");
    OutcomeSink sink;
    const ProductOutcome made = compare_outputs(paths_of({dir / "small" / "big1.h5", pbig2}), &sink);
    EXPECT_EQ(made.reason().rfind("the comparison workbook was not written: ", 0), 0u) << made.reason();
    ::umount2((dir / "small").c_str(), MNT_DETACH);
    ASSERT_FALSE(sink.lines.empty());
    EXPECT_EQ(sink.lines.back().rfind("Error writing ", 0), 0u) << sink.lines.back();
    // A write that fails after building must end in a Failed outcome, with an "Error writing" line
    // in place of a Created line.
    EXPECT_EQ(sink.outcomes.back(), Outcome::Failed);
    for (const auto& l : sink.lines) EXPECT_NE(l.rfind("Created", 0), 0u) << l;
}
