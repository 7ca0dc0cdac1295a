// The monitor window of a pool run, offscreen: layout, refresh, pause,
// closing, and whole runs with the tarnwick program as worker.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>

#include "gui/TW_GUI_multifile_monitor.h"
#include "window_test_util.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;
using Texts = std::vector<std::string>;
using Row8 = std::array<QString, 8>;

namespace {


// Builds a run record by parsing a settings literal: the given paths as ses_output_str, the file
// type and output list as passed, an empty conversion, simtime -1, and the fake SES program as
// path_exe.
Settings record(const std::vector<fs::path>& paths, const std::string& file_type, const std::string& outputs) {
    return parse_settings_literal("{'ses_output_str': " + literal_of_paths(paths) + ", 'file_type': '" + file_type +
                                  "', 'output': " + outputs + ", 'conversion': '', 'simtime': -1, 'path_exe': r'" +
                                  fake_ses_path().string() + "'}");
}

// Stands in for the monitor's dialogs: each question is logged in asked as a (title, text) pair
// and answered with answer, and each message is logged as one "title | text" string.
struct Shown {
    std::vector<std::pair<QString, QString>> asked;
    std::vector<QString> messages;  // title | text
    bool answer = true;
    // The callbacks capture this, so a Shown must outlive every monitor given its dialogs, which
    // the fixture member does.
    Monitor_GUI::Dialogs dialogs() {
        return {[this](const QString& t, const QString& x) {
                    asked.emplace_back(t, x);
                    return answer;
                },
                [this](QMessageBox::Icon, const QString& t, const QString& x) { messages.push_back(t + " | " + x); }};
    }
};

// Each test runs with the tarnwick program as worker executable and is skipped when that program
// has not been built.
class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        qt_app();
        if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
        set_worker_executable(tarnwick_path());
    }
    // Clearing the worker executable keeps a later test from inheriting this one's setting.
    void TearDown() override { set_worker_executable({}); }
    // A monitor over a run that was stopped before it started: the controller
    // does nothing, and the test feeds the shared state itself.
    std::shared_ptr<PoolRun> idle_run(int files) {
        // The .PRN files are only named, never written: a stopped run never reads them, and the
        // monitor only shows their names.
        std::vector<fs::path> paths;
        for (int i = 0; i < files; ++i) paths.push_back(dir / ("f" + std::to_string(i) + ".PRN"));
        auto run = std::make_shared<PoolRun>(record(paths, "output_file", "['Excel']"));
        run->stop();
        return run;
    }
    TempDir dir;
    Shown shown;
};

}  // namespace

// Before any refresh the counts read zero although three files are queued; only the Queued list is
// filled from the run.
TEST_F(Monitor, LooksAsSpecifiedBeforeTheFirstRefresh) {
    Monitor_GUI m(nullptr, idle_run(3), shown.dialogs());
    EXPECT_EQ(m.windowTitle(), "Tarnwick 2.1 Monitor");
    EXPECT_EQ(m.progress_label_text(), "0/0 tasks (0%)");
    EXPECT_EQ(m.time_text(), "Elapsed 0:00");
    EXPECT_EQ(m.panel_title(0), "Queued (0)");
    EXPECT_EQ(m.panel_title(1), "Processing (0)");
    EXPECT_EQ(m.panel_title(2), "Done (0)");
    // Queued names drop the folder and the .PRN extension and are joined by newlines in queue
    // order.
    EXPECT_EQ(m.queued_text(), "f0\nf1\nf2");
    EXPECT_EQ(m.table_cell_count(), 8);  // the titles only
    EXPECT_EQ(m.pause_text(), "Pause");
    // Pause flips both the button text and the manager's pause value (1 paused, 0 running); a
    // second press undoes the first.
    m.pause_press();
    EXPECT_EQ(m.pause_text(), "Continue");
    EXPECT_EQ(m.run().manager().pause_value(), 1);
    m.pause_press();
    EXPECT_EQ(m.pause_text(), "Pause");
    EXPECT_EQ(m.run().manager().pause_value(), 0);
}

