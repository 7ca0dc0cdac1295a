// The H5 result file: round trips, metadata, failures and a reading without
// our code (h5py).
#include <hdf5.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parser/TW_parser.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"
#include "results/h5_handles.h"
#include "results/h5_json.h"
#include "results/h5_table.h"
#include "results_support.h"
#include "test_support.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Moves the table into a new shared_ptr, the form the metadata uses for table entries.
std::shared_ptr<ResultTable> shared(ResultTable t) { return std::make_shared<ResultTable>(std::move(t)); }

// Two I8 index levels and a NaN cell, so both the small integer type and the NaN must survive a
// round trip.
ResultTable form4_table() {
    ResultTable t;
    t.index.push_back(Column::integer("Segment", {3, 7}, ColType::I8));
    t.index.push_back(Column::integer("Sub", {1, 2}, ColType::I8));
    t.columns.push_back(Column::real("sensible_heat_rate", {1200.5, std::nan("")}));
    t.columns.push_back(Column::real("source_active", {0.0, 60.0}));
    return t;
}

// The third argument flags the second fan_direction cell. MetadataComesBackAsStored checks that
// this cell reads back as empty, with the flag deciding and not the "" text.
ResultTable fan_table() {
    ResultTable t;
    t.index.push_back(Column::integer("Segment", {104, 114}, ColType::I8));
    t.columns.push_back(Column::text("fan_type", {"1", "2"}));
    t.columns.push_back(Column::text("fan_direction", {"FORWARD", ""}, {0, 1}));
    return t;
}

// Metadata as the printout reader makes it, plus the awkward values.
OutputMetaData make_meta(const fs::path& printout) {
    OutputMetaData m;
    m.set("file_path", printout);
    m.set("file_time", std::string("2024-03-05, 14:07:09"));
    m.set("ses_version", std::string("SI"));
    IntKeyMap pressure;
    pressure.set(12, 5.5);
    pressure.set(-3, 100.0);
    m.set("form3_pressure", pressure);
    m.set("form4_df", shared(form4_table()));
    IntKeyMap damper;
    damper.set(101, std::string("OPEN"));
    damper.set(102, std::string("CLOSED"));
    m.set("damper_position", damper);
    m.set("form5_fan_data", shared(fan_table()));
    // A monostate and a null table pointer both come back as monostate.
    m.set("jet_fan_data", std::monostate{});
    m.set("form9_df", std::shared_ptr<ResultTable>());  // null
    // take with an empty row list keeps the columns but no rows. Such a table is dropped from the
    // file, and the key is then absent on reading.
    ResultTable empty_rows = form4_table().take({});
    m.set("form_8f_section", shared(empty_rows));        // no rows: not stored
    IntKeyMap other;
    other.set(5, std::string("x"));
    m.set("other_int_map", other);
    // Texts that start like JSON but do not parse must come back as the same text.
    m.set("bracket_text", std::string("[not json"));
    m.set("brace_text", std::string("{also not json"));
    // Non-ASCII bytes, which h5py must later read unchanged from the attribute.
    m.set("unicode", std::string("Z\xC3\xBCrich \xC2\xB0" "C \xF0\x9F\x9A\x87"));
    m.set("count", int64_t{-42});
    m.set("ratio", 0.1);
    m.set("flag", true);
    // A list mixing an integer, a text, a double and null, stored as JSON.
    m.set("list", json::array({1, "two", 3.5, nullptr}));
    return m;
}

// SST has no rows, so reading back gives ECS, SSA, TRA, not the order the tables were set in.
ResultSet make_data() {
    ResultSet rs;
    rs.set("TRA", make_all_types_table("TRA"));
    rs.set("SSA", make_ssa(1000, 70));  // 70000 rows: more than one chunk
    ResultTable none = make_all_types_table("SST").take({});
    rs.set("SST", none);  // no rows: not stored
    rs.set("ECS", make_all_types_table("ECS"));
    return rs;
}

// Every table of `written` (none without rows) as h5py reads it from the
// file (h5_dump.py's "tables" under `group`/NAME): names, kinds, types and
// every cell. Returns the number of cells compared.
size_t expect_h5py_reads(const json& tables, const std::string& group, const ResultSet& written) {
    size_t cells = 0;
    for (const auto& entry : written) {
        // Named, not bound: a lambda below uses the table.
        const ResultTable& t = entry.second;
        const std::string key = group + "/" + entry.first;
        // A table with no rows must be absent from the dump rather than stored empty.
        if (t.rows() == 0) {
            EXPECT_FALSE(tables.contains(key)) << key;
            continue;
        }
        if (!tables.contains(key)) {
            ADD_FAILURE() << key << " is not in the file";
            continue;
        }
        const json& jt = tables[key];
        EXPECT_EQ(jt["nrows"], t.rows()) << key;
        // Compares one list of series (levels or columns) with the written columns. "kind" is the
        // column type's name, while "dtype" says "text" for any text column.
        auto series = [&](const json& list, const std::vector<Column>& cols, const char* what) {
            ASSERT_EQ(list.size(), cols.size()) << key << " " << what;
            for (size_t k = 0; k < cols.size(); ++k) {
                const Column& c = cols[k];
                const json& js = list[k];
                const std::string where = key + " " + what + " " + c.name;
                EXPECT_EQ(js["name"], c.name) << where;
                EXPECT_EQ(js["kind"], coltype_name(c.type)) << where;
                EXPECT_EQ(js["dtype"], c.is_text() ? "text" : coltype_name(c.type)) << where;
                const json& v = js["values"];
                ASSERT_EQ(v.size(), t.rows()) << where;
                for (size_t r = 0; r < t.rows(); ++r, ++cells) {
                    json want;
                    // Expected cells in the dump's encoding: null for a flagged empty text, and
                    // "nan", "inf" and "-inf" as strings because JSON has no such numbers.
                    if (c.is_text()) {
                        want = c.s_null[r] ? json() : json(c.s[r]);
                    } else if (c.is_int()) {
                        want = c.i[r];
                    } else if (std::isnan(c.f[r])) {
                        want = "nan";
                    } else if (std::isinf(c.f[r])) {
                        want = c.f[r] > 0 ? "inf" : "-inf";
                    } else if (c.f[r] == 0.0 && std::signbit(c.f[r])) {
                        want = "-0.0";
                    } else {
                        want = c.f[r];
                    }
                    // The first mismatch is reported and the lambda returns, so one bad series
                    // gives one failure. The other list of the table is still checked.
                    if (v[r] != want) {
                        ADD_FAILURE() << where << " row " << r << ": h5py reads " << v[r].dump() << ", written "
                                      << want.dump();
                        return;
                    }
                }
            }
        };
        series(jt["levels"], t.index, "level");
        series(jt["columns"], t.columns, "column");
    }
    return cells;
}

