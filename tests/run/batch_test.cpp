// Runs without a window: the dispatch shared with the command-line window,
// the batch runner in this process, and `tarnwick --batch` as a program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "run/TW_multifile_pool.h"
#include "run/batch.h"
#include "platform/worker.h"
#include "run/dispatch.h"
#include "run_test_util.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;
using Lines = std::vector<std::string>;

namespace {

// The line that closes the runs here that reach processing; refused and caught runs in these tests
// end without it.
const std::string kCompleted = "Run msg: Post processing completed.";
// The line printed when an error leaves the chain; the expected output ends with it and the empty
// string that follows, and its own text ends with a space.
const std::string kCaught = "Run msg: Error after validation, before single_sim or multiple_sim. ";

// Builds a full record with the keys that validation asks for: no conversion, simtime -1, and
// empty Visio template and executable paths; the file list and outputs come from the caller.
std::string printout_record(const std::vector<fs::path>& paths, const std::string& outputs) {
    return "{'ses_output_str': " + literal_of_paths(paths) + ", 'file_type': 'output_file', 'output': " + outputs +
           ", 'conversion': '', 'simtime': -1, 'visio_template': '', 'path_exe': ''}";
}

// The status lines that the chain sends for one good printout with H5_file.
Lines good_h5_lines(const std::string& name) {
    // The three chain lines followed by DONE!, each with the prefix that standard output carries.
    return {"Run msg: Parsing data from " + name + ".", "Run msg: Finished importing data from " + name + ".",
            "Run msg: Created H5 File for " + name + ".", "Run msg: DONE!"};
}

// What run_batch did in this process.
struct BatchRun {
    // -1 marks a status that run_batch never set.
    int status = -1;
    Lines out;        // standard output, line by line
    std::string err;  // what run_batch wrote to its error stream
};

// Runs run_batch in this process with standard output captured by googletest; the capture must
// start before the call and is read and ended right after it, while the error stream goes to a
// local string stream.
BatchRun batch(const std::string& literal) {
    Settings s = parse_settings_literal(literal);
    std::ostringstream err;
    BatchRun r;
    ::testing::internal::CaptureStdout();
    r.status = run_batch(s, err);
    // Expectations end with an empty string here, which is what split_lines_of gives for output
    // that ends with a newline.
    r.out = split_lines_of(::testing::internal::GetCapturedStdout());
    r.err = err.str();
    return r;
}

// ------------------------------------------------------------- dispatch ----

TEST(DispatchWay, ByNumberOfPathsAndComparison) {
    // The cases show that a single path is SingleFile with or without Compare, two paths go to the
    // pool unless Compare is asked, and three paths go to the pool even with Compare.
    struct Case {
        const char* paths;
        const char* outputs;
        DispatchWay way;
    } cases[] = {
        {"['a.OUT']", "['Excel']", DispatchWay::SingleFile},
        {"['a.OUT']", "['Compare']", DispatchWay::SingleFile},
        {"['a.OUT', 'b.OUT']", "['Excel']", DispatchWay::Pool},
        {"['a.OUT', 'b.OUT']", "['Excel', 'Compare']", DispatchWay::SingleFile},
        {"['a.OUT', 'b.OUT', 'c.OUT']", "['Compare']", DispatchWay::Pool},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message, since all cases run in one test.
        SCOPED_TRACE(std::string(c.paths) + " " + c.outputs);
        // The record carries only paths and outputs, which is all dispatch_way is given to decide
        // with.
        Settings s = parse_settings_literal(std::string("{'ses_output_str': ") + c.paths + ", 'output': " + c.outputs +
                                            "}");
        EXPECT_EQ(dispatch_way(s), c.way);
    }
}

// A comparison of two printouts goes through the single-file pipeline as one
// record (the pipeline takes the first file first), not one file after another.
TEST(DispatchSettings, ComparisonOfTwoIsOneSingleFileRun) {
    TempDir dir;
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "a.PRN");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "b.PRN");
    Settings s = parse_settings_literal(printout_record({dir / "a.PRN", dir / "b.PRN"}, "['H5_file', 'Compare']"));
    LineSink sink;
    // The closing text "end\n" reaches the sink as "end" then an empty line, which the last two
    // expected lines check.
    dispatch_settings(s, request_from_record(s), &sink, RunWording{"end\n"});
    ASSERT_GE(sink.lines.size(), 3u) << ::testing::PrintToString(sink.lines);
    EXPECT_EQ(sink.lines.front(), "Parsing data from a.PRN.");
    // No line starts with "Processing ", so the pool's lines never appear and the pool was not
    // used.
    for (const auto& l : sink.lines) EXPECT_NE(l.rfind("Processing ", 0), 0u) << l;
    EXPECT_EQ(Lines(sink.lines.end() - 2, sink.lines.end()), (Lines{"end", ""}));
    // The record keeps both paths after dispatch.
    EXPECT_EQ(s.paths().size(), 2u);
}

