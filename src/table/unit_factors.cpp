#include "table/unit_factors.h"

namespace tw {

const UnitFactor IP_TO_SI[12] = {
    {"Btu/h", 0.2930711},      {"Btu/s", 1055.056},  {"Btu/s-train", 1.055056}, {"Btu/s-ft", 3463.123},
    {"fpm", 0.00508},          {"ft", 0.3048},       {"IN. WG", 249.08976},     {"kcfm", 0.471947},
    {"lbs", 0.004448222},      {"lbs/motor", 4.448222}, {"mph", 1.609344},      {"mph/s", 0.447},
};

const UnitFactor* ip_to_si(std::string_view ip_unit) {
    for (const UnitFactor& u : IP_TO_SI)
        if (u.ip_unit == ip_unit) return &u;
    return nullptr;
}

}  // namespace tw
