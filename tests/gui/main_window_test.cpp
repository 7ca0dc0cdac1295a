// The main window driven offscreen: its look, the option rules as the user
// clicks, the file dialogs, the run with its messages and ways of running, and
// the settings file at start and on closing.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "gui/TW_GUI_multifile_monitor.h"
#include "gui_test_util.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;
using Strings = std::vector<std::string>;

namespace {

// A window made from a settings file that does not exist must start with no dialog at all, so
// every later check sees only what the constructor built.
TEST(MainWindow, LooksAsSpecified) {
    Recorder r;
    TempDir dir;
    auto w = make_screen(r, dir / "TW_settings.toml");
    EXPECT_EQ(w->windowTitle().toStdString(), "Tarnwick 2.1");
    // 550 by 790 at least, and never less than the texts need.
    EXPECT_GE(w->minimumWidth(), 550);
    EXPECT_GE(w->minimumHeight(), 790);
    // The layout's own minimum must fit inside the window's minimum, so longer texts that grow the
    // layout have to raise the window's minimum along with them.
    EXPECT_LE(w->layout()->minimumSize().width(), w->minimumWidth());
    EXPECT_LE(w->layout()->minimumSize().height(), w->minimumHeight());
    // A missing or unreadable icon resource gives a null image at 32 by 32, so this proves the
    // window carries a real icon.
    EXPECT_FALSE(w->windowIcon().pixmap(32, 32).toImage().isNull());
    EXPECT_TRUE(r.shown.empty());

    // Frames and their texts.
    std::set<std::string> frames;
    // A set ignores order and duplicates; the equality then demands exactly these eight group
    // titles and no others.
    for (QGroupBox* g : w->findChildren<QGroupBox*>()) frames.insert(g->title().toStdString());
    EXPECT_EQ(frames, (std::set<std::string>{"SES Files to Process", "Post Processing", "SES Executable (for input files)",
                                             "Visio Template", "Summary Options (Requires H5 File)", "Output Conversion",
                                             "Analysis", "Status"}));
    // Finds a group box by object name and lists the text of each button inside it, in the order
    // findChildren returns them, so the expected lists also fix the order the buttons were made
    // in.
    auto texts_in = [&](const char* frame) {
        Strings out;
        for (QAbstractButton* b : widget<QGroupBox>(*w, frame)->findChildren<QAbstractButton*>())
            out.push_back(b->text().toStdString());
        return out;
    };
    EXPECT_EQ(texts_in("frame_post_processing"),
              (Strings{"Excel", "Visio", "Route Data", "H5 File", "Summary*", "Plots", "Plots as PDF", "Plots as PNG"}));
    EXPECT_EQ(texts_in("frame_conversion"), (Strings{"None", "IP to SI", "SI to IP"}));
    EXPECT_EQ(texts_in("frame_analysis"), (Strings{"Compare two\noutputs", "Staggered\nheadways\nmean, max, min*",
                                                   "Envelope: worst\ncase, run, time*"}));
    // The trailing spaces are part of the radio texts, and the empty entries are buttons that
    // carry no text of their own.
    EXPECT_EQ(texts_in("frame_files"), (Strings{"Input     ", "Output     ", "H5 File     ", "", "One file", "",
                                                "Many files", "", "Folder"}));
    EXPECT_EQ(texts_in("frame_visio"), (Strings{"Select", "End", "Specified", "Open in Visio", "PDF", "PNG", "SVG"}));
    EXPECT_EQ(texts_in("frame_exe"), (Strings{"SES EXE"}));
    EXPECT_EQ(texts_in("frame_summary"), (Strings{"Fire Segment"}));
    Strings labels;
    // Labels of the whole window in findChildren order; compared as a vector, so adding, removing
    // or reordering any label breaks this check.
    for (QLabel* l : w->findChildren<QLabel*>()) labels.push_back(l->text().toStdString());
    EXPECT_EQ(labels, (Strings{"File Type to Process: ", "Plot segments:",
                               "Simulation Time: ", "Convert Visio to: ",
                               "Note: Conversions are time-consuming", "Segment numbers (comma-separated):",
                               "Velocity limit", "Temperature limit", "* Requires H5 Files"}));

    // The style sheet is checked by substring: indexOf gives -1 when the text is absent, so each
    // check demands the normal and the pressed colours.
    auto* run = widget<QPushButton>(*w, "run");
    EXPECT_EQ(run->text().toStdString(), "Run");
    EXPECT_NE(run->styleSheet().indexOf("background-color: #444444; color: white"), -1);
    EXPECT_NE(run->styleSheet().indexOf(":pressed { background-color: #222222; color: white"), -1);
    // The status box is output only: not editable, no wrapping of long paths, and a vertical
    // scroll bar that is always shown.
    auto* box = widget<QPlainTextEdit>(*w, "status");
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // gui_text: the line and a line end at the end; a text with its own line
    // end leaves an empty line.
    w->gui_text("first");
    w->gui_text("second\n");
    w->gui_text("third");
    // The final line end adds no element, so only the doubled line end after "second" shows up as
    // an empty entry.
    EXPECT_EQ(status_lines(*w), (Strings{"first", "second", "", "third"}));
    // Writing through gui_text must not leave the box editable.
    EXPECT_TRUE(box->isReadOnly());
}

// ------------------------------------------------------------- the rules --

struct Seen {
    // The enabled states of the analysis group, Visio group, Visio open box, summary group,
    // executable group and H5 box, compared as one value.
    bool analysis, visio_frame, visio_open, summary_frame, exe_frame, h5_box;
    // The defaulted equality compares the six flags in order, which lets EXPECT_EQ use the whole
    // struct; the printer below names each flag when a case fails.
    bool operator==(const Seen&) const = default;
};

// Gives gtest a readable form of Seen in failure messages.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "analysis " << s.analysis << " visio " << s.visio_frame << " open " << s.visio_open << " summary "
              << s.summary_frame << " exe " << s.exe_frame << " h5 " << s.h5_box;
}

// The enabled states as the widgets show them (one widget of each frame and
// all of a frame must agree).
Seen seen(Start_Screen& w) {
    // Walks every descendant of the named group and fails the test when enabled and disabled
    // children mix; the result is whether any child is enabled, so a group with no children reads
    // as off.
    auto all_enabled = [&](const char* frame, bool& out) {
        bool any_on = false, any_off = false;
        for (QWidget* c : widget<QGroupBox>(w, frame)->findChildren<QWidget*>()) {
            // The Visio open box sits inside the Visio group but follows its own rule (on for one
            // file, off for several), so it is read on its own below.
            if (c->objectName() == "cbo_visio_open_option") continue;
            (c->isEnabled() ? any_on : any_off) = true;
        }
        EXPECT_FALSE(any_on && any_off) << frame << " is partly enabled";
        out = any_on;
    };
    // Value-initialised, so any flag not set below stays false.
    Seen s{};
    all_enabled("frame_analysis", s.analysis);
    all_enabled("frame_visio", s.visio_frame);
    // The default widget type is QAbstractButton, which is enough to read isEnabled.
    s.visio_open = widget(w, "cbo_visio_open_option")->isEnabled();
    all_enabled("frame_summary", s.summary_frame);
    all_enabled("frame_exe", s.exe_frame);
    s.h5_box = widget(w, "cbo_tw_file")->isEnabled();
    return s;
}

