// Summary blocks: layouts, real printouts and hand-written blocks.
#include <cmath>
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

// Builds a run of n blanks. The layouts are matched by column, so one blank more or less decides a
// case: a summary heading after 31 blanks is accepted, and after 32 it is refused.
std::string pad(size_t n) { return std::string(n, ' '); }

// A text held in memory as lines that keep their "\n".
using Text = test::PrintoutText;

// Scans the row's name and value pairs in order and returns the first value with that name. A
// missing field yields the text "<absent>", so a failing EXPECT_EQ prints a readable value instead
// of reading past the row.
std::string field_of(const FormRow& row, const std::string& name) {
    for (const auto& [k, v] : row)
        if (k == name) return v;
    return "<absent>";
}

// The row of `t` whose index equals `key`, or npos.
size_t find_row(const ResultTable& t, const std::vector<double>& key) {
    // Linear search. The index values are compared exactly as doubles, so a key must hold the same
    // numbers the table stores, for example 360.0 for a block whose heading ends at 360.00
    // seconds.
    for (size_t r = 0; r < t.rows(); ++r) {
        // A key whose length differs from the number of index columns starts with ok false, so no
        // row ever matches it and npos is returned.
        bool ok = key.size() == t.index.size();
        for (size_t k = 0; ok && k < key.size(); ++k) ok = t.index[k].as_double(r) == key[k];
        if (ok) return r;
    }
    return npos;
}

// A missing row is reported as a non-fatal failure and gives NaN. The EXPECT_DOUBLE_EQ around the
// call then fails as well, but the test goes on to check the other cells.
double cell(const ResultTable& t, const std::vector<double>& key, const std::string& col) {
    size_t r = find_row(t, key);
    if (r == npos) {
        ADD_FAILURE() << "no row in " << t.name << " for the key";
        return NaN;
    }
    return t.col(col).as_double(r);
}

// Returns a reference into v. A caller that passes the temporary result of run_block must copy the
// table, which is why several tests declare `const ResultTable sa = table(...)` and not a
// reference. An unknown name throws, and gtest reports that as a failure of the test.
const ResultTable& table(const std::vector<ResultTable>& v, const std::string& name) {
    for (const auto& t : v)
        if (t.name == name) return t;
    throw std::runtime_error("no table " + name);
}

// Only the value columns are listed, in their stored order. The index columns live in t.index and
// are not part of this list.
std::vector<std::string> column_names(const ResultTable& t) {
    std::vector<std::string> v;
    for (const auto& c : t.columns) v.push_back(c.name);
    return v;
}

// ---------------------------------------------------------------- layouts

struct LayoutCase {
    // Used as the gtest parameter name, so it must be unique among the cases and use only letters,
    // digits and underscores.
    const char* name;
    // Chooses the layout that match_summary_layout tries on the line.
    std::string key;
    // The whole printed line, with its trailing "\n".
    std::string line;
    bool accepted;
    // Expected field values as text. Only the fields listed here are checked, not the whole row.
    std::vector<std::pair<std::string, std::string>> fields;
};

// Printed by its name, so test listings stay one short line per case.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Parameterised fixture. Each kSummaryCases entry becomes one test.
class SummaryLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SummaryLayout, AcceptsOrRefuses) {
    const LayoutCase& c = GetParam();
    // The layout either gives the named fields of the line or nothing.
    std::optional<FormRow> row = match_summary_layout(c.key, c.line);
    // ASSERT stops the case when acceptance differs, so the field checks below never run on a row
    // that should not exist.
    ASSERT_EQ(row.has_value(), c.accepted) << c.key << " on '" << c.line << "'";
    if (!row) return;
    for (const auto& [k, v] : c.fields) EXPECT_EQ(field_of(*row, k), v) << c.key << " field " << k;
}

// Heading after 31 blanks. The sum_time case expects Time to be the second value of the line
// ("360.00"), kept as text.
const std::string kSumTime = pad(31) + "SUMMARY OF SIMULATION FROM    270.00 TO    360.00 SECONDS\n";
// Full printed lines with their exact spacing. Several refused cases are made from these by adding
// a leading blank, changing a gap or appending text, so these strings must not be reformatted.
const std::string kAirflow =
    "AIR FLOW RATE          ( CFM )       7 -  7          184468.      310.9       -378005.      356.9     30449.    -157594.\n";
const std::string kVelocity =
    "AIR VELOCITY           ( FPM )       7 -  7             264.      310.9          -540.      356.9        43.       -225.\n";
const std::string kDirection =
    "AIR FLOW DIRECTION     ( PERCENT )   7 -  7                                                             31.0        69.0\n";
const std::string kTemperature =
    "DRY-BULB TEMPERATURE   ( DEG F )   101 -101 -  1        79.4      937.2           77.0      907.8       77.3        77.0\n";
// A continuation line with no name or unit, only the segment numbers. The temperature layout
// accepts it and reads Segment 101 and Sub 10.
const std::string kTemperature2 =
    "                                   101 -101 - 10        80.5      947.6           76.7     1119.4       78.2        77.0\n";
const std::string kHumidity =
    "HUMIDITY RATIO         ( LB/LB )     8 -  8 -  2      0.0197      337.7         0.0193      270.9           0.0195\n";
// The thresholds line of a percentage table. Its six values become T1 to T6.
const std::string kPercentTemps =
    "                                                      70.0       75.0       80.0       85.0       90.0       95.0\n";
const std::string kPercentRow =
    "                                     8 -  8 -  2     100.0      100.0      100.0      100.0        0.0        0.0\n";
const std::string kExceeds =
    "   EXCEEDS  1000.0 FPM               3 -103                                                                    8.0\n";
// One row of an uncontrolled zone in a heat sink analysis. The three leading numbers give the
// segment and sub-segment.
const std::string kUncontrolled =
    " 10 -110 -  1        79.1                89.2                80.1                90.2             0.01326            0.01943\n";
// One row of a controlled zone: the segment numbers, then twelve values. The case that drops the
// last value is refused.
const std::string kControlled =
    " 12 - 11 - 1   367284    23917    60500    35750     -13893    1587954   2960320         0         0  -2001845  -3019987   -5021832\n";

