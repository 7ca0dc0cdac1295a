// The results workbook, read back with openpyxl (and once with LibreOffice).
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parser/TW_parser.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results_support.h"
#include "test_support.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The fixed file_time is what expect_title_block expects in B2. The version string shows in B4 and
// selects units and heading colour.
OutputMetaData meta_for(const fs::path& printout, const std::string& version) {
    OutputMetaData m;
    m.set("file_path", printout);
    m.set("file_time", std::string("2024-01-02, 03:04:05"));
    m.set("ses_version", version);
    return m;
}

// The workbook beside the printout that meta names.
ProductOutcome excel_beside(const ResultSet& rs, const OutputMetaData& meta, StatusSink* sink) {
    // The target is derived from file_path, so a.OUT yields a.xlsx in the same folder, as the
    // tests expect.
    return create_excel(products_beside_printout(meta), rs, meta, sink);
}

// Returns element 1 of the dumped cell entry, a type code such as "s" for text or "n" for number,
// and "" when the cell is absent.
std::string cell_type(const json& s, const std::string& ref) {
    auto it = s["cells"].find(ref);
    return it == s["cells"].end() ? "" : (*it)[1].get<std::string>();
}

// The SSA test table with a number-like title and an infinite value.
ResultTable ssa_table() {
    // Six rows. Data row r lands on sheet row r + 6, so the changes below show as D6, E7, F8, F9
    // and C10. Columns 0 to 3 are ID, Title, Airflow and Air_Velocity.
    ResultTable t = make_ssa(2, 3);
    t.columns[1].s[0] = "007";
    t.columns[2].f[1] = std::numeric_limits<double>::infinity();
    t.columns[3].f[2] = -std::numeric_limits<double>::infinity();
    t.columns[3].f[3] = std::nan("");
    // Flags ID row 4 as an empty cell, so C10 must read back as nothing.
    t.columns[0].s_null[4] = 1;
    return t;
}

// Rows 1 to 4 of every sheet: bold labels in column A and their values in column B.
void expect_title_block(const json& s, const std::string& file, const std::string& title, const std::string& b4) {
    EXPECT_EQ(cell(s, "A1"), "File Name:");
    EXPECT_EQ(cell(s, "B1"), file);
    EXPECT_EQ(cell(s, "A2"), "File Time:");
    EXPECT_EQ(cell(s, "B2"), "2024-01-02, 03:04:05");
    EXPECT_EQ(cell(s, "A3"), "Data:");
    EXPECT_EQ(cell(s, "B3"), title);
    EXPECT_EQ(cell(s, "A4"), "Units:");
    EXPECT_EQ(cell(s, "B4"), b4);
    for (const char* ref : {"A1", "A2", "A3", "A4"}) EXPECT_TRUE(s["styles"][ref]["bold"]) << ref;
}

}  // namespace

// Only tests that read a workbook back need python3 with openpyxl; the refusal and build tests
// below use plain TEST and run without it.
class Workbook : public ::testing::Test {
protected:
    void SetUp() override {
        if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    }
};