// Each case starts a fresh window, clicks the named widgets in order, then compares three views:
// the widgets' enabled states, the window's own states() record, and the text values of vars().
TEST(MainWindow, OptionRulesAsTheUserClicks) {
    struct Case {
        const char* name;
        Strings clicks;
        Seen states;
        // The values after the clicks: compare, average, H5 file, conversion, selection, PDF.
        Strings values;
    };
    // On a fresh start only the H5 box is enabled; every group and the Visio open box are off.
    const Seen start{false, false, false, false, false, true};
    const std::vector<Case> cases = {
        {"first start", {}, start, {"", "", "", "", "File", ""}},
        {"visio on, one file", {"cbo_visio"}, {false, true, true, false, false, true}, {"", "", "", "", "File", ""}},
        {"visio on, many files", {"cbo_visio", "ses_Files"}, {true, true, false, false, false, true},
         {"", "", "", "", "Files", ""}},
        {"visio on, folder", {"ses_Folder", "cbo_visio"}, {true, true, false, false, false, true},
         {"", "", "", "", "Folder", ""}},
        {"average turns H5 on", {"ses_Files", "cbo_average"}, {true, false, false, false, false, true},
         {"", "Average", "H5_file", "", "Files", ""}},
        {"average clears compare", {"ses_Files", "cbo_compare", "cbo_average"}, {true, false, false, false, false, true},
         {"", "Average", "H5_file", "", "Files", ""}},
        {"compare clears average, H5 stays", {"ses_Files", "cbo_average", "cbo_compare"},
         {true, false, false, false, false, true}, {"Compare", "", "H5_file", "", "Files", ""}},
        {"compare alone leaves H5 off", {"ses_Files", "cbo_compare"}, {true, false, false, false, false, true},
         {"Compare", "", "", "", "Files", ""}},
        {"unchecking compare changes nothing", {"ses_Files", "cbo_compare", "cbo_compare"},
         {true, false, false, false, false, true}, {"", "", "", "", "Files", ""}},
        {"one-file row clears the analyses", {"ses_Files", "cbo_compare", "ses_File"}, start,
         {"", "", "", "", "File", ""}},
        {"H5 type resets conversion", {"conversion_IP_TO_SI", "file_type_H5_file"}, {false, false, false, false, false, false},
         {"", "", "", "", "File", ""}},
        {"conversion after H5 type", {"file_type_H5_file", "conversion_SI_TO_IP"},
         {false, false, false, false, false, false}, {"", "", "", "SI_TO_IP", "File", ""}},
        {"back to output files", {"file_type_H5_file", "file_type_output_file"}, start, {"", "", "", "", "File", ""}},
        {"input files", {"conversion_IP_TO_SI", "file_type_input_file"}, {false, false, false, false, true, true},
         {"", "", "", "IP_TO_SI", "File", ""}},
        {"summary turns H5 on", {"cbo_summary"}, {false, false, false, true, false, true}, {"", "", "H5_file", "", "File", ""}},
        {"summary off keeps H5", {"cbo_summary", "cbo_summary"}, start, {"", "", "H5_file", "", "File", ""}},
        {"visio off keeps PDF", {"cbo_visio", "cbo_pdf", "cbo_visio"}, start, {"", "", "", "", "File", "visio_2_pdf"}},
        {"disabled boxes ignore clicks", {"cbo_compare", "cbo_pdf", "cbo_visio_open_option"}, start,
         {"", "", "", "", "File", ""}},
    };
    for (const Case& c : cases) {
        // Labels each failure with the case name, since all cases share one loop.
        SCOPED_TRACE(c.name);
        Recorder r;
        TempDir dir;
        // A new settings path per case, so no case starts from choices another case saved.
        auto w = make_screen(r, dir / "TW_settings.toml");
        // QAbstractButton::click does nothing on a disabled button, which the case "disabled boxes
        // ignore clicks" depends on.
        for (const std::string& name : c.clicks) click(*w, name.c_str());
        EXPECT_EQ(seen(*w), c.states);
        const WidgetStates& s = w->states();
        // states() may keep visio_open while the Visio group is off, as in "visio off keeps PDF";
        // ANDing it with visio_frame matches what the widgets show, where a box inside a disabled
        // group is itself disabled.
        EXPECT_EQ((Seen{s.analysis, s.visio_frame, s.visio_frame && s.visio_open, s.summary_frame, s.exe_frame, s.h5_box}),
                  c.states);
        const ScreenVars v = w->vars();
        // Listed in the order of the values comment in Case, so each expected row reads compare,
        // average, H5, conversion, selection, PDF.
        EXPECT_EQ((Strings{v.cbo_compare, v.cbo_average, v.cbo_tw_file, v.conversion, v.ses, v.cbo_pdf}), c.values);
    }
}