// Accepted cases sit next to refused ones that differ in one detail, such as 32 blanks in place of
// 31, "360.0" in place of "360.00", a negative time, four blanks where more are needed, or two
// decimals where one is expected. Pairs such as temperature and humidity also check that one
// layout does not accept the other's line.
const LayoutCase kSummaryCases[] = {
    {"sum_time", "sum_time", kSumTime, true, {{"Time", "360.00"}}},
    {"sum_time_32_blanks_refused", "sum_time", " " + kSumTime, false, {}},
    {"sum_time_one_decimal_refused", "sum_time", pad(31) + "SUMMARY OF SIMULATION FROM    270.00 TO    360.0 SECONDS\n",
     false, {}},
    {"train_energy", "train_energy", pad(52) + "TRAIN ENERGY SUMMARY\n", true, {}},
    {"train_energy_49_blanks_refused", "train_energy", pad(49) + "TRAIN ENERGY SUMMARY\n", false, {}},
    {"heat_sink", "heat_sink", pad(50) + "SES HEAT SINK ANALYSIS\n", true, {}},
    {"airflow", "airflow", kAirflow, true,
     {{"Segment", "7"}, {"Max_Airflow", "184468."}, {"Min_Airflow", "-378005."}, {"Average_Negative_Airflow", "-157594."}}},
    {"airflow_negative_time_refused", "airflow",
     "AIR FLOW RATE          ( CFM )       7 -  7          184468.     -310.9       -378005.      356.9     30449.    -157594.\n",
     false, {}},
    {"airflow_text_after_refused", "airflow", kAirflow.substr(0, kAirflow.size() - 1) + "   X\n", false, {}},
    {"airflow_four_blanks_before_values_refused", "airflow",
     "AIR FLOW RATE          ( CFM )       7 -  7    184468.      310.9       -378005.      356.9     30449.    -157594.\n",
     false, {}},
    {"velocity", "velocity", kVelocity, true, {{"Segment", "7"}, {"Max_Velocity", "264."}, {"Average_Velocity_Negative", "-225."}}},
    {"airflow_direction", "airflow_direction", kDirection, true,
     {{"Airflow_Direction_Positive", "31.0"}, {"Airflow_Direction_Negative", "69.0"}}},
    {"temperature", "temperature", kTemperature, true,
     {{"Segment", "101"}, {"Sub", "1"}, {"Max_Dry_Bulb", "79.4"}, {"Average_Negative_Dry_Bulb", "77.0"}}},
    {"temperature_continuation", "temperature", kTemperature2, true, {{"Segment", "101"}, {"Sub", "10"}}},
    {"temperature_is_not_humidity", "temperature", kHumidity, false, {}},
    {"humidity", "humidity", kHumidity, true, {{"Segment", "8"}, {"Sub", "2"}, {"Average_Humidity", "0.0195"}}},
    {"humidity_is_not_temperature", "humidity", kTemperature, false, {}},
    {"percentage", "percentage",
     pad(41) + "P E R C E N T A G E  O F  T I M E  T E M P E R A T U R E  I S  A B O V E\n", true, {}},
    {"V_E", "V_E", kExceeds, true,
     {{"Outflow_Velocity_Exceedance", "1000.0"}, {"Segment", "103"}, {"Percentage_of_Velocity_Exceedance", "8.0"}}},
    {"V_E_four_blanks_refused", "V_E", " " + kExceeds, false, {}},
    {"HTPB", "HTPB", pad(6) + "TRAIN PROPULSION AND BRAKING SYSTEM HEAT" + pad(44) + "268060.1\n", true,
     {{"Train_Propulsion_and_Braking_Heat", "268060.1"}}},
    {"HTA", "HTA", pad(6) + "TRAIN AUXILIARY SYSTEM AND PASSENGER HEAT" + pad(43) + "82944.9          7528.8\n", true,
     {{"Train_Aux_and_Passenger_Sensible", "82944.9"}, {"Train_Aux_and_Passenger_Latent", "7528.8"}}},
    {"HU", "HU",
     pad(6) + "SEGMENT UNSTEADY-STATE HEAT SOURCES, EVAPORATION AND VISCOUS HEATING                -12737.7         12798.4\n",
     true, {{"Unsteady_State_Heat_Sensible", "-12737.7"}}},
    {"HC_one_decimal", "HC", pad(6) + "SEGMENT COOLING PIPES" + pad(40) + "-1.5          2.25\n", true,
     {{"Cooling_Pipes_Sensible", "-1.5"}, {"Cooling_Pipes_Latent", "2.25"}}},
    {"HC_two_decimals_refused", "HC", pad(6) + "SEGMENT COOLING PIPES" + pad(40) + "-1.55          2.25\n", false, {}},
    {"HS", "HS", pad(6) + "HEAT SINK" + pad(75) + "-283504.2\n", true, {{"Heat_Sink", "-283504.2"}}},
    {"HS_trackway_line_refused", "HS", pad(6) + "HEAT CAPTURED BY TRACKWAY EXHAUST SYSTEM            -77060.7\n", false, {}},
    {"percent_temperature", "percent_temperature", kPercentTemps, true, {{"T1", "70.0"}, {"T6", "95.0"}}},
    {"percent_temperature_dashes_refused", "percent_temperature",
     "                                                    --------   --------   --------   --------   --------   --------\n",
     false, {}},
    {"percent_time", "percent_time", kPercentRow, true,
     {{"Segment", "8"}, {"Sub", "2"}, {"Percentage_Above_T1", "100.0"}, {"Percentage_Above_T6", "0.0"}}},
    {"percent_time_four_blank_gap_refused", "percent_time",
     "                                     8 -  8 -  2     100.0      100.0      100.0      100.0    0.0        0.0\n",
     false, {}},
    {"es", "es", pad(54) + "ENERGY SECTOR  3\n", true, {{"Energy_Sector", "3"}}},
    {"es_dashes_refused", "es", pad(54) + "----------------\n", false, {}},
    {"es_55_blanks_refused", "es", pad(55) + "ENERGY SECTOR  3\n", false, {}},
    {"et", "et", pad(6) + "PROPULSION ENERGY FROM THIRD RAIL" + pad(52) + "27.162   KWH\n", true,
     {{"From_Third_Rail", "27.162"}}},
    {"ef_bare_point", "ef", pad(6) + "EQUIVALENT THIRD RAIL PROPULSION ENERGY FROM FLYWHEEL    -.5   KWH\n", true,
     {{"From_Flywheel", "-.5"}}},
    {"ea", "ea", pad(6) + "AUXILIARY ENERGY" + pad(70) + "3.898   KWH\n", true, {{"Auxiliary_Energy", "3.898"}}},
    {"er", "er", pad(6) + "REGENERATED ENERGY ACCEPTED BY THIRD RAIL" + pad(45) + "1.355   KWH\n", true,
     {{"Regenerated_Energy_to_Third_Rail", "1.355"}}},
    {"ZN_uncontrolled", "ZN", pad(54) + "ZONE NUMBER   4\n", true, {{"ZN", "4"}}},
    {"ZN_controlled", "ZN",
     "----------------  ZONE NUMBER  2  -----  DESIGN CONDITION  -----  80.0 DEG F DRY BULB  -----\n", true,
     {{"ZN", "2"}}},
    {"ZN_other_text_refused", "ZN", " ZONE NUMBER  2 IS TYPE 1\n", false, {}},
    {"uncontrolled", "uncontrolled", kUncontrolled, true,
     {{"Segment", "110"}, {"Sub", "1"}, {"Morning_Wall_Temp", "79.1"}, {"Evening_Humidity", "0.01943"}}},
    {"uncontrolled_three_blanks_refused", "uncontrolled", "  " + kUncontrolled, false, {}},
    {"uncontrolled_is_not_controlled", "controlled", kUncontrolled, false, {}},
    {"controlled", "controlled", kControlled, true,
     {{"Segment", "11"},
      {"Sub", "1"},
      {"Trains_and_Misc_Sensible", "367284"},
      {"Airflow_Latent", "2960320"},
      {"EC_Requirement_Total", "-5021832"}}},
    {"controlled_zone_total_refused", "controlled",
     " ZONE TOTAL   2391092   161811   330000   220000     -85943    1721031   3567378         0         0  -4356180  -3949189   -8305369\n",
     false, {}},
    {"controlled_eleven_numbers_refused", "controlled",
     " 12 - 11 - 1   367284    23917    60500    35750     -13893    1587954   2960320         0         0  -2001845  -3019987\n",
     false, {}},
};

