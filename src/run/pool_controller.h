// The controller of a pool run: PoolRun feeds the process pool, waits for
// every task, then makes the cross-file products (the average, then the
// summary) and reports completion through a ControllerUi (the monitor
// window, or lines for a run without a window).
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "run/TW_multifile_progress_bar.h"
#include "run/pool_plan.h"
#include "run/pool_state.h"
#include "core/product_outcome.h"
#include "core/request.h"
#include "core/settings.h"

namespace tw {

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

// The cross-file products; the defaults are average_outputs,
// create_excel_summary, envelope_outputs and plots_of_outputs over the
// request's paths (tests pass their own). A failed average, envelope or plots
// workbook is an error of the run; a failed summary too unless its own failure
// line reported it. The envelope is made after the average, over the H5 paths
// sorted the same way, and its outcome is a line of the run's record
// (envelope_record_line).
struct CrossFileProducts {
    std::function<ProductOutcome(const RunRequest&)> average;
    std::function<ProductOutcome(const RunRequest&)> summary;
    std::function<ProductOutcome(const RunRequest&)> envelope;  // envelope_outputs by default
    std::function<ProductOutcome(const RunRequest&)> plots;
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

    // The controller: feeds the pool, waits, makes the average, the plots of
    // several files (with "Plots" and more than one file, over the sorted H5
    // paths as the average takes them) and the summary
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

// The line of the run's record for the envelope: "Envelope: Done, FILE.xlsx"
// or "Envelope: Failed, REASON".
std::string envelope_record_line(const ProductOutcome& envelope);

// The sort of the H5 paths before the average: folder by folder, then by file
// name, ignoring letter case.
std::vector<std::string> sorted_h5_paths(std::vector<std::string> paths);

// A run of several files without a window (tarnwick --batch): the pool with
// its per-file lines on standard output and the controller's dialogs as
// lines on `err`, the error texts there too (one "• " line each) before the
// completion. Returns the number of error texts (0: every file went through).
size_t run_pool_without_window(Settings& settings, std::ostream& err, PoolRun::Options options = {});

}  // namespace tw
