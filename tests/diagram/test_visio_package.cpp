// The drawing package: copied entries keep their entry information, page
// parts are rewritten, the archive comment is set; create_visio's naming,
// messages and refusals.
#include <zip.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "diagram/TW_visio.h"
#include "diagram/TW_visio_export.h"
#include "diagram/TW_visio_package.h"
#include "diagram/TW_visio_shapes.h"
#include "demo_page.h"
#include "diagram_support.h"
#include "platform/diagram_export.h"
#include "test_support.h"

namespace tw {
namespace {

using namespace tw::test;
namespace fs = std::filesystem;

// One zip entry's stored metadata and inflated content, gathered so that a copied entry can be
// compared field by field with its original.
struct Entry {
    std::string name;
    time_t mtime = 0;
    uint16_t method = 0;
    uint8_t opsys = 0;
    uint32_t attributes = 0;
    // Each extra field is kept as its numeric id, a colon and its raw bytes, with local-header
    // fields before central-directory ones.
    std::vector<std::string> extra;  // id + data, local and central
    std::string content;
};

// The archive is opened read-only with ZIP_CHECKCONS, so an inconsistent archive fails to open and
// throws here. Every entry is read in index order with its stat, external attributes, extra fields
// of both headers and full content. zip_discard closes without writing anything back.
std::vector<Entry> entries(const fs::path& path, std::string* comment = nullptr) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) throw std::runtime_error("cannot open " + path.string());
    std::vector<Entry> out;
    for (zip_int64_t k = 0; k < zip_get_num_entries(z, 0); ++k) {
        const auto i = static_cast<zip_uint64_t>(k);
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        Entry e;
        e.name = st.name;
        e.mtime = st.mtime;
        e.method = st.comp_method;
        zip_file_get_external_attributes(z, i, 0, &e.opsys, &e.attributes);
        for (zip_flags_t where : {ZIP_FL_LOCAL, ZIP_FL_CENTRAL})
            for (zip_int16_t x = 0; x < zip_file_extra_fields_count(z, i, where); ++x) {
                zip_uint16_t id, len;
                const zip_uint8_t* d = zip_file_extra_field_get(z, i, static_cast<zip_uint16_t>(x), &id, &len, where);
                e.extra.push_back(std::to_string(id) + ":" + std::string(reinterpret_cast<const char*>(d), len));
            }
        zip_file_t* f = zip_fopen_index(z, i, 0);
        char buf[8192];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) e.content.append(buf, static_cast<size_t>(n));
        zip_fclose(f);
        out.push_back(std::move(e));
    }
    if (comment) {
        int len = 0;
        const char* c = zip_get_archive_comment(z, &len, 0);
        *comment = c ? std::string(c, static_cast<size_t>(len)) : "";
    }
    zip_discard(z);
    return out;
}

bool is_page_part(const std::string& n) {
    return n.rfind("visio/pages/", 0) == 0 && n.find('/', 12) == std::string::npos && n.size() > 16 &&
           n.substr(n.size() - 4) == ".xml";
}

// Writes `drawing` from `templ` with every page part updated.
void rewrite(const fs::path& templ, const fs::path& drawing, Lines& sink) {
    // Only the data and metadata of these results are used; the path is never opened.
    Results r = sample_results("/runs/run.OUT");
    OrderedMap<std::string, PageTree> trees;
    // Every page part is parsed and modified with the results at time 150 under the title "run".
    // The ordered map keeps the template's part order for write_visio.
    for (auto& [name, bytes] : get_visXML(templ)) trees.set(name, emod_visXML(bytes, r.data, "run", 150, r.meta, &sink));
    write_visio(trees, templ, drawing, &sink);
}