// Several files go through the processing pool: a failure of one is counted
// in one failure line after the pool, and the other files are processed.
TEST(DispatchSettings, SeveralFilesGoThroughThePool) {
    // The pool starts the built program as its worker, so the test is skipped without it;
    // set_worker_executable points the pool at it and is reset below so later tests do not inherit
    // it.
    if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
    set_worker_executable(tarnwick_path());
    TempDir dir;
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "a.PRN");
    // An empty b.PRN is the one file that fails; a and c are good.
    write_file(dir / "b.PRN", "");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "c.PRN");
    Settings s = parse_settings_literal(
        printout_record({dir / "a.PRN", dir / "b.PRN", dir / "c.PRN"}, "['H5_file', 'visio_open']"));
    // gui_text and status_event both add a line, while outcomes come from status events only, so
    // outcomes.at(0) is the first event's outcome.
    struct Events : StatusSink {
        Lines lines;
        std::vector<tw::Outcome> outcomes;
        void gui_text(std::string_view s) override { lines.emplace_back(s); }
        void status_event(const StatusEvent& e) override {
            lines.emplace_back(e.text);
            outcomes.push_back(e.outcome);
        }
    } sink;
    // Receives what the window would show as a dialog.
    std::ostringstream dialogs;
    ::testing::internal::CaptureStdout();
    // Standard output is captured around the call and thrown away, so only the sink and the dialog
    // stream are checked.
    dispatch_settings(s, request_from_record(s), &sink, RunWording{"all done", &dialogs});
    ::testing::internal::GetCapturedStdout();
    set_worker_executable({});
    // Only the pool's failure count and the closing text reach the sink.
    EXPECT_EQ(sink.lines, (Lines{"Processing finished with 1 error(s).", "all done"}));
    EXPECT_EQ(sink.outcomes.at(0), tw::Outcome::Failed);
    EXPECT_NE(dialogs.str().find("Post-processing complete with 1 error(s)"), std::string::npos) << dialogs.str();
    EXPECT_TRUE(fs::exists(dir / "a.h5"));
    EXPECT_TRUE(fs::exists(dir / "c.h5"));
    // After the run the record's outputs hold only H5_file: visio_open is no longer among them.
    EXPECT_EQ(s.outputs(), (std::vector<std::string>{"H5_file"}));
}

// ------------------------------------------------------ run_batch in-process ----

TEST(RunBatch, GoodPrintoutEndsWithZero) {
    TempDir dir;
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    BatchRun r = batch(printout_record({dir / "walls.PRN"}, "['H5_file']"));
    EXPECT_EQ(r.status, 0);
    Lines want = good_h5_lines("walls.PRN");
    want.push_back(kCompleted);
    want.push_back("");
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    // The good run writes walls.h5 beside the printout.
    EXPECT_TRUE(fs::is_regular_file(dir / "walls.h5"));
}

