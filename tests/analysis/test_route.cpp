// The route data workbook: midpoints along each route, the tables per code
// and route, and the workbook's name.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/TW_route.h"
#include "analysis_support.h"
#include "core/settings.h"
#include "parser/TW_ses_messages.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

// Two routes: route 1 runs segment 5 forward (stationing 2000 to 3000) then
// segment 6; route 2 runs segment 6 and then segment 5 against its direction
// (stationing 0 to 1000). Segment 5 has 3 subsegments, segment 6 has 1.
ResultSet route_tables() {
    // SST has 8 rows: times 0 and 10, each with subsegments 1 to 3 of segment 5 and subsegment 1
    // of segment 6. TRA only has to exist, since without it the route workbook is skipped. SA has
    // one row per segment at time 10.
    ResultSet rs;
    const std::vector<double> t = {0, 0, 0, 0, 10, 10, 10, 10};
    rs.set("SST", table_of("SST",
                           {Column::real("Time", t), Column::integer("Segment", {5, 5, 5, 6, 5, 5, 5, 6}, ColType::I8),
                            Column::integer("Sub", {1, 2, 3, 1, 1, 2, 3, 1}, ColType::I8)},
                           {Column::text("ID", {"a", "b", "c", "d", "a", "b", "c", "d"}),
                            Column::real("Air_Temp", {1, 2, 3, 4, 11, 12, 13, 14})}));
    rs.set("SSP", table_of("SSP", {Column::real("Time", {0, 0, 10, 10}), Column::integer("Section", {1, 2, 1, 2}, ColType::I8)},
                           {Column::real("Pressure_Change", {7, 8, 17, 18})}));
    rs.set("TRA", table_of("TRA", {Column::real("Time", {0}), Column::integer("Train_Number", {1}, ColType::I8)},
                           {Column::real("Speed", {3})}));
    rs.set("SA", table_of("SA", {Column::real("Time", {10, 10}), Column::integer("Segment", {5, 6}, ColType::I8)},
                          {Column::real("Max_Airflow", {50, 60})}));
    return rs;
}

// The Backward and Forward values are each segment's stationing along its route. The row -5 on
// route 2 is segment 5 met against its direction. Route 1 holds section 1 (2000 to 3100) and route
// 2 holds section 2 (0 to 1001).
OutputMetaData route_meta(const fs::path& path, const std::string& units) {
    OutputMetaData m = meta_for(path, units);
    auto seg = std::make_shared<ResultTable>(table_of(
        "form_8f_segment",
        {Column::integer("Route_Number", {1, 1, 2, 2}), Column::integer("Segment", {5, 6, 6, -5})},
        {Column::real("Backward", {2000, 3000, 1000, 0}), Column::real("Forward", {3000, 3100, 1100, 1000})}));
    auto sec = std::make_shared<ResultTable>(table_of(
        "form_8f_section", {Column::integer("Route_Number", {1, 2}), Column::integer("Section", {1, 2})},
        {Column::real("Backward", {2000, 0}), Column::real("Forward", {3100, 1001})}));
    m.set("form_8f_segment", seg);
    m.set("form_8f_section", sec);
    return m;
}

// Mid_Point of the rows of a route table at one time, by (Segment, Sub).
std::vector<std::vector<double>> mids(const ResultTable& t, double time) {
    // index[0] is the time and index[1] the midpoint. Each kept row becomes {segment, sub,
    // midpoint}, in table order.
    std::vector<std::vector<double>> out;
    for (size_t r = 0; r < t.rows(); ++r)
        if (t.index[0].as_double(r) == time)
            out.push_back({t.col("Segment").as_double(r), t.col("Sub").as_double(r), t.index[1].as_double(r)});
    return out;
}

}  // namespace

struct MidCase {
    std::string units;
    double first, second, third;  // route 1, segment 5, subsegments 1 to 3
};

class RouteMidpoints : public ::testing::TestWithParam<MidCase> {};

// Segment 5 spans 2000 to 3000 in three subsegments, with midpoints 2166.67, 2500 and 2833.33.
// These are cut to 2166, 2500 and 2833 rather than rounded. The other units then match 2166 ×
// 0.3048 = 660.1968 → 660.2, and 2166 / 0.3048 = 7106.299 → 7106.3, each to one decimal.
TEST_P(RouteMidpoints, TruncatedThenConvertedThenRoundedHalfToEven) {
    const MidCase c = GetParam();
    const ResultSet routes = create_route_data(route_tables(), route_meta("/x/run.OUT", c.units));
    const ResultTable& sst1 = routes.at("SST-RT1");
    EXPECT_EQ(sst1.index[1].name, "Mid_Point");
    const auto got = mids(sst1, 10);
    // At time 10 there are four rows: the three subsegments of segment 5 and the one of segment 6.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], (std::vector<double>{5, 1, c.first}));
    EXPECT_EQ(got[1], (std::vector<double>{5, 2, c.second}));
    EXPECT_EQ(got[2], (std::vector<double>{5, 3, c.third}));
}

