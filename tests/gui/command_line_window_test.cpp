// The command-line window driven offscreen: the exact status lines and dialogs
// of whole runs, from validation to the products left beside the printout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "gui/TW_GUI_multifile_monitor.h"
#include "run/TW_run.h"
#include "window_test_util.h"
#include "results/TW_h5.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;
using Lines = std::vector<std::string>;

namespace {

// The closing status line of every run that gets past validation, including runs whose files fail
// inside the chain; an empty line always follows it in the expected lists.
const std::string kDone = "Post processing completed. You can close this window.";
// The status line shown when a failure escapes the chain after validation. Its trailing space is
// part of the compared text, and the failure's own reason follows on the next line.
const std::string kCaught = "Error after validation, before single_sim or multiple_sim. ";

// Reads the same literal syntax a --settings value uses, so a malformed literal in a test throws
// SettingsSyntaxError and ends that test rather than reaching the window.
Settings record(const std::string& literal) { return parse_settings_literal(literal); }

// A record for one printout that needs no simulation: simtime -1, and an empty template and
// executable. `outputs` is pasted in as literal text, so callers pass a bracketed list such as
// "['Excel', 'H5_file']". `conversion` is quoted here, so the default gives ''.
std::string printout_record(const fs::path& p, const std::string& outputs, const std::string& conversion = "") {
    return "{'ses_output_str': " + literal_of_paths({p}) + ", 'file_type': 'output_file', 'output': " + outputs +
           ", 'conversion': '" + conversion + "', 'simtime': -1, 'visio_template': '', 'path_exe': ''}";
}

// Copies the fixture into the test's folder, so that products written beside the printout land
// there and not beside the fixture. The copy keeps the fixture's file name unless `as` is given;
// fs::copy_file throws if that name already exists.
fs::path copy_fixture(const fs::path& fixture, const TempDir& dir, const std::string& as = "") {
    fs::path to = dir.path / (as.empty() ? fixture.filename().string() : as);
    fs::copy_file(fixture, to);
    return to;
}

// ---------------------------------------------------------------- window ----

TEST(CommandLineWindow, LooksAsSpecifiedAndRefusesARecordWithoutKeys) {
    // The window is a QWidget, so the application object must exist before it is built.
    qt_app();
    // The record lacks 'simtime', 'ses_output_str' and 'file_type', yet the expected dialog names
    // only 'simtime': the shape check stops at the first missing key it meets.
    Settings s = record("{'output': ['Excel']}");
    std::vector<Dialog> dialogs;
    // Validation runs inside the constructor. The callback collects each dialog's title and text
    // instead of showing it, so `dialogs` is already filled when construction returns.
    command_line_screen w(s, [&](const QString& t, const QString& x) {
        dialogs.push_back({t.toStdString(), x.toStdString()});
    });
    // The trailing blank in the title is part of the expected text.
    EXPECT_EQ(w.windowTitle().toStdString(), "Tarnwick 2.1 Command Line Monitor ");
    EXPECT_GE(w.minimumWidth(), 550);
    EXPECT_GE(w.minimumHeight(), 385);
    // The icon is read from the resources: the image file holds several sizes.
    EXPECT_GE(w.windowIcon().availableSizes().size(), 2);
    // A non-null 32×32 image shows that the icon really loaded, not just that an empty QIcon was
    // set.
    EXPECT_FALSE(w.windowIcon().pixmap(32, 32).toImage().isNull());
    // The status box is the window's only QPlainTextEdit; every status line checked below is read
    // from it.
    auto* box = w.findChild<QPlainTextEdit*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // Shape failures come as a dialog with an empty title. Its text is "Error with Validation", a
    // newline, then the reader's reason.
    EXPECT_EQ(dialogs, (std::vector<Dialog>{{"", "Error with Validation\nthe settings have no key 'simtime'"}}));
    // A refused record still leaves exactly one line in the box and starts no run.
    EXPECT_EQ(split_lines_of(w.status_text().toStdString()), (Lines{"Error with Validation of Settings"}));

    // The window stays usable: later lines go to the end of the box.
    w.gui_text("one more line");
    // gui_text appends after the validation line and does not replace it.
    EXPECT_EQ(split_lines_of(w.status_text().toStdString()),
              (Lines{"Error with Validation of Settings", "one more line"}));
    // Appending text programmatically does not change the box's read-only state.
    EXPECT_TRUE(box->isReadOnly());
}

// One refused record: a name for SCOPED_TRACE, the literal to read, and the dialogs expected in
// the order they are raised.
struct ValidationCase {
    const char* name;
    const char* literal;
    std::vector<Dialog> dialogs;
};

// There are two kinds of refusal. Records of the wrong shape (not a mapping, a missing key, a
// wrong value type) give the untitled "Error with Validation" dialog. Records whose values fail
// the checks give one dialog titled "Error with settings", holding every failed message, each
// ending in a newline. The last case fixes the order of those messages: template, time, files,
// executable. A truth value for simtime counts as not a number, and 'tw_file' is refused as a
// file_type even though it is a valid output item.
TEST(CommandLineWindow, ValidationDialogs) {
    const fs::path exe_missing = "/nonexistent/SES41.exe";
    const ValidationCase cases[] = {
        {"not a mapping", "['a.OUT']",
         {{"", "Error with Validation\nthe settings are not a mapping of keys to values"}}},
        {"no simtime", "{'output': ['Excel'], 'ses_output_str': ['a.OUT'], 'file_type': 'output_file'}",
         {{"", "Error with Validation\nthe settings have no key 'simtime'"}}},
        {"output not a sequence",
         "{'output': 'Excel', 'ses_output_str': ['a.OUT'], 'simtime': -1, 'file_type': 'output_file'}",
         {{"", "Error with Validation\nsettings key 'output': expected a sequence, found a text"}}},
        {"unknown conversion",
         "{'output': ['Excel'], 'ses_output_str': ['a.OUT'], 'simtime': -1, 'file_type': 'output_file', "
         "'conversion': 'XX_TO_YY'}",
         {{"Error with settings", "Conversion must be IP_TO_SI, SI_TO_IP or empty.\n"}}},
        {"no files", "{'output': ['Excel'], 'ses_output_str': [], 'simtime': -1, 'file_type': 'output_file'}",
         {{"Error with settings", "Files to process. Check if input or output files are present.\n"}}},
        {"simtime text",
         "{'output': ['Excel'], 'ses_output_str': ['a.OUT'], 'simtime': '100', 'file_type': 'output_file'}",
         {{"Error with settings", "Simulation Time is not a number. \n"}}},
        {"simtime truth value",
         "{'output': ['Excel'], 'ses_output_str': ['a.OUT'], 'simtime': True, 'file_type': 'output_file'}",
         {{"Error with settings", "Simulation Time is not a number. \n"}}},
        {"missing executable",
         "{'output': ['Excel'], 'ses_output_str': ['a.inp'], 'simtime': -1, 'file_type': 'input_file', "
         "'path_exe': '/nonexistent/SES41.exe'}",
         {{"Error with settings", "Select an SES executable to perform simulations.\n"}}},
        {"unknown output item",
         "{'output': ['Exel'], 'ses_output_str': ['a.OUT'], 'simtime': -1, 'file_type': 'output_file'}",
         {{"Error with settings",
           "Unknown output 'Exel'; known: Excel, Visio, Summary, Route, Compare, Average, Envelope, H5_file, visio_2_pdf, "
           "visio_2_png, visio_2_svg, visio_open, Plots, plots_2_pdf, plots_2_png, tw_file, test_output_files, ''\n"}}},
        {"output item as file kind, two files",
         "{'output': ['Excel'], 'ses_output_str': ['a.OUT', 'b.OUT'], 'simtime': -1, 'file_type': 'tw_file'}",
         {{"Error with settings", "Unknown file_type 'tw_file'; known: input_file, output_file, H5_file\n"}}},
        {"all four, in order",
         "{'output': ['Visio'], 'visio_template': '', 'ses_output_str': [], 'simtime': 'x', "
         "'file_type': 'input_file', 'path_exe': ''}",
         {{"Error with settings",
           "No Visio Template File is Specified. \nSimulation Time is not a number. \n"
           "Files to process. Check if input or output files are present.\n"
           "Select an SES executable to perform simulations.\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each literal is read fresh, because run_window may change the record it is given.
        Settings s = record(c.literal);
        WindowRun r = run_window(s);
        EXPECT_EQ(r.dialogs, c.dialogs);
        // Whatever the refusal, the box holds only the one validation line.
        EXPECT_EQ(r.lines, (Lines{"Error with Validation of Settings"}));
    }
    (void)exe_missing;
}

// -------------------------------------------------------- printout runs ----

class WindowRun_ : public ::testing::Test {
protected:
    // A fresh folder for each test. The printout copies and every product the run leaves beside
    // them live here, so directory counts in the tests see nothing else.
    TempDir dir;
};

// The expected lines set the chain's order. The H5 file is written before the workbook, although
// the record lists Excel first, and the list ends with kDone and an empty line.
TEST_F(WindowRun_, PrintoutWithExcelAndH5) {
    TW_FIXTURE_OR_SKIP(fx, "normal-41GF.OUT");
    const fs::path p = copy_fixture(fx, dir);
    Settings s = record(printout_record(p, "['Excel', 'H5_file']"));
    WindowRun r = run_window(s);
    EXPECT_TRUE(r.dialogs.empty());
    EXPECT_EQ(r.lines, (Lines{"Parsing data from normal-41GF.OUT.", "Finished importing data from normal-41GF.OUT.",
                              "Created H5 File for normal-41GF.OUT.", "Creating Excel file normal-41GF.xlsx",
                              "Created Excel file normal-41GF.xlsx", "DONE!", kDone, ""}));
    EXPECT_TRUE(fs::is_regular_file(dir / "normal-41GF.xlsx"));
    // Reading the H5 back checks its content too: the data holds an "SSA" table, and the metadata
    // records the path of the copy that was parsed.
    auto [data, meta] = read_h5_file(dir / "normal-41GF.h5");
    EXPECT_TRUE(data.contains("SSA"));
    EXPECT_EQ(meta.file_path(), p);
}

// Asking for IP_TO_SI adds a conversion line between parsing and the import's end, and the stored
// metadata marks the version as "SI from IP".
TEST_F(WindowRun_, PrintoutConvertedToSI) {
    TW_FIXTURE_OR_SKIP(fx, "normal-41.PRN");
    const fs::path p = copy_fixture(fx, dir);
    Settings s = record(printout_record(p, "['Excel', 'H5_file']", "IP_TO_SI"));
    WindowRun r = run_window(s);
    EXPECT_EQ(r.lines, (Lines{"Parsing data from normal-41.PRN.", "Converting data from normal-41.PRN to SI",
                              "Finished importing data from normal-41.PRN.", "Created H5 File for normal-41.PRN.",
                              "Creating Excel file normal-41.xlsx", "Created Excel file normal-41.xlsx", "DONE!",
                              kDone, ""}));
    auto [data, meta] = read_h5_file(dir / "normal-41.h5");
    EXPECT_EQ(meta.text("ses_version"), "SI from IP");
}

// A first run makes the H5 file; then the printout is deleted, and the H5 file alone feeds a
// second run. With no parsing or H5 lines in the second run, only the workbook is made.
TEST_F(WindowRun_, StoredH5FileAsInput) {
    TW_FIXTURE_OR_SKIP(fx, "normal-41GF.OUT");
    const fs::path p = copy_fixture(fx, dir);
    {
        // The braces end the first record and its sink before the window run, so only the second
        // run's lines are checked.
        Settings first = record(printout_record(p, "['H5_file']"));
        LineSink sink;
        // single_sim runs the chain without a window. Its status lines go to the LineSink, and no
        // closing kDone line is added.
        single_sim(first, &sink);
        ASSERT_TRUE(fs::exists(dir / "normal-41GF.h5"));
    }
    fs::remove(p);  // the stored result is enough
    // An H5 input record needs neither 'visio_template' nor 'path_exe' to pass validation.
    Settings s = record("{'ses_output_str': " + literal_of_paths({dir / "normal-41GF.h5"}) +
                        ", 'file_type': 'H5_file', 'output': ['Excel'], 'conversion': '', 'simtime': -1}");
    WindowRun r = run_window(s);
    EXPECT_EQ(r.lines, (Lines{"Creating Excel file normal-41GF.xlsx", "Created Excel file normal-41GF.xlsx", "DONE!",
                              kDone, ""}));
    EXPECT_TRUE(fs::is_regular_file(dir / "normal-41GF.xlsx"));
}

// "tw_file" alone still gives the parse and H5 lines but no workbook. run_window works on the
// caller's record, whose outputs end up with "H5_file" appended.
TEST_F(WindowRun_, TwFileAddsH5File) {
    TW_FIXTURE_OR_SKIP(fx, "inferno-41GF.OUT");
    const fs::path p = copy_fixture(fx, dir);
    Settings s = record(printout_record(p, "['tw_file']"));
    WindowRun r = run_window(s);
    EXPECT_EQ(r.lines, (Lines{"Parsing data from inferno-41GF.OUT.", "Finished importing data from inferno-41GF.OUT.",
                              "Created H5 File for inferno-41GF.OUT.", "DONE!", kDone, ""}));
    EXPECT_EQ(s.outputs(), (std::vector<std::string>{"tw_file", "H5_file"}));
    EXPECT_TRUE(fs::exists(dir / "inferno-41GF.h5"));
    EXPECT_FALSE(fs::exists(dir / "inferno-41GF.xlsx"));
}

// A printout whose simulation never started. Reading reports it, the H5 save then fails, and the
// run ends with "Error parsing data" and no DONE!. An H5 file already in the folder under the same
// name must keep its content.
TEST_F(WindowRun_, SimulationNeverStarted) {
    TW_FIXTURE_OR_SKIP(fx, "SES-083-verify-only.PRN");
    const fs::path p = dir / "verify.PRN";
    write_never_started(fx, p);
    // An earlier H5 result of the same name must survive the failed save.
    write_file(dir / "verify.h5", "earlier product");
    Settings s = record(printout_record(p, "['Excel', 'H5_file']"));
    WindowRun r = run_window(s);
    // The size is checked first so the indexed reads below stay in range; on failure, all the
    // lines are printed.
    ASSERT_EQ(r.lines.size(), 6u) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.lines[0], "Parsing data from verify.PRN.");
    EXPECT_EQ(r.lines[1], "Error in reading output file verify.PRN. Simulation never started.");
    // rfind(prefix, 0) == 0 is a starts-with test. Only the prefix is fixed, because the rest of
    // the line holds a path.
    EXPECT_EQ(r.lines[2].rfind("ERROR creating H5 File for verify.PRN: Failed to save H5 file to ", 0), 0u)
        << r.lines[2];
    EXPECT_EQ(r.lines[3], "Error parsing data");
    EXPECT_EQ(r.lines[4], kDone);
    EXPECT_EQ(r.lines[5], "");
    EXPECT_FALSE(fs::exists(dir / "verify.xlsx"));
    EXPECT_EQ(read_file(dir / "verify.h5"), "earlier product");
}

// Outputs that are all empty strings ask for nothing, so the printout is never parsed and only the
// closing lines appear.
TEST_F(WindowRun_, NothingAskedParsesNothing) {
    TW_FIXTURE_OR_SKIP(fx, "inferno-41GF.OUT");
    const fs::path p = copy_fixture(fx, dir);
    Settings s = record(printout_record(p, "['', '']"));
    WindowRun r = run_window(s);
    EXPECT_EQ(r.lines, (Lines{kDone, ""}));
}

// Every product of one printout from the window, with a template that does not
// exist: the diagram fails alone and the chain goes on to the workbooks and the
// summary. "Compare" with one path compares nothing.
TEST_F(WindowRun_, EveryProductOfOnePrintoutWithAMissingTemplate) {
    TW_FIXTURE_OR_SKIP(fx, "inferno-41GF.OUT");
    const fs::path p = copy_fixture(fx, dir);
    // Built by hand because the record needs a template path and 'segments_2_lookup', which
    // printout_record does not supply. The template named does not exist in the folder.
    Settings s = record("{'ses_output_str': " + literal_of_paths({p}) +
                        ", 'file_type': 'output_file', 'output': ['H5_file', 'Excel', 'Visio', 'Route', 'Summary', "
                        "'Compare', 'visio_2_pdf'], 'conversion': '', 'simtime': -1, 'visio_template': '" +
                        (dir / "T.vsdx").string() + "', 'segments_2_lookup': [1]}");
    // In the expected lines, the diagram is tried after the H5 file and before the workbooks, at
    // time 500.0 for this printout with simtime -1. "visio_2_pdf" and "Compare" add no line of
    // their own.
    WindowRun r = run_window(s);
    EXPECT_EQ(r.lines, (Lines{"Parsing data from inferno-41GF.OUT.", "Finished importing data from inferno-41GF.OUT.",
                              "Created H5 File for inferno-41GF.OUT.",
                              "Creating Visio diagram inferno-41GF-500.vsdx for simulation time 500.0.",
                              "ERROR creating Visio file for inferno-41GF.OUT. Try closing the and process again",
                              "Creating Excel file inferno-41GF.xlsx", "Created Excel file inferno-41GF.xlsx",
                              "Creating Excel file inferno-41GF-Routes.xlsx", "Created Excel file inferno-41GF-Routes.xlsx",
                              "Creating Summary file", "Summary saved to " + (dir / "Summary.xlsx").string(), "DONE!",
                              kDone, ""}));
    // Each product other than the diagram is on disk, the summary under the fixed name
    // Summary.xlsx in the printout's folder.
    for (const char* made : {"inferno-41GF.h5", "inferno-41GF.xlsx", "inferno-41GF-Routes.xlsx", "Summary.xlsx"})
        EXPECT_TRUE(fs::is_regular_file(dir / made)) << made;
    // Neither the diagram nor its PDF exists after the failed diagram.
    EXPECT_FALSE(fs::exists(dir / "inferno-41GF-500.vsdx"));
    EXPECT_FALSE(fs::exists(dir / "inferno-41GF-500.pdf"));
}

// "Average" replaces the chain: one file is not enough to average.
TEST_F(WindowRun_, AverageOfOneFileReplacesTheChainAndFails) {
    TW_FIXTURE_OR_SKIP(fx, "inferno-41GF.OUT");
    const fs::path p = copy_fixture(fx, dir);
    Settings s = record(printout_record(p, "['Excel', 'Average']"));
    WindowRun r = run_window(s);
    // Only the averaging lines appear; the Excel product asked for beside it is never made.
    EXPECT_EQ(r.lines, (Lines{"Finding mean, max, and min of 1 output files.", "ERROR! Could not average files.", kDone, ""}));
    // The folder holds just the copied printout, so the failed average left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// "Compare" with two printouts runs in the window: the first file's chain,
// the second file's whole chain with its own DONE!, then the comparison.
TEST_F(WindowRun_, ComparisonOfTwoPrintouts) {
    TW_FIXTURE_OR_SKIP(fx, "inferno-41GF.OUT");
    const fs::path a = copy_fixture(fx, dir);
    const fs::path b = dir / "again.OUT";
    fs::copy_file(fx, b);
    Settings s = record("{'ses_output_str': " + literal_of_paths({a, b}) +
                        ", 'file_type': 'output_file', 'output': ['Compare'], 'conversion': '', 'simtime': -1}");
    WindowRun r = run_window(s);
    // At least ten lines are needed so that both the first-eight and last-three slices below stay
    // in range.
    ASSERT_GE(r.lines.size(), 10u) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(Lines(r.lines.begin(), r.lines.begin() + 8),
              (Lines{"Parsing data from inferno-41GF.OUT.", "Finished importing data from inferno-41GF.OUT.",
                     "Created H5 File for inferno-41GF.OUT.", "Parsing data from again.OUT.",
                     "Finished importing data from again.OUT.", "Created H5 File for again.OUT.", "DONE!",
                     "Comparing inferno-41GF.OUT and again.OUT."}));
    EXPECT_EQ(Lines(r.lines.end() - 3, r.lines.end()), (Lines{"DONE!", kDone, ""}));
    // Comparing a printout with a copy of itself reports no error anywhere in the run.
    for (const auto& l : r.lines) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
    size_t workbooks = 0;
    // Adding a bool to size_t counts 1 for each .xlsx entry. The single workbook is the
    // comparison's; neither file's chain asked for its own.
    for (const auto& e : fs::directory_iterator(dir.path)) workbooks += e.path().extension() == ".xlsx";
    EXPECT_EQ(workbooks, 1u);
}

// The record names one printout, yet the run also processes again.PRN in a subfolder: the harness
// walks the printout's folder. Its timing summary goes to standard output, not to the box, and
// there are no closing kDone lines. Its products go under a folder named "2.1" that mirrors the
// subfolders, plus a workbook "2.1.xlsx" beside it.
TEST_F(WindowRun_, TestOutputFilesRunsTheHarnessInTheWindow) {
    TW_FIXTURE_OR_SKIP(fx, "inferno-41GF.OUT");
    fs::create_directory(dir / "sub");
    const fs::path p = copy_fixture(fx, dir);
    fs::copy_file(fx, dir / "sub" / "again.PRN");
    Settings s = record("{'ses_output_str': " + literal_of_paths({p}) +
                        ", 'file_type': 'output_file', 'output': ['test_output_files', 'H5_file'], 'conversion': '', "
                        "'simtime': -1}");
    ::testing::internal::CaptureStdout();
    // Standard output is captured around the run only, so `out` holds only what the harness
    // printed.
    WindowRun r = run_window(s);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.lines, (Lines{"Parsing data from inferno-41GF.OUT.", "Finished importing data from inferno-41GF.OUT.",
                              "Created H5 File for inferno-41GF.OUT.", "DONE!", "Parsing data from again.PRN.",
                              "Finished importing data from again.PRN.", "Created H5 File for again.PRN.", "DONE!"}));
    EXPECT_NE(out.find("Summary of wall times:"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(dir / "2.1" / "inferno-41GF.prof"));
    EXPECT_TRUE(fs::is_regular_file(dir / "2.1" / "sub" / "again.prof"));
    EXPECT_TRUE(fs::is_regular_file(dir / "2.1.xlsx"));
}

// Bad files: each ends as the caught-failure line with the failure's own
// reason on the next line, in the error colour; nothing else is made and the
// window stays usable.
TEST_F(WindowRun_, BadFilesEndAsOneStatusLineWithItsReason) {
    write_file(dir / "empty.OUT", "");
    std::string binary(4096, '\0');
    // 131 is odd, so over each run of 256 indices every byte value appears once, zero included.
    // The file is not text the printout reader can take line by line.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    write_file(dir / "binary.OUT", binary);
    // A folder named like a printout gets its own reason and is not opened as a file.
    fs::create_directory(dir / "folder.OUT");
    write_file(dir / "corrupt.h5", "this is not an HDF5 file");
    // A workbook already beside binary.OUT; the failed run must leave it unchanged.
    write_file(dir / "binary.xlsx", "earlier workbook");

    // With its trailing slash, `d` builds the full paths that the "Cannot open" and "Neither …
    // nor" reasons quote.
    const std::string d = dir.path.string() + "/";
    const std::string no_form1c = "Cannot find the supplementary output option (Form 1C) in ";
    struct Case {
        std::string literal;
        std::string reason;  // the start of the reason shown
    };
    // Four printouts (empty, binary, a folder, a missing file) and two H5 inputs (not HDF5,
    // missing). The missing H5 reason shows that a .tw file of the same stem is also looked for.
    const std::vector<Case> cases = {
        {printout_record(dir / "empty.OUT", "['Excel', 'H5_file']"),
         no_form1c + "empty.OUT; the printout cannot be read: line 1 (Form 1C): expected the line SUPPLEMENTARY "
                     "OUTPUT OPTION, found the end of the printout"},
        {printout_record(dir / "binary.OUT", "['Excel', 'H5_file']"), no_form1c + "binary.OUT"},
        {printout_record(dir / "folder.OUT", "['Excel', 'H5_file']"), "folder.OUT is a folder, not an SES printout."},
        {printout_record(dir / "missing.OUT", "['Excel', 'H5_file']"),
         "Cannot open " + d + "missing.OUT: No such file or directory"},
        {"{'ses_output_str': " + literal_of_paths({dir / "corrupt.h5"}) +
             ", 'file_type': 'H5_file', 'output': ['Excel'], 'conversion': '', 'simtime': -1}",
         "Failed to read H5 file"},
        {"{'ses_output_str': " + literal_of_paths({dir / "missing.h5"}) +
             ", 'file_type': 'H5_file', 'output': ['Excel'], 'conversion': '', 'simtime': -1}",
         "Neither " + d + "missing.h5 nor " + d + "missing.tw found"},
    };
    // Every case ends the same way: the caught-failure line, its reason, then an empty line. There
    // is no dialog and no DONE!.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        Settings s = record(c.literal);
        WindowRun r = run_window(s);
        EXPECT_TRUE(r.dialogs.empty());
        ASSERT_GE(r.lines.size(), 3u);
        EXPECT_EQ(r.lines[r.lines.size() - 3], kCaught);
        const std::string& reason = r.lines[r.lines.size() - 2];
        // Only the reason's start is fixed, because some reasons go on with detail from the
        // reader.
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        // The last reason shown (forms that could not be read have theirs before).
        ASSERT_FALSE(r.reasons.empty());
        // r.reasons holds the lines shown in the error colour; the last of them is the reason
        // under the caught-failure line.
        EXPECT_EQ(r.reasons.back(), reason);
        EXPECT_EQ(r.lines.back(), "");
        for (const auto& l : r.lines) EXPECT_NE(l, "DONE!");
    }
    // Neither the pre-existing workbook nor the corrupt H5 input is overwritten or removed.
    EXPECT_EQ(read_file(dir / "binary.xlsx"), "earlier workbook");
    EXPECT_EQ(read_file(dir / "corrupt.h5"), "this is not an HDF5 file");
    EXPECT_FALSE(fs::exists(dir / "empty.xlsx"));
}

// Several files: the window opens the monitor as its child, which processes
// them in the pool; "visio_open" is dropped first.
TEST_F(WindowRun_, SeveralFilesOpenTheMonitor) {
    // The monitor runs each file through the tarnwick executable as a worker, so without it the
    // test cannot run.
    if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
    // Set for this test only, and cleared at its end so later tests do not start workers.
    set_worker_executable(tarnwick_path());
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "a.PRN");
    // The empty b.PRN is the one file expected to fail; a and c are good copies.
    write_file(dir / "b.PRN", "");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "c.PRN");
    Settings s = record("{'ses_output_str': " + literal_of_paths({dir / "a.PRN", dir / "b.PRN", dir / "c.PRN"}) +
                        ", 'file_type': 'output_file', 'output': ['H5_file', 'visio_open'], 'conversion': '', "
                        "'simtime': -1}");
    qt_app();
    std::vector<std::string> dialogs;
    {
        // The monitor opens during construction. The callback is empty because the completion
        // dialog is a QMessageBox answered by the timer below, not a dialog passed to this
        // callback.
        command_line_screen w(s, [](const QString&, const QString&) {});
        // These three lines are in the box as soon as the constructor returns, before any worker
        // has finished.
        EXPECT_EQ(split_lines_of(w.status_text().toStdString()),
                  (Lines{"Processing multiple files, openning monitor window.", "Post processing completed.", ""}));
        // The window removed "visio_open" from the caller's record before handing it to the
        // monitor.
        EXPECT_EQ(s.outputs(), (std::vector<std::string>{"H5_file"}));
        // A QPointer turns null when the monitor is deleted, which is what the wait below watches
        // for.
        QPointer<Monitor_GUI> monitor = w.findChild<Monitor_GUI*>();
        ASSERT_TRUE(monitor);
        EXPECT_TRUE(monitor->isVisible());
        EXPECT_EQ(monitor->windowModality(), Qt::ApplicationModal);
        // The completion dialog is answered as it comes (inside its own event
        // loop); then the monitor closes.
        QTimer answer;
        // The completion box blocks inside its own event loop. Polling the top-level widgets every
        // 20 ms finds it while it is visible, records its title and accepts it, so that spin_until
        // can go on.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (box && box->isVisible()) {
                    dialogs.push_back(box->windowTitle().toStdString());
                    box->accept();
                }
            }
        });
        answer.start(20);
        spin_until([&] { return monitor.isNull(); });
        // The run's record stays in the window's status box, the error text in
        // the error colour.
        spin_until([&] { return w.status_text().contains("Errors of the run"); });
        const Lines lines = split_lines_of(w.status_text().toStdString());
        // Nine lines: the three shown at construction, the outcome heading, one line per file, the
        // error heading, and one error.
        ASSERT_EQ(lines.size(), 9u) << ::testing::PrintToString(lines);
        EXPECT_EQ(Lines(lines.begin() + 3, lines.begin() + 8),
                  (Lines{"Outcome of the 3 file(s) of the run:", "a.PRN: Read Output Done", "b.PRN: Read Output Failed",
                         "c.PRN: Read Output Done", "Errors of the run (1):"}));
        // The error names the file by its stem "b", and only its prefix is fixed.
        EXPECT_EQ(lines[8].rfind("b: Error parsing file - ", 0), 0u) << lines[8];
        // Only the error line is drawn in the error colour.
        EXPECT_EQ(error_coloured_lines(*w.findChild<QPlainTextEdit*>()), Lines{lines[8]});
    }
    set_worker_executable({});
    // Exactly one completion box was answered, and its title counts the single failure.
    EXPECT_EQ(dialogs, (std::vector<std::string>{"Post-processing complete with 1 error(s)"}));
    // The good files got their H5 products despite b.PRN failing in the same pool.
    EXPECT_TRUE(fs::exists(dir / "a.h5"));
    EXPECT_TRUE(fs::exists(dir / "c.h5"));
}

