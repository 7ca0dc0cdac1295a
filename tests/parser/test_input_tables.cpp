// The input-verification forms as tables: chosen rows compared with the
// printout's own lines, read here by splitting the line (or cutting its
// columns) at the line the row records, in the printout's units and after
// conversion; and the checks of the input on edited copies of fixtures.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_conversion.h"
#include "parser/TW_input_tables.h"
#include "parser/TW_parser.h"
#include "table/TW_constants.h"
#include "test_support.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> printout_lines(const fs::path& p) { return test::split_lines_of(test::read_file(p)); }

// The numbers among the blank-separated words of `text`.
std::vector<double> numbers_in(std::string_view text) {
    // Words are split only at blanks and '\r', so a tab stays inside a word. A word counts only
    // when strtod consumes all of it and it holds a digit. So in "  100.00   FT" only 100.0 is
    // kept, while "FT", "-" or "44.2," are skipped and nothing is returned for them.
    std::vector<double> out;
    size_t k = 0;
    while (k < text.size()) {
        while (k < text.size() && (text[k] == ' ' || text[k] == '\r')) ++k;
        const size_t a = k;
        while (k < text.size() && text[k] != ' ' && text[k] != '\r') ++k;
        // Reached only when trailing blanks run to the end of the text, since any other word is at
        // least one character long.
        if (k == a) break;
        const std::string word(text.substr(a, k - a));
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end == word.c_str() + word.size() && word.find_first_of("0123456789") != std::string::npos)
            out.push_back(v);
    }
    return out;
}

// Keeps every status line sent to the GUI, so the check tests can search them afterwards for the
// warning text.
struct Capture final : StatusSink {
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
};

// Where the test reads the value in the printout.
struct Reading {
    // A label is matched literally, blanks included, so "LENGTH  " and "     LENGTH" are narrower
    // than a bare "LENGTH". An empty label is found at position 0 of any line.
    const char* label;  // the text after which the value stands; "" : the row's own line
    size_t nth = 0;     // the nth number after it (from 0)
    size_t from = 0, to = 0;  // or the columns [from, to) of the row's own line, when to > 0
};

// The value the printout shows for a row that starts at 1-based line
// `line`: on that line, or on the first line below it (within 4,000 lines) that
// holds the label followed by a number.
std::optional<double> printed_value(const std::vector<std::string>& lines, size_t line, const Reading& r) {
    // Column mode: the slice [from, to) of the row's own line must hold exactly one number. For
    // example, {"", 0, 64, 79} reads columns 64 to 78. lines.at and substr throw if the line or
    // the column start lies past the end.
    if (r.to > 0) {
        const std::string& l = lines.at(line - 1);
        const std::vector<double> n = numbers_in(l.substr(r.from, r.to - r.from));
        if (n.size() != 1) return std::nullopt;
        return n[0];
    }
    // The search starts at the row's own line (index line - 1) and stops before index line + 4000
    // or at the end of the file, so at most 4,001 lines are examined.
    for (size_t i = line - 1; i < lines.size() && i < line + 4000; ++i) {
        const std::string& l = lines[i];
        const size_t at = l.find(r.label);
        if (at == std::string::npos) continue;
        // Only numbers after the end of the label count, so digits inside the label are ignored.
        // For example, {"PERIMETERS", 1} takes the second number following "PERIMETERS". A
        // matching line with too few numbers is passed over and the search goes on.
        const std::vector<double> n = numbers_in(std::string_view(l).substr(at + std::strlen(r.label)));
        if (n.size() > r.nth) return n[r.nth];
        // An empty label always matches the first line examined, the row's own line. If that line
        // lacks the nth number, the search gives up rather than reading a later, unrelated line.
        if (std::string_view(r.label).empty()) return std::nullopt;
    }
    return std::nullopt;
}

// The row of `t` whose index is `keys`.
size_t row_of(const ResultTable& t, const std::vector<double>& keys) {
    // Linear search with exact double equality, returning the first matching row. A key list whose
    // length differs from the number of index columns never matches, so {1} cannot find a row in a
    // table indexed by two columns. Returns npos when no row matches.
    for (size_t r = 0; r < t.rows(); ++r) {
        bool same = keys.size() == t.index.size();
        for (size_t k = 0; same && k < keys.size(); ++k) same = t.index[k].as_double(r) == keys[k];
        if (same) return r;
    }
    return npos;
}

