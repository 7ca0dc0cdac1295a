// The factors between IP and SI units, keyed by the IP unit text of the
// column catalogue.
#pragma once

#include <string_view>

namespace tw {

struct UnitFactor {
    std::string_view ip_unit;
    double factor;  // IP value * factor = SI value
};
extern const UnitFactor IP_TO_SI[12];
const UnitFactor* ip_to_si(std::string_view ip_unit);  // nullptr when not a key

// The factors of the input tables' units that IP_TO_SI lacks (area, force,
// mass, pressure, density, ...), or whose IP unit text IP_TO_SI converts
// into another SI unit (roughness: ft into mm), keyed by both unit texts.
struct UnitPairFactor {
    std::string_view ip_unit;
    std::string_view si_unit;
    double factor;  // IP value * factor = SI value
};
extern const UnitPairFactor IP_TO_SI_PAIRS[15];
// The factor from `ip_unit` to `si_unit`: the pair's, else IP_TO_SI's for
// the IP unit; nullptr when neither has one.
const double* unit_factor(std::string_view ip_unit, std::string_view si_unit);

}  // namespace tw
