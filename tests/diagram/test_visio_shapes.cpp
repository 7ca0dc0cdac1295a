// Shape updating on generated pages: every text, arrowhead, colour,
// transparency and flip that the results of one time give.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagram/TW_visio_shapes.h"
#include "diagram/TW_visio_xml.h"
#include "diagram_support.h"

namespace tw {
namespace {

using namespace tw::test;

// The marked shape whose row `row` has the segment cell `v`.
pugi::xml_node marked(pugi::xml_node root, const std::string& row, const std::string& v) {
    // Walks the whole page depth-first and stops at the first Row whose N attribute is `row` and
    // whose first Cell has V equal to `v`. If no row matches, find_node gives an empty node, and
    // both parent() calls keep it empty, so callers can check the result with ASSERT_TRUE.
    pugi::xml_node r = root.find_node([&](pugi::xml_node n) {
        // Only the row's first Cell is compared, so this helper fits rows whose segment number is
        // their first cell. Tunnel rows are matched by the cell's N attribute instead.
        return std::strcmp(n.name(), "Row") == 0 && row == n.attribute("N").value() &&
               v == n.child("Cell").attribute("V").value();
    });
    // Goes up from the Row through its Section to the owning Shape, which is the node the text and
    // arrow lookups search under.
    return r.parent().parent();
}

// Each test makes a fresh Page, so the document and the sink hold only what one update produced.
// No lines or reasons carry over between cases.
struct Page {
    pugi::xml_document doc;
    // Collects the failure lines in `lines` and, one for one in the same order, their texts in
    // `reasons`.
    Lines sink;
    pugi::xml_node root() { return doc.document_element(); }
};

// Updates the page and reads the written text back, so what is checked is
// what a drawing holds.
void update(Page& p, const std::vector<std::string>& shapes, double time, bool wall = true,
            const char* version = "SI") {
    // Passing `wall` as false gives results without wall temperatures. TemperatureTexts uses this
    // to expect the "Wall Temp?" text.
    Results r = sample_results("/runs/run.OUT", wall);
    // A null version removes the ses_version entry entirely. TitleTexts expects this to add "Error
    // checking SES version" to the sink while the name stays plain.
    if (version) r.meta.set_ses_version(SesVersion(version));
    else r.meta.erase("ses_version");
    // A shape that cannot be updated is reported to the sink and the rest of the page still
    // updates. A time missing from the results instead throws; see ATimeTheResultsLackEndsThePage.
    PageTree tree = emod_visXML(page_contents(shapes), r.data, "run", time, r.meta, &p.sink);
    // The page is serialised and then parsed back, so each check reads the text a drawing file
    // would hold, including the namespace handling on writing.
    const std::string written = serialise_page_part(*tree);
    // parse_ws_pcdata keeps text nodes made only of whitespace, so they are not dropped when the
    // page is read back. ASSERT_TRUE here ends only this void helper; the calling test goes on and
    // its own checks then fail on the empty document.
    ASSERT_TRUE(p.doc.load_string(written.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
}

// Holds one segment's expected shown text and its expected EndArrow and BeginArrow cell values.
struct FlowCase {
    std::string seg;
    std::string text;
    std::string end, begin;
};

TEST(Shapes, AirflowTextAndArrowheadsFollowTheSignedValue) {
    // The text is the flow's magnitude to one decimal. A negative flow expects EndArrow 0 and
    // BeginArrow 5; zero and positive flows expect the reverse. For example, -12.46 shows "12.5"
    // with its begin arrow set. Segment 99 gets the placeholder text and the positive arrows.
    const std::vector<FlowCase> cases = {
        {"1", "12.5", "0", "5"},       // -12.46
        {"2", "0.0", "5", "0"},        // 0.0
        {"3", "35.4", "5", "0"},       // 35.35 stored above
        {"5", "0.1", "5", "0"},        // 0.15 stored below
        {"6", "1.0", "0", "5"},        // -1.0
        {"99", "Airflow?", "5", "0"},  // no results
    };
    std::vector<std::string> shapes;
    // The second argument grows with k, so no two shapes on the page share it.
    for (size_t k = 0; k < cases.size(); ++k) shapes.push_back(airflow_shape(cases[k].seg, 1.0 + k, 1));
    Page p;
    update(p, shapes, 150);
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.seg);
        pugi::xml_node s = marked(p.root(), "Airflow_PK02", c.seg);
        ASSERT_TRUE(s);
        EXPECT_EQ(text_of(shape_named(s, "airflow_text_PK02")), c.text);
        EXPECT_EQ(cell_v(shape_named(s, "Arrow_PK02"), "EndArrow"), c.end);
        EXPECT_EQ(cell_v(shape_named(s, "Arrow_PK02"), "BeginArrow"), c.begin);
    }
    // None of the cases is a failure, not even the segment with no results, so nothing reaches the
    // sink.
    EXPECT_TRUE(p.sink.lines.empty());
}

// One airflow shape holds "12.0" and one tunnel shape holds "7.5"; both must fail. The
// whole-number segment and the shape with no value must still be updated.
TEST(Shapes, ADecimalSegmentFailsOnlyThatShape) {
    Page p;
    update(p, {airflow_shape("12.0", 1, 1), airflow_shape("1", 2, 1), airflow_shape(std::nullopt, 3, 1),
               tunnel_shape("7.5", 4, 1)},
           150);
    // The failure's words, then the shape's name and the segment value it holds;
    // the failure's own text is the reason behind the line.
    EXPECT_EQ(p.sink.lines, (std::vector<std::string>{
                                R"(Error updating airflow_PK02 (shape "Airflow", segment value "12.0"))",
                                R"(Error Updating Tunnel Segment (shape "Tunnel", segment value "7.5"))"}));
    // The reasons follow the page order of the failing shapes, matching the lines above one for
    // one.
    EXPECT_EQ(p.sink.reasons, (std::vector<std::string>{"not a whole number: 12.0", "not a whole number: 7.5"}));
    // A shape that failed shows "?", which is distinct from the "Airflow?" text for a segment
    // without results.
    EXPECT_EQ(text_of(shape_named(marked(p.root(), "Airflow_PK02", "12.0"), "airflow_text_PK02")), "?");
    EXPECT_EQ(text_of(shape_named(marked(p.root(), "Airflow_PK02", "1"), "airflow_text_PK02")), "12.5");
    // A segment cell without a value matches no segment.
    pugi::xml_node no_v = p.root().find_node([](pugi::xml_node n) {
        return std::strcmp(n.name(), "Row") == 0 && std::string("Airflow_PK02") == n.attribute("N").value() &&
               !n.child("Cell").attribute("V");
    });
    EXPECT_EQ(text_of(shape_named(no_v.parent().parent(), "airflow_text_PK02")), "Airflow?");
}

TEST(Shapes, MissingArrowCellsAreMade) {
    Page p;
    // The false fourth argument builds the shape without the arrow cells. Segment 1's flow is
    // negative, so the new cells must carry the reversed-arrow values.
    update(p, {airflow_shape("1", 1, 1, false)}, 150);
    pugi::xml_node arrow = shape_named(p.root(), "Arrow_PK02");
    EXPECT_EQ(cell_v(arrow, "EndArrow"), "0");
    EXPECT_EQ(cell_v(arrow, "BeginArrow"), "5");
    // New cells stand before the shape's sections, as the schema orders them.
    EXPECT_STREQ(arrow.child("Section").previous_sibling().name(), "Cell");
}

// Segment 77 has no velocity, so it expects the "Velocity?" placeholder rather than a failure
// line.
TEST(Shapes, VelocityShowsTheAbsoluteSpeed) {
    Page p;
    // A velocity shape with a negative value also sets the begin arrow, as the airflow shapes do.
    update(p, {velocity_shape("1", 1, 1), velocity_shape("2", 2, 1), velocity_shape("77", 3, 1)}, 150);
    pugi::xml_node v1 = marked(p.root(), "Velocity_PK02", "1");
    EXPECT_EQ(text_of(shape_named(v1, "velocity_text_PK02")), "3.2");  // -3.25, half to even
    EXPECT_EQ(cell_v(shape_named(v1, "Arrow_PK02"), "BeginArrow"), "5");
    EXPECT_EQ(text_of(shape_named(marked(p.root(), "Velocity_PK02", "2"), "velocity_text_PK02")), "0.1");
    EXPECT_EQ(text_of(shape_named(marked(p.root(), "Velocity_PK02", "77"), "velocity_text_PK02")), "Velocity?");
}

TEST(Shapes, TemperatureTexts) {
    // Runs once with wall temperatures in the results and once without. The shown air temperature
    // and airflow must not depend on that.
    for (bool wall : {true, false}) {
        SCOPED_TRACE(wall);
        Page p;
        // The arguments are segment, then subsegment, then two position numbers. The third shape
        // points at subsegment 9 of segment 1.
        update(p, {temperature_shape("1", "1", 1, 2), temperature_shape("2", "1", 3, 2),
                   temperature_shape("1", "9", 5, 2)},
               150, wall);
        pugi::xml_node t1 = marked(p.root(), "Temperature_seg_PK02", "1");
        EXPECT_EQ(text_of(shape_named(t1, "airflow_text_PK02")), "12.5");
        EXPECT_EQ(cell_v(shape_named(t1, "Arrow_PK02"), "EndArrow"), "0");
        EXPECT_EQ(text_of(shape_named(t1, "air_temp_text_PK02")), "35.2\u00B0");
        // Matching NumberTexts, temperature_text(-0.04) gives "-0.0°": a small negative keeps its
        // sign after rounding.
        EXPECT_EQ(text_of(shape_named(t1, "wall_temp_text_PK02")), wall ? "-0.0\u00B0" : "Wall Temp?");
        EXPECT_EQ(text_of(shape_named(t1, "actual_airflow_text_PK02")), "7.2");
        pugi::xml_node t2 = marked(p.root(), "Temperature_seg_PK02", "2");
        EXPECT_EQ(text_of(shape_named(t2, "air_temp_text_PK02")), "Air Temp?");  // empty cell
        EXPECT_EQ(text_of(shape_named(t2, "wall_temp_text_PK02")), wall ? "15.0\u00B0" : "Wall Temp?");
        // Segment 1 has no subsegment 9: all three texts unknown, airflow shown.
        pugi::xml_node sub9 = p.root().find_node([](pugi::xml_node n) {
            // The row is picked out by the temperature_sub_PK02 name and the value "9", because
            // its shape has the same segment row value as the first shape.
            return std::strcmp(n.name(), "Row") == 0 && std::string("temperature_sub_PK02") == n.attribute("N").value() &&
                   std::string("9") == n.child("Cell").attribute("V").value();
        }).parent().parent();
        // The airflow comes from the segment, so it is still known when the subsegment is not.
        EXPECT_EQ(text_of(shape_named(sub9, "airflow_text_PK02")), "12.5");
        EXPECT_EQ(text_of(shape_named(sub9, "air_temp_text_PK02")), "Air Temp?");
        EXPECT_EQ(text_of(shape_named(sub9, "actual_airflow_text_PK02")), "Actual Flow?");
        // An unknown segment or subsegment only gives placeholder texts, never a failure line.
        EXPECT_TRUE(p.sink.lines.empty());
    }
}

TEST(Shapes, TunnelSegmentsShowFireAndTrain) {
    struct Case {
        std::string seg, fire, train, text;
    };
    // Each fire and train value is the expected transparency written to both the foreground and
    // background fill cells. Segment 9 is not in the results and expects 0.75 in all four cells.
    const std::vector<Case> cases = {
        {"2", "0", "1", "0.0"},       // active fire, no train
        {"3", "1", "1", "35.4"},      // fire only from 151
        {"4", "1", "0", "150.0"},     // the train's front
        {"5", "1", "0", "0.1"},       // the train's back (listed as -5)
        {"6", "1", "1", "1.0"},       // beyond the front
        {"9", "0.75", "0.75", "Airflow?"},
    };
    std::vector<std::string> shapes;
    // Spaced by 1.5 per case, so each shape's position number differs.
    for (size_t k = 0; k < cases.size(); ++k) shapes.push_back(tunnel_shape(cases[k].seg, 1.0 + 1.5 * k, 2));
    Page p;
    update(p, shapes, 150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seg);
        pugi::xml_node s = p.root().find_node([&](pugi::xml_node n) {
            // Tunnel rows are matched by the cell whose N is "Value" rather than by the first
            // cell, as marked() would do.
            return std::strcmp(n.name(), "Row") == 0 && std::string("Tunnel_Segment_PK01") == n.attribute("N").value() &&
                   c.seg == n.find_child_by_attribute("Cell", "N", "Value").attribute("V").value();
        }).parent().parent();
        ASSERT_TRUE(s);
        EXPECT_EQ(cell_v(shape_named(s, "Fire"), "FillForegndTrans"), c.fire);
        EXPECT_EQ(cell_v(shape_named(s, "Fire"), "FillBkgndTrans"), c.fire);
        EXPECT_EQ(cell_v(shape_named(s, "Train"), "FillForegndTrans"), c.train);
        EXPECT_EQ(cell_v(shape_named(s, "Train"), "FillBkgndTrans"), c.train);  // made where missing
        EXPECT_EQ(text_of(shape_named(s, "airflow_text_PK02")), c.text);
    }
    EXPECT_TRUE(p.sink.lines.empty());
}

TEST(Shapes, Dampers) {
    Page p;
    // The third damper is built without its Damper_Closed_Lines group, which is the case expected
    // to fail.
    update(p, {damper_shape("1", 1, 1), damper_shape("3", 2, 1), damper_shape("2", 3, 1, false)}, 150);
    pugi::xml_node closed = marked(p.root(), "Damper_Segment", "1");
    EXPECT_EQ(text_of(shape_named(closed, "PK01_Damper_Position")), "CLOSED");
    pugi::xml_node lines = shape_named(closed, "Damper_Closed_Lines");
    int n = 0;
    // Each member shape of the closed-lines group must get both the red value and the THEMEGUARD
    // formula.
    for (pugi::xml_node l : lines.child("Shapes").children("Shape")) {
        ++n;
        EXPECT_EQ(cell_v(l, "LineColor"), "#FF0000");
        EXPECT_EQ(cell_v(l, "LineColor", "F"), "THEMEGUARD(RGB(255,0,0))");
    }
    // The group holds two member lines, and the loop must have checked both.
    EXPECT_EQ(n, 2);
    // The group itself keeps its colour.
    EXPECT_EQ(cell_v(lines, "LineColor"), "#000000");
    pugi::xml_node unknown = marked(p.root(), "Damper_Segment", "3");
    EXPECT_EQ(text_of(shape_named(unknown, "PK01_Damper_Position")), "STATUS?");
    // For a damper whose status is unknown, only the group's last member is checked, for the value
    // "#ffff00".
    EXPECT_EQ(cell_v(shape_named(unknown, "Damper_Closed_Lines").child("Shapes").last_child(), "LineColor"),
              "#ffff00");
    // Without the lines: the text is set, then the shape fails alone.
    EXPECT_EQ(p.sink.lines, std::vector<std::string>{R"(Error Updating Damper (shape "Damper", segment value "2"))"});
    EXPECT_EQ(p.sink.reasons, std::vector<std::string>{"the damper has no Damper_Closed_Lines"});
    EXPECT_EQ(text_of(shape_named(marked(p.root(), "Damper_Segment", "2"), "PK01_Damper_Position")), "OPEN");
}

TEST(Shapes, FansOnOffAndUnknown) {
    struct Case {
        double time;
        std::string seg, pattern, colour, begin, end;
    };
    // "At its on time" and "at its off time" both expect off: a fan counts as on only strictly
    // between the two. Fan 5 is not in the fan table, so it keeps pattern 1 with white blades and
    // a begin arrow.
    const std::vector<Case> cases = {
        {150, "1", "1", "#00b050", "0", "1"},  // on, supply
        {150, "2", "1", "#00b050", "1", "0"},  // on, exhaust
        {100, "1", "0", "#ffffff", "0", "0"},  // at its on time: off
        {200, "1", "0", "#ffffff", "0", "0"},  // at its off time: off
        {150, "3", "0", "#ffffff", "0", "0"},  // after its off time
        {150, "5", "1", "#ffffff", "1", "0"},  // not in the fan table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seg + " at " + std::to_string(c.time));
        // Each case has its own time, so each gets a fresh page and sink.
        Page p;
        update(p, {fan_shape(c.seg, 1, 1)}, c.time);
        pugi::xml_node blades = shape_named(p.root(), "Fan_Blades");
        for (pugi::xml_node b : blades.child("Shapes").children("Shape")) {
            EXPECT_EQ(cell_v(b, "FillPattern"), c.pattern);
            EXPECT_EQ(cell_v(b, "FillForegnd"), c.colour);
        }
        pugi::xml_node centre = shape_named(p.root(), "Fan_center_line");
        EXPECT_EQ(cell_v(centre, "BeginArrow"), c.begin);
        EXPECT_EQ(cell_v(centre, "EndArrow"), c.end);
        EXPECT_TRUE(p.sink.lines.empty());
    }
}

TEST(Shapes, AFanDirectionWithoutPresetFailsAfterTheBlades) {
    Page p;
    // The blades are coloured before the direction style is looked up. So a direction with no
    // preset leaves green blades and an untouched centre line, and the later airflow shape is
    // still updated.
    update(p, {fan_shape("4", 1, 1), airflow_shape("1", 3, 1)}, 150);
    EXPECT_EQ(p.sink.lines, std::vector<std::string>{R"(Error Updating Fan (shape "Fan", segment value "4"))"});
    EXPECT_EQ(p.sink.reasons, std::vector<std::string>{"no style for the fan direction 2"});
    EXPECT_EQ(cell_v(shape_named(p.root(), "Fan_Blades").child("Shapes").first_child(), "FillForegnd"), "#00b050");
    EXPECT_EQ(cell_v(shape_named(p.root(), "Fan_center_line"), "EndArrow"), "0");  // untouched
    EXPECT_EQ(text_of(shape_named(p.root(), "airflow_text_PK02")), "12.5");
}

TEST(Shapes, JetFans) {
    struct Case {
        std::string seg, shell, pos, neg;
    };
    // The shell fill shows on or off. The arrow line colours show direction: the black arrow is
    // the one pointing with the discharge, so a discharge of -30 swaps them.
    const std::vector<Case> cases = {
        {"1", "#00b050", "#ffffff", "#000000"},  // on, discharge -30: reversed
        {"2", "#00b050", "#000000", "#ffffff"},  // on, positive
        {"3", "#ffffff", "#000000", "#ffffff"},  // at its on time: off, positive arrow
        {"8", "#ffffff", "#000000", "#ffffff"},  // no jet fan there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seg);
        Page p;
        update(p, {jet_fan_shape(c.seg, 1, 1)}, 150);
        EXPECT_EQ(cell_v(shape_named(p.root(), "jet_fan_outter_shell"), "FillForegnd"), c.shell);
        EXPECT_EQ(cell_v(shape_named(p.root(), "Arrow_positive"), "LineColor"), c.pos);
        EXPECT_EQ(cell_v(shape_named(p.root(), "Arrow_negative"), "LineColor"), c.neg);
        EXPECT_TRUE(p.sink.lines.empty());
    }
}

TEST(Shapes, Pressures) {
    Page p;
    // The true fourth argument builds the shape with an existing Character section. The other two
    // are built without one.
    update(p, {pressure_shape("1", 1, 1, true), pressure_shape("2", 2, 1, false), pressure_shape("3", 3, 1, false)},
           150);
    // A pressure of -12.5 gives "12\nPA", because an exact half rounds to even, and a negative
    // pressure sets FlipX to 1.
    pugi::xml_node neg = marked(p.root(), "Pressure_Segment", "1");
    EXPECT_EQ(text_of(neg), "12\nPA");
    EXPECT_EQ(cell_v(neg, "FlipX"), "1");
    EXPECT_EQ(cell_v(neg, "FillPattern"), "1");
    EXPECT_EQ(cell_v(neg, "LineColor"), "#000000");
    // The existing Character row 0 keeps its other cells; its Color changes.
    int sections = 0;
    // Counts the Character sections, to show the existing section is reused and no second one is
    // added.
    for (pugi::xml_node s : neg.children("Section")) sections += std::string("Character") == s.attribute("N").value();
    EXPECT_EQ(sections, 1);
    EXPECT_EQ(cell_v(neg, "Color"), "#ffffff");
    EXPECT_EQ(cell_v(neg, "Color", "F"), "THEMEGUARD(RGB(0,0,0))");
    EXPECT_EQ(cell_v(neg, "Size"), "0.1");
    pugi::xml_node pos = marked(p.root(), "Pressure_Segment", "2");
    EXPECT_EQ(text_of(pos), "14\nPA");
    EXPECT_EQ(cell_v(pos, "FlipX"), "0");
    EXPECT_EQ(cell_v(pos, "Color"), "#ffffff");  // section made
    // Segment 3 has no pressure, so it expects empty text, no fill pattern and a white line.
    pugi::xml_node none = marked(p.root(), "Pressure_Segment", "3");
    EXPECT_EQ(text_of(none), "");
    EXPECT_EQ(cell_v(none, "FillPattern"), "0");
    EXPECT_EQ(cell_v(none, "LineColor"), "#ffffff");
    EXPECT_EQ(cell_v(none, "Color"), "<none>");
}

TEST(Shapes, TitleTexts) {
    struct Case {
        const char* version;
        std::string name;
        std::vector<std::string> lines;
    };
    // The version text selects the suffix the run name takes. With no version the name stays "run"
    // and one error line is expected.
    const std::vector<Case> cases = {{"SI", "run", {}},
                                     {"SI from IP", "run_SI", {}},
                                     {"IP from SI", "run_IP", {}},
                                     {nullptr, "run", {"Error checking SES version"}}};
    for (const Case& c : cases) {
        Page p;
        update(p, {title_shape("PK01_SimNam", 1, 5), title_shape("PK01_FileTime", 1, 4.6),
                   title_shape("PK01_SimTime", 1, 4.2), title_shape("PK01_SimNam", 4, 5)},
               150, true, c.version);
        EXPECT_EQ(text_of(shape_named(p.root(), "PK01_SimNam")), c.name);
        // The second SimNam shape is picked out by its PinX of 4, so every copy of a title field
        // is checked, not only the first.
        EXPECT_EQ(text_of(p.root().find_node([](pugi::xml_node n) {
                      return std::string("PK01_SimNam") == n.attribute("Name").value() &&
                             std::string("4") == n.find_child_by_attribute("Cell", "N", "PinX").attribute("V").value();
                  })),
                  c.name);
        // The file time comes from the results' metadata, and the simulation time is the requested
        // time to one decimal.
        EXPECT_EQ(text_of(shape_named(p.root(), "PK01_FileTime")), "2024-05-06, 07:08:09");
        EXPECT_EQ(text_of(shape_named(p.root(), "PK01_SimTime")), "150.0");
        EXPECT_EQ(p.sink.lines, c.lines);
    }
}

// Time 151 is not in the sample results. Unlike a failing shape, this throws out of emod_visXML
// instead of writing to the sink.
TEST(Shapes, ATimeTheResultsLackEndsThePage) {
    Results r = sample_results("/runs/run.OUT");
    Lines sink;
    EXPECT_THROW(emod_visXML(page_contents({airflow_shape("1", 1, 1)}), r.data, "run", 151, r.meta, &sink),
                 std::exception);
}

TEST(Shapes, TrainsWithoutRouteStationingLeaveTheTunnelShapesWorking) {
    Results r = sample_results("/runs/run.OUT");
    // A form_8f_segment entry set to std::monostate leaves the trains without route stationing.
    // Airflow and fire must still be shown without any failure line.
    r.meta.set("form_8f_segment", std::monostate{});  // the form could not be read
    Lines sink;
    PageTree tree = emod_visXML(page_contents({tunnel_shape("2", 1, 1), tunnel_shape("4", 3, 1)}), r.data, "run",
                                150, r.meta, &sink);
    EXPECT_TRUE(sink.lines.empty());
    // The returned tree is searched directly, without serialising and parsing it back.
    pugi::xml_node four = tree->document_element().find_node([](pugi::xml_node n) {
        return std::string("Tunnel_Segment_PK01") == n.attribute("N").value() &&
               std::string("4") == n.child("Cell").attribute("V").value();
    }).parent().parent();
    // With no train status, the train is expected to stay hidden, with a transparency of 1.
    EXPECT_EQ(cell_v(shape_named(four, "Train"), "FillForegndTrans"), "1");  // no train status
    EXPECT_EQ(text_of(shape_named(four, "airflow_text_PK02")), "150.0");
}

// ---- element operations ----

TEST(ElementOps, TextKeepsWhatFollowsChildElements) {
    // Three cases: Text with leading words before a child, Text that starts with a child, and a
    // shape with no Text, placed between a Section and its member Shapes.
    PageTree t = parse_page_part(
        "<PageContents xmlns='http://schemas.microsoft.com/office/visio/2012/main'><Shapes>"
        "<Shape ID='1'><Text>old<cp IX='0'/>tail</Text></Shape>"
        "<Shape ID='2'><Text><cp IX='0'/>tail</Text></Shape>"
        "<Shape ID='3'><Section N='Geometry'/><Shapes/></Shape></Shapes></PageContents>");
    pugi::xml_node shapes = t->document_element().child("Shapes");
    pugi::xml_node s1 = shapes.first_child(), s2 = s1.next_sibling(), s3 = s2.next_sibling();
    // PK02_text replaces only the leading text of Text. The cp child and the tail after it stay,
    // as the checks below expect.
    PK02_text("new", s1);
    PK02_text("new", s2);
    PK02_text("made", s3);
    // An empty node is accepted and changes nothing. By contrast, update_shape_PK01 throws on an
    // empty node.
    PK02_text("nothing", pugi::xml_node());
    const std::string out = serialise_page_part(*t);
    EXPECT_NE(out.find("<Text>new<cp IX=\"0\"/>tail</Text>"), std::string::npos) << out;
    EXPECT_EQ(out.find("old"), std::string::npos);
    // When Text starts with a child, the new words go in before that child.
    EXPECT_NE(out.find("<Shape ID=\"2\"><Text>new<cp IX=\"0\"/>tail</Text>"), std::string::npos) << out;
    // A new Text stands after the sections and before the member shapes.
    EXPECT_NE(out.find("<Section N=\"Geometry\"/><Text>made</Text><Shapes/>"), std::string::npos) << out;
}

TEST(ElementOps, PresetOnAShapeWithoutTheCellMakesOneCellWithValueAndFormula) {
    PageTree t = parse_page_part("<PageContents xmlns='http://schemas.microsoft.com/office/visio/2012/main'>"
                                 "<Shape ID='1'><Cell N='PinX' V='1'/></Shape></PageContents>");
    pugi::xml_node s = t->document_element().child("Shape");
    // The line_black preset adds a LineColor cell after the existing cells, carrying both its
    // value and its THEMEGUARD formula.
    update_shape_PK01(s, visio_settings::line_black);
    EXPECT_EQ(serialise_page_part(*t).find("<Cell N=\"PinX\" V=\"1\"/><Cell N=\"LineColor\" V=\"#000000\" "
                                           "F=\"THEMEGUARD(RGB(0,0,0))\"/></Shape>") != std::string::npos,
              true);
    // Applying a preset to an empty node throws std::runtime_error.
    EXPECT_THROW(update_shape_PK01(pugi::xml_node(), visio_settings::line_black), std::runtime_error);
}

TEST(ElementOps, NamespacesOnWriting) {
    // The Visio namespace under a prefix, another namespace sharing the
    // prefix r, an extension namespace as an inner default.
    PageTree t = parse_page_part(
        "<?xml version='1.0' encoding='utf-8'?>"
        "<v:PageContents xmlns:v='http://schemas.microsoft.com/office/visio/2012/main' xmlns:r='urn:other' "
        "xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006' mc:Ignorable='mc'>"
        "<v:Shapes><v:Shape ID='1' r:x='1'><v:Rel xmlns:q='http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships' q:id='rId1'/><Ext xmlns='urn:ext' a='1'><Inner/></Ext></v:Shape></v:Shapes>"
        "</v:PageContents>");
    // Queries see the Visio elements without prefix.
    pugi::xml_node shape = t->document_element().child("Shapes").child("Shape");
    ASSERT_TRUE(shape);
    const std::string out = serialise_page_part(*t);
    // Calling rfind with position 0 checks that the written page starts with the XML declaration.
    EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    pugi::xml_document back;
    ASSERT_TRUE(back.load_string(out.c_str()));
    pugi::xml_node root = back.document_element();
    EXPECT_STREQ(root.name(), "PageContents");
    // The Visio namespace is written as the root's default, whatever prefix the input used.
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://schemas.microsoft.com/office/visio/2012/main");
    // On output, the prefix r is bound to the relationships namespace, so urn:other must move to
    // another prefix.
    EXPECT_STREQ(root.attribute("xmlns:r").value(),
                 "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    EXPECT_STREQ(root.attribute("xmlns:mc").value(), "http://schemas.openxmlformats.org/markup-compatibility/2006");
    pugi::xml_node s = root.child("Shapes").child("Shape");
    // urn:other keeps its meaning under another prefix.
    std::string other_prefix;
    for (pugi::xml_attribute a : root.attributes())
        if (std::string(a.value()) == "urn:other") other_prefix = std::string(a.name()).substr(6);
    ASSERT_FALSE(other_prefix.empty());
    EXPECT_NE(other_prefix, "r");
    EXPECT_STREQ(s.attribute((other_prefix + ":x").c_str()).value(), "1");
    EXPECT_STREQ(s.child("Rel").attribute("r:id").value(), "rId1");
    std::string ext_prefix;
    for (pugi::xml_attribute a : root.attributes())
        if (std::string(a.value()) == "urn:ext") ext_prefix = std::string(a.name()).substr(6);
    ASSERT_FALSE(ext_prefix.empty());
    // The extension namespace, an inner default in the input, is declared on the root under a
    // prefix, and the prefix is used on both of its elements.
    EXPECT_TRUE(s.child((ext_prefix + ":Ext").c_str()).child((ext_prefix + ":Inner").c_str()));
    EXPECT_STREQ(s.child((ext_prefix + ":Ext").c_str()).attribute("a").value(), "1");
}

// Rounding works on the double's exact stored value. 0.15 is stored just below and gives 0.1,
// 35.35 just above gives 35.4, and 35.25 is an exact tie that goes to the even digit. Pressure
// rounds to whole numbers: 12.5 goes to 12, 13.5 to 14, and 0.4 to 0.
TEST(NumberTexts, RoundTheExactBinaryValue) {
    EXPECT_EQ(flow_text(0.15), "0.1");
    EXPECT_EQ(flow_text(35.35), "35.4");
    EXPECT_EQ(flow_text(35.25), "35.2");
    EXPECT_EQ(flow_text(-12.46), "12.5");
    EXPECT_EQ(temperature_text(-0.04), "-0.0\u00B0");
    EXPECT_EQ(temperature_text(35.25), "35.2\u00B0");
    EXPECT_EQ(pressure_text(-12.5), "12\nPA");
    EXPECT_EQ(pressure_text(13.5), "14\nPA");
    EXPECT_EQ(pressure_text(0.4), "0\nPA");
}

}  // namespace
}  // namespace tw
