// Damaged copies of real printouts, made in a temporary folder by editing
// lines of a fixture: asterisks, blanks and NUL bytes in fields, lines of
// blanks, an over-long line, cut ends. A damaged field is a missing value
// (never 0.0) and leaves its neighbours as they were; each printout with
// damage says so in one status line; refusals name their printout line.
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "printout_text.h"
#include "result_compare.h"
#include "test_support.h"

namespace tw {
namespace {

// A fixture's lines (without their line ends), to be damaged.
struct Copy {
    // The fixture's lines without their '\n', addressed by 0-based index. Printout line numbers
    // are 1-based, so each case passes index + 1.
    std::vector<std::string> lines;

    // Splits at each '\n'. A last line without one is still kept, and a final '\n' adds no empty
    // line because the loop stops once a reaches the end of the text.
    explicit Copy(const std::filesystem::path& p) {
        const std::string text = test::read_file(p);
        size_t a = 0;
        while (a < text.size()) {
            size_t e = text.find('\n', a);
            if (e == std::string::npos) e = text.size();
            lines.push_back(text.substr(a, e - a));
            a = e + 1;
        }
    }
    // The 0-based index of the nth line (from `from`) that begins with `prefix`.
    size_t find(const std::string& prefix, size_t nth = 0, size_t from = 0) const {
        // nth is counted down only on matching lines, so nth = 1 returns the second match. When
        // nothing matches, the test is marked failed and 0 is returned so the case still runs to
        // its end.
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].compare(0, prefix.size(), prefix) == 0 && nth-- == 0) return i;
        ADD_FAILURE() << "no line beginning " << prefix;
        return 0;
    }
    // Returns the first line at or after from that holds part anywhere, not only at its start. A
    // miss fails the test and gives 0.
    size_t find_containing(const std::string& part, size_t from = 0) const {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(part) != std::string::npos) return i;
        ADD_FAILURE() << "no line holding " << part;
        return 0;
    }
    // Columns [b, e) of line i become `text` right-aligned (blanks before it).
    void set(size_t i, size_t b, size_t e, const std::string& text) {
        // text must fit in e − b columns. A line shorter than e is first padded with blanks, so
        // fields past the end of a trimmed line can still be damaged. For example, set(i, 60, 71,
        // "") turns columns 60 to 70 into 11 blanks.
        std::string& l = lines[i];
        if (l.size() < e) l.resize(e, ' ');
        l.replace(b, e - b, std::string(e - b - text.size(), ' ') + text);
    }
    // Fills the whole range with asterisks, while blank fills it with blanks only.
    void stars(size_t i, size_t b, size_t e) { set(i, b, e, std::string(e - b, '*')); }
    void blank(size_t i, size_t b, size_t e) { set(i, b, e, ""); }
    // The time of the step (or summary) line i belongs to.
    double time_at(size_t i) const {
        // Walks upward from line i itself (k runs i, i − 1, …, 0) and takes the nearest heading. A
        // step heading beginning "TIME " and holding TRAIN gives the number after its first five
        // characters; a summary heading gives the number after " TO ".
        for (size_t k = i + 1; k-- > 0;) {
            const std::string& l = lines[k];
            if (l.compare(0, 5, "TIME ") == 0 && l.find("TRAIN") != std::string::npos) return std::stod(l.substr(5));
            const size_t to = l.find("SUMMARY OF SIMULATION FROM");
            if (to != std::string::npos) return std::stod(l.substr(l.find(" TO ", to) + 4));
        }
        ADD_FAILURE() << "no time above line " << i + 1;
        return 0;
    }
    // Joins the first count lines, each ended by '\n'. The default, the largest size_t, takes them
    // all; the cut-end test passes smaller counts to cut the printout.
    std::string text(size_t count = static_cast<size_t>(-1)) const {
        std::string s;
        for (size_t i = 0; i < lines.size() && i < count; ++i) s += lines[i] + "\n";
        return s;
    }
};

// Collects every status line of one parse in order.
struct Capture : StatusSink {
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
};

// said holds only the lines between the opening and closing status lines, which parse_copy checks
// itself. A case that expects no report expects said to be empty.
struct Parsed {
    ParseResult result;
    std::vector<std::string> said;  // status lines between the first and the last
};

// Writes the text into a temporary folder as `name` and parses that file.
Parsed parse_copy(const std::string& text, const std::string& name) {
    // The file is written under the given name because the status lines name it. Conversion::None
    // keeps the printed units so the result compares with whole(). Every parse must give at least
    // the opening and the closing status line.
    test::TempDir dir;
    test::write_file(dir / name, text);
    Capture cap;
    Parsed p;
    p.result = parse_file(dir / name, &cap, Conversion::None);
    EXPECT_GE(cap.lines.size(), 2u);
    if (cap.lines.size() >= 2) {
        EXPECT_EQ(cap.lines.front(), "Parsing data from " + name + ".");
        EXPECT_EQ(cap.lines.back(), "Finished importing data from " + name + ".");
        p.said.assign(cap.lines.begin() + 1, cap.lines.end() - 1);
    }
    return p;
}