// Each instance is named after param.name, so gtest listings show the case names.
INSTANTIATE_TEST_SUITE_P(Summary, SummaryLayout, ::testing::ValuesIn(kSummaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- real printouts

bool is_time_line(std::string_view l) {
    // A time line starts with "TIME" and contains both "SECONDS" and "TRAIN". Lines that start
    // with "TIME INCR" are excluded even when they contain both words.
    return l.substr(0, 4) == "TIME" && l.find("SECONDS") != std::string_view::npos &&
           l.find("TRAIN") != std::string_view::npos && l.substr(0, 9) != "TIME INCR";
}

// The summary blocks of a printout as the scan hands them over: from a summary
// heading to before the line that stands just before the next time line.
struct Block {
    // begin is the heading line. end is exclusive, so the block holds lines [begin, end).
    size_t begin, end;
    // Time read from the last time line before the heading. It is 0 when no time line came before.
    double scan_time;
};
// Walks the lines once. Time lines update the current time, and each accepted summary heading
// opens a block that reaches to the next time line.
std::vector<Block> summary_blocks(const Lines& lines) {
    std::vector<Block> out;
    double now = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_time_line(lines[i])) {
            // std::stod reads the number that follows the first five characters and skips leading
            // blanks. It throws std::invalid_argument when no number is there.
            now = std::stod(std::string(lines[i].substr(5)));
            continue;
        }
        // Only a line accepted by the sum_time layout starts a block. Other lines outside blocks
        // are skipped.
        if (!match_summary_layout("sum_time", lines[i])) continue;
        size_t t = i + 1;
        while (t < lines.size() && !is_time_line(lines[t])) ++t;
        size_t end = t < lines.size() ? t - 1 : lines.size() - 2;
        out.push_back({i, end, now});
        // Setting i to t - 1 makes the loop's ++i land on the time line, so the current time is
        // updated. A second heading inside a block does not open a block of its own.
        i = t - 1;
    }
    return out;
}

// All blocks feed one SummaryRecords, so records from every block build up before the tables are
// made. Each block's lines are passed as a new Lines copy.
SummaryRecords parse_all_blocks(const Lines& lines) {
    SummaryRecords rec;
    for (const Block& b : summary_blocks(lines))
        sum_parser(Lines(lines.begin() + b.begin, lines.begin() + b.end), b.scan_time, rec);
    return rec;
}

// Lines of [a, b) that begin with `prefix` after any blanks.
size_t count_in(const Lines& lines, size_t a, size_t b, std::string_view prefix) {
    size_t n = 0;
    for (size_t i = a; i < b; ++i) {
        std::string_view l = lines[i];
        size_t k = l.find_first_not_of(" \f");
        if (k != std::string_view::npos && l.substr(k, prefix.size()) == prefix) ++n;
    }
    return n;
}

