// The plots: the chosen segments, the charts of one run checked against the
// tables tw-dump writes of the same printout, the profiles' absence without
// routes, and the PDF export's pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/TW_plot_data.h"
#include "analysis/TW_plots.h"
#include "analysis_support.h"
#include "parser/TW_parser.h"
#include "platform/diagram_export.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

using Wholes = std::vector<int64_t>;

// SSA of segments 1 to 9 at two times: segment k peaks at |velocity| 10 * k
// except segment 4, which ties with segment 5 (50), and segment 9, which has
// no velocity at all.
ResultSet ssa_of_nine() {
    // Builds 18 rows, times 0 and 10 for each of segments 1 to 9. At time 0 every velocity is 1.0,
    // so each peak shows only at time 10.
    std::vector<double> time, velocity;
    std::vector<int64_t> segment;
    for (int t : {0, 10})
        for (int64_t k = 1; k <= 9; ++k) {
            time.push_back(t);
            segment.push_back(k);
            const double peak = k == 4 ? 50.0 : 10.0 * static_cast<double>(k);
            // Odd segments get the negative peak at time 10 (segment 7 gets -70, segment 2 gets
            // +20), so ranking by signed value would put every odd segment last. Segment 9 is NaN
            // at both times.
            velocity.push_back(k == 9 ? std::nan("") : t == 0 ? 1.0 : (k % 2 ? -peak : peak));
        }
    ResultSet rs;
    // Time and Segment form the index. Airflow and Air_Velocity get the same values, so either
    // column ranks the segments alike.
    rs.set("SSA", table_of("SSA", {Column::real("Time", time), Column::integer("Segment", segment, ColType::I8)},
                           {Column::real("Airflow", velocity), Column::real("Air_Velocity", velocity)}));
    return rs;
}

// Gives metadata whose form4_df has one row per source: its segment, Sub 1 and its flame
// temperature. An empty list still sets the table, with no rows.
OutputMetaData with_fire(const std::vector<std::pair<int64_t, double>>& sources) {
    OutputMetaData m = meta_for("/nowhere/run.OUT", "SI");
    std::vector<int64_t> seg, sub;
    std::vector<double> flame;
    for (const auto& [s, f] : sources) {
        seg.push_back(s);
        sub.push_back(1);
        flame.push_back(f);
    }
    m.set("form4_df", std::make_shared<ResultTable>(table_of(
                          "form4_df", {Column::integer("Segment", seg), Column::integer("Sub", sub)},
                          {Column::real("flame_temperature", flame)})));
    return m;
}

TEST(PlotChoice, TheRecordsSegmentsThenTheFireAndTheFastest) {
    const ResultSet data = ssa_of_nine();
    // plot and lookup are the two requested lists. fire holds the sources for with_fire. from,
    // segments and missing are what the choice must report.
    struct Case {
        const char* name;
        Wholes plot, lookup;
        std::vector<std::pair<int64_t, double>> fire;
        PlotSegmentsFrom from;
        Wholes segments, missing;
    } cases[] = {
        {"plot_segments, repeats dropped, order kept", {7, 2, 7, 40}, {1}, {{3, 900}}, PlotSegmentsFrom::PlotSegments,
         {7, 2, 40}, {40}},
        {"segments_2_lookup when plot_segments is empty", {}, {5, 1}, {{3, 900}}, PlotSegmentsFrom::LookupSegments,
         {5, 1}, {}},
        // The fire segment first, then six others by peak; 4 ties 5 and comes first.
        {"fire and fastest", {}, {}, {{3, 900}}, PlotSegmentsFrom::FireAndFastest, {3, 8, 7, 6, 4, 5, 2}, {}},
        // A source without a flame temperature is no fire.
        {"no flame", {}, {}, {{3, 0}}, PlotSegmentsFrom::FireAndFastest, {8, 7, 6, 4, 5, 3}, {}},
    };
    // SCOPED_TRACE puts the case name on any failure inside this loop. In "fire and fastest", 3
    // comes first and then six by peak: 8, 7, 6, 4, 5, 2. In "no flame", segment 3 (peak 30) is
    // only ranked among the six fastest, so 2 (peak 20) drops out. Segment 9 never appears because
    // it has no velocity.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plot list wins over the lookup list whenever it is not empty. Segment 40 is absent
        // from the data, yet it stays in the chosen list and is also reported as missing.
        const PlotChoice choice = choose_plot_segments(c.plot, c.lookup, data, with_fire(c.fire));
        EXPECT_EQ(choice.from, c.from);
        EXPECT_EQ(choice.segments, c.segments);
        EXPECT_EQ(choice.missing, c.missing);
    }
}