TEST(RunBatch, NothingAskedEndsWithZero) {
    TempDir dir;
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    // An output list holding only an empty name asks for nothing: the run ends with status 0 and
    // the closing line alone.
    BatchRun r = batch(printout_record({dir / "walls.PRN"}, "['']"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (Lines{kCompleted, ""}));
}

// A record that validation refuses: the dialog the window would show goes to
// the error stream, one status line, nothing processed.
TEST(RunBatch, RefusedRecordEndsWithOne) {
    TempDir dir;
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    struct Case {
        std::string literal, err;
    } cases[] = {
        {"{'output': ['H5_file']}", "Error with Validation\nthe settings have no key 'simtime'\n"},
        {"{'output': ['H5_file'], 'ses_output_str': " + literal_of_paths({dir / "walls.PRN"}) +
             ", 'simtime': -1, 'file_type': 'output_file', 'conversion': 'XX_TO_YY'}",
         "Error with settings\nConversion must be IP_TO_SI, SI_TO_IP or empty.\n"},
        {"{'output': ['H5_file'], 'ses_output_str': ['" + (dir / "walls.PRN").string() +
             "\\0.x'], 'simtime': -1, 'file_type': 'output_file'}",
         "Error with settings\nPath contains a control character: " + (dir / "walls.PRN").string() + "\\0.x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        BatchRun r = batch(c.literal);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // A refused record gives one status line and no closing line.
        EXPECT_EQ(r.out, (Lines{"Run msg: Error with Validation of Settings"}));
    }
    // None of the three refusals left an H5 file behind.
    EXPECT_FALSE(fs::exists(dir / "walls.h5"));
}

// Failures the chain reports itself, and failures that leave it: exit 1, and
// the run goes on with the next file.
TEST(RunBatch, FailuresEndWithOne) {
    TempDir dir;
    // Three bad inputs for the chain: an empty printout, a folder where a printout is expected,
    // and a path with no file.
    write_file(dir / "empty.PRN", "");
    fs::create_directory(dir / "folder.OUT");
    struct Case {
        const char* name;
        std::vector<fs::path> paths;
        Lines tail;  // the last lines of standard output
    } cases[] = {
        {"missing printout", {dir / "missing.OUT"}, {kCaught, ""}},
        {"empty printout", {dir / "empty.PRN"}, {kCaught, ""}},
        {"folder as printout", {dir / "folder.OUT"}, {kCaught, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchRun r = batch(printout_record(c.paths, "['H5_file']"));
        EXPECT_EQ(r.status, 1);
        // Checked first so the slice of the tail below never starts before begin().
        ASSERT_GE(r.out.size(), c.tail.size());
        EXPECT_EQ(Lines(r.out.end() - static_cast<long>(c.tail.size()), r.out.end()), c.tail);
    }
}

TEST(RunBatch, NeverStartedPrintoutEndsWithOne) {
    // The test is skipped when the fixture is not present; write_never_started builds verify.PRN
    // from it.
    TW_FIXTURE_OR_SKIP(fx, "SES-083-verify-only.PRN");
    TempDir dir;
    write_never_started(fx, dir / "verify.PRN");
    BatchRun r = batch(printout_record({dir / "verify.PRN"}, "['Excel']"));
    EXPECT_EQ(r.status, 1);
    // The run reports a parse error and ends without DONE!.
    EXPECT_NE(std::find(r.out.begin(), r.out.end(), "Run msg: Error parsing data"), r.out.end());
    EXPECT_EQ(std::find(r.out.begin(), r.out.end(), "Run msg: DONE!"), r.out.end());
}

TEST(RunBatch, OneFailedFileOfSeveralEndsWithOneAfterTheOthers) {
    if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
    // The pool starts the built program as its worker; it is reset at the end of the test.
    set_worker_executable(tarnwick_path());
    TempDir dir;
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "a.PRN");
    write_file(dir / "b.PRN", "");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "c.PRN");
    BatchRun r = batch(printout_record({dir / "a.PRN", dir / "b.PRN", dir / "c.PRN"}, "['H5_file']"));
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.out.size(), 4u) << ::testing::PrintToString(r.out);
    // The worker count comes from the same pool_size call for three files, so the expectation
    // follows the machine's processor count.
    EXPECT_EQ(r.out.front(), "Run msg: Processing 3 files with " + std::to_string(pool_size(platform::processor_count(), 3)) +
                                 " worker process(es).");
    // Per-file lines are found anywhere in the output, since workers may finish in any order; b is
    // the one that fails.
    for (const char* line : {"Run msg: a: Read Output Done", "Run msg: b: Read Output Failed",
                             "Run msg: c: Read Output Done"})
        EXPECT_NE(std::find(r.out.begin(), r.out.end(), line), r.out.end()) << line;
    // The failure count comes after the pool and before the closing line, even with two files
    // done.
    EXPECT_EQ(Lines(r.out.end() - 3, r.out.end()),
              (Lines{"Run msg: Processing finished with 1 error(s).", kCompleted, ""}));
    // The reason for b's failure goes to the error stream, not to standard output.
    EXPECT_NE(r.err.find("b: Error parsing file - "), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "c.h5"));

    // Without the bad file the same run ends with zero.
    r = batch(printout_record({dir / "a.PRN", dir / "c.PRN"}, "['H5_file']"));
    EXPECT_EQ(r.status, 0);
    set_worker_executable({});
}