// Checks a full printout: how many blocks it has, the table order, and sample cells of every
// table.
TEST(SummaryFixture, NormalPrintout) {
    TW_FIXTURE_OR_SKIP(p, "normal-41GF.OUT");
    Text f(test::read_file(p));
    std::vector<Block> blocks = summary_blocks(f.lines);
    ASSERT_EQ(blocks.size(), 4u);
    SummaryRecords rec = parse_all_blocks(f.lines);
    // "IP" is the unit system. With it, airflows come out divided by 1000 (see
    // IpAirflowsInThousandsVelocitiesUnchanged).
    std::vector<ResultTable> t = build_summary_tables(rec, "IP");
    ASSERT_EQ(t.size(), 6u);
    // build_summary_tables gives these six tables in this order.
    const char* names[] = {"SA", "ST", "PER", "TES", "HSA", "ECS"};
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(t[k].name, names[k]);

    const ResultTable& sa = table(t, "SA");
    // One SA row per printed airflow line (every segment once per summary).
    size_t airflow_lines = 0;
    // The expected row count is taken from the printout itself and not hard-coded.
    for (const Block& b : blocks) airflow_lines += count_in(f.lines, b.begin, b.end, "AIR FLOW RATE");
    EXPECT_EQ(sa.rows(), airflow_lines);
    EXPECT_EQ(sa.index[0].name, "Time");
    EXPECT_EQ(sa.index[1].name, "Segment");
    // Segment 1 from 270 to 360 s (printout line 2625 on): airflows in kcfm.
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 1}, "Max_Airflow"), 447.888);
    // Times of extremes are not scaled. 302.1 stays 302.1 while the airflows are divided by 1000.
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 1}, "Max_Airflow_Time"), 302.1);
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 1}, "Min_Airflow"), 26.405);
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 1}, "Average_Positive_Airflow"), 166.309);
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 1}, "Max_Velocity"), 1493.0);
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 1}, "Airflow_Direction_Positive"), 100.0);
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 1}, "Train_Propulsion_and_Braking_Heat"), 44675.6);
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 1}, "Unsteady_State_Heat_Latent"), 5025.6);
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 1}, "Heat_Sink"), -4282.1);
    // Segment 7: the trackway exhaust line after the heat sink is not a field.
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 7}, "Heat_Sink"), -283504.2);
    // Shaft 103 has an outflow velocity exceedance line; others have 0.
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 103}, "Outflow_Velocity_Exceedance"), 1000.0);
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 103}, "Percentage_of_Velocity_Exceedance"), 8.0);
    EXPECT_DOUBLE_EQ(cell(sa, {360.0, 1}, "Percentage_of_Velocity_Exceedance"), 0.0);
    // No SA row has segment -1 here. That segment only appears for heat lines printed before any
    // segment line of a part (see HeatBeforeAnySegmentOfAPartGoesToMinusOne).
    for (size_t r = 0; r < sa.rows(); ++r) EXPECT_NE(sa.index[1].as_double(r), -1.0);
    std::vector<std::string> sa_cols = column_names(sa);
    // Guards the index 12 read below.
    ASSERT_GE(sa_cols.size(), 16u);
    EXPECT_EQ(sa_cols[0], "Max_Airflow");
    EXPECT_EQ(sa_cols[12], "Airflow_Direction_Positive");

    const ResultTable& st = table(t, "ST");
    // ST rows are keyed by time, segment and sub-segment. Temperature and humidity lines of the
    // same sub-segment share one row.
    EXPECT_DOUBLE_EQ(cell(st, {360.0, 8, 2}, "Max_Dry_Bulb"), 92.8);
    EXPECT_DOUBLE_EQ(cell(st, {360.0, 8, 2}, "Max_Humidity"), 0.0197);
    EXPECT_DOUBLE_EQ(cell(st, {360.0, 8, 2}, "Average_Humidity"), 0.0195);
    EXPECT_EQ(column_names(st).back(), "Average_Dry_Bulb_TW");

    const ResultTable& per = table(t, "PER");
    // T1 is 70.0 for segment 7 and 75.0 for segment 8 in the same block, so each row keeps the
    // thresholds of the table it was read from.
    EXPECT_DOUBLE_EQ(cell(per, {360.0, 7, 1}, "T1"), 70.0);
    EXPECT_DOUBLE_EQ(cell(per, {360.0, 8, 1}, "T1"), 75.0);
    EXPECT_DOUBLE_EQ(cell(per, {360.0, 8, 2}, "T6"), 100.0);
    EXPECT_DOUBLE_EQ(cell(per, {360.0, 8, 2}, "Percentage_Above_T5"), 0.0);
    EXPECT_DOUBLE_EQ(cell(per, {360.0, 8, 2}, "Percentage_Above_T4"), 100.0);

    const ResultTable& tes = table(t, "TES");
    // Both pages of each train energy summary: sectors 1 to 4 and 5 to 7.
    size_t sectors = 0;
    for (const Block& b : blocks) sectors += count_in(f.lines, b.begin, b.end, "ENERGY SECTOR");
    // Counting the sector lines of every block covers both pages of each train energy summary.
    EXPECT_EQ(tes.rows(), sectors);
    EXPECT_DOUBLE_EQ(cell(tes, {360.0, 1}, "From_Third_Rail"), 27.162);
    EXPECT_DOUBLE_EQ(cell(tes, {360.0, 5}, "From_Third_Rail"), 15.555);
    EXPECT_DOUBLE_EQ(cell(tes, {360.0, 5}, "From_Flywheel"), 11.530);
    EXPECT_DOUBLE_EQ(cell(tes, {360.0, 7}, "Auxiliary_Energy"), 3.726);

    const ResultTable& hsa = table(t, "HSA");
    EXPECT_EQ(hsa.index[1].name, "ZN");
    // HSA is keyed by time, zone, segment and sub-segment. Time is 450 because these analyses come
    // from a later block than the 360 s one.
    EXPECT_DOUBLE_EQ(cell(hsa, {450.0, 1, 1, 1}, "Morning_Wall_Temp"), 76.5);
    EXPECT_DOUBLE_EQ(cell(hsa, {450.0, 4, 110, 1}, "Evening_Wall_Temp"), 89.2);
    EXPECT_DOUBLE_EQ(cell(hsa, {450.0, 5, 114, 1}, "Evening_Humidity"), 0.02024);
    // Heat sink analyses in three of the four blocks.
    size_t uncontrolled_rows = 0;
    // Only the rows at 450 s are counted, so rows from the other blocks with a heat sink analysis
    // are left out.
    for (size_t r = 0; r < hsa.rows(); ++r)
        if (hsa.index[0].as_double(r) == 450.0) ++uncontrolled_rows;
    EXPECT_EQ(uncontrolled_rows, 15u + 1u + 8u);

    const ResultTable& ecs = table(t, "ECS");
    // ECS values are whole numbers and are not scaled by "IP". There is one column for each of the
    // twelve numbers in a controlled line.
    EXPECT_DOUBLE_EQ(cell(ecs, {450.0, 2, 7, 1}, "Trains_and_Misc_Sensible"), 341926);
    EXPECT_DOUBLE_EQ(cell(ecs, {450.0, 2, 7, 1}, "EC_Requirement_Total"), -1094611);
    EXPECT_DOUBLE_EQ(cell(ecs, {450.0, 3, 10, 2}, "EC_Requirement_Total"), 71349);
    EXPECT_EQ(column_names(ecs).size(), 12u);
}