// One checked cell: the table, the row's index values, the column, where its printed value is
// read, and the factor for the unit conversion.
struct Case {
    const char* table;
    std::vector<double> keys;  // the row's index (Input_General: none)
    const char* column;
    Reading reading;
    // Multiplying an IP value by this factor gives SI. For example, a Length of 100 ft times
    // 0.3048 gives 30.48 m.
    double to_other;  // the factor into the other unit system (0: a temperature F -> C)
};

// `own` holds the tables in the printout's units and `other` holds the converted ones. `from_ip`
// says whether the printout is IP (and `other` SI) or the reverse.
void expect_rows(const std::string& fixture, const ResultSet& own, const ResultSet& other, bool from_ip,
                 const std::vector<Case>& cases) {
    const std::vector<std::string> lines = printout_lines(test::fixtures_dir() / fixture);
    for (const Case& c : cases) {
        SCOPED_TRACE(fixture + " " + c.table + " " + c.column);
        const ResultTable* t = own.find(c.table);
        ASSERT_NE(t, nullptr);
        // A case without keys takes row 0, the only row Input_General is read for here.
        const size_t r = c.keys.empty() ? 0 : row_of(*t, c.keys);
        ASSERT_NE(r, npos);
        // Input_General's first index column holds the printout line. The other tables record it
        // in a Printout_Line column.
        const size_t line = std::string_view(c.table) == "Input_General"
                                ? static_cast<size_t>(t->index[0].as_double(r))
                                : static_cast<size_t>(t->col("Printout_Line").as_double(r));
        const std::optional<double> printed = printed_value(lines, line, c.reading);
        ASSERT_TRUE(printed.has_value()) << "nothing printed for it below line " << line;
        // The parsed value must equal the printed number exactly, not merely come close.
        EXPECT_DOUBLE_EQ(t->col(c.column).as_double(r), *printed);
        // The catalogue knows the column, so the workbook shows its unit.
        EXPECT_NE(column_unit(c.column), nullptr);
        // Converted.
        const double got = other.at(c.table).col(c.column).as_double(r);
        double want;
        // Temperatures use an offset, not a factor. From IP, 95 °F gives (95 - 32) / 1.8 = 35 °C.
        // From SI, 35 °C gives 35 * 1.8 + 32 = 95 °F. Other units multiply by the factor going to
        // SI and divide going to IP.
        if (c.to_other == 0.0) want = from_ip ? (*printed - 32.0) / 1.8 : *printed * 1.8 + 32.0;
        else want = from_ip ? *printed * c.to_other : *printed / c.to_other;
        // The tolerance is relative, 1e-9 of |want|, but never below 1e-9 absolute, so values near
        // zero are still compared.
        EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)));
    }
}