// A product that cannot be written: a folder stands where the workbook goes.
// The status lines must not claim it was created, and the run ends with one:
// this needs the workbook writer to send its refusal as a failure event.
TEST(RunBatch, FailedProductEndsWithOne) {
    TempDir dir;
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    // A folder stands at walls.xlsx, the path of the workbook.
    fs::create_directory(dir / "walls.xlsx");
    BatchRun r = batch(printout_record({dir / "walls.PRN"}, "['Excel']"));
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(r.out);
    // The run must not send the line that claims the workbook was created.
    EXPECT_EQ(std::find(r.out.begin(), r.out.end(), "Run msg: Created Excel file walls.xlsx"), r.out.end());
    // The folder is left in place, not replaced by a file.
    EXPECT_TRUE(fs::is_directory(dir / "walls.xlsx"));
}

TEST(RunBatch, FailedSimulationEndsWithOne) {
    // The test is skipped when the fake simulator is not built.
    if (!fs::exists(fake_ses_path())) GTEST_SKIP() << "fake_ses not built";
    TempDir dir;
    // An input file, not a printout: with file_type input_file the record runs the program named
    // by path_exe on it first.
    write_file(dir / "case.inp", "FAKE_EXIT=2\n");
    // The executable path is given as a raw string literal, r'...', inside the record.
    BatchRun r = batch("{'ses_output_str': " + literal_of_paths({dir / "case.inp"}) +
                       ", 'file_type': 'input_file', 'output': ['H5_file'], 'simtime': -1, 'path_exe': r'" +
                       fake_ses_path().string() + "'}");
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.out.size(), 2u);
    // The first status line names the input being run.
    EXPECT_EQ(r.out.front(), "Run msg: Running SES Simulation for case.inp");
    // The stop line names the input by its full path.
    EXPECT_NE(std::find(r.out.begin(), r.out.end(), "Run msg: Post-processing is stopped for " +
                                                        (dir / "case.inp").string() + "."),
              r.out.end());
}

// --------------------------------------------------- tarnwick --batch ----

class BatchProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp skips the test body, so no test in this fixture runs without the built
        // program.
        if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
    }
    // Each test gets its own folder.
    TempDir dir;
};

TEST_F(BatchProgram, GoodPrintoutStatusLinesInOrderOnStandardOutput) {
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    // No display: a run without a window must not need one.
    unsetenv("DISPLAY");
    ProgramRun r = run_tarnwick({"--batch", "--settings", printout_record({dir / "walls.PRN"}, "['H5_file']")});
    EXPECT_EQ(r.status, 0) << r.err;
    Lines want = good_h5_lines("walls.PRN");
    want.push_back(kCompleted);
    want.push_back("");
    // Standard output must hold exactly the chain, the closing line and the final empty string.
    EXPECT_EQ(split_lines_of(r.out), want);
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "walls.h5"));
}

