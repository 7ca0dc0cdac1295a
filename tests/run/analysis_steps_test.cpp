// The cross-file steps of the pipeline: the average that replaces the chain,
// and the comparison that runs the second file through the chain first, from
// the pipeline itself and from `tarnwick --batch`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run/TW_multifile_pool.h"
#include "run/TW_run.h"
#include "platform/worker.h"
#include "run_test_util.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;
using Lines = std::vector<std::string>;

namespace {

// Two runs of one printout in `dir`: a.PRN and b.PRN.
std::vector<fs::path> two_printouts(const TempDir& dir) {
    // Both copies come from the same data printout, so the two runs hold the same results and only
    // their names a and b tell them apart; copy_file throws if the target already exists, so each
    // TempDir may be given to this helper once.
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "a.PRN");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "b.PRN");
    return {dir / "a.PRN", dir / "b.PRN"};
}

// The "Run msg: " lines of a program's standard output, without the prefix.
Lines run_lines(const std::string& out) {
    // Only lines that start with the prefix are kept, so any other line on standard output is
    // dropped; rfind with position 0 is a starts-with test, and substr(9) cuts the nine characters
    // of "Run msg: ".
    Lines lines;
    for (const auto& l : split_lines_of(out))
        if (l.rfind("Run msg: ", 0) == 0) lines.push_back(l.substr(9));
    return lines;
}

// The three chain lines of one printout in the order the expectations below splice them: parse,
// import, H5 file; with Excel asked, the tests put the workbook lines after these three for the
// second file but before the H5 line for the first.
Lines chain_lines(const std::string& name) {
    return {"Parsing data from " + name + ".", "Finished importing data from " + name + ".",
            "Created H5 File for " + name + "."};
}

// The two lines of one workbook: the start line, then the line that claims it was written.
Lines workbook_lines(const std::string& book) { return {"Creating Excel file " + book, "Created Excel file " + book}; }