TEST_F(Monitor, CarriesTheTarnwickIcon) {
    Monitor_GUI m(nullptr, idle_run(1), shown.dialogs());
    // At least two icon sizes must be present, and the 32x32 pixmap must render to a non-empty
    // image.
    EXPECT_GE(m.windowIcon().availableSizes().size(), 2);
    EXPECT_FALSE(m.windowIcon().pixmap(32, 32).toImage().isNull());
}

// One row per worker, rewritten in place; colours by status; the Processing
// count leaves out rows of failed or finished files; one bullet per error.
TEST_F(Monitor, RefreshShowsRowsErrorsAndCounts) {
    // The test drives the manager by hand to get one failed, one half-done, one done, one crashed
    // and one still queued file.
    auto run = idle_run(5);
    Monitor_GUI m(nullptr, run, shown.dialogs());
    Manager_Class& s = run->manager();
    const std::string d = dir.path.string() + "/";
    s.remove_queued("f0");
    // publish takes the worker id, a six-cell status row and the file path; the id becomes the
    // row's first table cell.
    s.publish(101, status_row_from_texts({"f0", "-", "Failed", "-", "Queued", "-"}), d + "f0.PRN");  // reading failed
    s.mark_failed(d + "f0.PRN");
    s.append_error("f0: Error parsing file - bad");
    s.remove_queued("f1");
    s.publish(102, status_row_from_texts({"f1", "-", "Done", "-", "Processing", "-"}), d + "f1.PRN");
    s.remove_queued("f2");
    s.publish(103, status_row_from_texts({"f2", "-", "Done", "-", "Done", "-"}), d + "f2.PRN");
    s.append_done("f2", d + "f2.PRN");
    s.remove_queued("f3");
    s.publish(104, status_row_from_texts({"f3", "-", "Processing", "-", "Queued", "-"}), d + "f3.PRN");
    // Ending worker 104 while its file is open turns the row's Processing cell into Failed and
    // adds an error naming the signal.
    s.worker_ended(104, d + "f3.PRN", "signal 9 (Killed)");
    // Refreshing twice must still give four rows, because each worker's row is rewritten rather
    // than appended.
    m.update_monitor_table();
    m.update_monitor_table();
    EXPECT_EQ(m.table_cell_count(), 8 + 4 * 8);
    // Only f4 is still queued; of the four rows only f1's counts as Processing, since f0 failed,
    // f2 is done and f3's worker ended.
    EXPECT_EQ(m.panel_title(0), "Queued (1)");
    EXPECT_EQ(m.panel_title(1), "Processing (1)");
    EXPECT_EQ(m.panel_title(2), "Done (1)");
    EXPECT_EQ(m.done_text(), "f2");
    const auto texts = m.table_texts();
    ASSERT_EQ(texts.size(), 4u);
    // A table row is the worker id, the six published cells and a closing dash.
    EXPECT_EQ(texts[1], (Row8{"102", "f1", "-", "Done", "-", "Processing", "-", "-"}));
    EXPECT_EQ(texts[3], (Row8{"104", "f3", "-", "Failed", "-", "Queued", "-", "-"}));
    // Worker id blue, Done green, Processing orange, the rest black; row 0 shows Failed in red and
    // Queued in blue.
    EXPECT_EQ(m.table_colours()[1], (Row8{"blue", "black", "black", "green", "black", "orange", "black", "black"}));
    EXPECT_EQ(m.table_colours()[0][3], "red");
    EXPECT_EQ(m.table_colours()[0][5], "blue");
    EXPECT_EQ(m.error_text(), QString::fromUtf8("\u2022 f0: Error parsing file - bad\n"
                                                "\u2022 f3: worker process ended unexpectedly (signal 9 (Killed))"));
    // Two finished files (one done, one whose worker ended) count whole, the
    // open row its Done cell: 2 x 2 + 1 of 10.
    EXPECT_EQ(m.progress_label_text(), "5/10 tasks (50.0%)");
    EXPECT_EQ(m.progress_value(), 50);
    // Two files finished: the elapsed time and an estimate follow the label.
    EXPECT_TRUE(matches_whole(R"(Elapsed \d+:\d\d, about \d+:\d\d left)", m.time_text().toStdString()))
        << m.time_text().toStdString();

    // The next file of worker 102 replaces its row in place.
    s.append_done("f1", d + "f1.PRN");
    s.remove_queued("f4");
    s.publish(102, status_row_from_texts({"f4", "-", "Processing", "-", "Queued", "-"}), d + "f4.PRN");
    m.update_monitor_table();
    EXPECT_EQ(m.table_cell_count(), 8 + 4 * 8);
    EXPECT_EQ(m.table_texts()[1][1], "f4");
    // f1 now counts whole (2), f2 and f3 stay at 2 each, f0 adds nothing and f4's row has no Done
    // cell: 6 of 10.
    EXPECT_EQ(m.progress_label_text(), "6/10 tasks (60.0%)");
}