// Uses a printout whose train energy summary runs over pages that carry page headers.
TEST(SummaryFixture, TrainEnergyPagesWithPageHeaders) {
    TW_FIXTURE_OR_SKIP(p, "SES-010-impl-expl-0.PRN");
    Text f(test::read_file(p));
    std::vector<Block> blocks = summary_blocks(f.lines);
    ASSERT_FALSE(blocks.empty());
    SummaryRecords rec = parse_all_blocks(f.lines);
    std::vector<ResultTable> t = build_summary_tables(rec, "IP");
    const ResultTable& tes = table(t, "TES");
    size_t sectors = 0;
    for (const Block& b : blocks) sectors += count_in(f.lines, b.begin, b.end, "ENERGY SECTOR");
    EXPECT_EQ(tes.rows(), sectors);
    EXPECT_DOUBLE_EQ(cell(tes, {1200.0, 1}, "From_Third_Rail"), 44.024);
    EXPECT_DOUBLE_EQ(cell(tes, {1200.0, 4}, "Regenerated_Energy_to_Third_Rail"), 2.547);
    // Sector 5 stands on the second page.
    EXPECT_NE(find_row(tes, {1200.0, 5}), npos);
    const ResultTable& sa = table(t, "SA");
    EXPECT_DOUBLE_EQ(cell(sa, {1200.0, 101}, "Max_Airflow"), 478.785);
    EXPECT_DOUBLE_EQ(cell(sa, {1200.0, 101}, "Heat_Sink"), -62713.0);
    const ResultTable& st = table(t, "ST");
    EXPECT_DOUBLE_EQ(cell(st, {1200.0, 101, 10}, "Min_Dry_Bulb_Time"), 1119.4);
    // This printout has no heat sink analysis. The zone tables are still returned, but with no
    // rows.
    EXPECT_TRUE(table(t, "HSA").empty());
    EXPECT_TRUE(table(t, "ECS").empty());
}

// ---------------------------------------------------------------- hand-written blocks

std::string heading(const char* from, const char* to) {
    // The FROM value follows four blanks and the TO value follows three. Callers pad the values
    // themselves, e.g. " 60.00" fills the same six places as "360.00", so the columns match a
    // printed heading.
    return pad(31) + "SUMMARY OF SIMULATION FROM" + pad(4) + from + " TO" + pad(3) + to + " SECONDS\n";
}
// %3d right-aligns the segment in three places, as the printout does ("7 -  7"). The test expects
// the second number as Segment. max is inserted as text, and the other values are fixed: the
// minimum 26405. becomes 26.405 under "IP".
std::string airflow(int seg, const char* max) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "AIR FLOW RATE          ( CFM )       1 -%3d          %s      302.1         26405.      277.7    "
                  "166309.          0.\n",
                  seg, max);
    // snprintf has written a terminated string into buf, and a std::string copy of it is returned.
    return buf;
}
// Same spacing as airflow(). Only the segment changes, and the velocities stay fixed, e.g. a
// maximum of 1493.
std::string velocity(int seg) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "AIR VELOCITY           ( FPM )       1 -%3d            1493.      302.1            88.      277.7  "
                  "     554.          0.\n",
                  seg);
    return buf;
}
// Heat lines carry no segment. Each one belongs to whatever segment the walk is on when it is
// read.
std::string heat_sink(const char* v) { return pad(6) + "HEAT SINK" + pad(70) + v + "\n"; }
std::string propulsion(const char* v) {
    return pad(6) + "TRAIN PROPULSION AND BRAKING SYSTEM HEAT" + pad(40) + v + "\n";
}

// Parses one hand-written block into fresh records and builds the tables. The default "IP" divides
// airflows by 1000.
std::vector<ResultTable> run_block(const std::string& text, double time, std::string_view version = "IP") {
    Text b(text);
    SummaryRecords rec;
    sum_parser(b.lines, time, rec);
    return build_summary_tables(rec, version);
}

TEST(SummaryBlock, TimeIsTheHeadingsEndTime) {
    // Passes 1234 as the scan time to show that the heading's end time, 3600, becomes the Time
    // index instead.
    std::vector<ResultTable> t = run_block(heading("  0.00", "3600.00") + "\n" + airflow(4, "1000."), 1234.0);
    const ResultTable& sa = table(t, "SA");
    ASSERT_EQ(sa.rows(), 1u);
    EXPECT_EQ(sa.index[0].as_double(0), 3600.0);
    EXPECT_EQ(sa.index[1].as_double(0), 4);
}

TEST(SummaryBlock, HeatBeforeAnySegmentOfAPartGoesToMinusOne) {
    // Two parts split by form feed lines. The second part starts with heat lines before its first
    // segment line.
    const std::string text = heading("  0.00", " 60.00") + airflow(5, "1000.") + heat_sink("-10.0") + "\f\n" +
                             heading("  0.00", " 60.00") + heat_sink("-7.5") + propulsion("3.0") + airflow(6, "2000.") +
                             heat_sink("-1.0") + "\f\n";
    const ResultTable sa = table(run_block(text, 60.0), "SA");
    // Three rows: segment -1 for the early heat lines, 5, and 6.
    ASSERT_EQ(sa.rows(), 3u);
    EXPECT_DOUBLE_EQ(cell(sa, {60.0, -1}, "Heat_Sink"), -7.5);
    EXPECT_DOUBLE_EQ(cell(sa, {60.0, -1}, "Train_Propulsion_and_Braking_Heat"), 3.0);
    // The -1 row has no airflow line. Its airflow reads 0 in the table, the same as a missing
    // propulsion line.
    EXPECT_DOUBLE_EQ(cell(sa, {60.0, -1}, "Max_Airflow"), 0.0);
    EXPECT_DOUBLE_EQ(cell(sa, {60.0, 5}, "Heat_Sink"), -10.0);
    EXPECT_DOUBLE_EQ(cell(sa, {60.0, 6}, "Heat_Sink"), -1.0);
    // Segment 5 has no propulsion line: 0, not an empty cell.
    EXPECT_DOUBLE_EQ(cell(sa, {60.0, 5}, "Train_Propulsion_and_Braking_Heat"), 0.0);
}

