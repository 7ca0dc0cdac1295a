// The comparison of two stored results.
#pragma once

#include "core/settings.h"
#include "core/status.h"

namespace tw {

// Reads the H5 results of the record's two paths and writes the comparison
// workbook. Throws when it was not written.
void compare_outputs(const Settings& settings, StatusSink* gui);

}  // namespace tw