// Collects the metadata entries that hold a non-null table. Tables with no rows are included here,
// and expect_h5py_reads then expects them absent from the file.
ResultSet meta_tables(const OutputMetaData& meta) {
    ResultSet out;
    for (const auto& [key, value] : meta)
        if (const auto* t = std::get_if<std::shared_ptr<ResultTable>>(&value); t && *t) out.set(key, **t);
    return out;
}

}  // namespace

// HDF5's check sum of metadata is Bob Jenkins' lookup3 (hashlittle, initial
// value 0): his published values, every length of tail, and the superblock of
// a file the library wrote to disk itself.
TEST(H5File, MetadataChecksumIsLookup3) {
    auto sum = [](std::string_view s) {
        return h5detail::metadata_checksum(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    EXPECT_EQ(sum(""), 0xdeadbeefu);
    EXPECT_EQ(sum("Four score and seven years ago"), 0x17770551u);
    // Lengths 13 to 24 take one whole block and a tail of each length.
    std::set<uint32_t> seen;
    const std::string text = "abcdefghijklmnopqrstuvwxyz";
    for (size_t n = 13; n <= 24; ++n) seen.insert(sum(std::string_view(text).substr(0, n)));
    // Twelve lengths give twelve distinct sums, so no two tail lengths hash alike.
    EXPECT_EQ(seen.size(), 12u);

    TempDir dir;
    const fs::path file = dir / "by-the-library.h5";
    h5detail::prepare_hdf5();
    hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    // With bounds from V18 the library writes the superblock form that the byte check below
    // expects.
    ASSERT_GE(H5Pset_libver_bounds(fapl, H5F_LIBVER_V18, H5F_LIBVER_LATEST), 0);
    hid_t f = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
    ASSERT_GE(f, 0);
    hid_t g = H5Gcreate2(f, "group", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Gclose(g);
    H5Fclose(f);
    H5Pclose(fapl);
    const std::string bytes = test::read_file(file);
    ASSERT_GE(bytes.size(), 48u);
    ASSERT_EQ(bytes[8], 2);  // the superblock of the 1.8 format
    uint32_t stored = 0;
    // The stored sum is the four bytes at offsets 44 to 47, least significant first. The loop
    // builds it from the highest byte down.
    for (int k = 3; k >= 0; --k) stored = stored << 8 | static_cast<unsigned char>(bytes[44 + k]);
    // The sum covers exactly the 44 bytes that come before it.
    EXPECT_EQ(sum(std::string_view(bytes).substr(0, 44)), stored);
}

TEST(H5File, RoundTripKeepsTablesTypesAndOrder) {
    TempDir dir;
    const fs::path printout = dir / "run.1.OUT";
    const ResultSet data = make_data();
    const OutputMetaData meta = make_meta(printout);
    require_made(save_h5_file(data, meta));
    ASSERT_TRUE(fs::exists(dir / "run.1.h5"));
    // Nothing else is left in the folder (no temporary file).
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path)) (void)e, ++files;
    EXPECT_EQ(files, 1u);

    // The printout path, the .h5 path and a .xlsx path all lead to run.1.h5. The file name comes
    // from the folder and stem of whatever path is given, and the stem keeps its ".1".
    for (const fs::path& ask : {printout, dir / "run.1.h5", dir / "run.1.xlsx"}) {
        auto [rs, rm] = read_h5_file(ask);
        EXPECT_EQ(rs.codes(), (std::vector<std::string>{"ECS", "SSA", "TRA"})) << ask;
        for (const auto& code : rs.codes()) expect_tables_equal(data.at(code), rs.at(code), code);
        expect_meta_equal(meta, rm);
    }
}

TEST(H5File, MetadataComesBackAsStored) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(2, 2));
    const OutputMetaData meta = make_meta(dir / "m.OUT");
    require_made(save_h5_file(rs, meta));
    auto [data, back] = read_h5_file(dir / "m.OUT");

    // damper_position and form3_pressure come back as IntKeyMap with integer keys, in the order
    // they were set.
    const IntKeyMap* damper = back.int_map("damper_position");
    ASSERT_NE(damper, nullptr);
    ASSERT_EQ(damper->size(), 2u);
    EXPECT_EQ(damper->items()[0].first, 101);
    EXPECT_EQ(std::get<std::string>(damper->items()[0].second), "OPEN");
    EXPECT_EQ(damper->items()[1].first, 102);
    EXPECT_EQ(std::get<std::string>(damper->items()[1].second), "CLOSED");
    const IntKeyMap* pressure = back.int_map("form3_pressure");
    ASSERT_NE(pressure, nullptr);
    // The negative key -3 is found, so keys are not read as unsigned.
    EXPECT_EQ(std::get<double>(*pressure->find(-3)), 100.0);

    // Any other mapping keeps text keys.
    const auto& other = std::get<json>(back.at("other_int_map"));
    EXPECT_EQ(other, json::parse(R"({"5": "x"})"));
    EXPECT_EQ(std::get<std::string>(back.at("bracket_text")), "[not json");
    EXPECT_EQ(std::get<std::string>(back.at("brace_text")), "{also not json");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(back.at("jet_fan_data")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(back.at("form9_df")));
    EXPECT_FALSE(back.contains("form_8f_section"));
    // file_path comes back as a path, not as text.
    EXPECT_TRUE(std::holds_alternative<fs::path>(back.at("file_path")));
    EXPECT_EQ(std::get<int64_t>(back.at("count")), -42);
    EXPECT_EQ(std::get<double>(back.at("ratio")), 0.1);
    EXPECT_EQ(std::get<bool>(back.at("flag")), true);
    EXPECT_EQ(std::get<json>(back.at("list")), json::parse(R"([1, "two", 3.5, null])"));
    ASSERT_NE(back.table("form5_fan_data"), nullptr);
    // The flagged cell of fan_direction reads back as empty.
    EXPECT_TRUE(back.table("form5_fan_data")->columns[1].is_empty(1));
}