TEST_F(Workbook, SiLayoutFormatsAndValues) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", ssa_table());
    rs.set("TRA", make_all_types_table("TRA"));
    CaptureSink sink;
    require_made(excel_beside(rs, meta_for(dir / "a.OUT", "SI"), &sink));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"Creating Excel file a.xlsx", "Created Excel file a.xlsx"}));
    ASSERT_TRUE(fs::exists(dir / "a.xlsx"));
    size_t files = 0;
    // The comma expression only counts entries, and (void)e silences the unused variable.
    for (const auto& e : fs::directory_iterator(dir.path)) (void)e, ++files;
    EXPECT_EQ(files, 1u);  // no temporary file left

    json book = dump_workbook(dir / "a.xlsx");
    ASSERT_EQ(book["sheets"].size(), 2u);
    EXPECT_EQ(book["sheets"][0]["name"], "SSA");
    EXPECT_EQ(book["sheets"][1]["name"], "TRA");

    const json& s = sheet(book, "SSA");
    expect_title_block(s, "a.OUT", "Second-by-second Aerodynamic Data (SSA)", "SI");
    // ID and Title have no unit, so C4 and D4 stay empty while the value units sit above their
    // columns.
    EXPECT_TRUE(cell(s, "C4").is_null());
    EXPECT_TRUE(cell(s, "D4").is_null());
    EXPECT_EQ(cell(s, "E4"), "m^3/s");
    EXPECT_EQ(cell(s, "F4"), "m/s");
    EXPECT_EQ(s["styles"]["E4"]["horizontal"], "center");
    EXPECT_FALSE(s["styles"]["E4"]["bold"]);
    // Heading row.
    const char* heads[] = {"Time", "Segment", "ID", "Title", "Airflow", "Air_Velocity"};
    const char* cols = "ABCDEF";
    for (int k = 0; k < 6; ++k) {
        const std::string ref = std::string(1, cols[k]) + "5";
        EXPECT_EQ(cell(s, ref), heads[k]) << ref;
        EXPECT_TRUE(s["styles"][ref]["bold"]) << ref;
        EXPECT_EQ(s["styles"][ref]["fill"], "FFF07F09") << ref;
    }
    // The heading fill and bold are set on the whole row as well as on each heading cell.
    ASSERT_TRUE(s["row5"].is_object());
    EXPECT_EQ(s["row5"]["fill"], "FFF07F09");
    EXPECT_TRUE(s["row5"]["bold"]);
    // The freeze point C6 sits below the heading row and right of the two index columns.
    EXPECT_EQ(s["autofilter"], "A5:F5");
    EXPECT_EQ(s["freeze"], "C6");
    // Index values repeated in every row, in the index format.
    EXPECT_EQ(s["max_row"], 11);
    for (const char* ref : {"A6", "B6", "A7", "B7"}) {
        const json& st = s["styles"][ref];
        EXPECT_TRUE(st["bold"]) << ref;
        EXPECT_EQ(st["border"], json::parse(R"(["thin", "thin", "thin", "thin"])")) << ref;
        EXPECT_EQ(st["horizontal"], "center") << ref;
        EXPECT_EQ(st["vertical"], "top") << ref;
    }
    EXPECT_EQ(cell(s, "A6"), 0);
    // A9 is data row 3, the first row of k=1, so Time is 0.5 and Segment starts again at 1 in B9.
    EXPECT_EQ(cell(s, "A9"), 0.5);
    EXPECT_EQ(cell(s, "B6"), 1);
    EXPECT_EQ(cell(s, "B8"), 3);
    EXPECT_EQ(cell(s, "B9"), 1);
    EXPECT_FALSE(s["styles"]["C6"]["bold"]);
    // Values: number-like text stays text, infinities become texts, empties stay empty.
    EXPECT_EQ(cell(s, "C6"), "0.0_1");
    EXPECT_EQ(cell(s, "D6"), "007");
    // "007" must be stored as text, not turned into the number 7.
    EXPECT_EQ(cell_type(s, "D6"), "s");
    EXPECT_EQ(cell(s, "E7"), "inf");
    EXPECT_EQ(cell(s, "F8"), "-inf");
    EXPECT_TRUE(cell(s, "F9").is_null());
    EXPECT_TRUE(cell(s, "C10").is_null());
    EXPECT_EQ(cell(s, "E6"), 100.25);
    EXPECT_EQ(cell_type(s, "E6"), "n");

    const json& t = sheet(book, "TRA");
    expect_title_block(t, "a.OUT", "Second-by-second Train Data (TRA)", "SI");
    EXPECT_EQ(t["autofilter"], "A5:H5");
    // TRA has three index levels, so the freeze is at D6. Its eight columns make the filter A5:H5.
    EXPECT_EQ(t["freeze"], "D6");
    EXPECT_EQ(cell(t, "D4"), "#");  // Route_Number
    EXPECT_TRUE(cell(t, "E4").is_null());  // Big: not in the catalogue
    EXPECT_EQ(cell(t, "C6"), 1);
    EXPECT_EQ(cell(t, "C7"), 300);
    // The I32 minimum reads back as a number equal to -2147483648.0.
    EXPECT_EQ(cell(t, "D6"), -2147483648.0);
    // Column G is ID, after three index levels and Route_Number, Big and Airflow. G6 holds "" and
    // G7 is flagged empty; both show as empty cells.
    EXPECT_TRUE(cell(t, "G6").is_null());  // an empty text shows as an empty cell
    EXPECT_TRUE(cell(t, "G7").is_null());
    EXPECT_EQ(cell(t, "G8"), "007");
    EXPECT_EQ(cell(t, "G10"), "\xC2\xB0" "C \xE2\x82\xAC");
}

