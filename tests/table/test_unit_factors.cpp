// The factors between IP and SI units.
#include <utility>

#include <gtest/gtest.h>

#include "table/TW_constants.h"
#include "table/unit_factors.h"

using namespace tw;

// Each factor is compared with EXPECT_EQ on doubles, so the stored value must equal the listed
// literal exactly; a change in any last digit fails.
TEST(UnitFactors, FactorsAndDegreeSymbol) {
    EXPECT_EQ(DEGREE_SYMBOL, "\u00B0");
    const std::pair<const char*, double> want[] = {
        {"Btu/h", 0.2930711}, {"Btu/s", 1055.056}, {"Btu/s-train", 1.055056}, {"Btu/s-ft", 3463.123},
        {"fpm", 0.00508},     {"ft", 0.3048},      {"IN. WG", 249.08976},     {"kcfm", 0.471947},
        {"lbs", 0.004448222}, {"lbs/motor", 4.448222}, {"mph", 1.609344},     {"mph/s", 0.447}};
    for (const auto& [unit, f] : want) {
        const UnitFactor* u = ip_to_si(unit);
        ASSERT_NE(u, nullptr) << unit;
        EXPECT_EQ(u->factor, f) << unit;
    }
    // Lookup needs the exact name: a trailing space, or a unit absent from the table such as
    // "amps", yields nullptr.
    EXPECT_EQ(ip_to_si("kcfm "), nullptr);
    EXPECT_EQ(ip_to_si("amps"), nullptr);
}
