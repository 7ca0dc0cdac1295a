// The input tables in the products: the H5 file's group /inputs (read back
// whole, read by h5py, and files without it read as before) and the results
// workbook's Input_ sheets with their units.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parser/TW_conversion.h"
#include "parser/TW_parser.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_h5.h"
#include "results_support.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::cell;
using test::sheet;
using test::TempDir;

ParseResult parse_copy(const TempDir& dir, const char* fixture, Conversion conversion = Conversion::None) {
    const fs::path copy = dir / fixture;
    fs::copy_file(test::fixtures_dir() / fixture, copy);
    return parse_file(copy, nullptr, conversion);
}

// `in_order`: the tables in the same order too (result tables are read back
// in the order of their group names, input tables in their own order).
void expect_sets_equal(const ResultSet& a, const ResultSet& b, const std::string& where, bool in_order = false) {
    std::vector<std::string> ca = a.codes(), cb = b.codes();
    if (!in_order) {
        std::sort(ca.begin(), ca.end());
        std::sort(cb.begin(), cb.end());
    }
    ASSERT_EQ(ca, cb) << where;
    for (const auto& [code, table] : a) test::expect_tables_equal(table, b.at(code), where + " " + code);
}

TEST(InputProducts, H5FileKeepsTheInputTablesInAGroupOfTheirOwn) {
    TW_FIXTURE_OR_SKIP(p, "normal-41.PRN");
    TempDir dir;
    const ParseResult r = parse_copy(dir, "normal-41.PRN");
    ASSERT_FALSE(r.inputs.empty());
    test::require_made(save_h5_file(r.data, r.meta, products_beside_printout(r.meta), r.inputs));

    const H5Contents back = read_h5_contents(dir / "normal-41.h5");
    expect_sets_equal(r.data, back.data, "data");
    test::expect_meta_equal(r.meta, back.meta);
    expect_sets_equal(r.inputs, back.inputs, "inputs", true);
    // The readers of results (comparisons, averages, summaries) see what they saw before.
    const auto [data, meta] = read_h5_file(dir / "normal-41.h5");
    expect_sets_equal(r.data, data, "data");
    EXPECT_FALSE(data.contains("Input_Segments"));
    EXPECT_FALSE(meta.contains("Input_Segments"));

    if (!test::python_has("h5py")) GTEST_SKIP() << "/usr/bin/python3 with h5py is not available";
    std::string out;
    ASSERT_EQ(test::run_python("h5_dump.py", {(dir / "normal-41.h5").string(), TW_HDF5_PLUGIN_DIR}, &out), 0) << out;
    const json j = json::parse(out);
    EXPECT_TRUE(j["unfiltered"].empty());
    const json& seg = j["tables"]["inputs/Input_Segments"];
    ASSERT_TRUE(seg.is_object());
    EXPECT_EQ(seg["level_names"], json::array({"Segment"}));
    EXPECT_EQ(seg["columns"][0]["name"], "Printout_Line");
    EXPECT_EQ(seg["columns"][0]["values"][0], 268);
    EXPECT_FALSE(j["tables"].contains("data/Input_Segments"));
    EXPECT_FALSE(j["tables"].contains("metadata/Input_Segments"));
}

// A file written without input tables (as every file before them) has no
// group /inputs and reads as before, with no input tables.
TEST(InputProducts, H5FileWithoutTheGroupReadsUnchanged) {
    TW_FIXTURE_OR_SKIP(p, "normal-41.PRN");
    TempDir dir;
    const ParseResult r = parse_copy(dir, "normal-41.PRN");
    test::require_made(save_h5_file(r.data, r.meta, products_beside_printout(r.meta)));
    const H5Contents back = read_h5_contents(dir / "normal-41.h5");
    expect_sets_equal(r.data, back.data, "data");
    test::expect_meta_equal(r.meta, back.meta);
    EXPECT_TRUE(back.inputs.empty());
    if (!test::python_has("h5py")) GTEST_SKIP() << "/usr/bin/python3 with h5py is not available";
    std::string out;
    ASSERT_EQ(test::run_python("h5_dump.py", {(dir / "normal-41.h5").string(), TW_HDF5_PLUGIN_DIR}, &out), 0) << out;
    const json dump = json::parse(out);
    for (const auto& [name, table] : dump["tables"].items())
        EXPECT_NE(name.rfind("inputs/", 0), 0u) << name;
}