// Only the exact texts "IP" and "IP from SI" give IP units, and "SI from IP" and "IP from SI" each
// get their own heading fill. Any other text, including a case change or a trailing space, gets SI
// units and the default fill, while B4 shows the text as given.
TEST_F(Workbook, UnitsAndColourFollowTheUnitState) {
    struct Case {
        const char* version;
        const char* flow_unit;
        const char* velocity_unit;
        const char* fill;
    };
    const Case cases[] = {
        {"SI", "m^3/s", "m/s", "FFF07F09"},
        {"IP", "kcfm", "fpm", "FFF07F09"},
        {"SI from IP", "m^3/s", "m/s", "FF4BACC6"},
        {"IP from SI", "kcfm", "fpm", "FF8064A2"},
        {"Unconfirmed", "m^3/s", "m/s", "FFF07F09"},
        // Any other text is shown as it is and counts as SI.
        {"ip", "m^3/s", "m/s", "FFF07F09"},
        {"IP from SI ", "m^3/s", "m/s", "FFF07F09"},
        {"Metric (site survey)", "m^3/s", "m/s", "FFF07F09"},
    };
    // Each case writes into a fresh directory, so no workbook from an earlier case is read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        TempDir dir;
        ResultSet rs;
        rs.set("SSA", make_ssa(1, 2));
        require_made(excel_beside(rs, meta_for(dir / "u.OUT", c.version), nullptr));
        json book = dump_workbook(dir / "u.xlsx");
        const json& s = sheet(book, "SSA");
        EXPECT_EQ(cell(s, "B4"), c.version);
        EXPECT_EQ(cell(s, "E4"), c.flow_unit);
        EXPECT_EQ(cell(s, "F4"), c.velocity_unit);
        EXPECT_EQ(s["styles"]["A5"]["fill"], c.fill);
        EXPECT_EQ(s["styles"]["E5"]["fill"], c.fill);
        EXPECT_EQ(s["row5"]["fill"], c.fill);
    }
}

// Covers a table with columns but no rows, one with neither, a single index level, and a single
// level whose first value column has no unit. The sheet title follows the part of the name before
// the hyphen.
TEST_F(Workbook, TableShapesAndTitles) {
    TempDir dir;
    ResultSet rs;
    ResultTable no_rows = make_ssa(0, 3);  // columns, no rows
    no_rows.name = "SA-RT1";
    rs.set("SA-RT1", no_rows);
    ResultTable nothing;  // neither rows nor columns
    nothing.name = "XYZ";
    rs.set("XYZ", nothing);
    ResultTable one_level;
    one_level.name = "SST-RT2";
    one_level.index.push_back(Column::integer("Segment", {4, 5}, ColType::I8));
    one_level.columns.push_back(Column::real("Airflow", {1.0, 2.0}));
    one_level.columns.push_back(Column::text("ID", {"x", "y"}));
    rs.set("SST-RT2", one_level);
    ResultTable one_level_no_unit = one_level;
    one_level_no_unit.name = "ST-RT3";
    std::swap(one_level_no_unit.columns[0], one_level_no_unit.columns[1]);
    rs.set("ST-RT3", one_level_no_unit);
    CaptureSink sink;
    require_made(excel_beside(rs, meta_for(dir / "s.OUT", "IP"), &sink));
    // Only the creating and created lines: the empty tables raise no extra messages.
    EXPECT_EQ(sink.lines.size(), 2u);
    json book = dump_workbook(dir / "s.xlsx");

    const json& a = sheet(book, "SA-RT1");
    expect_title_block(a, "s.OUT", "Summary of Aerodynamic Data (SA)", "IP");
    EXPECT_EQ(cell(a, "E4"), "kcfm");
    EXPECT_EQ(cell(a, "A5"), "Time");
    EXPECT_EQ(cell(a, "F5"), "Air_Velocity");
    EXPECT_EQ(a["autofilter"], "A5:F5");
    EXPECT_EQ(a["freeze"], "C6");
    // No rows: the sheet ends at the heading row.
    EXPECT_EQ(a["max_row"], 5);

    const json& x = sheet(book, "XYZ");
    // A name with no known code gets this fallback title. The sheet still has a styled empty A5
    // but no row format, and both spellings of the one-cell filter are accepted.
    expect_title_block(x, "s.OUT", "From worksheet name", "IP");
    EXPECT_TRUE(cell(x, "A5").is_null());
    EXPECT_EQ(x["styles"]["A5"]["fill"], "FFF07F09");
    EXPECT_TRUE(x["styles"]["A5"]["bold"]);
    EXPECT_TRUE(x["row5"].is_null());
    EXPECT_TRUE(x["autofilter"] == "A5:A5" || x["autofilter"] == "A5") << x["autofilter"];
    EXPECT_EQ(x["freeze"], "A6");
    EXPECT_EQ(x["max_row"], 5);
    // Column B is in use from the title block even without a column of data.
    EXPECT_EQ(x["max_column"], 2);

    // A single index level: the first value column is B, and its unit takes B4.
    const json& one = sheet(book, "SST-RT2");
    EXPECT_EQ(cell(one, "B3"), "Second-by-second Thermodynamic data (SST)");
    // With one index level the first value column is B, so its unit replaces the version text in
    // B4 while A4 keeps its label.
    EXPECT_EQ(cell(one, "B4"), "kcfm");
    EXPECT_EQ(one["styles"]["B4"]["horizontal"], "center");
    EXPECT_EQ(cell(one, "A4"), "Units:");
    EXPECT_EQ(one["freeze"], "B6");
    EXPECT_EQ(one["autofilter"], "A5:C5");
    EXPECT_EQ(cell(one, "A7"), 5);
    const json& three = sheet(book, "ST-RT3");
    EXPECT_EQ(cell(three, "B3"), "Summary of Thermodynamic Data (ST)");
    // ID now comes first and has no unit, so B4 keeps the version text and Airflow's unit moves to
    // C4.
    EXPECT_EQ(cell(three, "B4"), "IP");  // ID has no unit
    EXPECT_EQ(cell(three, "C4"), "kcfm");
}

