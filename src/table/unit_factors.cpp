/*
 * Keeps two static tables of IP-to-SI multipliers and searches them linearly by exact text.
 * ip_to_si matches the IP unit alone, while unit_factor tries the exact (IP, SI) pair first and
 * then falls back to ip_to_si, so "ft" to "mm" gives 304.8 and "ft" with any other SI text gives
 * 0.3048. The returned pointers point into the static arrays.
 */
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

const UnitPairFactor IP_TO_SI_PAIRS[15] = {
    {"ft^2", "m^2", 0.09290304},
    {"cfm", "m^3/s", 0.000471947},
    {"lbf", "N", 4.448222},
    {"lb", "kg", 0.45359237},
    {"tons", "tonnes", 0.90718474},
    {"in. Hg", "kPa", 3.386389},
    {"lb/ft^3", "kg/m^3", 16.01846},
    {"ft", "mm", 304.8},
    {"\u00B0F (difference)", "\u00B0C (difference)", 1.0 / 1.8},
    {"mph/s", "kph/s", 1.609344},
    {"Btu/ft-h-\u00B0F", "W/m-K", 1.730735},
    {"ft^2/h", "m^2/s", 2.58064e-5},
    {"lbs/ton", "N/tonne", 4.903325},
    {"lbs/ton-mph", "N/tonne-kph", 3.046785},
    {"(lbs/ton)/(mph/s)", "(N/tonne)/(kph/s)", 3.046785},
};

// "mph/s" to "kph/s" matches the pair and gives 1.609344, not the 0.447 that IP_TO_SI holds for
// "mph/s".
const double* unit_factor(std::string_view ip_unit, std::string_view si_unit) {
    for (const UnitPairFactor& u : IP_TO_SI_PAIRS)
        if (u.ip_unit == ip_unit && u.si_unit == si_unit) return &u.factor;
    if (const UnitFactor* f = ip_to_si(ip_unit)) return &f->factor;
    return nullptr;
}

}  // namespace tw
