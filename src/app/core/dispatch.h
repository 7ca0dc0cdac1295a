// How a validated --settings record is run, shared by the command-line window
// and the batch runner: the test harness, one file (or a comparison of two)
// through the single-file pipeline, or several files one after another.
#pragma once

#include <string>

#include "core/settings.h"
#include "core/status.h"

namespace tw {

// The status line of a failure that left the pipeline.
inline constexpr const char* CAUGHT_FAILURE_LINE = "Error after validation, before single_sim or multiple_sim. \n";

// The lines that the window and a run without a window word differently.
struct RunWording {
    // Sent after the files were processed (the window asks the user to close it).
    std::string completed;
    // Ends "Processing N files one after another", sent before several files.
    std::string in_turn_end;
};

enum class DispatchWay { SingleFile, FilesInTurn };

// One path, or "Compare" with exactly two paths: the single-file pipeline
// (which processes both files of a comparison). Any other number of paths: one
// file after another. Throws SettingsError for a record the validation refuses.
DispatchWay dispatch_way(const Settings& settings);

// Runs a validated record. "test_output_files" runs the harness with `gui`
// (its failures reach the caller). Otherwise every failure that leaves the
// pipeline is logged with its reason and reported by the Failed status line
// CAUGHT_FAILURE_LINE; with several files the next file is processed still.
void dispatch_settings(Settings& settings, StatusSink* gui, const RunWording& wording);

}  // namespace tw