// Joins the index values of row r with '/'; for example, Time 360, Segment 1 and Sub 1 give
// "360/1/1". Rows of the whole and the damaged result are matched by this key.
std::string key_of(const ResultTable& t, size_t r) {
    std::string k;
    for (const Column& c : t.index) k += (k.empty() ? "" : "/") + c.as_text(r);
    return k;
}

// How the damaged result differs from the whole one: "CODE KEY COLUMN" for
// a cell that became empty, with " = VALUE" for one that became another
// value, "CODE KEY row" for a row left out, "CODE table" for a table gone.
std::set<std::string> differences(const ResultSet& good, const ResultSet& bad) {
    // Rows are paired by key, not position, so a row left out does not shift later comparisons.
    // Each matched row is removed from the map, so what remains in the damaged table is reported
    // as extra rows. Only the whole result's columns are compared, each looked up by name in the
    // damaged table. If two damaged rows share a key, the map keeps the later one.
    std::set<std::string> out;
    for (const auto& [code, g] : good) {
        if (!bad.contains(code)) {
            out.insert(code + " table");
            continue;
        }
        const ResultTable& b = bad.at(code);
        std::map<std::string, size_t> rows;
        for (size_t r = 0; r < b.rows(); ++r) rows[key_of(b, r)] = r;
        for (size_t r = 0; r < g.rows(); ++r) {
            const std::string key = key_of(g, r);
            auto it = rows.find(key);
            if (it == rows.end()) {
                out.insert(code + " " + key + " row");
                continue;
            }
            for (const Column& gc : g.columns) {
                const Column& bc = b.col(gc.name);
                const size_t q = it->second;
                // Text columns compare as text. Numeric ones compare as doubles, with two NaNs
                // counted equal because NaN == NaN is false.
                const bool same = gc.is_text() ? gc.as_text(r) == bc.as_text(q)
                                               : (std::isnan(gc.as_double(r)) && std::isnan(bc.as_double(q))) ||
                                                     gc.as_double(r) == bc.as_double(q);
                if (same) continue;
                std::string d = code + " " + key + " " + gc.name;
                // A numeric cell that turned NaN is written without a value. Any other change
                // appends its new text, for example "SA 90/1 Train_Aux_and_Passenger_Sensible =
                // 0".
                if (!gc.is_text() && std::isnan(bc.as_double(q))) out.insert(d);
                else out.insert(d + " = " + bc.as_text(q));
            }
            rows.erase(it);
        }
        for (const auto& [key, r] : rows) out.insert(code + " " + key + " extra row");
    }
    return out;
}

// A time as the index texts give it: 360, 2.5.
std::string t(double v) {
    // Default stream formatting (six significant digits, no trailing zeros) turns 360.0 into "360"
    // and 2.5 into "2.5".
    std::ostringstream o;
    o << v;
    return o.str();
}

std::string damage_line(const std::string& name, size_t fields, size_t rows, const std::vector<size_t>& lines) {
    std::string s = name + ": ";
    if (fields) s += std::to_string(fields) + " damaged field(s) read as missing";
    if (rows) s += std::string(fields ? ", " : "") + std::to_string(rows) + " damaged row(s) left out";
    s += lines.size() == 1 ? ", at line " : lines.size() <= 5 ? ", at lines " : ", first at lines ";
    for (size_t k = 0; k < lines.size() && k < 5; ++k) s += (k ? ", " : "") + line_number_text(lines[k]);
    return s + ".";
}

// What one damage case should produce: the set from differences() against the whole parse, and the
// status lines expected in said.
struct Expect {
    std::set<std::string> differences;
    std::vector<std::string> said;
};

// damage edits the copy in place and returns the expectation. It gets the file name the copy will
// be parsed under, because the expected status line names it.
struct DamageCase {
    const char* label;
    const char* fixture;
    std::function<Expect(Copy&, const std::string& name)> damage;
};

// The whole parse of each fixture, once.
const ParseResult& whole(const std::string& fixture) {
    // A static cache parses each undamaged fixture once, without a status sink, for all cases in
    // the run. That parse is the reference every damaged parse is compared with.
    static std::map<std::string, ParseResult> done;
    auto it = done.find(fixture);
    if (it == done.end()) it = done.emplace(fixture, parse_file(test::fixtures_dir() / fixture, nullptr, Conversion::None)).first;
    return it->second;
}