// The conversion a printout's units allow.
Conversion conversion_for(const ParseResult& r) {
    return conversion_is_possible(Conversion::IpToSi, r.meta) ? Conversion::IpToSi : Conversion::SiToIp;
}

// While a printout is parsed, the writer of its H5 file is given the input
// tables, final: already converted. The file the save finishes from there
// holds what a save writes by itself.
TEST(InputProducts, H5FileBegunWhileParsingHoldsWhatASaveWritesItself) {
    TW_FIXTURE_OR_SKIP(p, "normal-41.PRN");
    TempDir dir, other;
    const fs::path copy = dir / "normal-41.PRN";
    fs::copy_file(p, copy);
    const Conversion conversion = conversion_for(parse_file(copy, nullptr, Conversion::None));

    ParseResult r;
    ResultSet as_given;
    int calls = 0;
    {
        H5FileStart writer;
        r = parse_file(copy, nullptr, conversion, [&](const ResultSet& inputs) {
            ++calls;
            as_given = inputs;
            writer.inputs_read(inputs);
        });
        ASSERT_EQ(calls, 1);
        ASSERT_FALSE(r.inputs.empty());
        // Converted when given.
        expect_sets_equal(as_given, r.inputs, "given", true);
        test::require_made(save_h5_file(r.data, r.meta, products_beside_printout(r.meta), r.inputs, &writer));
    }
    const ProductTarget elsewhere{other.path, "normal-41", {}};
    test::require_made(save_h5_file(r.data, r.meta, elsewhere, r.inputs));

    for (const fs::path& file : {dir / "normal-41.h5", other / "normal-41.h5"}) {
        const H5Contents back = read_h5_contents(file);
        expect_sets_equal(r.data, back.data, "data " + file.string());
        test::expect_meta_equal(r.meta, back.meta);
        expect_sets_equal(r.inputs, back.inputs, "inputs " + file.string(), true);
    }
    if (!test::python_has("h5py")) GTEST_SKIP() << "/usr/bin/python3 with h5py is not available";
    std::string begun, alone;
    ASSERT_EQ(test::run_python("h5_dump.py", {(dir / "normal-41.h5").string(), TW_HDF5_PLUGIN_DIR}, &begun), 0) << begun;
    ASSERT_EQ(test::run_python("h5_dump.py", {(other / "normal-41.h5").string(), TW_HDF5_PLUGIN_DIR}, &alone), 0) << alone;
    EXPECT_EQ(json::parse(begun), json::parse(alone));
}

// A save given a begun file that holds other input tables (a copy, changed
// since) writes the tables it is given; a writer never saved from drops its file.
TEST(InputProducts, H5SaveWritesTheInputTablesItselfWhenTheBegunFileHoldsOthers) {
    TW_FIXTURE_OR_SKIP(p, "normal-41.PRN");
    TempDir dir;
    const ParseResult r = parse_copy(dir, "normal-41.PRN");
    ASSERT_FALSE(r.inputs.empty());
    ResultSet changed = r.inputs;
    double* value = nullptr;
    for (const std::string& code : changed.codes())
        for (Column& c : changed.at(code).columns)
            if (!value && c.type == ColType::F64 && !c.f.empty()) value = &c.f[0];
    ASSERT_NE(value, nullptr);
    *value = 123456.5;
    {
        H5FileStart writer;
        writer.inputs_read(r.inputs);
        test::require_made(save_h5_file(r.data, r.meta, products_beside_printout(r.meta), changed, &writer));
    }
    expect_sets_equal(changed, read_h5_contents(dir / "normal-41.h5").inputs, "inputs", true);
    {
        H5FileStart never_saved;
        never_saved.inputs_read(r.inputs);
    }
    // HDF5 is left as a save finds it.
    test::require_made(save_h5_file(r.data, r.meta, products_beside_printout(r.meta), r.inputs));
    expect_sets_equal(r.inputs, read_h5_contents(dir / "normal-41.h5").inputs, "inputs", true);
}

