// Pieces shared by the cross-file analyses.
#pragma once

#include <string>

#include "core/units.h"

namespace tw {

// "IP" or "SI": the unit system the results of a unit state are held in.
inline const char* unit_system(const SesVersion& v) { return v.holds_ip_units() ? "IP" : "SI"; }

// A unit state as a status line names it: its text, and the system when the
// text does not say it ("SI from IP", "IP", "metric (SI)").
inline std::string unit_system_text(const SesVersion& v) {
    const std::string sys = unit_system(v);
    if (v.text() == sys || v.text().rfind(sys, 0) == 0) return v.text();
    return v.text().empty() ? sys : v.text() + " (" + sys + ")";
}

}  // namespace tw
