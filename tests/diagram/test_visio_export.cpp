// Exports of a written drawing through LibreOffice and pdftocairo, their
// names, and opening a drawing.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "diagram/TW_visio.h"
#include "diagram/TW_visio_export.h"
#include "demo_page.h"
#include "diagram_support.h"
#include "platform/diagram_export.h"
#include "test_support.h"

namespace tw {
namespace {

using namespace tw::test;
namespace fs = std::filesystem;

// The cases set the naming rules by example. A single foreground page takes the drawing's own
// name, and several pages append -PageName. A background page gets an empty path. Slashes,
// backslashes and colons become underscores. A name repeated exactly gets a numeric suffix such as
// -2. Every non-empty path is checked to stay in /r, so no page name can move an export out of the
// drawing's folder.
TEST(ExportNames, FromPageNames) {
    struct Case {
        std::vector<DrawingPage> pages;
        std::vector<std::string> names;  // "" for a background page
    };
    const std::vector<Case> cases = {
        {{{"Page-1", false}}, {"/r/a-500.png"}},
        {{{"Page-1", false}, {"Page-2", false}}, {"/r/a-500-Page-1.png", "/r/a-500-Page-2.png"}},
        {{{"Plan.A", false}, {"Plan.B", false}}, {"/r/a-500-Plan.png", "/r/a-500-Plan_B.png"}},
        {{{"Back", true}, {"Front.v1", false}}, {"", "/r/a-500-Front.png"}},
        {{{"../../etc/x", false}, {"a\\b:c", false}}, {"/r/a-500-.._..png", "/r/a-500-a_b_c.png"}},
        {{{"..", false}, {"Up.", false}}, {"/r/a-500-_.png", "/r/a-500-Up.png"}},
        {{{"Plan", false}, {"plan.x", false}, {"Plan", false}},
         {"/r/a-500-Plan.png", "/r/a-500-plan_x.png", "/r/a-500-Plan-2.png"}},
    };
    for (const Case& c : cases) {
        const std::vector<fs::path> got = export_names("/r/a-500.vsdx", c.pages, ".png");
        ASSERT_EQ(got.size(), c.names.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].string(), c.names[k]);
            // Background pages yield an empty path, which has no parent to check.
            if (!got[k].empty()) {
                EXPECT_EQ(got[k].parent_path(), fs::path("/r"));
            }
        }
    }
}

// A drawing written from a generated template with a background page.
struct Drawing {
    // The temporary directory holds the template, the printout, the drawing and its exports. It is
    // removed with the fixture.
    TempDir dir;
    fs::path drawing;
    Lines sink;
    // The outcome is held in an optional because it can only be assigned after the template and
    // results exist, inside the constructor body.
    std::optional<ProductOutcome> made;
    Drawing(std::vector<std::string> outputs, const std::vector<TemplatePage>& pages) {
        write_template(dir / "template.vsdx", pages);
        Results r = sample_results(dir / "run.OUT");
        // The sample results name run.OUT in this directory, and a printout file is written there
        // so that the products are placed beside it.
        write_file(dir / "run.OUT", "printout");
        const ProductTarget target = products_beside_printout(r.meta);
        DiagramOptions options;
        // The requested 150 is settled against the results before the drawing is made. Any time
        // message goes to the same sink as the export lines.
        options.time = diagram_time(SimTime{150.0, std::nullopt}, r.data, &sink);
        options.visio_template = dir / "template.vsdx";
        // Each output keyword turns on one option. Keywords that match none of them, such as
        // "Visio", leave the options unchanged.
        for (const std::string& o : outputs) {
            options.exports.pdf = options.exports.pdf || o == "visio_2_pdf";
            options.exports.png = options.exports.png || o == "visio_2_png";
            options.exports.svg = options.exports.svg || o == "visio_2_svg";
            options.open = options.open || o == "visio_open";
        }
        made = create_visio(target, r.data, r.meta, options, &sink);
        // The drawing path is computed from the same target and settled time that create_visio
        // used, so tests can find every export beside it.
        drawing = diagram_path(target, options.time);
    }
};

// The background page "Frame" sits between two foreground pages, and "Plan.A" is exported under
// the name "Plan".
std::vector<TemplatePage> three_pages() {
    return {{"Tunnel", demo_page(), false},
            {"Frame", page_contents({title_shape("PK01_SimNam", 4, 0.4)}), true},
            {"Plan.A", page_contents({airflow_shape("1", 2, 2), pressure_shape("2", 4, 2, true)}), false}};
}