// The Envelope box of the Analysis group and its two limits: enabled with the
// other analyses for several files, H5 files on with it, the limits the
// record's criteria and kept in the settings file.
TEST(MainWindow, EnvelopeBoxAndItsLimits) {
    // One settings file for both windows below, so the second start reads what the first one saved
    // on closing.
    TempDir dir;
    const fs::path file = dir / "TW_settings.toml";
    // Neither file is written; the recorded monitor hook only stores the record, so nothing reads
    // them.
    const std::string a = (dir / "a.OUT").string(), b = (dir / "b.OUT").string();
    Recorder r;
    {
        // The first window lives in its own scope, so it is destroyed before the second is made
        // from the saved file.
        auto w = make_screen(r, file);
        // With the default one-file row the envelope box and both limit entries start disabled.
        for (const char* name : {"cbo_envelope", "envelope_velocity_limit", "envelope_temperature_limit"})
            EXPECT_FALSE(widget<QWidget>(*w, name)->isEnabled()) << name;
        // Two paths joined by "; " in the many-files entry; clicking the row then runs the rules
        // that enable the analyses.
        type(*w, "path_files", a + "; " + b);
        click(*w, "ses_Files");
        for (const char* name : {"cbo_envelope", "envelope_velocity_limit", "envelope_temperature_limit"})
            EXPECT_TRUE(widget<QWidget>(*w, name)->isEnabled()) << name;
        // Checking Envelope also turns the H5 output on, as Average does.
        click(*w, "cbo_envelope");
        EXPECT_EQ(w->vars().cbo_envelope, "Envelope");
        EXPECT_EQ(w->vars().cbo_tw_file, "H5_file");
        type(*w, "envelope_velocity_limit", "2200");
        // The spaces are trimmed before the number is read, giving 60.5 in the criteria.
        type(*w, "envelope_temperature_limit", " 60.5 ");
        // Several files send the run to the monitor hook rather than the one-file pipeline.
        w->run();
        ASSERT_EQ(r.monitor.size(), 1u);
        EXPECT_TRUE(r.monitor[0].output_has("Envelope"));
        // The limits become numbers paired with their field names: the typed "2200" reaches the
        // record as 2200.0.
        EXPECT_EQ(r.monitor[0].at("criteria").repr(), "[['Air_Velocity', 2200.0], ['Air_Temp', 60.5]]");
        // A limit that is not a number stops the run.
        type(*w, "envelope_temperature_limit", "hot");
        // The run with "hot" stops before any hook, so the monitor count stays at one.
        w->run();
        EXPECT_EQ(r.monitor.size(), 1u);
        // A valid value again before closing, so the saved file holds 60.5 rather than "hot".
        type(*w, "envelope_temperature_limit", "60.5");
        // Yes to the quit question, so the close saves the settings file.
        r.answer = QMessageBox::Yes;
        w->show();
        EXPECT_TRUE(w->close());
    }
    // The same recorder is reused; only the restored values are checked here, not what it has
    // recorded.
    auto w = make_screen(r, file);
    // The limits come back as the text last typed, not as the numbers of the record.
    EXPECT_EQ(w->vars().envelope_velocity_limit, "2200");
    EXPECT_EQ(w->vars().envelope_temperature_limit, "60.5");
    EXPECT_TRUE(widget(*w, "cbo_envelope")->isChecked());
    // Moving to the one-file row clears the envelope choice, as it does compare and average.
    click(*w, "ses_File");
    EXPECT_EQ(w->vars().cbo_envelope, "");
}

// Choosing files from code moves the selection without running a rule.
TEST(MainWindow, PickingManyFilesSelectsTheRowButLeavesTheStates) {
    Recorder r;
    TempDir dir;
    auto w = make_screen(r, dir / "TW_settings.toml");
    // One queued answer for the many-files dialog that the button opens.
    r.many_files.push_back({"/runs/a.OUT", "/runs/b.OUT"});
    // The pick sets the selection to Files and checks its radio from code, so no rule runs and
    // compare stays as disabled as it was on the one-file row.
    click(*w, "button_Files");
    EXPECT_EQ(w->vars().ses, "Files");
    EXPECT_TRUE(widget(*w, "ses_Files")->isChecked());
    EXPECT_EQ(w->vars().path_files, "/runs/a.OUT; /runs/b.OUT");
    EXPECT_FALSE(widget(*w, "cbo_compare")->isEnabled());
    click(*w, "cbo_visio");  // the next rule follows the selection
    // The Visio click runs the rules on the current Files row, which enables the analyses and
    // disables the open box as for several files.
    EXPECT_TRUE(widget(*w, "cbo_compare")->isEnabled());
    EXPECT_FALSE(widget(*w, "cbo_visio_open_option")->isEnabled());
}

// ----------------------------------------------------------- the dialogs --

TEST(MainWindow, FileDialogsByKind) {
    // Every dialog answer is queued and taken in call order; the recorder keeps each dialog's
    // title and its starting folder joined to the filter with "|".
    Recorder r;
    TempDir dir;
    auto w = make_screen(r, dir / "TW_settings.toml");
    // Answers in use order: output pick, a cancel (""), executable, template, input pick, final
    // output pick.
    r.files = {"/runs/out/a.PRN", "", "/opt/ses/SES.EXE", "/t/diagram.vsdx", "/runs/in/x.inp", "/runs/out/b.OUT"};
    r.many_files = {{"/runs/h5/a.h5", "/other/b.h5"}, {}};

    // With no kind given, the dialog follows the file type radio, which starts on output files.
    w->select_files();                     // output files, one
    w->select_files();                     // cancelled: nothing changes
    w->select_files("EXE");
    w->select_files("Visio");
    click(*w, "file_type_input_file");
    click(*w, "button_File");              // input files, one
    click(*w, "file_type_H5_file");
    click(*w, "button_Files");             // H5 files, several
    click(*w, "button_Files");             // cancelled
    click(*w, "file_type_output_file");
    click(*w, "button_File");              // opens in the output folder of the first choice

    // A kind's starting folder is empty until a file of that kind is picked, then the picked
    // file's folder: "/runs/out/a.PRN" opens the next output dialog in "/runs/out"; for many H5
    // files only the first file's folder "/runs/h5" is kept.
    EXPECT_EQ(r.shown, (std::vector<Shown>{
                           {"open_file", "Select SES Output File(s)", "|SES Output (*.PRN *.OUT)"},
                           {"open_file", "Select SES Output File(s)", "/runs/out|SES Output (*.PRN *.OUT)"},
                           {"open_file", "Select SES Executable", "|SES Executable (*.EXE)"},
                           {"open_file", "Select Visio Template File", "|Visio (*.vsdx)"},
                           {"open_file", "Select SES Input File(s)", "|SES Input (*.INP *.SES)"},
                           {"open_files", "Select H5 File(s)", "|H5 Files (*.H5)"},
                           {"open_files", "Select H5 File(s)", "/runs/h5|H5 Files (*.H5)"},
                           {"open_file", "Select SES Output File(s)", "/runs/out|SES Output (*.PRN *.OUT)"},
                       }));
    const ScreenVars v = w->vars();
    // The last one-file pick replaced the earlier input path; the cancelled pick cleared nothing.
    EXPECT_EQ(v.path_file, "/runs/out/b.OUT");
    // Several picked files are joined with "; " in the entry.
    EXPECT_EQ(v.path_files, "/runs/h5/a.h5; /other/b.h5");
    EXPECT_EQ(v.path_exe, "/opt/ses/SES.EXE");
    EXPECT_EQ(v.path_visio, "/t/diagram.vsdx");
    // The H5 pick chose the Files row and the last one-file pick moved it back to File.
    EXPECT_EQ(v.ses, "File");
    // The cache holds one folder per file kind, keyed by the kind's name, so input and output
    // folders are kept apart.
    const DirectoryCache& c = w->directory_cache();
    EXPECT_EQ(*c.find("output_file"), "/runs/out");
    EXPECT_EQ(*c.find("EXE"), "/opt/ses");
    EXPECT_EQ(*c.find("Visio"), "/t");
    EXPECT_EQ(*c.find("input_file"), "/runs/in");
    EXPECT_EQ(*c.find("H5_file"), "/runs/h5");
}

