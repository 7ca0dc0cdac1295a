// The unit state of a set of results and its stored text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/units.h"

namespace tw {
namespace {

TEST(UnitState, StoredTextsAndBack) {
    struct Case {
        const char* text;
        UnitState state;
        bool ip;
    } cases[] = {
        {"SI", UnitState::SI, false},
        {"IP", UnitState::IP, true},
        {"SI from IP", UnitState::SIFromIP, false},
        {"IP from SI", UnitState::IPFromSI, true},
        {"Unconfirmed", UnitState::Unconfirmed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unit_state_from_text(c.text), c.state);
        EXPECT_EQ(unit_state_text(c.state), c.text);
        EXPECT_EQ(holds_ip_units(c.state), c.ip);
        const SesVersion from_text(c.text), from_state(c.state);
        EXPECT_EQ(from_text.state(), c.state);
        EXPECT_EQ(from_state.text(), c.text);
        EXPECT_EQ(from_text, from_state);
    }
}

TEST(UnitState, AnyOtherTextIsKeptVerbatimAndHoldsSi) {
    // Texts close to a stored text are not that text: no trimming, no case
    // folding, no partial match.
    for (const char* text : {"", "si", "ip", "IP ", " SI", "SI from ip", "IP from SI.", "Unconfirmed results",
                             "Metric (site survey)", "\xC2\xB0" "F"}) {
        SCOPED_TRACE(std::string("[") + text + "]");
        EXPECT_EQ(unit_state_from_text(text), UnitState::Other);
        const SesVersion v(text);
        EXPECT_EQ(v.state(), UnitState::Other);
        EXPECT_EQ(v.text(), text);
        EXPECT_FALSE(v.holds_ip_units());
        std::ostringstream shown;
        shown << v;
        EXPECT_EQ(shown.str(), text);
    }
    EXPECT_EQ(unit_state_text(UnitState::Other), "");
    // Two other texts are two values.
    EXPECT_FALSE(SesVersion("ip") == SesVersion("si"));
    EXPECT_FALSE(SesVersion("ip") == SesVersion(UnitState::IP));
}

}  // namespace
}  // namespace tw