// ------------------------------------------------------- input file runs ----

class InputRun : public ::testing::Test {
protected:
    // Each input run needs the fake SES program; without it the whole fixture is skipped.
    void SetUp() override {
        if (!fs::exists(fake_ses_path())) GTEST_SKIP() << "fake_ses not built";
    }
    // The executable path goes in as an r'' literal, and the outputs list is pasted in as literal
    // text, as in printout_record.
    std::string input_record(const fs::path& in, const std::string& exe, const std::string& outputs) {
        return "{'ses_output_str': " + literal_of_paths({in}) + ", 'file_type': 'input_file', 'output': " + outputs +
               ", 'conversion': '', 'simtime': -1, 'visio_template': '', 'path_exe': r'" + exe + "'}";
    }
    TempDir dir;
};

// The input file tells the fake SES which printout to leave and which status to return. Both 0 and
// 100 count as success, so the chain goes on with the printout <stem>.OUT beside the input. The
// run rewrites the caller's record to name that printout as an output_file.
TEST_F(InputRun, SuccessfulSimulationGoesOnWithThePrintout) {
    TW_FIXTURE_OR_SKIP(fx, "inferno-41GF.OUT");
    for (int status : {0, 100}) {
        SCOPED_TRACE(status);
        const fs::path in = dir / ("case" + std::to_string(status) + ".inp");
        write_file(in, "FAKE_PRINTOUT=" + fx.string() + "\nFAKE_EXIT=" + std::to_string(status) + "\n");
        Settings s = record(input_record(in, fake_ses_path().string(), "['Excel']"));
        WindowRun r = run_window(s);
        const std::string stem = in.stem().string();
        EXPECT_EQ(r.lines, (Lines{"Running SES Simulation for " + stem + ".inp", "Parsing data from " + stem + ".OUT.",
                                  "Finished importing data from " + stem + ".OUT.", "Creating Excel file " + stem + ".xlsx",
                                  "Created Excel file " + stem + ".xlsx", "DONE!", kDone, ""}));
        // The record now names the printout.
        EXPECT_EQ(s.file_type(), "output_file");
        EXPECT_EQ(s.first_path(), (dir / (stem + ".OUT")).string());
        EXPECT_TRUE(fs::is_regular_file(dir / (stem + ".xlsx")));
    }
}