TEST_F(Workbook, DocumentProperties) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(1, 1));
    require_made(excel_beside(rs, meta_for(dir / "b.PRN", "IP"), nullptr));
    json book = dump_workbook(dir / "b.xlsx");
    // The title comes from the printout's file name; subject, creator and description are fixed
    // texts.
    EXPECT_EQ(book["properties"]["title"], "b.PRN");
    EXPECT_EQ(book["properties"]["subject"], "SES Output in Tarnwick Format");
    EXPECT_EQ(book["properties"]["creator"], "Tarnwick 2.1");
    EXPECT_EQ(book["properties"]["description"], "Created by Tarnwick 2.1");
}

// A read-only workbook stands in for one held open elsewhere. run_unprivileged is needed because
// root would write it regardless.
TEST(WorkbookRefusal, LockedTargetAndMissingFolderLeaveEverythingAsItWas) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(1, 1));
    write_file(dir / "l.xlsx", "held by Excel");
    make_read_only(dir / "l.xlsx");
    std::string out = run_unprivileged([&] {
        CaptureSink sink;
        const ProductOutcome made = excel_beside(rs, meta_for(dir / "l.OUT", "SI"), &sink);
        std::string r;
        for (const auto& l : sink.lines) r += l + "\n";
        return r + "outcome: " + made.reason() + (made.reported() ? " (reported)" : "");
    });
    const std::string book = (dir / "l.xlsx").string();
    // The sink lines come first, then the outcome's reason, which repeats the last line and is
    // marked as reported.
    EXPECT_EQ(out, "Error: Cannot write to " + book +
                       ". File may be open in another program. Please close it and try again.\n"
                       "The file " + book + " cannot be written. Try closing the file.\n"
                       "outcome: The file " + book + " cannot be written. Try closing the file. (reported)");
    EXPECT_EQ(read_file(dir / "l.xlsx"), "held by Excel");

    CaptureSink sink;
    // A missing folder is refused with two messages and is not created.
    const ProductOutcome refused = excel_beside(rs, meta_for(dir / "nowhere" / "m.OUT", "SI"), &sink);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.reported());
    EXPECT_EQ(refused.reason(), sink.lines.back());
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "Error: Directory " + (dir / "nowhere").string() + " does not exist.",
                              "The file " + (dir / "nowhere" / "m.xlsx").string() + " cannot be written. Try closing the file."}));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(WorkbookRefusal, UnwritableFolderKeepsThePreviousWorkbook) {
    // The write test passes for a new file in an existing folder; making the
    // file then fails. Nothing is left behind.
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(1, 1));
    std::string out = run_unprivileged([&] {
        CaptureSink sink;
        const ProductOutcome made = excel_beside(rs, meta_for(dir / "w.OUT", "SI"), &sink);
        std::string r;
        for (const auto& l : sink.lines) r += l + "\n";
        return r + "outcome: " + made.reason() + (made.reported() ? " (reported)" : "");
    });
    // The write test passes, the write then fails, and no partial workbook is left.
    EXPECT_EQ(out, "Creating Excel file w.xlsx\nERROR writing Excel file w.xlsx. Try closing file and process again.\n"
                   "outcome: ERROR writing Excel file w.xlsx. Try closing file and process again. (reported)");
    EXPECT_FALSE(fs::exists(dir / "w.xlsx"));
}