// SES 4.10 (IP): parsed, and parsed with the conversion to SI.
TEST(InputTables, RowsOfSes41AgreeWithThePrintoutInIpAndSi) {
    // The same fixture is parsed twice: once unconverted, giving the expected printed values, and
    // once converted to SI, giving the values compared after conversion.
    TW_FIXTURE_OR_SKIP(p, "normal-41.PRN");
    const ParseResult ip = parse_file(p, nullptr, Conversion::None);
    const ParseResult si = parse_file(p, nullptr, Conversion::IpToSi);
    EXPECT_EQ(ip.inputs.size(), 16u);  // all but Form 4, which it lacks
    // The result tables are the same with or without the input tables.
    EXPECT_FALSE(ip.data.contains("Input_Segments"));
    EXPECT_FALSE(ip.meta.contains("Input_Segments"));
    // Each label must be the first text at or below the row's line that is followed by enough
    // numbers, so labels are chosen to avoid earlier occurrences within the searched range.
    const std::vector<Case> cases = {
        {"Input_General", {}, "Branched_Junctions", {"NUMBER OF BRANCHED JUNCTIONS"}, 1.0},
        {"Input_General", {}, "Ambient_Dry_Bulb", {"AMBIENT AIR DRY-BULB TEMPERATURE"}, 0.0},
        {"Input_General", {}, "Barometric_Pressure", {"AMBIENT BAROMETRIC PRESSURE"}, 3.386389},
        {"Input_General", {}, "Patron_Weight", {"AVERAGE PATRON WEIGHT"}, 0.45359237},
        {"Input_General", {}, "Max_Exhaust_Speed", {"TRACKWAY EXHAUST SYSTEM OPERATES"}, 1.609344},
        {"Input_General", {}, "Max_Simulation_Time", {"MAXIMUM SIMULATION TIME"}, 1.0},
        {"Input_Segments", {1}, "Length", {"LENGTH  "}, 0.3048},
        {"Input_Segments", {1}, "Area", {"CROSS SECTION AREA"}, 0.09290304},
        {"Input_Segments", {1}, "Perimeter", {"TOTAL PERIMETER"}, 0.3048},
        {"Input_Segments", {1}, "Roughness", {"ROUGHNESS LENGTH"}, 304.8},
        {"Input_Segments", {1}, "Hydraulic_Diameter", {"HYDRAULIC DIAMETER"}, 0.3048},
        {"Input_Segments", {1}, "Head_Loss_Forward_Positive", {"AT FORWARD LIMIT"}, 1.0},
        {"Input_Segments", {1}, "Head_Loss_Backward_Positive", {"AT BACKWARD LIMIT"}, 1.0},
        {"Input_Segments", {14}, "Length", {"LENGTH  "}, 0.3048},
        {"Input_Segments", {14}, "Wall_Conductivity", {"TUNNEL WALL THERMAL CONDUCTIVITY"}, 1.730735},
        {"Input_Segments", {14}, "Deep_Sink_Temp", {"DEEP SINK TEMPERATURE"}, 0.0},
        {"Input_Perimeters", {1, 2}, "Perimeter", {"PERIMETERS", 1}, 0.3048},
        {"Input_Subsegments", {14, 2}, "Wall_Temp", {"", 2}, 0.0},
        {"Input_Shafts", {103}, "Grate_Area", {"GRATE FREE AREA"}, 0.09290304},
        {"Input_Shafts", {103}, "Max_Grate_Velocity", {"OUTFLOW AIR VELOCITY AT GRATE"}, 0.00508},
        {"Input_Shafts", {103}, "Length", {"     LENGTH"}, 0.3048},
        {"Input_Shafts", {114}, "Fan_Off", {"FAN SWITCHES OFF"}, 1.0},
        {"Input_Shaft_Segments", {103, 3}, "Length", {"", 1}, 0.3048},
        {"Input_Shaft_Segments", {103, 3}, "Head_Loss_Forward_Negative", {"", 5}, 1.0},
        {"Input_Nodes", {4}, "Junction_Angle", {"JUNCTION ANGLE"}, 1.0},
        {"Input_Nodes", {3}, "Branch_2_Section", {"BRANCH NUMBER  2", 0}, 1.0},
        {"Input_Fans", {1}, "Upper_Flow_Limit", {"FAN UPPER FLOW LIMIT"}, 0.000471947},
        {"Input_Fan_Curve", {1, 2}, "Fan_Total_Pressure", {"FAN TOTAL PRESSURE", 1}, 249.08976},
        {"Input_Jet_Fans", {2}, "Discharge_Velocity", {"NOZZLE DISCHARGE VELOCITY"}, 0.00508},
        {"Input_Jet_Fans", {2}, "Jet_Volume_Flow", {"IMPULSE FAN VOLUME FLOW RATE"}, 0.000471947},
        {"Input_Routes", {1}, "Min_Coasting_Speed", {"DURING COASTING"}, 1.609344},
        {"Input_Track_Sections", {1, 5}, "Grade", {"", 0, 64, 79}, 1.0},
        {"Input_Track_Sections", {1, 5}, "Elevation", {"", 0, 48, 64}, 0.3048},
        {"Input_Track_Sections", {1, 5}, "Forward_End", {"", 0, 4, 21}, 0.3048},
        {"Input_Train_Types", {1}, "Train_Length", {"TOTAL LENGTH OF TRAIN"}, 0.3048},
        {"Input_Train_Types", {1}, "Frontal_Area", {"FRONTAL AREA OF TRAIN"}, 0.09290304},
        {"Input_Train_Types", {2}, "Car_Weight", {"AVERAGE EMPTY CAR WEIGHT"}, 0.90718474},
        {"Input_Train_Types", {2}, "Davis_B", {"SECOND"}, 4.448222},
        {"Input_Train_Types", {2}, "Powered_Cars", {"NUMBER OF POWERED CARS PER TRAIN"}, 1.0},
        {"Input_Zones", {2}, "Zone_Type", {"ZONE TYPE"}, 1.0},
        {"Input_Control_Groups", {8}, "Interval_Length", {"", 2}, 1.0},
        {"Input_Control_Groups", {8}, "Thermo_Cycles", {"", 6}, 1.0},
        {"Input_Control_Groups", {8}, "Last_Print_Time", {"", 7}, 1.0},
    };
    // from_ip is true here, so each expected SI value is the printed IP value times the factor.
    expect_rows("normal-41.PRN", ip.inputs, si.inputs, true, cases);
    // Texts stay texts.
    EXPECT_EQ(ip.inputs.at("Input_General").col("Title").s[0], "SAMPLE SES INPUT FILE FOR NORMAL OPERATIONS SIMULATION");
    EXPECT_EQ(ip.inputs.at("Input_General").col("Design_Month").s[0], "JULY");
    EXPECT_EQ(ip.inputs.at("Input_Zones").col("Members").s[0], "1-1 1-2 1-3 3-103 5-5 2-4 4-104 6-6");
}