// The envelope of one printout (the single-file pipeline) and of several (the
// pool, after every file, over the sorted H5 files): its workbook, its count
// lines and the pool's lines of the step.
TEST_F(BatchProgram, EnvelopeOfOneAndOfSeveralPrintouts) {
    // Three copies of the same printout, so each has the same Air_Temp data.
    for (const char* n : {"a", "b", "c"}) fs::copy_file(data_dir() / "si_walls.PRN", dir / (std::string(n) + ".PRN"));
    auto literal = [&](const std::vector<fs::path>& paths) {
        std::string l = printout_record(paths, "['Envelope']");
        // size() - 1 is the position of the closing brace, so the criteria key goes inside the
        // record; insert returns the string itself, which the lambda returns.
        return l.insert(l.size() - 1, ", 'criteria': [['Air_Temp', 20.0]]");
    };
    auto count_line = [](const Lines& out, const std::string& stem) {
        for (const std::string& l : out)
            if (matches_whole("Run msg: " + stem + ": [1-9][0-9]* exceedances of Air_Temp > 20\\.0", l)) return true;
        return false;
    };
    ProgramRun r = run_tarnwick({"--batch", "--settings", literal({dir / "a.PRN"})});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Lines out = split_lines_of(r.out);
    EXPECT_TRUE(fs::is_regular_file(dir / "a-Envelope.xlsx"));
    EXPECT_NE(std::find(out.begin(), out.end(), "Run msg: Created Excel file a-Envelope.xlsx"), out.end()) << r.out;
    EXPECT_TRUE(count_line(out, "a")) << r.out;

    // The files are listed out of order, c, a, b.
    r = run_tarnwick({"--batch", "--settings", literal({dir / "c.PRN", dir / "a.PRN", dir / "b.PRN"})});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    out = split_lines_of(r.out);
    const auto creating = std::find(out.begin(), out.end(), "Post-processing: Creating envelope output...");
    const auto created =
        std::find(out.begin(), out.end(), "Post-processing: Created envelope output Envelope of a and 2 others.xlsx");
    EXPECT_NE(creating, out.end()) << r.out;
    EXPECT_NE(created, out.end()) << r.out;
    // The creating line must come before the created line.
    EXPECT_LT(creating, created);
    for (const char* stem : {"a", "b", "c"}) EXPECT_TRUE(count_line(out, stem)) << stem << "\n" << r.out;
    EXPECT_TRUE(fs::is_regular_file(dir / "Envelope of a and 2 others.xlsx"));
}

TEST_F(BatchProgram, MissingPrintoutEndsWithOneAndTheReasonOnStandardError) {
    // --batch works after --settings as well as before it.
    ProgramRun r = run_tarnwick({"--settings", printout_record({dir / "missing.OUT"}, "['Excel']"), "--batch"});
    EXPECT_EQ(r.status, 1);
    // Only the caught line and the final empty string reach standard output.
    EXPECT_EQ(split_lines_of(r.out), (Lines{kCaught, ""}));
    // The reason is a log line on standard error and names the missing file.
    EXPECT_NE(r.err.find(" -  ERROR -  Processing stopped: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find((dir / "missing.OUT").string()), std::string::npos) << r.err;
}

// A run of two files through the pool appends to one log file in the data
// folder: the lines of the program and of its workers, each whole, for both
// files; the last line on standard error names the file.
TEST_F(BatchProgram, TheLogStaysInTheDataFolderAndItsPathIsPrinted) {
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "a.PRN");
    // An empty b.PRN makes b fail, so the log holds a worker's error line as well as its normal
    // lines.
    write_file(dir / "b.PRN", "");
    ProgramRun r = run_tarnwick({"--batch", "--settings", printout_record({dir / "a.PRN", dir / "b.PRN"}, "['Excel']")});
    ::setenv("XDG_DATA_HOME", test_data_home().c_str(), 1);
    EXPECT_EQ(r.status, 1);  // b cannot be read

    const fs::path logs = data / "tarnwick" / "logs";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(logs)) files.push_back(e.path());
    // Both files and the program write to one file, named by the tarnwick- prefix and eight
    // digits.
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(matches_whole(R"(tarnwick-\d{8}\.log)", name)) << name;

    // The path is the last line on standard error, a log line itself.
    const Lines err = split_lines_of(r.err);
    ASSERT_FALSE(err.empty());
    // The log path is itself a log line at INFO level and the last line of the error stream.
    EXPECT_TRUE(err.back().ends_with(" -  INFO -  The log of this run is kept in " + files[0].string())) << err.back();

    const std::string text = read_file(files[0]);
    // Each log line is a timestamp with milliseconds after a comma, one of four levels, and the
    // text; each level and the text are set off by " -  ".
    const std::string log_line = R"( \d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} -  (DEBUG|INFO|WARNING|ERROR) -  .*)";
    // Every line of the file is a whole log line; every log line of standard
    // error is in the file.
    const Lines lines = split_lines_of(text);
    // At least six lines are expected: the four worker lines and the two lines of the program
    // checked below.
    EXPECT_GE(lines.size(), 6u) << text;
    for (const std::string& l : lines) EXPECT_TRUE(matches_whole(log_line, l)) << l;
    for (const std::string& l : err) {
        if (matches_whole(log_line, l)) {
            // The newline after each line is part of the search, so a log line of standard error
            // must be in the file whole.
            EXPECT_NE(text.find(l + "\n"), std::string::npos) << l;
        }
    }
    // The worker lines for both files, including b's parse error, are in the one log file.
    for (const std::string_view worker_line : {"Parsing a", "Finished processing a", "Parsing b", "Error Parsing b: "})
        EXPECT_NE(text.find(" -  INFO -  " + std::string(worker_line)), std::string::npos) << worker_line << "\n" << text;
    for (const std::string_view own_line : {"Getting ready to start the pool", "Processing Pool finished"})
        EXPECT_NE(text.find(" -  INFO -  " + std::string(own_line)), std::string::npos) << own_line;
}