TEST(H5File, UnitStateTextComesBackVerbatim) {
    struct Case {
        const char* text;
        UnitState state;
    } cases[] = {{"IP", UnitState::IP},
                 {"SI from IP", UnitState::SIFromIP},
                 {"Unconfirmed", UnitState::Unconfirmed},
                 {"ip ", UnitState::Other},
                 {"Metric (site survey)", UnitState::Other}};
    // The state is derived from the text on reading, and the text itself is stored verbatim. "ip "
    // with a trailing space and an unknown text both give Other yet keep their exact text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        ResultSet rs;
        rs.set("SSA", make_ssa(1, 1));
        OutputMetaData meta = make_meta(dir / "u.OUT");
        meta.set_ses_version(SesVersion(c.text));
        require_made(save_h5_file(rs, meta));
        auto [data, back] = read_h5_file(dir / "u.OUT");
        EXPECT_EQ(back.text("ses_version"), c.text);
        EXPECT_EQ(back.ses_version().state(), c.state);
        EXPECT_EQ(back.ses_version().text(), c.text);
    }
}

TEST(H5File, MetadataAttributeText) {
    OutputMetaData m;
    m.set("file_path", fs::path("/r/a.OUT"));
    IntKeyMap damper;
    damper.set(101, std::string("OPEN"));
    damper.set(102, std::string("CLOSED"));
    m.set("damper_position", damper);
    IntKeyMap pressure;
    pressure.set(7, 250.0);
    m.set("form3_pressure", pressure);
    m.set("unit", std::string("\xC2\xB0" "C"));
    m.set("form5_fan_data", std::monostate{});
    m.set("form4_df", shared(form4_table()));  // a table: not in the attribute
    EXPECT_EQ(h5detail::metadata_attribute_text(m),
              R"({"file_path": "/r/a.OUT", "damper_position": "{\"101\": \"OPEN\", \"102\": \"CLOSED\"}", )"
              R"("form3_pressure": "{\"7\": 250.0}", "unit": "\u00b0C", "form5_fan_data": null})");
    // Metadata with no entries gives the empty text, not "{}".
    EXPECT_EQ(h5detail::metadata_attribute_text(OutputMetaData{}), "");
}

TEST(H5File, JsonNumbersAndEscapes) {
    struct Case {
        json value;
        const char* text;
    };
    const Case cases[] = {
        {5.0, "5.0"},
        {0.1, "0.1"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1234567.0, "1234567.0"},
        {-2.5e-7, "-2.5e-07"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {-0.0, "-0.0"},
        {json(7), "7"},
        {json("tab\there \"q\" \\ \xE2\x82\xAC \xF0\x9F\x9A\x87"), R"("tab\there \"q\" \\ \u20ac \ud83d\ude87")"},
        {json::parse(R"({"b": [1, {"c": null}], "a": true})"), R"({"b": [1, {"c": null}], "a": true})"},
        {json::array(), "[]"},
        {json::object(), "{}"},
    };
    // Integral doubles keep ".0". Exponents start at 1e16 and below 0.0001 and carry a sign and at
    // least two digits. 123456789012345678.0 prints with 17 significant digits. Characters outside
    // the basic plane become a surrogate pair, and object keys keep their order ("b" before "a").
    for (const auto& c : cases) EXPECT_EQ(h5detail::dump_json(c.value), c.text);
}

TEST(H5File, WrittenWhereTheTargetSays) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(1, 2));
    OutputMetaData meta;
    meta.set("file_path", dir / "east.portal.OUT");
    fs::create_directory(dir / "elsewhere");
    // The target sends the file to another folder under another stem, while its input list still
    // names the printout.
    require_made(save_h5_file(rs, meta, ProductTarget{dir / "elsewhere", "west", {dir / "east.portal.OUT"}}));
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "west.h5"));
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path)) files += e.is_regular_file() ? 1 : 0;
    // Exactly one regular file anywhere below the test folder: west.h5, with no copy beside the
    // printout and no temporary.
    EXPECT_EQ(files, 1u);
    auto [back, m] = read_h5_file(dir / "elsewhere" / "west.h5");
    EXPECT_EQ(m.file_path(), dir / "east.portal.OUT");  // the stored path stays as it was
}

TEST(H5File, ZeroRowTablesAreNotStored) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(1, 3));
    rs.set("SST", make_all_types_table("SST").take({}));
    OutputMetaData meta;
    meta.set("file_path", dir / "z.OUT");
    require_made(save_h5_file(rs, meta));
    auto [back, m] = read_h5_file(dir / "z.OUT");
    EXPECT_EQ(back.codes(), std::vector<std::string>{"SSA"});
}

