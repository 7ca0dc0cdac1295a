// Unit conversion between SI and IP.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/TW_constants.h"
#include "parser/TW_conversion.h"
#include "parser/TW_parser.h"
#include "table/unit_factors.h"
#include "test_support.h"

namespace tw {
namespace {

// Records every status line that convert_output_units emits, in order, so a test can compare the
// exact texts and how many there are.
struct Capture : StatusSink {
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
};

// The file name in file_path, run.PRN, is the one the status messages name. The ses_version text
// is the unit state that decides whether a conversion may run, and it is rewritten after one.
OutputMetaData meta(const char* version) {
    OutputMetaData m;
    m.set("file_path", std::filesystem::path("/some/where/run.PRN"));
    m.set("ses_version", std::string(version));
    return m;
}

ResultTable table(const char* name, std::vector<Column> index, std::vector<Column> cols) {
    ResultTable t;
    t.name = name;
    t.index = std::move(index);
    t.columns = std::move(cols);
    return t;
}

// The values convert to round numbers: airflow 100, air temperatures of 68 and 86 °F, and a
// pressure change of 1.0. The NaN Air_Velocity is an empty cell. In SA, segment 1 has a zero
// Average_Positive_Airflow and segment 2 a zero Average_Negative_Airflow. ST has a segment 3 that
// has no SA row at all.
ResultSet sample() {
    ResultSet d;
    d.set("SSA", table("SSA", {Column::real("Time", {0.0}), Column::integer("Segment", {1}, ColType::I8)},
                       {Column::text("ID", {"0.0_1"}, {0}), Column::real("Airflow", {100.0}),
                        Column::real("Air_Velocity", {NaN})}));
    d.set("SST", table("SST",
                       {Column::real("Time", {0.0}), Column::integer("Segment", {1}, ColType::I8),
                        Column::integer("Sub", {1}, ColType::I8)},
                       {Column::real("Air_Temp", {68.0}), Column::real("Humidity", {0.012})}));
    d.set("SSP", table("SSP", {Column::real("Time", {0.0}), Column::integer("Section", {1}, ColType::I8)},
                       {Column::real("Pressure_Change", {1.0})}));
    d.set("SA", table("SA", {Column::real("Time", {90.0, 90.0}), Column::integer("Segment", {1, 2}, ColType::I8)},
                      {Column::real("Max_Airflow_Time", {12.0, 13.0}),
                       Column::real("Average_Positive_Airflow", {0.0, 10.0}),
                       Column::real("Average_Negative_Airflow", {5.0, 0.0})}));
    d.set("ST", table("ST",
                      {Column::real("Time", {90.0, 90.0, 90.0}), Column::integer("Segment", {1, 2, 3}, ColType::I8),
                       Column::integer("Sub", {1, 1, 1}, ColType::I8)},
                      {Column::real("Average_Positive_Dry_Bulb", {0.0, 68.0, 50.0}),
                       Column::real("Average_Negative_Dry_Bulb", {86.0, 0.0, 50.0}),
                       Column::real("Average_Dry_Bulb_TW", {0.0, 68.0, 50.0})}));
    return d;
}

// Traced numbers: airflow 100 × 0.471947 = 47.1947, 68 °F gives (68 − 32) / 1.8 = 20 °C, and a
// pressure change of 1.0 × 249.08976. Humidity, the text ID, Max_Airflow_Time and the Time index
// level stay as they were.
TEST(Conversion, IpToSiWorkedExamples) {
    ResultSet d = sample();
    OutputMetaData m = meta("IP");
    Capture cap;
    convert_output_units(Conversion::IpToSi, d, m, &cap);
    // A conversion that runs gives exactly one status line.
    ASSERT_EQ(cap.lines.size(), 1u);
    EXPECT_EQ(cap.lines[0], "Converting data from run.PRN to SI");
    EXPECT_EQ(m.text("ses_version"), "SI from IP");
    EXPECT_NEAR(d.at("SSA").col("Airflow").f[0], 47.1947, 1e-12);
    EXPECT_TRUE(std::isnan(d.at("SSA").col("Air_Velocity").f[0]));  // empty stays empty
    EXPECT_EQ(d.at("SSA").col("ID").s[0], "0.0_1");
    EXPECT_NEAR(d.at("SST").col("Air_Temp").f[0], 20.0, 1e-12);
    EXPECT_EQ(d.at("SST").col("Humidity").f[0], 0.012);
    EXPECT_NEAR(d.at("SSP").col("Pressure_Change").f[0], 249.08976, 1e-12);
    EXPECT_EQ(d.at("SA").col("Max_Airflow_Time").f[0], 12.0);
    EXPECT_EQ(d.at("SSA").level("Time").f[0], 0.0);
    // Averages re-zeroed where the matching average airflow is 0.
    const ResultTable& st = d.at("ST");
    // Segment 1's positive average airflow is 0, so its positive dry-bulb average stays 0 instead
    // of becoming (0 − 32) / 1.8. The negative one, 86 °F, becomes (86 − 32) / 1.8 = 30 °C.
    EXPECT_EQ(st.col("Average_Positive_Dry_Bulb").f[0], 0.0);
    EXPECT_NEAR(st.col("Average_Positive_Dry_Bulb").f[1], 20.0, 1e-12);
    EXPECT_NEAR(st.col("Average_Negative_Dry_Bulb").f[0], 30.0, 1e-12);
    EXPECT_EQ(st.col("Average_Negative_Dry_Bulb").f[1], 0.0);
    // Segment 3 has no SA row: empty.
    EXPECT_TRUE(std::isnan(st.col("Average_Positive_Dry_Bulb").f[2]));
    // The computed average is converted as a plain temperature.
    EXPECT_NEAR(st.col("Average_Dry_Bulb_TW").f[0], -160.0 / 9.0, 1e-12);

    // Converting again is refused and changes nothing.
    cap.lines.clear();
    // The unit text now reads "SI from IP", which is neither "IP" nor "SI". The same direction is
    // refused, so the values already converted are not converted twice.
    convert_output_units(Conversion::IpToSi, d, m, &cap);
    EXPECT_EQ(cap.lines.at(0), "Cannot convert file run.PRN because it is already in that unit.");
    EXPECT_NEAR(d.at("SSA").col("Airflow").f[0], 47.1947, 1e-12);
    EXPECT_EQ(m.text("ses_version"), "SI from IP");
}

// Air_Temp is set to 20 so the SI to IP trip has a round answer: 20 × 1.8 + 32 = 68. The first
// call asks for IP to SI on an SI file and is refused, so the second status line is the one from
// the SI to IP run.
TEST(Conversion, SiToIpAndRefusals) {
    ResultSet d = sample();
    d.at("SST").col("Air_Temp").f[0] = 20.0;
    OutputMetaData m = meta("SI");
    Capture cap;
    convert_output_units(Conversion::IpToSi, d, m, &cap);
    EXPECT_EQ(cap.lines.at(0), "Cannot convert file run.PRN because it is already in that unit.");
    EXPECT_EQ(m.text("ses_version"), "SI");
    EXPECT_EQ(d.at("SST").col("Air_Temp").f[0], 20.0);

    convert_output_units(Conversion::SiToIp, d, m, &cap);
    EXPECT_EQ(cap.lines.at(1), "Converting data from run.PRN to IP");
    EXPECT_EQ(m.text("ses_version"), "IP from SI");
    EXPECT_NEAR(d.at("SST").col("Air_Temp").f[0], 68.0, 1e-12);
    // The reverse direction divides by the same factors that IP to SI multiplies by.
    EXPECT_NEAR(d.at("SSA").col("Airflow").f[0], 100.0 / 0.471947, 1e-9);
    EXPECT_NEAR(d.at("SSP").col("Pressure_Change").f[0], 1.0 / 249.08976, 1e-15);
    // The zero positive airflow of segment 1 keeps its dry-bulb average at 0 in this direction
    // too.
    EXPECT_EQ(d.at("ST").col("Average_Positive_Dry_Bulb").f[0], 0.0);
}

// Only the exact text "IP" allows IP to SI, and only "SI" allows SI to IP. A converted text never
// allows a conversion, and neither does Conversion::None.
TEST(Conversion, IsPossible) {
    EXPECT_TRUE(conversion_is_possible(Conversion::IpToSi, meta("IP")));
    EXPECT_TRUE(conversion_is_possible(Conversion::SiToIp, meta("SI")));
    EXPECT_FALSE(conversion_is_possible(Conversion::SiToIp, meta("IP")));
    EXPECT_FALSE(conversion_is_possible(Conversion::IpToSi, meta("SI from IP")));
    EXPECT_FALSE(conversion_is_possible(Conversion::None, meta("IP")));
}

// Each near miss (other letter case, a trailing blank, free text) is tried in both directions.
// Each refusal gives exactly one status line and leaves both the values and the unit text
// untouched.
TEST(Conversion, OtherUnitTextsAreNeverConvertedAndKeptVerbatim) {
    // Results whose unit text names no known state count as SI in the
    // workbook, but only "SI" and "IP" themselves can be converted.
    for (const char* text : {"si", "IP ", "Unconfirmed", "Metric (site survey)"}) {
        for (const Conversion setting : {Conversion::IpToSi, Conversion::SiToIp}) {
            SCOPED_TRACE(std::string(text) + " " + std::string(conversion_name(setting)));
            EXPECT_FALSE(conversion_is_possible(setting, meta(text)));
            ResultSet d = sample();
            OutputMetaData m = meta(text);
            Capture cap;
            convert_output_units(setting, d, m, &cap);
            EXPECT_EQ(cap.lines, std::vector<std::string>{
                                     "Cannot convert file run.PRN because it is already in that unit."});
            EXPECT_EQ(m.text("ses_version"), text);
            EXPECT_EQ(d.at("SSA").col("Airflow").f[0], 100.0);
        }
    }
    // Without a unit text nothing can be converted either.
    OutputMetaData none;
    // With metadata that holds only a file path, find_ses_version gives an empty optional while
    // ses_version() throws std::out_of_range.
    none.set("file_path", std::filesystem::path("/some/where/run.PRN"));
    EXPECT_FALSE(conversion_is_possible(Conversion::IpToSi, none));
    EXPECT_FALSE(none.find_ses_version().has_value());
    EXPECT_THROW(none.ses_version(), std::out_of_range);
}

// The expected value per catalogued column is found three ways. It stays 10 when the SI and IP
// units match. A °F column gets (10 − 32) / 1.8 ≈ −12.22. Any other column gets 10 times the
// factor ip_to_si finds for its IP unit, and keeps 10 if no factor is found.
TEST(Conversion, EveryCatalogueColumnFollowsTheRule) {
    // One table holding every catalogued column with the value 10.
    ResultTable t = table("XX", {Column::real("Time", {0.0})}, {});
    for (const ColumnUnit& u : COLUMN_UNITS)
        if (t.col_pos(u.name) == npos) t.columns.push_back(Column::real(std::string(u.name), {10.0}));
    ResultSet d;
    d.set("XX", t);
    OutputMetaData m = meta("IP");
    // With a null status sink the conversion still runs, only without status output.
    convert_output_units(Conversion::IpToSi, d, m, nullptr);
    for (const Column& c : d.at("XX").columns) {
        const ColumnUnit* u = column_unit(c.name);
        double want = 10.0;
        if (u->si != u->ip) {
            if (u->ip == std::string(DEGREE_SYMBOL) + "F") want = (10.0 - 32.0) / 1.8;
            else if (const UnitFactor* f = ip_to_si(u->ip)) want = 10.0 * f->factor;
        }
        // These two averages depend on matching SA segment rows. With no SA table in the set they
        // end up NaN instead of converted.
        if (c.name == "Average_Positive_Dry_Bulb" || c.name == "Average_Negative_Dry_Bulb") {
            EXPECT_TRUE(std::isnan(c.f[0])) << c.name;  // no SA table: no segment row
            continue;
        }
        EXPECT_DOUBLE_EQ(c.f[0], want) << c.name;
    }
}

TEST(Conversion, ParseFileConvertsAtTheEnd) {
    // parse_file converts after reading. An air temperature that becomes 86 °F was 30 °C, and a
    // 304.5 m location becomes 304.5 / 0.3048 ft. Motor_Eff keeps its value, and the Form 3
    // pressure map in the metadata keeps its printed value.
    ParseResult r = parse_file(test::data_dir() / "si_walls.PRN", nullptr, Conversion::SiToIp);
    EXPECT_EQ(r.meta.text("ses_version"), "IP from SI");
    EXPECT_NEAR(r.data.at("SST").col("Air_Temp").f[0], 86.0, 1e-12);
    EXPECT_NEAR(r.data.at("TRA").col("Location").f[0], 304.5 / 0.3048, 1e-9);
    EXPECT_EQ(r.data.at("TRA").col("Motor_Eff").f[0], 85.5);
    // Metadata tables and maps keep the printout's units.
    EXPECT_EQ(std::get<double>(*r.meta.int_map("form3_pressure")->find(1)), 12.5);
}

}  // namespace
}  // namespace tw
