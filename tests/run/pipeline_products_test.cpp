// The single-file pipeline decides where products go and marks every product
// line with its outcome: a workbook or H5 file that was not made gives a
// failure event, a made one a product-complete event.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/TW_run.h"
#include "run/run_test_util.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

Settings record_for(const fs::path& p, const std::string& file_type, const std::string& outputs) {
    return parse_settings_literal(record_text({p}, file_type, outputs));
}

}  // namespace

TEST(PipelineProducts, OutcomesOfMadeAndRefusedProducts) {
    TempDir dir;
    const fs::path p = dir / "run.PRN";
    fs::copy_file(data_dir() / "si_walls.PRN", p);
    fs::create_directory(dir / "run.xlsx");  // a folder where the workbook should go
    Settings s = record_for(p, "output_file", "['Excel', 'H5_file']");
    EventSink sink;
    single_sim(s, &sink);
    const std::string book = (dir / "run.xlsx").string();
    EXPECT_EQ(sink.events, (std::vector<Event>{
                               {"Parsing data from run.PRN.", Outcome::Info},
                               {"Finished importing data from run.PRN.", Outcome::Info},
                               {"Created H5 File for run.PRN.", Outcome::Done},
                               {"Error: Cannot access " + book + ". Is a directory", Outcome::Info},
                               {"The file " + book + " cannot be written. Try closing the file.", Outcome::Failed},
                               {"DONE!", Outcome::Info},
                           }));
}

TEST(PipelineProducts, APrintoutNamedLikeItsH5FileIsNotWrittenOver) {
    TempDir dir;
    const fs::path p = dir / "run.h5";
    fs::copy_file(data_dir() / "si_walls.PRN", p);
    const std::string before = read_file(p);
    Settings s = record_for(p, "output_file", "['Excel', 'H5_file']");
    EventSink sink;
    single_sim(s, &sink);
    ASSERT_GE(sink.events.size(), 4u);
    EXPECT_EQ(sink.events[2].outcome, Outcome::Failed);
    EXPECT_EQ(sink.events[2].text.rfind("ERROR creating H5 File for run.h5: Failed to save H5 file to " + p.string(), 0), 0u)
        << sink.events[2].text;
    EXPECT_NE(sink.events[2].text.find(p.string() + " is the file the results were read from; it is not written over."),
              std::string::npos);
    EXPECT_EQ(read_file(p), before);
    EXPECT_EQ(sink.events[sink.events.size() - 2], (Event{"Created Excel file run.xlsx", Outcome::Done}));
}

TEST(PipelineProducts, ProductsOfAnH5InputGoBesideIt) {
    // The H5 file was copied to another folder and the printout's folder is
    // gone: the workbook goes beside the copy, named from the stored printout.
    TempDir dir;
    fs::create_directory(dir / "runs");
    fs::create_directory(dir / "copies");
    const fs::path p = dir / "runs" / "east.PRN";
    fs::copy_file(data_dir() / "si_walls.PRN", p);
    {
        Settings first = record_for(p, "output_file", "['H5_file']");
        EventSink sink;
        single_sim(first, &sink);
    }
    fs::copy_file(dir / "runs" / "east.h5", dir / "copies" / "kept.h5");
    fs::remove_all(dir / "runs");
    Settings s = record_for(dir / "copies" / "kept.h5", "H5_file", "['Excel']");
    EventSink sink;
    single_sim(s, &sink);
    EXPECT_EQ(sink.events, (std::vector<Event>{{"Creating Excel file east.xlsx", Outcome::Info},
                                               {"Created Excel file east.xlsx", Outcome::Done},
                                               {"DONE!", Outcome::Info}}));
    EXPECT_TRUE(fs::is_regular_file(dir / "copies" / "east.xlsx"));
    EXPECT_FALSE(fs::exists(dir / "runs"));
}

// A line that names a product by the printout's name and ".xlsx" (a file
// that does not exist) goes on with the real workbook's path: here the
// workbook of a stored result that keeps no printout path cannot be made.
TEST(PipelineProducts, AFailedWorkbookLineNamesTheRealWorkbook) {
    TempDir dir;
    ResultTable ssa;
    ssa.name = "SSA";
    ssa.index.push_back(Column::real("Time", {0.0, 1.0}));
    ssa.columns.push_back(Column::real("Airflow", {10.0, 11.0}));
    ResultSet rs;
    rs.set("SSA", std::move(ssa));
    const ProductTarget target{dir.path, "kept", {}};
    ASSERT_TRUE(save_h5_file(rs, OutputMetaData{}, target).ok());
    Settings s = record_for(dir / "kept.h5", "H5_file", "['Excel']");
    EventSink sink;
    single_sim(s, &sink);
    EXPECT_EQ(sink.events, (std::vector<Event>{{"ERROR creating Excel file kept.h5.xlsx.  Try closing this file in excel and "
                                                "process again (the workbook is " +
                                                    (dir / "kept.xlsx").string() + ")",
                                                Outcome::Failed},
                                               {"DONE!", Outcome::Info}}));
    EXPECT_FALSE(fs::exists(dir / "kept.xlsx"));
}
