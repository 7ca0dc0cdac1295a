// How a validated --settings record is run without a window (the batch
// runner; the command-line window shares the single-file way): the test
// harness, one file (or a comparison of two) through the single-file
// pipeline, or several files through the processing pool.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "core/request.h"
#include "core/settings.h"
#include "core/status.h"

namespace tw {

// The status line of a failure that left the pipeline.
inline constexpr const char* CAUGHT_FAILURE_LINE = "Error after validation, before single_sim or multiple_sim. \n";

// Logs `what` as an error and reports the Failed status line
// CAUGHT_FAILURE_LINE with `reason` (the failure's own text) behind it.
void report_caught(StatusSink* gui, const std::string& what, std::string_view reason = {});

// The lines that the window and a run without a window word differently.
struct RunWording {
    // Sent after the files were processed (the window asks the user to close it).
    std::string completed;
    // Where the pool's dialogs go as lines (title, then text); null: standard error.
    std::ostream* dialogs = nullptr;
};

enum class DispatchWay { SingleFile, Pool };

// One path, or "Compare" with exactly two paths: the single-file pipeline
// (which processes both files of a comparison). Any other number of paths:
// the processing pool. Throws SettingsError when a key it reads
// ("ses_output_str", and "output" unless there is one path) is absent or not a
// sequence of texts, a record the validation refuses; a validated record never
// makes it throw.
DispatchWay dispatch_way(const Settings& settings);

// Runs a validated record, given as the record and the request validation
// read from it. "test_output_files" runs the harness with `gui` (its failures
// reach the caller). Otherwise every failure that leaves the pipeline is
// logged with its reason and reported by the Failed status line
// CAUGHT_FAILURE_LINE. Several files go through the processing pool without a
// window (its workers get the record); when it recorded any error text, a
// failure line says how many. The changes of a single-file run or of the
// harness are stored in the record when it returns.
void dispatch_settings(Settings& settings, RunRequest request, StatusSink* gui, const RunWording& wording);

}  // namespace tw
