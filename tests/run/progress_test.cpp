// Progress of a pool run: work units, the trackers and the finished units.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/TW_multifile_progress_bar.h"

using namespace tw;

namespace {

// The five flags follow the step columns of a status row: Simulation, Read Output, Visio, Excel,
// Route.
ProcessSettings plan_of(bool sim, bool read, bool visio, bool excel, bool route) {
    return ProcessSettings::from_steps({sim, read, visio, excel, route});
}

// A row as the monitor shows it: the name and the states' texts.
StatusRow row(const std::vector<std::string>& texts) { return status_row_from_texts(texts); }

}  // namespace

// Each case gives the run's size and its rows; the expected text is completed over total units,
// where total is files times steps in the plan and completed is three units per finished file plus
// every Done cell in the rows, e.g. 5 files of 3 steps are 15 units and 2 finished files plus one
// Done cell make 7, 46.7%.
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
        // The units worked out from the rows go to the tracker as an absolute count, not as an
        // increment.
        t.update_completed(calculate_progress_from_status(c.rows, c.plan, c.done_files));
        EXPECT_EQ(t.get_progress_text(), c.text);
    }
}

TEST(ProgressTracker, IncrementStopsAtTheTotalAndResets) {
    ProgressTracker t(2, plan_of(false, true, false, true, false));  // 4 units
    t.increment_progress();
    EXPECT_FALSE(t.is_complete());
    // 1 + 5 would be 6, but the count stops at the total of 4.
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
    // Each update keeps the larger of the shown count and the new one, kept within 0 to 4: 2 after
    // 3 stays 3, -1 changes nothing, and 9 shows 4.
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

    // Per file Simulation 3 + Read Output 2 + Excel 2 make 7, so 2 files weigh 14.
    WeightedProgressTracker t(2, plan_of(true, true, false, true, false));
    EXPECT_DOUBLE_EQ(t.get_total_work_units(), 14.0);
    t.increment_progress_for_step("Simulation");
    EXPECT_DOUBLE_EQ(t.get_completed_work_units(), 3.0);
    EXPECT_EQ(t.get_progress_text(), "3.0/14.0 tasks (21.4%)");
    t.increment_progress_for_step("Visio");  // not part of the run: weight 1
    EXPECT_DOUBLE_EQ(t.get_completed_work_units(), 4.0);
    // Ten Excel steps of weight 2 would reach 24, but the count stops at 14.
    t.increment_progress_for_step("Excel", 10);
    EXPECT_TRUE(t.is_complete());
    EXPECT_DOUBLE_EQ(t.get_completed_work_units(), 14.0);
}

// Files are counted by path: two files of one name in different folders, one
// finished and still in its worker's row, the other under way in another row.
TEST(FinishedUnits, CountsFilesByPath) {
    // Two steps per file, so a file's cells add at most 2 units.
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
        // As the finished list grows, the count never falls.
        EXPECT_GE(units, last);
        last = units;
    }
}

// The time after the progress label: finished units weighted as the weighted
// tracker weights steps, and the time left at the pace of those units.
TEST(ProgressTime, WeightedUnitsAndTheEstimate) {
    const ProcessSettings plan = plan_of(true, true, false, true, false);  // 3 + 2 + 2 per file
    const std::vector<WorkerRow> rows = {
        {11, row({"a", "Done", "Done", "-", "Done", "-"}), "/r/a.inp"},
        {12, row({"b", "Done", "Processing", "-", "Queued", "-"}), "/r/b.inp"},
        {13, row({"c", "Done", "Done", "-", "Processing", "-"}), "/r/c.inp"},
    };
    // Row a gives 3 + 2 + 2 = 7, row b only Simulation, 3, and row c Simulation and Read Output,
    // 5.
    EXPECT_DOUBLE_EQ(weighted_finished_units(rows, {}, plan), 7.0 + 3.0 + 5.0);
    EXPECT_DOUBLE_EQ(weighted_finished_units(rows, {"/r/a.inp"}, plan), 7.0 + 3.0 + 5.0);
    // The finished file z, held by no row, adds a whole file of 7 to row a's 7.
    EXPECT_DOUBLE_EQ(weighted_finished_units(rows, {"/r/z.inp", "/r/a.inp"}, plan), 14.0 + 3.0 + 5.0);
    // Four files (28 units), 21 s for 14 units: 14 units left take 21 s more.
    EXPECT_EQ(estimate_seconds_left(21.0, 14.0, 28.0, 1), std::optional<double>(21.0));
    EXPECT_EQ(estimate_seconds_left(21.0, 14.0, 28.0, 0), std::nullopt);  // no file finished yet
    EXPECT_EQ(estimate_seconds_left(21.0, 0.0, 28.0, 1), std::nullopt);
    EXPECT_EQ(estimate_seconds_left(30.0, 28.0, 28.0, 4), std::optional<double>(0.0));

    struct Case {
        double elapsed;
        std::optional<double> left;
        const char* text;
    } cases[] = {
        {0.0, std::nullopt, "Elapsed 0:00"},
        {28.7, std::nullopt, "Elapsed 0:28"},
        {65.0, 130.2, "Elapsed 1:05, about 2:11 left"},
        {3723.0, 0.0, "Elapsed 1:02:03, about 0:00 left"},
        {59.9, 3600.0, "Elapsed 0:59, about 1:00:00 left"},
    };
    for (const auto& c : cases) EXPECT_EQ(elapsed_text(c.elapsed, c.left), c.text);
}
