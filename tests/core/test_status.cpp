/*
 * Tests how status lines travel from run_msg, run_done, run_failed and run_msg_with_reason to a
 * StatusSink. A StepSink puts its file and step on events that name none and passes them on, to
 * another sink or to standard output when it has none. StdoutSink prints each line with the "Run
 * msg: " prefix and keeps the first failure. HeldLines keeps events until send passes them on in
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"

namespace tw {
namespace {

// Records each event whole, then calls the base status_event, which is what hands the text to
// gui_text and fills texts.
struct Recorder : StatusSink {
    struct Seen {
        std::string text, file;
        Step step;
        Outcome outcome;
    };
    std::vector<Seen> events;
    std::vector<std::string> texts;
    void gui_text(std::string_view s) override { texts.emplace_back(s); }
    void status_event(const StatusEvent& e) override {
        events.push_back({std::string(e.text), std::string(e.file), e.step, e.outcome});
        StatusSink::status_event(e);
    }
};

// Overrides only gui_text, so texts arrive through the base status_event.
struct TextOnly : StatusSink {
    std::vector<std::string> texts;
    void gui_text(std::string_view s) override { texts.emplace_back(s); }
};

TEST(Status, StepSinkNamesFileAndStepAndKeepsTheText) {
    Recorder rec;
    StepSink excel(&rec, "a.OUT", Step::Excel);
    run_msg(&excel, "Creating Excel file a.xlsx");
    // An event that names its own file and step keeps them.
    run_msg(&excel, StatusEvent{"other", "b.OUT", Step::Route});
    run_failed(&excel, "ERROR creating Excel file a.OUT.xlsx.");
    ASSERT_EQ(rec.events.size(), 3u);
    EXPECT_EQ(rec.events[0].outcome, Outcome::Info);
    EXPECT_EQ(rec.events[2].outcome, Outcome::Failed);
    EXPECT_EQ(rec.events[2].file, "a.OUT");
    EXPECT_EQ(rec.events[0].text, "Creating Excel file a.xlsx");
    EXPECT_EQ(rec.events[0].file, "a.OUT");
    EXPECT_EQ(rec.events[0].step, Step::Excel);
    EXPECT_EQ(rec.events[1].file, "b.OUT");
    EXPECT_EQ(rec.events[1].step, Step::Route);
    EXPECT_EQ(rec.texts, (std::vector<std::string>{"Creating Excel file a.xlsx", "other", "ERROR creating Excel file a.OUT.xlsx."}));
}

TEST(Status, NestedStepSinksAndTextOnlySinks) {
    TextOnly window;
    StepSink outer(&window, "a.OUT", Step::ReadOutput);
    // An inner sink with an empty file and Step::None, nested in another sink, still delivers the
    // text to the window once.
    StepSink inner(&outer, "", Step::None);
    run_msg(&inner, "Parsing data from a.OUT.");
    EXPECT_EQ(window.texts, (std::vector<std::string>{"Parsing data from a.OUT."}));
}

TEST(Status, WithoutAWindowTheLineGoesToStandardOutputWithThePrefix) {
    testing::internal::CaptureStdout();
    // A StepSink with no target, and run_msg given null, both print to standard output with the
    // prefix.
    StepSink reading(nullptr, "a.OUT", Step::ReadOutput);
    run_msg(&reading, "Parsing data from a.OUT.");
    run_msg(nullptr, "DONE!");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Run msg: Parsing data from a.OUT.\nRun msg: DONE!\n");
}

TEST(Status, StdoutSinkWritesWhatRunMsgWritesAndNotesFailures) {
    StdoutSink sink;
    ::testing::internal::CaptureStdout();
    run_msg(&sink, "Parsing data from a.OUT.");
    run_done(&sink, "Created H5 File for a.OUT.");
    StepSink excel(&sink, "a.OUT", Step::Excel);
    run_msg(&excel, "Creating Excel file a.xlsx");
    // failed() is still false after info lines and turns true only after run_failed.
    const bool failed_before = sink.failed();
    run_failed(&excel, "ERROR creating Excel file a.OUT.xlsx.  Try closing this file in excel and process again");
    run_msg(&sink, "DONE!");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Run msg: Parsing data from a.OUT.\nRun msg: Created H5 File for a.OUT.\n"
              "Run msg: Creating Excel file a.xlsx\n"
              "Run msg: ERROR creating Excel file a.OUT.xlsx.  Try closing this file in excel and process again\n"
              "Run msg: DONE!\n");
    EXPECT_FALSE(failed_before);
    EXPECT_TRUE(sink.failed());
}

TEST(Status, StdoutSinkKeepsTheFirstFailureWithoutTrailingNewlinesAndSpaces) {
    StdoutSink sink;
    ::testing::internal::CaptureStdout();
    run_msg(&sink, "Creating Excel file a.xlsx");
    EXPECT_EQ(sink.failure(), "");
    StepSink excel(&sink, "a.OUT", Step::Excel);
    // The line is printed with its trailing spaces and newlines, but failure() keeps it with them
    // stripped. The later failure does not replace it, and an info line starting with ERROR does
    // not count as a failure.
    run_failed(&excel, "ERROR creating Excel file a.OUT.xlsx. \n \n");
    run_failed(&sink, "Second failure");
    run_msg(&sink, "ERROR not reported as a failure");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Run msg: Creating Excel file a.xlsx\n"
              "Run msg: ERROR creating Excel file a.OUT.xlsx. \n \n\n"
              "Run msg: Second failure\n"
              "Run msg: ERROR not reported as a failure\n");
    EXPECT_TRUE(sink.failed());
    EXPECT_EQ(sink.failure(), "ERROR creating Excel file a.OUT.xlsx.");
}

TEST(Status, StdoutSinkKeepsAFailureLineOfOnlySpacesAsAnEmptyText) {
    StdoutSink sink;
    ::testing::internal::CaptureStdout();
    // A failure of only whitespace is kept as the empty text but still counts, so the later
    // failure does not replace it.
    run_failed(&sink, " \n");
    run_failed(&sink, "later failure");
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sink.failed());
    EXPECT_EQ(sink.failure(), "");
}

// Lines held back are sent later as they came: text, file, step, outcome and
// the failure's reason, in their order.
TEST(Status, HeldLinesAreSentWholeInTheirOrder) {
    HeldLines held;
    run_msg(&held, "Parsing data from a.OUT.");
    StepSink excel(&held, "a.OUT", Step::Excel);
    run_failed(&excel, "Failed to write a.xlsx");
    run_msg_with_reason(&held, "Error reading the input forms as tables", "bad line 12");
    // Captures each event's text, reason, file and outcome as they arrive.
    struct Reasons : StatusSink {
        std::vector<std::string> texts, reasons, files;
        std::vector<Outcome> outcomes;
        void gui_text(std::string_view) override {}
        void status_event(const StatusEvent& e) override {
            texts.emplace_back(e.text);
            reasons.emplace_back(e.reason);
            files.emplace_back(e.file);
            outcomes.push_back(e.outcome);
        }
    } got;
    EXPECT_TRUE(got.texts.empty());  // nothing goes on before send
    // send passes on every held line in its order. A line with a reason keeps it and stays Info,
    // and a line sent outside a StepSink has an empty file.
    held.send(&got);
    EXPECT_EQ(got.texts, (std::vector<std::string>{"Parsing data from a.OUT.", "Failed to write a.xlsx",
                                                   "Error reading the input forms as tables"}));
    EXPECT_EQ(got.reasons, (std::vector<std::string>{"", "", "bad line 12"}));
    EXPECT_EQ(got.files, (std::vector<std::string>{"", "a.OUT", ""}));
    EXPECT_EQ(got.outcomes, (std::vector<Outcome>{Outcome::Info, Outcome::Failed, Outcome::Info}));
}

}  // namespace
}  // namespace tw
