// The pipeline's diagram step: a diagram that was not made is a failure of
// the Visio step, and the later products are still made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/TW_run.h"
#include "run/run_test_util.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

// literal_of_paths gives a sequence literal. Dropping its first and last character leaves the
// literal of the one template path, which is given to record_text as its fourth argument.
Settings record_for(const fs::path& p, const fs::path& templ, const std::string& outputs) {
    const std::string t = literal_of_paths({templ});  // a sequence of one path
    return parse_settings_literal(record_text({p}, "output_file", outputs, t.substr(1, t.size() - 2)));
}

}  // namespace

// The template does not exist, so the Visio step reports its failure as an event and the pipeline
// goes on.
TEST(PipelineDiagram, AMissingTemplateFailsTheVisioStepAndTheWorkbookFollows) {
    TempDir dir;
    const fs::path p = dir / "run.PRN";
    fs::copy_file(data_dir() / "si_walls.PRN", p);
    Settings s = record_for(p, dir / "none.vsdx", "['Visio', 'Excel']");
    EventSink sink;
    single_sim(s, &sink);
    const Event* failed = sink.find("ERROR creating Visio file for run.PRN. Try closing the and process again");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->step, Step::Visio);
    EXPECT_EQ(failed->outcome, Outcome::Failed);
    const Event* excel = sink.find("Created Excel file run.xlsx");
    ASSERT_NE(excel, nullptr);
    // The Excel event lies after the failure in the sink's event list, so the workbook was made
    // after the Visio step failed, and "DONE!" still ends the run.
    EXPECT_GT(excel, failed);
    EXPECT_EQ(sink.events.back().text, "DONE!");
    EXPECT_TRUE(fs::exists(dir / "run.xlsx"));
}

// The drawing comes from the vsdx folder that sits beside the fixtures folder.
TEST(PipelineDiagram, ADiagramFromAVisioDrawing) {
    const fs::path vsdx = fixtures_dir().parent_path() / "vsdx" / "visio-test2.vsdx";
    if (!fs::exists(vsdx)) GTEST_SKIP() << "fixture missing: " << vsdx;
    TempDir dir;
    const fs::path p = dir / "run.PRN";
    fs::copy_file(data_dir() / "si_walls.PRN", p);
    fs::copy_file(vsdx, dir / "t.vsdx");
    Settings s = record_for(p, dir / "t.vsdx", "['Visio']");
    EventSink sink;
    single_sim(s, &sink);
    // single_sim writes back into the record it is given, so new_visio names the diagram it made.
    ASSERT_TRUE(s.has("new_visio"));
    EXPECT_TRUE(fs::exists(s.text("new_visio")));
    EXPECT_NE(s.number("simtime"), -1);  // settled to the last time
    // The Visio step ends as Done, and no error line is recorded.
    const Event* done = sink.find("Created Visio diagram ");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->step, Step::Visio);
    EXPECT_EQ(done->outcome, Outcome::Done);
    EXPECT_EQ(sink.find("ERROR creating Visio"), nullptr);
}
