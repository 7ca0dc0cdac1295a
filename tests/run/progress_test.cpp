// Progress of a pool run: work units, the trackers and the finished units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/TW_multifile_progress_bar.h"

using namespace tw;

namespace {

ProcessSettings plan_of(bool sim, bool read, bool visio, bool excel, bool route) {
    return ProcessSettings::from_steps({sim, read, visio, excel, route});
}

// A row as the monitor shows it: the name and the states' texts.
StatusRow row(const std::vector<std::string>& texts) { return status_row_from_texts(texts); }

}  // namespace

TEST(ProgressTracker, WorkedExamples) {
    const ProcessSettings sre = plan_of(true, true, false, true, false);
    struct Case {
        const char* what;
        int files;
        ProcessSettings plan;
        std::vector<StatusRow> rows;
        int done_files;
        std::string text;
    } cases[] = {
        {"two files done and out of the table, the third with Simulation done", 5, sre,
         {row({"c", "Done", "Processing", "-", "Queued", "-"})}, 2, "7/15 tasks (46.7%)"},
        {"a run without any step", 3, plan_of(false, false, false, false, false), {}, 0, "0/0 tasks (100.0%)"},
        {"one third", 15, sre, {}, 5, "15/45 tasks (33.3%)"},
        {"three rows, one all done: one file whole plus every Done cell", 4, sre,
         {row({"a", "Done", "Done", "-", "Done", "-"}),
          row({"b", "Done", "Done", "-", "Processing", "-"}),
          row({"c", "Done", "Queued", "-", "Queued", "-"})},
         1, "9/12 tasks (75.0%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressTracker t(c.files, c.plan);
        t.update_completed(calculate_progress_from_status(c.rows, c.plan, c.done_files));
        EXPECT_EQ(t.get_progress_text(), c.text);
    }
}

TEST(ProgressTracker, IncrementStopsAtTheTotalAndResets) {
    ProgressTracker t(2, plan_of(false, true, false, true, false));  // 4 units
    t.increment_progress();
    EXPECT_FALSE(t.is_complete());
    t.increment_progress(5);  // 3 left
    EXPECT_EQ(t.get_completed_work_units(), 4);
    EXPECT_TRUE(t.is_complete());
    EXPECT_DOUBLE_EQ(t.get_progress_percentage(), 100.0);
    t.reset();
    EXPECT_EQ(t.get_completed_work_units(), 0);
    EXPECT_EQ(t.get_progress_text(), "0/4 tasks (0.0%)");
}

TEST(ProgressTracker, ShownValueNeverFallsBackAndStaysInRange) {
    ProgressTracker t(2, plan_of(false, true, false, true, false));  // 4 units
    const int counts[] = {1, 3, 2, -1, 9, 0};
    const int shown[] = {1, 3, 3, 3, 4, 4};
    for (size_t i = 0; i < std::size(counts); ++i) {
        t.update_completed(counts[i]);
        EXPECT_EQ(t.get_completed_work_units(), shown[i]) << "after " << counts[i];
    }
}

TEST(WeightedProgressTracker, CountsStepsByWeight) {
    EXPECT_EQ(get_step_weight("Simulation"), 3.0);
    EXPECT_EQ(get_step_weight("Read Output"), 2.0);
    EXPECT_EQ(get_step_weight("Visio"), 1.0);
    EXPECT_EQ(get_step_weight("Excel"), 2.0);
    EXPECT_EQ(get_step_weight("Route"), 2.0);
    EXPECT_EQ(get_step_weight("Other"), 1.0);

    WeightedProgressTracker t(2, plan_of(true, true, false, true, false));
    EXPECT_DOUBLE_EQ(t.get_total_work_units(), 14.0);
    t.increment_progress_for_step("Simulation");
    EXPECT_DOUBLE_EQ(t.get_completed_work_units(), 3.0);
    EXPECT_EQ(t.get_progress_text(), "3.0/14.0 tasks (21.4%)");
    t.increment_progress_for_step("Visio");  // not part of the run: weight 1
    EXPECT_DOUBLE_EQ(t.get_completed_work_units(), 4.0);
    t.increment_progress_for_step("Excel", 10);
    EXPECT_TRUE(t.is_complete());
    EXPECT_DOUBLE_EQ(t.get_completed_work_units(), 14.0);
}

// Files are counted by path: two files of one name in different folders, one
// finished and still in its worker's row, the other under way in another row.
TEST(FinishedUnits, CountsFilesByPath) {
    const ProcessSettings re = plan_of(false, true, false, true, false);
    const std::vector<WorkerRow> rows = {
        {11, row({"case", "-", "Done", "-", "Done", "-"}), "/one/case.OUT"},
        {12, row({"case", "-", "Done", "-", "Processing", "-"}), "/two/case.OUT"},
    };
    struct Case {
        const char* what;
        std::vector<std::string> finished;
        int units;
    } cases[] = {
        {"none finished", {}, 3},
        {"the first finished", {"/one/case.OUT"}, 3},
        {"an earlier file finished too", {"/zero/case.OUT", "/one/case.OUT"}, 5},
        {"both finished", {"/zero/case.OUT", "/one/case.OUT", "/two/case.OUT"}, 6},
    };
    int last = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int units = finished_units(rows, c.finished, re);
        EXPECT_EQ(units, c.units);
        EXPECT_GE(units, last);
        last = units;
    }
}
