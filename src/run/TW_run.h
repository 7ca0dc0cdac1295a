// The single-file pipeline and the call of the SES executable.
#pragma once

#include <string>

#include "run/file_chain.h"
#include "core/request.h"
#include "core/settings.h"
#include "core/status.h"
#include "table/metadata.h"
#include "results/TW_file_tools.h"
#include "table/ResultTable.h"

namespace tw {

// Runs SES once on one input file: the executable gets exactly one argument,
// the input path unchanged, and runs in the input's folder; it is waited for
// without a time limit. Exit statuses 0 and 100 are success. A failed run and a
// missing executable are reported through run_msg and give false; any other
// failure to start the child throws platform::ProcessStartError.
bool run_SES(const std::string& ses_exe_path, const std::string& ses_input_file_path, StatusSink* gui);

// The same for a worker of the processing pool: the child starts without a
// console window, the failure texts go to the log (information level), and
// every failure, start failures included, gives false.
bool run_SES_worker(const std::string& ses_exe_path, const std::string& ses_input_file_path);

// Carries the first file of the request through the chain: SES for an input
// file, parsing or H5 reading, the H5 result file and the products asked for,
// with a status line for every step. Changes the request (after a simulation
// the printout becomes the first path and the file kind OutputFile; the
// diagram settles the time and names the drawing). Failures to obtain the
// results, and unexpected SES start failures, reach the caller.
void single_sim(RunRequest& request, StatusSink* gui);

// The same for a record: reads its request (a SettingsError for a record that
// names an unknown output item or file kind, or lacks a key every run reads),
// runs it and stores the request's changes in the record.
void single_sim(Settings& settings, StatusSink* gui);

}  // namespace tw
