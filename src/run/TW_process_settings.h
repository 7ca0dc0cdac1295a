// The plan of a pool run: which of the six steps are part of it, the start
// status row and the column positions; the states a step goes through.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/status.h"

namespace tw {

// The step names, in the order of the status row.
inline constexpr size_t STEP_COUNT = 6;
inline constexpr std::array<std::string_view, STEP_COUNT> STEP_NAMES = {"Simulation", "Read Output", "Visio",
                                                                        "Excel",      "Route",       "Plots"};

// The steps of a status row, in STEP_NAMES order.
inline constexpr std::array<Step, STEP_COUNT> ROW_STEPS = {Step::Simulation, Step::ReadOutput, Step::Visio,
                                                           Step::Excel,      Step::Route,      Step::Plots};
// The position of a step in ROW_STEPS; Step::None has none (-1).
int row_step_index(Step step) noexcept;

// Where a step of one file stands.
enum class StepState : uint8_t { NotInRun, Queued, Processing, Done, Failed };

// The texts a state is shown and sent as: "-", "Queued", "Processing",
// "Done", "Failed".
std::string_view step_state_text(StepState state) noexcept;
std::optional<StepState> step_state_from_text(std::string_view text) noexcept;

// The file name and the state of each step.
struct StatusRow {
    std::string name;
    std::array<StepState, STEP_COUNT> steps{};  // in STEP_NAMES order

    StepState& at(Step step) { return steps[static_cast<size_t>(row_step_index(step))]; }
    StepState at(Step step) const { return steps[static_cast<size_t>(row_step_index(step))]; }
    bool operator==(const StatusRow&) const = default;
};

// The seven texts of a row as the monitor shows them and the workers send
// them: the name, then each state's text.
std::vector<std::string> status_row_texts(const StatusRow& row);
// A row from its texts; a missing or unknown state reads as NotInRun.
StatusRow status_row_from_texts(const std::vector<std::string>& texts);

struct ProcessSettings {
    // Whether each step is part of the run, in STEP_NAMES order.
    std::array<bool, STEP_COUNT> steps{};
    // "name", then Queued for each step of the run and NotInRun for the others.
    StatusRow process_status_start_values;
    // The column of each text of a shown row: "name" 0, "Simulation" 1, ... "Plots" 6.
    std::vector<std::pair<std::string, int>> process_status_value_index;

    // Makes the start row and the positions from the step flags.
    static ProcessSettings from_steps(const std::array<bool, STEP_COUNT>& steps);
    bool step(Step step) const;                // false for Step::None
    int index(std::string_view column) const;  // -1 for an unknown column
};

}  // namespace tw
