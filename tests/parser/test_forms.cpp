// Input-verification form readers: layouts, real printouts and hand-written cases.
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "printout_text.h"
#include "test_support.h"

namespace tw {
namespace {

// A printout held in memory as lines that keep their "\n".
using Printout = test::PrintoutText;

// Scans the row's name/value pairs in order and returns the value of the first pair whose name
// matches. Missing names give "<absent>", so an EXPECT_EQ against an expected value fails with
// readable text instead of crashing.
std::string field_of(const FormRow& row, const std::string& name) {
    for (const auto& [k, v] : row)
        if (k == name) return v;
    return "<absent>";
}

// Needed where a test must show that a field was never set, because field_of cannot tell a missing
// field from one whose stored value is "<absent>".
bool has_field(const FormRow& row, const std::string& name) {
    for (const auto& kv : row)
        if (kv.first == name) return true;
    return false;
}

// Layout lines are built as label + pad(n) + value so that column positions can be counted. For
// example, "LINE SEGMENT TYPE" is 17 characters, so label + pad(72) + " 10" puts "10" at 0-based
// index 90.
std::string pad(size_t n) { return std::string(n, ' '); }

// ---------------------------------------------------------------- layouts

struct LayoutCase {
    // Used both as the gtest name suffix and as the printed form of the case, so it must be unique
    // and contain only letters, digits and underscores.
    const char* name;
    // Layout name passed to match_input_layout; several cases reuse one line with different keys
    // to show which layouts accept it.
    std::string key;
    // Most lines end in "\n", as lines of a Printout do; f8f_forward_needs_a_blank leaves it off
    // and expects a refusal.
    std::string line;
    // Third argument of match_input_layout. With false, the f7c_A layout accepts 23 leading blanks
    // but refuses 24. With true, it accepts 24 but still refuses 22.
    bool anywhere;
    // Whether match_input_layout is expected to return a row at all; the fields are checked only
    // when this is true.
    bool accepted;
    // Refused cases leave this empty, since the test returns before looking at fields.
    std::vector<std::pair<std::string, std::string>> fields;  // expected (subset)
};

// Printed by its name, so test listings stay one short line per case.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Runs one instance of AcceptsOrRefuses for each entry of kInputCases.
class InputLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(InputLayout, AcceptsOrRefuses) {
    const LayoutCase& c = GetParam();
    // An empty optional means the layout refused the line; otherwise the row holds the fields it
    // read, as name/value text pairs.
    std::optional<FormRow> row = match_input_layout(c.key, c.line, c.anywhere);
    // ASSERT rather than EXPECT, so a wrong acceptance stops before the row is dereferenced. The
    // message names the key and the line.
    ASSERT_EQ(row.has_value(), c.accepted) << c.key << " on '" << c.line << "'";
    // Refused cases have no fields to compare.
    if (!row) return;
    // Each expected field is looked up by name. A field the layout did not produce reads as
    // "<absent>" and fails with the key and field name.
    for (const auto& [k, v] : c.fields) EXPECT_EQ(field_of(*row, k), v) << c.key << " field " << k;
}

// A Form 3A heading for a line segment. The f3a cases accept it, but f5a_line_segment_refused
// shows the f5a layout does not, so the two layouts separate segments from shafts.
const std::string kF3a =
    "INPUT VERIFICATION FOR LINE SEGMENT  101 -101           Left side tunnel (jet fan)                             FORM 3A\n";
// A shaft heading that both f3a and f5a accept; f3a reads "VENTILATION SHAFT" as its type.
const std::string kF3aShaft =
    "INPUT VERIFICATION FOR VENTILATION SHAFT    5 -  5     VENTILATION SHAFT                                       FORM 5A\n";
// Also used by TitlesAndForm3.Failures as the segment-type line two lines below a title.
const std::string kSegType = "LINE SEGMENT TYPE" + pad(72) + " 10   (SPECIAL TUNNEL)\n";
// The source location prints section, segment and sub-segment. The f4_location case expects only
// Segment 3 and Sub 11, and the copy with two fewer blanks before "2" is refused.
const std::string kLocation =
    "LOCATION OF SOURCE  ( LINE SECTION - SEGMENT - SUBSEGMENT )                      2 -  3 - 11\n";
// Accepted only with anywhere set to true; see the comments on the f5d cases below.
const std::string kHeadLossIP =
    "        1        80.0           300.0           80.0             48.12      48.12          0.00       0.00\n";
// Accepted from the start of the line; the four head-loss values are read as for_pos, for_neg,
// back_pos and back_neg.
const std::string kHeadLossSI =
    "        1       24.38           27.87          24.38              1.50       1.50          0.00       0.00\n";

// Cases come mostly in pairs: an accepted line and a refused one that differs by a column, a word
// or a line end, pinning where each layout's edge lies. For example, f8f accepts 29 leading blanks
// (with a section) or 49 (without one) and refuses 30 and 45. f12 accepts 34 blanks, refuses 35,
// and accepts a form feed plus 33. f3a_pressure refuses a line with text after "PA".
// f4_sensible_whole_number shows the sensible heat rate is read with only seven blanks before it.
const LayoutCase kInputCases[] = {
    {"f3a_line_segment", "f3a", kF3a, false, true,
     {{"type", "LINE SEGMENT"}, {"segment", "101"}, {"title", "Left side tunnel (jet fan)                             "}}},
    {"f3a_shaft", "f3a", kF3aShaft, false, true, {{"type", "VENTILATION SHAFT"}, {"segment", "5"}}},
    {"f3a_route_refused", "f3a",
     "INPUT VERIFICATION FOR TRAIN ROUTE  1   Route 1                                     FORM 8A\n", false, false, {}},
    {"f3a_no_form_refused", "f3a", "INPUT VERIFICATION FOR LINE SEGMENT  101 -101   Left side tunnel\n", false, false, {}},
    {"f5a_shaft", "f5a", kF3aShaft, false, true, {{"segment", "5"}}},
    {"f5a_line_segment_refused", "f5a", kF3a, false, false, {}},
    {"f3a_2_type_10", "f3a_2", kSegType, false, true, {{"segment_type", "10"}}},
    {"f3a_2_type_in_column_72_refused", "f3a_2", "LINE SEGMENT TYPE" + pad(70) + "10   (TUNNEL)\n", false, false, {}},
    {"f3a_pressure", "f3a_pressure", "CONSTANT PRESSURE ACROSS SEGMENT" + pad(56) + "12.50   PA\n", false, true,
     {{"pressure", "12.50"}}},
    {"f3a_pressure_not_at_line_end_refused", "f3a_pressure",
     "CONSTANT PRESSURE ACROSS SEGMENT" + pad(56) + "12.50   PA   X\n", false, false, {}},
    {"f3a_pressure_two_blanks_refused", "f3a_pressure", "CONSTANT PRESSURE ACROSS SEGMENT    12.50  PA\n", false,
     false, {}},
    {"f1g_fire_anywhere", "f1g_fire", "  FIRE SIMULATION OPTION" + pad(60) + "1   YES\n", true, true,
     {{"fire_simulation_option", "1"}}},
    {"f1g_fire_not_at_start", "f1g_fire", "  FIRE SIMULATION OPTION" + pad(60) + "1   YES\n", false, false, {}},
    {"f4_location", "f4_location", kLocation, false, true, {{"Segment", "3"}, {"Sub", "11"}}},
    {"f4_location_shifted_refused", "f4_location",
     "LOCATION OF SOURCE  ( LINE SECTION - SEGMENT - SUBSEGMENT )                    2 -  3 - 11\n", false, false, {}},
    {"f4_sensible", "f4_sensible", "SENSIBLE HEAT RATE" + pad(65) + "48000000.   BTU/HR\n", false, true,
     {{"sensible_heat_rate", "48000000."}}},
    {"f4_sensible_whole_number", "f4_sensible", "SENSIBLE HEAT RATE       5000   BTU/HR\n", false, true,
     {{"sensible_heat_rate", "5000"}}},
    {"f4_active_is_not_inactive", "f4_active",
     "SIMULATION TIME AFTER WHICH SOURCE BECOMES INACTIVE      5000.   SECONDS\n", true, false, {}},
    {"f4_area", "f4_area", "FIRE SOURCE EFFECTIVE AREA FOR RADIATION" + pad(47) + "191.6   SQ FT\n", false, true,
     {{"raditation_area", "191.6"}}},
    {"f5c_fan_type", "f5c_fan_type", "FAN TYPE" + pad(83) + "1                   FORM 5C\n", false, true,
     {{"fan_type", "1"}}},
    {"f5c_no_fan_refused", "f5c_fan_type", "FAN TYPE" + pad(83) + "0   (NO FAN)        FORM 5C\n", false, false, {}},
    {"f5c_fan_on", "f5c_fan_on", "SIMULATION TIME AFTER WHICH FAN SWITCHES ON" + pad(48) + "0   SECONDS\n", false,
     true, {{"fan_on", "0"}}},
    {"f5c_fan_direction", "f5c_fan_direction", "DIRECTION OF FAN OPERATION" + pad(64) + "-1   (INFLOW)\n", false,
     true, {{"fan_direction", "-1"}}},
    {"f5d_si_at_start", "f5d_head_loss", kHeadLossSI, false, true,
     {{"for_pos", "1.50"}, {"for_neg", "1.50"}, {"back_pos", "0.00"}, {"back_neg", "0.00"}}},
    {"f5d_ip_anywhere", "f5d_head_loss", kHeadLossIP, true, true, {{"for_pos", "48.12"}, {"back_neg", "0.00"}}},
    // IP printouts put the length's point one column further right than SI
    // printouts: the layout fits them only when searched in the whole line.
    {"f5d_ip_not_at_start", "f5d_head_loss", kHeadLossIP, false, false, {}},
    {"f5d_text_after_last_refused", "f5d_head_loss",
     "        1       24.38           27.87          24.38              1.50       1.50          0.00       0.00 X\n",
     true, false, {}},
    {"f5d_form3c_refused", "f5d_head_loss", "   AT FORWARD LIMIT                                    0.50                 1.00\n",
     true, false, {}},
    {"f6", "f6", "NODE NUMBER" + pad(80) + "1                   FORM 6A\n", false, true, {}},
    {"f6_needs_blank", "f6", "NODE NUMBERS\n", false, false, {}},
    {"f7c_A_23_blanks", "f7c_A", pad(23) + "IMPULSE FAN TYPE" + pad(51) + "1                    FORM 7C\n", false, true,
     {{"fan_type", "1"}}},
    {"f7c_A_24_blanks_at_start_refused", "f7c_A", pad(24) + "IMPULSE FAN TYPE" + pad(51) + "1\n", false, false, {}},
    {"f7c_A_24_blanks_anywhere", "f7c_A", pad(24) + "IMPULSE FAN TYPE" + pad(51) + "1\n", true, true,
     {{"fan_type", "1"}}},
    {"f7c_A_22_blanks_anywhere_refused", "f7c_A", pad(22) + "IMPULSE FAN TYPE" + pad(51) + "1\n", true, false, {}},
    {"f7c_A_48_blanks_before_type_refused", "f7c_A", pad(23) + "IMPULSE FAN TYPE" + pad(48) + "1\n", false, false, {}},
    {"f7c_B", "f7c_B", pad(23) + "FOR LINE SEGMENT TYPE" + pad(45) + "10\n", false, true, {{"segment_type", "10"}}},
    {"f7c_3", "f7c_3", pad(23) + "IMPULSE FAN NOZZLE DISCHARGE VELOCITY                  -5900.0   FPM\n", false, true,
     {{"discharge_velocity", "-5900.0"}}},
    {"f7c_5", "f7c_5", pad(23) + "SIMULATION TIME AFTER WHICH IMPULSE FAN SWITCHES OFF    9999.0   SEC\n", false,
     true, {{"jet_fan_off", "9999.0"}}},
    {"f8a", "f8a", "INPUT VERIFICATION FOR TRAIN ROUTE  2   ROUTE #2 - EAST TO WEST           FORM 8A\n", false, true,
     {{"Route_Number", "2"}}},
    {"f8a_continued_refused", "f8a", "INPUT VERIFICATION FOR TRAIN ROUTE  2   ROUTE #2 - EAST TO WEST    CONTINUED\n",
     false, false, {}},
    {"f8f_with_section", "f8f", pad(29) + "1                   1                 1000.0    TO      1100.0\n", false, true,
     {{"Section", "1"}, {"Segment", "1"}, {"Backward", "1000.0"}, {"Forward", "1100.0"}}},
    {"f8f_negative_section", "f8f", pad(27) + "-15                 -14                 1000.0    TO      1300.0\n", false,
     true, {{"Section", "-15"}, {"Segment", "-14"}}},
    {"f8f_without_section", "f8f", pad(49) + "2                 1100.0    TO      1200.0\n", false, true,
     {{"Segment", "2"}, {"Backward", "1100.0"}, {"Forward", "1200.0"}}},
    {"f8f_30_blanks_refused", "f8f", pad(30) + "1                   1                 1000.0    TO      1100.0\n", false,
     false, {}},
    {"f8f_45_blanks_refused", "f8f", pad(45) + "2                 1100.0    TO      1200.0\n", false, false, {}},
    {"f8f_forward_needs_a_blank", "f8f", pad(49) + "2                 1100.0    TO      1200.0", false, false, {}},
    {"f9a_1", "f9a_1",
     "INPUT VERIFICATION FOR TRAIN TYPE 1   CHOPPER CONTROLLED W/ REGENERATION                                       FORM 9A\n",
     false, true, {{"train_type", "1"}}},
    {"f9a_1_continued_refused", "f9a_1",
     "INPUT VERIFICATION FOR TRAIN TYPE 1   CHOPPER CONTROLLED W/ REGENERATION                                       CONTINUED\n",
     false, false, {}},
    {"f9a_length", "f9a_length", "TOTAL LENGTH OF TRAIN" + pad(66) + "243.84   M\n", false, true,
     {{"train_length", "243.84"}}},
    {"f12", "f12", pad(34) + "INPUT VERIFICATION OF CONTROL GROUP INFORMATION                              FORM 12\n", false,
     true, {}},
    {"f12_35_blanks_refused", "f12", pad(35) + "INPUT VERIFICATION OF CONTROL GROUP INFORMATION\n", false, false, {}},
    // A form feed at the start of a page counts as one of the blanks.
    {"f12_form_feed_counts", "f12", "\f" + pad(33) + "INPUT VERIFICATION OF CONTROL GROUP INFORMATION\n", false, true,
     {}},
};

// The name generator returns each case's name, so test names read
// Forms/InputLayout.AcceptsOrRefuses/<name>; gtest needs these names to be unique.
INSTANTIATE_TEST_SUITE_P(Forms, InputLayout, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- real printouts

size_t count_lines_starting(const Lines& lines, std::string_view prefix) {
    // Gives an independent count of form headings or value lines, which later tests compare with
    // the number of entries a reader returns.
    size_t n = 0;
    // substr clamps at the line's length, so a line shorter than the prefix never matches.
    for (auto l : lines)
        if (l.substr(0, prefix.size()) == prefix) ++n;
    return n;
}

// The same reader handles an IP printout (85.0, degrees F) and an SI printout (29.4).
TEST(AmbientTemperature, ReadFromForm1F) {
    TW_FIXTURE_OR_SKIP(ip, "inferno-41GF.OUT");
    TW_FIXTURE_OR_SKIP(si, "SES-fault-8035-SVS-newer-SVS-version.OUT");
    EXPECT_EQ(get_ambient_temperature(Printout::file(ip).lines), std::optional<double>(85.0));
    EXPECT_EQ(get_ambient_temperature(Printout::file(si).lines), std::optional<double>(29.4));
}

// Checks the lower line limit and the one-decimal format; the upper limit is not exercised here.
TEST(AmbientTemperature, OnlyLines70To202AndOneDecimal) {
    std::string filler;
    // Sixty-nine empty lines make the temperature line the 70th line, at index 69.
    for (int i = 0; i < 69; ++i) filler += "\n";
    const std::string line = "AMBIENT AIR DRY-BULB TEMPERATURE" + pad(56) + "85.0   DEG F           FORM 1F\n";
    // Printout built from text splits it into lines the same way Printout::file does for a
    // fixture.
    EXPECT_EQ(get_ambient_temperature(Printout(filler + line).lines), std::optional<double>(85.0));
    // Line 69 is too early.
    EXPECT_FALSE(get_ambient_temperature(Printout(filler.substr(1) + line).lines).has_value());
    // At the accepted 70th line, a value with two decimals ("85.00") still gives no temperature.
    const std::string two = "AMBIENT AIR DRY-BULB TEMPERATURE" + pad(56) + "85.00   DEG F\n";
    EXPECT_FALSE(get_ambient_temperature(Printout(filler + two).lines).has_value());
}

// Reads segment titles and Form 3 segment types from a printout with jet-fan segments.
TEST(TitlesAndForm3, JetFanPrintout) {
    TW_FIXTURE_OR_SKIP(p, "SES-oddity-jet-fans-1.PRN");
    Printout f = Printout::file(p);
    // The title of segment 104 stands on line 466 of the printout.
    ASSERT_NE(f.lines[465].find("Right side tunnel (jet fan)"), std::string_view::npos);
    // The second argument names the unit system. Pressures are recorded only for "SI" (see
    // SiPressuresOnTwelfthOrFourteenthLine), so this IP run records none.
    TitlesAndForm3 r = get_titles_and_form3(f.lines, "IP");
    // Titles are compared without trailing blanks, unlike the "title" field kept by the f3a layout
    // in f3a_line_segment. Shaft 901 has a title too.
    std::map<int64_t, std::string> titles{{101, "Left side tunnel (jet fan)"},
                                          {102, "Left side of cavern"},
                                          {103, "Right side of cavern"},
                                          {104, "Right side tunnel (jet fan)"},
                                          {901, "Cavern shaft"}};
    EXPECT_EQ(r.titles, titles);
    // Only line segments get a type; shaft 901 has a title but no entry here. items() gives pairs
    // in the order the segments are read.
    std::vector<std::pair<int64_t, int64_t>> types{{101, 9}, {102, 1}, {103, 1}, {104, 10}};
    EXPECT_EQ(r.types.items(), types);
    EXPECT_TRUE(r.pressures.empty());
}

// Checks that zero pressures are skipped rather than stored.
TEST(TitlesAndForm3, SiPrintoutWithZeroPressuresRecordsNone) {
    TW_FIXTURE_OR_SKIP(p, "SES-fault-8035-SVS-newer-SVS-version.OUT");
    Printout f = Printout::file(p);
    TitlesAndForm3 r = get_titles_and_form3(f.lines, "SI");
    // Four line segments and one shaft; each line segment prints "0.00   PA".
    EXPECT_EQ(r.titles.size(), 5u);
    EXPECT_EQ(r.titles.at(901), "Cavern shaft");
    EXPECT_EQ(r.types.size(), 4u);
    EXPECT_EQ(r.types.at(101), 9);
    // Counting the raw pressure lines shows they are present in the text, so the empty pressure
    // table below comes from skipping zeros, not from missing lines.
    EXPECT_EQ(count_lines_starting(f.lines, "CONSTANT PRESSURE ACROSS SEGMENT"), 4u);
    EXPECT_TRUE(r.pressures.empty());
}

// Uses a hand-made printout that places pressures at two different distances below their titles.
TEST(TitlesAndForm3, SiPressuresOnTwelfthOrFourteenthLine) {
    Printout f = Printout::file(test::data_dir() / "form_si_pressure.OUT");
    TitlesAndForm3 si = get_titles_and_form3(f.lines, "SI");
    // Three segments print pressures, but segment 2's 0.00 is skipped, leaving two.
    ASSERT_EQ(si.pressures.size(), 2u);
    // Segment 1: 12 lines below its title; segment 2: 0.00 (not recorded);
    // segment 3: on the fourteenth line (a fire line pushes it down).
    EXPECT_EQ(si.pressures.items()[0].first, 1);
    // Pressure values are held in a variant; std::get<double> throws if the stored alternative is
    // not a double.
    EXPECT_DOUBLE_EQ(std::get<double>(si.pressures.items()[0].second), 25.5);
    EXPECT_EQ(si.pressures.items()[1].first, 3);
    EXPECT_DOUBLE_EQ(std::get<double>(si.pressures.items()[1].second), -12.0);
    // Segment 3 has type 2 and segments 1 and 2 type 1, in reading order.
    EXPECT_EQ(si.types.items(), (std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {2, 1}, {3, 2}}));
    EXPECT_EQ(si.titles.at(3), "THIRD ONE");
    EXPECT_EQ(si.titles.at(7), "A SHAFT");
    // The same text read as an IP printout records no pressures.
    TitlesAndForm3 ip = get_titles_and_form3(f.lines, "IP");
    EXPECT_TRUE(ip.pressures.empty());
    EXPECT_EQ(ip.titles, si.titles);
    EXPECT_EQ(ip.types.items(), si.types.items());
}

// Form 6 ends the title reading: segment 99's heading after the first node line is ignored.
TEST(TitlesAndForm3, StopsAtForm6) {
    Printout f = Printout::file(test::data_dir() / "form_si_pressure.OUT");
    TitlesAndForm3 r = get_titles_and_form3(f.lines, "SI");
    // A title printed after the first node line is not read.
    EXPECT_EQ(r.titles.count(99), 0u);
}

// Each failing layout raises ParseError rather than returning partial results.
TEST(TitlesAndForm3, Failures) {
    const std::string title =
        "INPUT VERIFICATION FOR LINE SEGMENT    1 -  1           WEST PORTAL                       FORM 3A\n";
    // No segment type two lines below the title.
    EXPECT_THROW(get_titles_and_form3(Printout(title + "\nLENGTH    100.0   FT\n").lines, "IP"), ParseError);
    // A pressure that is not a number fails an SI printout only.
    std::string text = title + "\n" + kSegType;
    // The title is at index 0, a blank at 1 and the segment type at 2. These nine blank lines fill
    // indexes 3 to 11, so the pressure lands at index 12, twelve lines below the title as the SI
    // reader expects.
    for (int k = 3; k < 12; ++k) text += "\n";
    text += "CONSTANT PRESSURE ACROSS SEGMENT" + pad(56) + "1.2.3   PA\n";
    // Eight more blank lines follow the pressure line.
    for (int k = 0; k < 8; ++k) text += "\n";
    // SI reading parses the pressure as a number, and "1.2.3" fails.
    EXPECT_THROW(get_titles_and_form3(Printout(text).lines, "SI"), ParseError);
    // IP reading ignores pressures, so the same bad value passes.
    EXPECT_NO_THROW(get_titles_and_form3(Printout(text).lines, "IP"));
}

// Form 4 gives one row per heat or fire source, indexed by segment and sub-segment.
TEST(Form4, FireSourceOfInferno) {
    TW_FIXTURE_OR_SKIP(p, "inferno-41GF.OUT");
    Printout f = Printout::file(p);
    // The result is a shared pointer, null when the printout has no sources (see
    // NoSourcesGivesNull).
    std::shared_ptr<ResultTable> t = get_form4(f.lines);
    ASSERT_TRUE(t);
    // One source, at "2 -  3 - 11" (section 2, segment 3, sub-segment 11).
    ASSERT_EQ(t->rows(), 1u);
    // The section number from the location line is not part of the index; only Segment and Sub
    // are.
    ASSERT_EQ(t->index.size(), 2u);
    EXPECT_EQ(t->index[0].name, "Segment");
    EXPECT_EQ(t->index[1].name, "Sub");
    EXPECT_EQ(t->index[0].as_double(0), 3);
    EXPECT_EQ(t->index[1].as_double(0), 11);
    std::vector<std::string> names;
    for (const auto& c : t->columns) names.push_back(c.name);
    // With the fire option on, six value columns appear in this order; "raditation_area" is the
    // column's name as the reader writes it.
    EXPECT_EQ(names, (std::vector<std::string>{"sensible_heat_rate", "latent_heat_rate", "source_active",
                                               "source_inactive", "flame_temperature", "raditation_area"}));
    // Form 4 columns hold numbers, read here with as_double.
    EXPECT_DOUBLE_EQ(t->col("sensible_heat_rate").as_double(0), 48000000.0);
    EXPECT_DOUBLE_EQ(t->col("latent_heat_rate").as_double(0), 0.0);
    EXPECT_DOUBLE_EQ(t->col("source_active").as_double(0), 0.0);
    EXPECT_DOUBLE_EQ(t->col("source_inactive").as_double(0), 5000.0);
    EXPECT_DOUBLE_EQ(t->col("flame_temperature").as_double(0), 2000.0);
    EXPECT_DOUBLE_EQ(t->col("raditation_area").as_double(0), 191.6);
}

// The location line "106 -106 -  9" has a three-digit segment, which must still fill the Segment
// index.
TEST(Form4, FireSourceWithThreeDigitSegment) {
    TW_FIXTURE_OR_SKIP(p, "SES-042-fire-2.PRN");
    std::shared_ptr<ResultTable> t = get_form4(Printout::file(p).lines);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->rows(), 1u);
    // "106 -106 -  9" on printout line 5870.
    EXPECT_EQ(t->index[0].as_double(0), 106);
    EXPECT_EQ(t->index[1].as_double(0), 9);
    EXPECT_DOUBLE_EQ(t->col("sensible_heat_rate").as_double(0), 34151760.0);
    EXPECT_DOUBLE_EQ(t->col("source_active").as_double(0), 100.0);
    EXPECT_DOUBLE_EQ(t->col("raditation_area").as_double(0), 320.0);
}

// A printout without heat sources gives a null table, not an empty one.
TEST(Form4, NoSourcesGivesNull) {
    TW_FIXTURE_OR_SKIP(p, "normal-41GF.OUT");
    EXPECT_EQ(get_form4(Printout::file(p).lines), nullptr);
}

// With fire option 0, the flame temperature and radiation area lines are not read, so those two
// columns are absent.
TEST(Form4, FireOptionZeroDropsFlameAndArea) {
    Printout f = Printout::file(test::data_dir() / "form_fire0.OUT");
    std::shared_ptr<ResultTable> t = get_form4(f.lines);
    ASSERT_TRUE(t);
    // Two sources in reading order (not sorted: 5-2 before 3-1).
    ASSERT_EQ(t->rows(), 2u);
    // The first row is the first source printed (segment 5, sub 2), although segment 3 sorts
    // lower.
    EXPECT_EQ(t->index[0].as_double(0), 5);
    EXPECT_EQ(t->index[1].as_double(0), 2);
    EXPECT_EQ(t->index[0].as_double(1), 3);
    std::vector<std::string> names;
    for (const auto& c : t->columns) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sensible_heat_rate", "latent_heat_rate", "source_active",
                                               "source_inactive"}));
    EXPECT_DOUBLE_EQ(t->col("sensible_heat_rate").as_double(1), 1500.0);
    // Negative heat rates are read with their sign.
    EXPECT_DOUBLE_EQ(t->col("latent_heat_rate").as_double(1), -20.5);
}