TEST(H5File, ReadByH5pyWithoutOurCode) {
    if (!python_has("h5py")) GTEST_SKIP() << "/usr/bin/python3 with h5py is not available";
    TempDir dir;
    const ResultSet data = make_data();
    const OutputMetaData meta = make_meta(dir / "p.OUT");
    require_made(save_h5_file(data, meta));
    std::string out;
    // The plugin folder is passed so the script can load the filter the datasets are stored with.
    ASSERT_EQ(run_python("h5_dump.py", {(dir / "p.h5").string(), TW_HDF5_PLUGIN_DIR}, &out), 0) << out;
    json j = json::parse(out);
    // "unfiltered" lists datasets stored without the expected filters, and a fresh file has none.
    EXPECT_TRUE(j["unfiltered"].empty()) << j["unfiltered"].dump();

    std::vector<std::string> keys;
    for (const auto& [k, v] : j["tables"].items()) keys.push_back(k);
    // Table keys come back sorted. The tables with no rows and the null metadata table are absent.
    EXPECT_EQ(keys, (std::vector<std::string>{"data/ECS", "data/SSA", "data/TRA", "metadata/form4_df",
                                              "metadata/form5_fan_data"}));

    const json& tra = j["tables"]["data/TRA"];
    EXPECT_EQ(tra["name"], "TRA");
    EXPECT_EQ(tra["nrows"], 6);
    EXPECT_EQ(tra["level_names"], json::parse(R"(["Time", "Segment", "Sub"])"));
    EXPECT_EQ(tra["column_names"], json::parse(R"(["Route_Number", "Big", "Airflow", "ID", "Small"])"));
    const char* level_types[] = {"float64", "int8", "int16"};
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(tra["levels"][k]["dtype"], level_types[k]);
    const char* col_types[] = {"int32", "int64", "float64", "text", "int8"};
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(tra["columns"][k]["dtype"], col_types[k]) << k;
    // The int8 level holds both ends of its range, -128 and 127.
    EXPECT_EQ(tra["levels"][1]["values"], json::parse("[-128, 127, 1, 2, 3, 4]"));
    EXPECT_EQ(tra["columns"][1]["values"][0], std::numeric_limits<int64_t>::min());
    // NaN, the infinities and -0.0 appear as strings. 5e-324 is the smallest positive double.
    EXPECT_EQ(tra["columns"][2]["values"], json::parse(R"([1.5, "nan", "inf", "-inf", "-0.0", 5e-324])"));
    const json& id = tra["columns"][3]["values"];
    EXPECT_EQ(id[0], "");
    EXPECT_TRUE(id[1].is_null());  // the empty cell, not ""
    EXPECT_EQ(id[2], "007");
    EXPECT_EQ(id[4], "\xC2\xB0" "C \xE2\x82\xAC");
    EXPECT_EQ(id[5], std::string(300, 'x'));

    const json& ssa = j["tables"]["data/SSA"];
    EXPECT_EQ(ssa["nrows"], 70000);
    EXPECT_EQ(ssa["columns"][1]["values"][69999], "SEGMENT 70 - ROUTE 1");
    EXPECT_EQ(ssa["columns"][0]["values"][69998], "999.0_69");
    EXPECT_EQ(ssa["columns"][2]["values"][69], 100.25 * 70);

    const json& md = j["metadata"];
    // damper_position is stored in the attribute as a JSON text, not as a nested object.
    EXPECT_EQ(md["damper_position"], R"({"101": "OPEN", "102": "CLOSED"})");
    EXPECT_EQ(md["file_path"], (dir / "p.OUT").string());
    EXPECT_EQ(md["unicode"], "Z\xC3\xBCrich \xC2\xB0" "C \xF0\x9F\x9A\x87");
    EXPECT_TRUE(md["jet_fan_data"].is_null());
    EXPECT_EQ(md["count"], -42);

    // Every value of every dataset as written.
    expect_h5py_reads(j["tables"], "data", data);
    expect_h5py_reads(j["tables"], "metadata", meta_tables(meta));
}

// Files of format version 1, which kept attribute texts with a variable
// length, are still read; a later file with such a text is refused.
TEST(H5File, Version1FilesAreStillRead) {
    if (!python_has("h5py")) GTEST_SKIP() << "/usr/bin/python3 with h5py is not available";
    TempDir dir;
    const ResultSet data = make_data();
    const OutputMetaData meta = make_meta(dir / "old.OUT");
    require_made(save_h5_file(data, meta));
    const fs::path h5 = dir / "old.h5";
    // The copy is taken before the rewrite, to build the second case below.
    fs::copy_file(h5, dir / "new.h5");
    std::string out;
    ASSERT_EQ(run_python("h5_to_version1.py", {h5.string()}, &out), 0) << out;
    auto [rs, rm] = read_h5_file(h5);
    EXPECT_EQ(rs.codes(), (std::vector<std::string>{"ECS", "SSA", "TRA"}));
    for (const auto& code : rs.codes()) expect_tables_equal(data.at(code), rs.at(code), code);
    expect_meta_equal(meta, rm);

    // The same variable-length texts under the current version number.
    ASSERT_EQ(run_python("h5_to_version1.py", {(dir / "new.h5").string()}, &out), 0) << out;
    // The format version attribute is replaced by an int64 2, leaving the variable-length texts in
    // place.
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import h5py,sys; f=h5py.File(sys.argv[1],'r+'); "
                           "del f.attrs['tw_format_version']; f.attrs.create('tw_format_version', 2, dtype='int64')\" '" +
                           (dir / "new.h5").string() + "'")
                              .c_str()),
              0);
    // Reading must throw, and the message must mention "variable length".
    try {
        read_h5_file(dir / "new.h5");
        ADD_FAILURE() << "a version-2 file with variable-length texts was read";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("variable length"), std::string::npos) << e.what();
    }
}

