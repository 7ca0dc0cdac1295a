// Mean, maximum and minimum of several stored results.
#pragma once

#include "core/settings.h"
#include "core/status.h"

namespace tw {

// Reads the H5 results of every path of the record and writes the mean,
// maximum and minimum workbooks. Throws when they were not made.
void average_outputs(const Settings& settings, StatusSink* gui);

}  // namespace tw
