// The record of a pool run that stays after its monitor has closed: one line
// per file with the outcome of each step of the run, then every error text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/pool_plan.h"
#include "run/pool_state.h"

namespace tw {

// How a step of a file ended, as the record words it: "Done", "Failed", or
// "not reached" for a step that never ended (after a failure of its file, or
// in a run stopped before the file's turn).
std::string_view step_outcome_text(StepState state) noexcept;

struct RunRecord {
    std::string heading;             // "Outcome of the N file(s) of the run:"
    std::vector<std::string> files;  // "a.OUT: Read Output Done, Excel not reached", in the plan's order
    std::vector<std::string> products;  // "Envelope: Done, FILE.xlsx": the products made after the pool
    std::string errors_heading;      // "Errors of the run (N):", or "Errors of the run: none"
    std::vector<std::string> errors; // every error text, in order
};

// The record of a run from its plan and a snapshot of its shared state taken
// after the run: each planned file's last row (every step of the plan "not
// reached" for a file no worker took).
RunRecord make_run_record(const Plan& plan, const RunSnapshot& snapshot);

}  // namespace tw
