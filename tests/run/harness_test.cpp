// The timing harness over a folder of printouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run/test_output_files.h"
#include "run_test_util.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

TEST(GetOutputFiles, FindsOutAndPrnAtAnyDepthSortedWithoutCase) {
    TempDir dir;
    fs::create_directories(dir / "B" / "deep");
    fs::create_directories(dir / "a");
    for (const char* f : {"z.OUT", "Y.prn", "B/deep/x.Out", "B/c.PRN", "a/d.out", "a/notes.txt", "a/e.OUT.txt",
                          "a/F.h5"})
        write_file(dir / f, "");
    fs::create_directory(dir / "folder.out");  // a folder is not a printout
    std::vector<std::string> rel;
    // Paths are made relative to the temporary folder so that the expected list does not depend on
    // where that folder lives.
    for (const auto& p : get_output_files(dir.path)) rel.push_back(p.lexically_relative(dir.path).string());
    EXPECT_EQ(rel, (std::vector<std::string>{"a/d.out", "B/c.PRN", "B/deep/x.Out", "Y.prn", "z.OUT"}));
    EXPECT_TRUE(get_output_files(dir / "missing").empty());
}

// The longest name, "long/name.PRN" (13 characters), sets the first column. Two spaces follow it,
// then a 9-wide column for "12.250000", so each row is 24 characters long. The header puts "2.1"
// right-aligned over the time column after 21 spaces. An empty table prints the three-line
// empty-frame text.
TEST(WallTimeTable, ColumnsAlign) {
    EXPECT_EQ(wall_time_table({{"a/b.OUT", 1.5}, {"long/name.PRN", 12.25}}),
              "                     2.1\n"
              "a/b.OUT         1.500000\n"
              "long/name.PRN  12.250000");
    EXPECT_EQ(wall_time_table({}), "Empty DataFrame\nColumns: [2.1]\nIndex: []");
}

TEST(Harness, ProfilesEveryPrintoutAndWritesTheWorkbook) {
    TW_FIXTURE_OR_SKIP(f1, "inferno-41GF.OUT");
    TW_FIXTURE_OR_SKIP(f2, "normal-41GF.OUT");
    TW_FIXTURE_OR_SKIP(f3, "SES-083-verify-only.PRN");
    TempDir dir;
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    fs::copy_file(f1, dir / "one" / "first.PRN");
    fs::copy_file(f2, dir / "one" / "second.out");
    write_never_started(f3, dir / "two" / "third.OUT");

    // The record names a file in the top folder; every printout below is run.
    RunRequest s = request_of("{'ses_output_str': " + literal_of_paths({dir / "named.OUT"}) +
                                        ", 'file_type': 'output_file', 'output': ['H5_file'], 'conversion': '', "
                                        "'simtime': -1}");
    LineSink sink;
    ::testing::internal::CaptureStdout();
    profile_test_output_files(s, &sink);
    const std::string out = ::testing::internal::GetCapturedStdout();

    for (const char* prof : {"2.1/one/first.prof", "2.1/one/second.prof", "2.1/two/third.prof"})
        EXPECT_TRUE(fs::is_regular_file(dir / prof)) << prof;
    EXPECT_TRUE(fs::exists(dir / "one" / "first.h5"));
    EXPECT_TRUE(fs::exists(dir / "one" / "second.h5"));
    // The request's changes carry over: the last printout is its first path now.
    EXPECT_EQ(s.paths, (std::vector<std::string>{(dir / "two" / "third.OUT").string()}));
    // The never-started printout is reported and the harness goes on.
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), "Error parsing data"), sink.lines.end());

    // The table rows follow get_output_files' order, so "one/" rows precede "two/" and first
    // precedes second.
    const size_t at = out.find("\nSummary of wall times:\n");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string table = out.substr(at);
    EXPECT_LT(table.find("one/first.PRN"), table.find("one/second.out"));
    EXPECT_LT(table.find("one/second.out"), table.find("two/third.OUT"));

    // The workbook 2.1.xlsx is written in the top folder. The script prints the sheet names and,
    // for each row, the first cell's repr and the second cell's type. The header row is None and
    // "2.1", and each of the three printouts has a float time, including the one that never
    // started.
    const fs::path xlsx = dir / "2.1.xlsx";
    ASSERT_TRUE(fs::is_regular_file(xlsx));
    std::string cells;
    const int rc = run_command(
        "/usr/bin/python3 -c \"import openpyxl,sys\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "print(wb.sheetnames)\n"
        "for r in wb['Sheet1'].iter_rows(values_only=True): print(repr(r[0]), type(r[1]).__name__, r[1] if "
        "isinstance(r[1], str) else '')\" " +
            shell_quote(xlsx.string()),
        &cells);
    ASSERT_EQ(rc, 0) << cells;
    EXPECT_EQ(cells,
              "['Sheet1']\n"
              "None str 2.1\n"
              "'one/first.PRN' float \n"
              "'one/second.out' float \n"
              "'two/third.OUT' float \n");
}