// The PDF holds all three pages, including the background. PNG and SVG images are made only for
// the two foreground pages.
TEST(Export, PdfOfAllPagesAndImagesOfTheForegroundPages) {
    Drawing d({"Visio", "visio_2_pdf", "visio_2_png", "visio_2_svg"}, three_pages());
    const fs::path folder = d.drawing.parent_path();
    EXPECT_TRUE(d.sink.has("Creating PDF of run-150.vsdx"));
    EXPECT_TRUE(d.sink.has("Created PDF of run-150.vsdx"));
    EXPECT_TRUE(d.sink.has("Created png or svg or both of run-150.vsdx"));
    ASSERT_TRUE(fs::exists(folder / "run-150.pdf"));
    // LibreOffice prints the background page too, in its place.
    EXPECT_EQ(platform::pdf_page_count(folder / "run-150.pdf"), 3);
    for (const char* f : {"run-150-Tunnel.png", "run-150-Tunnel.svg", "run-150-Plan.png", "run-150-Plan.svg"})
        EXPECT_TRUE(fs::exists(folder / f)) << f;
    EXPECT_FALSE(fs::exists(folder / "run-150-Frame.png"));
    // Each image is its own page: the two PNGs differ.
    EXPECT_NE(read_file(folder / "run-150-Tunnel.png"), read_file(folder / "run-150-Plan.png"));
    // Bytes 1 to 3 of a PNG file's signature are the letters PNG.
    EXPECT_EQ(read_file(folder / "run-150-Tunnel.png").substr(1, 3), "PNG");
    // The outcome names the drawing first, then every export.
    EXPECT_TRUE(d.made->ok());
    // The order is the drawing first, then the PDF, then PNG before SVG for each foreground page
    // in page order.
    EXPECT_EQ(d.made->files(),
              (std::vector<fs::path>{d.drawing, folder / "run-150.pdf", folder / "run-150-Tunnel.png",
                                     folder / "run-150-Tunnel.svg", folder / "run-150-Plan.png",
                                     folder / "run-150-Plan.svg"}));
}

// With only a PDF requested, the image step and its message are skipped, and the one-page drawing
// gives a one-page PDF.
TEST(Export, OnlyThePdf) {
    Drawing d({"Visio", "visio_2_pdf"}, {{"Page-1", demo_page(), false}});
    EXPECT_TRUE(d.sink.has("Created PDF of run-150.vsdx"));
    EXPECT_FALSE(d.sink.has("Created png or svg or both of run-150.vsdx"));
    EXPECT_EQ(platform::pdf_page_count(d.drawing.parent_path() / "run-150.pdf"), 1);
}

// A one-page drawing's image takes the drawing's own name without a page suffix.
TEST(Export, ASinglePageDrawingGivesTheDrawingsName) {
    Drawing d({"Visio", "visio_2_png"}, {{"Page-1", demo_page(), false}});
    const fs::path folder = d.drawing.parent_path();
    EXPECT_TRUE(fs::exists(folder / "run-150.png"));
    EXPECT_FALSE(fs::exists(folder / "run-150.pdf"));  // rendered from a PDF that is not kept
    // The intermediate PDF is not announced, because no PDF export was asked for.
    EXPECT_FALSE(d.sink.has_prefix("Creating PDF"));
}

// PATH is pointed at an empty directory so that the converters cannot be found. The original PATH
// is restored right after the fixture is built, before any check runs.
TEST(Export, WithoutLibreOfficeTheDrawingIsStillMade) {
    TempDir empty;
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", empty.path.c_str(), 1);
    Drawing d({"Visio", "visio_2_pdf", "visio_2_png"}, {{"Page-1", demo_page(), false}});
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(fs::exists(d.drawing));
    EXPECT_TRUE(d.sink.has("Created Visio diagram run-150.vsdx."));
    EXPECT_TRUE(d.sink.has("Error creating PDF or PNG for " + d.drawing.string()));
    EXPECT_FALSE(d.sink.has("Created PDF of run-150.vsdx"));
    // The drawing is made; the export's failure is the outcome's, as its line said.
    EXPECT_EQ(d.made->files(), std::vector<fs::path>{d.drawing});
    EXPECT_EQ(d.made->reason(), "Error creating PDF or PNG for " + d.drawing.string());
    EXPECT_TRUE(d.made->reported());
}

// The drawing opener is global. The previous opener is kept and put back at the end so that other
// tests keep the default behaviour.
TEST(Open, UsesTheOpenerAndReportsItsFailure) {
    std::vector<fs::path> opened;
    DrawingOpener previous = set_drawing_opener([&](const fs::path& p) { opened.push_back(p); });
    {
        Drawing d({"Visio", "visio_open"}, {{"Page-1", demo_page(), false}});
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], d.drawing);
        EXPECT_TRUE(d.sink.has("Opening run-150.vsdx in Visio."));
    }
    // An opener that throws must not undo the drawing. The file still counts as made, and the
    // error becomes the reason.
    set_drawing_opener([](const fs::path&) { throw std::runtime_error("no handler"); });
    {
        Drawing d({"Visio", "visio_open"}, {{"Page-1", demo_page(), false}});
        // The expected text must match the logged message exactly as it is spelled.
        EXPECT_TRUE(d.sink.has("Error Openning " + d.drawing.string()));
        EXPECT_TRUE(d.made->made_file());
        EXPECT_EQ(d.made->reason(), "Error Openning " + d.drawing.string());
    }
    set_drawing_opener(std::move(previous));
}

}  // namespace
}  // namespace tw