// Files written before the datasets carried the Fletcher-32 check sum (the
// Blosc filter alone) are still read, with every value.
TEST(H5File, FilesWithoutCheckSumsAreStillRead) {
    if (!python_has("h5py")) GTEST_SKIP() << "/usr/bin/python3 with h5py is not available";
    TempDir dir;
    const ResultSet data = make_data();
    const OutputMetaData meta = make_meta(dir / "old.OUT");
    require_made(save_h5_file(data, meta));
    const fs::path h5 = dir / "old.h5";
    std::string before, rewritten, after;
    // Before the rewrite, every dataset carries the expected filters.
    ASSERT_EQ(run_python("h5_dump.py", {h5.string(), TW_HDF5_PLUGIN_DIR}, &before), 0) << before;
    EXPECT_TRUE(json::parse(before)["unfiltered"].empty()) << before;

    ASSERT_EQ(run_python("h5_without_checksums.py", {h5.string(), TW_HDF5_PLUGIN_DIR}, &rewritten), 0) << rewritten;
    // The script prints how many datasets it rewrote, and more than 10 shows it touched many.
    EXPECT_GT(std::stoi(rewritten), 10) << rewritten;
    ASSERT_EQ(run_python("h5_dump.py", {h5.string(), TW_HDF5_PLUGIN_DIR}, &after), 0) << after;
    const json dumped = json::parse(after);
    size_t datasets = 0;
    // Every level and column of every table is a dataset, so this sums them all.
    for (const auto& [name, table] : dumped["tables"].items())
        for (const char* part : {"levels", "columns"}) datasets += table[part].size();
    EXPECT_GE(dumped["unfiltered"].size(), datasets) << after;  // none has the check sum now

    // The rewritten file still reads back every table and the metadata unchanged.
    auto [rs, rm] = read_h5_file(h5);
    EXPECT_EQ(rs.codes(), (std::vector<std::string>{"ECS", "SSA", "TRA"}));
    for (const auto& code : rs.codes()) expect_tables_equal(data.at(code), rs.at(code), code);
    expect_meta_equal(meta, rm);
}

TEST(H5File, NotFoundNamesBothCandidates) {
    TempDir dir;
    try {
        read_h5_file(dir / "gone.OUT");
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        // The message names both the .h5 and the .tw candidate.
        EXPECT_EQ(std::string(e.what()),
                  "Neither " + (dir / "gone.h5").string() + " nor " + (dir / "gone.tw").string() + " found");
    }
}

TEST(H5File, LegacyFileIsRefusedWithAWarning) {
    TempDir dir;
    // A .tw file beside the printout, starting with four fixed bytes followed by other text.
    write_file(dir / "old.tw", std::string("\x1f\x8b\x08\x00", 4) + "rest");
    ::testing::internal::CaptureStderr();
    try {
        read_h5_file(dir / "old.OUT");
        ::testing::internal::GetCapturedStderr();
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("WARNING -  Reading legacy .tw file format. Consider converting to .h5"), std::string::npos)
            << log;
        std::string what = e.what();
        EXPECT_NE(what.find((dir / "old.tw").string()), std::string::npos) << what;
        // The error names the .tw file and says to parse the printout again.
        EXPECT_NE(what.find("Parse the printout again"), std::string::npos) << what;
    }
}

TEST(H5File, UnreadableFileFailsWithTheLayerName) {
    TempDir dir;
    write_file(dir / "bad.h5", "this is not an HDF5 file");
    unsigned maj, min, rel;
    H5get_libversion(&maj, &min, &rel);
    const std::string prefix = "Failed to read H5 file with HDF5 " + std::to_string(maj) + "." + std::to_string(min) +
                               "." + std::to_string(rel) + ": ";
    try {
        read_h5_file(dir / "bad.OUT");
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        std::string what = e.what();
        // The message starts with the running HDF5 version taken from H5get_libversion.
        EXPECT_EQ(what.rfind(prefix, 0), 0u) << what;
        // More than 5 characters must follow the prefix, so a detail of the failing layer is
        // included.
        EXPECT_GT(what.size(), prefix.size() + 5) << what;
    }
}

namespace {

// Replaces the metadata attribute of data/SSA by `text` (or by an integer when
// text is null).
void replace_metadata_attr(const fs::path& file, const char* text) {
    // An ASSERT here returns only from this helper, and the calling test goes on.
    hid_t f = H5Fopen(file.string().c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    hid_t g = H5Gopen2(f, "data/SSA", H5P_DEFAULT);
    ASSERT_GE(g, 0);
    H5Adelete(g, "metadata");
    hid_t sp = H5Screate(H5S_SCALAR);
    if (text) {
        // A fixed-length UTF-8 string type of exactly strlen(text) bytes, with no terminator
        // stored.
        hid_t t = H5Tcopy(H5T_C_S1);
        H5Tset_size(t, std::strlen(text));
        H5Tset_cset(t, H5T_CSET_UTF8);
        hid_t a = H5Acreate2(g, "metadata", t, sp, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, t, text);
        H5Aclose(a);
        H5Tclose(t);
    } else {
        // When text is null, a 32-bit integer attribute stands in for the metadata text.
        int v = 7;
        hid_t a = H5Acreate2(g, "metadata", H5T_STD_I32LE, sp, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, H5T_NATIVE_INT, &v);
        H5Aclose(a);
    }
    H5Sclose(sp);
    H5Gclose(g);
    H5Fclose(f);
}

}  // namespace

TEST(H5File, DamagedMetadataCostsOnlyItsEntries) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(3, 2));
    OutputMetaData meta = make_meta(dir / "d.OUT");
    require_made(save_h5_file(rs, meta));
    // The text breaks off inside the file_time value.
    replace_metadata_attr(dir / "d.h5",
                          R"({"file_path": "/x/d.OUT", "ses_version": "IP", "damper_position": "{\"1\": \"OPEN\"}", )"
                          R"("file_time": 2024-01)");
    ::testing::internal::CaptureStderr();
    auto [data, back] = read_h5_file(dir / "d.OUT");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("WARNING -  Could not read metadata from 'data/SSA': "), std::string::npos) << log;
    EXPECT_EQ(data.codes(), std::vector<std::string>{"SSA"});
    // The entries before the break survive, the cut-off file_time is dropped, and a warning is
    // written.
    EXPECT_EQ(back.file_path(), fs::path("/x/d.OUT"));
    EXPECT_EQ(back.text("ses_version"), "IP");
    ASSERT_NE(back.int_map("damper_position"), nullptr);
    EXPECT_FALSE(back.contains("file_time"));
    // Tables stored under metadata do not depend on this attribute.
    EXPECT_NE(back.table("form4_df"), nullptr);  // the metadata tables are unaffected

    // An attribute of the wrong kind costs all its entries, nothing else.
    replace_metadata_attr(dir / "d.h5", nullptr);
    ::testing::internal::CaptureStderr();
    auto [data2, back2] = read_h5_file(dir / "d.OUT");
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Could not read metadata from 'data/SSA': "), std::string::npos) << log;
    // An integer attribute loses every entry it held, but the data table still reads.
    EXPECT_FALSE(back2.contains("file_path"));
    EXPECT_EQ(data2.size(), 1u);
}

