// Printouts whose banner carries no version marker: the unit system comes from
// the units their input-verification forms print in.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "printout_text.h"
#include "test_support.h"

namespace tw {
namespace {

struct Capture : StatusSink {
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
    bool said(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Removes every line holding `part`.
std::string without_lines(const std::string& text, const std::string& part) {
    std::string out;
    size_t a = 0;
    while (a < text.size()) {
        size_t b = text.find('\n', a);
        b = b == std::string::npos ? text.size() : b + 1;
        if (text.substr(a, b - a).find(part) == std::string::npos) out += text.substr(a, b - a);
        a = b;
    }
    return out;
}

TEST(UnitsWithoutMarker, BannersOfTheirOwnInBothUnitSystems) {
    const std::string ip = test::read_file(test::data_dir() / "units_unknown_banner_ip.PRN");
    const std::string si = test::read_file(test::data_dir() / "units_unknown_banner_si.PRN");
    // Neither banner holds a version marker.
    for (const std::string* t : {&ip, &si}) {
        for (const char* marker : {"SES VER 4.", "VERSION 6", "Version 4.10", "OpenSES", "VERSION 4.1"})
            EXPECT_EQ(t->find(marker), std::string::npos) << marker;
    }
    struct C {
        const char* name;
        std::string text;
        const char* version;
        double airflow;      // SSA of segment 1, as stored
        bool actual;         // Actual_Airflow_TW computed (ambient temperature found)
    } cases[] = {
        {"IP: ambient in DEG F", ip, "IP", 100.0, true},
        {"SI: ambient in DEG C", si, "SI", 100.0, true},
        // Without the ambient line the airflow unit of the forms decides.
        {"IP: CFM in the forms", without_lines(ip, "AMBIENT AIR DRY-BULB"), "IP", 100.0, false},
        {"SI: M3/S in the forms", without_lines(si, "AMBIENT AIR DRY-BULB"), "SI", 100.0, false},
        // Nothing to decide by: SI, as before.
        {"no units at all", without_lines(without_lines(ip, "AMBIENT AIR DRY-BULB"), "DESIGN AIRFLOW"), "SI",
         100000.0, false},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        test::PrintoutText text(c.text);
        EXPECT_EQ(select_version(text.lines), c.version);
        Capture cap;
        ParseResult r = parse_buffer(c.text, "banner.PRN", &cap, Conversion::None);
        EXPECT_EQ(r.meta.text("ses_version"), c.version);
        const ResultTable& ssa = r.data.at("SSA");
        EXPECT_DOUBLE_EQ(ssa.col("Airflow").f[0], c.airflow);
        const ResultTable& sst = r.data.at("SST");
        if (c.actual) {
            // 86 degF in 100 kcfm at 68 degF ambient and 30 degC in 100 m3/s at
            // 20 degC both give 103.411: each with its own absolute scale.
            EXPECT_NEAR(sst.col("Actual_Airflow_TW").f[0], 103.411, 0.0005);
        }
    }
}

TEST(UnitsWithoutMarker, ConversionToTheOtherSystemIsAccepted) {
    struct C {
        const char* file;
        Conversion conversion;
        const char* converted;
        double airflow;  // segment 1 after conversion
    } cases[] = {
        {"units_unknown_banner_ip.PRN", Conversion::IpToSi, "SI from IP", 47.1947},
        {"units_unknown_banner_si.PRN", Conversion::SiToIp, "IP from SI", 211.888},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.file);
        Capture cap;
        ParseResult r = parse_file(test::data_dir() / c.file, &cap, c.conversion);
        EXPECT_EQ(r.meta.text("ses_version"), c.converted);
        EXPECT_FALSE(cap.said("already in that unit"));
        EXPECT_NEAR(r.data.at("SSA").col("Airflow").f[0], c.airflow, 0.001);
    }
}

TEST(UnitsWithoutMarker, MarkersStillDecideFirst) {
    // A marker in the banner wins over the units of the forms.
    std::string ip = test::read_file(test::data_dir() / "units_unknown_banner_ip.PRN");
    const std::string banner = "SES VER 204.5";
    ip.replace(ip.find(banner), banner.size(), "VERSION 6.0  ");
    test::PrintoutText text(ip);
    EXPECT_EQ(select_version(text.lines), "SI");
}

TEST(UnitsWithoutMarker, UnitLinesOfTheForms) {
    struct C {
        const char* line;
        std::optional<std::string> version;
    } cases[] = {
        {"AMBIENT AIR DRY-BULB TEMPERATURE                      68.0   DEG F           FORM 1F\n", "IP"},
        {"AMBIENT AIR DRY-BULB TEMPERATURE                      20.0   DEG C\n", "SI"},
        {"AMBIENT AIR DRY-BULB TEMPERATURE                      -5.0   DEG  C\n", "SI"},
        {"MORNING AMBIENT AIR DRY-BULB TEMPERATURE              20.0   DEG C\n", std::nullopt},
        {"AMBIENT AIR DRY-BULB TEMPERATURE                      20.0\n", std::nullopt},
        {"   FLOW RATE  ( CFM )\n", "IP"},
        {"   (CFM)    (FPM)\n", "IP"},
        {"   FLOW RATE  (M3/S)\n", "SI"},
        {"                  (M**3/S)   (M/S)\n", "SI"},
        {"   A TITLE NAMING CFMX AND XCFM\n", std::nullopt},
    };
    for (const C& c : cases) {
        std::string s = c.line;
        test::PrintoutText text(s);
        EXPECT_EQ(version_from_units(text.lines), c.version) << c.line;
    }
    // Only the forms count: units after the first time line do not decide.
    std::string after = "TIME      0.00 SECONDS   1 TRAIN(S)\n   (CFM)\n";
    test::PrintoutText t2(after);
    EXPECT_EQ(version_from_units(t2.lines), std::nullopt);
    // The ambient line decides before an airflow unit printed earlier.
    std::string both = "   (M3/S)\nAMBIENT AIR DRY-BULB TEMPERATURE     68.0   DEG F\n";
    test::PrintoutText t3(both);
    EXPECT_EQ(version_from_units(t3.lines), "IP");
}

}  // namespace
}  // namespace tw