TEST(DamagedPrintout, DamagedFieldsAreMissingNeighboursStayAndOneLineSaysWhere) {
    TW_FIXTURE_OR_SKIP(normal, "normal-41.PRN");
    // Each case damages a few columns of one or two lines and names the only cells, rows or tables
    // allowed to change. Everything else must equal the whole parse.
    const DamageCase cases[] = {
        {"asterisks in a summary heat field", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("      TRAIN AUXILIARY SYSTEM AND PASSENGER HEAT");
             // Columns 90 to 97 of the first train auxiliary heat line become asterisks, and only
             // that SA cell of segment 1 goes missing.
             c.stars(i, 90, 98);
             return Expect{{"SA " + t(c.time_at(i)) + "/1 Train_Aux_and_Passenger_Sensible"},
                           {damage_line(n, 1, 0, {i + 1})}};
         }},
        {"blank field on an AIR FLOW RATE line", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("AIR FLOW RATE");
             // A blank field reads as missing, not 0.0, so only Max_Airflow_Time of segment 1
             // changes.
             c.blank(i, 60, 71);
             return Expect{{"SA " + t(c.time_at(i)) + "/1 Max_Airflow_Time"}, {damage_line(n, 1, 0, {i + 1})}};
         }},
        {"blank last field on a DRY-BULB line", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("DRY-BULB TEMPERATURE   ( DEG F )     1 -  1 -  1");
             // The computed Average_Dry_Bulb_TW goes missing along with the negative average.
             c.blank(i, 108, 120);
             const std::string k = "ST " + t(c.time_at(i)) + "/1/1 ";
             // The humidities keep their values: nothing is added to them.
             return Expect{{k + "Average_Negative_Dry_Bulb", k + "Average_Dry_Bulb_TW"},
                           {damage_line(n, 1, 0, {i + 1})}};
         }},
        {"blank air temperature in a time step", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("           1 -  1 -  1 ");
             // The computed Actual_Airflow_TW goes missing along with the air temperature.
             c.blank(i, 50, 66);
             const std::string k = "SST " + t(c.time_at(i)) + "/1/1 ";
             return Expect{{k + "Air_Temp", k + "Actual_Airflow_TW"}, {damage_line(n, 1, 0, {i + 1})}};
         }},
        {"NUL inside a humidity", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("           1 -  2 -  1 ");
             // A NUL byte replaces the first '.' at or after column 66, inside the humidity of
             // sub-segment 2/1.
             const size_t dot = c.lines[i].find('.', 66);
             c.lines[i][dot] = '\0';
             return Expect{{"SST " + t(c.time_at(i)) + "/2/1 Humidity"}, {damage_line(n, 1, 0, {i + 1})}};
         }},
        {"asterisks in a train speed", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("  1   1 1 ");
             c.stars(i, 19, 26);
             return Expect{{"TRA " + t(c.time_at(i)) + "/1 Speed"}, {damage_line(n, 1, 0, {i + 1})}};
         }},
        {"asterisks in a segment number", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("           1 -  3 -  1 ");
             // A damaged segment number leaves the whole line out. It counts as one damaged row,
             // not a field, and takes both the SSA row of segment 3 and the SST row 3/1 with it.
             c.stars(i, 14, 17);
             const std::string k = t(c.time_at(i)) + "/3";
             // Sub-segment 2 has no airflow of its segment for its actual airflow.
             return Expect{{"SSA " + k + " row", "SST " + k + "/1 row", "SST " + k + "/2 Actual_Airflow_TW"},
                           {damage_line(n, 0, 1, {i + 1})}};
         }},
        {"a blank sub-segment number", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("           1 -  3 -  2 ");
             // Without its sub-segment number, only the SST row 3/2 is left out, and the segment's
             // other rows stay.
             c.blank(i, 19, 22);
             return Expect{{"SST " + t(c.time_at(i)) + "/3/2 row"}, {damage_line(n, 0, 1, {i + 1})}};
         }},
        {"asterisks in a train number, two fields and a second line", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("  2   2 2 ");
             c.stars(i, 0, 3);
             // find with nth = 1 takes the second detail line of 1-1-1. Its Sensible field is
             // starred and its Latent field blanked. Together with the dropped train row, that
             // makes two fields and one row over two lines, listed in line order.
             const size_t j = c.find("           1 -  1 -  1 ", 1);
             c.stars(j, 22, 36);
             c.blank(j, 36, 50);
             return Expect{{"TRA " + t(c.time_at(i)) + "/2 row", "SST " + t(c.time_at(j)) + "/1/1 Sensible",
                            "SST " + t(c.time_at(j)) + "/1/1 Latent"},
                           {damage_line(n, 2, 1, {i + 1, j + 1})}};
         }},
        {"asterisks in a percentage", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("                                     7 -  7 -  1     ");
             c.stars(i, 48, 58);
             return Expect{{"PER " + t(c.time_at(i)) + "/7/1 Percentage_Above_T1"}, {damage_line(n, 1, 0, {i + 1})}};
         }},
        {"asterisks in a train energy value", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("      AUXILIARY ENERGY");
             c.stars(i, 85, 97);
             return Expect{{"TES " + t(c.time_at(i)) + "/1 Auxiliary_Energy"}, {damage_line(n, 1, 0, {i + 1})}};
         }},
        {"asterisks in a heat sink analysis row and a controlled zone row", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("  1 -  1 -  1        76.5");
             // A starred morning wall temperature and a blanked latent field, on two different
             // tables, each leave only their own cell missing.
             c.stars(i, 13, 25);
             const size_t j = c.find("  7 -  7 - 1 ");
             c.blank(j, 21, 30);
             return Expect{{"HSA " + t(c.time_at(i)) + "/1/1/1 Morning_Wall_Temp",
                            "ECS " + t(c.time_at(j)) + "/2/7/1 Trains_and_Misc_Latent"},
                           {damage_line(n, 2, 0, {i + 1, j + 1})}};
         }},
        {"lines whose fields cannot be read at all: their values are missing or their rows left out",
         "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             // Garbage across the end of a field: the line stands in no
             // columns and fits no layout.
             auto cut = [&](size_t i, size_t end) { c.lines[i].replace(end - 4, 8, "########"); };
             // cut writes eight '#' from four columns before the field end to four after it. The
             // garbage spans two fields, so the line no longer fits its layout.
             const size_t detail = c.find("           1 -  2 -  1 ");
             cut(detail, 50);
             const size_t airflow = c.find("AIR FLOW RATE");
             cut(airflow, 60);
             const size_t heat = c.find("      HEAT SINK", 0, airflow);
             cut(heat, 98);
             const size_t row = c.find("                                     7 -  7 -  1     ");
             cut(row, 58);
             const size_t energy = c.find("      AUXILIARY ENERGY");
             cut(energy, 97);
             const size_t zone = c.find("  1 -  1 -  1        76.5");
             cut(zone, 25);
             // The detail line is left out, and with it the SSA row of segment 2. The airflow line
             // loses its six SA airflow values, the heat sink line loses Heat_Sink and the energy
             // line loses one field: 8 fields in all. The percentage and zone rows are left out,
             // which makes three rows counted over six lines. Six lines is above five, so the
             // message says "first at lines".
             const double ts = c.time_at(detail), sum = c.time_at(airflow);
             std::set<std::string> d = {"SST " + t(ts) + "/2/1 row",      "SSA " + t(ts) + "/2 row",
                                        "PER " + t(c.time_at(row)) + "/7/1 row",
                                        "TES " + t(c.time_at(energy)) + "/1 Auxiliary_Energy",
                                        "HSA " + t(c.time_at(zone)) + "/1/1/1 row", "SA " + t(sum) + "/1 Heat_Sink"};
             for (const char* f : {"Max_Airflow", "Max_Airflow_Time", "Min_Airflow", "Min_Airflow_Time",
                                   "Average_Positive_Airflow", "Average_Negative_Airflow"})
                 d.insert("SA " + t(sum) + "/1 " + f);
             return Expect{d, {damage_line(n, 8, 3, {detail + 1, airflow + 1, heat + 1, row + 1, energy + 1, zone + 1})}};
         }},
        {"a summary line absent keeps its 0", "normal-41.PRN",
         [](Copy& c, const std::string&) {
             // An emptied line is not damage: there is no status line, and both SA heat cells fall
             // back to 0 where the whole parse had other values.
             const size_t i = c.find("      TRAIN AUXILIARY SYSTEM AND PASSENGER HEAT");
             c.lines[i].clear();
             const std::string k = "SA " + t(c.time_at(i)) + "/1 ";
             return Expect{{k + "Train_Aux_and_Passenger_Sensible = 0", k + "Train_Aux_and_Passenger_Latent = 0"},
                           {}};
         }},
        {"a line of blanks inside a percentage table and between time-step lines", "normal-41.PRN",
         [](Copy& c, const std::string&) {
             // Lines of only blanks and tabs, inside the percentage table and just above the first
             // detail line, change nothing and are not reported.
             const size_t i = c.find("                                     7 -  7 -  1     ");
             c.lines[i + 1] = "      \t   ";
             c.lines[c.find("           1 -  1 -  1 ") - 1] = "\t \t";
             return Expect{{}, {}};
         }},
        {"a very long line in the summary pages", "normal-41.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("AIR FLOW RATE");
             // The 600,000-character line goes in right after the first AIR FLOW RATE line, which
             // makes it printout line i + 2. It is reported as passed over, and no value changes.
             c.lines.insert(c.lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string(600000, '7'));
             return Expect{{}, {n + ": 1 line(s) of more than 1,000 characters passed over, at line " +
                                line_number_text(i + 2) + "."}};
         }},
        {"asterisks in abbreviated temperatures, a blank humidity between them", "SES-010-impl-expl-0.PRN",
         [](Copy& c, const std::string& n) {
             // In this fixture's abbreviated layout, line i holds temperatures and line i + 1
             // humidities. Sub-segments 1 and 3 lose their air temperatures and computed
             // Actual_Airflow_TW, and sub-segment 2 loses its humidity: three fields over two
             // lines.
             const size_t i = c.find("  102 -102 ");
             c.stars(i, 34, 44);
             c.blank(i + 1, 44, 54);
             c.stars(i, 54, 64);
             const std::string k = "SST " + t(c.time_at(i)) + "/102/";
             return Expect{{k + "1 Air_Temp", k + "1 Actual_Airflow_TW", k + "2 Humidity", k + "3 Air_Temp",
                            k + "3 Actual_Airflow_TW"},
                           {damage_line(n, 3, 0, {i + 1, i + 2})}};
         }},
        {"an abbreviated humidity line whose blank columns are damaged", "SES-010-impl-expl-0.PRN",
         [](Copy& c, const std::string& n) {
             // Segment 103 prints 4 sub-segments; its humidity line is no
             // longer one, and the humidities of the next segment are not
             // taken for it.
             const size_t i = c.find("  103 -103 ");
             // Asterisks in columns 10 to 19 of the humidity line make every humidity of segment
             // 103 missing. They count as four fields at that one line.
             c.stars(i + 1, 10, 20);
             const std::string k = "SST " + t(c.time_at(i)) + "/103/";
             return Expect{{k + "1 Humidity", k + "2 Humidity", k + "3 Humidity", k + "4 Humidity"},
                           {damage_line(n, 4, 0, {i + 2})}};
         }},
        {"asterisks in a wall temperature", "inferno-41GF.OUT",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("         2 -  2 -  1            85.0");
             c.stars(i, 28, 36);
             return Expect{{"SST " + t(c.time_at(i)) + "/2/1 Wall_Temp"}, {damage_line(n, 1, 0, {i + 1})}};
         }},
        {"asterisks in a train supplementary field", "SES-081-no-segments.PRN",
         [](Copy& c, const std::string& n) {
             const size_t i = c.find("  1   1 1   2      202500.");
             c.stars(i, 26, 41);
             return Expect{{"TRA " + t(c.time_at(i)) + "/1 Propulsion_3rd_Rail"}, {damage_line(n, 1, 0, {i + 1})}};
         }},
    };
    for (const DamageCase& dc : cases) {
        SCOPED_TRACE(dc.label);
        Copy copy(test::fixtures_dir() / dc.fixture);
        // The name keeps the fixture's extension, so the .OUT fixture is parsed as damaged.OUT.
        const std::string name = std::string("damaged") + std::filesystem::path(dc.fixture).extension().string();
        Expect want = dc.damage(copy, name);
        // SES-010 runs explicit train performance with powered trains: the
        // reader's check of the input says so after the damage line.
        if (std::string(dc.fixture) == "SES-010-impl-expl-0.PRN")
            want.said.push_back("WARNING: Tarnwick check at line 73 of " + name +
                                ": Train performance option 2 (explicit) with powered trains (train type(s) 1): in "
                                "this option SES takes the motor resistances in the wrong units and the tractive "
                                "effort comes out far too small. Use the implicit option 1, or option 3 with the "
                                "train heat computed by hand.");
        // The copy is parsed under that name and compared cell by cell with the cached whole
        // parse.
        Parsed got = parse_copy(copy.text(), name);
        EXPECT_EQ(differences(whole(dc.fixture).data, got.result.data), want.differences);
        EXPECT_EQ(got.said, want.said);
    }
}