TEST(SummaryBlock, SameSegmentTwiceAddsItsValues) {
    // Segment 5 appears in both parts of one block.
    const std::string text = heading("  0.00", " 60.00") + airflow(5, "1000.") + heat_sink("-10.0") + "\f\n" +
                             heading("  0.00", " 60.00") + airflow(5, "3000.") + heat_sink("-2.5") + "\f\n";
    const ResultTable sa = table(run_block(text, 60.0), "SA");
    ASSERT_EQ(sa.rows(), 1u);
    // The values are added, not maximised: 1000 + 3000 = 4000 cfm, which reads as 4.0 under "IP".
    // The heat sinks give -10.0 + -2.5 = -12.5.
    EXPECT_DOUBLE_EQ(cell(sa, {60.0, 5}, "Max_Airflow"), 4.0);
    EXPECT_DOUBLE_EQ(cell(sa, {60.0, 5}, "Heat_Sink"), -12.5);
}

TEST(SummaryBlock, IpAirflowsInThousandsVelocitiesUnchanged) {
    const std::string text = heading("  0.00", " 60.00") + airflow(5, "250000.") + velocity(5);
    const ResultTable ip = table(run_block(text, 60.0, "IP"), "SA");
    // 250000 cfm becomes 250.0 and the minimum 26405 becomes 26.405. The time 302.1 and the
    // velocity 1493 stay as printed.
    EXPECT_DOUBLE_EQ(cell(ip, {60.0, 5}, "Max_Airflow"), 250.0);
    EXPECT_DOUBLE_EQ(cell(ip, {60.0, 5}, "Min_Airflow"), 26.405);
    EXPECT_DOUBLE_EQ(cell(ip, {60.0, 5}, "Max_Airflow_Time"), 302.1);
    EXPECT_DOUBLE_EQ(cell(ip, {60.0, 5}, "Max_Velocity"), 1493.0);
    const ResultTable si = table(run_block(text, 60.0, "SI"), "SA");
    // "SI" leaves airflows unscaled.
    EXPECT_DOUBLE_EQ(cell(si, {60.0, 5}, "Max_Airflow"), 250000.0);
}

// Page furniture SES prints at a page break: the footer, then the header line
// that begins with the form feed.
const std::string kPageBreak = "\n       FILE: X.ses" + pad(50) + "SIMULATION TIME: 23 JUL 2024 12:12:08\n" +
                               "\f       SES VER 4.10         A TITLE" + pad(40) + "PAGE:   986\n\n\n";

TEST(SummaryBlock, PageWithoutHeadingContinuesThePartBefore) {
    struct C {
        const char* name;
        std::string text;
        // Also sets the expected row count. Every segment of the case is listed, with 0 where no
        // heat sink line is printed.
        std::vector<std::pair<double, double>> heat_sink;    // segment -> Heat_Sink
        std::vector<std::pair<double, double>> propulsion;  // segment -> propulsion heat, where printed
    } cases[] = {
        {"heat lines after a page header belong to the last segment",
         heading("  0.00", " 60.00") + airflow(5, "1000.") + propulsion("3.0") + kPageBreak + heat_sink("-7.5"),
         {{5, -7.5}},
         {{5, 3.0}}},
        {"segment lines on the continued page move the last segment",
         heading("  0.00", " 60.00") + airflow(5, "1000.") + kPageBreak + airflow(8, "1000.") + heat_sink("-2.0"),
         {{5, 0.0}, {8, -2.0}},
         {}},
        {"two continued pages in a row",
         heading("  0.00", " 60.00") + airflow(5, "1000.") + kPageBreak + propulsion("1.5") + kPageBreak +
             heat_sink("-4.0"),
         {{5, -4.0}},
         {{5, 1.5}}},
        {"a page with its own heading starts a new part",
         heading("  0.00", " 60.00") + airflow(5, "1000.") + kPageBreak + heat_sink("-1.0") + kPageBreak +
             heading("  0.00", " 60.00") + heat_sink("-2.0") + airflow(6, "1000."),
         {{-1, -2.0}, {5, -1.0}, {6, 0.0}},
         {}},
        {"a bare form feed line also breaks the page",
         heading("  0.00", " 60.00") + airflow(5, "1000.") + "\f\n" + heat_sink("-6.0"),
         {{5, -6.0}},
         {}},
    };
    for (const C& c : cases) {
        // Names the failing case in the output, since all cases run inside one test.
        SCOPED_TRACE(c.name);
        const ResultTable sa = table(run_block(c.text, 60.0), "SA");
        // ASSERT ends the whole test at the first case with a wrong row count.
        ASSERT_EQ(sa.rows(), c.heat_sink.size());
        for (const auto& [seg, v] : c.heat_sink) EXPECT_DOUBLE_EQ(cell(sa, {60.0, seg}, "Heat_Sink"), v) << seg;
        for (const auto& [seg, v] : c.propulsion)
            EXPECT_DOUBLE_EQ(cell(sa, {60.0, seg}, "Train_Propulsion_and_Braking_Heat"), v) << seg;
    }
}

// Sectors are numbered from first_sector. Sector k gets a third rail energy of base + k, so
// energy_page(1, 2, 10.0) prints sectors 1 and 2 with 10.000 and 11.000. Flywheel, auxiliary and
// regenerated energy are fixed at 0, 1.5 and -.25.
std::string energy_page(int first_sector, int sectors, double base) {
    std::string s = pad(52) + "TRAIN ENERGY SUMMARY\n" + pad(52) + "----- ------ -------\n\n" + pad(25) +
                    "TOTAL OF ENERGY CONSUMED FROM SIMULATION TIME      0.00 TO     60.00 SECONDS\n" + pad(6) +
                    "(THIS IS THE AMOUNT OF ENERGY CONSUMED DURING THE SUMMARY INTERVAL.)\n\n\n";
    char buf[160];
    for (int k = 0; k < sectors; ++k) {
        std::snprintf(buf, sizeof buf, "ENERGY SECTOR %2d\n", first_sector + k);
        // The underline of each sector is followed by one empty line. MisplacedEnergyLineFails
        // removes that line to get a parse error.
        s += pad(54) + buf + pad(54) + "----------------\n\n";
        double v = base + k;
        std::snprintf(buf, sizeof buf, "%.3f   KWH\n", v);
        s += pad(6) + "PROPULSION ENERGY FROM THIRD RAIL" + pad(40) + buf + "\n";
        s += pad(6) + "EQUIVALENT THIRD RAIL PROPULSION ENERGY FROM FLYWHEEL" + pad(20) + "0.000   KWH\n\n";
        s += pad(6) + "AUXILIARY ENERGY" + pad(57) + "1.500   KWH\n\n";
        s += pad(6) + "REGENERATED ENERGY ACCEPTED BY THIRD RAIL" + pad(32) + "-.25   KWH\n\n\n";
    }
    return s;
}

