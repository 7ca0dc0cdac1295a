// Table assembly: SSA/SST/SSP/TRA from scan records, the derived columns and
// the train supplementary columns; the small SI printouts end to end.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "test_support.h"

namespace tw {
namespace {

// Adds a segment record (numbers as the scan stores them).
void seg(ScanState& st, double time, int64_t segment, int64_t sub, double temp, double flow = NaN,
         double sens = 1.0) {
    Records& r = st.rec.segment;
    r.add_record();
    r.set_int(r.find_field("Segment"), segment);
    r.set_int(r.find_field("Sub"), sub);
    // NaN leaves Sensible unset, like an abbreviated record without heat.
    if (!std::isnan(sens)) r.set_real(r.find_field("Sensible"), sens);
    r.set_real(r.find_field("Latent"), 0.5);
    r.set_real(r.find_field("Air_Temp"), temp);
    r.set_real(r.find_field("Humidity"), 0.01);
    // Airflow is given here only for sub-segment 1 lines; Air_Velocity follows as flow / 10.
    if (!std::isnan(flow)) {
        r.set_real(r.find_field("Airflow"), flow);
        r.set_real(r.find_field("Air_Velocity"), flow / 10);
    }
    r.set_real(r.find_field("Time"), time);
}

// Adds a train record on route 1 with every performance field at 1.0, so only number, type,
// location and time vary between trains.
void train(ScanState& st, double time, int64_t number, int64_t type, double location) {
    Records& r = st.rec.train;
    r.add_record();
    r.set_int(r.find_field("Train_Number"), number);
    r.set_int(r.find_field("Route_Number"), 1);
    r.set_int(r.find_field("Train_Type_Number"), type);
    for (const char* f : {"Speed", "Accel", "Air_Drag", "Air_Drag_Coeff", "Tractive_Effort", "Motor_Current",
                          "Line_Current", "Fly_Wheel", "Grid_Temp_Accel", "Grid_Temp_Decel", "Heat_Gen",
                          "Heat_Reject"})
        r.set_real(r.find_field(f), 1.0);
    r.set_real(r.find_field("Location"), location);
    r.set_real(r.find_field("Time"), time);
}

// Metadata with the version and, by default, a form9_df table giving train type 1 a length of 300
// and type 2 a length of 150; with form9 false the key holds a monostate instead of a table.
OutputMetaData meta_with_form9(const char* version, bool form9 = true) {
    OutputMetaData m;
    m.set("file_path", std::filesystem::path("x.PRN"));
    m.set("ses_version", std::string(version));
    if (form9) {
        auto t = std::make_shared<ResultTable>();
        t->index.push_back(Column::integer("train_type", {1, 2}, ColType::I8));
        t->columns.push_back(Column::real("train_length", {300.0, 150.0}));
        m.set("form9_df", t);
    } else {
        m.set("form9_df", std::monostate{});
    }
    return m;
}

// Column names in order, leaving out the index columns.
std::vector<std::string> names(const ResultTable& t) {
    std::vector<std::string> v;
    for (const auto& c : t.columns) v.push_back(c.name);
    return v;
}

// Four segment records: two times for segment 12 and one line of segment 13 without sub-segment 1.
TEST(Assembly, SsaFromSubSegmentOneWithIdAndTitle) {
    ScanState st;
    seg(st, 100.0, 12, 1, 30.0, 5.0);
    seg(st, 100.0, 12, 2, 31.0);
    seg(st, 100.0, 13, 2, 32.0);  // no sub-segment 1 line: no SSA row
    seg(st, 12.5, 12, 1, 29.0, 4.0);
    std::map<int64_t, std::string> titles = {{12, "Tunnel twelve"}};
    // create_ss_dfs takes the records, the duplicate-time flag, the segment titles, the version
    // and the metadata, and returns SSA, SST, SSP and TRA in that order.
    auto t = create_ss_dfs(st.rec, false, titles, "SI", meta_with_form9("SI"));
    ASSERT_EQ(t.size(), 4u);
    const ResultTable& ssa = t[0];
    EXPECT_EQ(ssa.name, "SSA");
    EXPECT_EQ(names(ssa), (std::vector<std::string>{"ID", "Title", "Airflow", "Air_Velocity"}));
    // SSA holds only the sub-segment 1 lines of segment 12, one per time, over two index columns.
    ASSERT_EQ(ssa.rows(), 2u);
    EXPECT_EQ(ssa.index.size(), 2u);
    // Rows are ordered by time, so 12.5 comes before 100.0; the ID joins time and segment, and
    // 100.0 keeps its decimal.
    EXPECT_EQ(ssa.col("ID").s[0], "12.5_12");
    EXPECT_EQ(ssa.col("ID").s[1], "100.0_12");
    EXPECT_EQ(ssa.col("Title").s[1], "Tunnel twelve");
    EXPECT_FALSE(ssa.col("Title").is_empty(1));
    EXPECT_EQ(ssa.col("Airflow").f[1], 5.0);
    // A segment without a title has an empty Title cell, not an empty text.
    {
        auto untitled = create_ss_dfs(st.rec, false, {}, "SI", meta_with_form9("SI"));
        EXPECT_TRUE(untitled[0].col("Title").is_empty(0));
        EXPECT_TRUE(untitled[0].col("Title").is_empty(1));
        EXPECT_EQ(untitled[0].col("Airflow").f, ssa.col("Airflow").f);
    }

    const ResultTable& sst = t[1];
    EXPECT_EQ(sst.name, "SST");
    EXPECT_EQ(names(sst), (std::vector<std::string>{"ID", "Air_Temp", "Humidity", "Sensible", "Latent"}));
    // SST keeps every sub-segment line, ordered 12.5_12_1, 100.0_12_1, 100.0_12_2, 100.0_13_2,
    // with the sub-segment added to the ID.
    ASSERT_EQ(sst.rows(), 4u);
    EXPECT_EQ(sst.col("ID").s[3], "100.0_13_2");
    // No pressure or train records: SSP and TRA come back empty but still named.
    EXPECT_TRUE(t[2].empty());
    EXPECT_TRUE(t[3].empty());
    EXPECT_EQ(t[2].name, "SSP");
    EXPECT_EQ(t[3].name, "TRA");

    // The sub-segment of segment 13 has no SSA row: its actual airflow is empty.
    Column a = calculate_actual_airflow(sst, ssa, 30.0, "SI");
    EXPECT_EQ(a.name, "Actual_Airflow_TW");
    EXPECT_DOUBLE_EQ(a.f[1], 5.0);  // at the ambient temperature: the segment airflow
    EXPECT_TRUE(std::isnan(a.f[3]));
}

TEST(Assembly, IpAirflowInThousandsAndNoDetailedLines) {
    ScanState st;
    // Abbreviated records carry no heat: Sensible and Latent stay as empty columns.
    seg(st, 0.0, 1, 1, 86.0, 123456.0, NaN);
    auto t = create_ss_dfs(st.rec, false, {}, "IP", meta_with_form9("IP"));
    // IP airflow is divided by 1000: 123456 becomes 123.456.
    EXPECT_DOUBLE_EQ(t[0].col("Airflow").f[0], 123.456);
    EXPECT_EQ(names(t[1]), (std::vector<std::string>{"ID", "Air_Temp", "Humidity", "Sensible", "Latent"}));
    EXPECT_TRUE(std::isnan(t[1].col("Sensible").f[0]));
    Column a = calculate_actual_airflow(t[1], t[0], 68.0, "IP");
    // The IP ratio works in degrees Rankine: (86 + 459.69) / (68 + 459.69) ≈ 1.0341.
    EXPECT_NEAR(a.f[0], 123.456 * (86.0 + 459.69) / (68.0 + 459.69), 1e-9);
}

TEST(Assembly, ActualAirflowWorkedExamples) {
    // Both systems give one answer: SI 100 × 303.15 / 293.15 and IP 100 × 545.69 / 527.69 are each
    // about 103.411.
    for (const auto& [version, temp, ambient] : {std::tuple{"SI", 30.0, 20.0}, std::tuple{"IP", 86.0, 68.0}}) {
        ScanState st;
        seg(st, 0.0, 1, 1, temp, 100.0);
        auto t = create_ss_dfs(st.rec, false, {}, version, meta_with_form9(version));
        // IP airflow is printed in cfm: 100000 cfm is 100 kcfm.
        if (std::string(version) == "IP") {
            // Rebuilt with 100000 cfm so that after the division by 1000 the IP airflow is also
            // 100.
            ScanState ip;
            seg(ip, 0.0, 1, 1, temp, 100000.0);
            t = create_ss_dfs(ip.rec, false, {}, version, meta_with_form9(version));
        }
        Column a = calculate_actual_airflow(t[1], t[0], ambient, version);
        EXPECT_NEAR(a.f[0], 103.411, 0.0005) << version;
    }
}

// Each time is printed twice for the same segment, train and pressure section; with the flag set
// only the second print of each is kept.
TEST(Assembly, DuplicateTimeKeepsTheSecondPrint) {
    ScanState st;
    seg(st, 10.0, 1, 1, 20.0, 1.0);
    seg(st, 10.0, 1, 2, 21.0);
    seg(st, 10.0, 1, 1, 25.0, 2.0);
    seg(st, 10.0, 1, 2, 26.0);
    train(st, 10.0, 1, 1, 100.0);
    train(st, 10.0, 1, 1, 200.0);
    // Two pressure prints for section 7 at the same time: 0.1 then 0.2.
    Records& p = st.rec.pressure;
    for (double v : {0.1, 0.2}) {
        p.add_record();
        p.set_int(p.find_field("Section"), 7);
        p.set_real(p.find_field("Pressure_Change"), v);
        p.set_real(p.find_field("Time"), 10.0);
    }
    auto t = create_ss_dfs(st.rec, true, {}, "SI", meta_with_form9("SI"));
    ASSERT_EQ(t[0].rows(), 1u);
    // 2.0 is the airflow of the second print, not the first.
    EXPECT_EQ(t[0].col("Airflow").f[0], 2.0);
    ASSERT_EQ(t[1].rows(), 2u);
    EXPECT_EQ(t[1].col("Air_Temp").f[0], 25.0);
    EXPECT_EQ(t[1].col("Air_Temp").f[1], 26.0);
    ASSERT_EQ(t[2].rows(), 1u);
    EXPECT_EQ(t[2].col("Pressure_Change").f[0], 0.2);
    ASSERT_EQ(t[3].rows(), 1u);
    EXPECT_EQ(t[3].col("Location").f[0], 200.0);
    // Without the flag the repeated rows stay.
    auto u = create_ss_dfs(st.rec, false, {}, "SI", meta_with_form9("SI"));
    // Without the flag both prints of each stay: four SST rows and two TRA rows.
    EXPECT_EQ(u[1].rows(), 4u);
    EXPECT_EQ(u[3].rows(), 2u);
}

// The average dry bulb is the airflow-weighted mean of the positive and negative dry bulbs of each
// sub-segment.
TEST(Assembly, AverageDryBulbWorkedExample) {
    ResultTable st;
    st.index.push_back(Column::real("Time", {90.0, 90.0, 90.0}));
    st.index.push_back(Column::integer("Segment", {1, 1, 2}, ColType::I8));
    st.index.push_back(Column::integer("Sub", {1, 2, 1}, ColType::I8));
    st.columns.push_back(Column::real("Average_Positive_Dry_Bulb", {25.0, 20.0, 10.0}));
    st.columns.push_back(Column::real("Average_Negative_Dry_Bulb", {30.0, 0.0, 10.0}));
    ResultTable sa;
    sa.index.push_back(Column::real("Time", {90.0}));
    // The SA segment index is I16 while SST's is I8; segment 1 still matches across the two
    // widths.
    sa.index.push_back(Column::integer("Segment", {1}, ColType::I16));
    sa.columns.push_back(Column::real("Airflow_Direction_Positive", {60.0}));
    sa.columns.push_back(Column::real("Airflow_Direction_Negative", {40.0}));
    // Row 0: (25 × 60 + 30 × 40) / (60 + 40) = 27; row 1: (20 × 60 + 0 × 40) / 100 = 12.
    Column c = calculate_average_dry_bulb(st, sa);
    EXPECT_EQ(c.name, "Average_Dry_Bulb_TW");
    EXPECT_DOUBLE_EQ(c.f[0], 27.0);
    EXPECT_DOUBLE_EQ(c.f[1], 12.0);
    EXPECT_TRUE(std::isnan(c.f[2]));  // segment 2 has no SA row
}

// ---------------------------------------------------- train supplementary

void sup(ScanState& st, double time, int64_t number, int64_t type, double aux, double propul_sens,
         double accel_grid, double mech) {
    // Adds a train supplementary record in mode 2; the heat and energy fields not passed are set
    // to 0.
    Records& r = st.rec.train_sup;
    r.add_record();
    r.set_int(r.find_field("Train_Number"), number);
    r.set_int(r.find_field("Route_Number"), 1);
    r.set_int(r.find_field("Train_Type_Number"), type);
    r.set_int(r.find_field("Mode"), 2);
    r.set_real(r.find_field("Auxilaries"), aux);
    for (const char* f : {"Propulsion_3rd_Rail", "Regenerated_3rd_Rail", "From_Flywheel_TRA", "Decel_Grid", "Aux_Sens",
                          "Aux_Latent"})
        r.set_real(r.find_field(f), 0.0);
    r.set_real(r.find_field("Accel_Grid"), accel_grid);
    r.set_real(r.find_field("Mech"), mech);
    r.set_real(r.find_field("Propul_Sens"), propul_sens);
    r.set_real(r.find_field("Time"), time);
}

// Two train lines and two supplementary lines that overlap only on train 1, in IP.
TEST(TrainSupplementary, ColumnsAndWorkedExamples) {
    ScanState st;
    train(st, 0.0, 1, 1, 10.0);
    train(st, 0.0, 2, 2, 20.0);        // no supplementary line
    sup(st, 0.0, 1, 1, 150000.0, 0.5, 20.0, 30.0);
    sup(st, 0.0, 3, 1, 1000.0, 0.1, 0.0, 0.0);  // no train line
    auto t = create_ss_dfs(st.rec, false, {}, "IP", meta_with_form9("IP"));
    // No segment records, so SSA is empty.
    ASSERT_TRUE(t[0].empty());
    const ResultTable& tra = t[3];
    EXPECT_EQ(tra.name, "TRA");
    // Train columns first with Motor_Eff after Fly_Wheel, then the supplementary columns, then the
    // derived _TW columns last.
    std::vector<std::string> want = {"Route_Number", "Train_Type_Number", "Location", "Speed", "Accel", "Air_Drag",
                                     "Air_Drag_Coeff", "Tractive_Effort", "Motor_Current", "Line_Current",
                                     "Fly_Wheel", "Motor_Eff", "Grid_Temp_Accel", "Grid_Temp_Decel", "Heat_Gen",
                                     "Heat_Reject", "Mode", "Auxilaries", "Propulsion_3rd_Rail",
                                     "Regenerated_3rd_Rail", "From_Flywheel_TRA", "Accel_Grid", "Decel_Grid",
                                     "Mech", "Propul_Sens", "Aux_Sens", "Aux_Latent", "Train_Length_TW",
                                     "Propul_Sens_per_Train_TW", "Aux_Sens_per_Train_TW",
                                     "Aux_Latent_per_Train_TW", "Calculated_Energy_TW"};
    EXPECT_EQ(names(tra), want);
    // Three rows: trains 1 and 2 from their train lines plus train 3 from its supplementary line
    // alone.
    ASSERT_EQ(tra.rows(), 3u);
    // IP Auxilaries is divided by 1000: 150000 becomes 150.
    EXPECT_DOUBLE_EQ(tra.col("Auxilaries").f[0], 150.0);
    // The length is looked up in form9_df by train type, and type 1 is 300.
    EXPECT_DOUBLE_EQ(tra.col("Train_Length_TW").f[0], 300.0);
    EXPECT_DOUBLE_EQ(tra.col("Propul_Sens_per_Train_TW").f[0], 150.0);
    EXPECT_DOUBLE_EQ(tra.col("Calculated_Energy_TW").f[0], 100.0);
    // Train 2: train columns, empty supplementary and derived cells.
    EXPECT_DOUBLE_EQ(tra.col("Location").f[1], 20.0);
    EXPECT_TRUE(std::isnan(tra.col("Auxilaries").f[1]));
    // Train 2 has type 2, so form9_df gives it 150 even without a supplementary line.
    EXPECT_DOUBLE_EQ(tra.col("Train_Length_TW").f[1], 150.0);
    EXPECT_TRUE(std::isnan(tra.col("Calculated_Energy_TW").f[1]));
    // Train 3: only supplementary values.
    EXPECT_TRUE(std::isnan(tra.col("Location").f[2]));
    EXPECT_DOUBLE_EQ(tra.col("Auxilaries").f[2], 1.0);
    // The supplementary line names type 1, yet train 3 gets no length, having no train line.
    EXPECT_TRUE(std::isnan(tra.col("Train_Length_TW").f[2]));
}

// SI keeps 150000 as given; in IP, a form9_df with no table or no form9_df key at all makes the
// call throw ParseError.
TEST(TrainSupplementary, SiKeepsWattsAndMissingForm9Fails) {
    ScanState st;
    train(st, 0.0, 1, 1, 10.0);
    sup(st, 0.0, 1, 1, 150000.0, 0.5, 20.0, 30.0);
    auto t = create_ss_dfs(st.rec, false, {}, "SI", meta_with_form9("SI"));
    EXPECT_DOUBLE_EQ(t[3].col("Auxilaries").f[0], 150000.0);
    EXPECT_THROW(create_ss_dfs(st.rec, false, {}, "IP", meta_with_form9("IP", false)), ParseError);
    OutputMetaData no_key;
    no_key.set("file_path", std::filesystem::path("x.PRN"));
    no_key.set("ses_version", std::string("IP"));
    EXPECT_THROW(create_ss_dfs(st.rec, false, {}, "IP", no_key), ParseError);
}

// -------------------------------------------------- small SI printouts

struct SiCase {
    // A sample printout and the SST column names expected from it.
    const char* file;
    std::vector<std::string> sst_columns;
};

TEST(SiPrintouts, WallAndFluidColumnsInSst) {
    const std::vector<std::string> base = {"ID", "Air_Temp", "Humidity", "Sensible", "Latent"};
    // Expected list: the base columns, the file's extra ones, then Actual_Airflow_TW last.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> v = base;
        v.insert(v.end(), extra.begin(), extra.end());
        v.push_back("Actual_Airflow_TW");
        return v;
    };
    const SiCase cases[] = {
        {"si_walls.PRN", with({"Wall_Temp", "Convection_to_Wall", "Radiation_to_Wall"})},
        {"si_fluid.PRN", with({"Working_Fluid_Temp", "Heat_Absorbed_by_Pipe"})},
        // Both kinds: wall columns first, then fluid columns.
        {"si_walls_fluid.PRN", with({"Wall_Temp", "Convection_to_Wall", "Radiation_to_Wall", "Working_Fluid_Temp",
                                     "Heat_Absorbed_by_Pipe"})},
    };
    for (const SiCase& c : cases) {
        // Each sample is parsed from the test data folder with no unit conversion.
        ParseResult r = parse_file(test::data_dir() / c.file, nullptr, Conversion::None);
        // Only SSA, SST and TRA appear; SSP is not among the codes.
        EXPECT_EQ(r.data.codes(), (std::vector<std::string>{"SSA", "SST", "TRA"})) << c.file;
        const ResultTable& sst = r.data.at("SST");
        EXPECT_EQ(names(sst), c.sst_columns) << c.file;
        ASSERT_EQ(sst.rows(), 6u);
        // 30 degC in a segment of 100 m3/s at 20 degC ambient.
        EXPECT_NEAR(sst.col("Actual_Airflow_TW").f[0], 103.411, 0.0005);
        // Row 1 is at the ambient temperature, so its airflow stays 100.
        EXPECT_DOUBLE_EQ(sst.col("Actual_Airflow_TW").f[1], 100.0);
        // Segment 2 was printed without heat columns.
        EXPECT_TRUE(std::isnan(sst.col("Sensible").f[2]));
        // Row 5 is segment 2, sub-segment 1 at time 10.0.
        EXPECT_EQ(sst.col("ID").s[5], "10.0_2_1");
        // Only files with wall columns check Wall_Temp, and only those with fluid columns check
        // Heat_Absorbed_by_Pipe.
        if (sst.has_col("Wall_Temp")) {
            EXPECT_EQ(sst.col("Wall_Temp").f[3], 26.0);
        }
        if (sst.has_col("Working_Fluid_Temp")) {
            EXPECT_EQ(sst.col("Heat_Absorbed_by_Pipe").f[4], -1400.0);
        }

        const ResultTable& ssa = r.data.at("SSA");
        ASSERT_EQ(ssa.rows(), 4u);
        EXPECT_EQ(ssa.col("Title").s[1], "Tunnel two");
        EXPECT_EQ(ssa.col("Airflow").f[2], 101.0);
        const ResultTable& tra = r.data.at("TRA");
        ASSERT_EQ(tra.rows(), 4u);
        // Motor_Eff differs by row, 85.5 and 86.5, and sits at column 11 as the supplementary test
        // lists it.
        EXPECT_EQ(tra.col("Motor_Eff").f[0], 85.5);
        EXPECT_EQ(tra.col("Motor_Eff").f[2], 86.5);
        EXPECT_EQ(tra.col("Speed").f[2], 11.0);
        EXPECT_EQ(names(tra)[11], "Motor_Eff");
        // form3_pressure is a map keyed by integer with one entry: key 1 holding 12.5.
        const IntKeyMap* p = r.meta.int_map("form3_pressure");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->size(), 1u);
        ASSERT_NE(p->find(1), nullptr);
        EXPECT_EQ(std::get<double>(*p->find(1)), 12.5);
    }
}

}  // namespace
}  // namespace tw