TEST(WorkbookRefusal, MissingMetadataReachesTheCaller) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(1, 1));
    OutputMetaData m = meta_for(dir / "x.OUT", "SI");
    m.erase("file_time");
    // create_excel is called directly with an explicit target. Missing metadata fails without a
    // message, so the reason must name the missing key for the caller.
    const ProductTarget target{dir.path, "x", {dir / "x.OUT"}};
    // Failed with the reason and nothing sent: the caller reports it.
    CaptureSink sink;
    const ProductOutcome no_time = create_excel(target, rs, m, &sink);
    EXPECT_FALSE(no_time.ok());
    EXPECT_FALSE(no_time.reported());
    EXPECT_NE(no_time.reason().find("file_time"), std::string::npos) << no_time.reason();
    EXPECT_FALSE(fs::exists(dir / "x.xlsx"));
    // Empty metadata fails the same way, and the sink stays empty across both calls.
    const ProductOutcome nothing = create_excel(target, rs, OutputMetaData{}, &sink);
    EXPECT_FALSE(nothing.ok());
    EXPECT_FALSE(nothing.reported());
    EXPECT_FALSE(fs::exists(dir / "x.xlsx"));
    EXPECT_TRUE(sink.lines.empty());
}

TEST(WorkbookBuild, FailureWhileBuildingIsReportedAndTheRestIsWritten) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(1, 1));
    ResultTable bad = make_ssa(1, 1);
    // Square brackets are not allowed in a worksheet name.
    bad.name = "BAD[1]";  // not a worksheet name
    rs.set("BAD[1]", bad);
    CaptureSink sink;
    const ProductOutcome made = excel_beside(rs, meta_for(dir / "e.OUT", "SI"), &sink);
    ASSERT_EQ(sink.lines.size(), 3u);
    // Made, and failed in part with the failure line's text.
    EXPECT_EQ(made.files(), std::vector<fs::path>{dir / "e.xlsx"});
    EXPECT_FALSE(made.ok());
    EXPECT_TRUE(made.reported());
    EXPECT_EQ(made.reason(), sink.lines[1]);
    EXPECT_EQ(sink.lines[0], "Creating Excel file e.xlsx");
    // rfind at position 0 checks only that the line starts with the in-memory error text.
    EXPECT_EQ(sink.lines[1].rfind("ERROR creating Excel file e.xlsx in MEMORY before writing. Please contact " +
                                      std::string(SUPPORT_ADDRESS),
                                  0),
              0u)
        << sink.lines[1];
    EXPECT_EQ(sink.lines[2], "Created Excel file e.xlsx");
    EXPECT_TRUE(fs::exists(dir / "e.xlsx"));
}