// Three copies of one sample printout go through a real pool run; the window must show the
// completion message and then close itself.
TEST_F(Monitor, WholeRunEndsWithTheCompletionDialogAndCloses) {
    std::vector<fs::path> paths;
    for (const char* n : {"a", "b", "c"}) {
        paths.push_back(dir / (std::string(n) + ".PRN"));
        fs::copy_file(data_dir() / "si_walls.PRN", paths.back());
    }
    auto run = std::make_shared<PoolRun>(record(paths, "output_file", "['Excel']"), PoolRun::Options{2, {}, {}});
    QString label_at_end, time_at_end;
    std::vector<Row8> rows_at_end;
    Monitor_GUI::Dialogs dialogs = shown.dialogs();
    QPointer<Monitor_GUI> m;
    // Snapshots the label, time and table when the completion dialog is raised, while the window
    // still exists; after it closes m is null.
    dialogs.message = [&](QMessageBox::Icon, const QString& t, const QString& x) {
        shown.messages.push_back(t + " | " + x);
        label_at_end = m->progress_label_text();
        time_at_end = m->time_text();
        rows_at_end = m->table_texts();
    };
    // m is set before show, so the callback can dereference it once the run finishes.
    m = new Monitor_GUI(nullptr, run, dialogs);
    // The window deletes itself on close, which nulls the QPointer that spin_until waits on.
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    spin_until([&] { return m.isNull(); });
    EXPECT_EQ(shown.messages, (std::vector<QString>{"Post-processing complete. | All files processed successfully!\n\n"
                                                    "Click 'Okay' to return to main screen."}));
    EXPECT_TRUE(shown.asked.empty());
    // Three files at two tasks each: 6 of 6.
    EXPECT_EQ(label_at_end, "Complete! 6/6 tasks (100.0%)");
    // At the end the time stands alone, without an estimate.
    EXPECT_TRUE(matches_whole(R"(Elapsed \d+:\d\d)", time_at_end.toStdString()))
        << time_at_end.toStdString();
    // Rows remain after the workers finish; between one and two are expected for this run.
    EXPECT_GE(rows_at_end.size(), 1u);
    EXPECT_LE(rows_at_end.size(), 2u);
    // The Excel output lands beside each input with the .xlsx extension.
    for (const char* n : {"a", "b", "c"}) EXPECT_TRUE(fs::exists(dir / (std::string(n) + ".xlsx")));
}