TEST(Form4, FireOptionOneNeedsFlameLines) {
    // The same sources under fire option 1: the flame lines are missing, so the
    // reading runs into the end of the file.
    std::string text = test::read_file(test::data_dir() / "form_fire0.OUT");
    // Finds the fire option line first, so the " 0 " searched for next is its value and not an
    // earlier zero.
    size_t at = text.find("OPTION");
    // If the first search failed, searching from npos also gives npos, so the ASSERT below catches
    // both failures.
    at = text.find(" 0 ", at);
    // Guards the write below, which would otherwise change the wrong character.
    ASSERT_NE(at, std::string::npos);
    // at points to the blank before the digit, so at + 1 is the option digit itself, now set to 1.
    text[at + 1] = '1';
    // With option 1, the reader looks for flame lines the text does not have and reaches the end
    // of the file, which raises ParseError.
    EXPECT_THROW(get_form4(Printout(text).lines), ParseError);
}

// Form 5 gives one damper state per shaft and a fan table only for shafts with fans.
TEST(Form5, NormalPrintout) {
    TW_FIXTURE_OR_SKIP(p, "normal-41GF.OUT");
    Printout f = Printout::file(p);
    Form5Result r = get_form5(f.lines);
    // The shaft count from raw headings must equal the number of damper entries.
    size_t shafts = count_lines_starting(f.lines, "INPUT VERIFICATION FOR VENTILATION SHAFT");
    ASSERT_EQ(shafts, 4u);
    ASSERT_EQ(r.damper_position.size(), shafts);
    std::vector<int64_t> keys;
    // Damper entries are pairs of shaft number and a variant holding "OPEN" or "CLOSED", in
    // reading order.
    for (const auto& [k, v] : r.damper_position.items()) {
        keys.push_back(k);
        EXPECT_EQ(std::get<std::string>(v), "OPEN") << k;
    }
    EXPECT_EQ(keys, (std::vector<int64_t>{103, 104, 110, 114}));
    // One fan: shaft 114, type 1, on at 0 s, off at 3000 s, exhaust.
    ASSERT_TRUE(r.fan_data);
    ASSERT_EQ(r.fan_data->rows(), 1u);
    EXPECT_EQ(r.fan_data->index[0].name, "Segment");
    EXPECT_EQ(r.fan_data->index[0].as_double(0), 114);
    // Unlike Form 4, the fan columns stay text; the is_text check below confirms this for fan_off.
    EXPECT_EQ(r.fan_data->col("fan_type").as_text(0), "1");
    EXPECT_EQ(r.fan_data->col("fan_on").as_text(0), "0");
    EXPECT_EQ(r.fan_data->col("fan_off").as_text(0), "3000");
    EXPECT_EQ(r.fan_data->col("fan_direction").as_text(0), "1");
    EXPECT_TRUE(r.fan_data->col("fan_off").is_text());
}

