// The plan of a pool run: which of the five steps are part of it, the start
// status row and the column positions.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

// The step names, in the order of the status row.
inline constexpr std::array<std::string_view, 5> STEP_NAMES = {"Simulation", "Read Output", "Visio", "Excel", "Route"};

// Six texts: the file name, then the status of each step: "-", "Queued",
// "Processing", "Done" or "Failed".
using StatusRow = std::vector<std::string>;

struct ProcessSettings {
    // Whether each step is part of the run, in STEP_NAMES order.
    std::array<bool, 5> steps{};
    // "name", then "Queued" for each step of the run and "-" for the others.
    StatusRow process_status_start_values;
    // "name" 0, "Simulation" 1, ... "Route" 5.
    std::vector<std::pair<std::string, int>> process_status_value_index;

    // Makes the start row and the positions from the step flags.
    static ProcessSettings from_steps(const std::array<bool, 5>& steps);
    bool step(std::string_view name) const;  // false for a name that is no step
    int index(std::string_view column) const;  // -1 for an unknown column
};

}  // namespace tw
