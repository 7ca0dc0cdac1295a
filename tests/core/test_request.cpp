// The request of a run: a record read into types, the names a record may
// hold, the refusal of every other name, the keys only some steps read, and
// the changes a run writes back into its record.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/request.h"

using namespace tw;

namespace {

// The tail that every unknown-output refusal carries: the accepted names in this order, ending
// with '' for the blank item, so an added or renamed product changes every expected refusal below.
const std::string kKnownOutputs =
    "known: Excel, Visio, Summary, Route, Compare, Average, Envelope, H5_file, visio_2_pdf, visio_2_png, visio_2_svg, "
    "visio_open, Plots, plots_2_pdf, plots_2_png, tw_file, test_output_files, ''";
// The matching tail for an unknown file_type; output names such as tw_file are not in it.
const std::string kKnownKinds = "known: input_file, output_file, H5_file";

// Builds a record literal with one path. file_type is passed already quoted so that cases can give
// '' or other names, and `more` must start with its own comma. Example:
// record_with("'output_file'", "['Excel']") gives {'ses_output_str': ['/r/a.OUT'], 'file_type':
// 'output_file', 'output': ['Excel']}.
std::string record_with(const std::string& file_type, const std::string& outputs, const std::string& more = "") {
    return "{'ses_output_str': ['/r/a.OUT'], 'file_type': " + file_type + ", 'output': " + outputs + more + "}";
}

// Every item that stored records, the main window and the command line use
// today is read; each names its own product.
TEST(ReadRequest, EveryItemARecordMayHoldIsKnown) {
    // Each item name paired with the product it must read as; the loop checks both directions, so
    // a name changed on either side fails here.
    const std::vector<std::pair<std::string, Product>> items = {
        {"Excel", Product::Excel},
        {"Visio", Product::Visio},
        {"Summary", Product::Summary},
        {"Route", Product::Route},
        {"Compare", Product::Compare},
        {"Average", Product::Average},
        {"Envelope", Product::Envelope},
        {"H5_file", Product::H5File},
        {"visio_2_pdf", Product::VisioToPdf},
        {"visio_2_png", Product::VisioToPng},
        {"visio_2_svg", Product::VisioToSvg},
        {"visio_open", Product::VisioOpen},
        {"Plots", Product::Plots},
        {"plots_2_pdf", Product::PlotsToPdf},
        {"plots_2_png", Product::PlotsToPng},
        {"tw_file", Product::TwFile},
        {"test_output_files", Product::TestOutputFiles},
        {"", Product::Blank},
    };
    for (const auto& [name, product] : items) {
        SCOPED_TRACE(name);
        const RequestReading r = read_request(parse_settings_literal(record_with("'output_file'", "['" + name + "']")));
        ASSERT_TRUE(r.request.has_value());
        EXPECT_TRUE(r.refusals.empty());
        EXPECT_EQ(r.request->products, ProductSet{product});
        // product_name must give back the exact text that was read, including '' for Blank.
        EXPECT_EQ(product_name(product), name);
    }
    // The three file_type texts and their kinds; each is read with Excel asked so that the output
    // is never what refuses.
    for (const auto& [name, kind] : {std::pair<std::string, FileKind>{"input_file", FileKind::InputFile},
                                     {"output_file", FileKind::OutputFile},
                                     {"H5_file", FileKind::H5File}}) {
        const RequestReading r = read_request(parse_settings_literal(record_with("'" + name + "'", "['Excel']")));
        ASSERT_TRUE(r.request.has_value()) << name;
        EXPECT_EQ(r.request->file_kind, kind) << name;
    }
    // The empty conversion text reads as Conversion::None rather than being refused.
    for (const auto& [name, conversion] : {std::pair<std::string, Conversion>{"", Conversion::None},
                                           {"IP_TO_SI", Conversion::IpToSi},
                                           {"SI_TO_IP", Conversion::SiToIp}}) {
        const RequestReading r = read_request(
            parse_settings_literal(record_with("'output_file'", "['Excel']", ", 'conversion': '" + name + "'")));
        ASSERT_TRUE(r.request.has_value()) << name;
        EXPECT_EQ(r.request->conversion, conversion) << name;
    }
}

// Every fault in a record is gathered rather than stopping at the first one. An output named twice
// is refused once, and a control character is shown escaped as \x09. In the last case the order is
// conversion, file_type, output, although the literal holds file_type and output before
// conversion, so the order is the reader's own and not the record's.
TEST(ReadRequest, UnknownNamesAreRefusedWithTheKnownOnes) {
    const std::string conversion = "Conversion must be IP_TO_SI, SI_TO_IP or empty.";
    struct Case {
        const char* name;
        std::string literal;
        std::vector<std::string> refusals;
    } cases[] = {
        {"lower case", record_with("'output_file'", "['excel']"), {"Unknown output 'excel'; " + kKnownOutputs}},
        {"a typo among good items, named once", record_with("'output_file'", "['Excel', 'Exel', 'H5_file', 'Exel']"),
         {"Unknown output 'Exel'; " + kKnownOutputs}},
        {"two unknown items", record_with("'output_file'", "['Nonsense', 'visio_2_jpg']"),
         {"Unknown output 'Nonsense'; " + kKnownOutputs, "Unknown output 'visio_2_jpg'; " + kKnownOutputs}},
        {"an item with a control character", record_with("'output_file'", "['Ex\\tcel']"),
         {"Unknown output 'Ex\\x09cel'; " + kKnownOutputs}},
        {"an output item as file kind", record_with("'tw_file'", "['Excel']"),
         {"Unknown file_type 'tw_file'; " + kKnownKinds}},
        {"empty file kind", record_with("''", "['Excel']"), {"Unknown file_type ''; " + kKnownKinds}},
        {"conversion", record_with("'output_file'", "['Excel']", ", 'conversion': 'ip_to_si'"), {conversion}},
        {"conversion not a text", record_with("'output_file'", "['Excel']", ", 'conversion': 1"), {conversion}},
        {"all three, in order", record_with("'Output'", "['Exel']", ", 'conversion': 'X'"),
         {conversion, "Unknown file_type 'Output'; " + kKnownKinds, "Unknown output 'Exel'; " + kKnownOutputs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Settings record = parse_settings_literal(c.literal);
        const RequestReading r = read_request(record);
        // read_request makes no request and lists each refusal as its own line, while
        // request_from_record throws a SettingsError holding the same lines.
        EXPECT_FALSE(r.request.has_value());
        EXPECT_EQ(r.refusals, c.refusals);
        std::string joined;
        // The thrown text is the lines joined with "; ". Example: lines "A" and "B" give "A; B".
        for (const auto& line : c.refusals) joined += (joined.empty() ? "" : "; ") + line;
        try {
            request_from_record(record);
            ADD_FAILURE() << "not refused";
        } catch (const SettingsError& e) {
            EXPECT_EQ(e.what(), joined);
        }
    }
}

// A missing required key, an output list holding a non-text, or a record that is not a mapping
// throws SettingsError from read_request itself instead of becoming one of the refusals.
TEST(ReadRequest, KeysEveryRunReadsMustBeThere) {
    const struct {
        const char* literal;
        const char* reason;
    } cases[] = {
        {"{'ses_output_str': ['a.OUT'], 'output': ['Excel']}", "the settings have no key 'file_type'"},
        {"{'ses_output_str': ['a.OUT'], 'file_type': 'output_file'}", "the settings have no key 'output'"},
        {"{'file_type': 'output_file', 'output': ['Excel']}", "the settings have no key 'ses_output_str'"},
        {"{'ses_output_str': ['a.OUT'], 'file_type': 'output_file', 'output': [3]}",
         "settings key 'output': expected a sequence of texts, found an item that is a whole number"},
        {"['a.OUT']", "the settings are not a mapping of keys to values"},
    };
    for (const auto& c : cases) {
        try {
            (void)read_request(parse_settings_literal(c.literal));
            ADD_FAILURE() << c.literal;
        } catch (const SettingsError& e) {
            EXPECT_STREQ(e.what(), c.reason) << c.literal;
        }
    }
}

// A key that only some steps read may be missing or of the wrong kind: the
// request is made, and the step that reads the key gets the record reader's
// reason.
TEST(ReadRequest, KeysOnlySomeStepsReadKeepTheirReason) {
    // The request is still made although path_exe, simtime, segments_2_lookup, lookup_fire_data
    // and sim_time are of the wrong kind. Each such field throws its reason only when get() is
    // called on it.
    const RunRequest r = request_from_record(parse_settings_literal(record_with(
        "'output_file'", "['Excel']",
        ", 'path_exe': 3, 'simtime': True, 'segments_2_lookup': ['a'], 'lookup_fire_data': 'yes', 'sim_time': []")));
    const struct {
        const char* what;
        std::function<void()> read;
        const char* reason;
    } cases[] = {
        {"path_exe", [&] { r.path_exe.get(); }, "settings key 'path_exe': expected a text, found a whole number"},
        {"visio_template", [&] { r.visio_template.get(); }, "the settings have no key 'visio_template'"},
        {"simtime", [&] { r.simtime.get(); }, "expected a number, found a truth value"},
        {"segments", [&] { r.summary.segments.get(); },
         "settings key 'segments_2_lookup': expected a sequence of whole numbers, found an item that is a text"},
        {"fire", [&] { r.summary.fire.get(); }, "settings key 'lookup_fire_data': expected a truth value, found a text"},
        {"sim_time", [&] { r.summary.sim_time.get(); }, "settings key 'sim_time': expected a number, found a sequence"},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.what << " was read";
        } catch (const SettingsError& e) {
            EXPECT_STREQ(e.what(), c.reason) << c.what;
        }
    }
    // segments_given records only that the key is present, even though its items cannot be read.
    EXPECT_TRUE(r.summary.segments_given);

    // Absent summary keys: no segments, no fire segment, the last time.
    const RunRequest plain = request_from_record(
        parse_settings_literal(record_with("'output_file'", "['Summary']", ", 'simtime': '150', 'path_exe': ''")));
    // With the summary keys absent, fire reads as false and sim_time as -1.0.
    EXPECT_FALSE(plain.summary.segments_given);
    EXPECT_FALSE(plain.summary.fire.get());
    EXPECT_EQ(plain.summary.sim_time.get(), -1.0);
    // A simtime given as the text '150' is kept as that text in the SimTime's text member.
    EXPECT_EQ(plain.simtime.get().text, std::optional<std::string>("150"));
    EXPECT_EQ(plain.path_exe.get(), "");
}

// The envelope's criteria: absent is none; pairs of a column and a limit
// (a whole number too), the segments they apply to.
TEST(ReadRequest, EnvelopeCriteriaAndSegments) {
    // Without 'criteria' or 'criteria_segments' the envelope has empty lists rather than failing.
    const RunRequest none = request_from_record(parse_settings_literal(record_with("'output_file'", "['Envelope']")));
    EXPECT_TRUE(none.envelope.get().criteria.empty());
    EXPECT_TRUE(none.envelope.get().segments.empty());
    const RunRequest r = request_from_record(parse_settings_literal(record_with(
        "'output_file'", "['Envelope']",
        ", 'criteria': [['Air_Velocity', 11.0], ['Air_Temp', 60]], 'criteria_segments': [3, 7]")));
    // The whole-number limit 60 reads as 60.0 in its Criterion.
    EXPECT_EQ(r.envelope.get().criteria, (std::vector<Criterion>{{"Air_Velocity", 11.0}, {"Air_Temp", 60.0}}));
    EXPECT_EQ(r.envelope.get().segments, (std::vector<int64_t>{3, 7}));
    // A fault in the key is the envelope's alone.
    const RunRequest bad = request_from_record(
        parse_settings_literal(record_with("'output_file'", "['Excel']", ", 'criteria': [['Air_Velocity']]")));
    // A malformed criterion is reported only when the envelope is read, here in a run that asks
    // for Excel alone.
    EXPECT_THROW(bad.envelope.get(), SettingsError);
}

// asks_nothing is true for an empty set and for a set holding only Blank; any other item makes it
// false.
TEST(ProductSet, AsksNothingWithOnlyBlankItems) {
    EXPECT_TRUE(ProductSet{}.asks_nothing());
    EXPECT_TRUE(ProductSet{Product::Blank}.asks_nothing());
    EXPECT_FALSE((ProductSet{Product::Blank, Product::TwFile}).asks_nothing());
    ProductSet s{Product::Excel, Product::Compare};
    s.remove(Product::Compare);
    s.add(Product::H5File);
    // The set compares equal although H5File was added after Excel and is listed first here, so
    // the comparison does not depend on that order.
    EXPECT_EQ(s, (ProductSet{Product::H5File, Product::Excel}));
}

// What a run changed goes back into the record; the rest of the record,
// unknown keys included, stays as it was.
TEST(RunRequest, StoresItsChangesInTheRecord) {
    Settings record = parse_settings_literal(
        "{'ses_output_str': ['/r/a.inp', '/r/b.inp'], 'file_type': 'input_file', 'output': ['Visio'], "
        "'simtime': -1, 'note': 'x'}");
    RunRequest r = request_from_record(record);
    // Storing an unchanged request writes the record back exactly as it was: key order, the
    // unknown 'note' and the whole -1 are all kept.
    r.store_changes(record);
    EXPECT_EQ(record.repr(),
              "{'ses_output_str': ['/r/a.inp', '/r/b.inp'], 'file_type': 'input_file', 'output': ['Visio'], "
              "'simtime': -1, 'note': 'x'}");
    // After the changes only the first path is replaced. simtime is written as the decimal 200.0,
    // and new_visio, absent before, is added at the end.
    r.set_first_path("/r/a.OUT");
    r.file_kind = FileKind::OutputFile;
    r.simtime = SimTime{200.0, std::nullopt};
    r.new_visio = "/r/a-200.vsdx";
    r.store_changes(record);
    EXPECT_EQ(record.repr(),
              "{'ses_output_str': ['/r/a.OUT', '/r/b.inp'], 'file_type': 'output_file', 'output': ['Visio'], "
              "'simtime': 200.0, 'note': 'x', 'new_visio': '/r/a-200.vsdx'}");
}

}  // namespace