INSTANTIATE_TEST_SUITE_P(Units, RouteMidpoints,
                         ::testing::Values(MidCase{"IP", 2166, 2500, 2833},
                                           MidCase{"SI from IP", 660.2, 762.0, 863.5},
                                           MidCase{"IP from SI", 7106.3, 8202.1, 9294.6}));

TEST(RouteData, SheetsByCodeThenRouteWithLeadingColumns) {
    const ResultSet routes = create_route_data(route_tables(), route_meta("/x/run.OUT", "IP"));
    // The sheets are ordered by code (SST, SSP, SA) and then by route. TRA itself gets no sheet.
    EXPECT_EQ(routes.codes(), (std::vector<std::string>{"SST-RT1", "SST-RT2", "SSP-RT1", "SSP-RT2", "SA-RT1", "SA-RT2"}));
    const ResultTable& sst = routes.at("SST-RT1");
    std::vector<std::string> cols;
    for (const auto& c : sst.columns) cols.push_back(c.name);
    // Time and Mid_Point sit in the index, so the columns begin with Segment and Sub ahead of the
    // table's own values.
    EXPECT_EQ(cols, (std::vector<std::string>{"Segment", "Sub", "ID", "Air_Temp"}));
    EXPECT_EQ(sst.index[0].name, "Time");
    // Sorted by time, then midpoint: 8 rows, the first time first.
    EXPECT_EQ(sst.rows(), 8u);
    EXPECT_TRUE(sst.index_sorted());
    // Section midpoints: (3100 + 2000) / 2 and (1001 + 0) / 2 rounded half to even.
    EXPECT_EQ(routes.at("SSP-RT1").index[1].f, (std::vector<double>{2550, 2550}));
    // Each section midpoint appears once per time, so each route table holds two equal values.
    EXPECT_EQ(routes.at("SSP-RT2").index[1].f, (std::vector<double>{500.5, 500.5}));
    // Route 2 holds section 2, not section 1.
    EXPECT_EQ(routes.at("SSP-RT2").col("Section").as_double(0), 2);
}

TEST(RouteData, ANegativeSegmentMeetsItsSubsegmentsInReverse) {
    const ResultSet routes = create_route_data(route_tables(), route_meta("/x/run.OUT", "IP"));
    // Route 2: segment 6 (1000 to 1100, one subsegment) then -5 (0 to 1000).
    const auto got = mids(routes.at("SST-RT2"), 0);
    // Running -5 from 0 to 1000 puts subsegment 3 first: 166.67 is cut to 166, then 500 and 833.
    // Segment 6's midpoint is (1000 + 1100) / 2 = 1050. Sorting by midpoint puts segment 5's rows
    // ahead of segment 6.
    EXPECT_EQ(got, (std::vector<std::vector<double>>{{5, 3, 166}, {5, 2, 500}, {5, 1, 833}, {6, 1, 1050}}));
    // The same rows have other midpoints on route 1.
    EXPECT_EQ(mids(routes.at("SST-RT1"), 0)[0], (std::vector<double>{5, 1, 2166}));
}

// SA has one row per segment, so each segment's value is copied to every subsegment midpoint.
TEST(RouteData, SegmentRowsRepeatForEverySubsegment) {
    const ResultSet routes = create_route_data(route_tables(), route_meta("/x/run.OUT", "IP"));
    const ResultTable& sa = routes.at("SA-RT1");
    ASSERT_EQ(sa.rows(), 4u);
    // Segment 5's three subsegment midpoints are followed by segment 6's (3000 + 3100) / 2 = 3050.
    EXPECT_EQ(sa.index[1].f, (std::vector<double>{2166, 2500, 2833, 3050}));
    EXPECT_EQ(sa.col("Sub").as_double(2), 3);
    EXPECT_EQ(sa.col("Max_Airflow").f, (std::vector<double>{50, 50, 50, 60}));
}

