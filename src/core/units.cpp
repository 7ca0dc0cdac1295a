/*
 * Converts between unit states and the texts stored as ses_version, and builds SesVersion values
 * from either form. A text maps to a state by exact comparison with the named states' texts, so
 * any other text becomes Other yet keeps its own spelling.
 */
#include "core/units.h"

#include <ostream>

namespace tw {

namespace {

// Other is left out, so lookup never matches its empty text; an empty or unknown text reaches the
// final return and gives Other.
constexpr UnitState NAMED[] = {UnitState::SI, UnitState::IP, UnitState::SIFromIP, UnitState::IPFromSI,
                               UnitState::Unconfirmed};

}  // namespace

std::string_view unit_state_text(UnitState state) noexcept {
    switch (state) {
        case UnitState::SI: return "SI";
        case UnitState::IP: return "IP";
        case UnitState::SIFromIP: return "SI from IP";
        case UnitState::IPFromSI: return "IP from SI";
        case UnitState::Unconfirmed: return "Unconfirmed";
        case UnitState::Other: return "";
    }
    return "";
}

UnitState unit_state_from_text(std::string_view text) noexcept {
    for (UnitState s : NAMED)
        if (unit_state_text(s) == text) return s;
    return UnitState::Other;
}

bool holds_ip_units(UnitState state) noexcept { return state == UnitState::IP || state == UnitState::IPFromSI; }

SesVersion::SesVersion(UnitState state) : state_(state), text_(unit_state_text(state)) {}

SesVersion::SesVersion(std::string_view text) : state_(unit_state_from_text(text)), text_(text) {}

std::ostream& operator<<(std::ostream& os, const SesVersion& v) { return os << v.text(); }

}  // namespace tw