TEST(PlotBook, WithoutRoutesHasNoProfilesAndSaysSo) {
    const ResultSet data = ssa_of_nine();
    // Asks for segments 2 and 9 only. Route tables such as form_8f_segment are never set on this
    // metadata.
    const PlotBook book = plot_book(data, with_fire({}), PlotRequest{{2, 9}, {}, SimTime{}}, nullptr);
    std::vector<std::string> sheets;
    for (const PlotChart& c : book.charts) sheets.push_back(c.sheet);
    // Only the two value columns that ssa_of_nine puts in its table appear here as charts.
    EXPECT_EQ(sheets, (std::vector<std::string>{"Airflow", "Air_Velocity"}));
    // Segment 9 has no velocity: no line of it.
    ASSERT_EQ(book.charts[1].series.size(), 1u);
    EXPECT_EQ(book.charts[1].series[0].name, "Segment 2");
    // Segment 2 is even, so its time 10 value is the positive peak 20. The time 0 value is 1.0.
    EXPECT_EQ(book.charts[1].series[0].y, (std::vector<double>{1.0, 20.0}));
    // meta_for was given "SI", so the velocity axis is in m/s.
    EXPECT_EQ(book.charts[1].y_title, "Air velocity (m/s)");
    ASSERT_FALSE(book.notes.empty());
    EXPECT_NE(book.notes.back().find("no profiles along the routes"), std::string::npos) << book.notes.back();
}

// ------------------------------------------------ against the printout ----

// tw-dump's tables of a printout (after the conversion) in `folder`.
void dump_tables(const fs::path& printout, const std::string& conversion, const fs::path& folder) {
    // Every path goes through shell_quote, so spaces or quotes in the temporary directory cannot
    // split the command.
    std::string cmd = shell_quote((binary_dir() / "tw-dump").string()) + " " + shell_quote(printout.string()) +
                      " --csv " + shell_quote(folder.string());
    // An empty conversion name means the values as printed, and the --convert flag is left out.
    if (!conversion.empty()) cmd += " --convert " + conversion;
    // Both output streams are discarded; only the exit status is checked. The ASSERT returns from
    // this void helper, and the calling test goes on.
    ASSERT_EQ(run_command(cmd + " > /dev/null 2>&1"), 0) << cmd;
}

// Runs plots_check.py on the workbook and the CSV folders and parses its standard output as JSON.
// On a nonzero status it records a failure and returns a null JSON. Lookups on that null then find
// no charts, so the later assertions fail.
nlohmann::json check_book(const fs::path& book, const std::vector<fs::path>& csv_folders) {
    std::vector<std::string> args{book.string()};
    for (const auto& f : csv_folders) args.push_back(f.string());
    std::string out;
    const int st = run_python("plots_check.py", args, &out);
    EXPECT_EQ(st, 0) << out;
    return st == 0 ? nlohmann::json::parse(out) : nlohmann::json();
}

// Returns the first chart whose sheet name matches, or nullptr if none does. Callers assert on the
// nullptr before dereferencing.
const nlohmann::json* chart_of(const nlohmann::json& checked, const std::string& sheet) {
    for (const auto& c : checked["charts"])
        if (c["sheet"] == sheet) return &c;
    return nullptr;
}

// conversion is a name given both to conversion_from_name and to tw-dump's --convert. The four
// unit texts are what the axis titles must hold in parentheses.
struct FixtureCase {
    const char* printout;
    const char* conversion;
    Wholes plot_segments;
    std::string segments_text;   // About's Segments
    const char* chosen_as;       // a part of About's Chosen as
    const char* flow, *velocity, *temperature, *length;  // the units
};

class PlotsOfFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PlotsOfFixture, EveryLinePlotsTheTablesValuesWithUnitsInItsAxisTitles) {
    const FixtureCase& c = GetParam();
    TW_FIXTURE_OR_SKIP(fixture, c.printout);
    TW_OPENPYXL_OR_SKIP();
    if (!fs::exists(binary_dir() / "tw-dump")) GTEST_SKIP() << "tw-dump not built";
    TempDir dir;
    const fs::path printout = dir / fixture.filename().string();
    fs::copy_file(fixture, printout);
    // The result is dereferenced unchecked, so every case's conversion name must be one that
    // conversion_from_name knows. This includes the empty name.
    const Conversion conversion = *conversion_from_name(c.conversion);
    ParseResult parsed = parse_file(printout, nullptr, conversion);
    OutcomeSink sink;
    // The target puts products next to the printout copy, so the workbook lands at
    // <stem>-Plots.xlsx in the temporary directory.
    const ProductTarget target = products_beside_printout(parsed.meta);
    const ProductOutcome made =
        create_plots(target, parsed.data, parsed.meta, PlotRequest{c.plot_segments, {}, SimTime{}}, {}, &sink);
    ASSERT_TRUE(made.ok()) << made.reason();
    const fs::path book = dir / (printout.stem().string() + "-Plots.xlsx");
    ASSERT_EQ(made.files(), std::vector<fs::path>{book});
    // The dump runs with the same conversion as the plots, so the CSV values and the chart values
    // are in the same units.
    dump_tables(printout, c.conversion, dir / "csv");

    const nlohmann::json checked = check_book(book, {dir / "csv"});
    EXPECT_TRUE(checked["mismatches"].empty()) << checked["mismatches"].dump(1);
    size_t series = 0;
    // Every series of every chart must have been matched against the tables and must have at least
    // one point. The total count guards against a book with no series at all.
    for (const auto& chart : checked["charts"])
        for (const auto& s : chart["series"]) {
            EXPECT_TRUE(s["checked"].get<bool>()) << chart["sheet"] << " / " << s["name"];
            EXPECT_GT(s["points"].get<int>(), 0);
            ++series;
        }
    EXPECT_GT(series, 0u);

