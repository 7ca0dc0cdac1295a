// The shared run state of a pool run: what the workers report (their status
// rows, the queued, done and failed files, error texts, the H5 files made)
// and the pause, each change one atomic step under one lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "run/TW_multifile_progress_bar.h"
#include "run/TW_process_settings.h"

namespace tw {

// The operations a worker's chain uses on the shared run state; each is one
// atomic request. A worker process reaches them over its channel; tests may
// call single_process on a Manager_Class directly.
class SharedRunState {
public:
    virtual ~SharedRunState() = default;
    // Removes the first entry of queued_files equal to `name`.
    virtual void remove_queued(const std::string& name) = 0;
    // Stores the worker's whole status row (and the path of its file), also
    // as the file's last row.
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
    // The last row published for each file, by path, in the order the files
    // were first published: the outcome of every step of a file stays here
    // after its worker took the next file.
    std::vector<WorkerRow> file_rows;
    // The outcome of each product made from several files after the pool,
    // one line each ("Envelope: Done, FILE.xlsx").
    std::vector<std::string> product_lines;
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
    void append_product(const std::string& line);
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

}  // namespace tw
