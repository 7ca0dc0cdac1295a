// The developer tool writes the H5 result file and the workbook beside the
// printout, and reads an H5 result file in place of a printout.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "results/TW_h5.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tw::test;

TEST(TwDump, WritesH5AndWorkbookAndReadsTheH5Back) {
    TW_FIXTURE_OR_SKIP(fx, "normal-41.PRN");
    TempDir dir;
    fs::copy_file(fx, dir / "normal-41.PRN");
    const std::string tool = (binary_dir() / "tw-dump").string();
    std::string out;
    ASSERT_EQ(run_command(tool + " '" + (dir / "normal-41.PRN").string() + "' --h5 --xlsx 2>/dev/null", &out), 0);
    EXPECT_NE(out.find("Run msg: Created H5 File for normal-41.PRN.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Run msg: Created Excel file normal-41.xlsx\n"), std::string::npos) << out;
    ASSERT_TRUE(fs::is_regular_file(dir / "normal-41.h5"));
    ASSERT_TRUE(fs::is_regular_file(dir / "normal-41.xlsx"));
    auto [data, meta] = tw::read_h5_file(dir / "normal-41.h5");
    EXPECT_EQ(data.at("SSA").rows(), 306u);

    // The H5 file in place of the printout gives the same shapes, in code order.
    std::string from_h5;
    ASSERT_EQ(run_command(tool + " '" + (dir / "normal-41.h5").string() + "' 2>/dev/null", &from_h5), 0);
    EXPECT_NE(from_h5.find("SSA: 306 rows"), std::string::npos) << from_h5;
    EXPECT_LT(from_h5.find("ECS:"), from_h5.find("SSA:"));
    EXPECT_EQ(from_h5.find("Parsing data"), std::string::npos);
}

TEST(TwDump, FailsWithTheFailureText) {
    TempDir dir;
    write_file(dir / "empty.OUT", "");
    std::string out;
    int rc = run_command((binary_dir() / "tw-dump").string() + " '" + (dir / "empty.OUT").string() + "' 2>&1", &out);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("Cannot find the supplementary output option (Form 1C) in empty.OUT"), std::string::npos) << out;
    EXPECT_EQ(run_command((binary_dir() / "tw-dump").string() + " --bogus 2>/dev/null"), 2);
}

TEST(TwDump, ProductsOfAnH5FileGoBesideIt) {
    // A result file copied to another folder (its printout's folder gone):
    // the workbook goes beside the copy, named from the stored printout, and
    // the stored path stays as stored.
    TempDir dir;
    fs::create_directory(dir / "runs");
    fs::create_directory(dir / "copies");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "runs" / "east.PRN");
    const std::string tool = (binary_dir() / "tw-dump").string();
    ASSERT_EQ(run_command(tool + " '" + (dir / "runs" / "east.PRN").string() + "' --h5 >/dev/null 2>&1"), 0);
    fs::copy_file(dir / "runs" / "east.h5", dir / "copies" / "kept.h5");
    fs::remove_all(dir / "runs");
    std::string out;
    EXPECT_EQ(run_command(tool + " '" + (dir / "copies" / "kept.h5").string() + "' --xlsx 2>/dev/null", &out), 0);
    EXPECT_NE(out.find("Run msg: Created Excel file east.xlsx\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_regular_file(dir / "copies" / "east.xlsx"));
    EXPECT_FALSE(fs::exists(dir / "runs"));
    auto [data, meta] = tw::read_h5_file(dir / "copies" / "kept.h5");
    EXPECT_EQ(meta.file_path(), dir / "runs" / "east.PRN");

    // Asked for its H5 file again, the copy is not written over itself: east.h5 is new.
    out.clear();
    EXPECT_EQ(run_command(tool + " '" + (dir / "copies" / "kept.h5").string() + "' --h5 2>/dev/null", &out), 0);
    EXPECT_NE(out.find("Run msg: Created H5 File for kept.h5.\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_regular_file(dir / "copies" / "east.h5"));

    // A result file named as its stored printout's H5 file is its own target.
    fs::rename(dir / "copies" / "kept.h5", dir / "copies" / "east.h5");
    const std::string before = read_file(dir / "copies" / "east.h5");
    out.clear();
    EXPECT_EQ(run_command(tool + " '" + (dir / "copies" / "east.h5").string() + "' --h5 2>/dev/null", &out), 1);
    EXPECT_NE(out.find(" is the file the results were read from; it is not written over."), std::string::npos) << out;
    EXPECT_EQ(read_file(dir / "copies" / "east.h5"), before);
}