// OpenSES 4.2 prints the same forms without page headings.
TEST(InputTables, RowsOfOpenSesAgreeWithThePrintout) {
    // The same checks as for SES 4.10, on a printout laid out without page headings.
    TW_FIXTURE_OR_SKIP(p, "openses-long-3900s.OUT");
    const ParseResult ip = parse_file(p, nullptr, Conversion::None);
    const ParseResult si = parse_file(p, nullptr, Conversion::IpToSi);
    const std::vector<Case> cases = {
        {"Input_General", {}, "Nodes", {"NUMBER OF NODES"}, 1.0},
        {"Input_Segments", {7}, "Area", {"CROSS SECTION AREA"}, 0.09290304},
        {"Input_Shaft_Segments", {104, 2}, "Area", {"", 2}, 0.09290304},
        {"Input_Train_Types", {1}, "Perimeter", {"PERIMETER OF CAR"}, 0.3048},
        {"Input_Track_Sections", {2, 1}, "Max_Speed", {"", 0, 79, 94}, 1.609344},
    };
    expect_rows("openses-long-3900s.OUT", ip.inputs, si.inputs, true, cases);
}

// SVS 6 (SI, another layout of Forms 1H, 3A, 7C and 8C): the reader alone
// (SES refused that run), then the conversion to IP.
TEST(InputTables, RowsOfSvs6AgreeWithThePrintoutInSiAndIp) {
    // The reader is driven directly, without parse_file: decode, split into lines, then
    // read_input_tables with the result of first_time_line.
    TW_FIXTURE_OR_SKIP(p, "SES-fault-8035-SVS-newer-SVS-version.OUT");
    const std::string raw = test::read_file(p);
    const std::string text = decode_printout(raw);
    const Lines lines = split_lines(text);
    const ResultSet si = read_input_tables(lines, first_time_line(lines));
    // The SI tables are copied and the copy converted in place. The metadata supplies the file
    // path and marks the run as SI, which is the state the conversion starts from.
    ResultSet ip = si;
    OutputMetaData meta;
    meta.set("file_path", p);
    meta.set_ses_version(UnitState::SI);
    convert_input_units(Conversion::SiToIp, meta, ip);
    const std::vector<Case> cases = {
        {"Input_General", {}, "Barometric_Pressure", {"AMBIENT BAROMETRIC PRESSURE"}, 3.386389},
        {"Input_General", {}, "Patron_Weight", {"AVERAGE PATRON WEIGHT"}, 0.45359237},
        {"Input_General", {}, "Heat_Sink_Years", {"NUMBER OF YEARS FOR HEAT SINK"}, 1.0},
        {"Input_Segments", {101}, "Length", {"LENGTH  "}, 0.3048},
        {"Input_Segments", {101}, "Area", {"CROSS SECTION AREA"}, 0.09290304},
        {"Input_Segments", {101}, "Roughness", {"ROUGHNESS LENGTH"}, 304.8},
        {"Input_Segments", {104}, "Head_Loss_Forward_Positive", {"AT FORWARD LIMIT"}, 1.0},
        {"Input_Shafts", {901}, "Stack_Height", {"STACK HEIGHT"}, 0.3048},
        {"Input_Shafts", {901}, "Head_Loss_Positive", {"POSITIVE FLOW"}, 1.0},
        {"Input_Jet_Fans", {1}, "Static_Thrust", {"MEASURED THRUST"}, 4.448222},
        {"Input_Jet_Fans", {2}, "Discharge_Velocity", {"NOZZLE DISCHARGE VELOCITY"}, 0.00508},
        {"Input_Track_Sections", {1, 1}, "Radius", {"", 0, 36, 48}, 0.3048},
        {"Input_Nodes", {101}, "Boundary_Dry_Bulb", {"DRY-BULB TEMPERATURE AT BOUNDARY"}, 0.0},
    };
    // from_ip is false, so each expected IP value is the printed SI value divided by the factor,
    // and temperatures use C * 1.8 + 32.
    expect_rows("SES-fault-8035-SVS-newer-SVS-version.OUT", si, ip, false, cases);
}