TEST_F(Workbook, LongTableContinuesInFurtherWorksheets) {
    TempDir dir;
    ResultSet rs;
    ResultTable t = make_ssa(7, 1);  // 7 rows
    t.name = "SST";
    rs.set("SST", t);
    rs.set("TRA", make_all_types_table("TRA"));  // 6 rows: two sheets
    CaptureSink sink;
    // A limit of 8 rows a sheet leaves 3 data rows after the 5 title and heading rows. SST's 7
    // rows need ceil(7/3) = 3 sheets and TRA's 6 rows need 2.
    require_made(excel_detail::create_excel(ProductTarget{dir.path, "big", {}}, rs, meta_for(dir / "big.OUT", "SI"),
                                            &sink, 8));  // 3 data rows a sheet
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{
                  "Creating Excel file big.xlsx",
                  "Table SST has 7 rows, more than a worksheet holds; written to 3 worksheets (SST, SST (2), SST (3)).",
                  "Table TRA has 6 rows, more than a worksheet holds; written to 2 worksheets (TRA, TRA (2)).",
                  "Created Excel file big.xlsx"}));
    json book = dump_workbook(dir / "big.xlsx");
    std::vector<std::string> names;
    for (const auto& s : book["sheets"]) names.push_back(s["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"SST", "SST (2)", "SST (3)", "TRA", "TRA (2)"}));
    std::vector<std::string> ids;
    // Each continuation sheet repeats the title block, heading and formats. The IDs gathered in
    // sheet order must give all 7 rows once, in order.
    for (const char* n : {"SST", "SST (2)", "SST (3)"}) {
        const json& s = sheet(book, n);
        expect_title_block(s, "big.OUT", "Second-by-second Thermodynamic data (SST)", "SI");
        EXPECT_EQ(cell(s, "E4"), "m^3/s");
        EXPECT_EQ(cell(s, "A5"), "Time");
        EXPECT_EQ(s["row5"]["fill"], "FFF07F09");
        EXPECT_EQ(s["autofilter"], "A5:F5");
        EXPECT_EQ(s["freeze"], "C6");
        EXPECT_TRUE(s["styles"]["A6"]["bold"]);
        EXPECT_LE(s["max_row"].get<int>(), 8);
        for (int r = 6; r <= 8; ++r) {
            json v = cell(s, "C" + std::to_string(r));
            if (!v.is_null()) ids.push_back(v);
        }
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"0.0_1", "1.0_1", "2.0_1", "3.0_1", "4.0_1", "5.0_1", "6.0_1"}));
    // TRA (2) begins at data row 3, whose ID is "1.5e3".
    EXPECT_EQ(cell(sheet(book, "TRA (2)"), "G6"), "1.5e3");
}

TEST_F(Workbook, FixturePrintoutGivesOneSheetPerTable) {
    TW_FIXTURE_OR_SKIP(printout, "normal-41GF.OUT");
    TempDir dir;
    const fs::path copy = dir / "normal-41GF.OUT";
    // Parsing a copy in the temporary folder makes the workbook land beside the copy, not beside
    // the fixture.
    fs::copy_file(printout, copy);
    CaptureSink sink;
    ParseResult parsed = parse_file(copy, &sink, Conversion::None);
    ASSERT_FALSE(parsed.data.empty());
    // Parser messages are dropped so only the workbook's messages are compared.
    sink.lines.clear();
    require_made(excel_beside(parsed.data, parsed.meta, &sink));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"Creating Excel file normal-41GF.xlsx",
                                                    "Created Excel file normal-41GF.xlsx"}));
    json book = dump_workbook(dir / "normal-41GF.xlsx");
    ASSERT_EQ(book["sheets"].size(), parsed.data.size());
    size_t k = 0;
    for (const auto& [code, t] : parsed.data) {
        const json& s = book["sheets"][k++];
        EXPECT_EQ(s["name"], code);
        // Sheets follow the ResultSet's iteration order, each holding five title and heading rows
        // plus the table's rows.
        EXPECT_EQ(s["max_row"], 5 + t.rows()) << code;
        EXPECT_EQ(cell(s, "B1"), "normal-41GF.OUT");
        EXPECT_EQ(cell(s, "B4"), parsed.meta.text("ses_version"));
        EXPECT_EQ(cell(s, "B3"), std::string(sheet_title(code))) << code;
    }
}