TEST(MainWindow, CancellingTheFolderDialogKeepsTheFolder) {
    Recorder r;
    TempDir dir;
    auto w = make_screen(r, dir / "TW_settings.toml");
    // The first folder dialog returns the temp folder; the second returns an empty string, which
    // counts as cancelled.
    r.folders = {QString::fromStdString(dir.path.string()), QString()};
    click(*w, "button_Folder");
    EXPECT_EQ(w->vars().path_folder, dir.path.string());
    EXPECT_EQ(w->vars().ses, "Folder");
    // A folder pick caches the folder itself, not its parent, under the output-file kind.
    EXPECT_EQ(*w->directory_cache().find("output_file"), dir.path.string());

    click(*w, "ses_File");
    click(*w, "button_Folder");  // cancelled
    // The cancelled dialog keeps the folder entry and does not select the Folder row again.
    EXPECT_EQ(w->vars().path_folder, dir.path.string());
    EXPECT_EQ(w->vars().ses, "File");
    EXPECT_EQ(*w->directory_cache().find("output_file"), dir.path.string());
    ASSERT_EQ(r.shown.size(), 2u);
    EXPECT_EQ(r.shown[0], (Shown{"open_folder", "Select folder with files to process", ""}));
    // The second dialog opens in the cached folder, while the first had none to start from.
    EXPECT_EQ(r.shown[1], (Shown{"open_folder", "Select folder with files to process", dir.path.string()}));
}

// --------------------------------------------------------------- the run --