    // The time charts use seconds on x. The route profile sheets (RT1) and the train path use the
    // length unit of the case.
    const std::string time = "Time (s)";
    const std::string chainage = std::string("Chainage (") + c.length + ")";
    struct Axes {
        std::string sheet, x, y;
    } axes[] = {
        {"Airflow", time, std::string("Airflow (") + c.flow + ")"},
        {"Air_Velocity", time, std::string("Air velocity (") + c.velocity + ")"},
        {"Air_Temp", time, std::string("Air temperature (") + c.temperature + ")"},
        {"RT1 Air_Temp", chainage, std::string("Air temperature (") + c.temperature + ")"},
        {"RT1 Air_Velocity", chainage, std::string("Air velocity (") + c.velocity + ")"},
        {"Train path", time, std::string("Train front location (") + c.length + ")"},
    };
    for (const Axes& a : axes) {
        SCOPED_TRACE(a.sheet);
        const nlohmann::json* chart = chart_of(checked, a.sheet);
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ((*chart)["x_title"], a.x);
        EXPECT_EQ((*chart)["y_title"], a.y);
    }
    // Only the presence of the train speed chart is checked, not its axis titles.
    ASSERT_NE(chart_of(checked, "Train speed"), nullptr);
    EXPECT_EQ(checked["about"]["Segments"], c.segments_text);
    EXPECT_NE(checked["about"]["Chosen as"].get<std::string>().find(c.chosen_as), std::string::npos)
        << checked["about"]["Chosen as"];
    EXPECT_EQ(checked["about"]["Source file"], printout.filename().string());
    EXPECT_FALSE(sink.any_failed());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PlotsOfFixture,
    ::testing::Values(
        // The fire of segment 3, then the four others of the tunnel by peak
        // velocity (1164.8, 994.3, then 586.7 for 2 and 4 alike).
        FixtureCase{"inferno-41GF.OUT", "", {}, "3, 1, 5, 2, 4", "segments holding a fire (3)", "kcfm", "fpm",
                    "\u00B0F", "ft"},
        FixtureCase{"inferno-41GF.OUT", "IP_TO_SI", {2, 4}, "2, 4", "plot_segments", "m^3/s", "m/s", "\u00B0C",
                    "m"}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
        // The first character of conversion is the NUL character for the empty name, which gives
        // "as_printed". Both cases use the same printout, so the name must come from the
        // conversion.
        return std::string(*info.param.conversion ? "converted" : "as_printed");
    });

// LibreOffice renders the PDF export with one page per chart, and poppler
// one PNG per page.
TEST(PlotsExport, OnePagePerChart) {
    TW_FIXTURE_OR_SKIP(fixture, "inferno-41GF.OUT");
    // command -v exits nonzero when the tool is not on PATH, and the test is then skipped rather
    // than failed.
    if (run_command("command -v soffice > /dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
    if (run_command("command -v pdfinfo > /dev/null 2>&1") != 0) GTEST_SKIP() << "poppler is not installed";
    TempDir dir;
    const fs::path printout = dir / fixture.filename().string();
    fs::copy_file(fixture, printout);
    ParseResult parsed = parse_file(printout, nullptr, Conversion::None);
    // The book is built separately only to learn how many charts the export should give.
    const PlotBook book = plot_book(parsed.data, parsed.meta, PlotRequest{}, nullptr);
    OutcomeSink sink;
    const ProductOutcome made = create_plots(products_beside_printout(parsed.meta), parsed.data, parsed.meta,
                                             PlotRequest{}, PlotExports{true, true}, &sink);
    ASSERT_TRUE(made.ok()) << made.reason();
    const fs::path pdf = dir / (printout.stem().string() + "-Plots.pdf");
    ASSERT_TRUE(fs::is_regular_file(pdf));
    std::string info;
    ASSERT_EQ(run_command("pdfinfo " + shell_quote(pdf.string()), &info), 0);
    std::vector<std::string> groups;
    bool found = false;
    for (const std::string& line : split_lines_of(info))
        if (matches_whole(R"(Pages:\s+(\d+))", line, &groups)) {
            found = true;
            EXPECT_EQ(std::stoul(groups[0]), book.charts.size());
        }
    EXPECT_TRUE(found) << info;
    for (size_t k = 1; k <= book.charts.size(); ++k) {
        char name[64];
        // The PNG names count from 1 with two digits: the first page is <stem>-Plots-01.png.
        std::snprintf(name, sizeof name, "-Plots-%02zu.png", k);
        EXPECT_TRUE(fs::is_regular_file(dir / (printout.stem().string() + name))) << name;
    }
    // A PNG numbered one past the chart count must not exist.
    EXPECT_FALSE(fs::exists(dir / (printout.stem().string() + "-Plots-" + std::to_string(book.charts.size() + 1) + ".png")));
}

}  // namespace