// SES's messages: one more sheet, after the result sheets, in their style;
// none when the printout holds no message.
TEST_F(Workbook, SesMessagesSheetAfterTheResults) {
    TempDir dir;
    fs::copy_file(data_dir() / "ses_errors_ran.PRN", dir / "ran.PRN");
    const ParseResult parsed = parse_file(dir / "ran.PRN", nullptr, Conversion::None);
    ASSERT_NE(parsed.meta.table("SES_messages"), nullptr);
    OutputMetaData meta = parsed.meta;
    // The parsed time is replaced so the title block matches the fixed text checked by
    // expect_title_block.
    meta.set("file_time", std::string("2024-01-02, 03:04:05"));
    CaptureSink sink;
    require_made(excel_beside(parsed.data, meta, &sink));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"Creating Excel file ran.xlsx", "Created Excel file ran.xlsx"}));
    json book = dump_workbook(dir / "ran.xlsx");
    std::vector<std::string> names, want = parsed.data.codes();
    for (const auto& sh : book["sheets"]) names.push_back(sh["name"]);
    want.push_back("SES_messages");
    EXPECT_EQ(names, want);

    const json& s = sheet(book, "SES_messages");
    expect_title_block(s, "ran.PRN", "Messages of SES (SES_messages)", "SI");
    const char* heads[] = {"Printout_Line", "Kind", "SES_Type", "Text", "Time"};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(cell(s, std::string(1, "ABCDE"[k]) + "5"), heads[k]);
    EXPECT_EQ(s["styles"]["A5"]["fill"], "FFF07F09");
    EXPECT_EQ(s["row5"]["fill"], "FFF07F09");
    EXPECT_EQ(s["autofilter"], "A5:E5");
    EXPECT_EQ(s["freeze"], "B6");
    // Three messages follow the heading, in rows 6 to 8. Cells for absent fields stay empty.
    EXPECT_EQ(s["max_row"], 8);
    EXPECT_EQ(cell(s, "A6"), 98);
    EXPECT_TRUE(s["styles"]["A6"]["bold"]);
    EXPECT_EQ(cell(s, "B6"), "input error");
    EXPECT_EQ(cell(s, "C6"), 28);
    EXPECT_EQ(cell(s, "D6"), "THE VALUE ENTERED FOR THIS HEAD LOSS COEFFICIENT IS LESS THAN 0 OR GREATER THAN 1000.");
    EXPECT_TRUE(cell(s, "E6").is_null());
    EXPECT_EQ(cell(s, "A7"), 151);
    EXPECT_EQ(cell(s, "B7"), "simulation error");
    EXPECT_EQ(cell(s, "E7"), 10);
    EXPECT_EQ(cell(s, "A8"), 170);
    EXPECT_TRUE(cell(s, "C8").is_null());
    EXPECT_EQ(cell(s, "E8"), 10);

    // The same results without messages: the result sheets only.
    OutputMetaData quiet = meta;
    // Without the SES_messages entry no messages sheet is added.
    quiet.erase("SES_messages");
    require_made(excel_beside(parsed.data, quiet, nullptr));
    book = dump_workbook(dir / "ran.xlsx");
    names.clear();
    for (const auto& sh : book["sheets"]) names.push_back(sh["name"]);
    EXPECT_EQ(names, parsed.data.codes());
}

TEST(WorkbookLibreOffice, OpensWithoutRepair) {
    if (run_command("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is not installed";
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", ssa_table());
    rs.set("TRA", make_all_types_table("TRA"));
    require_made(excel_beside(rs, meta_for(dir / "lo.OUT", "IP from SI"), nullptr));
    ASSERT_TRUE(fs::exists(dir / "lo.xlsx"));
    // A random profile folder gives soffice a fresh user installation, which is removed afterwards
    // whatever the result.
    std::mt19937_64 g{std::random_device{}()};
    const fs::path profile = fs::temp_directory_path() / ("tw-lo-profile-" + std::to_string(g()));
    const fs::path outdir = dir / "csv";
    fs::create_directory(outdir);
    std::string out;
    // The command is bounded by timeout 120 and converts the workbook's first sheet to CSV.
    int st = run_command("timeout 120 soffice -env:UserInstallation=file://" + profile.string() +
                             " --headless --convert-to csv --outdir " + shell_quote(outdir.string()) + " " +
                             shell_quote((dir / "lo.xlsx").string()) + " 2>&1",
                         &out);
    std::error_code ec;
    fs::remove_all(profile, ec);
    ASSERT_EQ(st, 0) << out;
    const std::string csv = read_file(outdir / "lo.csv");
    ASSERT_FALSE(csv.empty()) << out;
    EXPECT_EQ(csv.rfind("File Name:,lo.OUT", 0), 0u) << csv;
    // The two empty fields are C4 and D4, which have no unit. The last check is the first data row
    // of the SSA sheet.
    EXPECT_NE(csv.find("Units:,IP from SI,,,kcfm,fpm"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Time,Segment,ID,Title,Airflow,Air_Velocity"), std::string::npos) << csv;
    EXPECT_NE(csv.find("0,1,0.0_1,007,100.25,-8.5"), std::string::npos) << csv;
}
