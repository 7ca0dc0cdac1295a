/*
 * Measures the progress of a run of several files in units of steps, and formats it for display.
 * ProgressTracker counts one unit per enabled step per file, and WeightedProgressTracker weighs
 * each step by its name; both cap their count at the total. The counting functions rebuild a count
 * from worker status rows and the list of finished files, giving a value that update_completed can
 * take in place of increments. estimate_seconds_left and elapsed_text turn a count and the elapsed
 * time into a line of time spent and time left.
 */
#include "run/TW_multifile_progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tw {

namespace {

int enabled_steps(const ProcessSettings& ps) {
    return static_cast<int>(std::count(ps.steps.begin(), ps.steps.end(), true));
}

std::string one_decimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

}  // namespace

// ------------------------------------------------------------- tracker ----

ProgressTracker::ProgressTracker(int num_files, ProcessSettings process_settings)
    : num_files_(num_files),
      process_settings_(std::move(process_settings)),
      steps_per_file_(enabled_steps(process_settings_)),
      total_work_units_(num_files_ * steps_per_file_) {}

// Capped at the total, so extra increments leave the count at 100%.
void ProgressTracker::increment_progress(int amount) {
    completed_work_units_ = std::min(completed_work_units_ + amount, total_work_units_);
}

double ProgressTracker::get_progress_percentage() const {
    // With no enabled steps or no files there is no work, and the run shows as done.
    if (total_work_units_ == 0) return 100.0;
    return static_cast<double>(completed_work_units_) / total_work_units_ * 100.0;
}

// For example, 4 files with 3 enabled steps give 12 units; after 5 units the text is "5/12 tasks
// (41.7%)".
std::string ProgressTracker::get_progress_text() const {
    return std::to_string(completed_work_units_) + "/" + std::to_string(total_work_units_) + " tasks (" +
           one_decimal(get_progress_percentage()) + "%)";
}

void ProgressTracker::update_completed(int counted_units) {
    // clamp needs an upper bound no lower than 0. Taking the max means a lower recount never moves
    // the count back: with a total of 12, 15 becomes 12, and 4 after 5 leaves 5.
    const int bounded = std::clamp(counted_units, 0, std::max(total_work_units_, 0));
    completed_work_units_ = std::max(completed_work_units_, bounded);
}

// ---------------------------------------------------- weighted tracker ----

double get_step_weight(std::string_view step_name) {
    if (step_name == "Simulation") return 3.0;
    if (step_name == "Read Output") return 2.0;
    if (step_name == "Visio") return 1.0;
    if (step_name == "Excel") return 2.0;
    if (step_name == "Route") return 2.0;
    if (step_name == "Plots") return 1.0;
    return 1.0;
}

WeightedProgressTracker::WeightedProgressTracker(int num_files, ProcessSettings process_settings)
    : num_files_(num_files), process_settings_(std::move(process_settings)) {
    for (size_t i = 0; i < STEP_NAMES.size(); ++i) {
        if (!process_settings_.steps[i]) continue;
        const double w = get_step_weight(STEP_NAMES[i]);
        step_weights_.emplace_back(std::string(STEP_NAMES[i]), w);
        // The total is the file count times the sum of the enabled steps' weights; 2 files with
        // Simulation and Excel enabled give 2 × (3 + 2) = 10 units.
        total_work_units_ += num_files_ * w;
    }
}

void WeightedProgressTracker::increment_progress(double amount) {
    completed_work_units_ = std::min(completed_work_units_ + amount, total_work_units_);
}

void WeightedProgressTracker::increment_progress_for_step(std::string_view step_name, double amount) {
    // A step not among the enabled ones counts at weight 1.
    double weight = 1.0;
    for (const auto& [name, w] : step_weights_)
        if (name == step_name) weight = w;
    increment_progress(amount * weight);
}

double WeightedProgressTracker::get_progress_percentage() const {
    if (total_work_units_ == 0.0) return 100.0;
    return completed_work_units_ / total_work_units_ * 100.0;
}

std::string WeightedProgressTracker::get_progress_text() const {
    return one_decimal(completed_work_units_) + "/" + one_decimal(total_work_units_) + " tasks (" +
           one_decimal(get_progress_percentage()) + "%)";
}

// ------------------------------------------------------------ counting ----

int calculate_progress_from_status(const std::vector<StatusRow>& processing_dictionary,
                                   const ProcessSettings& process_settings, int number_of_done_files) {
    // Each finished file counts all its enabled steps, and each open row adds one unit per step
    // marked Done.
    int units = number_of_done_files * enabled_steps(process_settings);
    for (const StatusRow& row : processing_dictionary)
        units += static_cast<int>(std::count(row.steps.begin(), row.steps.end(), StepState::Done));
    return units;
}

int finished_units(const std::vector<WorkerRow>& rows, const std::vector<std::string>& finished_paths,
                   const ProcessSettings& process_settings) {
    // Rows of files already in finished_paths are dropped, so their steps are not counted again on
    // top of the full count those files already get.
    std::vector<StatusRow> open;
    for (const WorkerRow& r : rows)
        if (std::find(finished_paths.begin(), finished_paths.end(), r.path) == finished_paths.end())
            open.push_back(r.row);
    return calculate_progress_from_status(open, process_settings, static_cast<int>(finished_paths.size()));
}

// ------------------------------------------------------------------ time ----

double weighted_finished_units(const std::vector<WorkerRow>& rows, const std::vector<std::string>& finished_paths,
                               const ProcessSettings& process_settings) {
    double file_weight = 0.0;
    for (size_t i = 0; i < STEP_NAMES.size(); ++i)
        if (process_settings.steps[i]) file_weight += get_step_weight(STEP_NAMES[i]);
    // Each finished file counts the full weight of its enabled steps; the loop below adds, for
    // each open file, the weights of its enabled steps that are Done.
    double units = static_cast<double>(finished_paths.size()) * file_weight;
    for (const WorkerRow& r : rows) {
        if (std::find(finished_paths.begin(), finished_paths.end(), r.path) != finished_paths.end()) continue;
        for (size_t i = 0; i < STEP_NAMES.size(); ++i)
            if (process_settings.steps[i] && r.row.steps[i] == StepState::Done) units += get_step_weight(STEP_NAMES[i]);
    }
    return units;
}

std::optional<double> estimate_seconds_left(double elapsed_seconds, double done_units, double total_units,
                                            size_t finished_files) {
    // No estimate is given until a file has finished and some work is done, which also keeps
    // done_units from being a zero divisor.
    if (finished_files == 0 || done_units <= 0.0 || elapsed_seconds < 0.0) return std::nullopt;
    // The remaining work is assumed to go at the average rate so far: 30 of 90 units done in 60 s
    // leaves (90 − 30) × 60 / 30 = 120 s.
    return std::max(0.0, total_units - done_units) * elapsed_seconds / done_units;
}

namespace {

std::string clock_text(long long seconds) {
    char buf[32];
    // Hours appear only from one hour up: 3725 s gives "1:02:05", while 125 s gives "2:05".
    if (seconds >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", seconds / 60, seconds % 60);
    return buf;
}

}  // namespace

std::string elapsed_text(double elapsed_seconds, std::optional<double> seconds_left) {
    std::string out = "Elapsed " + clock_text(static_cast<long long>(std::max(0.0, elapsed_seconds)));
    // The time left is rounded up, so 0.2 s still shows as "0:01".
    if (seconds_left) out += ", about " + clock_text(static_cast<long long>(std::ceil(*seconds_left))) + " left";
    return out;
}

}  // namespace tw