// An SI shaft without a fan still gets a damper entry, but no fan table is made at all.
TEST(Form5, SiShaftWithoutFan) {
    TW_FIXTURE_OR_SKIP(p, "SES-fault-8035-SVS-newer-SVS-version.OUT");
    Form5Result r = get_form5(Printout::file(p).lines);
    ASSERT_EQ(r.damper_position.size(), 1u);
    EXPECT_EQ(r.damper_position.items()[0].first, 901);
    EXPECT_EQ(std::get<std::string>(r.damper_position.items()[0].second), "OPEN");
    EXPECT_EQ(r.fan_data, nullptr);
}

// Exercises the damper rule from head-loss values and the defaults used for a fan without switch
// times.
TEST(Form5, DampersAndFanDefaults) {
    Printout f = Printout::file(test::data_dir() / "form_form5.OUT");
    Form5Result r = get_form5(f.lines);
    std::vector<std::pair<int64_t, std::string>> got;
    // Collects pairs in reading order, so the comparison also checks order.
    for (const auto& [k, v] : r.damper_position.items()) got.emplace_back(k, std::get<std::string>(v));
    // 201: 999.0 + 999.0 -> closed; 202: 998.9 + 999.0 stays open; 203: closed by
    // its first head-loss line, not reopened by its second; 204 after the time
    // line is not read.
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, std::string>>{
                       {201, "CLOSED"}, {202, "OPEN"}, {203, "CLOSED"}}));
    ASSERT_TRUE(r.fan_data);
    ASSERT_EQ(r.fan_data->rows(), 2u);
    // 202: a fan printed without switch times.
    EXPECT_EQ(r.fan_data->index[0].as_double(0), 202);
    EXPECT_EQ(r.fan_data->col("fan_type").as_text(0), "2");
    EXPECT_EQ(r.fan_data->col("fan_on").as_text(0), "0");
    EXPECT_EQ(r.fan_data->col("fan_off").as_text(0), "0");
    EXPECT_EQ(r.fan_data->col("fan_direction").as_text(0), "1");
    // 203: a supply fan.
    EXPECT_EQ(r.fan_data->index[0].as_double(1), 203);
    EXPECT_EQ(r.fan_data->col("fan_on").as_text(1), "30");
    EXPECT_EQ(r.fan_data->col("fan_off").as_text(1), "900");
    EXPECT_EQ(r.fan_data->col("fan_direction").as_text(1), "-1");
}