TEST(DamagedPrintout, MoreDamagedLinesThanNamedAreCounted) {
    TW_FIXTURE_OR_SKIP(normal, "normal-41.PRN");
    // Seven AIR VELOCITY lines, each searched after the previous one, get asterisks in columns 97
    // to 107. The message counts all seven fields but names only the first five lines.
    Copy copy(normal);
    std::vector<size_t> lines;
    size_t from = 0;
    for (int k = 0; k < 7; ++k) {
        const size_t i = copy.find("AIR VELOCITY", 0, from);
        copy.stars(i, 97, 108);
        lines.push_back(i + 1);
        from = i + 1;
    }
    Parsed got = parse_copy(copy.text(), "many.PRN");
    std::string want = "many.PRN: 7 damaged field(s) read as missing, first at lines ";
    for (size_t k = 0; k < 5; ++k) want += (k ? ", " : "") + line_number_text(lines[k]);
    EXPECT_EQ(got.said, std::vector<std::string>{want + "."});
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    const char* label;
    const char* fixture;
    // Damages the copy; returns the expected line, kind and what().
    std::function<std::tuple<size_t, ParseErrorKind, std::string>(Copy&)> damage;
};

// Each case damages a fixture so that parsing must throw ParseError. The expected line is 1-based,
// and what() must match in full, including line numbers grouped with commas.
TEST(DamagedPrintout, RefusalsNameTheirLineWhatWasExpectedAndWhatWasFound) {
    TW_FIXTURE_OR_SKIP(normal, "normal-41.PRN");
    const RefusalCase cases[] = {
        {"the printout ends after Form 4", "normal-41.PRN",
         [](Copy& c) {
             // Lines from the vent shaft verification heading on are dropped. The refusal points
             // at the last kept line, n, and reports the end of the printout.
             c.lines.resize(c.find("INPUT VERIFICATION FOR VENTILATION SHAFT"));
             const size_t n = c.lines.size();
             return std::tuple{n, ParseErrorKind::EndOfPrintout,
                               "Cannot find Form 12! Line variable " + std::to_string(n - 2) + ": line " +
                                   line_number_text(n) +
                                   " (Form 12): expected the heading INPUT VERIFICATION OF CONTROL GROUP INFORMATION, "
                                   "found the end of the printout"};
         }},
        {"no Form 1C supplementary output option", "normal-41.PRN",
         [](Copy& c) {
             // With the Form 1C line emptied, the reader reaches the end of the file, so the error
             // names the last line.
             c.lines[c.find("                            SUPPLEMENTARY OUTPUT OPTION")].clear();
             const size_t n = c.lines.size();
             return std::tuple{n, ParseErrorKind::EndOfPrintout,
                               "Cannot find the supplementary output option (Form 1C) in refused.PRN; the printout "
                               "cannot be read: line " +
                                   line_number_text(n) +
                                   " (Form 1C): expected the line SUPPLEMENTARY OUTPUT OPTION, found the end of the "
                                   "printout"};
         }},
        {"no line segment type below a Form 3 title", "normal-41.PRN",
         [](Copy& c) {
             const size_t i = c.find("LINE SEGMENT TYPE");
             // The line two below a segment title must begin with LINE SEGMENT TYPE; other wording
             // is refused at that line.
             c.lines[i] = "LINE SEGMENT KIND   1";
             return std::tuple{i + 1, ParseErrorKind::UnexpectedLine,
                               "Form 3: no line segment type two lines below the title of segment 1: line " +
                                   line_number_text(i + 1) +
                                   " (Form 3): expected the line LINE SEGMENT TYPE, found 'LINE SEGMENT KIND   1'"};
         }},
        {"a percentage row that is no row", "normal-41.PRN",
         [](Copy& c) {
             const size_t i = c.find("                                     7 -  7 -  1     ");
             // A text line where the table's fourth line should be a row is refused, not left out
             // as a damaged row.
             c.lines[i] = "                                     SEGMENT SEVEN IS HOT";
             return std::tuple{i + 1, ParseErrorKind::UnexpectedLine,
                               "Summary percentage table: line 4 of the table is not a sub-segment row: line " +
                                   line_number_text(i + 1) +
                                   " (summary): expected a sub-segment row of six percentages, found 'SEGMENT SEVEN IS "
                                   "HOT'"};
         }},
        {"a train energy line not at its place", "normal-41.PRN",
         [](Copy& c) {
             const size_t i = c.find("      AUXILIARY ENERGY");
             c.lines[i] = "      AUXILIARY POWER    3.9";
             return std::tuple{i + 1, ParseErrorKind::UnexpectedLine,
                               "Train energy summary: no Auxiliary_Energy line 7 lines below energy sector 1: line " +
                                   line_number_text(i + 1) +
                                   " (summary): expected the Auxiliary_Energy line of energy sector 1, found "
                                   "'AUXILIARY POWER    3.9'"};
         }},
        {"a zone row before the first zone number", "normal-41.PRN",
         [](Copy& c) {
             const size_t i = c.find("  1 -  1 -  1        76.5");
             // Clears the first line holding ZONE NUMBER, searching from 12 lines above the zone
             // row. The found text drops the row's two leading blanks and is cut to 60 characters
             // plus "...".
             c.lines[c.find_containing("ZONE NUMBER", i - 12)].clear();
             return std::tuple{i + 1, ParseErrorKind::UnexpectedLine,
                               "Heat sink analysis: a zone row comes before the first zone number: line " +
                                   line_number_text(i + 1) +
                                   " (summary): expected a ZONE NUMBER line before the zone rows, found '" +
                                   c.lines[i].substr(2, 60) + "...'"};
         }},
        {"train supplementary lines without Form 9A", "SES-081-no-segments.PRN",
         [](Copy& c) {
             // Every Form 9A heading is renamed, so no train lengths are read. The first train
             // supplementary line needs them and is refused as MissingFormData.
             for (std::string& l : c.lines)
                 if (l.rfind("INPUT VERIFICATION FOR TRAIN TYPE", 0) == 0) l = "TRAIN TYPE";
             const size_t i = c.find("  1   1 1   2      202500.");
             return std::tuple{i + 1, ParseErrorKind::MissingFormData,
                               "Train supplementary lines need the train lengths of Form 9A, which refused.PRN does "
                               "not provide: line " +
                                   line_number_text(i + 1) +
                                   " (train supplementary line): expected the train lengths of Form 9A, found no "
                                   "Form 9A data"};
         }},
    };
    for (const RefusalCase& rc : cases) {
        SCOPED_TRACE(rc.label);
        Copy copy(test::fixtures_dir() / rc.fixture);
        const auto [line, kind, what] = rc.damage(copy);
        test::TempDir dir;
        // The copy is written as refused.PRN because several expected messages name that file. If
        // parse_file returns, the case fails; the catch checks the line, kind and text.
        test::write_file(dir / "refused.PRN", copy.text());
        try {
            parse_file(dir / "refused.PRN", nullptr, Conversion::None);
            ADD_FAILURE() << "no refusal";
        } catch (const ParseError& e) {
            EXPECT_EQ(e.line, line);
            EXPECT_EQ(e.kind, kind) << parse_error_kind_name(e.kind);
            EXPECT_EQ(std::string(e.what()), what);
        }
    }
}