TEST(MainWindow, RunDispatch) {
    TempDir dir;
    const std::string a = (dir / "a.OUT").string(), b = (dir / "b.OUT").string();
    const std::string ha = (dir / "a.h5").string(), hb = (dir / "b.h5").string();
    // The status line written after a one-file run finishes.
    const std::string done = "Post processing completed.";
    // The status line written when a run is handed to the monitor.
    const std::string monitor = "Processing multiple files, openning monitor window.";
    struct Case {
        const char* name;
        std::string file_type;
        std::string files;     // "; "-joined; one path chooses the one-file row
        Strings clicks;        // after the files were set
        // How many times each hook must be called by one run.
        int single, monitors, summaries;
        Strings lines;
        // Empty texts mean the recorder's hooks succeed; a text makes that hook fail with it.
        std::string fail_single = "", fail_summary = "";
    };
    const std::vector<Case> cases = {
        {"one file", "output_file", a, {"cbo_excel"}, 1, 0, 0, {"single_sim ran", done, ""}},
        {"compare two", "output_file", a + "; " + b, {"cbo_compare"}, 1, 0, 0, {"single_sim ran", done, ""}},
        {"several files", "output_file", a + "; " + b, {"cbo_excel"}, 0, 1, 0, {monitor}},
        {"average of two", "output_file", a + "; " + b, {"cbo_average"}, 0, 1, 0, {monitor}},
        {"summary alone of H5 files", "H5_file", ha + "; " + hb, {"cbo_summary"}, 0, 0, 1, {}},
        {"summary and excel of H5 files", "H5_file", ha + "; " + hb, {"cbo_summary", "cbo_excel"}, 0, 1, 0, {monitor}},
        {"failing summary", "H5_file", ha + "; " + hb, {"cbo_summary"}, 0, 0, 1,
         {"Error with summary creation: no segments", ""}, "", "no segments"},
        {"failing pipeline", "output_file", a, {"cbo_excel"}, 1, 0, 0,
         {"single_sim ran", "Error after validation, before single_sim or multiple_sim. ", "no results", ""},
         "no results"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        // The hooks read these fields through the captured recorder when they are called.
        r.fail_single_sim = c.fail_single;
        r.fail_summary = c.fail_summary;
        auto w = make_screen(r, dir / "TW_settings.toml");
        // The file type radio's object name is built from the case, as file_type_output_file or
        // file_type_H5_file.
        click(*w, ("file_type_" + c.file_type).c_str());
        // A "; " marks several files: they go into the many-files entry and that row; a single
        // path uses the one-file entry and row.
        const bool many = c.files.find("; ") != std::string::npos;
        type(*w, many ? "path_files" : "path_file", c.files);
        click(*w, many ? "ses_Files" : "ses_File");
        for (const std::string& name : c.clicks) click(*w, name.c_str());
        w->run();
        // A compare of two files still goes through the one-file hook, while plain several files
        // and average go to the monitor; a summary alone of H5 files goes only to the summary hook
        // and writes no status line.
        EXPECT_EQ(r.single_sim.size(), static_cast<size_t>(c.single));
        EXPECT_EQ(r.monitor.size(), static_cast<size_t>(c.monitors));
        EXPECT_EQ(r.summary.size(), static_cast<size_t>(c.summaries));
        // For "failing pipeline" the hook first writes its line, then throws; the window catches
        // the exception, writes its own words and then the exception's text.
        EXPECT_EQ(status_lines(*w), c.lines);
        // A run that dispatches must show no dialog; the first record is printed when one appears.
        EXPECT_TRUE(r.shown.empty()) << r.shown.front();
        auto* run = widget<QPushButton>(*w, "run");
        // Whatever the outcome, including failures, the run button is back to "Run" and enabled
        // afterwards.
        EXPECT_EQ(run->text().toStdString(), "Run");
        EXPECT_TRUE(run->isEnabled());
    }
}

// A run that fails shows the failure's own reason on the line after the
// window's words, in the error colour: the system's reason for a missing
// file; for a printout that ends early, each form that could not be read and
// the line where reading stopped.
TEST(MainWindow, AFailedRunShowsItsReasons) {
    TempDir dir;
    // The first 100 lines of a printout: it ends inside the input forms.
    const Strings all = split_lines_of(read_file(data_dir() / "si_walls.PRN"));
    // At most the first 100 lines, each with its line end, so the printout stops inside the input
    // forms.
    std::string cut;
    for (size_t i = 0; i < 100 && i < all.size(); ++i) cut += all[i] + "\n";
    write_file(dir / "cut.PRN", cut);
    const std::string caught = "Error after validation, before single_sim or multiple_sim. ";
    struct Case {
        std::string file;
        Strings lines;  // the status box
        // The prefix each error-coloured line must start with, in order; an empty prefix matches
        // any text.
        Strings reason_starts;  // the start of each line in the error colour
    };
    const std::vector<Case> cases = {
        {"missing.OUT", {caught, "Cannot open " + (dir / "missing.OUT").string() + ": No such file or directory", ""},
         {"Cannot open "}},
        {"cut.PRN",
         {"Parsing data from cut.PRN.", "Error processing Form 4 position", "?", "Error processing Form 7C, Jet Fan Data",
          "?", "Error Processing Form 9", "?", caught,
          "Cannot find Form 12! Line variable 98: line 100 (Form 12): expected the heading INPUT VERIFICATION OF "
          "CONTROL GROUP INFORMATION, found the end of the printout",
          ""},
         {"", "", "", "Cannot find Form 12!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Recorder r;
        // The recorder's hooks, except that an empty one-file hook makes the window use the real
        // pipeline.
        ScreenHooks hooks = r.hooks();
        hooks.single_sim = nullptr;  // the real pipeline
        // The application must exist before a widget is made directly rather than through
        // make_screen.
        qt_app();
        // Built here because the hooks were changed, which make_screen cannot take.
        Start_Screen w(hooks, dir / "TW_settings.toml");
        // Only the path is typed; the default one-file row and output type are kept.
        type(w, "path_file", (dir / c.file).string());
        click(w, "cbo_excel");
        w.run();
        const Strings lines = status_lines(w);
        // Asserted, not expected, so the index loop below cannot read past either list.
        ASSERT_EQ(lines.size(), c.lines.size()) << ::testing::PrintToString(lines);
        const Strings reasons = error_coloured_lines(*widget<QPlainTextEdit>(w, "status"));
        ASSERT_EQ(reasons.size(), c.reason_starts.size()) << ::testing::PrintToString(reasons);
        // k walks the error-coloured lines in step with the status lines.
        size_t k = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            // "?" stands for a form's reason whose wording is not fixed: it must be non-empty and
            // must be the next coloured line.
            if (c.lines[i] == "?") {
                // A form's reason: not empty, and it is the next reason shown.
                EXPECT_FALSE(lines[i].empty());
                EXPECT_EQ(reasons[k++], lines[i]);
            } else {
                EXPECT_EQ(lines[i], c.lines[i]);
                // A fixed line uses up a coloured line only when they are equal; for missing.OUT,
                // "Cannot open …" equals the first coloured line and k becomes 1.
                if (k < reasons.size() && reasons[k] == lines[i]) ++k;
            }
        }
        // Every coloured line was matched, so none appears in a place the case does not expect.
        EXPECT_EQ(k, reasons.size());
        // rfind with position 0 tests that the line starts with the prefix.
        for (size_t i = 0; i < reasons.size(); ++i) EXPECT_EQ(reasons[i].rfind(c.reason_starts[i], 0), 0u) << reasons[i];
        EXPECT_TRUE(r.shown.empty());
    }
}

// After a run of several files the monitor goes, but its record stays in the
// status box: each file's steps, then every error text in the error colour.
TEST(MainWindow, ARunOfSeveralFilesLeavesItsRecord) {
    // The run of several files needs the built worker program, so without it the test is skipped.
    if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
    set_worker_executable(tarnwick_path());
    TempDir dir;
    // a and c are whole printouts; b is empty, so reading it fails while the other two finish.
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "a.PRN");
    write_file(dir / "b.PRN", "");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "c.PRN");
    Recorder r;
    ScreenHooks hooks = r.hooks();
    std::vector<std::string> messages;
    // The first callback answers true to any question; the second keeps the title of each message
    // shown.
    Monitor_GUI::Dialogs dialogs{[](const QString&, const QString&) { return true; },
                                 [&](QMessageBox::Icon, const QString& t, const QString&) {
                                     messages.push_back(t.toStdString());
                                 }};
    // The recorded monitor hook is replaced by the real monitor, so a run of several files really
    // runs.
    hooks.open_monitor = [&](QWidget* opener, const Settings& s) {
        tw::open_monitor_gui(opener, s, dialogs, PoolRun::Options{2, {}, {}});
    };
    qt_app();
    Start_Screen w(hooks, dir / "TW_settings.toml");
    type(w, "path_files", (dir / "a.PRN").string() + "; " + (dir / "b.PRN").string() + "; " + (dir / "c.PRN").string());
    click(w, "ses_Files");
    click(w, "cbo_excel");
    w.run();
    // QPointer turns null when the monitor is deleted, which lets the first wait below watch it
    // go.
    QPointer<Monitor_GUI> monitor = w.findChild<Monitor_GUI*>();
    ASSERT_TRUE(monitor);
    // First the monitor closes, then its record must reach the window's status box.
    spin_until([&] { return monitor.isNull(); });
    spin_until([&] { return w.status_text().contains("Errors of the run"); });
    // The worker path is reset so later tests do not use it.
    set_worker_executable({});
    EXPECT_EQ(messages, Strings{"Post-processing complete with 1 error(s)"});
    const Strings lines = status_lines(w);
    // Seven lines: the monitor line, the outcome heading, one line per file, the errors heading
    // and the one error.
    ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Strings(lines.begin(), lines.begin() + 6),
              (Strings{"Processing multiple files, openning monitor window.", "Outcome of the 3 file(s) of the run:",
                       "a.PRN: Read Output Done, Excel Done", "b.PRN: Read Output Failed, Excel not reached",
                       "c.PRN: Read Output Done, Excel Done", "Errors of the run (1):"}));
    // The error line starts with the failed file's stem and the parse message; the rest of its
    // text is not fixed.
    EXPECT_EQ(lines[6].rfind("b: Error parsing file - ", 0), 0u) << lines[6];
    // Only the error text is coloured, not the outcome lines.
    EXPECT_EQ(error_coloured_lines(*widget<QPlainTextEdit>(w, "status")), Strings{lines[6]});
    // Excel workbooks appear beside the two printouts that were read.
    EXPECT_TRUE(fs::exists(dir / "a.xlsx"));
    EXPECT_TRUE(fs::exists(dir / "c.xlsx"));
}

