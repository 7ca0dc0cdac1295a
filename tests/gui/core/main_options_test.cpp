// The main window's choices without the window: the output sequence of a run,
// the segment numbers text, the files of each selection mode and the checks
// of a run's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run/run_test_util.h"
#include "gui/TW_GUI_main_options.h"
#include "gui/TW_GUI_main_run.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;
using Strings = std::vector<std::string>;

namespace {

// Each choice set to the value it carries when ticked. cbo_envelope and file_type stay at their
// defaults, so output_file input is used.
ScreenVars every_product_on() {
    ScreenVars v;
    v.cbo_visio = "Visio";
    v.cbo_excel = "Excel";
    v.cbo_route = "Route";
    v.cbo_tw_file = "H5_file";
    v.cbo_summary = "Summary";
    v.cbo_compare = "Compare";
    v.cbo_average = "Average";
    v.cbo_pdf = "visio_2_pdf";
    v.cbo_png = "visio_2_png";
    v.cbo_svg = "visio_2_svg";
    v.cbo_visio_open_option = "visio_open";
    v.cbo_plots = "Plots";
    v.cbo_plots_pdf = "plots_2_pdf";
    v.cbo_plots_png = "plots_2_png";
    return v;
}

// The output list follows a fixed order, not the order of the fields. "visio_open" comes last, and
// only when the second argument enables it.
TEST(OutputSequence, FixedOrderEmptyValuesDroppedOpenInVisioOnlyWhenEnabled) {
    const ScreenVars all = every_product_on();
    EXPECT_EQ(output_sequence(all, true),
              (Strings{"Excel", "Visio", "Summary", "Route", "Compare", "Average", "H5_file", "visio_2_pdf", "visio_2_png",
                       "visio_2_svg", "Plots", "plots_2_pdf", "plots_2_png", "visio_open"}));
    EXPECT_EQ(output_sequence(all, false),
              (Strings{"Excel", "Visio", "Summary", "Route", "Compare", "Average", "H5_file", "visio_2_pdf", "visio_2_png",
                       "visio_2_svg", "Plots", "plots_2_pdf", "plots_2_png"}));

    // H5 files as input: the H5 product is not offered.
    ScreenVars h5 = all;
    h5.file_type = "H5_file";
    // "H5_file" disappears when the input is already H5 files; every other item keeps its place.
    EXPECT_EQ(output_sequence(h5, false), (Strings{"Excel", "Visio", "Summary", "Route", "Compare", "Average",
                                                   "visio_2_pdf", "visio_2_png", "visio_2_svg", "Plots", "plots_2_pdf",
                                                   "plots_2_png"}));

    // An enabled "Open in Visio" that is off still adds its empty value.
    ScreenVars v;
    v.cbo_visio = "Visio";
    // Enabled but unticked, "Open in Visio" still adds its empty value "", so the list is
    // {"Visio", ""}.
    EXPECT_EQ(output_sequence(v, true), (Strings{"Visio", ""}));
    EXPECT_EQ(output_sequence(ScreenVars{}, false), Strings{});

    // A PDF left on while Visio is off is still asked for.
    ScreenVars pdf;
    pdf.cbo_pdf = "visio_2_pdf";
    // Products are not tied to one another here: "visio_2_pdf" is listed without "Visio".
    EXPECT_EQ(output_sequence(pdf, false), (Strings{"visio_2_pdf"}));
}

// Parsing is all or nothing: any empty piece, stray comma, fraction, inner blank, lone sign, or
// value too large for int64_t gives nullopt. Blank text gives an empty list. Surrounding blanks
// are trimmed, and a leading + or - is accepted.
TEST(SegmentNumbers, CommaSeparatedWholeNumbers) {
    struct Case {
        const char* text;
        std::optional<std::vector<int64_t>> numbers;
    };
    const Case cases[] = {
        {"2, 4, 6", std::vector<int64_t>{2, 4, 6}},
        {"2,4", std::vector<int64_t>{2, 4}},
        {"  7  ", std::vector<int64_t>{7}},
        {"+3, -4", std::vector<int64_t>{3, -4}},
        {"", std::vector<int64_t>{}},
        {"   ", std::vector<int64_t>{}},
        {"2,,4", std::nullopt},
        {"2, x", std::nullopt},
        {"2,", std::nullopt},
        {",2", std::nullopt},
        {"1.5", std::nullopt},
        {"2 4", std::nullopt},
        {"-", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_segment_numbers(c.text), c.numbers);
    }
    // Numbers are written joined by ", "; an empty list gives empty text.
    EXPECT_EQ(segment_numbers_text({2, 4}), "2, 4");
    EXPECT_EQ(segment_numbers_text({}), "");
}

// Suffixes are compared without regard to case and must end the name: output_file takes .out/.prn,
// input_file .inp/.ses, H5_file .h5. An unknown type or an empty name matches nothing.
TEST(SuffixMatch, LetterCaseDoesNotMatter) {
    struct Case {
        const char* name;
        const char* type;
        bool match;
    };
    const Case cases[] = {
        {"a.out", "output_file", true},   {"B.PRN", "output_file", true},   {"c.Prn", "output_file", true},
        {"c.txt", "output_file", false},  {"a.OUT.bak", "output_file", false}, {"a.inp", "input_file", true},
        {"a.Ses", "input_file", true},    {"a.out", "input_file", false},   {"r.h5", "H5_file", true},
        {"r.H5", "H5_file", true},        {"r.h55", "H5_file", false},      {"a.out", "bogus", false},
        {"", "output_file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.type);
        EXPECT_EQ(matches_file_type(c.name, c.type), c.match);
    }
}

// In folder mode only the regular files directly in the folder that match the type are kept. The
// sub.OUT folder is skipped although its name matches, and inner.OUT is not reached because
// subfolders are not walked.
TEST(FilesToProcess, FolderMatchingRegularFilesInListingOrder) {
    TempDir dir;
    for (const char* name : {"a.out", "B.PRN", "c.txt", "d.OuT", "e.h5", "f.inp"}) write_file(dir / name, "x");
    fs::create_directory(dir / "sub.OUT");
    write_file(dir / "sub.OUT" / "inner.OUT", "x");

    ScreenVars v;
    v.ses = "Folder";
    v.path_folder = dir.path.string();
    v.file_type = "output_file";
    LineSink sink;
    const Strings files = get_files_2_process_in_str(v, &sink);

    // The order is the folder listing's.
    Strings expected;
    // The expected list is built from the same directory iteration, because the listing order is
    // not sorted and differs between file systems.
    for (const auto& e : fs::directory_iterator(dir.path)) {
        const std::string n = e.path().filename().string();
        if (n == "a.out" || n == "B.PRN" || n == "d.OuT") expected.push_back(e.path().string());
    }
    EXPECT_EQ(files, expected);
    // A folder with matches writes no status line.
    EXPECT_TRUE(sink.lines.empty());

    v.file_type = "H5_file";
    EXPECT_EQ(get_files_2_process_in_str(v, &sink), (Strings{(dir / "e.h5").string()}));

    // No match: an empty list and the status line.
    v.file_type = "input_file";
    // With f.inp gone, nothing matches input_file; the earlier calls left the sink empty, so only
    // these two lines are in it.
    fs::remove(dir / "f.inp");
    EXPECT_EQ(get_files_2_process_in_str(v, &sink), Strings{});
    EXPECT_EQ(sink.lines, (Strings{"No files found in folder to process.", ""}));

    // A folder that cannot be listed.
    v.path_folder = (dir / "missing").string();
    // A missing folder, or an empty path, makes listing fail with std::runtime_error instead of
    // returning an empty list.
    EXPECT_THROW(get_files_2_process_in_str(v, &sink), std::runtime_error);
    v.path_folder = "";
    EXPECT_THROW(get_files_2_process_in_str(v, &sink), std::runtime_error);
}

TEST(FilesToProcess, OneFileAndManyFiles) {
    ScreenVars v;
    v.path_file = "";
    // The default mode returns path_file as it stands, even when empty, as a one-element list.
    // Validation later refuses that "" for its extension.
    EXPECT_EQ(get_files_2_process_in_str(v, nullptr), Strings{""});  // one empty path
    v.path_file = "/r/a.OUT";
    v.path_files = "/r/x.OUT; /r/y.OUT";
    EXPECT_EQ(get_files_2_process_in_str(v, nullptr), Strings{"/r/a.OUT"});
    v.ses = "Files";
    EXPECT_EQ(get_files_2_process_in_str(v, nullptr), (Strings{"/r/x.OUT", "/r/y.OUT"}));
    // Only "; " separates in "Files" mode, so a bare semicolon stays inside the path.
    v.path_files = "/r/a;b.OUT";  // only "; " separates
    EXPECT_EQ(get_files_2_process_in_str(v, nullptr), (Strings{"/r/a;b.OUT"}));
    v.path_files = "";
    EXPECT_EQ(get_files_2_process_in_str(v, nullptr), Strings{""});
}

// The envelope's limit fields: blank ones give no criterion; anything but a
// number not below zero names its field.
TEST(EnvelopeLimits, FromTheTwoFields) {
    using Limits = std::vector<std::pair<std::string, double>>;
    struct Case {
        const char* velocity;
        const char* temperature;
        std::optional<Limits> limits;
        const char* refused;
    };
    // Blank fields add nothing, values are trimmed, and zero is accepted. A negative value, a unit
    // after the number, or "inf" is refused, and the refused field's name is reported.
    const Case cases[] = {
        {"", "", Limits{}, ""},
        {"2200", "", Limits{{"Air_Velocity", 2200}}, ""},
        {" 11.5 ", "60", Limits{{"Air_Velocity", 11.5}, {"Air_Temp", 60}}, ""},
        {"", "0", Limits{{"Air_Temp", 0}}, ""},
        {"fast", "60", std::nullopt, "velocity"},
        {"11", "-5", std::nullopt, "temperature"},
        {"11", "60 C", std::nullopt, "temperature"},
        {"inf", "", std::nullopt, "velocity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.velocity) + " | " + c.temperature);
        ScreenVars v;
        v.envelope_velocity_limit = c.velocity;
        v.envelope_temperature_limit = c.temperature;
        std::string refused;
        EXPECT_EQ(envelope_limits(v, &refused), c.limits);
        EXPECT_EQ(refused, c.refused);
    }
    // With Envelope, the run's record holds them as its criteria; a limit that
    // is not a number is refused by the window's checks.
    ScreenVars v;
    v.envelope_velocity_limit = "2200";
    Settings s = build_run_settings({"/r/a.OUT", "/r/b.OUT"}, v, {"Envelope"}, {});
    // Only with Envelope does the record get 'criteria', as [name, value] pairs; 2200 is written
    // back as 2200.0.
    EXPECT_EQ(s.at("criteria").repr(), "[['Air_Velocity', 2200.0]]");
    EXPECT_TRUE(validate_screen_settings(s, v).valid);
    EXPECT_FALSE(build_run_settings({"/r/a.OUT"}, v, {"Excel"}, {}).has("criteria"));
    v.envelope_velocity_limit = "x";
    // A refused limit leaves 'criteria' out of the record, and the window's checks then report the
    // field.
    Settings bad = build_run_settings({"/r/a.OUT", "/r/b.OUT"}, v, {"Envelope"}, {});
    EXPECT_FALSE(bad.has("criteria"));
    const ScreenVerdict verdict = validate_screen_settings(bad, v);
    EXPECT_FALSE(verdict.valid);
    EXPECT_EQ(verdict.lines, "Specify a number not below zero for the envelope's velocity limit\n");
}

// The Envelope box: cleared with the one-file row, H5 files on with it.
TEST(OptionRules, EnvelopeWithSeveralFilesTurnsH5On) {
    ScreenVars v;
    WidgetStates s;
    v.ses = "Files";
    v.cbo_envelope = "Envelope";
    // With several files and Envelope ticked, the analysis state is set and the H5 product is
    // forced on. Returning to the one-file mode clears Envelope and turns the analysis state off.
    update_output_options(v, s);
    EXPECT_TRUE(s.analysis);
    EXPECT_EQ(v.cbo_tw_file, "H5_file");
    EXPECT_EQ(output_sequence(v, false), (Strings{"Envelope", "H5_file"}));
    v.ses = "File";
    update_output_options(v, s);
    EXPECT_FALSE(s.analysis);
    EXPECT_EQ(v.cbo_envelope, "");
}

TEST(RunRecord, KeysInOrderWithTheWindowValues) {
    ScreenVars v;
    v.path_visio = "/t/template.vsdx";
    v.conversion = "IP_TO_SI";
    v.path_exe = "/bin/ses";
    v.cbo_fire_segment = true;
    // The fifth argument fills 'plot_segments'. cbo_fire_segment becomes the truth
    // 'lookup_fire_data', and with no specified time chosen, 'simtime' is the number -1.
    const Settings s = build_run_settings({"/r/a.OUT"}, v, {"Excel"}, {2, 4}, {7, -3});
    Strings keys;
    // Iteration gives the keys in the order they were inserted, which this test fixes.
    for (const auto& kv : s) keys.push_back(kv.first);
    EXPECT_EQ(keys, (Strings{"ses_output_str", "visio_template", "simtime", "conversion", "output", "file_type",
                             "path_exe", "lookup_fire_data", "segments_2_lookup", "plot_segments"}));
    EXPECT_EQ(s.wholes("plot_segments"), (std::vector<int64_t>{7, -3}));
    EXPECT_EQ(s.paths(), Strings{"/r/a.OUT"});
    EXPECT_EQ(s.text("visio_template"), "/t/template.vsdx");
    EXPECT_EQ(s.number("simtime"), -1);
    EXPECT_EQ(s.text("conversion"), "IP_TO_SI");
    EXPECT_EQ(s.outputs(), Strings{"Excel"});
    EXPECT_EQ(s.file_type(), "output_file");
    EXPECT_EQ(s.text("path_exe"), "/bin/ses");
    EXPECT_TRUE(s.truth("lookup_fire_data"));
    EXPECT_EQ(s.wholes("segments_2_lookup"), (std::vector<int64_t>{2, 4}));
}

// ------------------------------------------------------------ validation --

struct ValidationCase {
    // Defaults describe a valid one-printout case, so each entry states only what differs, in
    // field order.
    const char* name = "";
    Strings files = {};
    Strings outputs = {};
    std::string file_type = "output_file";
    std::string template_path = "/t/t.vsdx";
    std::string rbo_time = "end";
    std::string user_time = "";
    std::string exe = "";
    // Messages are concatenated, each with its own newline, in the fixed order shown by the last
    // case.
    std::string lines = "";          // the collected messages; empty when valid
    Strings invalid_files = {};
    // Expected parallel processing flag; only Summary alone of H5 files turns it off.
    bool parallel = true;
    std::optional<std::string> simtime_text = std::nullopt;  // a stored typed time
    Strings outputs_after = {};      // when it differs from `outputs`
};

// The executable is a real file in a temporary folder, so the "exists" check passes where a case
// uses it. The time is accepted only as a whole number not below zero with no blanks; it is then
// stored as text, and refused times leave simtime -1. Average appends "H5_file" unless the input
// is already H5. Compare needs exactly two files.
TEST(ScreenValidation, EveryCheck) {
    TempDir dir;
    const std::string exe = (dir / "SES.EXE").string();
    write_file(exe, "x");
    const std::vector<ValidationCase> cases = {
        {"one output file", {"/r/a.OUT"}, {"Excel"}},
        {"wrong kind for input", {"/r/a.OUT"}, {"Excel"}, "input_file", "", "end", "", exe,
         "Invalid file extensions to progress.\n", {"/r/a.OUT"}},
        {"empty one-file path", {""}, {"Excel"}, "output_file", "", "end", "", "",
         "Invalid file extensions to progress.\n", {""}},
        {"no files", {}, {"Excel"}, "output_file", "", "end", "", "",
         "No files to process. Check if input or output files are present.\n"},
        {"visio without template", {"/r/a.OUT"}, {"Visio"}, "output_file", "", "end", "", "",
         "No Visio Template File is Specified. \n"},
        {"specified time 600", {"/r/a.OUT"}, {"Visio"}, "output_file", "/t/t.vsdx", "user_time", "600", "", "", {},
         true, "600"},
        {"specified time 600.5", {"/r/a.OUT"}, {"Visio"}, "output_file", "/t/t.vsdx", "user_time", "600.5", "",
         "Specify a number for Visio's Simulation Time\n"},
        {"specified time -1", {"/r/a.OUT"}, {"Visio"}, "output_file", "/t/t.vsdx", "user_time", "-1", "",
         "Specify a number for Visio's Simulation Time\n"},
        {"specified time empty", {"/r/a.OUT"}, {"Visio"}, "output_file", "/t/t.vsdx", "user_time", "", "",
         "Specify a number for Visio's Simulation Time\n"},
        {"specified time with blank", {"/r/a.OUT"}, {"Visio"}, "output_file", "/t/t.vsdx", "user_time", " 600", "",
         "Specify a number for Visio's Simulation Time\n"},
        {"time ignored without Visio", {"/r/a.OUT"}, {"Excel"}, "output_file", "", "user_time", "abc"},
        {"input without executable", {"/r/a.INP"}, {"Excel"}, "input_file", "", "end", "", "",
         "Select an SES executable to perform simulations.\n"},
        {"input with missing executable", {"/r/a.INP"}, {"Excel"}, "input_file", "", "end", "", "/nowhere/SES.EXE",
         "Select an SES executable to perform simulations.\n"},
        {"input with executable", {"/r/a.INP", "/r/b.ses"}, {"Excel"}, "input_file", "", "end", "", exe},
        {"compare one", {"/r/a.OUT"}, {"Compare"}, "output_file", "", "end", "", "",
         "Need excatly 2 files to compare files.\n"},
        {"compare three", {"/r/a.OUT", "/r/b.OUT", "/r/c.OUT"}, {"Compare"}, "output_file", "", "end", "", "",
         "Need excatly 2 files to compare files.\n"},
        {"compare two", {"/r/a.OUT", "/r/b.OUT"}, {"Compare"}},
        {"average one", {"/r/a.OUT"}, {"Average"}, "output_file", "", "end", "", "",
         "Need at least 2 files to for average analysis.\n", {}, true, std::nullopt, {"Average", "H5_file"}},
        {"average two", {"/r/a.OUT", "/r/b.OUT"}, {"Average"}, "output_file", "", "end", "", "", "", {}, true,
         std::nullopt, {"Average", "H5_file"}},
        {"average with H5 already", {"/r/a.h5", "/r/b.h5"}, {"Average", "H5_file"}, "H5_file"},
        {"summary alone of H5 files", {"/r/a.h5", "/r/b.h5"}, {"Summary"}, "H5_file", "", "end", "", "", "", {},
         false},
        {"summary and excel of H5 files", {"/r/a.h5", "/r/b.h5"}, {"Summary", "Excel"}, "H5_file"},
        {"summary alone of printouts", {"/r/a.OUT", "/r/b.OUT"}, {"Summary"}},
        // The window's choices give known names only; a record holding others is refused.
        {"an unknown output item", {"/r/a.OUT"}, {"Excel", "Exel"}, "output_file", "", "end", "", "",
         "Unknown output 'Exel'; known: Excel, Visio, Summary, Route, Compare, Average, Envelope, H5_file, visio_2_pdf, "
         "visio_2_png, visio_2_svg, visio_open, Plots, plots_2_pdf, plots_2_png, tw_file, test_output_files, ''\n"},
        {"an unknown file kind", {"/r/a.OUT"}, {"Excel"}, "Output", "", "end", "", "",
         "Invalid file extensions to progress.\nUnknown file_type 'Output'; known: input_file, output_file, H5_file\n",
         {"/r/a.OUT"}},
        {"every failure, in order", {"/r/a.h5"}, {"Visio", "Compare", "Average"}, "input_file", "", "user_time", "x",
         "", 
         "No Visio Template File is Specified. \nSpecify a number for Visio's Simulation Time\n"
         "Select an SES executable to perform simulations.\nInvalid file extensions to progress.\n"
         "Need at least 2 files to for average analysis.\nNeed excatly 2 files to compare files.\n",
         {"/r/a.h5"}, true, std::nullopt, {"Visio", "Compare", "Average", "H5_file"}},
    };
    // Each case sets only the window fields it varies, builds the record from them, and checks it
    // with the same window values.
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenVars v;
        v.file_type = c.file_type;
        v.path_visio = c.template_path;
        v.path_exe = c.exe;
        v.rbo_time = c.rbo_time;
        v.user_time = c.user_time;
        Settings s = build_run_settings(c.files, v, c.outputs, {});
        const ScreenVerdict verdict = validate_screen_settings(s, v);
        // A case is valid exactly when it expects no messages.
        EXPECT_EQ(verdict.valid, c.lines.empty());
        EXPECT_EQ(verdict.lines, c.lines);
        EXPECT_EQ(verdict.invalid_files, c.invalid_files);
        EXPECT_EQ(verdict.parallel_process_files, c.parallel);
        if (c.simtime_text) {
            ASSERT_TRUE(s.at("simtime").is_text());
            EXPECT_EQ(s.text("simtime"), *c.simtime_text);
        } else {
            EXPECT_EQ(s.number("simtime"), -1);
        }
        // Validation may change the record's outputs; the default expectation is that they stay as
        // given.
        EXPECT_EQ(s.outputs(), c.outputs_after.empty() ? c.outputs : c.outputs_after);
    }
    // The text is a heading line followed by one path per line, with no trailing newline.
    EXPECT_EQ(invalid_files_text({"/r/a.OUT", "/r/b.OUT"}),
              "The following files have invalid extensions for the selected file type:\n/r/a.OUT\n/r/b.OUT");
}

}  // namespace
