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

}  // namespace tw