TEST(H5File, FailedSaveRaisesAndKeepsThePreviousFile) {
    TempDir dir;
    ResultSet good;
    good.set("SSA", make_ssa(2, 2));
    OutputMetaData meta;
    meta.set("file_path", dir / "f.OUT");
    meta.set("ses_version", std::string("SI"));
    require_made(save_h5_file(good, meta));
    const std::string before = read_file(dir / "f.h5");

    ResultSet no_ssa;  // metadata needs data/SSA
    no_ssa.set("TRA", make_all_types_table("TRA"));
    // With no SSA table the metadata has nowhere to go, so the save fails.
    const ProductOutcome saved = save_h5_file(no_ssa, meta);
    EXPECT_FALSE(saved.ok());
    // A failed save lists no files. Its reason begins with the target path and the HDF5 version.
    EXPECT_TRUE(saved.files().empty());
    EXPECT_EQ(saved.reason().rfind("Failed to save H5 file to " + (dir / "f.h5").string() + " with HDF5 ", 0), 0u)
        << saved.reason();
    // The earlier file keeps its bytes, and it is the folder's only entry, so no temporary was
    // left behind.
    EXPECT_EQ(read_file(dir / "f.h5"), before);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path)) (void)e, ++files;
    EXPECT_EQ(files, 1u);
}

TEST(H5File, LockedTargetIsRefusedWithTheReason) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(2, 2));
    OutputMetaData meta;
    meta.set("file_path", dir / "l.OUT");
    write_file(dir / "l.h5", "held by another program");
    make_read_only(dir / "l.h5");
    std::string out = run_unprivileged([&] {
        const ProductOutcome saved = save_h5_file(rs, meta);
        return saved.ok() ? std::string("returned") : "failed: " + saved.reason();
    });
    const std::string refusal = "Error: Cannot write to " + (dir / "l.h5").string() +
                                ". File may be open in another program. Please close it and try again.";
    // The write test's message on standard output, then the failure that the
    // callers report, with the same reason.
    unsigned maj, min, rel;
    H5get_libversion(&maj, &min, &rel);
    // The write test prints its refusal first, with the "Run msg: " prefix of a null window. The
    // outcome's reason then repeats the same refusal after the HDF5 prefix.
    EXPECT_EQ(out, "Run msg: " + refusal + "\nfailed: Failed to save H5 file to " + (dir / "l.h5").string() +
                       " with HDF5 " + std::to_string(maj) + "." + std::to_string(min) + "." + std::to_string(rel) +
                       ": " + refusal);
    EXPECT_EQ(read_file(dir / "l.h5"), "held by another program");
}

TEST(H5File, UnwritableFolderRaisesTheSaveFailure) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(2, 2));
    OutputMetaData meta;
    meta.set("file_path", dir / "u.OUT");
    // The folder exists (the write test passes) but the file cannot be made.
    std::string out = run_unprivileged([&] {
        const ProductOutcome saved = save_h5_file(rs, meta);
        return saved.ok() ? std::string("returned") : "failed: " + saved.reason();
    });
    EXPECT_EQ(out.rfind("failed: Failed to save H5 file to " + (dir / "u.h5").string() + " with HDF5 ", 0), 0u)
        << out;
    // The failed save leaves no file behind.
    EXPECT_FALSE(fs::exists(dir / "u.h5"));
}

TEST(H5File, FixturePrintoutsRoundTrip) {
    TW_FIXTURE_OR_SKIP(folder, "");
    size_t done = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".OUT" && ext != ".PRN") continue;
        SCOPED_TRACE(e.path().filename().string());
        TempDir dir;
        const fs::path copy = dir / e.path().filename().string();
        fs::copy_file(e.path(), copy);
        ParseResult parsed;
        try {
            parsed = parse_file(copy, nullptr, Conversion::None);
        } catch (const std::exception& ex) {
            continue;  // printouts the reader refuses have nothing to store
        }
        // The metadata is stored with data/SSA, so a printout without SSA cannot be saved.
        if (parsed.data.empty() || !parsed.data.contains("SSA")) continue;
        require_made(save_h5_file(parsed.data, parsed.meta));
        auto [rs, rm] = read_h5_file(copy);
        std::vector<std::string> want;
        // Only tables with rows are stored, and they read back sorted.
        for (const auto& [code, t] : parsed.data)
            if (t.rows() > 0) want.push_back(code);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(rs.codes(), want);
        for (const auto& code : rs.codes()) expect_tables_equal(parsed.data.at(code), rs.at(code), code);
        expect_meta_equal(parsed.meta, rm);
        ++done;
    }
    // Skipped rather than passed when no fixture reached the round trip.
    if (done == 0) GTEST_SKIP() << "no fixture printout could be parsed";
}

