// The main window's settings file (TW_settings.toml): its choices, the last
// folder of each kind of file dialog and the window's size and position.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ordered_map.h"
#include "gui/TW_GUI_main_options.h"

namespace tw {

inline constexpr const char* SETTINGS_FILE_NAME = "TW_settings.toml";

// File-dialog kind ("input_file", "output_file", "H5_file", "EXE", "Visio")
// to the folder last used for it.
using DirectoryCache = OrderedMap<std::string, std::string>;

struct WindowGeometry {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    bool operator==(const WindowGeometry&) const = default;
};

// "WxH+X+Y" (a position may be negative: "+-8"); nothing for any other text.
std::optional<WindowGeometry> parse_geometry(std::string_view text);
std::string geometry_text(const WindowGeometry& g);

// The room the screens leave a window (without task bars and docks), in the
// same coordinates as a geometry's position.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// Why a window of this geometry cannot be shown in `area`: wider or taller
// than the area, or placed wholly outside it; nothing when it fits.
std::optional<std::string> geometry_misfit(const WindowGeometry& g, const ScreenArea& area);

struct SummarySettings {
    bool lookup_fire_data = false;
    std::vector<int64_t> segments_2_lookup;
};

// What the window keeps in the settings file.
struct ScreenFile {
    ScreenVars vars;
    DirectoryCache directory_cache;
    SummarySettings summary_settings;
    std::optional<WindowGeometry> geometry;
};

struct LoadedScreenFile {
    ScreenFile file;                   // the defaults with what was applied
    std::optional<std::string> error;  // why loading stopped part way
};

// Reads the settings file. A missing file gives the defaults without an
// error. A failure keeps what was applied before it and names its reason.
// A check box takes only its own on-value and a radio group only its listed
// values; other texts keep the default. With a screen area, a window geometry
// that does not fit in it (geometry_misfit) is such a failure, and the window
// keeps its default geometry.
LoadedScreenFile load_settings_file(const std::filesystem::path& path,
                                    const std::optional<ScreenArea>& screen = std::nullopt);

// The TOML document of the window's state: the variables in their fixed order,
// the summary settings read from the fire box and the segment text, the
// directory cache and the geometry.
std::string settings_document(const ScreenVars& vars, const DirectoryCache& cache, const WindowGeometry& geometry);

// Writes the document through a temporary file in the same folder renamed
// over the old one, so a failed write leaves the old file whole. Throws
// std::runtime_error with the reason.
void save_settings_file(const std::filesystem::path& path, const ScreenVars& vars, const DirectoryCache& cache,
                        const WindowGeometry& geometry);

}  // namespace tw