TEST_F(BatchProgram, RefusedRecordEndsWithOneAndTheDialogOnStandardError) {
    ProgramRun r = run_tarnwick({"--batch", "--settings", "{'output': ['Excel'], 'ses_output_str': [], 'simtime': -1, "
                                                          "'file_type': 'output_file'}"});
    EXPECT_EQ(r.status, 1);
    // Standard output holds only the validation line.
    EXPECT_EQ(r.out, "Run msg: Error with Validation of Settings\n");
    // before_log_path_line cuts the trailing log-path line so the dialog text can be compared
    // exactly.
    EXPECT_EQ(before_log_path_line(r.err),
              "Error with settings\nFiles to process. Check if input or output files are present.\n");

    r = run_tarnwick({"--batch", "--settings", "{'output': ['Excel']}"});
    EXPECT_EQ(r.status, 1);
    // A record without simtime gives the key-check message instead.
    EXPECT_EQ(before_log_path_line(r.err), "Error with Validation\nthe settings have no key 'simtime'\n");
}

// A folder stands where the H5 result file goes: this needs the H5 writer to
// report the refused target as a failure event instead of success.
TEST_F(BatchProgram, FailedProductEndsWithOne) {
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    // A folder stands at walls.h5, the path of the H5 file.
    fs::create_directory(dir / "walls.h5");
    ProgramRun r = run_tarnwick({"--batch", "--settings", printout_record({dir / "walls.PRN"}, "['H5_file']")});
    EXPECT_EQ(r.status, 1) << r.out;
    // The run must not send the line that claims the H5 file was created.
    EXPECT_EQ(r.out.find("Run msg: Created H5 File for walls.PRN."), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_directory(dir / "walls.h5"));
}

