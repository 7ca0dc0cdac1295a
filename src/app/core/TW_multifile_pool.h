// The processing pool of a run of several files: the plan, the shared run
// state, the worker's chain of one file, the pool of worker processes and
// the controller that feeds it and then makes the cross-file products.
//
// No windows here: the monitor window and `tarnwick --batch` both drive a
// PoolRun, the window through a ControllerUi that shows labels and dialogs,
// the batch through one that writes lines. docs/pool.md describes how the
// shared state is served to the worker processes.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/TW_multifile_progress_bar.h"
#include "app/core/TW_process_settings.h"
#include "core/product_outcome.h"
#include "core/request.h"
#include "core/settings.h"

namespace tw {

// ------------------------------------------------------------ the plan ----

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
// printouts, for "H5_file", and for any per-file product).
ProcessSettings process_settings_for(const RunRequest& request);
// The plan of a request: the step flags and the paths to submit.
Plan make_plan(const RunRequest& request);

// The name of a file in the pool: its file name without folder and suffix.
std::string pool_file_name(const std::string& path);

// ---------------------------------------------------- shared run state ----

// The operations a worker's chain uses on the shared run state; each is one
// atomic request. A worker process reaches them over its channel; tests may
// call single_process on a Manager_Class directly.
class SharedRunState {
public:
    virtual ~SharedRunState() = default;
    // Removes the first entry of queued_files equal to `name`.
    virtual void remove_queued(const std::string& name) = 0;
    // Stores the worker's whole status row (and the path of its file).
    virtual void publish(long pid, const StatusRow& row, const std::string& path) = 0;
    // The file's chain reached its end: its name to done_files.
    virtual void append_done(const std::string& name, const std::string& path) = 0;
    virtual void append_error(const std::string& text) = 0;
    virtual void append_h5(const std::string& path) = 0;
    // The file failed in Simulation or Read Output (its results are not this run's).
    virtual void mark_failed(const std::string& path) = 0;
    virtual int pause_value() = 0;
};

// A whole copy of the shared run state, taken under one lock.
struct RunSnapshot {
    std::vector<std::string> queued_files;
    std::vector<WorkerRow> processing_dictionary;  // in the order first stored
    std::vector<std::string> done_files;
    std::vector<std::string> error_messages;
    std::vector<std::string> H5_file_paths;
    std::vector<std::string> finished_paths;  // done, or ended with their worker
    std::vector<std::string> failed_paths;    // failed in Simulation or Read Output
    int pause_value = 0;
};

// The shared run state of one pool run, served in the monitor's process.
class Manager_Class final : public SharedRunState {
public:
    Manager_Class();  // logs "Start of manager class"

    void remove_queued(const std::string& name) override;
    void publish(long pid, const StatusRow& row, const std::string& path) override;
    void append_done(const std::string& name, const std::string& path) override;
    void append_error(const std::string& text) override;
    void append_h5(const std::string& path) override;
    void mark_failed(const std::string& path) override;
    int pause_value() override;

    void append_queued(const std::string& name);
    void set_pause_value(int value);
    // A worker that ended in the middle of `path`: its row shows "Failed" in
    // the step it was in, one error text names the file and the reason, and
    // the file counts as finished.
    void worker_ended(long pid, const std::string& path, const std::string& reason);