TEST(SummaryBlock, TrainEnergyOverTwoPages) {
    // The form feed line is directly followed by the next page's heading.
    const std::string text =
        heading("  0.00", " 60.00") + airflow(1, "1.") + "\f\n" + energy_page(1, 2, 10.0) + "\f\n" + energy_page(3, 1, 20.0) +
        "\f\n" + "INTEGRATION STEP SIZE\n";
    const ResultTable tes = table(run_block(text, 60.0), "TES");
    // Two sectors from the first page and one from the second.
    ASSERT_EQ(tes.rows(), 3u);
    EXPECT_EQ(tes.index[1].name, "Energy_Sector");
    EXPECT_DOUBLE_EQ(cell(tes, {60.0, 1}, "From_Third_Rail"), 10.0);
    EXPECT_DOUBLE_EQ(cell(tes, {60.0, 2}, "From_Third_Rail"), 11.0);
    EXPECT_DOUBLE_EQ(cell(tes, {60.0, 3}, "From_Third_Rail"), 20.0);
    EXPECT_DOUBLE_EQ(cell(tes, {60.0, 3}, "Regenerated_Energy_to_Third_Rail"), -0.25);
    // The value columns follow the order of the lines inside a sector.
    EXPECT_EQ(column_names(tes), (std::vector<std::string>{"From_Third_Rail", "From_Flywheel", "Auxiliary_Energy",
                                                            "Regenerated_Energy_to_Third_Rail"}));
}

TEST(SummaryBlock, TrainEnergyPageWithoutHeadingContinuesThePart) {
    // The second page repeats no heading: its sectors still belong to the part.
    std::string second = energy_page(3, 1, 20.0);
    // Drops the page's title lines, so the continued page starts right at sector 3 after the page
    // footer and header.
    second.erase(0, second.find(pad(54) + "ENERGY SECTOR"));
    const std::string text =
        heading("  0.00", " 60.00") + airflow(1, "1.") + "\f\n" + energy_page(1, 2, 10.0) + kPageBreak + second;
    const ResultTable tes = table(run_block(text, 60.0), "TES");
    ASSERT_EQ(tes.rows(), 3u);
    EXPECT_DOUBLE_EQ(cell(tes, {60.0, 3}, "From_Third_Rail"), 20.0);
}

TEST(SummaryBlock, MisplacedEnergyLineFails) {
    std::string page = energy_page(1, 1, 10.0);
    // Remove the blank line between the sector's underline and its first value.
    size_t at = page.find("----------------\n\n");
    // at + 17 is the first "\n" after the 16 dashes and their own "\n". Removing it lets the first
    // value line follow the underline directly.
    page.erase(at + 17, 1);
    EXPECT_THROW(run_block(heading("  0.00", " 60.00") + "\f\n" + page, 60.0), ParseError);
}

std::string percentage_table(const std::string& rows) {
    // Title, thresholds, dashes, an empty line, the rows, then a closing empty line that ends the
    // table.
    return "\n" + pad(41) + "P E R C E N T A G E  O F  T I M E  T E M P E R A T U R E  I S  A B O V E\n\n" +
           kPercentTemps + pad(52) + "--------   --------   --------   --------   --------   --------\n\n" + rows + "\n";
}

TEST(SummaryBlock, PercentageThresholdsRepeatedInEveryRow) {
    const std::string rows =
        kPercentRow + "                                     8 -  8 -  3      90.0       80.0       70.0       60.0       50.0       40.0\n";
    // A heat line follows the table, to show that reading goes on after the table ends.
    const std::string text = heading("  0.00", " 60.00") + airflow(8, "1.") + percentage_table(rows) + heat_sink("-1.0");
    std::vector<ResultTable> t = run_block(text, 60.0);
    const ResultTable& per = table(t, "PER");
    ASSERT_EQ(per.rows(), 2u);
    // The percentages come first, then the thresholds.
    EXPECT_EQ(column_names(per),
              (std::vector<std::string>{"Percentage_Above_T1", "Percentage_Above_T2", "Percentage_Above_T3",
                                        "Percentage_Above_T4", "Percentage_Above_T5", "Percentage_Above_T6", "T1",
                                        "T2", "T3", "T4", "T5", "T6"}));
    // Both rows get the same thresholds from the one thresholds line of the table.
    for (double sub : {2.0, 3.0}) {
        EXPECT_DOUBLE_EQ(cell(per, {60.0, 8, sub}, "T1"), 70.0);
        EXPECT_DOUBLE_EQ(cell(per, {60.0, 8, sub}, "T6"), 95.0);
    }
    EXPECT_DOUBLE_EQ(cell(per, {60.0, 8, 3}, "Percentage_Above_T6"), 40.0);
    // The walk goes on after the table's closing empty line.
    EXPECT_DOUBLE_EQ(cell(table(t, "SA"), {60.0, 8}, "Heat_Sink"), -1.0);
}

TEST(SummaryBlock, MalformedPercentageTableFails) {
    // A row that is not a sub-segment row.
    const std::string bad_row = kPercentRow + "   something else\n";
    EXPECT_THROW(run_block(heading("  0.00", " 60.00") + percentage_table(bad_row), 60.0), ParseError);
    // First table line without the thresholds.
    std::string no_temps = percentage_table(kPercentRow);
    // Replaces the six thresholds with a single value, so the first table line no longer fits the
    // layout.
    no_temps.replace(no_temps.find(kPercentTemps), kPercentTemps.size(), "   70.0\n");
    EXPECT_THROW(run_block(heading("  0.00", " 60.00") + no_temps, 60.0), ParseError);
}

std::string heat_sink_part(const std::string& body) {
    // Title, underline and four empty lines come before the body.
    return pad(50) + "SES HEAT SINK ANALYSIS\n" + pad(50) + "--- ---- ---- --------\n\n\n\n\n" + body;
}

