// A timing run over a folder of SES printouts: every printout goes through the
// single-file pipeline under the CPU profiler; the wall times go into a
// workbook and onto standard output.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/request.h"
#include "core/status.h"

namespace tw {

// Every file under `directory_str` (at any depth) whose suffix is ".out" or
// ".prn" in any letter case, sorted folder by folder and then by file name,
// ignoring letter case.
std::vector<std::filesystem::path> get_output_files(const std::filesystem::path& directory_str);

// Runs every printout in the folder of the request's first path through
// single_sim (the request is shared by all of them), writes one profile per
// printout under <folder>/<version>/<relative subfolder>/<stem>.prof, the
// workbook <folder>/<version>.xlsx and the table of wall times on stdout.
// A failure that leaves single_sim ends the run at once (no workbook).
void profile_test_output_files(RunRequest& request, StatusSink* gui);

// The wall-time table as text, as printed after "Summary of wall times:".
std::string wall_time_table(const std::vector<std::pair<std::string, double>>& rows);

}  // namespace tw