// `a` is taken by value so it can be appended to and returned, which lets expectations be chained:
// Lines{"x"} + Lines{"y", "z"} gives {"x", "y", "z"}.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Two printouts with Compare are one single-file run (see DispatchWay below), so no pool lines are
// expected; a is read and written first, then b, then the comparison.
TEST(AnalysisSteps, BatchComparisonRunsBothFilesThenCompares) {
    TempDir dir;
    const auto paths = two_printouts(dir);
    const ProgramRun r = run_tarnwick({"--batch", "--settings", record_text(paths, "output_file", "['Excel', 'Compare']")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The expected order has a's workbook between its import line and its H5 line, b's workbook
    // after its whole chain, and two DONE! lines: one ending the files and one ending the
    // comparison named a_to_b.
    const Lines want = Lines{"Parsing data from a.PRN.", "Finished importing data from a.PRN."} + workbook_lines("a.xlsx") +
                       Lines{"Created H5 File for a.PRN."} + chain_lines("b.PRN") + workbook_lines("b.xlsx") +
                       Lines{"DONE!", "Comparing a.PRN and b.PRN.", "Created " + (dir / "a_to_b.xlsx").string(), "DONE!",
                             "Post processing completed."};
    // Whole-sequence equality, so any extra, missing or reordered status line fails the test.
    EXPECT_EQ(run_lines(r.out), want) << r.out;
    EXPECT_TRUE(fs::is_regular_file(dir / "a_to_b.xlsx"));
}

TEST(AnalysisSteps, BatchAverageMakesEveryH5FileThenTheAverageOnce) {
    TempDir dir;
    const auto paths = two_printouts(dir);
    const ProgramRun r = run_tarnwick({"--batch", "--settings", record_text(paths, "output_file", "['Average']")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The files go through the pool (their lines may interleave with two
    // workers); the average follows once, after both.
    const Lines lines = run_lines(r.out);
    ASSERT_FALSE(lines.empty());
    // The worker count is worked out with the same pool_size call for two files, so the expected
    // first line follows the machine's processor count.
    EXPECT_EQ(lines.front(), "Processing 2 files with " + std::to_string(pool_size(platform::processor_count(), 2)) +
                                 " worker process(es).");
    // Only presence is checked, not order, since two workers may finish in either order.
    for (const char* line : {"a: Read Output Done", "b: Read Output Done"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The products are named after the first stem plus the count of the others: two files give "a
    // and 1 others".
    const Lines tail = Lines{"Finding mean, max, and min of 2 output files.", "Parsed a.h5, 1 of 2 output files",
                             "Parsed b.h5, 2 of 2 output files"} +
                       workbook_lines("Mean of a and 1 others.xlsx") + workbook_lines("Max of a and 1 others.xlsx") +
                       workbook_lines("Min of a and 1 others.xlsx") + Lines{"Post processing completed."};
    // Checked first so that the slice below never starts before begin().
    ASSERT_GE(lines.size(), tail.size());
    // Only the last tail.size() lines are compared, because the pool's lines before them may
    // interleave; the cast gives a signed offset for the iterator arithmetic.
    EXPECT_EQ(Lines(lines.end() - static_cast<long>(tail.size()), lines.end()), tail) << r.out;
    EXPECT_TRUE(fs::is_regular_file(dir / "a.h5"));
    EXPECT_TRUE(fs::is_regular_file(dir / "b.h5"));
    // Only Average is asked here, and this checks that no single-file workbook appears beside the
    // average's products.
    EXPECT_FALSE(fs::exists(dir / "a.xlsx"));  // no single-file products
}

// The H5 result files of two runs of one printout in `dir`: a.h5 and b.h5.
std::vector<fs::path> two_results(const TempDir& dir) {
    // Each printout goes through its own single_sim with H5_file alone, which leaves a.h5 and b.h5
    // beside the printouts; the quiet sink takes the status lines that these tests do not check.
    const auto paths = two_printouts(dir);
    for (const fs::path& p : paths) {
        Settings s = parse_settings_literal(record_text({p}, "output_file", "['H5_file']"));
        LineSink quiet;
        single_sim(s, &quiet);
    }
    return {dir / "a.h5", dir / "b.h5"};
}

// H5 files with the average alone are read by the pool and averaged.
TEST(AnalysisSteps, BatchAverageOfH5FilesReadsThem) {
    TempDir dir;
    const auto results = two_results(dir);
    // The file type is H5_file, so the inputs are results that are read, not printouts that are
    // parsed.
    const ProgramRun r = run_tarnwick({"--batch", "--settings", record_text(results, "H5_file", "['Average']")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const Lines lines = run_lines(r.out);
    for (const char* line : {"a: Read Output Done", "b: Read Output Done"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
    const Lines tail = Lines{"Finding mean, max, and min of 2 output files.", "Parsed a.h5, 1 of 2 output files",
                             "Parsed b.h5, 2 of 2 output files"} +
                       workbook_lines("Mean of a and 1 others.xlsx") + workbook_lines("Max of a and 1 others.xlsx") +
                       workbook_lines("Min of a and 1 others.xlsx") + Lines{"Post processing completed."};
    ASSERT_GE(lines.size(), tail.size()) << r.out;
    EXPECT_EQ(Lines(lines.end() - static_cast<long>(tail.size()), lines.end()), tail) << r.out;
    // The H5 inputs must have been picked up; the error stream must not say there was nothing to
    // average.
    EXPECT_EQ(r.err.find("no files to average"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "Mean of a and 1 others.xlsx"));
}

// A listed result file that is missing is left out of the summary, which is
// made from the others; the run names it and fails.
TEST(AnalysisSteps, BatchSummaryWithAMissingInputNamesItAndFails) {
    TempDir dir;
    const auto results = two_results(dir);
    const fs::path missing = dir / "gone.h5";
    // The missing file sits between the two good ones, so the summary has a good file on both
    // sides of the failure.
    std::string record = record_text({results[0], missing, results[1]}, "H5_file", "['Summary']");
    // record_text ends its literal with the closing brace; it is removed here and written again at
    // the end of the appended keys.
    record.pop_back();
    record += ", 'segments_2_lookup': [1], 'lookup_fire_data': False, 'sim_time': -1}";
    const ProgramRun r = run_tarnwick({"--batch", "--settings", record});
    // The run ends with status 1 even though the summary below is written.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const Lines lines = run_lines(r.out);
    const auto named = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind("Error processing file " + missing.string() + ": ", 0) == 0;
    });
    EXPECT_NE(named, lines.end()) << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Summary saved to " + (dir / "Summary.xlsx").string()), lines.end())
        << r.out;
    // Exactly one file is named as failed: the two good results must not be reported.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Error processing file ", 0) == 0; }),
              1)
        << r.out;
    // Only the start of the critical line up to the opening parenthesis is fixed; the reason after
    // it is not checked.
    EXPECT_NE(r.err.find("\u2022 CRITICAL: Error creating summary - the summary leaves out " + missing.string() + " ("),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("All files processed successfully!"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "Summary.xlsx"));
}

TEST(AnalysisSteps, AverageReplacesTheChain) {
    TempDir dir;
    const auto paths = two_printouts(dir);
    {
        // Makes the H5 results that the average below reads; b is also run through single_sim on
        // its own.
        Settings s = parse_settings_literal(record_text(paths, "output_file", "['H5_file']"));
        LineSink quiet;
        single_sim(s, &quiet);
        Settings t = parse_settings_literal(record_text({paths[1]}, "output_file", "['H5_file']"));
        single_sim(t, &quiet);
    }
    Settings s = parse_settings_literal(
        record_text({dir / "a.h5", dir / "b.h5"}, "H5_file", "['Excel', 'Visio', 'Average', 'Route']"));
    LineSink sink;
    single_sim(s, &sink);
    const Lines want = Lines{"Finding mean, max, and min of 2 output files.", "Parsed a.h5, 1 of 2 output files",
                             "Parsed b.h5, 2 of 2 output files"} +
                       workbook_lines("Mean of a and 1 others.xlsx") + workbook_lines("Max of a and 1 others.xlsx") +
                       workbook_lines("Min of a and 1 others.xlsx") +
                       Lines{"Unselect Average to create Visio Templates"};
    // No chain line and no DONE! are expected: the average replaces the chain for these files.
    EXPECT_EQ(sink.lines, want);
    EXPECT_FALSE(fs::exists(dir / "a.xlsx"));
    // Neither the Excel workbook nor the Route workbook of a single file is made.
    EXPECT_FALSE(fs::exists(dir / "a-Routes.xlsx"));

    // A failed average: its line only, no chain, no DONE!.
    Settings bad = parse_settings_literal(record_text({dir / "a.h5", dir / "none.h5"}, "H5_file", "['Excel', 'Average']"));
    LineSink failed;
    single_sim(bad, &failed);
    // The failure line must be the last line sent.
    EXPECT_EQ(failed.lines.back(), "ERROR! Could not average files.");
    for (const auto& l : failed.lines) EXPECT_NE(l, "DONE!");
}

TEST(AnalysisSteps, AFailedComparisonIsReportedAndTheCallEnds) {
    TempDir dir;
    const auto paths = two_printouts(dir);
    // A folder at the workbook's path keeps the comparison from being written.
    fs::create_directory(dir / "a_to_b.xlsx");  // the comparison cannot be written
    Settings s = parse_settings_literal(record_text(paths, "output_file", "['Compare', 'H5_file']"));
    LineSink sink;
    single_sim(s, &sink);
    // Checked first so the three indexes from the end below are valid.
    ASSERT_GE(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[sink.lines.size() - 3],
              "CRITICAL ERROR! Constructing (not saving) Excel File a_to_b.xlsx. Close the file if opened.");
    // Only the start of the line is fixed; the text after the colon is not checked.
    EXPECT_EQ(sink.lines[sink.lines.size() - 2].rfind("ERROR comparing Files for a.PRN: ", 0), 0u);
    // Unlike a failed average, a failed comparison still ends with DONE!.
    EXPECT_EQ(sink.lines.back(), "DONE!");
}