// ------------------------------------------------------------- cut ends

// Cut at every point of its final summary, a printout keeps its complete
// steps and says what is missing; only a printout that reaches SES's
// run-ending line is complete.
TEST(DamagedPrintout, EveryCutOfTheFinalSummaryIsNoticed) {
    TW_FIXTURE_OR_SKIP(normal, "normal-41.PRN");
    Copy copy(normal);
    // The forms, then the steps from 900 s to 990 s and the final summary:
    // the end of a long printout, quick to read many times.
    const size_t first_time = copy.find("TIME      0.00 SECONDS");
    const size_t step_900 = copy.find("TIME    900.00 SECONDS");
    copy.lines.erase(copy.lines.begin() + static_cast<std::ptrdiff_t>(first_time),
                     copy.lines.begin() + static_cast<std::ptrdiff_t>(step_900));
    const size_t step_990 = copy.find("TIME    990.00 SECONDS");
    // summary is the final summary heading after the 990 s step. run_end is the first line from
    // there holding END OF SIMULATION, and each cut is placed against both.
    const size_t summary = copy.find("                               SUMMARY OF SIMULATION FROM", 0, step_990);
    const size_t run_end = copy.find_containing("END OF SIMULATION", summary);
    // The uncut short copy must read with no damage or cut message and must have its summary
    // tables.
    const Parsed full = parse_copy(copy.text(), "cut.PRN");
    ASSERT_TRUE(full.said.empty()) << full.said.front();
    ASSERT_TRUE(full.result.data.contains("SA"));

    // The cut points: every seventh line, and every line near where a part
    // of the summary begins (a page, the train energy summary, the heat sink
    // analysis) and near the run-ending line; those are also cut inside the
    // next line.
    std::map<size_t, bool> cuts;  // lines kept -> also cut inside the next line
    for (size_t c = step_990 + 1; c <= copy.lines.size(); c += 7) cuts[c] = false;
    // Around each part heading and the run-ending line, the counts from one before it to two after
    // it are tried, and each is also tried with half of the next line kept.
    for (size_t i = summary; i < copy.lines.size(); ++i) {
        const std::string& l = copy.lines[i];
        if (l.find("SUMMARY OF SIMULATION FROM") != std::string::npos || l.find("TRAIN ENERGY SUMMARY") != std::string::npos ||
            l.find("SES HEAT SINK ANALYSIS") != std::string::npos || l.find("END OF SIMULATION") != std::string::npos)
            for (size_t c = i - 1; c <= i + 2; ++c) cuts[c] = true;
    }
    // Keeping every line must read exactly like the uncut copy.
    cuts[copy.lines.size()] = false;
    // Gives the set of Time index values of a table, which is empty when the table is absent.
    auto times = [](const ResultSet& r, const char* code) {
        std::set<double> s;
        if (!r.contains(code)) return s;
        const ResultTable& tb = r.at(code);
        for (size_t k = 0; k < tb.rows(); ++k) s.insert(tb.level("Time").as_double(k));
        return s;
    };
    // The steps from 900 s to 990 s; before the last one, the one at 980 s.
    const std::set<double> times_all = times(full.result.data, "SST");
    ASSERT_EQ(*times_all.rbegin(), 990.0);
    std::set<double> times_before = times_all;
    times_before.erase(990.0);
    ASSERT_EQ(*times_before.rbegin(), 980.0);
    for (const auto& [c, inside] : cuts) {
        SCOPED_TRACE("cut after line " + std::to_string(c));
        // A cut inside a line: half of the next line is kept.
        for (bool mid_line : {false, true}) {
            if (mid_line && !inside) continue;
            std::string text = copy.text(c);
            // The half line is appended without a '\n'.
            if (mid_line && c < copy.lines.size()) text += copy.lines[c].substr(0, copy.lines[c].size() / 2);
            const Parsed got = parse_copy(text, "cut.PRN");
            const ResultSet& r = got.result.data;
            // Until the final summary heading is fully kept, the 990 s step is left out and the
            // printout is reported as ending at 980 s.
            if (c <= summary) {
                // The step at 990 s may be cut: it is left out.
                EXPECT_EQ(times(r, "SST"), times_before);
                EXPECT_EQ(got.said, std::vector<std::string>{
                                        "Printout cut.PRN ends at 980 s, before the end of the simulation (990 s)."});
            } else if (c <= run_end) {
                // The step is whole; its summary may be cut: it is left out.
                EXPECT_EQ(times(r, "SST"), times_all);
                EXPECT_EQ(times(r, "TRA"), times(full.result.data, "TRA"));
                for (const char* code : {"SA", "ST", "PER", "TES", "HSA", "ECS"}) EXPECT_FALSE(r.contains(code)) << code;
                EXPECT_EQ(got.said, std::vector<std::string>{"Printout cut.PRN ends at 990 s, before the end of the "
                                                             "simulation (990 s); the summary at 990 s is left out."});
            } else {
                EXPECT_TRUE(got.said.empty()) << got.said.front();
                EXPECT_EQ(differences(full.result.data, r), std::set<std::string>{});
            }
        }
    }
}

