// The summary workbook: chosen segments of several stored results side by side.
#pragma once

#include <filesystem>
#include <optional>

#include "core/settings.h"
#include "core/status.h"

namespace tw {

// Writes Summary.xlsx into the folder of the first listed file from the H5
// result files of `settings`' paths. Returns its path, or nothing when no
// workbook was written.
std::optional<std::filesystem::path> create_excel_summary(const Settings& settings, StatusSink* gui);

}  // namespace tw