// Unlike the fan on shaft 202, which prints no switch times and gets defaults, a fan that prints a
// switch-on time but no switch-off time fails the whole reading.
TEST(Form5, FanWithSwitchOnButNoSwitchOffFails) {
    const std::string text = "INPUT VERIFICATION FOR VENTILATION SHAFT    5 -  5     SHAFT    FORM 5A\n"
                             "\n"
                             "FAN TYPE" + pad(83) + "1                   FORM 5C\n"
                             "\n"
                             "SIMULATION TIME AFTER WHICH FAN SWITCHES ON" + pad(48) + "0   SECONDS\n"
                             "\n"
                             "SEGMENT CHARACTERISTICS\n"
                             "\n"
                             "DIRECTION OF FAN OPERATION" + pad(64) + "1   (OUTFLOW OR EXHAUST)\n";
    EXPECT_THROW(get_form5(Printout(text).lines), ParseError);
}

TEST(Form7C, JetFanPrintout) {
    TW_FIXTURE_OR_SKIP(p, "SES-oddity-jet-fans-1.PRN");
    Printout f = Printout::file(p);
    // Each Form 7C block becomes one FormRow of text fields, in the order the blocks are printed.
    std::vector<FormRow> rows = get_form7c(f.lines);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (FormRow{{"fan_type", "1"},
                                {"segment_type", "9"},
                                {"discharge_velocity", "-5900.0"},
                                {"jet_fan_on", "0.0"},
                                {"jet_fan_off", "9999.0"}}));
    EXPECT_EQ(field_of(rows[1], "segment_type"), "10");
    EXPECT_EQ(field_of(rows[1], "discharge_velocity"), "5900.0");

    // The Form 3 segment types are needed to attach each jet-fan entry to the segments of its
    // type.
    TitlesAndForm3 t3 = get_titles_and_form3(f.lines, "IP");
    // Joins the Form 7C rows with segment types on segment_type, giving one row per matching
    // segment.
    std::shared_ptr<ResultTable> jet = get_jet_fan_data(rows, t3.types);
    ASSERT_TRUE(jet);
    // Segment 101 is type 9 and segment 104 type 10; 102 and 103 (type 1) have no fans.
    ASSERT_EQ(jet->rows(), 2u);
    ASSERT_EQ(jet->index.size(), 1u);
    // The single index is the segment number, taken from the Form 3 types, not from the fan rows.
    EXPECT_EQ(jet->index[0].name, "segment_ID");
    EXPECT_EQ(jet->index[0].as_double(0), 101);
    EXPECT_EQ(jet->index[0].as_double(1), 104);
    std::vector<std::string> names;
    for (const auto& c : jet->columns) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"segment_type", "fan_type", "discharge_velocity", "jet_fan_on",
                                               "jet_fan_off"}));
    // After the join, the fields are numeric columns, read here with as_double.
    EXPECT_DOUBLE_EQ(jet->col("segment_type").as_double(1), 10);
    EXPECT_DOUBLE_EQ(jet->col("fan_type").as_double(1), 2);
    EXPECT_DOUBLE_EQ(jet->col("discharge_velocity").as_double(0), -5900.0);
    EXPECT_DOUBLE_EQ(jet->col("jet_fan_off").as_double(0), 9999.0);
}

