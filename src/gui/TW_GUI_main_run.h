// The main window's run without the window: the files chosen, the record of a
// run and its validation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "core/status.h"
#include "gui/TW_GUI_main_options.h"

namespace tw {

// The suffixes of a file type (".INP", ".SES" / ".OUT", ".PRN" / ".H5"); none
// for an unknown type.
const std::vector<std::string_view>& file_type_suffixes(std::string_view file_type);
// True when the upper-cased name ends with one of the suffixes of the type.
bool matches_file_type(std::string_view name, std::string_view file_type);

// The status line of a folder without matching files.
inline constexpr const char* NO_FILES_IN_FOLDER = "No files found in folder to process.\n";

// The files to process by selection mode: the one path of "File" (also when
// empty); the matching regular files directly inside the folder of "Folder",
// in listing order (NO_FILES_IN_FOLDER to `gui` when there is none); otherwise
// the many-files text split at every "; ". Throws std::runtime_error when the
// folder cannot be listed.
std::vector<std::string> get_files_2_process_in_str(const ScreenVars& v, StatusSink* gui);

// The record of a run, with its keys in the window's order ("plot_segments"
// last); with "Envelope" among the outputs, the limit fields as its "criteria".
Settings build_run_settings(const std::vector<std::string>& files, const ScreenVars& v,
                            const std::vector<std::string>& outputs, const std::vector<int64_t>& segments,
                            const std::vector<int64_t>& plot_segments = {});

struct ScreenVerdict {
    bool valid = true;
    std::string lines;                       // the collected messages
    std::vector<std::string> invalid_files;  // files whose suffix does not fit the file type
    bool parallel_process_files = true;
};

// The dialog text that lists files with the wrong suffix.
std::string invalid_files_text(const std::vector<std::string>& files);

// Checks the record of a run. May store the typed time in `simtime` and append
// "H5_file" to the outputs (Average). Every check runs.
ScreenVerdict validate_screen_settings(Settings& settings, const ScreenVars& v);

}  // namespace tw
