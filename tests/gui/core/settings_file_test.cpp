// The settings file of the main window, read and written without the window.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "gui/TW_GUI_settings_file.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

// Every variable away from its default; the paths hold the characters that a
// TOML writer must escape.
ScreenVars unusual_vars() {
    ScreenVars v;
    v.cbo_visio = "Visio";
    v.cbo_excel = "Excel";
    v.cbo_route = "Route";
    v.cbo_tw_file = "H5_file";
    v.cbo_summary = "Summary";
    v.conversion = "SI_TO_IP";
    v.cbo_compare = "Compare";
    v.cbo_average = "";
    v.file_type = "input_file";
    v.ses = "Folder";
    // Backslashes and embedded double quotes both need escaping in a TOML basic string, so this
    // path checks that the writer escapes them and the reader turns them back.
    v.path_file = R"(C:\Runs\case "one"\a.INP)";
    v.path_files = R"(C:\Runs\a.INP; C:\Runs\b 'quoted'.INP)";
    // Mixes a tab, non-ASCII UTF-8 bytes and a trailing backslash, which would escape the closing
    // quote if it were written as it stands.
    v.path_folder = "/runs/tab\there/\xC3\xA9t\xC3\xA9 \\ end\\";
    v.path_exe = R"(\\server\share\SES 4.1.exe)";
    // Three double quotes in a row would end a TOML multi-line string, so the writer must escape
    // them here too.
    v.path_visio = "/t/\"\"\"triple.vsdx";
    v.rbo_time = "user_time";
    v.user_time = "600";
    v.cbo_visio_open_option = "visio_open";
    v.cbo_pdf = "visio_2_pdf";
    v.cbo_png = "visio_2_png";
    v.cbo_svg = "visio_2_svg";
    // The only boolean variable; the document must hold it as a TOML boolean, not as a string, as
    // checked further down.
    v.cbo_fire_segment = true;
    // Also feeds summary_settings.segments_2_lookup, so the round trip must give both the text and
    // the integer array {2, 4}.
    v.segment_numbers_str = "2, 4";
    v.cbo_envelope = "Envelope";
    v.envelope_velocity_limit = "2200";
    v.envelope_temperature_limit = "60.5";
    v.cbo_plots = "Plots";
    v.cbo_plots_pdf = "plots_2_pdf";
    v.cbo_plots_png = "plots_2_png";
    v.plot_segments_str = "7, -3";
    return v;
}

