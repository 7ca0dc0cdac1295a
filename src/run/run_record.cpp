/*
 * Turns a plan and a snapshot taken after the run into a run record: one outcome line per planned
 * path in plan order, the product lines, and the error texts under a heading that counts them.
 */
#include "run/run_record.h"

#include <filesystem>

namespace tw {

// NotInRun, Queued and Processing all read "not reached", because only a step that ended has an
// outcome.
std::string_view step_outcome_text(StepState state) noexcept {
    switch (state) {
        case StepState::Done: return "Done";
        case StepState::Failed: return "Failed";
        case StepState::NotInRun:
        case StepState::Queued:
        case StepState::Processing: break;
    }
    return "not reached";
}

RunRecord make_run_record(const Plan& plan, const RunSnapshot& snapshot) {
    RunRecord record;
    const size_t n = plan.paths.size();
    record.heading = "Outcome of the " + std::to_string(n) + " file(s) of the run:";
    for (const std::string& path : plan.paths) {
        StatusRow row = plan.process_settings.process_status_start_values;
        // The last match wins. A path with no published row keeps the plan's start row.
        for (const WorkerRow& r : snapshot.file_rows)
            if (r.path == path) row = r.row;
        std::string line = std::filesystem::path(path).filename().string() + ":";
        bool first = true;
        // Only the plan's steps are listed: a Read Output Done and an Excel Failed give "a.OUT:
        // Read Output Done, Excel Failed".
        for (size_t k = 0; k < ROW_STEPS.size(); ++k) {
            if (!plan.process_settings.steps[k]) continue;
            line += first ? " " : ", ";
            line += STEP_NAMES[k];
            line += ' ';
            line += step_outcome_text(row.steps[k]);
            first = false;
        }
        // A plan with no steps gives "a.OUT: nothing to do".
        if (first) line += " nothing to do";
        record.files.push_back(std::move(line));
    }
    record.products = snapshot.product_lines;
    record.errors = snapshot.error_messages;
    record.errors_heading = record.errors.empty()
                                ? std::string("Errors of the run: none")
                                : "Errors of the run (" + std::to_string(record.errors.size()) + "):";
    return record;
}

}  // namespace tw