// ------------------------------------------------------------ checks

struct Trap {
    const char* name;
    const char* fixture;
    size_t line;             // 1-based line edited
    const char* was;         // text the line holds
    const char* now;         // its replacement (same place)
    size_t warned_line;      // the line the check names
    const char* words;       // in the check's text
};

// Only the first occurrence of `was` on the line is replaced. If the text is absent, a failure is
// recorded and the copy is written unchanged. Every line, the last included, ends with "\n" in the
// output.
std::string edited(const fs::path& p, size_t line, const std::string& was, const std::string& now) {
    std::vector<std::string> lines = printout_lines(p);
    std::string& l = lines.at(line - 1);
    const size_t at = l.find(was);
    EXPECT_NE(at, std::string::npos) << "line " << line << ": " << l;
    if (at != std::string::npos) l.replace(at, was.size(), now);
    std::string out;
    for (const std::string& s : lines) out += s + "\n";
    return out;
}

// Each trap edits a fresh copy in its own temporary directory. The copy keeps the fixture's file
// name, because the warning must name that file.
TEST(InputChecks, EachTrapOnAnEditedFixtureIsAWarningAndARow) {
    const Trap traps[] = {
        {"branched junctions counted zero", "normal-41.PRN", 98, "JUNCTIONS                          7",
         "JUNCTIONS                          0", 98, "Form 1D gives 0 branched junctions"},
        {"fire outside a fire segment", "SES-042-fire-2.PRN", 1919, "XXXXXXXXXXXXXXX", "               ", 5867,
         "is not a fire segment"},
        {"zero before a perimeter", "normal-41.PRN", 281, " 44.2    24.5", "  0.0    24.5", 281,
         "with a zero before a non-zero value"},
        {"explicit performance with powered trains", "normal-41.PRN", 73, "1     IMPLICIT", "2     EXPLICIT", 73,
         "SES takes the motor resistances in the wrong units"},
        {"zero length", "normal-41.PRN", 272, "100.00   FT", "  0.00   FT", 268, "the length is 0"},
        {"negative area", "normal-41.PRN", 274, "300.0   SQ FT", "-30.0   SQ FT", 268, "the area is -30"},
        {"fewer than two printed times", "normal-41.PRN", 3374, "990.00", "100.00", 3374,
         "fewer than two printed times"},
    };
    for (const Trap& t : traps) {
        SCOPED_TRACE(t.name);
        TW_FIXTURE_OR_SKIP(p, t.fixture);
        test::TempDir dir;
        const fs::path copy = dir / t.fixture;
        test::write_file(copy, edited(p, t.line, t.was, t.now));
        Capture cap;
        const ParseResult r = parse_file(copy, &cap, Conversion::None);
        // The warning line names the printout line.
        std::string warning;
        // Among the captured lines, the last one that starts a check warning and contains the
        // trap's words is kept. If none matches, `warning` stays empty and both expectations below
        // fail.
        for (const std::string& l : cap.lines)
            if (l.find("WARNING: Tarnwick check at line ") == 0 && l.find(t.words) != std::string::npos) warning = l;
        // The line number is formatted by line_number_text, the same helper the expected warning
        // text is built with.
        EXPECT_NE(warning.find("at line " + line_number_text(t.warned_line) + " of " + std::string(t.fixture)),
                  std::string::npos)
            << warning;
        EXPECT_NE(warning.find(t.words), std::string::npos) << warning;
        // The row of SES_messages.
        const ResultTable* m = r.meta.table(SES_MESSAGES_KEY);
        ASSERT_NE(m, nullptr);
        bool row = false;
        // A matching row must carry the named line in its first index column, Kind "check", and
        // the trap's words in Text.
        for (size_t k = 0; k < m->rows(); ++k)
            if (m->index[0].as_double(k) == static_cast<double>(t.warned_line) && m->col("Kind").s[k] == "check" &&
                m->col("Text").s[k].find(t.words) != std::string::npos)
                row = true;
        EXPECT_TRUE(row);
    }
}