// The drawing must carry the fixed 10-byte archive comment and the template's entry count.
// Non-page entries come first, in template order, and keep their time, system, attributes, extra
// fields and bytes. Page parts follow, newly dated and starting with an XML declaration. Every
// entry is expected deflated, whatever the template's method was.
void expect_copied(const fs::path& templ, const fs::path& drawing) {
    const std::vector<Entry> before = entries(templ);
    std::string comment;
    const std::vector<Entry> after = entries(drawing, &comment);
    EXPECT_EQ(comment, std::string(VISIO_ARCHIVE_COMMENT));
    EXPECT_EQ(comment.size(), 10u);
    ASSERT_EQ(before.size(), after.size());
    // Copied entries first, in the template's order; then the page parts.
    std::vector<const Entry*> copied, pages;
    // The loop splits the template's entries while keeping their relative order, which is the
    // order the drawing must reproduce.
    for (const Entry& e : before) (is_page_part(e.name) ? pages : copied).push_back(&e);
    size_t k = 0;
    for (const Entry* e : copied) {
        const Entry& a = after[k++];
        SCOPED_TRACE(e->name);
        EXPECT_EQ(a.name, e->name);
        EXPECT_EQ(a.mtime, e->mtime);
        EXPECT_EQ(a.opsys, e->opsys);
        EXPECT_EQ(a.attributes, e->attributes);
        EXPECT_EQ(a.extra, e->extra);
        EXPECT_EQ(a.content, e->content);
        EXPECT_EQ(a.method, ZIP_CM_DEFLATE);
    }
    const time_t now = time(nullptr);
    for (const Entry* e : pages) {
        const Entry& a = after[k++];
        SCOPED_TRACE(e->name);
        EXPECT_EQ(a.name, e->name);
        EXPECT_EQ(a.method, ZIP_CM_DEFLATE);
        // Rewritten parts carry the write time; 600 seconds allows for a slow run.
        EXPECT_LT(std::abs(static_cast<double>(now - a.mtime)), 600.0);  // dated now
        EXPECT_EQ(a.content.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    }
}

// The generated template has one foreground page and an empty background page. The relationship
// part under visio/pages/_rels is not a page part, so it must come through byte for byte.
TEST(Package, GeneratedTemplateRoundTrip) {
    TempDir dir;
    write_template(dir / "t.vsdx", {{"Page-1", demo_page(), false}, {"Back", page_contents({}), true}});
    Lines sink;
    rewrite(dir / "t.vsdx", dir / "d.vsdx", sink);
    expect_copied(dir / "t.vsdx", dir / "d.vsdx");
    // The page relationship part is copied as it was; pages.xml and both
    // pages are rewritten.
    EXPECT_EQ(read_zip_entry(dir / "d.vsdx", "visio/pages/_rels/page1.xml.rels"),
              read_zip_entry(dir / "t.vsdx", "visio/pages/_rels/page1.xml.rels"));
    EXPECT_NE(read_zip_entry(dir / "d.vsdx", "visio/pages/page1.xml").find("CLOSED"), std::string::npos);
    EXPECT_TRUE(sink.has("Created Visio diagram d.vsdx."));
    // Any name containing .tw-part- would be a temporary file of the writer left behind.
    for (const auto& f : fs::directory_iterator(dir.path))
        EXPECT_EQ(f.path().filename().string().find(".tw-part-"), std::string::npos);  // no temporary left
}

// The real fixtures sit in a vsdx directory beside the fixtures directory, and the test is skipped
// when that directory is absent.
TEST(Package, VisioDrawingsRoundTripAndOpenInLibreOffice) {
    const fs::path vsdx = fixtures_dir().parent_path() / "vsdx";
    if (!fs::exists(vsdx)) GTEST_SKIP() << "fixture missing: " << vsdx;
    for (const char* name : {"visio-test10_nested_shapes.vsdx", "visio-test2.vsdx",
                             "visio-test6_shape_properties.vsdx", "visio-test_master.vsdx"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::copy_file(vsdx / name, dir / "t.vsdx");
        Lines sink;
        rewrite(dir / "t.vsdx", dir / "d.vsdx", sink);
        expect_copied(dir / "t.vsdx", dir / "d.vsdx");
        // The written drawing opens in LibreOffice with the template's pages.
        if (std::string(name) == "visio-test2.vsdx" || std::string(name) == "visio-test6_shape_properties.vsdx") {
            platform::drawing_to_pdf(dir / "t.vsdx", dir / "t.pdf");
            platform::drawing_to_pdf(dir / "d.vsdx", dir / "d.pdf");
            const int pages = platform::pdf_page_count(dir / "t.pdf");
            EXPECT_GE(pages, 3);
            EXPECT_EQ(platform::pdf_page_count(dir / "d.pdf"), pages);
        }
        // The rewritten page parts read back to the same element structure.
        for (auto& [part, bytes] : get_visXML(dir / "t.vsdx")) {
            pugi::xml_document a, b;
            a.load_string(bytes.c_str());
            b.load_string(read_zip_entry(dir / "d.vsdx", part).c_str());
            EXPECT_EQ(a.select_nodes("//*").size(), b.select_nodes("//*").size()) << part;
        }
    }
}

// ---- create_visio ----

struct DiagramRun {
    TempDir dir;
    Results r;
    SimTime requested;
    DiagramOptions options;
    Lines sink;
    // r is initialised from dir, which must already exist; the member order, with dir declared
    // first, provides that.
    explicit DiagramRun(SimTime simtime) : r(sample_results(dir / "run.OUT")), requested(std::move(simtime)) {
        write_file(dir / "run.OUT", "printout");
        write_template(dir / "template.vsdx", {{"Page-1", demo_page(), false}});
        options.visio_template = dir / "template.vsdx";
    }
    // The time settled, then the diagram of that time.
    ProductOutcome go() {
        options.time = diagram_time(requested, r.data, &sink);
        return create_visio(target(), r.data, r.meta, options, &sink);
    }
    ProductTarget target() const { return products_beside_printout(r.meta); }
    fs::path drawing() const { return diagram_path(target(), options.time); }
};

// A time given only as a number; the second member, a text time, is left empty.
SimTime at(double t) { return SimTime{t, std::nullopt}; }

// In the sample, a request of -1 and one of 700.0 both settle to 200 without a message. The text
// "150" takes precedence over the -1 number. A request of 120 is absent from the results and
// settles to 150 with a message. In every case the sink holds that optional message, then
// "Creating", then "Created", in that order.
TEST(CreateVisio, SettlesTheTimeAndNamesTheDrawing) {
    struct Case {
        SimTime requested;
        double time;
        std::string file;
        std::string time_message;
    };
    const std::vector<Case> cases = {
        {at(-1), 200, "run-200.vsdx", ""},
        {at(700.0), 200, "run-200.vsdx", ""},
        {SimTime{-1, "150"}, 150, "run-150.vsdx", ""},
        {at(120), 150, "run-150.vsdx", "Could not find requested simulation time. Using 150.0"},
    };
    for (const Case& c : cases) {
        DiagramRun run(c.requested);
        const ProductOutcome made = run.go();
        EXPECT_TRUE(made.ok());
        EXPECT_EQ(made.files(), std::vector<fs::path>{run.dir / c.file});
        EXPECT_EQ(run.options.time, c.time);
        EXPECT_EQ(run.drawing(), run.dir / c.file);
        EXPECT_TRUE(fs::exists(run.dir / c.file));
        std::vector<std::string> expected;
        if (!c.time_message.empty()) expected.push_back(c.time_message);
        expected.push_back("Creating Visio diagram " + c.file + " for simulation time " +
                           (c.time == 200 ? "200.0" : "150.0") + ".");
        expected.push_back("Created Visio diagram " + c.file + ".");
        EXPECT_EQ(run.sink.lines, expected);
    }
}

TEST(CreateVisio, AFractionalTimeIsCutInTheName) {
    // Every index value of 100 in the three time-indexed tables becomes 95.5, so a request of 95.5
    // is found exactly.
    DiagramRun run(at(95.5));
    // The time 100 of the results becomes 95.5.
    for (const char* code : {"SSA", "SST", "TRA"})
        for (auto& v : run.r.data.at(code).index[0].f)
            if (v == 100) v = 95.5;
    require_made(run.go());
    // The file name truncates 95.5 to 95 (it does not round to 96), while the message keeps 95.5.
    EXPECT_EQ(run.drawing().filename(), "run-95.vsdx");
    EXPECT_TRUE(run.sink.has("Creating Visio diagram run-95.vsdx for simulation time 95.5."));
}

TEST(CreateVisio, AFailedWriteStopsAndKeepsTheEarlierDrawing) {
    DiagramRun run(at(150.0));
    run.options.exports.pdf = true;
    run.options.open = true;
    write_file(run.dir / "run-150.vsdx", "earlier drawing");
    // Damage a stored part that is copied (not a page part): its check sum fails on copying.
    std::string bytes = read_file(run.dir / "template.vsdx");
    const size_t at = bytes.find("Microsoft Visio</Application>");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'N';
    write_file(run.dir / "template.vsdx", bytes);
    int opened = 0;
    DrawingOpener previous = set_drawing_opener([&](const fs::path&) { ++opened; });
    const ProductOutcome made = run.go();
    set_drawing_opener(std::move(previous));
    // The write fails before the exports and before opening, so neither is attempted. The earlier
    // file of the same name keeps its contents, and no temporary part file is left behind.
    EXPECT_FALSE(made.made_file());
    EXPECT_TRUE(made.reported());
    EXPECT_EQ(made.reason().rfind("the diagram " + (run.dir / "run-150.vsdx").string() + " was not written: ", 0), 0u)
        << made.reason();
    EXPECT_TRUE(run.sink.has("Error writing " + (run.dir / "run-150.vsdx").string() +
                             ". Try closing the file and process again."));
    EXPECT_FALSE(run.sink.has("Created Visio diagram run-150.vsdx."));
    EXPECT_FALSE(run.sink.has_prefix("Creating PDF"));
    EXPECT_FALSE(run.sink.has_prefix("Opening"));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(read_file(run.dir / "run-150.vsdx"), "earlier drawing");
    for (const auto& f : fs::directory_iterator(run.dir.path))
        EXPECT_EQ(f.path().filename().string().find(".tw-part-"), std::string::npos);
}

// The template is renamed to the very name the drawing would take. It must be refused before the
// "Creating" message, and the file must be left unchanged.
TEST(CreateVisio, RefusesAnEarlierDrawingOfTheSameNameAsTemplate) {
    DiagramRun run(at(150.0));
    fs::rename(run.dir / "template.vsdx", run.dir / "run-150.vsdx");
    run.options.visio_template = run.dir / "run-150.vsdx";
    const std::string before = read_file(run.dir / "run-150.vsdx");
    const ProductOutcome made = run.go();
    EXPECT_EQ(made.reason(), "the template is the diagram to be written");
    EXPECT_TRUE(made.reported());
    EXPECT_EQ(read_file(run.dir / "run-150.vsdx"), before);
    ASSERT_FALSE(run.sink.lines.empty());
    EXPECT_NE(run.sink.lines.back().find("is the diagram to be written"), std::string::npos);
    EXPECT_FALSE(run.sink.has_prefix("Creating Visio diagram"));
}

TEST(CreateVisio, AMissingTemplateFailsAndATimeThatIsNoNumberIsRefused) {
    {
        DiagramRun run(at(150.0));
        run.options.visio_template = run.dir / "none.vsdx";
        const ProductOutcome made = run.go();
        // A template that does not exist fails without a sink message marked as reported, but it
        // still carries a reason.
        EXPECT_FALSE(made.ok());
        EXPECT_FALSE(made.made_file());
        EXPECT_FALSE(made.reported());
        EXPECT_FALSE(made.reason().empty());
    }
    {
        DiagramRun run(SimTime{-1, "soon"});
        // A text time that is not a number makes diagram_time throw std::invalid_argument before
        // create_visio is reached.
        EXPECT_THROW((void)run.go(), std::invalid_argument);  // diagram_time
    }
}

// ---- templates that are refused ----

void put_le32(std::string& bytes, size_t at, uint32_t v) {
    // This writes v least significant byte first; for example, 0x01020304 is stored as 04 03 02
    // 01.
    for (int k = 0; k < 4; ++k) bytes[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xff);
}

// Rewrites the sizes that the central directory of the package states for
// the entry `name` (the data stays as it is).
void state_sizes(const fs::path& package, const std::string& name, uint32_t size, std::optional<uint32_t> stored) {
    // The end-of-central-directory record is searched from the end of the file. From it, the entry
    // count is read at offset 10 (2 bytes) and the central directory's start at offset 16 (4
    // bytes).
    std::string bytes = read_file(package);
    const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    // This reads n bytes at the given offset as a little-endian number, building it from the last
    // byte back to the first.
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(k)]);
        return v;
    };
    size_t at = le(end + 16, 4);
    for (uint32_t e = 0; e < le(end + 10, 2); ++e) {
        // Each central header starts with PK\1\2. Its name is at offset 46, its name length at 28,
        // and its extra and comment lengths at 30 and 32. Its compressed size is at 20 and its
        // inflated size at 24.
        ASSERT_EQ(bytes.compare(at, 4, std::string("PK\x01\x02", 4)), 0);
        const size_t name_len = le(at + 28, 2);
        if (bytes.compare(at + 46, name_len, name) == 0) {
            if (stored) put_le32(bytes, at + 20, *stored);
            // Only the central directory is changed; the local header and the data keep their true
            // sizes.
            put_le32(bytes, at + 24, size);
            write_file(package, bytes);
            return;
        }
        // The next central header follows this one's name, extra field and comment.
        at += 46 + name_len + le(at + 30, 2) + le(at + 32, 2);
    }
    FAIL() << "no entry " << name;
}

