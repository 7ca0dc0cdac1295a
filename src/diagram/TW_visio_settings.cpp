/*
 * Maps textual and numeric shape states to the constant cell presets of the header. Every match is
 * exact and case-sensitive, so "closed" or a direction of 0 gives nullopt, and the caller decides
 * whether that is an error.
 */
#include "diagram/TW_visio_settings.h"

namespace tw::visio_settings {

std::optional<Preset> damper_settings(std::string_view status) {
    if (status == "CLOSED") return Preset(damper_closed);
    if (status == "OPEN") return Preset(damper_open);
    if (status == "STATUS?") return Preset(damper_unknown);
    return std::nullopt;
}

std::optional<Preset> fan_settings(std::string_view state) {
    if (state == "on") return Preset(fan_on);
    if (state == "off") return Preset(fan_off);
    if (state == "unknown") return Preset(fan_unknown);
    return std::nullopt;
}

std::optional<Preset> fan_settings(int64_t direction) {
    if (direction == 1) return Preset(fan_exhaust);
    if (direction == -1) return Preset(fan_supply);
    return std::nullopt;
}

Preset jet_fan_power(bool on) { return on ? Preset(jet_fan_on) : Preset(jet_fan_off); }

// Unknown, and any value outside the three enumerators, falls out of the switch to the faint
// "0.75".
std::string_view train_fire_values(Truth state) {
    switch (state) {
        case Truth::True: return "0";
        case Truth::False: return "1";
        case Truth::Unknown: break;
    }
    return "0.75";
}

}  // namespace tw::visio_settings