// A printout with no impulse fans gives an empty list, not an error.
TEST(Form7C, NoImpulseFans) {
    TW_FIXTURE_OR_SKIP(p, "inferno-41GF.OUT");
    EXPECT_TRUE(get_form7c(Printout::file(p).lines).empty());
}

TEST(JetFanData, JoinOnSegmentType) {
    // Builds a Form 7C row with fixed switch times; only type, fan type and velocity vary between
    // calls.
    auto entry = [](const char* type, const char* fan, const char* vel) {
        return FormRow{{"fan_type", fan},
                       {"segment_type", type},
                       {"discharge_velocity", vel},
                       {"jet_fan_on", "0.0"},
                       {"jet_fan_off", "100.0"}};
    };
    // Line segments in printed order, which is not numeric order.
    SegmentTypes types;
    // Set in the order 3, 2, 1; the results below show the join follows this insertion order, not
    // numeric order.
    types.set(3, 4);
    types.set(2, 7);
    types.set(1, 4);
    // Two segments of type 4, one entry for the type: two rows, in the order
    // the segments are printed.
    auto one = get_jet_fan_data({entry("4", "1", "30.0")}, types);
    ASSERT_EQ(one->rows(), 2u);
    EXPECT_EQ(one->index[0].as_double(0), 3);
    EXPECT_EQ(one->index[0].as_double(1), 1);
    // Two entries for type 4: two rows per such segment, entries in reading order.
    auto two = get_jet_fan_data({entry("4", "1", "30.0"), entry("9", "3", "1.0"), entry("4", "2", "-25.5")}, types);
    ASSERT_EQ(two->rows(), 4u);
    std::vector<double> seg, vel;
    for (size_t r = 0; r < 4; ++r) {
        seg.push_back(two->index[0].as_double(r));
        vel.push_back(two->col("discharge_velocity").as_double(r));
    }
    EXPECT_EQ(seg, (std::vector<double>{3, 3, 1, 1}));
    EXPECT_EQ(vel, (std::vector<double>{30.0, -25.5, 30.0, -25.5}));
    // No segment of a fan's type: no rows.
    EXPECT_EQ(get_jet_fan_data({entry("9", "3", "1.0")}, types)->rows(), 0u);
}

