/*
 * Keeps one RunSnapshot under one mutex and changes it only inside each method's lock, so each
 * report from a service thread is one atomic step and snapshot copies a consistent whole. Two
 * lists follow the workers' rows. processing_dictionary holds one row per process id, overwritten
 * as that worker moves on to its next file. file_rows holds one row per path, so each file's last
 * row survives after its worker has moved on. Every other list only grows by appending, except
 * queued_files, from which names are removed as workers take them.
 */
#include "run/pool_state.h"

#include <algorithm>

#include "run/pool_plan.h"
#include "platform/log.h"

namespace tw {

Manager_Class::Manager_Class() { log::debug("Start of manager class"); }

void Manager_Class::remove_queued(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& q = state_.queued_files;
    // Only the first equal name is removed; a name that is not queued is ignored.
    auto it = std::find(q.begin(), q.end(), name);
    if (it != q.end()) q.erase(it);
}

namespace {

// Keeps `row` as the last row of its file.
void keep_file_row(std::vector<WorkerRow>& file_rows, const WorkerRow& row) {
    // Paths are matched by exact text, so two different spellings of one file get two rows.
    for (WorkerRow& r : file_rows) {
        if (r.path == row.path) {
            r = row;
            return;
        }
    }
    file_rows.push_back(row);
}

}  // namespace

void Manager_Class::publish(long pid, const StatusRow& row, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The file's row is stored first. Then the worker's row is updated in place or appended, so
    // processing_dictionary keeps the order in which pids first published.
    keep_file_row(state_.file_rows, {pid, row, path});
    for (WorkerRow& r : state_.processing_dictionary) {
        if (r.pid == pid) {
            r.row = row;
            r.path = path;
            return;
        }
    }
    state_.processing_dictionary.push_back({pid, row, path});
}

void Manager_Class::append_done(const std::string& name, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.done_files.push_back(name);
    state_.finished_paths.push_back(path);
}

void Manager_Class::append_error(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.error_messages.push_back(text);
}

void Manager_Class::append_h5(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.H5_file_paths.push_back(path);
}

void Manager_Class::mark_failed(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.failed_paths.push_back(path);
}

int Manager_Class::pause_value() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.pause_value;
}

void Manager_Class::append_queued(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.queued_files.push_back(name);
}

void Manager_Class::set_pause_value(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.pause_value = value;
}

void Manager_Class::worker_ended(long pid, const std::string& path, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string name = pool_file_name(path);
    for (WorkerRow& r : state_.processing_dictionary) {
        // Only this worker's row for this path is changed. If the worker never published for the
        // path, no row is marked, but the error text and the finished entry are still added.
        if (r.pid != pid || r.path != path) continue;
        // The step it was in: the one under way, else the next one waiting.
        auto& steps = r.row.steps;
        // Steps Done, Processing, Queued have their Processing cell set to Failed; Done, Queued,
        // Queued have their first Queued cell set instead. A row with neither state keeps all its
        // cells.
        auto cell = std::find(steps.begin(), steps.end(), StepState::Processing);
        if (cell == steps.end()) cell = std::find(steps.begin(), steps.end(), StepState::Queued);
        if (cell != steps.end()) {
            *cell = StepState::Failed;
            const Step step = ROW_STEPS[static_cast<size_t>(cell - steps.begin())];
            // Only a failure in Simulation or Read Output adds the path to failed_paths, as
            // PoolReporter's mark_failed calls also do.
            if (step == Step::Simulation || step == Step::ReadOutput) state_.failed_paths.push_back(path);
        }
        // The changed row also becomes the file's last row, so the run record shows the failed
        // step.
        keep_file_row(state_.file_rows, r);
    }
    state_.error_messages.push_back(name + ": worker process ended unexpectedly (" + reason + ")");
    // The path counts as finished even though append_done was never called for it.
    state_.finished_paths.push_back(path);
}

void Manager_Class::append_product(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.product_lines.push_back(line);
}

RunSnapshot Manager_Class::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns the state by value, so the caller reads it without the lock and later changes do not
    // appear in it.
    return state_;
}

std::vector<std::string> Manager_Class::error_messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.error_messages;
}

std::vector<std::string> Manager_Class::H5_file_paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.H5_file_paths;
}

}  // namespace tw
