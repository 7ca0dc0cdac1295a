// A --settings record run without a window (tarnwick --batch): the same
// validation and dispatch as the command-line window, status lines on
// standard output with the "Run msg: " prefix, dialogs and reasons on
// standard error, and an exit status for scripts.
#pragma once

#include <iosfwd>
#include <string_view>

#include "core/settings.h"
#include "core/status.h"

namespace tw {

// The line sent after the files of a run without a window.
inline constexpr const char* BATCH_COMPLETED_LINE = "Post processing completed.\n";

// Validates and runs the record. Where the window would show a dialog, its
// title and text go to `err`. Returns the exit status: 0 when every product
// asked for was made, 1 when validation refused the record or anything failed
// (a failed simulation, reading or product, or a failure that left the
// pipeline, whose reason goes to the log).
int run_batch(Settings& settings, std::ostream& err);

}  // namespace tw