// Closing and answering No resumes the run, also when it had been paused.
TEST_F(Monitor, CloseWithNoResumes) {
    if (!fs::exists(fake_ses_path())) GTEST_SKIP() << "fake_ses not built";
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    // a's fake SES is held until the test writes the file go, which keeps the run open while the
    // window is closed.
    write_file(dir / "a.inp", "FAKE_WAIT_FOR=go\nFAKE_PRINTOUT=walls.PRN\n");
    write_file(dir / "b.inp", "FAKE_PRINTOUT=walls.PRN\n");
    auto run = std::make_shared<PoolRun>(record({dir / "a.inp", dir / "b.inp"}, "input_file", "['H5_file']"),
                                         PoolRun::Options{1, {}, {}});
    shown.answer = false;
    QPointer<Monitor_GUI> m = new Monitor_GUI(nullptr, run, shown.dialogs());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    // The pid file shows a's fake SES has started, so the close meets a live run.
    spin_until([&] { return fs::exists(dir / "a.fake_ses.pid"); });
    // Pausing first checks that answering No also lifts the pause.
    m->pause_press();
    // close() returns false because the close was refused, so the window stays.
    EXPECT_FALSE(m->close());
    ASSERT_EQ(shown.asked.size(), 1u);
    EXPECT_EQ(shown.asked[0].first, "Stop processing immediately?");
    EXPECT_EQ(shown.asked[0].second, "Click 'Yes' to quit immediately.\nClick 'No' to continue.");
    EXPECT_EQ(m->pause_text(), "Pause");
    EXPECT_EQ(run->manager().pause_value(), 0);
    // Writing go lets a finish; b then runs, and the window closes on its own once both are done.
    write_file(dir / "go", "");
    spin_until([&] { return m.isNull(); });
    EXPECT_EQ(run->manager().snapshot().done_files, (Texts{"a", "b"}));
}

// Closing and answering Yes ends the workers and their SES runs at once; no
// cross-file product and no dialog follow.
TEST_F(Monitor, CloseWithYesTerminatesWorkersAndSes) {
    // Both inputs wait for a file named never that the test never writes, so only termination can
    // end them.
    if (!fs::exists(fake_ses_path())) GTEST_SKIP() << "fake_ses not built";
    write_file(dir / "a.inp", "FAKE_WAIT_FOR=never\n");
    write_file(dir / "b.inp", "FAKE_WAIT_FOR=never\n");
    int products = 0;
    PoolRun::Options o{1, {}, {}};
    // The summary product counts its calls, so the test can show that none is made after a stop.
    o.products.summary = [&](const RunRequest&) {
        ++products;
        return ProductOutcome::made();
    };
    auto run = std::make_shared<PoolRun>(record({dir / "a.inp", dir / "b.inp"}, "input_file", "['Summary']"), o);
    QPointer<Monitor_GUI> m = new Monitor_GUI(nullptr, run, shown.dialogs());
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->show();
    // The pid file can exist before its number is written, so the wait also needs it to be
    // non-empty.
    spin_until([&] { return fs::exists(dir / "a.fake_ses.pid") && fs::file_size(dir / "a.fake_ses.pid") > 0; });
    const long ses = std::stol(read_file(dir / "a.fake_ses.pid"));
    spin_until([&] { return !run->manager().snapshot().processing_dictionary.empty(); });
    const long worker = run->manager().snapshot().processing_dictionary[0].pid;
    // shown.answer is true by default, so the question is answered Yes and close() succeeds.
    EXPECT_TRUE(m->close());
    EXPECT_EQ(shown.asked.size(), 1u);
    spin_until([&] { return m.isNull() && run->finished(); });
    EXPECT_FALSE(process_alive(worker));
    // The SES process is polled rather than checked once, since it may take a moment to exit.
    spin_until([&] { return !process_alive(ses); });
    // b never reached its fake SES, so no pid file was written for it.
    EXPECT_FALSE(fs::exists(dir / "b.fake_ses.pid"));
    EXPECT_EQ(products, 0);
    EXPECT_TRUE(shown.messages.empty());
}