// A parse that fails after handing the input tables over destroys them as it
// ends, while the start may still be writing: it writes its own copy. (Run
// under AddressSanitizer, reading the parse's tables there is a
// use after free.) The library is left as a save finds it.
TEST(InputProducts, H5FileStartOutlivesAParseThatFailsAfterTheForms) {
    TW_FIXTURE_OR_SKIP(p, "normal-41.PRN");
    TempDir dir;
    const fs::path cut = dir / "cut-short.PRN";
    test::write_file(cut, test::read_file(p).substr(0, 20000));
    int calls = 0;
    {
        H5FileStart start;
        EXPECT_THROW(parse_file(cut, nullptr, Conversion::None,
                                [&](const ResultSet& inputs) {
                                    ++calls;
                                    start.inputs_read(inputs);
                                }),
                     ParseError);
    }
    EXPECT_EQ(calls, 1);
    const ParseResult r = parse_copy(dir, "normal-41.PRN");
    test::require_made(save_h5_file(r.data, r.meta, products_beside_printout(r.meta), r.inputs));
    expect_sets_equal(r.inputs, read_h5_contents(dir / "normal-41.h5").inputs, "inputs", true);
}

// The column of row 5 named `name`, as a letter ("" when none).
std::string column_named(const json& s, const std::string& name) {
    for (char c = 'A'; c <= 'Z'; ++c) {
        const std::string col(1, c);
        if (cell(s, col + "5") == name) return col;
    }
    return "";
}

TEST(InputProducts, WorkbookWritesInputSheetsAfterTheResultSheetsWithUnits) {
    TW_FIXTURE_OR_SKIP(p, "normal-41.PRN");
    struct Case {
        Conversion conversion;
        const char* length_unit;
        const char* area_unit;
        double length;
    } cases[] = {{Conversion::None, "ft", "ft^2", 100.0}, {Conversion::IpToSi, "m", "m^2", 30.48}};
    for (const Case& c : cases) {
        TempDir dir;
        const ParseResult r = parse_copy(dir, "normal-41.PRN", c.conversion);
        test::CaptureSink sink;
        test::require_made(create_excel(products_beside_printout(r.meta), r.data, r.inputs, r.meta, &sink));
        const json book = test::dump_workbook(dir / "normal-41.xlsx");
        std::vector<std::string> names;
        for (const auto& s : book["sheets"]) names.push_back(s["name"]);
        // The result sheets first, as without the input tables.
        std::vector<std::string> results(names.begin(), names.begin() + static_cast<long>(r.data.size()));
        EXPECT_EQ(results, r.data.codes());
        std::vector<std::string> inputs(names.begin() + static_cast<long>(r.data.size()), names.end());
        EXPECT_EQ(inputs, r.inputs.codes());
        const json& s = sheet(book, "Input_Segments");
        EXPECT_EQ(cell(s, "B3"), "Input: Line Segments (Form 3)");
        const std::string length = column_named(s, "Length"), area = column_named(s, "Area");
        ASSERT_FALSE(length.empty());
        ASSERT_FALSE(area.empty());
        EXPECT_EQ(cell(s, length + "4"), c.length_unit);
        EXPECT_EQ(cell(s, area + "4"), c.area_unit);
        EXPECT_EQ(cell(s, "A5"), "Segment");
        EXPECT_EQ(cell(s, "A6"), 1);
        EXPECT_NEAR(cell(s, length + "6").get<double>(), c.length, 1e-9);
    }
    // Without the input tables the workbook is as before.
    TempDir dir;
    const ParseResult r = parse_copy(dir, "normal-41.PRN");
    test::CaptureSink sink;
    test::require_made(create_excel(products_beside_printout(r.meta), r.data, r.meta, &sink));
    const json book = test::dump_workbook(dir / "normal-41.xlsx");
    EXPECT_EQ(book["sheets"].size(), r.data.size());
}

}  // namespace
}  // namespace tw