TEST(Form8F, NormalPrintoutStationing) {
    TW_FIXTURE_OR_SKIP(p, "normal-41GF.OUT");
    Printout f = Printout::file(p);
    // Form 8F gives two tables: one row per route and segment, and one per route and section.
    Form8Result r = get_form8fs(f.lines);
    ASSERT_TRUE(r.segment);
    ASSERT_TRUE(r.section);
    const ResultTable& s = *r.segment;
    ASSERT_EQ(s.index.size(), 2u);
    EXPECT_EQ(s.index[0].name, "Route_Number");
    EXPECT_EQ(s.index[1].name, "Segment");
    // Route 1 passes 10 segments, route 2 eight (as printed in its Form 8F).
    ASSERT_EQ(s.rows(), 18u);
    // Route 1, segment 3: 1200.0 TO 1600.0; route 2 starts with -14: 1000.0 TO 1300.0.
    EXPECT_EQ(s.index[1].as_double(2), 3);
    EXPECT_DOUBLE_EQ(s.col("Backward").as_double(2), 1200.0);
    EXPECT_DOUBLE_EQ(s.col("Forward").as_double(2), 1600.0);
    EXPECT_EQ(s.index[0].as_double(10), 2);
    EXPECT_EQ(s.index[1].as_double(10), -14);
    EXPECT_DOUBLE_EQ(s.col("Backward").as_double(10), 1000.0);
    EXPECT_DOUBLE_EQ(s.col("Forward").as_double(17), 4000.0);
    // Stationing columns are real numbers, not text.
    EXPECT_TRUE(s.col("Backward").is_real());

    const ResultTable& c = *r.section;
    EXPECT_EQ(c.index[1].name, "Section");
    // Route 1: sections 1 5 7 9 12 13 15; route 2 the same, run backwards.
    ASSERT_EQ(c.rows(), 14u);
    EXPECT_EQ(c.index[1].as_double(0), 1);
    EXPECT_DOUBLE_EQ(c.col("Backward").as_double(0), 1000.0);
    EXPECT_DOUBLE_EQ(c.col("Forward").as_double(0), 1600.0);
    // Route 2, section 2 (printed -2) comes first in section order: 3400 to 4000.
    EXPECT_EQ(c.index[0].as_double(7), 2);
    EXPECT_EQ(c.index[1].as_double(7), 2);
    EXPECT_DOUBLE_EQ(c.col("Backward").as_double(7), 3400.0);
    // Route 2, section 15 (printed -15): segments -14 and -13, 1000 to 1700.
    EXPECT_EQ(c.index[1].as_double(13), 15);
    EXPECT_DOUBLE_EQ(c.col("Backward").as_double(13), 1000.0);
    EXPECT_DOUBLE_EQ(c.col("Forward").as_double(13), 1700.0);
}