TEST(SummaryBlock, HeatSinkZones) {
    // Zone 1 holds one uncontrolled row. After a form feed, zone 2 holds one controlled row under
    // its design condition heading.
    const std::string body = pad(54) + "ZONE NUMBER   1\n\n" + kUncontrolled + "\f\n" +
                             "----------------  ZONE NUMBER  2  -----  DESIGN CONDITION  -----\n\n" + kControlled;
    // The heat sink analysis is the rest of the block: a summary page after it
    // is not read.
    const std::string text = heading("  0.00", " 60.00") + airflow(1, "1.") + "\f\n" + heat_sink_part(body) +
                             "\f\n" + heading("  0.00", " 60.00") + airflow(9, "1.");
    std::vector<ResultTable> t = run_block(text, 60.0);
    // The summary page after the analysis, with segment 9, is not read, so SA keeps only segment
    // 1.
    EXPECT_EQ(table(t, "SA").rows(), 1u);
    const ResultTable& hsa = table(t, "HSA");
    ASSERT_EQ(hsa.rows(), 1u);
    std::vector<std::string> idx;
    for (const auto& c : hsa.index) idx.push_back(c.name);
    EXPECT_EQ(idx, (std::vector<std::string>{"Time", "ZN", "Segment", "Sub"}));
    EXPECT_DOUBLE_EQ(cell(hsa, {60.0, 1, 110, 1}, "Morning_Humidity"), 0.01326);
    const ResultTable& ecs = table(t, "ECS");
    ASSERT_EQ(ecs.rows(), 1u);
    EXPECT_DOUBLE_EQ(cell(ecs, {60.0, 2, 11, 1}, "Steady_State_Sensible"), 60500);
}

TEST(SummaryBlock, ZoneRowBeforeZoneNumberFails) {
    // An uncontrolled row with no zone number before it has no zone to go to, so a ParseError is
    // expected.
    const std::string text = heading("  0.00", " 60.00") + "\f\n" + heat_sink_part(kUncontrolled);
    EXPECT_THROW(run_block(text, 60.0), ParseError);
}

TEST(SummaryBlock, WithoutHeatSinkNoZoneTablesInTheResultSet) {
    const std::string text = heading("  0.00", " 60.00") + airflow(1, "1.") + "\f\n";
    std::vector<ResultTable> t = run_block(text, 60.0);
    EXPECT_TRUE(table(t, "HSA").empty());
    EXPECT_TRUE(table(t, "ECS").empty());
    // t is moved into the set and is not used afterwards.
    ResultSet set = create_dictionary_from_list(std::move(t));
    // Only SA is listed, so the empty HSA and ECS tables are not part of the set.
    EXPECT_EQ(set.codes(), (std::vector<std::string>{"SA"}));
}

TEST(SummaryRecords, ClearEmptiesEveryList) {
    // One airflow line and one temperature line give one segment record and one sub-segment
    // record.
    Text b(heading("  0.00", " 60.00") + airflow(1, "1.") + kTemperature);
    SummaryRecords rec;
    sum_parser(b.lines, 0.0, rec);
    ASSERT_EQ(rec.segment.size(), 1u);
    ASSERT_EQ(rec.subsegment.size(), 1u);
    // Clearing is expected to empty both lists.
    rec.clear();
    EXPECT_TRUE(rec.segment.empty());
    EXPECT_TRUE(rec.subsegment.empty());
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Every real printout: the summary blocks read without failure, and each
// printed airflow line of a block becomes part of an SA row.
class SummaryAllFixtures : public ::testing::TestWithParam<const char*> {};

// All blocks of a printout go into one shared SummaryRecords, so the counts below cover the whole
// file.
TEST_P(SummaryAllFixtures, BlocksRead) {
    TW_FIXTURE_OR_SKIP(p, GetParam());
    Text f(test::read_file(p));
    SummaryRecords rec;
    size_t airflow_lines = 0;
    for (const Block& b : summary_blocks(f.lines)) {
        // On a throw, ASSERT ends the test and names the block's first line, counted from 1.
        ASSERT_NO_THROW(sum_parser(Lines(f.lines.begin() + b.begin, f.lines.begin() + b.end), b.scan_time, rec))
            << "block at line " << b.begin + 1;
        airflow_lines += count_in(f.lines, b.begin, b.end, "AIR FLOW RATE");
    }
    // Counts the segment records whose cell for the field is not Absent. A field with no column
    // gives 0. The expected counts equal the number of printed lines, so a segment without such a
    // line must keep an Absent cell here even though the built table shows 0.
    auto present = [&](const char* field) {
        size_t k = 0;
        const size_t fi = rec.segment.find_field(field);
        if (fi != npos)
            for (const Cell& c : rec.segment.column(fi)) k += c.kind != Cell::Absent;
        return k;
    };
    EXPECT_EQ(present("Max_Airflow"), airflow_lines);
    // Every heat line is read, also where it stands on a page of its own
    // after a page header.
    size_t heat_lines = 0, propulsion_lines = 0;
    for (const Block& b : summary_blocks(f.lines)) {
        // The trailing blank is part of the prefix, so a line must have a blank right after "HEAT
        // SINK" to be counted.
        heat_lines += count_in(f.lines, b.begin, b.end, "HEAT SINK ");
        propulsion_lines += count_in(f.lines, b.begin, b.end, "TRAIN PROPULSION AND BRAKING SYSTEM HEAT");
    }
    EXPECT_EQ(present("Heat_Sink"), heat_lines);
    EXPECT_EQ(present("Train_Propulsion_and_Braking_Heat"), propulsion_lines);
}

// Each printout becomes one instance of BlocksRead, named by gtest from its position in the list.
INSTANTIATE_TEST_SUITE_P(Fixtures, SummaryAllFixtures,
                         ::testing::Values("normal-41GF.OUT", "normal-41.PRN", "SES-010-impl-expl-0.PRN",
                                           "openses-long-3900s.OUT", "SES-042-fire-2.PRN",
                                           "SES-067-sectype-changes-pos.PRN", "SES-oddity-jet-fans-1.PRN",
                                           "SES-081-no-segments.PRN"));

}  // namespace
}  // namespace tw