// "Open Log" shows today's log file (made at once) in the tests' data
// folder; a file that cannot be shown is a status line with the reason.
TEST(MainWindow, OpenLogShowsTodaysLogFile) {
    Recorder r;
    TempDir dir;
    ScreenHooks hooks = r.hooks();
    std::vector<fs::path> opened;
    std::string refuse;
    // Records each path it is asked to open and throws the refusal text when one is set.
    hooks.open_document = [&](const fs::path& p) {
        opened.push_back(p);
        if (!refuse.empty()) throw std::runtime_error(refuse);
    };
    qt_app();
    Start_Screen w(hooks, dir / "TW_settings.toml");
    auto* button = widget<QPushButton>(w, "open_log");
    EXPECT_EQ(button->text().toStdString(), "Open Log");
    // The button sits in the status group.
    EXPECT_EQ(button->parentWidget(), widget<QGroupBox>(w, "frame_status"));
    button->click();
    ASSERT_EQ(opened.size(), 1u);
    // The log lives under the test data home, in tarnwick/logs.
    EXPECT_EQ(opened[0].parent_path(), test_data_home() / "tarnwick" / "logs");
    // The name carries eight digits between "tarnwick-" and ".log".
    EXPECT_TRUE(matches_whole(R"(tarnwick-\d{8}\.log)", opened[0].filename().string()));
    ASSERT_TRUE(fs::is_regular_file(opened[0]));
    // The file exists before it is opened, and holds the INFO line written on opening it.
    EXPECT_NE(read_file(opened[0]).find(" -  INFO -  Opening the log " + opened[0].string()), std::string::npos);
    // Opening it without trouble writes nothing to the status box.
    EXPECT_TRUE(status_lines(w).empty());

    refuse = "xdg-open is not installed";
    button->click();
    ASSERT_EQ(opened.size(), 2u);
    // A refused open writes the window's line with the path, then the reason thrown by the hook.
    EXPECT_EQ(status_lines(w), (Strings{"The log could not be opened: " + opened[1].string(), refuse}));
    // Only the reason is shown in the error colour.
    EXPECT_EQ(error_coloured_lines(*widget<QPlainTextEdit>(w, "status")), Strings{refuse});
}

// "Open in Visio" left enabled after many files were picked does not reach the
// monitor.
TEST(MainWindow, SeveralFilesNeverOpenDiagramsInVisio) {
    Recorder r;
    TempDir dir;
    auto w = make_screen(r, dir / "TW_settings.toml");
    // With the one-file row, turning Visio on enables the open box, and the next click checks it.
    click(*w, "cbo_visio");
    click(*w, "cbo_visio_open_option");
    type(*w, "path_visio", "/t/t.vsdx");
    r.many_files.push_back({"/runs/a.OUT", "/runs/b.OUT"});
    // The file pick runs no rule, so the checked open box stays enabled with several files chosen.
    click(*w, "button_Files");
    ASSERT_TRUE(widget(*w, "cbo_visio_open_option")->isEnabled());  // no rule ran
    w->run();
    ASSERT_EQ(r.monitor.size(), 1u);
    // The monitor record still drops visio_open, keeping only Visio.
    EXPECT_EQ(r.monitor[0].outputs(), Strings{"Visio"});
    // The window's own settings record drops it too, not just the copy handed to the monitor.
    EXPECT_EQ(w->settings().outputs(), Strings{"Visio"});

    // With one file the value goes to the pipeline.
    click(*w, "ses_File");
    type(*w, "path_file", "/runs/a.OUT");
    // With one file, visio_open is kept and reaches the one-file hook.
    w->run();
    ASSERT_EQ(r.single_sim.size(), 1u);
    EXPECT_EQ(r.single_sim[0].outputs(), (Strings{"Visio", "visio_open"}));
}

TEST(MainWindow, ValidationDialogsAndTheRecord) {
    Recorder r;
    TempDir dir;
    auto w = make_screen(r, dir / "TW_settings.toml");
    // Input files with a .OUT path gives an extension error; input files also need an executable.
    click(*w, "file_type_input_file");
    type(*w, "path_file", "/runs/a.OUT");
    // "2,,4" is not a valid list, so a warning is written and the list is left empty.
    type(*w, "segment_numbers_str", "2,,4");
    click(*w, "cbo_visio");
    // The user time is chosen but left empty, which validation rejects.
    click(*w, "rbo_time_user_time");
    type(*w, "user_time", "");
    w->run();
    // The extension error comes first as an error dialog; then one info dialog lists every problem
    // found, each ending in a line end.
    EXPECT_EQ(r.shown,
              (std::vector<Shown>{
                  {"error", "Invalid File Types",
                   "The following files have invalid extensions for the selected file type:\n/runs/a.OUT"},
                  {"info", "Error with settings",
                   "No Visio Template File is Specified. \nSpecify a number for Visio's Simulation Time\n"
                   "Select an SES executable to perform simulations.\nInvalid file extensions to progress.\n"},
              }));
    // The warning, an empty line, then the validation failure.
    EXPECT_EQ(status_lines(*w), (Strings{"Warning: Invalid segment numbers format. Using empty list.", "",
                                         "Error with Validation of Settings"}));
    // A failed validation reaches no hook and leaves the segment list empty.
    EXPECT_TRUE(r.single_sim.empty());
    EXPECT_TRUE(w->settings().wholes("segments_2_lookup").empty());

    // Mended: a typed time of digits reaches the record as text.
    r.shown.clear();
    // Back to output files, so no executable is needed and the .OUT path passes.
    click(*w, "file_type_output_file");
    type(*w, "path_visio", "/t/t.vsdx");
    type(*w, "user_time", "600");
    // Spaces around the numbers are trimmed: " 2, 4 " reads as 2 and 4.
    type(*w, "segment_numbers_str", " 2, 4 ");
    click(*w, "cbo_fire_segment");  // disabled: stays off
    w->run();
    EXPECT_TRUE(r.shown.empty());
    ASSERT_EQ(r.single_sim.size(), 1u);
    const Settings& s = r.single_sim[0];
    // The typed time stays text in the record: "600", not a number.
    EXPECT_EQ(s.text("simtime"), "600");
    EXPECT_EQ(s.wholes("segments_2_lookup"), (std::vector<int64_t>{2, 4}));
    EXPECT_FALSE(s.truth("lookup_fire_data"));
    EXPECT_EQ(s.outputs(), (Strings{"Visio", ""}));
}

TEST(MainWindow, FolderRunsAndTheirMessages) {
    Recorder r;
    TempDir dir;
    auto w = make_screen(r, dir / "TW_settings.toml");
    // A folder holding only a .txt file, which is not a type to process.
    fs::create_directory(dir / "runs");
    write_file(dir / "runs" / "c.txt", "x");
    r.folders = {QString::fromStdString((dir / "runs").string())};
    click(*w, "button_Folder");
    click(*w, "cbo_excel");
    // Drops the folder dialog's record, so only the run's dialog is checked.
    r.shown.clear();
    w->run();
    // The run finds no files, writes these lines and shows one info dialog.
    EXPECT_EQ(status_lines(*w), (Strings{"No files found in folder to process.", "", "Error with Validation of Settings"}));
    EXPECT_EQ(r.shown, (std::vector<Shown>{{"info", "Error with settings",
                                            "No files to process. Check if input or output files are present.\n"}}));

    // A folder that is gone.
    r.shown.clear();
    fs::remove_all(dir / "runs");
    // The status box is not cleared between runs, so the gone folder's lines follow the three from
    // before, with no dialog record checked.
    w->run();
    EXPECT_EQ(status_lines(*w), (Strings{"No files found in folder to process.", "", "Error with Validation of Settings",
                                         "ERROR finding input, output, or H5 Files", "Error with Validation of Settings"}));

    // Files in listing order, letter case of the suffix ignored.
    fs::create_directory(dir / "runs");
    // a.out in lower case and B.PRN in upper case are both taken; c.txt is skipped.
    for (const char* n : {"a.out", "B.PRN", "c.txt"}) write_file(dir / "runs" / n, "x");
    w->run();
    ASSERT_EQ(r.monitor.size(), 1u);
    Strings expected;
    // Built from the same directory listing, whose order the filesystem decides, so the check does
    // not assume sorted names.
    for (const auto& e : fs::directory_iterator(dir / "runs"))
        if (e.path().extension() != ".txt") expected.push_back(e.path().string());
    // The record handed to the monitor and the window's own list hold the same paths.
    EXPECT_EQ(r.monitor[0].paths(), expected);
    EXPECT_EQ(w->ses_output_str(), expected);
}