// Status 2 stops this file. The lines give the return code, the command with its status, and the
// stop notice, followed by an empty line, and then the usual closing lines. The record still names
// the input file.
TEST_F(InputRun, FailedSimulationStopsTheFile) {
    const fs::path in = dir / "case.inp";
    write_file(in, "FAKE_EXIT=2\n");
    Settings s = record(input_record(in, fake_ses_path().string(), "['Excel', 'H5_file']"));
    WindowRun r = run_window(s);
    EXPECT_EQ(r.lines, (Lines{"Running SES Simulation for case.inp", "SES Simulation failed.Returned 2",
                              "Command '" + fake_ses_path().string() + " " + in.string() +
                                  "' returned non-zero exit status 2.",
                              "Post-processing is stopped for " + in.string() + ".", "", kDone, ""}));
    EXPECT_EQ(s.file_type(), "input_file");
    EXPECT_EQ(s.first_path(), in.string());
}

// Even when nothing is asked, the simulation runs; the file the fake leaves beside the input
// proves it ran. No parsing follows.
TEST_F(InputRun, NothingAskedStillSimulates) {
    const fs::path in = dir / "case.inp";
    write_file(in, "FAKE_EXIT=0\n");
    Settings s = record(input_record(in, fake_ses_path().string(), "['']"));
    WindowRun r = run_window(s);
    EXPECT_EQ(r.lines, (Lines{"Running SES Simulation for case.inp", kDone, ""}));
    EXPECT_TRUE(fs::exists(dir / "case.fake_ses.txt"));
}