// Segments 7 and 8 belong to section -3. The segment-8 line prints no section, so it belongs to
// the last section read. Section 1 covers segment 9. The row after the Form 9A heading is not
// read.
TEST(Form8F, SectionSpanAndNegativeSection) {
    const std::string text =
        "INPUT VERIFICATION FOR TRAIN ROUTE  4   TEST ROUTE                 FORM 8A\n"
        "\n" +
        pad(27) + "-3                   7                  100.0    TO       250.0\n" + pad(49) +
        "8                  250.0    TO       400.0\n"
        "\n" +
        pad(28) + "1                   9                  400.0    TO       420.0\n" +
        "INPUT VERIFICATION FOR TRAIN TYPE 1   A TRAIN                       FORM 9A\n" + pad(28) +
        "2                   9                  500.0    TO       600.0\n";
    Form8Result r = get_form8fs(Printout(text).lines);
    ASSERT_TRUE(r.segment);
    // Segments 7, 8 and 9 give three rows; the section-2 row after the train type heading adds
    // none.
    EXPECT_EQ(r.segment->rows(), 3u);
    ASSERT_EQ(r.section->rows(), 2u);
    EXPECT_EQ(r.section->index[1].as_double(0), 1);
    // Section 1 comes before section 3 (printed -3), and section 3 spans 100.0 from segment 7 to
    // 400.0 from segment 8.
    EXPECT_EQ(r.section->index[1].as_double(1), 3);
    EXPECT_DOUBLE_EQ(r.section->col("Backward").as_double(1), 100.0);
    EXPECT_DOUBLE_EQ(r.section->col("Forward").as_double(1), 400.0);
    EXPECT_EQ(r.section->index[0].as_double(1), 4);
}

// A stationing row before any route heading is not read, and with no rows both tables are null.
TEST(Form8F, RowsBeforeARouteAreIgnoredAndNoRowsGiveNull) {
    const std::string text = pad(28) + "1                   9                  400.0    TO       420.0\n";
    Form8Result r = get_form8fs(Printout(text).lines);
    EXPECT_EQ(r.segment, nullptr);
    EXPECT_EQ(r.section, nullptr);
}

// A row without a section number needs an earlier section to belong to; as the first row after a
// heading, it raises ParseError.
TEST(Form8F, RowWithoutSectionBeforeFirstSectionFails) {
    const std::string text = "INPUT VERIFICATION FOR TRAIN ROUTE  1   R                 FORM 8A\n" + pad(49) +
                             "8                  250.0    TO       400.0\n";
    EXPECT_THROW(get_form8fs(Printout(text).lines), ParseError);
}

