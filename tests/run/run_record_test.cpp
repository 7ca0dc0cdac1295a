// The record of a pool run that stays after its monitor: each file's steps
// from its last row, whichever worker had it, then every error text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/TW_multifile_pool.h"
#include "run/run_record.h"
#include "run_test_util.h"

using namespace tw;
using namespace tw::test;
using Texts = std::vector<std::string>;

namespace {

Plan plan_of(const Texts& paths, const std::array<bool, STEP_COUNT>& steps) {
    Plan p;
    p.process_settings = ProcessSettings::from_steps(steps);
    p.paths = paths;
    for (const std::string& path : paths) p.names.push_back(pool_file_name(path));
    return p;
}

}  // namespace

TEST(RunRecord, StepOutcomes) {
    EXPECT_EQ(step_outcome_text(StepState::Done), "Done");
    EXPECT_EQ(step_outcome_text(StepState::Failed), "Failed");
    for (StepState s : {StepState::Queued, StepState::Processing, StepState::NotInRun})
        EXPECT_EQ(step_outcome_text(s), "not reached");
}

// Four files on two workers: the first worker's row is replaced by its next
// file, yet the record keeps the first file's outcome; a file no worker took
// has every step not reached; a file whose worker ended shows the step it
// was in as failed.
TEST(RunRecord, EveryFileFromItsLastRow) {
    const Texts paths = {"/r/a.OUT", "/r/b.OUT", "/r/c.OUT", "/r/d.OUT", "/s/a.OUT"};
    const Plan plan = plan_of(paths, {false, true, true, true, false});
    Manager_Class m;
    m.publish(11, status_row_from_texts({"a", "-", "Processing", "Queued", "Queued", "-"}), paths[0]);
    m.publish(11, status_row_from_texts({"a", "-", "Done", "Failed", "Done", "-"}), paths[0]);
    m.append_done("a", paths[0]);
    m.publish(12, status_row_from_texts({"b", "-", "Failed", "Queued", "Queued", "-"}), paths[1]);
    m.mark_failed(paths[1]);
    m.append_error("b: Error parsing file - line 3: bad");
    m.append_error("a: ERROR creating Visio file");
    m.publish(11, status_row_from_texts({"c", "-", "Done", "Processing", "Queued", "-"}), paths[2]);
    m.worker_ended(11, paths[2], "signal 9 (Killed)");
    m.publish(12, status_row_from_texts({"a", "-", "Done", "Done", "Done", "-"}), paths[4]);  // same name, other folder

    const RunRecord r = make_run_record(plan, m.snapshot());
    EXPECT_EQ(r.heading, "Outcome of the 5 file(s) of the run:");
    EXPECT_EQ(r.files, (Texts{"a.OUT: Read Output Done, Visio Failed, Excel Done",
                              "b.OUT: Read Output Failed, Visio not reached, Excel not reached",
                              "c.OUT: Read Output Done, Visio Failed, Excel not reached",
                              "d.OUT: Read Output not reached, Visio not reached, Excel not reached",
                              "a.OUT: Read Output Done, Visio Done, Excel Done"}));
    EXPECT_EQ(r.errors_heading, "Errors of the run (3):");
    EXPECT_EQ(r.errors, (Texts{"b: Error parsing file - line 3: bad", "a: ERROR creating Visio file",
                               "c: worker process ended unexpectedly (signal 9 (Killed))"}));
}

TEST(RunRecord, ARunWithoutErrorsOrSteps) {
    Manager_Class m;
    m.publish(5, status_row_from_texts({"a", "-", "-", "-", "-", "-"}), "/r/a.h5");
    const RunRecord r = make_run_record(plan_of({"/r/a.h5"}, {}), m.snapshot());
    EXPECT_EQ(r.files, Texts{"a.h5: nothing to do"});
    EXPECT_EQ(r.errors_heading, "Errors of the run: none");
    EXPECT_TRUE(r.errors.empty());
}