// A top folder with no printouts still prints the summary as an empty frame and still writes
// 2.1.xlsx. No 2.1 profile folder is created, because nothing was profiled.
TEST(Harness, AFolderWithoutPrintoutsGivesTheHeaderOnly) {
    TempDir dir;
    RunRequest s = request_of("{'ses_output_str': " + literal_of_paths({dir / "x.OUT"}) +
                                        ", 'file_type': 'output_file', 'output': ['Excel'], 'simtime': -1}");
    ::testing::internal::CaptureStdout();
    profile_test_output_files(s, nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nSummary of wall times:\nEmpty DataFrame\nColumns: [2.1]\nIndex: []\n"), std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_regular_file(dir / "2.1.xlsx"));
    EXPECT_FALSE(fs::exists(dir / "2.1"));
}

// A path with no folder is taken against the working folder, so the test moves into the temporary
// folder.
TEST(Harness, ABareFileNameMeansTheWorkingFolder) {
    TempDir dir;
    fs::create_directories(dir / "sub");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "sub" / "walls.PRN");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    RunRequest s = request_of(
        "{'ses_output_str': ['named.OUT'], 'file_type': 'output_file', 'output': ['H5_file'], 'simtime': -1}");
    ::testing::internal::CaptureStdout();
    // On a throw, the working folder is restored and the stdout capture is ended before
    // rethrowing, so later tests do not run captured or in a deleted folder.
    try {
        profile_test_output_files(s, nullptr);
    } catch (...) {
        fs::current_path(before);
        ::testing::internal::GetCapturedStdout();
        throw;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    fs::current_path(before);
    EXPECT_TRUE(fs::is_regular_file(dir / "2.1" / "sub" / "walls.prof"));
    EXPECT_TRUE(fs::is_regular_file(dir / "sub" / "walls.h5"));
    EXPECT_TRUE(fs::is_regular_file(dir / "2.1.xlsx"));
    // The table row names the printout by its path relative to the working folder, followed by a
    // space before the time.
    EXPECT_NE(out.find("\nsub/walls.PRN "), std::string::npos) << out;
}

// An empty printout that cannot be parsed escapes profile_test_output_files, unlike the
// never-started one, which is reported and passed over. The run then ends before the workbook is
// written.
TEST(Harness, AFailureThatLeavesThePipelineEndsTheRunWithoutWorkbook) {
    TempDir dir;
    write_file(dir / "a.OUT", "");  // cannot be parsed
    RunRequest s = request_of("{'ses_output_str': " + literal_of_paths({dir / "a.OUT"}) +
                                        ", 'file_type': 'output_file', 'output': ['Excel'], 'simtime': -1}");
    LineSink sink;
    EXPECT_ANY_THROW(profile_test_output_files(s, &sink));
    EXPECT_FALSE(fs::exists(dir / "2.1.xlsx"));
}

}  // namespace