// SES's messages travel as the metadata table SES_messages, read by h5py as
// any other; a file without them (every file written before they were kept)
// reads without the entry.
TEST(H5File, SesMessagesKeptWithTheMetadata) {
    if (!python_has("h5py")) GTEST_SKIP() << "/usr/bin/python3 with h5py is not available";
    TempDir dir;
    fs::copy_file(data_dir() / "ses_errors_ran.PRN", dir / "ran.PRN");
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "plain.PRN");
    const ParseResult ran = parse_file(dir / "ran.PRN", nullptr, Conversion::None);
    const ParseResult plain = parse_file(dir / "plain.PRN", nullptr, Conversion::None);
    ASSERT_NE(ran.meta.table("SES_messages"), nullptr);
    // A printout without SES messages has no such entry, which gives the case below.
    ASSERT_FALSE(plain.meta.contains("SES_messages"));
    require_made(save_h5_file(ran.data, ran.meta));
    require_made(save_h5_file(plain.data, plain.meta));

    std::string out;
    ASSERT_EQ(run_python("h5_dump.py", {(dir / "ran.h5").string()}, &out), 0) << out;
    json j = json::parse(out);
    ASSERT_TRUE(j["tables"].contains("metadata/SES_messages")) << j["tables"].dump().substr(0, 300);
    const json& t = j["tables"]["metadata/SES_messages"];
    EXPECT_EQ(t["nrows"], 3);
    EXPECT_EQ(t["level_names"], json::parse(R"(["Printout_Line"])"));
    EXPECT_EQ(t["levels"][0]["dtype"], "int64");
    EXPECT_EQ(t["levels"][0]["values"], json::parse("[98, 151, 170]"));
    EXPECT_EQ(t["column_names"], json::parse(R"(["Kind", "SES_Type", "Text", "Time"])"));
    EXPECT_EQ(t["columns"][0]["values"], json::parse(R"(["input error", "simulation error", "simulation error"])"));
    // A missing SES_Type is a NaN and appears as "nan".
    EXPECT_EQ(t["columns"][1]["values"], json::parse(R"([28.0, 6.0, "nan"])"));
    EXPECT_EQ(t["columns"][2]["values"][1],
              "THE FAN IN THE ABOVE VENTILATION SHAFT HAS EXCEEDED EITHER ITS UPPER OR LOWER FLOW LIMIT.");
    EXPECT_EQ(t["columns"][3]["values"], json::parse(R"(["nan", 10.0, 10.0])"));
    EXPECT_FALSE(j["metadata"].contains("SES_messages"));  // a table, not an attribute entry

    // Round trip: the same tables and metadata, the messages included.
    auto [rs, rm] = read_h5_file(dir / "ran.PRN");
    for (const auto& code : rs.codes()) expect_tables_equal(ran.data.at(code), rs.at(code), code);
    expect_meta_equal(ran.meta, rm);
    ASSERT_NE(rm.table("SES_messages"), nullptr);
    expect_tables_equal(*ran.meta.table("SES_messages"), *rm.table("SES_messages"), "SES_messages");

    // Without messages the file has no such node and reads without the entry.
    out.clear();
    ASSERT_EQ(run_python("h5_dump.py", {(dir / "plain.h5").string()}, &out), 0) << out;
    j = json::parse(out);
    // No table key of the plain file mentions SES_messages.
    for (const auto& [key, value] : j["tables"].items()) EXPECT_EQ(key.find("SES_messages"), std::string::npos);
    auto [prs, prm] = read_h5_file(dir / "plain.PRN");
    EXPECT_FALSE(prm.contains("SES_messages"));
    expect_meta_equal(plain.meta, prm);
}

// The H5 job's file of a printout converted from IP to SI, with its input
// tables: h5py reads every value of every dataset as it was written.
TEST(H5File, H5pyReadsEveryValueOfAConvertedPrintout) {
    if (!python_has("h5py")) GTEST_SKIP() << "/usr/bin/python3 with h5py is not available";
    TW_FIXTURE_OR_SKIP(fixture, "normal-41.PRN");
    TempDir dir;
    fs::copy_file(fixture, dir / fixture.filename());
    const ParseResult r = parse_file(dir / fixture.filename(), nullptr, Conversion::IpToSi);
    // The IP to SI conversion marks the metadata as SI from IP.
    ASSERT_EQ(r.meta.ses_version().state(), UnitState::SIFromIP);
    ASSERT_FALSE(r.inputs.empty());
    const ProductTarget target = products_beside_printout(r.meta);
    require_made(save_h5_file(r.data, r.meta, target, r.inputs));
    std::string out;
    ASSERT_EQ(run_python("h5_dump.py", {target.path(".h5").string(), TW_HDF5_PLUGIN_DIR}, &out), 0)
        << out.substr(0, 2000);
    const json j = json::parse(out);
    EXPECT_TRUE(j["unfiltered"].empty()) << j["unfiltered"].dump();
    size_t tables = 0, written = 0;
    for (auto it = j["tables"].begin(); it != j["tables"].end(); ++it) ++tables;
    const ResultSet stored_meta = meta_tables(r.meta);
    for (const ResultSet* set : {&r.data, &stored_meta, &r.inputs})
        for (const auto& [name, t] : *set) written += t.rows() > 0 ? 1 : 0;
    // The dump holds exactly one table for each table with rows across the data, metadata tables
    // and inputs, so none is missing and none extra.
    EXPECT_EQ(tables, written);
    size_t cells = expect_h5py_reads(j["tables"], "data", r.data);
    cells += expect_h5py_reads(j["tables"], "metadata", stored_meta);
    cells += expect_h5py_reads(j["tables"], "inputs", r.inputs);
    // More than 10000 cells compared shows that real content was checked, not only names.
    EXPECT_GT(cells, 10000u);
}