TEST(SettingsFile, RoundTripKeepsEveryValue) {
    TempDir dir;
    const fs::path file = dir / "TW_settings.toml";
    const ScreenVars v = unusual_vars();
    DirectoryCache cache;
    cache.set("output_file", R"(C:\Runs\out "x")");
    cache.set("EXE", "/opt/ses");
    // A negative y offset is kept; it is written as "+-8", so the sign always follows a plus.
    save_settings_file(file, v, cache, {640, 800, 10, -8});

    const LoadedScreenFile back = load_settings_file(file);
    ASSERT_FALSE(back.error) << *back.error;
    // Relies on ScreenVars equality comparing every field, so one value lost anywhere in the save
    // or load fails here.
    EXPECT_EQ(back.file.vars, v);
    EXPECT_EQ(back.file.directory_cache.size(), 2u);
    EXPECT_EQ(*back.file.directory_cache.find("output_file"), R"(C:\Runs\out "x")");
    EXPECT_EQ(*back.file.directory_cache.find("EXE"), "/opt/ses");
    ASSERT_TRUE(back.file.geometry);
    EXPECT_EQ(*back.file.geometry, (WindowGeometry{640, 800, 10, -8}));
    // The saved file carries a summary_settings table derived from the window's fire flag and
    // segment text, not given separately to the save.
    EXPECT_TRUE(back.file.summary_settings.lookup_fire_data);
    EXPECT_EQ(back.file.summary_settings.segments_2_lookup, (std::vector<int64_t>{2, 4}));

    // The document names every variable in the window's order, the fire flag as a boolean.
    const std::string doc = read_file(file);
    // Each search starts where the previous name was found, so a name that appears earlier than
    // the one before it is not found and the order check fails.
    size_t at = 0;
    for (const ScreenSetting& s : screen_settings()) {
        const size_t next = doc.find("\"self." + std::string(s.name) + "\" = ", at);
        ASSERT_NE(next, std::string::npos) << s.name;
        at = next;
    }
    EXPECT_NE(doc.find("\"self.cbo_fire_segment\" = true"), std::string::npos);
    EXPECT_NE(doc.find("\"self.segment_numbers_str\" = \"2, 4\""), std::string::npos);
    EXPECT_NE(doc.find("\"self.cbo_plots\" = \"Plots\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"self.plot_segments_str\" = \"7, -3\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("segments_2_lookup = [ 2, 4 ]"), std::string::npos) << doc;
    EXPECT_NE(doc.find("window_geometry = \"640x800+10+-8\""), std::string::npos) << doc;
}

// The segment array is written from the window's text and read back as the
// text of its numbers.
TEST(SettingsFile, SegmentArrayIsWrittenFromTheTextAndReadBack) {
    // text is the window's segment text, line is the whole line expected in the file (newlines on
    // both sides so no longer line matches), and back is the text after reloading.
    struct Case {
        const char* text;
        const char* line;
        const char* back;
    };
    // Spaces, tabs and a leading plus are dropped: " -3 ,+7,\t0 " gives the array [ -3, 7, 0 ],
    // which reads back as "-3, 7, 0"; empty text gives an empty array.
    const Case cases[] = {
        {"7", "\nsegments_2_lookup = [ 7 ]\n", "7"},
        {" -3 ,+7,\t0 ", "\nsegments_2_lookup = [ -3, 7, 0 ]\n", "-3, 7, 0"},
        {"", "\nsegments_2_lookup = []\n", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScreenVars v;
        v.segment_numbers_str = c.text;
        // Every case saves to the same path, so each save replaces the file of the case before.
        save_settings_file(dir / "s.toml", v, {}, {550, 790, 0, 0});
        EXPECT_NE(read_file(dir / "s.toml").find(c.line), std::string::npos) << read_file(dir / "s.toml");
        const LoadedScreenFile back = load_settings_file(dir / "s.toml");
        ASSERT_FALSE(back.error) << *back.error;
        EXPECT_EQ(back.file.vars.segment_numbers_str, c.back);
    }
}

// "2, x" has a part that is not an integer, so the whole list is refused, not only that part; the
// empty array then replaces the text on loading.
TEST(SettingsFile, SegmentTextThatIsNoListIsSavedWithAnEmptyArrayAndComesBackEmpty) {
    TempDir dir;
    ScreenVars v;
    v.segment_numbers_str = "2, x";
    save_settings_file(dir / "s.toml", v, {}, {550, 790, 0, 0});
    EXPECT_NE(read_file(dir / "s.toml").find("segments_2_lookup = []"), std::string::npos);
    const LoadedScreenFile back = load_settings_file(dir / "s.toml");
    ASSERT_FALSE(back.error);
    EXPECT_EQ(back.file.vars.segment_numbers_str, "");
}

// Writes the given text as the settings file and loads it with no screen area, so no geometry is
// checked against a screen.
LoadedScreenFile load_text(const TempDir& dir, const std::string& text) {
    write_file(dir / "TW_settings.toml", text);
    return load_settings_file(dir / "TW_settings.toml");
}

TEST(SettingsFile, EntriesThatKeepTheDefault) {
    TempDir dir;
    // Empty strings for the radio groups, an unknown name, a name without the "self." prefix, a
    // string for the boolean flag and an unrelated table are all passed over with no error; only
    // cbo_excel is applied.
    const LoadedScreenFile r = load_text(dir, R"(
[gui_settings]
"self.file_type" = ""
"self.ses" = ""
"self.rbo_time" = ""
"self.cbo_excel" = "Excel"
"self.unknown" = 5
"cbo_route" = "Route"
"self.cbo_fire_segment" = ""
[other_table]
x = 1
)");
    ASSERT_FALSE(r.error) << *r.error;
    ScreenVars expected;
    expected.cbo_excel = "Excel";
    EXPECT_EQ(r.file.vars, expected);
    // A file without directory_cache or window_geometry gives an empty cache and no geometry, not
    // an error.
    EXPECT_TRUE(r.file.directory_cache.empty());
    EXPECT_FALSE(r.file.geometry);
}

// A check box takes only its own on-value, a radio group only its values.
TEST(SettingsFile, ValuesOfOtherWidgetsAreRefused) {
    TempDir dir;
    // cbo_excel accepts only "Excel", so "Visio" is refused there but taken by cbo_visio; the same
    // holds for cbo_route, cbo_tw_file and cbo_pdf. "bogus" and "IP_TO_XX" are not values of their
    // groups, while path_file takes any text.
    const LoadedScreenFile r = load_text(dir, R"(
[gui_settings]
"self.cbo_excel" = "Visio"
"self.cbo_visio" = "Visio"
"self.cbo_route" = "Excel"
"self.cbo_tw_file" = "yes"
"self.cbo_pdf" = "visio_2_svg"
"self.cbo_visio_open_option" = "visio_open"
"self.file_type" = "bogus"
"self.ses" = "Files"
"self.conversion" = "IP_TO_XX"
"self.rbo_time" = "user_time"
"self.path_file" = "anything goes.OUT"
)");
    // Refused values are dropped quietly; they do not make the load fail.
    ASSERT_FALSE(r.error) << *r.error;
    ScreenVars expected;
    expected.cbo_visio = "Visio";
    expected.cbo_visio_open_option = "visio_open";
    expected.ses = "Files";
    expected.rbo_time = "user_time";
    expected.path_file = "anything goes.OUT";
    EXPECT_EQ(r.file.vars, expected);
}

TEST(SettingsFile, FireFlagAndSegmentsFromTheSummarySettings) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        bool fire;
        const char* segments;
    };
    // The fire flag is true when either table says true. A segments_2_lookup array replaces the
    // window's text, joined with ", ", and without the array the text stays as written, even when
    // it is no list.
    const Case cases[] = {
        {"summary true wins", "[gui_settings]\n\"self.cbo_fire_segment\" = false\n[summary_settings]\nlookup_fire_data = true\n",
         true, ""},
        {"gui true kept", "[gui_settings]\n\"self.cbo_fire_segment\" = true\n[summary_settings]\nlookup_fire_data = false\n",
         true, ""},
        {"both false", "[summary_settings]\nlookup_fire_data = false\n", false, ""},
        {"array replaces text", "[gui_settings]\n\"self.segment_numbers_str\" = \"9\"\n[summary_settings]\nsegments_2_lookup = [2,4]\n",
         false, "2, 4"},
        {"empty array empties text", "[gui_settings]\n\"self.segment_numbers_str\" = \"9\"\n[summary_settings]\nsegments_2_lookup = []\n",
         false, ""},
        {"no array keeps text", "[gui_settings]\n\"self.segment_numbers_str\" = \"9, x\"\n", false, "9, x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedScreenFile r = load_text(dir, c.text);
        ASSERT_FALSE(r.error) << *r.error;
        EXPECT_EQ(r.file.vars.cbo_fire_segment, c.fire);
        EXPECT_EQ(r.file.vars.segment_numbers_str, c.segments);
    }
}

// A broken file: what came before the failure stays, the rest keeps its defaults.
TEST(SettingsFile, BrokenFilesApplyPartly) {
    TempDir dir;
    {
        SCOPED_TRACE("not TOML");
        const LoadedScreenFile r = load_text(dir, "[gui_settings\n\"self.cbo_excel\" = \"Excel\"\n");
        ASSERT_TRUE(r.error);
        EXPECT_NE(r.error->find("line 1"), std::string::npos) << *r.error;
        EXPECT_EQ(r.file.vars, ScreenVars{});
    }
    {
        SCOPED_TRACE("gui_settings not a table");
        // gui_settings being a number fails only that table; directory_cache is still read, so the
        // tables are handled apart from each other.
        const LoadedScreenFile r = load_text(dir, "gui_settings = 3\n[directory_cache]\nEXE = \"/opt/ses\"\n");
        ASSERT_TRUE(r.error);
        EXPECT_NE(r.error->find("gui_settings"), std::string::npos) << *r.error;
        EXPECT_EQ(r.file.vars, ScreenVars{});
        ASSERT_NE(r.file.directory_cache.find("EXE"), nullptr);
        EXPECT_EQ(*r.file.directory_cache.find("EXE"), "/opt/ses");
    }
    {
        SCOPED_TRACE("a value of another kind stops in file order");
        // Within gui_settings, entries apply in the order of the file, and the first value of the
        // wrong type ends the table.
        const LoadedScreenFile r = load_text(dir, R"(
[gui_settings]
"self.cbo_excel" = "Excel"
"self.file_type" = 3
"self.cbo_route" = "Route"
)");
        ASSERT_TRUE(r.error);
        EXPECT_NE(r.error->find("self.file_type"), std::string::npos) << *r.error;
        ScreenVars expected;
        expected.cbo_excel = "Excel";  // before the failure; cbo_route after it
        EXPECT_EQ(r.file.vars, expected);
    }
    {
        SCOPED_TRACE("impossible geometry after everything else");
        // window_geometry comes first in the file but is checked after gui_settings, so cbo_excel
        // is applied and only the geometry is dropped.
        const LoadedScreenFile r = load_text(dir, "window_geometry = \"huge\"\n[gui_settings]\n\"self.cbo_excel\" = \"Excel\"\n");
        ASSERT_TRUE(r.error);
        EXPECT_NE(r.error->find("huge"), std::string::npos) << *r.error;
        EXPECT_EQ(r.file.vars.cbo_excel, "Excel");
        EXPECT_FALSE(r.file.geometry);
    }
    {
        SCOPED_TRACE("segments not integers");
        // lookup_fire_data is applied before the array fails, so the flag is set while the segment
        // text keeps its empty default.
        const LoadedScreenFile r = load_text(dir, "[summary_settings]\nlookup_fire_data = true\nsegments_2_lookup = [1, \"2\"]\n");
        ASSERT_TRUE(r.error);
        EXPECT_TRUE(r.file.vars.cbo_fire_segment);
        EXPECT_EQ(r.file.vars.segment_numbers_str, "");
    }
}

TEST(SettingsFile, MissingFileGivesDefaultsWithoutError) {
    TempDir dir;
    const LoadedScreenFile r = load_settings_file(dir / "TW_settings.toml");
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.file.vars, ScreenVars{});
    // A directory at the path is treated like a missing file: defaults and no error.
    fs::create_directory(dir / "TW_settings.toml");  // not a regular file
    EXPECT_FALSE(load_settings_file(dir / "TW_settings.toml").error);
}

TEST(SettingsFile, Geometry) {
    // The form is WIDTHxHEIGHT+X+Y with signed offsets; a lower-case x only, nothing missing and
    // nothing after the last number.
    EXPECT_EQ(parse_geometry("550x790+10+20"), (WindowGeometry{550, 790, 10, 20}));
    EXPECT_EQ(parse_geometry("550x790+-8+-1"), (WindowGeometry{550, 790, -8, -1}));
    for (const char* bad : {"", "550x790", "550x790+1", "x790+1+1", "550x790+1+1junk", "550X790+1+1", "a"})
        EXPECT_FALSE(parse_geometry(bad)) << bad;
    EXPECT_EQ(geometry_text({550, 790, -8, 0}), "550x790+-8+0");
}

TEST(SettingsFile, AGeometryMustFitTheScreensRoom) {
    // The area spans x from -1280 to 1919 and y from 0 to 1039.
    const ScreenArea area{-1280, 0, 3200, 1040};  // a second screen left of the first
    struct Case {
        WindowGeometry g;
        const char* misfit;  // the start of the reason; "" when it fits
    };
    // Offsets at the ends of the int range, where the position plus the size lies beyond INT_MAX
    // or below INT_MIN.
    const int most = std::numeric_limits<int>::max();
    const std::vector<Case> cases = {
        {{3200, 1040, -1280, 0}, ""},
        {{550, 790, -1280, 0}, ""},
        {{550, 790, -1829, -789}, ""},   // one pixel in view at the top left
        {{550, 790, 1919, 1039}, ""},    // and at the bottom right
        {{3201, 790, -1280, 0}, "is larger than the room the screen has (3200x1040)"},
        {{550, 1041, 0, 0}, "is larger than the room the screen has (3200x1040)"},
        {{99999999, 99999999, 0, 0}, "is larger than the room the screen has (3200x1040)"},
        {{550, 790, 1920, 0}, "lies outside the room the screen has (3200x1040+-1280+0)"},
        {{550, 790, 0, 1040}, "lies outside"},
        {{550, 790, -1830, 0}, "lies outside"},
        {{550, 790, 0, -790}, "lies outside"},
        {{550, 790, most, most}, "lies outside"},
        {{550, 790, -most, 0}, "lies outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(geometry_text(c.g));
        const std::optional<std::string> misfit = geometry_misfit(c.g, area);
        // An empty expected reason means the geometry must fit.
        if (*c.misfit == '\0') {
            EXPECT_FALSE(misfit) << *misfit;
        } else {
            ASSERT_TRUE(misfit);
            // rfind with start 0 only matches at position 0, so this checks that the reason begins
            // with the expected text.
            EXPECT_EQ(misfit->rfind(c.misfit, 0), 0u) << *misfit;
        }
    }
}

TEST(SettingsFile, AGeometryTheScreenCannotShowStopsTheLoadingAndIsNotKept) {
    TempDir dir;
    const fs::path file = dir / "TW_settings.toml";
    write_file(file, "window_geometry = \"99999999x99999999+0+0\"\n[gui_settings]\n\"self.cbo_excel\" = \"Excel\"\n");
    const LoadedScreenFile r = load_settings_file(file, ScreenArea{0, 0, 1920, 1040});
    ASSERT_TRUE(r.error);
    // The message quotes the file's text and the area's size, and says the window falls back to
    // its default geometry.
    EXPECT_EQ(*r.error, "window_geometry \"99999999x99999999+0+0\" is larger than the room the screen has (1920x1040); "
                        "the window keeps its default size and position");
    EXPECT_FALSE(r.file.geometry);
    EXPECT_EQ(r.file.vars.cbo_excel, "Excel");
    // Without a screen to measure, the file's own checks only.
    const LoadedScreenFile unmeasured = load_settings_file(file);
    EXPECT_FALSE(unmeasured.error);
    EXPECT_EQ(unmeasured.file.geometry, (WindowGeometry{99999999, 99999999, 0, 0}));
}

// A position counted from the far screen edge is refused, whichever of the
// two it is.
TEST(SettingsFile, GeometryFromTheFarScreenEdgeIsRefused) {
    // Each of these has a minus sign in place of a plus, on either offset, for zero, before a
    // signed number, or with the y offset missing.
    for (const char* far : {"550x790-10+20", "550x790+10-20", "550x790-0+0", "550x790--1+0", "550x790-10"})
        EXPECT_FALSE(parse_geometry(far)) << far;
}

// Saving replaces the file through a new file renamed over it: another name of
// the old file keeps the old content.
TEST(SettingsFile, SavingReplacesTheFileInsteadOfRewritingIt) {
    TempDir dir;
    const fs::path file = dir / "TW_settings.toml";
    write_file(file, "old = 1\n");
    // A hard link shares the file's contents, so rewriting the file in place would show the new
    // document under both names.
    fs::create_hard_link(file, dir / "other-name.toml");
    ScreenVars v;
    v.cbo_excel = "Excel";
    save_settings_file(file, v, {}, {550, 790, 0, 0});
    EXPECT_EQ(read_file(dir / "other-name.toml"), "old = 1\n");
    EXPECT_EQ(load_settings_file(file).file.vars.cbo_excel, "Excel");
    // Only the two names remain, so no temporary file is left beside the settings file.
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_TRUE(e.path().filename() == "TW_settings.toml" || e.path().filename() == "other-name.toml") << e.path();
}

// A write that fails part way leaves the old file whole.
TEST(SettingsFile, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    const fs::path file = dir / "TW_settings.toml";
    const std::string old = "[gui_settings]\n\"self.cbo_excel\" = \"Excel\"\n";
    write_file(file, old);

    // Files may not grow beyond 64 bytes while the document is written.
    struct rlimit saved {};
    // The current limits are kept so that they can be put back after the save.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Without ignoring SIGXFSZ, writing past the size limit would kill the test process instead of
    // making the write fail.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so setrlimit can raise it again to the saved value.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        // The document for unusual_vars is far longer than 64 bytes, so the write fails part way
        // and the save must throw std::runtime_error.
        save_settings_file(file, unusual_vars(), {}, {550, 790, 0, 0});
    } catch (const std::runtime_error&) {
        threw = true;
    }
    // The limit and the handler are put back before the checks, so later file writes are not cut
    // off.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(threw);
    EXPECT_EQ(read_file(file), old);
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++n;
    // Exactly one entry means the old file is still there and the new, partly written file was
    // deleted.
    EXPECT_EQ(n, 1u) << "the temporary file is removed";
}

TEST(SettingsFile, AFolderThatDoesNotExistIsAFailureWithItsReason) {
    TempDir dir;
    try {
        // The folder "missing" is never created, so the save cannot create its file there and must
        // throw.
        save_settings_file(dir / "missing" / "TW_settings.toml", ScreenVars{}, {}, {550, 790, 0, 0});
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        // The error text must name the path that failed, checked here by the folder's name.
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
}

}  // namespace