// --------------------------------------------------------- settings file --

TEST(MainWindow, ClosingAsksAndSavesOnlyOnYes) {
    TempDir dir;
    const fs::path file = dir / "TW_settings.toml";
    // The quit question, each choice on its own line.
    const std::string question = "Click 'Yes' to quit and save the most recent settings.\n"
                                 "Click 'No' to exit without saving.\n"
                                 "Click 'Cancel' to return back to Tarnwick\n";
    Recorder r;
    auto w = make_screen(r, file);
    w->show();
    click(*w, "cbo_excel");
    // Backslashes and quotes test that the saved file escapes the path and reads it back
    // unchanged.
    type(*w, "path_file", R"(C:\Runs\"quoted" name.OUT)");

    // Cancel keeps the window open and writes no file.
    r.answer = QMessageBox::Cancel;
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(r.shown, (std::vector<Shown>{{"ask", "Quit Tarnwick?", question}}));

    write_file(file, "old = 1\n");
    // No closes the window and leaves the existing file as it was.
    r.answer = QMessageBox::No;
    EXPECT_TRUE(w->close());
    EXPECT_EQ(read_file(file), "old = 1\n");

    // Shown again after the earlier close, then resized so the saved geometry can be checked.
    w->show();
    w->resize(600, 800);
    r.answer = QMessageBox::Yes;
    EXPECT_TRUE(w->close());
    // Three questions were asked over the three closes, and no error dialog came.
    EXPECT_EQ(r.shown.size(), 3u);

    // The next start restores the choices and the size.
    Recorder r2;
    auto again = make_screen(r2, file);
    EXPECT_TRUE(r2.shown.empty());
    // Every value restored equals what the first window held at closing.
    EXPECT_EQ(again->vars(), w->vars());
    EXPECT_EQ(again->vars().path_file, R"(C:\Runs\"quoted" name.OUT)");
    EXPECT_EQ(again->size(), QSize(600, 800));
}

TEST(MainWindow, AFailedSaveIsShownAndTheWindowCloses) {
    TempDir dir;
    Recorder r;
    // The folder "gone" does not exist, so saving into it fails.
    auto w = make_screen(r, dir / "gone" / "TW_settings.toml");
    w->show();
    r.answer = QMessageBox::Yes;
    EXPECT_TRUE(w->close());
    // The quit question, then the error; close still returns true, so the window closes after the
    // failed save.
    ASSERT_EQ(r.shown.size(), 2u);
    EXPECT_EQ(r.shown[1].kind, "error");
    EXPECT_EQ(r.shown[1].title, "Error");
    EXPECT_EQ(r.shown[1].text.rfind("Failed to save settings: ", 0), 0u) << r.shown[1].text;
}

TEST(MainWindow, StartsFromTheSettingsFile) {
    TempDir dir;
    const fs::path file = dir / "TW_settings.toml";
    // gui_settings keys take the form "self." plus a widget name; an unknown name is ignored with
    // no dialog.
    write_file(file, R"(window_geometry = "700x900+5+6"
[gui_settings]
"self.cbo_visio" = "Visio"
"self.cbo_excel" = "Visio"
"self.ses" = "Files"
"self.path_visio" = "C:\\Templates\\a \"b\".vsdx"
"self.unknown" = "x"
[summary_settings]
lookup_fire_data = true
segments_2_lookup = [3, 5]
[directory_cache]
EXE = "/opt/ses"
)");
    Recorder r;
    auto w = make_screen(r, file);
    EXPECT_TRUE(r.shown.empty());
    const ScreenVars v = w->vars();
    EXPECT_EQ(v.cbo_visio, "Visio");
    // "Visio" is not a value the Excel box can take, so the box keeps its default and stays
    // unchecked.
    EXPECT_EQ(v.cbo_excel, "");  // another box's value: the default
    EXPECT_TRUE(widget(*w, "cbo_visio")->isChecked());
    EXPECT_FALSE(widget(*w, "cbo_excel")->isChecked());
    EXPECT_EQ(v.path_visio, R"(C:\Templates\a "b".vsdx)");
    EXPECT_TRUE(v.cbo_fire_segment);
    // The saved segment list [3, 5] comes back as the text "3, 5", and lookup_fire_data checks the
    // fire segment box.
    EXPECT_EQ(v.segment_numbers_str, "3, 5");
    EXPECT_EQ(*w->directory_cache().find("EXE"), "/opt/ses");
    // The size is the width and height of the geometry text, 700 by 900.
    EXPECT_EQ(w->size(), QSize(700, 900));
    // The rules ran on the restored values.
    EXPECT_TRUE(widget(*w, "cbo_compare")->isEnabled());
    // Visio was restored as checked, so its template entry is enabled.
    EXPECT_TRUE(widget<QLineEdit>(*w, "path_visio")->isEnabled());
    // The restored Files row disables the open box.
    EXPECT_FALSE(widget(*w, "cbo_visio_open_option")->isEnabled());
}

TEST(MainWindow, ABrokenSettingsFileIsReportedAndAppliedPartly) {
    TempDir dir;
    const fs::path file = dir / "TW_settings.toml";
    // gui_settings is a string instead of a table, while directory_cache is still well formed.
    write_file(file, "gui_settings = \"not a table\"\n[directory_cache]\nVisio = \"/t\"\n");
    Recorder r;
    auto w = make_screen(r, file);
    // One info dialog reports the error; loading goes on past the bad table.
    ASSERT_EQ(r.shown.size(), 1u);
    EXPECT_EQ(r.shown[0].kind, "info");
    EXPECT_EQ(r.shown[0].text.rfind("Error loading TW_settings.toml: ", 0), 0u) << r.shown[0].text;
    // No screen value was taken from the file, yet the cache entry was.
    EXPECT_EQ(w->vars(), ScreenVars{});
    EXPECT_EQ(*w->directory_cache().find("Visio"), "/t");
    // The dialog of the Visio template opens there.
    r.files.push_back("");
    w->select_files("Visio");
    EXPECT_EQ(r.shown.back(), (Shown{"open_file", "Select Visio Template File", "/t|Visio (*.vsdx)"}));
}