namespace {

// The paths of every dataset under `loc`/`path`.
void dataset_paths(hid_t loc, const std::string& path, std::vector<std::string>& out) {
    // Each object is opened by its full path from loc, and groups recurse through their children's
    // names.
    const hid_t obj = H5Oopen(loc, path.c_str(), H5P_DEFAULT);
    ASSERT_GE(obj, 0) << path;
    if (H5Iget_type(obj) == H5I_DATASET) {
        out.push_back(path);
    } else {
        for (const auto& name : h5detail::child_names(obj)) dataset_paths(loc, path + "/" + name, out);
    }
    H5Oclose(obj);
}

// For one chunk: the offset of its first element, its filter mask (a set bit i means filter i was
// skipped for it) and its stored bytes.
struct StoredChunkBytes {
    hsize_t offset = 0;
    unsigned filter_mask = 0;
    std::vector<unsigned char> bytes;
};

// Reads every chunk raw, as stored after the filters. The mask that H5Dread_chunk returns must
// match the chunk's recorded mask.
std::vector<StoredChunkBytes> stored_chunks(hid_t d) {
    std::vector<StoredChunkBytes> out;
    const hid_t space = H5Dget_space(d);
    hsize_t count = 0;
    EXPECT_GE(H5Dget_num_chunks(d, space, &count), 0);
    for (hsize_t k = 0; k < count; ++k) {
        StoredChunkBytes c;
        haddr_t addr = 0;
        hsize_t size = 0;
        EXPECT_GE(H5Dget_chunk_info(d, space, k, &c.offset, &c.filter_mask, &addr, &size), 0);
        c.bytes.resize(size);
        uint32_t mask = 0;
        EXPECT_GE(H5Dread_chunk(d, H5P_DEFAULT, &c.offset, &mask, c.bytes.data()), 0);
        EXPECT_EQ(mask, c.filter_mask);
        out.push_back(std::move(c));
    }
    H5Sclose(space);
    return out;
}

}  // namespace

// The writer compresses and check-sums the chunks itself (on a thread of its
// own) and writes them directly: every stored chunk is byte for byte what
// HDF5's own filter pipeline stores for the same values with the dataset's
// filters (Blosc with its parameters, then Fletcher-32; the rest of a last
// chunk filled with zeros; a chunk Blosc cannot make smaller kept as it is).
TEST(H5File, ChunksAreThoseOfTheFilterPipeline) {
    TempDir dir;
    const ResultSet data = make_data();
    const OutputMetaData meta = make_meta(dir / "p.OUT");
    ResultSet inputs;
    inputs.set("Input_General", make_all_types_table("Input_General"));
    require_made(save_h5_file(data, meta, products_beside_printout(meta), inputs));

    h5detail::prepare_hdf5();  // the Blosc filter of this process
    const hid_t f = H5Fopen((dir / "p.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    // The core driver keeps "pipeline.h5" in memory and grows it 1 MiB at a time. A backing store
    // of 0 means nothing is written to disk.
    H5Pset_fapl_core(fapl, 1 << 20, 0);
    const hid_t again = H5Fcreate("pipeline.h5", H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
    ASSERT_GE(again, 0);
    std::vector<std::string> paths;
    dataset_paths(f, "/", paths);
    size_t chunks = 0, several = 0, compressed = 0, kept = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const hid_t d = H5Dopen2(f, path.c_str(), H5P_DEFAULT);
        const hid_t type = H5Dget_type(d);
        const hid_t space = H5Dget_space(d);
        const hid_t dcpl = H5Dget_create_plist(d);
        const hssize_t n = H5Sget_simple_extent_npoints(space);
        std::vector<unsigned char> values(static_cast<size_t>(n) * H5Tget_size(type));
        // All values are read in the dataset's own type, so they go back in unchanged.
        ASSERT_GE(H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
        // The same values through HDF5's filters, in a file in memory.
        const std::string name = "d" + std::to_string(chunks);
        // The copy uses the original dataset's creation list, so its chunk size and filters are
        // the same and H5Dwrite runs the library's pipeline.
        hid_t d2 = H5Dcreate2(again, name.c_str(), type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
        ASSERT_GE(d2, 0);
        ASSERT_GE(H5Dwrite(d2, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
        H5Dclose(d2);
        // Closing the copy writes its cached chunks out before they are read raw.
        d2 = H5Dopen2(again, name.c_str(), H5P_DEFAULT);
        const std::vector<StoredChunkBytes> written = stored_chunks(d), piped = stored_chunks(d2);
        ASSERT_EQ(written.size(), piped.size());
        for (size_t k = 0; k < written.size(); ++k) {
            EXPECT_EQ(written[k].offset, piped[k].offset) << k;
            EXPECT_EQ(written[k].filter_mask, piped[k].filter_mask) << k;
            EXPECT_TRUE(written[k].bytes == piped[k].bytes) << "chunk " << k << ": " << written[k].bytes.size()
                                                            << " bytes stored, " << piped[k].bytes.size()
                                                            << " through the filters";
            ++chunks;
            (written[k].filter_mask & 1u ? kept : compressed) += 1;
        }
        several += written.size() > 1 ? 1 : 0;
        H5Dclose(d2);
        H5Pclose(dcpl);
        H5Sclose(space);
        H5Tclose(type);
        H5Dclose(d);
    }
    H5Fclose(again);
    H5Pclose(fapl);
    H5Fclose(f);
    // Every dataset has at least one chunk.
    EXPECT_GE(chunks, paths.size());
    EXPECT_GT(several, 0u);     // SSA's 70000 rows
    EXPECT_GT(compressed, 0u);
    EXPECT_GT(kept, 0u);        // a few bytes Blosc cannot make smaller
}
