// Style presets of the diagram shapes: which cells a shape state sets, and to
// what.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tw::visio_settings {

// One cell setting: the cell's name, whether the value (V) or the formula (F)
// is set, and the text it gets.
struct CellSetting {
    std::string_view cell;
    bool formula = false;
    std::string_view text;
};
using Preset = std::span<const CellSetting>;

inline constexpr CellSetting damper_closed[] = {
    {"LineColor", false, "#FF0000"}, {"LineColor", true, "THEMEGUARD(RGB(255,0,0))"}};
inline constexpr CellSetting damper_open[] = {
    {"LineColor", false, "#ffffff"}, {"LineColor", true, "THEMEGUARD(RGB(255,255,255))"}};
inline constexpr CellSetting damper_unknown[] = {
    {"LineColor", false, "#ffff00"}, {"LineColor", true, "THEMEGUARD(RGB(255,255,0))"}};
inline constexpr CellSetting fan_on[] = {{"FillPattern", false, "1"},
                                         {"FillForegnd", false, "#00b050"},
                                         {"FillForegnd", true, "THEMEGUARD(RGB(0,176,80))"}};
inline constexpr CellSetting fan_unknown[] = {{"FillPattern", false, "1"},
                                              {"FillForegnd", false, "#ffffff"},
                                              {"FillForegnd", true, "THEMEGUARD(RGB(255,255,255))"}};
inline constexpr CellSetting fan_off[] = {{"FillPattern", false, "0"},
                                          {"FillForegnd", false, "#ffffff"},
                                          {"FillForegnd", true, "THEMEGUARD(RGB(255,255,255))"}};
inline constexpr CellSetting fan_exhaust[] = {{"BeginArrow", false, "1"}, {"EndArrow", false, "0"}};
inline constexpr CellSetting fan_supply[] = {{"BeginArrow", false, "0"}, {"EndArrow", false, "1"}};
inline constexpr CellSetting fan_arrow_off[] = {{"BeginArrow", false, "0"}, {"EndArrow", false, "0"}};
inline constexpr CellSetting jet_fan_on[] = {
    {"FillForegnd", false, "#00b050"}, {"FillForegnd", true, "THEMEGUARD(RGB(0,176,80))"}};
inline constexpr CellSetting jet_fan_off[] = {
    {"FillForegnd", false, "#ffffff"}, {"FillForegnd", true, "THEMEGUARD(RGB(255,255,255))"}};
inline constexpr CellSetting line_black[] = {
    {"LineColor", false, "#000000"}, {"LineColor", true, "THEMEGUARD(RGB(0,0,0))"}};
inline constexpr CellSetting line_white[] = {
    {"LineColor", false, "#ffffff"}, {"LineColor", true, "THEMEGUARD(RGB(255,255,255))"}};

// A state that may be unknown (a segment without results).
enum class Truth : uint8_t { False, True, Unknown };

// "CLOSED", "OPEN" and "STATUS?"; nullopt for any other status.
std::optional<Preset> damper_settings(std::string_view status);
// Fan states "on", "off" and "unknown"; nullopt for any other.
std::optional<Preset> fan_settings(std::string_view state);
// Fan directions 1 (exhaust) and -1 (supply); nullopt for any other. The
// direction of a fan that is off is the preset fan_arrow_off.
std::optional<Preset> fan_settings(int64_t direction);
// "on" and "off" of a jet fan.
Preset jet_fan_power(bool on);
// Transparency of the fire and train pictures: shown "0", hidden "1", faint "0.75".
std::string_view train_fire_values(Truth state);

}  // namespace tw::visio_settings