// ------------------------------------------------------- a line that stalls

TEST(DamagedPrintout, AVeryLongLineIsReadInBoundedTime) {
    // A 600,000-digit line tried against the summary layouts directly: every
    // match is bounded and the line fits none.
    const std::string digits(600000, '1');
    // Each summary layout is tried directly on one 600,000-digit line and must reject it; the test
    // relies on every match finishing quickly.
    for (const char* key : {"temperature", "humidity", "airflow", "percent_time", "uncontrolled", "controlled", "HS"})
        EXPECT_FALSE(match_summary_layout(key, digits + "\n")) << key;
    // Forty blanks, then the digits, then a sub-segment tail still fit no temperature layout.
    const std::string blanks_then_digits = std::string(40, ' ') + digits + " - 1 - 1\n";
    EXPECT_FALSE(match_summary_layout("temperature", blanks_then_digits));
    // Inside a summary block, the line fits no layout and the block reads as
    // without it.
    TW_FIXTURE_OR_SKIP(normal, "normal-41.PRN");
    test::PrintoutText printout = test::PrintoutText::file(normal);
    size_t heading = 0;
    while (!match_sum_time(printout.lines[heading])) ++heading;
    // The first 60 lines from the first summary time heading form a block, and a copy of it gets
    // the long line at position 20.
    const Lines block(printout.lines.begin() + static_cast<std::ptrdiff_t>(heading),
                      printout.lines.begin() + static_cast<std::ptrdiff_t>(heading + 60));
    Lines with_long = block;
    const std::string long_line = digits + "\n";
    with_long.insert(with_long.begin() + 20, long_line);
    SummaryRecords a, b;
    // Both blocks are read at time 0.0. Equal record counts and no damage entry show that the long
    // line is skipped without being counted.
    sum_parser(block, 0.0, a);
    sum_parser(with_long, 0.0, b);
    EXPECT_EQ(a.segment.size(), b.segment.size());
    EXPECT_EQ(a.subsegment.size(), b.subsegment.size());
    EXPECT_GT(a.segment.size(), 0u);
    EXPECT_TRUE(b.damage.empty());
}