// An executable that does not exist is caught by the window's checks before anything runs.
TEST_F(InputRun, MissingExecutableInTheWindowIsAValidationError) {
    const fs::path in = dir / "case.inp";
    write_file(in, "FAKE_EXIT=0\n");
    Settings s = record(input_record(in, (dir / "SES41.exe").string(), "['Excel']"));
    WindowRun r = run_window(s);
    EXPECT_EQ(r.dialogs, (std::vector<Dialog>{{"Error with settings", "Select an SES executable to perform simulations.\n"}}));
    EXPECT_EQ(r.lines, (Lines{"Error with Validation of Settings"}));
}

// single_sim skips the window's checks, so the missing executable reaches the pipeline. It reports
// the failure with the system's reason, stops this file, and adds no kDone.
TEST_F(InputRun, ExecutableGoneAfterValidationIsReportedByThePipeline) {
    const fs::path in = dir / "case.inp";
    write_file(in, "FAKE_EXIT=0\n");
    Settings s = record(input_record(in, (dir / "SES41.exe").string(), "['Excel']"));
    LineSink sink;
    single_sim(s, &sink);
    ASSERT_EQ(sink.lines.size(), 5u) << ::testing::PrintToString(sink.lines);
    EXPECT_EQ(sink.lines[0], "Running SES Simulation for case.inp");
    EXPECT_EQ(sink.lines[1], "Process failed because the executable could not be found.");
    EXPECT_NE(sink.lines[2].find("No such file or directory"), std::string::npos);
    EXPECT_EQ(sink.lines[3], "Post-processing is stopped for " + in.string() + ".");
    EXPECT_EQ(sink.lines[4], "");
}

// Without FAKE_PRINTOUT, the fake returns 0 and leaves no printout. Reading it fails after the
// "Running" line and ends as a caught failure, and that single reason is the only line in the
// error colour.
TEST_F(InputRun, SimulationWithoutPrintoutEndsAsCaughtFailure) {
    // SES says it succeeded but wrote nothing: reading the printout fails.
    const fs::path in = dir / "case.inp";
    write_file(in, "FAKE_EXIT=0\n");
    Settings s = record(input_record(in, fake_ses_path().string(), "['Excel']"));
    WindowRun r = run_window(s);
    ASSERT_GE(r.lines.size(), 3u);
    EXPECT_EQ(r.lines.front(), "Running SES Simulation for case.inp");
    EXPECT_EQ(r.lines[r.lines.size() - 3], kCaught);
    EXPECT_EQ(r.reasons, std::vector<std::string>{r.lines[r.lines.size() - 2]});
    EXPECT_EQ(r.lines.back(), "");
}

}  // namespace