// A window geometry that the screens cannot show is refused with the loading
// dialog; the window keeps its default geometry and the rest of the file.
TEST(MainWindow, AGeometryTheScreenCannotShowIsRefused) {
    TempDir dir;
    Recorder plain;
    // A file that does not exist gives the default geometry to compare against.
    auto default_window = make_screen(plain, dir / "none.toml");
    const QSize default_size = default_window->size();
    default_window->show();
    // Both sizes are kept, since showing may change the window's size.
    const QSize default_shown = default_window->size();
    struct Case {
        const char* geometry;
        std::string reason;  // "" when it fits
    };
    // The recorder's screen is 1920 by 1040 at 0,0, hence the numbers in the reasons.
    const std::string larger = "is larger than the room the screen has (1920x1040)";
    const std::string outside = "lies outside the room the screen has (1920x1040+0+0)";
    // Refused when wider or taller than the screen, or when the window does not overlap it:
    // 700x900+1920+0 covers x from 1920 to 2620 and only touches the edge. 700x900+1900+-890
    // overlaps from x 1900 to 1920 and y 0 to 10, so it fits.
    const std::vector<Case> cases = {
        {"99999999x99999999+0+0", larger}, {"1921x900+0+0", larger},   {"700x1041+0+0", larger},
        {"700x900+1920+0", outside},       {"700x900+0+5000", outside}, {"700x900+-700+0", outside},
        {"1920x1040+0+0", ""},             {"700x900+1900+-890", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        const fs::path file = dir / "TW_settings.toml";
        // Each case rewrites the file with its geometry and an Excel value, which must load either
        // way.
        write_file(file, std::string("window_geometry = \"") + c.geometry +
                             "\"\n[gui_settings]\n\"self.cbo_excel\" = \"Excel\"\n");
        Recorder r;
        auto w = make_screen(r, file);
        EXPECT_EQ(w->vars().cbo_excel, "Excel");
        if (c.reason.empty()) {
            EXPECT_TRUE(r.shown.empty());
            const WindowGeometry g = *parse_geometry(c.geometry);
            // A fitting geometry sets the size from its parsed width and height.
            EXPECT_EQ(w->size(), QSize(g.width, g.height));
            continue;
        }
        // A refused geometry gives one info dialog, with an empty title, naming the geometry and
        // the reason.
        EXPECT_EQ(r.shown, (std::vector<Shown>{{"info", "",
                                                "Error loading TW_settings.toml: window_geometry \"" +
                                                    std::string(c.geometry) + "\" " + c.reason +
                                                    "; the window keeps its default size and position"}}));
        // The refused window keeps the default size, both before and after it is shown.
        EXPECT_EQ(w->size(), default_size);
        w->show();
        EXPECT_EQ(w->size(), default_shown);
    }
}

// Without a given screen the window measures the platform's own.
TEST(MainWindow, TheGeometryIsMeasuredOnThePlatformsScreen) {
    TempDir dir;
    const fs::path file = dir / "TW_settings.toml";
    write_file(file, "window_geometry = \"99999999x99999999+0+0\"\n");
    Recorder r;
    // The hooks then leave the screen area unset, so the window measures the platform's screens.
    r.platform_screen = true;
    auto w = make_screen(r, file);
    // The test measures the same area, so the message can show its real width and height.
    const QRect area = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    ASSERT_EQ(r.shown.size(), 1u);
    EXPECT_EQ(r.shown[0].text, "Error loading TW_settings.toml: window_geometry \"99999999x99999999+0+0\" is larger "
                               "than the room the screen has (" + std::to_string(area.width()) + "x" +
                                   std::to_string(area.height()) + "); the window keeps its default size and position");
    // The oversized geometry was refused, so the width stays far below what the file asked for.
    EXPECT_LT(w->width(), 99999999);
}

// ------------------------------------------------------------ keyboard --

// With every frame enabled, Tab visits every button, check box, entry and the
// status box, and one radio button of each group; the arrow keys move within
// a group (up and down in a column, left and right in a row).
TEST(MainWindow, EveryControlIsReachableByKeyboard) {
    Recorder r;
    TempDir dir;
    auto w = make_screen(r, dir / "TW_settings.toml");
    // Input files enable the executable group, Files the analyses, Visio and summary their groups,
    // so every control is enabled.
    click(*w, "file_type_input_file");
    click(*w, "ses_Files");
    click(*w, "cbo_visio");
    click(*w, "cbo_summary");
    w->show();
    // The window is made active so focus changes by keyboard take effect.
    QApplication::setActiveWindow(w.get());
    w->activateWindow();
    // Tab starts from the first file type radio.
    widget(*w, "file_type_input_file")->setFocus();

    std::set<QWidget*> reached;
    // Sends a key press and release to the focused widget, then notes which widget holds focus
    // after it.
    auto press = [&](int key) {
        QWidget* f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(f, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(f, &up);
        reached.insert(QApplication::focusWidget());
    };
    reached.insert(QApplication::focusWidget());
    // The set keeps each widget once, so passes that wrap round the tab chain add nothing.
    for (int i = 0; i < 60; ++i) press(Qt::Key_Tab);
    // Within each radio group, the arrow keys.
    for (const char* first : {"file_type_input_file", "ses_Files", "rbo_time_end", "conversion_none"}) {
        widget(*w, first)->setFocus();
        reached.insert(QApplication::focusWidget());
        for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
        widget(*w, first)->setFocus();
        for (int i = 0; i < 3; ++i) press(Qt::Key_Right);
    }
    std::vector<std::string> missed;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                             qobject_cast<QPlainTextEdit*>(c);
        // Each enabled button, entry or text box never reached is listed by name and, for buttons,
        // its text; disabled controls are not expected to take focus.
        if (control && c->isEnabled() && !reached.count(c))
            missed.push_back(c->objectName().toStdString() + " '" +
                             (qobject_cast<QAbstractButton*>(c) ? qobject_cast<QAbstractButton*>(c)->text().toStdString() : "") + "'");
    }
    EXPECT_TRUE(missed.empty()) << ::testing::PrintToString(missed);
    // No to the quit question, so closing saves no settings file.
    r.answer = QMessageBox::No;
    w->close();
}

}  // namespace