// ------------------------------------------------------------------ texts

TEST(ParseErrorValue, LineNumbersExpectedAndFound) {
    // line_number_text groups thousands with commas. expected_found drops surrounding blanks and
    // the line end, and calls a line of only blanks and tabs an empty line. It cuts a found text
    // over 60 characters to 60 plus "...", so 70 x's become 60.
    EXPECT_EQ(line_number_text(7), "7");
    EXPECT_EQ(line_number_text(4211), "4,211");
    EXPECT_EQ(line_number_text(1234567), "1,234,567");
    EXPECT_EQ(expected_found("a section line", "   12 - 3  x\n"), "expected a section line, found '12 - 3  x'");
    EXPECT_EQ(expected_found("a row", " \t\n"), "expected a row, found an empty line");
    EXPECT_EQ(expected_found("a row", std::string(70, 'x')),
              "expected a row, found '" + std::string(60, 'x') + "...'");
    // what() joins the message, ": line ", the grouped line number, the part in parentheses and
    // the description. description holds only the expected and found text.
    const ParseError e(ParseErrorKind::UnexpectedLine, "Form 4 is damaged", 4211, "Form 4",
                       expected_found("a section line", "12.5 junk\n"));
    EXPECT_EQ(std::string(e.what()), "Form 4 is damaged: line 4,211 (Form 4): expected a section line, found '12.5 junk'");
    EXPECT_EQ(e.line, 4211u);
    EXPECT_EQ(e.description, "expected a section line, found '12.5 junk'");
    // When a ParseError is built from a kind and a message alone, what() is the message itself and
    // line is 0.
    const ParseError file(ParseErrorKind::CannotOpen, "Cannot open x: No such file or directory");
    EXPECT_EQ(std::string(file.what()), "Cannot open x: No such file or directory");
    EXPECT_EQ(file.line, 0u);
}

}  // namespace
}  // namespace tw