// Unedited fixtures hold no trap, except SES-010, whose run really uses
// explicit train performance with powered trains.
TEST(InputChecks, UneditedFixturesRaiseNone) {
    // The whole test is skipped when the fixtures directory does not exist.
    if (!fs::exists(test::fixtures_dir())) GTEST_SKIP() << "fixtures missing";
    size_t read = 0;
    for (const auto& e : fs::directory_iterator(test::fixtures_dir())) {
        const std::string ext = e.path().extension().string();
        // Only printouts with the upper-case extensions .PRN and .OUT are read; every other file
        // in the directory is skipped.
        if (ext != ".PRN" && ext != ".OUT") continue;
        SCOPED_TRACE(e.path().filename().string());
        const std::string text = decode_printout(test::read_file(e.path()));
        const Lines lines = split_lines(text);
        // The reader and the checks are called directly, so their messages come back as a list
        // rather than as status lines.
        const ResultSet inputs = read_input_tables(lines, first_time_line(lines));
        EXPECT_FALSE(inputs.empty());
        const std::vector<SesMessage> found = check_input_tables(inputs);
        if (e.path().filename() == "SES-010-impl-expl-0.PRN") {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_NE(found[0].text.find("Train performance option 2"), std::string::npos);
            EXPECT_EQ(found[0].line, 73u);
        } else {
            // On any other fixture, each message found is reported as its own failure, with its
            // line and text.
            for (const SesMessage& m : found) ADD_FAILURE() << m.line << ": " << m.text;
        }
        ++read;
    }
    // Guards against the directory holding too few printouts for the test to mean anything.
    EXPECT_GE(read, 12u);
}

// Every input column's units are converted by the catalogue's factors.
TEST(InputTables, EveryInputColumnHasAConversion) {
    // Every entry in the catalogue must belong to code "INP" and must change a value under IP to
    // SI conversion.
    for (const ColumnUnit& u : INPUT_COLUMN_UNITS) {
        SCOPED_TRACE(std::string(u.name));
        EXPECT_EQ(u.code, "INP");
        // Units that are the same in both systems, and lb/lb ratios, are left out because they
        // have no factor to apply.
        if (u.si == u.ip || u.ip == "lb/lb") continue;  // humidity ratios need no factor
        const bool temperature = u.ip == std::string(DEGREE_SYMBOL) + "F";
        ResultSet d;
        ResultTable t;
        t.name = "Input_X";
        // A one-row, one-column table holding 10.0 in IP is converted to SI. The file path and the
        // IP unit state are supplied through the metadata passed to the conversion.
        t.columns.push_back(Column::real(std::string(u.name), {10.0}));
        d.set("Input_X", t);
        OutputMetaData m;
        m.set("file_path", fs::path("/x/run.PRN"));
        m.set_ses_version(UnitState::IP);
        convert_input_units(Conversion::IpToSi, m, d);
        // Any conversion factor other than 1 changes the value 10.0, so an unchanged value means
        // the column was not converted.
        EXPECT_NE(d.at("Input_X").col(u.name).f[0], 10.0);
        if (temperature) {
            // 10 °F converts to (10 - 32) / 1.8 = -12.2 °C, by the offset formula rather than a
            // plain factor.
            EXPECT_DOUBLE_EQ(d.at("Input_X").col(u.name).f[0], (10.0 - 32.0) / 1.8);
        }
    }
}

}  // namespace
}  // namespace tw