// The entry is deleted through libzip, and zip_close writes the archive back without it. ASSERT is
// used because the function returns void.
void remove_entry(const fs::path& package, const std::string& name) {
    int err = 0;
    zip_t* z = zip_open(package.c_str(), 0, &err);
    ASSERT_NE(z, nullptr);
    const zip_int64_t i = zip_name_locate(z, name.c_str(), 0);
    ASSERT_GE(i, 0);
    ASSERT_EQ(zip_delete(z, static_cast<zip_uint64_t>(i)), 0);
    ASSERT_EQ(zip_close(z), 0);
}

// A page whose shapes are nested `depth` groups deep.
std::string nested_page(size_t depth) {
    std::string xml = "<PageContents xmlns='http://schemas.microsoft.com/office/visio/2012/main'><Shapes>";
    // Each level adds a Shape and a Shapes element. Depth 1 gives PageContents, Shapes, Shape,
    // Shapes; depth 50000 nests about 100,000 levels.
    for (size_t k = 0; k < depth; ++k) xml += "<Shape ID='" + std::to_string(k + 1) + "' Type='Group'><Shapes>";
    for (size_t k = 0; k < depth; ++k) xml += "</Shapes></Shape>";
    return xml + "</Shapes></PageContents>";
}

// Each case builds a bad template, then expects a refusal whose reason starts with "the template
// cannot be used: " followed by the case text and ends with its ending. The sink must hold exactly
// the "Creating" line and one error line. The directory listing and the earlier drawing must be
// unchanged.
TEST(CreateVisio, ATemplateThatCannotBeUsedIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // the template at this path
        std::string reason;                          // the refusal's reason (its start)
        std::string ending = "";                     // and its end
    };
    // One MiB is 1,048,576 bytes.
    const uint32_t MiB = 1u << 20;
    const std::vector<Case> cases = {
        {"50,000 nested groups",
         [](const fs::path& t) { write_template(t, {{"Page-1", nested_page(50000), false}}); },
         "visio/pages/page1.xml: the page part nests elements more than 1024 levels deep"},
        {"a page that inflates 1000 to 1",  // a zip bomb in small
         [](const fs::path& t) {
             // Three MiB of spaces deflate to far less than a hundredth of their size, so the page
             // exceeds the allowed ratio of 100 to 1.
             write_template(t, {{"Page-1", "<PageContents xmlns='http://schemas.microsoft.com/office/visio/2012/main'>" +
                                               std::string(3 * (1u << 20), ' ') + "</PageContents>", false}});
         },
         "the entry visio/pages/page1.xml inflates from ", " bytes to 3 MiB, more than 100 times its stored size"},
        {"an entry stated to inflate to 1 GiB",
         [&](const fs::path& t) {
             write_template(t, {{"Page-1", demo_page(), false}});
             // Only the stated inflated size is changed, to 1024 MiB, which is above the 256 MiB
             // limit for a single entry.
             state_sizes(t, "visio/document.xml", 1024 * MiB, std::nullopt);
         },
         "the entry visio/document.xml inflates to 1024 MiB, more than the 256 MiB an entry may hold"},
        {"entries that inflate to more than 1 GiB together",
         [&](const fs::path& t) {
             write_template(t, {{"Page-1", demo_page(), false}});
             // Five entries at 250 MiB each stay under the 256 MiB limit for one entry but total
             // 1250 MiB, over 1024 MiB. Each is stated as stored in 5 MiB, a ratio of 50, under
             // the 100 limit.
             for (const char* e : {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "visio/document.xml",
                                   "visio/_rels/document.xml.rels"})
                 state_sizes(t, e, 250 * MiB, 5 * MiB);
         },
         "its entries inflate to more than the 1024 MiB a template may hold"},
        {"a page that inflates beyond its stated size",
         [&](const fs::path& t) {
             write_template(t, {{"Page-1", demo_page(), false}});
             // The real page is longer than the 100 bytes now stated, so inflating it runs past
             // that size.
             state_sizes(t, "visio/pages/page1.xml", 100, std::nullopt);
         },
         "the entry visio/pages/page1.xml inflates to more than its stated 100 bytes"},
        {"no page part",
         [](const fs::path& t) { write_template(t, {}); },
         "it holds no page (no part visio/pages/*.xml besides pages.xml)"},
        {"a page that pages.xml names is missing",
         [](const fs::path& t) {
             write_template(t, {{"Page-1", demo_page(), false}, {"Page-2", demo_page(), false}});
             remove_entry(t, "visio/pages/page2.xml");
         },
         "it lacks the page part visio/pages/page2.xml that visio/pages/pages.xml names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagramRun run(at(150.0));
        c.make(run.dir / "template.vsdx");
        write_file(run.dir / "run-150.vsdx", "earlier drawing");
        std::set<fs::path> before;
        for (const auto& f : fs::directory_iterator(run.dir.path)) before.insert(f.path());

        const ProductOutcome made = run.go();
        EXPECT_FALSE(made.ok());
        EXPECT_FALSE(made.made_file());
        EXPECT_TRUE(made.reported());
        EXPECT_EQ(made.reason().rfind("the template cannot be used: " + c.reason, 0), 0u) << made.reason();
        EXPECT_TRUE(made.reason().ends_with(c.ending)) << made.reason();
        // PrintToString shows every sink line if the count differs.
        ASSERT_EQ(run.sink.lines.size(), 2u) << ::testing::PrintToString(run.sink.lines);
        EXPECT_EQ(run.sink.lines[0], "Creating Visio diagram run-150.vsdx for simulation time 150.0.");
        const std::string refused = "Error: the template " + (run.dir / "template.vsdx").string() + " cannot be used: ";
        EXPECT_EQ(run.sink.lines[1].rfind(refused + c.reason, 0), 0u) << run.sink.lines[1];
        EXPECT_TRUE(run.sink.lines[1].ends_with(c.ending + ".")) << run.sink.lines[1];
        // Nothing written: the earlier drawing as it was, no new file.
        EXPECT_EQ(read_file(run.dir / "run-150.vsdx"), "earlier drawing");
        std::set<fs::path> after;
        for (const auto& f : fs::directory_iterator(run.dir.path)) after.insert(f.path());
        EXPECT_EQ(after, before);
    }
}