    RunSnapshot snapshot() const;
    std::vector<std::string> error_messages() const;
    std::vector<std::string> H5_file_paths() const;

private:
    mutable std::mutex mutex_;
    RunSnapshot state_;
};

// ---------------------------------------------------- the worker's chain ----

// Returns when the run is not paused: while the value is 1, sleeps `interval`
// and looks again.
void pause_check(SharedRunState& state, std::chrono::milliseconds interval = std::chrono::seconds(1));

// The chain of one file in a worker: every step's status published, every
// failure one error text. `request` is the task's own copy.
void single_process(const std::string& file_path, const ProcessSettings& process_settings, RunRequest request,
                    SharedRunState& state, long pid);

// Serves the pool as a worker process (started with the worker marker):
// takes tasks over its channel until told to stop. Returns the exit status.
int serve_pool_worker();

// ------------------------------------------------------------ the pool ----

// Workers: one fewer than the processors, at least one, never more than the files.
size_t pool_size(unsigned processors, size_t files);

// Where the worker processes come from; tests name the program's executable
// (their own is the test program). Empty: this program's own executable.
void set_worker_executable(const std::filesystem::path& path);
std::filesystem::path worker_executable();

// The window work of the controller. The monitor does it on the window's
// thread; a run without a window writes lines.
class ControllerUi {
public:
    virtual ~ControllerUi() = default;
    // The pool has finished: refresh once more and stop refreshing.
    virtual void final_refresh() = 0;
    virtual void set_label(const std::string& text) = 0;
    // An average or summary failed: refresh the error box, stay on top, show
    // an error dialog; returns when it is dismissed.
    virtual void error_dialog(const std::string& title, const std::string& text) = 0;
    // Bar to 100, tracker complete, label "Complete! " + its text.
    virtual void show_complete() = 0;
    // The completion dialog (warning when errors were recorded), on top.
    virtual void completion_dialog(bool warning, const std::string& title, const std::string& text) = 0;
    // Close the window at the next idle moment.
    virtual void close_window() = 0;
};

// The cross-file products; the defaults are average_outputs and
// create_excel_summary over the request's paths (tests pass their own). A
// failed average is an error of the run; a failed summary too unless its own
// failure line reported it.
struct CrossFileProducts {
    std::function<ProductOutcome(const RunRequest&)> average;
    std::function<ProductOutcome(const RunRequest&)> summary;
};
CrossFileProducts default_cross_file_products();

class WorkerPool;

// One pool run: the record, the plan, the shared state, the pool and the
// stop flag. Lives as long as its window (or batch run) and its controller.
class PoolRun {
public:
    struct Options {
        size_t workers = 0;  // 0: pool_size(processor_count(), files)
        CrossFileProducts products = default_cross_file_products();
        // Called on a service thread when a file's task ended, with the row its
    // worker published last (for per-file lines).
        std::function<void(const WorkerRow&)> on_task_end;
    };
    // Keeps a copy of the record (without "visio_open"; the workers' tasks
    // carry it), reads its request (a SettingsError for an unknown output
    // item or file kind), creates the shared state and makes the plan
    // (create_process_settings): the names go to queued_files, skipped
    // paths' errors to error_messages.
    explicit PoolRun(const Settings& settings, Options options);
    explicit PoolRun(const Settings& settings) : PoolRun(settings, Options{}) {}
    ~PoolRun();

    Manager_Class& manager() { return manager_; }
    const Plan& plan() const { return plan_; }
    const Settings& settings() const { return settings_; }
    const RunRequest& request() const { return request_; }
    size_t workers() const { return workers_; }

    // The controller: feeds the pool, waits, makes the average and the summary
    // and reports completion through `ui`. Returns at once, without any
    // product or dialog, when the run was stopped.
    void processing_pool(ControllerUi& ui);

    // Stops the run: sets the stop flag and, under the same lock, terminates
    // the workers (and their children) when any task is unfinished, waiting
    // until they have ended. Returns whether workers were terminated.
    bool stop();
    bool stopped() const { return stopped_; }
    // True once the controller has returned.
    bool finished() const { return finished_; }

private:
    Settings settings_;
    RunRequest request_;
    Options options_;
    Manager_Class manager_;
    Plan plan_;
    size_t workers_ = 0;
    std::mutex stop_mutex_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> finished_{false};
    std::unique_ptr<WorkerPool> pool_;
};

// The sort of the H5 paths before the average: folder by folder, then by file
// name, ignoring letter case.
std::vector<std::string> sorted_h5_paths(std::vector<std::string> paths);

// A run of several files without a window (tarnwick --batch): the pool with
// its per-file lines on standard output and the controller's dialogs as
// lines on `err`, the error texts there too (one "• " line each) before the
// completion. Returns the number of error texts (0: every file went through).
size_t run_pool_without_window(Settings& settings, std::ostream& err, PoolRun::Options options = {});

}  // namespace tw