TEST(RouteData, ARouteSegmentWithoutSubsegmentsFails) {
    ResultSet rs = route_tables();
    OutputMetaData meta = route_meta("/x/run.OUT", "IP");
    // The second segment row, route 1's segment 6, becomes 9. SST has no rows for segment 9, so
    // the call throws. Erasing the form_8f_segment table also throws.
    meta.table("form_8f_segment")->level("Segment").i[1] = 9;  // not in SST
    EXPECT_THROW(create_route_data(rs, meta), std::runtime_error);
    meta.erase("form_8f_segment");
    EXPECT_THROW(create_route_data(rs, meta), std::runtime_error);
}

struct NameCase {
    std::string printout, book;
};

class RouteWorkbookName : public ::testing::TestWithParam<NameCase> {};

// The workbook name is the printout's stem plus -Routes.xlsx. A name without an extension keeps
// its whole name, and "case.long" loses only ".long".
TEST_P(RouteWorkbookName, IsTheStemWithRoutes) {
    TempDir dir;
    const NameCase c = GetParam();
    OutcomeSink sink;
    EXPECT_EQ(create_route_excel(route_tables(), route_meta(dir / c.printout, "IP"), &sink).files(),
              std::vector<fs::path>{dir / c.book});
    EXPECT_TRUE(fs::is_regular_file(dir / c.book)) << c.book;
    // The sink line names the file only, not its directory.
    EXPECT_EQ(sink.lines.back(), "Created Excel file " + c.book);
    EXPECT_FALSE(sink.any_failed());
}

INSTANTIATE_TEST_SUITE_P(Names, RouteWorkbookName,
                         ::testing::Values(NameCase{"run.OUT", "run-Routes.xlsx"}, NameCase{"tunnel7", "tunnel7-Routes.xlsx"},
                                           NameCase{"case.long", "case-Routes.xlsx"}));

TEST(RouteWorkbook, SheetsAndTitleRowsReadBack) {
    TW_OPENPYXL_OR_SKIP();
    TempDir dir;
    OutcomeSink sink;
    // SES's messages of the printout stay in its results workbook.
    OutputMetaData meta = route_meta(dir / "run.OUT", "SI from IP");
    // Adds one SES message to the metadata before writing.
    meta.set("SES_messages", ses_messages_table({{879, SesMessageKind::InputError, 220, "TEXT.", std::nullopt}}));
    require_made(create_route_excel(route_tables(), meta, &sink));
    const auto book = dump_workbook(dir / "run-Routes.xlsx");
    std::vector<std::string> names;
    for (const auto& sh : book["sheets"]) names.push_back(sh["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"SST-RT1", "SST-RT2", "SSP-RT1", "SSP-RT2", "SA-RT1", "SA-RT2"}));
    const auto& sa = sheet(book, "SA-RT1");
    EXPECT_EQ(cell(sa, 2, 1), "run-Routes.out");
    EXPECT_EQ(cell(sa, 2, 3), "Summary of Aerodynamic Data (SA)");
    // Column B holds Mid_Point from row 5. The first value 660.2 is the "SI from IP" midpoint
    // traced in the midpoint cases.
    EXPECT_EQ(cell(sa, 2, 5), "Mid_Point");
    EXPECT_EQ(cell(sa, 2, 6), 660.2);
    // Column D is Sub. Row 8 is the third data row, segment 5's third subsegment.
    EXPECT_EQ(cell(sa, 4, 8), 3);  // Sub of the third row
}

TEST(RouteWorkbook, SkippedWithoutTrains) {
    TempDir dir;
    ResultSet rs = route_tables();
    rs.erase("TRA");
    OutcomeSink sink;
    const ProductOutcome skipped = create_route_excel(rs, route_meta(dir / "run.OUT", "IP"), &sink);
    // Without a TRA table nothing is written. The result is still ok, with one INFO line and no
    // file.
    EXPECT_TRUE(skipped.ok());  // no failure, nothing made
    EXPECT_TRUE(skipped.files().empty());
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{"INFO: Route Data is skipped because trains are not operating in the output file."}));
    EXPECT_FALSE(fs::exists(dir / "run-Routes.xlsx"));
}

TEST(RouteWorkbook, AFailedWriteFailsAfterTheWritersLine) {
    TempDir dir;
    // A directory at the workbook's path makes the write fail. The failure reason is a fixed text,
    // and no line may claim a file was created.
    fs::create_directory(dir / "run-Routes.xlsx");
    OutcomeSink sink;
    const ProductOutcome made = create_route_excel(route_tables(), route_meta(dir / "run.OUT", "IP"), &sink);
    EXPECT_EQ(made.reason(), "the route data workbook was not written");
    EXPECT_TRUE(sink.any_failed());
    for (const auto& l : sink.lines) EXPECT_EQ(l.rfind("Created", 0), std::string::npos) << l;
}