// SES's verdict on three real printouts: refused by its input errors (a
// failure of reading, exit 1, no products), input verification only (read,
// one line says so), and run in spite of an input error (read, one warning,
// the message kept in the H5 file and the workbook).
TEST_F(BatchProgram, SesVerdictsOfThreePrintouts) {
    TW_FIXTURE_OR_SKIP(refused, "SES-fault-8035-SVS-newer-SVS-version.OUT");
    TW_FIXTURE_OR_SKIP(verify, "SES-083-verify-only.PRN");
    TW_FIXTURE_OR_SKIP(ran, "SES-067-sectype-changes-pos.PRN");
    // The H5 file and the workbook are read back through Python's h5py and openpyxl, so the test
    // is skipped without them.
    if (!python_has("h5py") || !python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 without h5py or openpyxl";
    for (const fs::path& p : {refused, verify, ran}) fs::copy_file(p, dir / p.filename());
    // Each printout is run by itself with H5_file and Excel.
    auto run = [&](const fs::path& p) {
        return run_tarnwick({"--batch", "--settings", printout_record({dir / p.filename()}, "['H5_file', 'Excel']")});
    };
    // h5_dump.py prints the H5 file as JSON, which is parsed here; a failing dump fails the test.
    auto h5_of = [&](const std::string& stem) {
        std::string out;
        EXPECT_EQ(run_python("h5_dump.py", {(dir / (stem + ".h5")).string()}, &out), 0) << out;
        return nlohmann::json::parse(out);
    };
    auto sheet_names = [](const nlohmann::json& book) {
        Lines names;
        for (const auto& sh : book["sheets"]) names.push_back(sh["name"]);
        return names;
    };

    const std::string n8035 = "SES-fault-8035-SVS-newer-SVS-version.OUT";
    // A printout that SES refused: status 1, only the parse line and the caught line on standard
    // output.
    ProgramRun r = run(refused);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(split_lines_of(r.out), (Lines{"Run msg: Parsing data from " + n8035 + ".", kCaught, ""}));
    // The error stream carries SES's count of input errors and each error with its printout line
    // number.
    EXPECT_NE(r.err.find(" -  ERROR -  Processing stopped: SES did not run " + n8035 +
                         ": 1 input error(s)\nline 380: input error 173: THE VENTILATION SHAFT STACK HEIGHT IS "
                         "GREATER THANTHE SUM OF THE SEGMENT LENGTHS.\n"),
              std::string::npos)
        << r.err;
    // Neither product is written for the refused printout.
    EXPECT_FALSE(fs::exists(dir / "SES-fault-8035-SVS-newer-SVS-version.h5"));
    EXPECT_FALSE(fs::exists(dir / "SES-fault-8035-SVS-newer-SVS-version.xlsx"));

    const std::string n083 = "SES-083-verify-only.PRN";
    r = run(verify);
    EXPECT_EQ(r.status, 0) << r.err;
    // Input verification only still gives status 0 and both products, with one extra line saying
    // no time steps were run.
    EXPECT_EQ(split_lines_of(r.out),
              (Lines{"Run msg: Parsing data from " + n083 + ".",
                     "Run msg: " + n083 + " holds input verification only; SES ran no time steps",
                     "Run msg: Finished importing data from " + n083 + ".", "Run msg: Created H5 File for " + n083 + ".",
                     "Run msg: Creating Excel file SES-083-verify-only.xlsx",
                     "Run msg: Created Excel file SES-083-verify-only.xlsx", "Run msg: DONE!", kCompleted, ""}));
    // With no SES messages there is no message table in the H5 file and no message sheet in the
    // workbook.
    EXPECT_FALSE(h5_of("SES-083-verify-only")["tables"].contains("metadata/SES_messages"));
    Lines names = sheet_names(dump_workbook(dir / "SES-083-verify-only.xlsx"));
    EXPECT_EQ(std::find(names.begin(), names.end(), "SES_messages"), names.end());
    EXPECT_EQ(names.front(), "SSA");

    const std::string n067 = "SES-067-sectype-changes-pos.PRN";
    // The text of input error 220 is checked both in the status line and in the stored table.
    const std::string text220 =
        "THE IMPULSE FAN NOZZLE DISCHARGE VELOCITY IS LESS THAN -10000 FPM OR GREATER THAN 10000 FPM.";
    r = run(ran);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(split_lines_of(r.out),
              (Lines{"Run msg: Parsing data from " + n067 + ".",
                     "Run msg: WARNING: SES input error 220 at line 879 of " + n067 + ": " + text220,
                     "Run msg: Finished importing data from " + n067 + ".", "Run msg: Created H5 File for " + n067 + ".",
                     "Run msg: Creating Excel file SES-067-sectype-changes-pos.xlsx",
                     "Run msg: Created Excel file SES-067-sectype-changes-pos.xlsx", "Run msg: DONE!", kCompleted, ""}));
    const nlohmann::json h5 = h5_of("SES-067-sectype-changes-pos");
    ASSERT_TRUE(h5["tables"].contains("metadata/SES_messages"));
    const nlohmann::json& t = h5["tables"]["metadata/SES_messages"];
    EXPECT_EQ(t["levels"][0]["values"], nlohmann::json::parse("[879]"));
    EXPECT_EQ(t["column_names"], nlohmann::json::parse(R"(["Kind", "SES_Type", "Text", "Time"])"));
    EXPECT_EQ(t["columns"][0]["values"], nlohmann::json::parse(R"(["input error"])"));
    // The error number is stored as a floating-point value, 220.0.
    EXPECT_EQ(t["columns"][1]["values"], nlohmann::json::parse("[220.0]"));
    EXPECT_EQ(t["columns"][2]["values"][0], text220);
    // The time column holds NaN for an input error, which the dump gives as the string "nan".
    EXPECT_EQ(t["columns"][3]["values"], nlohmann::json::parse(R"(["nan"])"));
    const nlohmann::json book = dump_workbook(dir / "SES-067-sectype-changes-pos.xlsx");
    // The result sheets, SES's messages, then the input tables' sheets.
    EXPECT_EQ(sheet_names(book),
              (Lines{"SSA", "SST", "SSP", "SES_messages", "Input_General", "Input_Sections", "Input_Segments",
                     "Input_Perimeters", "Input_Subsegments", "Input_Nodes", "Input_Jet_Fans", "Input_Routes",
                     "Input_Track_Sections", "Input_Train_Types", "Input_Control_Groups"}));
    // The sheet has its title in B3, its header on row 5 starting with Printout_Line, and the one
    // message on row 6.
    const nlohmann::json& s = sheet(book, "SES_messages");
    EXPECT_EQ(cell(s, "B3"), "Messages of SES (SES_messages)");
    EXPECT_EQ(cell(s, "A5"), "Printout_Line");
    EXPECT_EQ(cell(s, "A6"), 879);
    EXPECT_EQ(cell(s, "B6"), "input error");
    EXPECT_EQ(cell(s, "C6"), 220);
    EXPECT_EQ(cell(s, "D6"), text220);
    // The time cell is empty for the NaN time.
    EXPECT_TRUE(cell(s, "E6").is_null());
    // max_row 6 means the one message row is the last row of the sheet.
    EXPECT_EQ(s["max_row"], 6);
}

// In a run of several files the printout SES refused is a failed reading:
// listed as failed with SES's reason, the other file done, exit status 1.
TEST_F(BatchProgram, SesRefusalIsAFailedFileOfAPool) {
    TW_FIXTURE_OR_SKIP(refused, "SES-fault-8035-SVS-newer-SVS-version.OUT");
    TW_FIXTURE_OR_SKIP(ran, "SES-067-sectype-changes-pos.PRN");
    for (const fs::path& p : {refused, ran}) fs::copy_file(p, dir / p.filename());
    // A refused printout and a good one are run together, so they go through the pool.
    ProgramRun r = run_tarnwick({"--batch", "--settings",
                                 printout_record({dir / refused.filename(), dir / ran.filename()}, "['H5_file']")});
    EXPECT_EQ(r.status, 1) << r.out;
    const Lines out = split_lines_of(r.out);
    for (const char* line : {"Run msg: SES-fault-8035-SVS-newer-SVS-version: Read Output Failed",
                             "Run msg: SES-067-sectype-changes-pos: Read Output Done"})
        EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << r.out;
    // The refused file must not also be reported as done.
    EXPECT_EQ(std::find(out.begin(), out.end(), "Run msg: SES-fault-8035-SVS-newer-SVS-version: Read Output Done"),
              out.end());
    ASSERT_GE(out.size(), 3u);
    // The pool's failure count comes before the closing line, as with other failed files of a
    // pool.
    EXPECT_EQ(Lines(out.end() - 3, out.end()), (Lines{"Run msg: Processing finished with 1 error(s).", kCompleted, ""}));
    // The pool's error line for the file carries SES's reason from the refusal.
    EXPECT_NE(r.err.find("SES-fault-8035-SVS-newer-SVS-version: Error parsing file - SES did not run "
                         "SES-fault-8035-SVS-newer-SVS-version.OUT: 1 input error(s)\nline 380: input error 173: "),
              std::string::npos)
        << r.err;
    // The refused file gets no H5 file, while the other file does.
    EXPECT_FALSE(fs::exists(dir / "SES-fault-8035-SVS-newer-SVS-version.h5"));
    EXPECT_TRUE(fs::exists(dir / "SES-067-sectype-changes-pos.h5"));
}

TEST_F(BatchProgram, CommandLineFaults) {
    // --batch needs a record.
    for (auto args : std::vector<std::vector<std::string>>{{"--batch"}, {"--batch", "--settings", ""}}) {
        ProgramRun r = run_tarnwick(args);
        // Status 2 with the usage text when --batch comes without a record or with an empty one;
        // nothing goes to standard output.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: tarnwick"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--batch"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // A text that is no literal is refused before anything runs.
    ProgramRun r = run_tarnwick({"--batch", "--settings", "{'output': __import__('os')}"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Invalid settings literal at position"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

}  // namespace
