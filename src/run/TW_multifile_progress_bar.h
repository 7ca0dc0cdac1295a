// Progress of a pool run, counted in work units: one unit is one step of one
// file, for the steps that are part of the run.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/TW_process_settings.h"

namespace tw {

class ProgressTracker {
public:
    ProgressTracker(int num_files, ProcessSettings process_settings);

    int get_total_work_units() const { return total_work_units_; }
    int get_completed_work_units() const { return completed_work_units_; }
    void increment_progress(int amount = 1);
    double get_progress_percentage() const;
    bool is_complete() const { return completed_work_units_ >= total_work_units_; }
    // "15/45 tasks (33.3%)"
    std::string get_progress_text() const;
    void reset() { completed_work_units_ = 0; }

    // The monitor's refresh: the counted units, kept between 0 and the total,
    // and never below what was shown before (a count that falls back while
    // workers take new files does not move the bar back).
    void update_completed(int counted_units);
    // Completion: completed := total.
    void set_complete() { completed_work_units_ = total_work_units_; }

    int num_files() const { return num_files_; }
    int steps_per_file() const { return steps_per_file_; }

private:
    int num_files_;
    ProcessSettings process_settings_;
    int steps_per_file_;
    int total_work_units_;
    int completed_work_units_ = 0;
};

// The tracker that counts a step by its expected duration.
class WeightedProgressTracker {
public:
    WeightedProgressTracker(int num_files, ProcessSettings process_settings);

    double get_total_work_units() const { return total_work_units_; }
    double get_completed_work_units() const { return completed_work_units_; }
    void increment_progress(double amount = 1.0);
    void increment_progress_for_step(std::string_view step_name, double amount = 1.0);
    double get_progress_percentage() const;
    bool is_complete() const { return completed_work_units_ >= total_work_units_; }
    // "3.0/14.0 tasks (21.4%)"
    std::string get_progress_text() const;
    void reset() { completed_work_units_ = 0.0; }
    const std::vector<std::pair<std::string, double>>& step_weights() const { return step_weights_; }

private:
    int num_files_;
    ProcessSettings process_settings_;
    std::vector<std::pair<std::string, double>> step_weights_;  // enabled steps only
    double total_work_units_ = 0.0;
    double completed_work_units_ = 0.0;
};

// "Simulation" 3, "Read Output" 2, "Visio" 1, "Excel" 2, "Route" 2, any other 1.
double get_step_weight(std::string_view step_name);

// The finished units: number_of_done_files whole files plus every step of
// the status rows that is Done.
int calculate_progress_from_status(const std::vector<StatusRow>& processing_dictionary,
                                   const ProcessSettings& process_settings, int number_of_done_files);

// One worker's row as the shared state holds it, with the path of the file
// in it (two files may share a name).
struct WorkerRow {
    long pid = 0;
    StatusRow row;
    std::string path;
};

// The finished units of a run, files counted by path: every finished file
// (done, or ended with its worker) counts whole, in the table or not; the
// rows of files not finished count their steps that are Done.
int finished_units(const std::vector<WorkerRow>& rows, const std::vector<std::string>& finished_paths,
                   const ProcessSettings& process_settings);

// The finished units of a run as WeightedProgressTracker counts them: every
// finished file with the weights of all the run's steps, the rows of files
// not finished with the weights of their steps that are Done.
double weighted_finished_units(const std::vector<WorkerRow>& rows, const std::vector<std::string>& finished_paths,
                               const ProcessSettings& process_settings);

// The seconds a run still needs at the pace of its finished units, weighted
// (elapsed ÷ done × what is left); none before a file is finished.
std::optional<double> estimate_seconds_left(double elapsed_seconds, double done_units, double total_units,
                                            size_t finished_files);

// The time after the monitor's progress label: "Elapsed 1:05", and with an
// estimate ", about 2:10 left" (minutes and seconds; hours when there are any,
// "1:02:03"; the estimate rounded up to whole seconds).
std::string elapsed_text(double elapsed_seconds, std::optional<double> seconds_left = std::nullopt);

}  // namespace tw