// With "SI from IP", TRA locations are scaled by 0.3048 into metres, while the forms stay in feet.
// The train must still be drawn on segment 4.
TEST(CreateVisio, ConvertedPrintoutKeepsFormUnitsForTrains) {
    // An IP printout converted to SI: the train table is in metres, the forms
    // in feet. 304.8 m is the 1000 ft front of the train.
    DiagramRun run(at(150.0));
    run.r.meta.set_ses_version(SesVersion("SI from IP"));
    for (double& v : run.r.data.at("TRA").col("Location").f) v *= 0.3048;
    require_made(run.go());
    pugi::xml_document doc;
    doc.load_string(read_zip_entry(run.dir / "run-150.vsdx", "visio/pages/page1.xml").c_str());
    // The title shape shows the run name with an _SI suffix for this version.
    EXPECT_EQ(text_of(shape_named(doc, "PK01_SimNam")), "run_SI");
    // The node searched for is a row named Tunnel_Segment_PK01 whose first cell holds 4. Two
    // parent() steps go up from it to the segment's shape.
    pugi::xml_node seg4 = doc.find_node([](pugi::xml_node n) {
        return std::string("Tunnel_Segment_PK01") == n.attribute("N").value() &&
               std::string("4") == n.child("Cell").attribute("V").value();
    }).parent().parent();
    // A fill transparency of 0 on segment 4's Train shape is what marks the train as present
    // there.
    EXPECT_EQ(cell_v(shape_named(seg4, "Train"), "FillForegndTrans"), "0");
}

}  // namespace
}  // namespace tw
