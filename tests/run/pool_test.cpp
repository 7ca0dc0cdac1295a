// The processing pool: plan, worker chain, worker processes, controller.
// Worker processes are the tarnwick program; SES is the fake SES.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "run/TW_multifile_pool.h"
#include "run/batch.h"
#include "run/run_record.h"
#include "run_test_util.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;
using Texts = std::vector<std::string>;

namespace {


// Waits (without a time limit of its own; the test's timeout ends a hang)
// until `cond` holds.
template <class F>
void wait_until(F cond) {
    while (!cond()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Polls until the pid file exists and is non-empty before parsing it, because a file that has been
// created but not yet written would make std::stol throw on empty text.
long read_pid(const fs::path& p) {
    wait_until([&] { return fs::exists(p) && fs::file_size(p) > 0; });
    return std::stol(read_file(p));
}

// Each test that uses this fixture runs its workers as the tarnwick program. SetUp skips the test
// when that program is absent. TearDown clears the worker executable so it does not carry over
// into a later test.
struct PoolEnv : ::testing::Test {
    void SetUp() override {
        if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
        set_worker_executable(tarnwick_path());
    }
    void TearDown() override { set_worker_executable({}); }
    // Tests that drive SES through the fake SES check this and skip themselves when it is absent.
    bool have_fake_ses() const { return fs::exists(fake_ses_path()); }
    // A new temporary folder for each test, since the fixture is constructed again for every test.
    TempDir dir;
};

// The window work of the controller, recorded.
struct RecordingUi : ControllerUi {
    // Each override appends one text, so a test can compare the controller's whole sequence of
    // window actions in one EXPECT_EQ, such as {"refresh", "complete", kAllGood, "close"}.
    Texts calls;
    void final_refresh() override { calls.push_back("refresh"); }
    void set_label(const std::string& t) override { calls.push_back("label " + t); }
    // Error dialogs are recorded as "error <title> | <text>", the form the CrossFile tests expect.
    void error_dialog(const std::string& title, const std::string& text) override {
        calls.push_back("error " + title + " | " + text);
    }
    void show_complete() override { calls.push_back("complete"); }
    // The warning flag picks the "warning " or "info " prefix, which is the start of warning_for
    // and kAllGood.
    void completion_dialog(bool warning, const std::string& title, const std::string& text) override {
        calls.push_back(std::string(warning ? "warning " : "info ") + title + " | " + text);
    }
    void close_window() override { calls.push_back("close"); }
};

// Builds a settings record through record_text. The SES executable goes in as a raw literal r'...'
// so that backslashes in its path are kept as they are.
Settings record(const std::vector<fs::path>& paths, const std::string& file_type, const std::string& outputs,
                const std::string& exe = "") {
    return parse_settings_literal(record_text(paths, file_type, outputs, "''", "r'" + exe + "'"));
}

// The same record, turned into a RunRequest for calls to single_process.
RunRequest request(const std::vector<fs::path>& paths, const std::string& file_type, const std::string& outputs,
                   const std::string& exe = "") {
    return request_from_record(record(paths, file_type, outputs, exe));
}

// Records every request of a worker's chain and passes it on.
struct Recording : SharedRunState {
    // A reference, so the Manager_Class must outlive this recorder; each test declares the manager
    // first.
    Manager_Class& m;
    std::vector<Texts> published;  // the texts of every row published
    explicit Recording(Manager_Class& mm) : m(mm) {}
    // Every override except publish passes straight through to the manager, so the manager's
    // snapshot ends up as it would without the recorder.
    void remove_queued(const std::string& n) override { m.remove_queued(n); }
    // The row's texts are copied before they are forwarded, so `published` keeps every state in
    // order, even though the manager keeps only the latest row per worker.
    void publish(long pid, const StatusRow& row, const std::string& path) override {
        published.push_back(status_row_texts(row));
        m.publish(pid, row, path);
    }
    void append_done(const std::string& n, const std::string& p) override { m.append_done(n, p); }
    void append_error(const std::string& t) override { m.append_error(t); }
    void append_h5(const std::string& p) override { m.append_h5(p); }
    void mark_failed(const std::string& p) override { m.mark_failed(p); }
    // Forwarded so that a pause set on the manager also reaches the chain that runs through this
    // recorder.
    int pause_value() override { return m.pause_value(); }
};

// The last sentence of both completion dialogs.
const std::string kBack = "Click 'Okay' to return to main screen.";
// The completion dialog that the controller shows after a run with no errors.
const std::string kAllGood = "info Post-processing complete. | All files processed successfully!\n\n" + kBack;
// For example, warning_for(2) gives "warning Post-processing complete with 2 error(s) | Processing
// finished with 2 error(s).\nCheck the 'Errors' section above for details.\n\n" followed by kBack.
std::string warning_for(int n) {
    const std::string c = std::to_string(n);
    return "warning Post-processing complete with " + c + " error(s) | Processing finished with " + c +
           " error(s).\nCheck the 'Errors' section above for details.\n\n" + kBack;
}

}  // namespace

// ------------------------------------------------------------ the plan ----

TEST(PoolPlan, PoolSize) {
    // In every case the worker count is the smaller of the file count and processors minus one,
    // raised to one when there is any file. So 8 processors with 20 files give 7 workers, 8 with 3
    // give 3, 1 or 2 processors give 1, and no files give 0.
    struct Case {
        unsigned processors;
        size_t files, workers;
    } cases[] = {{1, 5, 1}, {2, 5, 1}, {8, 3, 3}, {8, 20, 7}, {8, 1, 1}, {4, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(pool_size(c.processors, c.files), c.workers) << c.processors << " processors, " << c.files;
}

// Each case checks the starting status row (name, then six step columns) that a plan makes for a
// file type and product list.
TEST(PoolPlan, StepsOfTheRun) {
    // `start` is the expected text of the first row: "Queued" for each step the run will do, "-"
    // for each it skips.
    struct Case {
        const char* file_type;
        const char* outputs;
        Texts start;
    } cases[] = {
        {"input_file", "['']", {"name", "Queued", "-", "-", "-", "-", "-"}},
        {"input_file", "['H5_file']", {"name", "Queued", "Queued", "-", "-", "-", "-"}},
        {"input_file", "['Route']", {"name", "Queued", "Queued", "-", "-", "Queued", "-"}},
        {"output_file", "[]", {"name", "-", "Queued", "-", "-", "-", "-"}},
        {"output_file", "['Excel', 'Visio', 'Compare']", {"name", "-", "Queued", "Queued", "Queued", "-", "-"}},
        {"H5_file", "['Summary']", {"name", "-", "-", "-", "-", "-", "-"}},
        {"H5_file", "['Excel']", {"name", "-", "Queued", "-", "Queued", "-", "-"}},
        {"H5_file", "['Average']", {"name", "-", "Queued", "-", "-", "-", "-"}},
        {"input_file", "['Average']", {"name", "Queued", "Queued", "-", "-", "-", "-"}},
        {"output_file", "['Plots', 'plots_2_pdf']", {"name", "-", "Queued", "-", "-", "-", "Queued"}},
        {"H5_file", "['Plots']", {"name", "-", "Queued", "-", "-", "-", "Queued"}},
    };
    // Taken together, the cases show this: an input_file queues column 1; an output_file queues
    // column 2 even with no products; an H5_file queues column 2 only when some product needs it,
    // since Summary alone queues nothing.
    for (const auto& c : cases) {
        // Tags any failure with the case's file type and outputs.
        SCOPED_TRACE(std::string(c.file_type) + " " + c.outputs);
        const Plan plan = make_plan(request_of(std::string("{'ses_output_str': ['/r/a.X', '/r/b.X'], "
                                                           "'file_type': '") +
                                               c.file_type + "', 'output': " + c.outputs + "}"));
        // For example, output_file with ['Excel', 'Visio', 'Compare'] queues columns 2, 3 and 4,
        // and 'Plots' queues column 6.
        EXPECT_EQ(status_row_texts(plan.process_settings.process_status_start_values), c.start);
        // The column positions do not depend on the outputs: name is always 0, Route 5, Plots 6.
        EXPECT_EQ(plan.process_settings.index("name"), 0);
        EXPECT_EQ(plan.process_settings.index("Route"), 5);
        EXPECT_EQ(plan.process_settings.index("Plots"), 6);
        // Row names are the paths' stems, without folder or extension.
        EXPECT_EQ(plan.names, (Texts{"a", "b"}));
    }
}

// Two paths with one folder and stem would write the same products: the later
// is left out with an error text; one stem in two folders is two files.
TEST(PoolPlan, LaterPathWithTheSameFolderAndStemIsLeftOut) {
    // `paths` is the given order, `kept` is what the plan keeps, and `skipped` counts the paths
    // that were left out.
    struct Case {
        Texts paths;
        Texts kept;
        size_t skipped;
    } cases[] = {
        {{"/r/a.OUT", "/r/a.PRN"}, {"/r/a.OUT"}, 1},
        {{"/r/a.INP", "/r/A.ses", "/r/b.INP"}, {"/r/a.INP", "/r/b.INP"}, 1},
        {{"/r/a.OUT", "/s/a.OUT"}, {"/r/a.OUT", "/s/a.OUT"}, 0},
        {{"/r/x/../a.OUT", "/r/a.PRN"}, {"/r/x/../a.OUT"}, 1},
    };
    // The cases show that stems are compared without regard to case (a.INP and A.ses clash). They
    // also show that "/r/x/../a.OUT" counts as folder /r, while the kept path keeps its text as
    // given.
    for (const auto& c : cases) {
        // The Settings are built value by value here rather than parsed from a literal.
        Settings s;
        SettingList l;
        for (const auto& p : c.paths) l.emplace_back(p);
        s.set("ses_output_str", l);
        s.set("file_type", "output_file");
        s.set("output", SettingList{SettingValue("Excel")});
        // Constructing the PoolRun is enough to plan and queue. processing_pool is not called, so
        // nothing is processed.
        PoolRun run(s, PoolRun::Options{1, {}, {}});
        EXPECT_EQ(run.plan().paths, c.kept);
        ASSERT_EQ(run.plan().skipped_errors.size(), c.skipped);
        // Only kept files are queued, and the manager's errors are exactly the plan's skip errors.
        const RunSnapshot snap = run.manager().snapshot();
        EXPECT_EQ(snap.queued_files.size(), c.kept.size());
        EXPECT_EQ(snap.error_messages, run.plan().skipped_errors);
        if (c.skipped) {
            // In every clashing case the second path is the one left out, so its file name begins
            // the message.
            EXPECT_EQ(snap.error_messages[0].rfind(pool_file_name(c.paths[1]) + ": Not processed - ", 0), 0u)
                << snap.error_messages[0];
        }
    }
}

// ------------------------------------------------- the chain in-process ----

TEST_F(PoolEnv, StatusesOfEveryStepOfAPrintout) {
    // A printout with Excel and an H5 file, run through the chain inside the test process.
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    Manager_Class m;
    // Queued first so that the check below shows the chain removes the name once the file is
    // handled.
    m.append_queued("walls");
    Recording state(m);
    const RunRequest s = request({dir / "walls.PRN"}, "output_file", "['Excel', 'H5_file']");
    // Here 42 is only the pid value under which rows are published; no process with that pid is
    // involved.
    single_process((dir / "walls.PRN").string(), process_settings_for(s), s, state, 42);
    // Five rows are published in order: the start row, reading Processing, reading Done, Excel
    // Processing, Excel Done. The H5 file has no column of its own; its path is added during the
    // reading step.
    const std::vector<Texts> want = {
        {"walls", "-", "Queued", "-", "Queued", "-", "-"},     {"walls", "-", "Processing", "-", "Queued", "-", "-"},
        {"walls", "-", "Done", "-", "Queued", "-", "-"},       {"walls", "-", "Done", "-", "Processing", "-", "-"},
        {"walls", "-", "Done", "-", "Done", "-", "-"},
    };
    EXPECT_EQ(state.published, want);
    const RunSnapshot snap = m.snapshot();
    EXPECT_TRUE(snap.queued_files.empty());
    EXPECT_EQ(snap.done_files, Texts{"walls"});
    // The H5 path is recorded even though only reading and Excel have columns.
    EXPECT_EQ(snap.H5_file_paths, Texts{(dir / "walls.h5").string()});
    EXPECT_TRUE(snap.error_messages.empty());
    EXPECT_TRUE(fs::exists(dir / "walls.xlsx"));
}

// Products that fail mark their column and the chain goes on; the file is done.
TEST_F(PoolEnv, FailedProductsMarkTheirColumnAndTheChainGoesOn) {
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    // A folder with the workbook's name, so the workbook save cannot succeed.
    fs::create_directory(dir / "walls.xlsx");  // the workbook cannot be written
    Manager_Class m;
    Recording state(m);
    const RunRequest s = request({dir / "walls.PRN"}, "output_file", "['Excel', 'Route']");
    single_process((dir / "walls.PRN").string(), process_settings_for(s), s, state, 7);
    const RunSnapshot snap = m.snapshot();
    ASSERT_EQ(snap.processing_dictionary.size(), 1u);
    // Reading stays Done and both product columns read Failed. The later product still ran and
    // failed after the first one failed.
    EXPECT_EQ(status_row_texts(snap.processing_dictionary[0].row), (Texts{"walls", "-", "Done", "-", "Failed", "Failed", "-"}));
    // One error per failed product, in column order, each prefixed with the stem and the product's
    // name.
    ASSERT_EQ(snap.error_messages.size(), 2u);
    EXPECT_EQ(snap.error_messages[0].rfind("walls: Error creating Excel - ", 0), 0u) << snap.error_messages[0];
    EXPECT_EQ(snap.error_messages[1].rfind("walls: Error creating Route - ", 0), 0u) << snap.error_messages[1];
    // A file whose products failed still counts as done, because its reading succeeded.
    EXPECT_EQ(snap.done_files, Texts{"walls"});
}

// A stored result as input: every product goes beside the H5 file, as in the
// single-file pipeline, not beside the printout it was read from.
TEST_F(PoolEnv, ProductsOfAStoredResultGoBesideIt) {
    // Skips the test when the named fixture is absent.
    TW_FIXTURE_OR_SKIP(fx, "inferno-41GF.OUT");
    fs::create_directory(dir / "runs");
    fs::create_directory(dir / "stored");
    fs::copy_file(fx, dir / "runs" / "fire.OUT");
    {
        RunRequest first = request({dir / "runs" / "fire.OUT"}, "output_file", "['H5_file']");
        Manager_Class m;
        Recording state(m);
        single_process((dir / "runs" / "fire.OUT").string(), process_settings_for(first), first, state, 7);
        ASSERT_TRUE(m.snapshot().error_messages.empty());
    }
    // The H5 file is moved away while runs/ and its printout remain. The checks below therefore
    // tell "beside the H5 file" apart from "beside the printout".
    fs::rename(dir / "runs" / "fire.h5", dir / "stored" / "fire.h5");
    const fs::path h5 = dir / "stored" / "fire.h5";
    Manager_Class m;
    Recording state(m);
    const RunRequest s = request({h5}, "H5_file", "['Excel', 'Route']");
    single_process(h5.string(), process_settings_for(s), s, state, 7);
    EXPECT_TRUE(m.snapshot().error_messages.empty());
    EXPECT_TRUE(fs::is_regular_file(dir / "stored" / "fire.xlsx"));
    // The route workbook is named from the stem plus "-Routes".
    EXPECT_TRUE(fs::is_regular_file(dir / "stored" / "fire-Routes.xlsx"));
    EXPECT_FALSE(fs::exists(dir / "runs" / "fire-Routes.xlsx"));
}

// Stored results in two folders, one record: each worker puts the diagram of
// its own result beside that result's H5 file, not beside the record's first.
TEST_F(PoolEnv, DiagramsOfStoredResultsGoBesideTheirOwnH5File) {
    // The drawing template is found beside the fixtures folder, in a vsdx folder.
    const fs::path vsdx = fixtures_dir().parent_path() / "vsdx" / "visio-test2.vsdx";
    if (!fs::exists(vsdx)) GTEST_SKIP() << "fixture missing: " << vsdx;
    fs::copy_file(vsdx, dir / "t.vsdx");
    const Texts stems = {"one", "two"};
    std::vector<fs::path> h5s;
    // Each stem gets its own folder, printout and H5 file, so the two results live in different
    // folders.
    for (const std::string& stem : stems) {
        fs::create_directory(dir / stem);
        const fs::path p = dir / stem / (stem + ".PRN");
        fs::copy_file(data_dir() / "si_walls.PRN", p);
        RunRequest first = request({p}, "output_file", "['H5_file']");
        Manager_Class m;
        Recording state(m);
        single_process(p.string(), process_settings_for(first), first, state, 7);
        ASSERT_TRUE(m.snapshot().error_messages.empty());
        h5s.push_back(dir / stem / (stem + ".h5"));
        ASSERT_TRUE(fs::is_regular_file(h5s.back()));
    }
    // One request that lists both H5 files. Each is then processed separately under the same
    // settings, as pool workers would process them.
    RunRequest s = request(h5s, "H5_file", "['Visio']");
    s.visio_template = (dir / "t.vsdx").string();
    Manager_Class m;
    Recording state(m);
    for (const fs::path& h5 : h5s) single_process(h5.string(), process_settings_for(s), s, state, 7);
    EXPECT_TRUE(m.snapshot().error_messages.empty());
    for (const std::string& stem : stems) {
        Texts drawings;
        // The template t.vsdx sits in dir itself, so only drawings written into each stem's folder
        // are counted. Each folder must have exactly one, named "<stem>-...".
        for (const auto& f : fs::directory_iterator(dir / stem))
            if (f.path().extension() == ".vsdx") drawings.push_back(f.path().filename().string());
        ASSERT_EQ(drawings.size(), 1u) << stem;
        EXPECT_EQ(drawings[0].rfind(stem + "-", 0), 0u) << drawings[0];
    }
}

// A refused H5 save: an error text and no path, so no average or summary uses
// an old file in its place.
TEST_F(PoolEnv, RefusedH5SaveAddsAnErrorAndNoPath) {
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    // A folder where walls.h5 would go, so the H5 save is refused.
    fs::create_directory(dir / "walls.h5");
    Manager_Class m;
    Recording state(m);
    const RunRequest s = request({dir / "walls.PRN"}, "output_file", "['Average']");
    single_process((dir / "walls.PRN").string(), process_settings_for(s), s, state, 7);
    const RunSnapshot snap = m.snapshot();
    // No H5 path is recorded, so a later average or summary cannot pick up whatever sits at that
    // name.
    EXPECT_TRUE(snap.H5_file_paths.empty());
    ASSERT_EQ(snap.error_messages.size(), 1u);
    EXPECT_EQ(snap.error_messages[0].rfind("walls: Error creating H5 File - ", 0), 0u) << snap.error_messages[0];
    // A refused H5 save does not turn the reading step into a failure.
    EXPECT_EQ(snap.processing_dictionary[0].row.at(Step::ReadOutput), StepState::Done);
    EXPECT_EQ(snap.done_files, Texts{"walls"});
}

// Three reading failures: an empty printout, a printout that does not exist, and an empty file
// given as an H5 input.
TEST_F(PoolEnv, ReadingFailuresEndTheFile) {
    write_file(dir / "empty.PRN", "");
    TempDir other;
    struct Case {
        fs::path path;
        const char* file_type;
    } cases[] = {{dir / "empty.PRN", "output_file"}, {dir / "missing.OUT", "output_file"},
                 {dir / "empty.PRN", "H5_file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " " + c.file_type);
        Manager_Class m;
        Recording state(m);
        const RunRequest s = request({c.path}, c.file_type, "['Excel', 'H5_file']");
        single_process(c.path.string(), process_settings_for(s), s, state, 7);
        const RunSnapshot snap = m.snapshot();
        const std::string name = c.path.stem().string();
        // Reading is Failed and Excel stays Queued: after a reading failure no later step starts.
        EXPECT_EQ(status_row_texts(snap.processing_dictionary.at(0).row), (Texts{name, "-", "Failed", "-", "Queued", "-", "-"}));
        ASSERT_EQ(snap.error_messages.size(), 1u);
        EXPECT_EQ(snap.error_messages[0].rfind(name + ": Error parsing file - ", 0), 0u) << snap.error_messages[0];
        EXPECT_TRUE(snap.done_files.empty());
        // The failed path is recorded in full, and the file is not counted as done.
        EXPECT_EQ(snap.failed_paths, Texts{c.path.string()});
        EXPECT_TRUE(snap.H5_file_paths.empty());
    }
}

TEST_F(PoolEnv, SimulationSuccessAndFailure) {
    if (!have_fake_ses()) GTEST_SKIP() << "fake_ses not built";
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    // good.inp makes the fake SES give walls.PRN as its printout. bad.inp makes the fake SES exit
    // with status 2.
    write_file(dir / "good.inp", "FAKE_PRINTOUT=walls.PRN\n");
    write_file(dir / "bad.inp", "FAKE_EXIT=2\n");
    Manager_Class m;
    Recording state(m);
    // The fake SES is given as the executable, so input files go through a simulation step first.
    const RunRequest s = request({dir / "good.inp", dir / "bad.inp"}, "input_file", "['Excel']", fake_ses_path());
    const ProcessSettings ps = process_settings_for(s);
    // Both files share one set of process settings and publish under different pid values.
    single_process((dir / "good.inp").string(), ps, s, state, 1);
    single_process((dir / "bad.inp").string(), ps, s, state, 2);
    const RunSnapshot snap = m.snapshot();
    // The second published row shows the simulation in column 1 as Processing before anything else
    // moves.
    EXPECT_EQ(state.published[1], (Texts{"good", "Processing", "Queued", "-", "Queued", "-", "-"}));
    EXPECT_EQ(status_row_texts(snap.processing_dictionary[0].row), (Texts{"good", "Done", "Done", "-", "Done", "-", "-"}));
    // A failed simulation marks only column 1. The reading and Excel steps stay Queued, and the
    // only error text is "bad: SES simulation failed".
    EXPECT_EQ(status_row_texts(snap.processing_dictionary[1].row), (Texts{"bad", "Failed", "Queued", "-", "Queued", "-", "-"}));
    EXPECT_EQ(snap.error_messages, Texts{"bad: SES simulation failed"});
    EXPECT_EQ(snap.done_files, Texts{"good"});
    EXPECT_TRUE(fs::exists(dir / "good.xlsx"));
}

// ------------------------------------------------------ the whole pool ----

TEST_F(PoolEnv, SeveralPrintoutsOnTwoWorkers) {
    // Three printouts for two workers, each with Excel and an H5 file.
    std::vector<fs::path> paths;
    for (const char* n : {"a", "b", "c"}) {
        paths.push_back(dir / (std::string(n) + ".PRN"));
        fs::copy_file(data_dir() / "si_walls.PRN", paths.back());
    }
    // Options{2, {}, {}} asks for two workers and leaves the other two options empty.
    PoolRun run(record(paths, "output_file", "['Excel', 'H5_file']"), PoolRun::Options{2, {}, {}});
    EXPECT_EQ(run.workers(), 2u);
    RecordingUi ui;
    run.processing_pool(ui);
    // A clean run: one refresh, complete, the success dialog, then close.
    EXPECT_EQ(ui.calls, (Texts{"refresh", "complete", kAllGood, "close"}));
    const RunSnapshot snap = run.manager().snapshot();
    // The manager keeps one row per worker, each overwritten by that worker's next file. So two
    // workers leave one or two rows, depending on whether both took a file.
    EXPECT_LE(snap.processing_dictionary.size(), 2u);
    EXPECT_GE(snap.processing_dictionary.size(), 1u);
    Texts done = snap.done_files;
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (Texts{"a", "b", "c"}));
    EXPECT_TRUE(snap.queued_files.empty());
    // Every row's pid differs from the test's own pid, so the files were handled in separate
    // worker processes.
    for (const auto& r : snap.processing_dictionary) EXPECT_NE(r.pid, ::getpid());
    for (const char* n : {"a", "b", "c"}) EXPECT_TRUE(fs::exists(dir / (std::string(n) + ".xlsx"))) << n;
    // 3 files times 2 steps (reading and Excel) gives 6 finished units.
    EXPECT_EQ(finished_units(snap.processing_dictionary, snap.finished_paths, run.plan().process_settings), 6);
}

// Tasks are handed out in submission order: one worker serves them in turn.
TEST_F(PoolEnv, OneWorkerTakesTheFilesInOrder) {
    // The files are submitted as c, a, b, so that submission order differs from alphabetical
    // order.
    std::vector<fs::path> paths;
    for (const char* n : {"c", "a", "b"}) {
        paths.push_back(dir / (std::string(n) + ".PRN"));
        fs::copy_file(data_dir() / "si_walls.PRN", paths.back());
    }
    PoolRun run(record(paths, "output_file", "['H5_file']"), PoolRun::Options{1, {}, {}});
    RecordingUi ui;
    run.processing_pool(ui);
    const RunSnapshot snap = run.manager().snapshot();
    // With one worker, files finish in submission order.
    EXPECT_EQ(snap.done_files, (Texts{"c", "a", "b"}));
    ASSERT_EQ(snap.processing_dictionary.size(), 1u);
    // That worker's single row was last overwritten by b, the final file.
    EXPECT_EQ(snap.processing_dictionary[0].row.name, "b");
}

TEST_F(PoolEnv, PauseWhileSesRunsLetsTheStepFinishAndHoldsTheNext) {
    if (!have_fake_ses()) GTEST_SKIP() << "fake_ses not built";
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    // The fake SES holds its run until a file named "go" appears, then gives walls.PRN as its
    // printout.
    write_file(dir / "case.inp", "FAKE_WAIT_FOR=go\nFAKE_PRINTOUT=walls.PRN\n");
    PoolRun run(record({dir / "case.inp"}, "input_file", "['H5_file']", fake_ses_path()), PoolRun::Options{1, {}, {}});
    RecordingUi ui;
    // processing_pool blocks, so it runs on its own thread while the test changes the pause value.
    std::thread controller([&] { run.processing_pool(ui); });
    // Returns once the fake SES has written its pid, which means the simulation is running.
    read_pid(dir / "case.fake_ses.pid");  // SES runs
    // The pause is set while SES runs and before SES is released at the next line.
    run.manager().set_pause_value(1);
    write_file(dir / "go", "");
    auto row = [&] {
        const RunSnapshot s = run.manager().snapshot();
        return s.processing_dictionary.empty() ? Texts{} : status_row_texts(s.processing_dictionary[0].row);
    };
    // The row must have the name plus all STEP_COUNT columns, with the simulation Done, before the
    // pause can be observed on the next step.
    wait_until([&] { return row().size() == 1 + STEP_COUNT && row()[1] == "Done"; });
    // The worker looks again after a second; two looks later the next step still waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    // Reading is still Queued while paused, and the run has not finished.
    EXPECT_EQ(row(), (Texts{"case", "Done", "Queued", "-", "-", "-", "-"}));
    EXPECT_FALSE(run.finished());
    // Clearing the pause lets the held step run, so the controller thread returns and can be
    // joined.
    run.manager().set_pause_value(0);
    controller.join();
    EXPECT_EQ(row(), (Texts{"case", "Done", "Done", "-", "-", "-", "-"}));
    EXPECT_TRUE(fs::exists(dir / "case.h5"));
}

// Stopping while SES runs: the workers and their SES children end at once,
// and the controller makes no cross-file product and shows no dialog.
TEST_F(PoolEnv, StopEndsWorkersAndTheirSesChildren) {
    if (!have_fake_ses()) GTEST_SKIP() << "fake_ses not built";
    // Each fake SES waits for a file that the test never writes, so every simulation runs until it
    // is killed.
    write_file(dir / "a.inp", "FAKE_WAIT_FOR=never\n");
    write_file(dir / "b.inp", "FAKE_WAIT_FOR=never\n");
    write_file(dir / "c.inp", "FAKE_WAIT_FOR=never\n");
    // Counts calls to the stub average and summary; stopping must leave both uncalled.
    int products = 0;
    PoolRun::Options o{2, {}, {}};
    o.products.average = [&](const RunRequest&) {
        ++products;
        return ProductOutcome::made();
    };
    o.products.summary = [&](const RunRequest&) {
        ++products;
        return ProductOutcome::made();
    };
    // Three files on two workers, so c is still waiting when the stop comes.
    PoolRun run(record({dir / "a.inp", dir / "b.inp", dir / "c.inp"}, "input_file", "['Average', 'Summary']",
                       fake_ses_path()),
                o);
    RecordingUi ui;
    std::thread controller([&] { run.processing_pool(ui); });
    // Waits until both running simulations have written their pids.
    const long ses_a = read_pid(dir / "a.fake_ses.pid");
    const long ses_b = read_pid(dir / "b.fake_ses.pid");
    std::vector<long> workers;
    // The worker pids are taken from the manager's rows while the workers are alive.
    for (const auto& r : run.manager().snapshot().processing_dictionary) workers.push_back(r.pid);
    // stop returns true here because a pool is running. Compare the false it returns before the
    // pool starts.
    EXPECT_TRUE(run.stop());
    controller.join();
    // The workers are already gone when the controller returns.
    for (long pid : workers) EXPECT_FALSE(process_alive(pid)) << "worker " << pid;
    // SES children may outlive their worker for a moment, so the test polls for them rather than
    // checking once.
    wait_until([&] { return !process_alive(ses_a) && !process_alive(ses_b); });  // killed with the workers' groups
    // c never started, since its fake SES pid file was never written.
    EXPECT_FALSE(fs::exists(dir / "c.fake_ses.pid"));
    EXPECT_EQ(products, 0);
    // A stopped run shows nothing: no refresh, no dialog, no close, and no errors are recorded.
    EXPECT_TRUE(ui.calls.empty()) << ::testing::PrintToString(ui.calls);
    EXPECT_TRUE(run.manager().error_messages().empty());
}

// Stop comes before processing_pool: stop returns false, yet the later processing_pool still does
// nothing and the run counts as finished.
TEST_F(PoolEnv, StopBeforeThePoolStartsStartsNothing) {
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "a.PRN");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "b.PRN");
    int products = 0;
    PoolRun::Options o{2, {}, {}};
    o.products.average = [&](const RunRequest&) {
        ++products;
        return ProductOutcome::made();
    };
    PoolRun run(record({dir / "a.PRN", dir / "b.PRN"}, "output_file", "['Average']"), o);
    EXPECT_FALSE(run.stop());
    RecordingUi ui;
    run.processing_pool(ui);
    EXPECT_TRUE(run.finished());
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_EQ(products, 0);
    EXPECT_TRUE(run.manager().snapshot().processing_dictionary.empty());
    // Not even the first file's H5 file was written.
    EXPECT_FALSE(fs::exists(dir / "a.h5"));
}

// A worker that dies does not hang the run: its file fails in the step it was
// in, one error names it, and a new worker takes the next file.
TEST_F(PoolEnv, AWorkerThatDiesIsReportedAndTheRunGoesOn) {
    // One worker, so b can only run on a worker that replaces the one killed while a's SES waits.
    if (!have_fake_ses()) GTEST_SKIP() << "fake_ses not built";
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    write_file(dir / "a.inp", "FAKE_WAIT_FOR=never\n");
    write_file(dir / "b.inp", "FAKE_PRINTOUT=walls.PRN\n");
    PoolRun run(record({dir / "a.inp", dir / "b.inp"}, "input_file", "['H5_file']", fake_ses_path()),
                PoolRun::Options{1, {}, {}});
    RecordingUi ui;
    std::thread controller([&] { run.processing_pool(ui); });
    // Waits until a's simulation is running, so the worker dies in its simulation step.
    const long ses = read_pid(dir / "a.fake_ses.pid");
    // The worker pid is taken from the row it published for a.
    const long worker = run.manager().snapshot().processing_dictionary.at(0).pid;
    ::kill(static_cast<pid_t>(worker), SIGKILL);
    // The controller must notice the dead worker on its own, or this join would hang until the
    // test times out.
    controller.join();
    const RunSnapshot snap = run.manager().snapshot();
    // Two rows: the dead worker's, left at its last state, and the replacement worker's row for b.
    ASSERT_EQ(snap.processing_dictionary.size(), 2u);
    // a fails in the step it was in (simulation) and its reading stays Queued.
    EXPECT_EQ(status_row_texts(snap.processing_dictionary[0].row), (Texts{"a", "Failed", "Queued", "-", "-", "-", "-"}));
    EXPECT_EQ(status_row_texts(snap.processing_dictionary[1].row), (Texts{"b", "Done", "Done", "-", "-", "-", "-"}));
    // The error names the file and the signal that ended the worker.
    EXPECT_EQ(snap.error_messages, Texts{"a: worker process ended unexpectedly (signal 9 (Killed))"});
    EXPECT_EQ(snap.done_files, Texts{"b"});
    // 2 files times 2 steps gives 4. The failed file's reading step, which never ran, still counts
    // as finished.
    EXPECT_EQ(finished_units(snap.processing_dictionary, snap.finished_paths, run.plan().process_settings), 4);
    EXPECT_EQ(ui.calls, (Texts{"refresh", "complete", warning_for(1), "close"}));
    // The killed worker's SES child also ends.
    wait_until([&] { return !process_alive(ses); });
}

// ----------------------------------------------- average and summary ----

struct CrossFile : PoolEnv {
    // Each stub stores the paths it was called with. A stub that is never called leaves its list
    // empty.
    Texts average_paths, summary_paths, envelope_paths;
    // An empty text makes the stub report success; any other text becomes the failure it reports.
    std::string average_fails, summary_fails, envelope_fails;
    bool summary_reported = false;  // the summary's failure has its own failure line
    // One worker, with the three cross-file products replaced by stubs bound to this fixture.
    PoolRun::Options options() {
        PoolRun::Options o{1, {}, {}};
        o.products.average = [this](const RunRequest& r) {
            average_paths = r.paths;
            return average_fails.empty() ? ProductOutcome::made() : ProductOutcome::failed(average_fails);
        };
        o.products.summary = [this](const RunRequest& r) {
            summary_paths = r.paths;
            return summary_fails.empty() ? ProductOutcome::made()
                                         : ProductOutcome::failed(summary_fails, summary_reported);
        };
        o.products.envelope = [this](const RunRequest& r) {
            envelope_paths = r.paths;
            // A made envelope reports its workbook path. The controller's label then shows the
            // file name "Envelope of X and 2 others.xlsx".
            return envelope_fails.empty() ? ProductOutcome::made({dir / "a" / "Envelope of X and 2 others.xlsx"})
                                          : ProductOutcome::failed(envelope_fails);
        };
        return o;
    }
    // b/Z.PRN, a/y.PRN, A/x.PRN: sorted by folder, ignoring case, then by name.
    std::vector<fs::path> three_printouts() {
        // Given in the reverse of their sorted order: b/Z, a/y, a/X. a/ holds two printouts, so
        // the sort within a folder is tested too.
        std::vector<fs::path> paths = {dir / "b" / "Z.PRN", dir / "a" / "y.PRN", dir / "a" / "X.PRN"};
        for (const auto& p : paths) {
            fs::create_directories(p.parent_path());
            fs::copy_file(data_dir() / "si_walls.PRN", p);
        }
        return paths;
    }
};

TEST_F(CrossFile, AverageAndSummaryOverTheSortedH5Paths) {
    const auto paths = three_printouts();
    PoolRun run(record(paths, "output_file", "['Average', 'Summary']"), options());
    RecordingUi ui;
    run.processing_pool(ui);
    // Sorted by folder, then by name: a/X.h5, a/y.h5, b/Z.h5.
    const Texts sorted = {(dir / "a" / "X.h5").string(), (dir / "a" / "y.h5").string(), (dir / "b" / "Z.h5").string()};
    EXPECT_EQ(average_paths, sorted);
    EXPECT_EQ(summary_paths, sorted);
    // After the run, the settings list the sorted H5 paths in place of the given printouts.
    EXPECT_EQ(run.settings().paths(), sorted);
    // Each cross-file product sets a label before it runs, average before summary.
    EXPECT_EQ(ui.calls, (Texts{"refresh", "label Post-processing: Creating average output...",
                               "label Post-processing: Creating summary output...", "complete", kAllGood, "close"}));
}

// The envelope comes after the average, over the same sorted H5 paths (also
// without the average), and its outcome is a line of the run's record.
TEST_F(CrossFile, EnvelopeAfterTheAverageOverTheSortedH5Paths) {
    const auto paths = three_printouts();
    const Texts sorted = {(dir / "a" / "X.h5").string(), (dir / "a" / "y.h5").string(), (dir / "b" / "Z.h5").string()};
    // Runs once with the average and once without it. The envelope must get the same sorted H5
    // paths either way.
    for (const char* outputs : {"['Average', 'Envelope', 'Summary']", "['Envelope', 'Summary']"}) {
        SCOPED_TRACE(outputs);
        // The fixture's fields live across both passes. envelope_paths is cleared so that the
        // second pass cannot pass on the first pass's list.
        envelope_paths.clear();
        const bool average = std::string(outputs).find("Average") != std::string::npos;
        PoolRun run(record(paths, "output_file", outputs), options());
        RecordingUi ui;
        run.processing_pool(ui);
        EXPECT_EQ(envelope_paths, sorted);
        EXPECT_EQ(summary_paths, sorted);
        Texts want = {"refresh"};
        if (average) want.push_back("label Post-processing: Creating average output...");
        // After the envelope, a second label names the workbook the envelope reported.
        for (const char* l : {"label Post-processing: Creating envelope output...",
                              "label Post-processing: Created envelope output Envelope of X and 2 others.xlsx",
                              "label Post-processing: Creating summary output...", "complete"})
            want.push_back(l);
        want.push_back(kAllGood);
        want.push_back("close");
        EXPECT_EQ(ui.calls, want);
        // The run record gives the envelope's outcome and its file name as one product line.
        EXPECT_EQ(make_run_record(run.plan(), run.manager().snapshot()).products,
                  Texts{"Envelope: Done, Envelope of X and 2 others.xlsx"});
    }
}

TEST_F(CrossFile, AFailedEnvelopeIsAnErrorOfTheRun) {
    const auto paths = three_printouts();
    envelope_fails = "no envelope";
    PoolRun run(record(paths, "output_file", "['Envelope']"), options());
    RecordingUi ui;
    run.processing_pool(ui);
    // A failed envelope becomes one "CRITICAL: Error with envelope - " error of the run.
    EXPECT_EQ(run.manager().error_messages(), Texts{"CRITICAL: Error with envelope - no envelope"});
    // The error dialog comes right after the envelope's label and before complete, and the final
    // dialog counts one error.
    EXPECT_EQ(ui.calls, (Texts{"refresh", "label Post-processing: Creating envelope output...",
                               "error Envelope Error | Failed to create envelope output:\n\nno envelope", "complete",
                               warning_for(1), "close"}));
    EXPECT_EQ(make_run_record(run.plan(), run.manager().snapshot()).products, Texts{"Envelope: Failed, no envelope"});
    // Each printout's H5 file was written for it.
    EXPECT_TRUE(fs::exists(dir / "a" / "X.h5"));
}

TEST_F(CrossFile, FailuresOfAverageAndSummaryAreReported) {
    const auto paths = three_printouts();
    average_fails = "no average";
    summary_fails = "no summary";
    PoolRun run(record(paths, "output_file", "['Average', 'Summary']"), options());
    RecordingUi ui;
    run.processing_pool(ui);
    // Each failure has its own CRITICAL text and its own error dialog, placed right after that
    // product's label.
    EXPECT_EQ(run.manager().error_messages(), (Texts{"CRITICAL: Error with averaging - no average",
                                                     "CRITICAL: Error creating summary - no summary"}));
    EXPECT_EQ(ui.calls, (Texts{"refresh", "label Post-processing: Creating average output...",
                               "error Averaging Error | Failed to create average output:\n\nno average",
                               "label Post-processing: Creating summary output...",
                               "error Summary Error | Failed to create summary output:\n\nno summary", "complete",
                               warning_for(2), "close"}));
}

// A summary whose workbook was refused with its own failure line (a locked
// Summary.xlsx) is no error of the run; an average that failed always is.
TEST_F(CrossFile, ASummaryRefusedByItsOwnLineIsNoErrorOfTheRun) {
    const auto paths = three_printouts();
    // The text of a refused summary workbook, reported with summary_reported set, so the failure
    // counts as reported by its own line.
    summary_fails = "The file Summary.xlsx cannot be written. Try closing the file.";
    summary_reported = true;
    PoolRun run(record(paths, "output_file", "['Summary', 'H5_file']"), options());
    RecordingUi ui;
    run.processing_pool(ui);
    // The summary was still called, with all three files.
    EXPECT_EQ(summary_paths.size(), 3u);
    // A failure reported by its own line adds no run error, so the run still ends with the success
    // dialog.
    EXPECT_TRUE(run.manager().error_messages().empty());
    EXPECT_EQ(ui.calls.back(), "close");
    EXPECT_EQ(ui.calls[ui.calls.size() - 2], kAllGood);
}

// The real products of this build: both report their failure.
TEST_F(CrossFile, ProductsOfThisBuildAreCalledAndTheirOutcomeReported) {
    const auto paths = three_printouts();
    // Options left at their defaults, so the products of this build run. Only the worker count is
    // set.
    PoolRun::Options o;  // the default products
    o.workers = 1;
    PoolRun run(record(paths, "output_file", "['Average', 'Summary']"), o);
    RecordingUi ui;
    run.processing_pool(ui);
    const Texts errors = run.manager().error_messages();
    // The test accepts no error, one or two. Each error must be a CRITICAL text, and the final
    // dialog must agree with the count.
    ASSERT_LE(errors.size(), 2u);
    for (const auto& e : errors) EXPECT_EQ(e.rfind("CRITICAL: Error ", 0), 0u) << e;
    EXPECT_EQ(ui.calls.back(), "close");
    EXPECT_EQ(ui.calls[ui.calls.size() - 2], errors.empty() ? kAllGood : warning_for(static_cast<int>(errors.size())));
}

// Without the average, the summary covers the run's own files but those whose
// reading failed in this run (an H5 file beside them is an old one).
TEST_F(CrossFile, SummaryLeavesOutFilesThatFailedInThisRun) {
    auto paths = three_printouts();
    // An empty printout that will fail reading, beside an H5 file with its name left over from
    // before.
    write_file(dir / "a" / "bad.PRN", "");
    write_file(dir / "a" / "bad.h5", "an old result file");
    // Inserted second, so the paths are Z, bad, y, X.
    paths.insert(paths.begin() + 1, dir / "a" / "bad.PRN");
    PoolRun run(record(paths, "output_file", "['Summary', 'H5_file']"), options());
    RecordingUi ui;
    run.processing_pool(ui);
    // The average was not requested, so its stub was never called.
    EXPECT_TRUE(average_paths.empty());
    // The summary gets the printout paths in the given order, leaving out bad.PRN: Z, y, X. It
    // neither sorts them nor uses bad.h5.
    EXPECT_EQ(summary_paths, (Texts{paths[0].string(), paths[2].string(), paths[3].string()}));
}

// Stopping while the average is made: it finishes, nothing after it starts.
TEST_F(CrossFile, StopDuringPostProcessingStartsNothingMore) {
    const auto paths = three_printouts();
    // The stub needs the run, which does not exist yet, so it reaches the run through a pointer
    // set right after construction.
    PoolRun* self = nullptr;
    PoolRun::Options o = options();
    o.products.average = [&](const RunRequest& r) {
        average_paths = r.paths;
        // Stops from inside the average itself, so the stop arrives during post-processing.
        self->stop();
        return ProductOutcome::made();
    };
    PoolRun run(record(paths, "output_file", "['Average', 'Summary']"), o);
    self = &run;
    RecordingUi ui;
    run.processing_pool(ui);
    // The average that was under way finishes with all three paths.
    EXPECT_EQ(average_paths.size(), 3u);
    EXPECT_TRUE(summary_paths.empty());
    // After the stop the window gets nothing more: no summary label, no complete, no dialog, no
    // close.
    EXPECT_EQ(ui.calls, (Texts{"refresh", "label Post-processing: Creating average output..."}));
}

// ------------------------------------------------- without a window ----

TEST_F(PoolEnv, BatchWithSeveralFilesRunsThePool) {
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "a.PRN");
    // An empty printout, so b fails while a and c succeed.
    write_file(dir / "b.PRN", "");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "c.PRN");
    // Builds the settings literal for a given list of paths, with H5 and Excel and the other
    // record fields fixed.
    auto literal = [&](const std::vector<fs::path>& p) {
        return "{'ses_output_str': " + literal_of_paths(p) +
               ", 'file_type': 'output_file', 'output': ['H5_file', 'Excel'], 'conversion': '', 'simtime': -1}";
    };
    // Runs tarnwick without a window. With several files, batch mode runs the pool.
    ProgramRun r = run_tarnwick({"--batch", "--settings", literal({dir / "a.PRN", dir / "b.PRN", dir / "c.PRN"})});
    // The exit status is 1 when the run had any error.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const Texts out = split_lines_of(r.out);
    // Standard output gives one status line per file, "stem: step state, ...", followed by the
    // run's closing lines.
    for (const char* line : {"Run msg: a: Read Output Done, Excel Done", "Run msg: c: Read Output Done, Excel Done",
                             "Run msg: b: Read Output Failed, Excel Queued",
                             "Run msg: Processing finished with 1 error(s).", "Run msg: Post processing completed."})
        EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << r.out;
    // Standard error lists each error after an "Errors" heading, with a bullet before it.
    EXPECT_NE(r.err.find("Errors\n\u2022 b: Error parsing file - "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Post-processing complete with 1 error(s)\nProcessing finished with 1 error(s).\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(dir / "a.xlsx"));
    EXPECT_TRUE(fs::exists(dir / "c.h5"));

    // Running again with only the good files gives status 0 and the success text.
    r = run_tarnwick({"--batch", "--settings", literal({dir / "a.PRN", dir / "c.PRN"})});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("Post-processing complete.\nAll files processed successfully!\n"), std::string::npos)
        << r.err;
}