// Compares Form 9 train lengths with values read straight from the text, so the layout is not
// tested against itself.
TEST(Form9, TrainLengths) {
    TW_FIXTURE_OR_SKIP(ip, "normal-41GF.OUT");
    TW_FIXTURE_OR_SKIP(si, "SES-fault-8035-SVS-newer-SVS-version.OUT");
    Printout f = Printout::file(ip);
    // Read the lengths from the text independently of the layouts.
    std::vector<double> printed;
    // std::stod skips leading blanks and stops at the first character that cannot continue a
    // number, so "   243.84   M" reads as 243.84.
    for (auto l : f.lines)
        if (l.substr(0, 21) == "TOTAL LENGTH OF TRAIN") printed.push_back(std::stod(std::string(l.substr(21))));
    ASSERT_EQ(printed.size(), 2u);
    // One row per train type, indexed by train_type in reading order.
    std::shared_ptr<ResultTable> t = get_form9(f.lines);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->rows(), 2u);
    EXPECT_EQ(t->index[0].name, "train_type");
    EXPECT_EQ(t->index[0].as_double(0), 1);
    EXPECT_EQ(t->index[0].as_double(1), 2);
    EXPECT_DOUBLE_EQ(t->col("train_length").as_double(0), printed[0]);
    EXPECT_DOUBLE_EQ(t->col("train_length").as_double(1), printed[1]);

    std::shared_ptr<ResultTable> s = get_form9(Printout::file(si).lines);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->rows(), 1u);
    // Matches the value in the f9a_length layout case.
    EXPECT_DOUBLE_EQ(s->col("train_length").as_double(0), 243.84);
}

TEST(FormParse, EndOfFileFailsTheForm) {
    // A train type heading without its length before the end of the file.
    const std::string text = "INPUT VERIFICATION FOR TRAIN TYPE 1   A TRAIN                       FORM 9A\n\n";
    EXPECT_THROW(get_form9(Printout(text).lines), ParseError);
    // No stop line at all.
    EXPECT_THROW(get_form7c(Printout("nothing here\n").lines), ParseError);
}

// Checks the generic reader that get_form7c's results come from: a start layout, further layouts
// and a stop layout.
TEST(FormParse, FieldsOnTheFirstLineAndBelow) {
    // The first field is found in the current line; later fields on the lines
    // below, each tested from its start; the stop line ends the reading.
    const std::string text = pad(23) + "IMPULSE FAN TYPE" + pad(51) + "3\n" + pad(23) + "FOR LINE SEGMENT TYPE" +
                             pad(45) + "4\n" + "  not " + pad(23) +
                             "IMPULSE FAN NOZZLE DISCHARGE VELOCITY   1.5   FPM\n" + pad(23) +
                             "IMPULSE FAN NOZZLE DISCHARGE VELOCITY   2.5   FPM\n" + pad(23) +
                             "SIMULATION TIME AFTER WHICH IMPULSE FAN SWITCHES ON   1.0  SEC\n" + pad(23) +
                             "SIMULATION TIME AFTER WHICH IMPULSE FAN SWITCHES OFF  2.0  SEC\n" +
                             "INPUT VERIFICATION FOR TRAIN ROUTE  1   R    FORM 8A\n" + pad(23) +
                             "IMPULSE FAN TYPE" + pad(51) + "5\n";
    // The reading starts at the f7c_A line and ends at the Form 8A heading. The "  not " line has
    // 29 characters before the velocity label, so, tested from its start, it does not match, and
    // the velocity comes from the 2.5 line.
    std::vector<FormRow> rows = form_parse(Printout(text).lines, "f8a", "f7c_A", "f7c_");
    // The fan type after the Form 8A heading starts no second row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(field_of(rows[0], "fan_type"), "3");
    EXPECT_EQ(field_of(rows[0], "discharge_velocity"), "2.5");
    EXPECT_EQ(field_of(rows[0], "jet_fan_off"), "2.0");
    // No Form 9 layout is involved, so no train_length field appears.
    EXPECT_FALSE(has_field(rows[0], "train_length"));
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Every real printout: the form readers run through without failure.
class FormsAllFixtures : public ::testing::TestWithParam<const char*> {};

// Runs every reader on one fixture and compares entry counts with raw heading counts.
TEST_P(FormsAllFixtures, ReadersSucceed) {
    TW_FIXTURE_OR_SKIP(p, GetParam());
    Printout f = Printout::file(p);
    // The unit system is guessed from the first 68 lines: "VERSION 6" there means SI, otherwise
    // IP.
    std::string version = "IP";
    for (size_t i = 0; i < 68 && i < f.lines.size(); ++i)
        if (f.lines[i].find("VERSION 6") != std::string_view::npos) version = "SI";
    TitlesAndForm3 t3;
    // ASSERT_NO_THROW wraps the assignment, so a throw stops the test before the counts are
    // compared.
    ASSERT_NO_THROW(t3 = get_titles_and_form3(f.lines, version));
    // Every line segment heading must give exactly one type.
    EXPECT_EQ(t3.types.size(), count_lines_starting(f.lines, "INPUT VERIFICATION FOR LINE SEGMENT"));
    EXPECT_NO_THROW(get_form4(f.lines));
    Form5Result f5;
    ASSERT_NO_THROW(f5 = get_form5(f.lines));
    // Every shaft heading must give exactly one damper entry.
    EXPECT_EQ(f5.damper_position.size(), count_lines_starting(f.lines, "INPUT VERIFICATION FOR VENTILATION SHAFT"));
    std::vector<FormRow> f7;
    ASSERT_NO_THROW(f7 = get_form7c(f.lines));
    EXPECT_NO_THROW(get_jet_fan_data(f7, t3.types));
    EXPECT_NO_THROW(get_form8fs(f.lines));
    std::shared_ptr<ResultTable> f9;
    ASSERT_NO_THROW(f9 = get_form9(f.lines));
    size_t lengths = count_lines_starting(f.lines, "TOTAL LENGTH OF TRAIN");
    // get_form9 returns null when no train is printed, which counts as zero rows.
    EXPECT_EQ(f9 ? f9->rows() : 0u, lengths);
}

// Parameters are plain strings, so gtest names the instances by index (/0, /1 and so on), not by
// file name.
INSTANTIATE_TEST_SUITE_P(Fixtures, FormsAllFixtures,
                         ::testing::Values("normal-41GF.OUT", "normal-41.PRN", "inferno-41GF.OUT",
                                           "SES-010-impl-expl-0.PRN", "SES-042-fire-2.PRN",
                                           "SES-067-sectype-changes-pos.PRN", "SES-081-no-segments.PRN",
                                           "SES-083-verify-only.PRN", "SES-fault-8035-SVS-newer-SVS-version.OUT",
                                           "SES-fault-8182-abbrev-seg_num_1.PRN", "SES-oddity-jet-fans-1.PRN"));

}  // namespace
}  // namespace tw
