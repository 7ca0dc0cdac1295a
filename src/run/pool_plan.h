// The plan of a pool run: which of the five steps are part of it (the
// step states and status rows are in TW_process_settings.h), the paths to
// submit and their names.
#pragma once

#include <string>
#include <vector>

#include "run/TW_process_settings.h"
#include "core/request.h"

namespace tw {

struct Plan {
    ProcessSettings process_settings;
    std::vector<std::string> paths;  // the tasks, in record order
    std::vector<std::string> names;  // their names (file name without folder and suffix)
    // Error texts for paths left out because an earlier path has the same
    // folder and stem: both would write the same printout and products.
    std::vector<std::string> skipped_errors;
    std::vector<std::string> skipped_paths;
};

// The step flags of a request (Simulation for input files; Read Output for
// printouts, for "H5_file", for "Average" and for any per-file product).
ProcessSettings process_settings_for(const RunRequest& request);
// The plan of a request: the step flags and the paths to submit.
Plan make_plan(const RunRequest& request);

// The name of a file in the pool: its file name without folder and suffix.
std::string pool_file_name(const std::string& path);

// The text with its ASCII letters in lower case (paths compared ignoring
// letter case).
std::string lower_case(std::string s);

}  // namespace tw
