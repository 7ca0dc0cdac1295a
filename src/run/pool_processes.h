// The process pool of a pool run: worker processes (this program started
// as a worker) and one service thread per worker slot in the main process,
// which hands its worker the next task and applies the worker's messages to
// the shared run state.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run/pool_plan.h"
#include "run/pool_state.h"

namespace tw {

namespace platform {
class WorkerProcess;
}

// Workers: one fewer than the processors, at least one, never more than the files.
size_t pool_size(unsigned processors, size_t files);

// Where the worker processes come from; tests name the program's executable
// (their own is the test program). Empty: this program's own executable.
void set_worker_executable(const std::filesystem::path& path);
std::filesystem::path worker_executable();

// The worker processes and their service threads. Tasks are handed out in
// submission order: each service thread takes the next task when its worker
// is free. A worker that ends in the middle of a task is noticed when its
// channel closes; its file is reported and a new worker takes the next task.
class WorkerPool {
public:
    WorkerPool(Manager_Class& manager, const Plan& plan, std::string settings_literal, size_t workers,
               std::filesystem::path exe, std::function<void(const WorkerRow&)> on_task_end);
    ~WorkerPool();

    // Starts one service thread per worker slot.
    void start();

    // Waits for every task's handle; returns early when `stop` is set.
    void wait(const std::atomic<bool>& stop);

    // True while any task's handle is unresolved.
    bool unfinished();

    // Ends every worker and its children at once and waits for them.
    void terminate();

private:
    void join();

    void resolve_locked(size_t t);
    void resolve(size_t t);

    std::optional<size_t> next_task();

    // One service thread: its worker process, one task after another.
    void serve(size_t slot);

    Manager_Class& manager_;
    const Plan& plan_;
    std::string literal_;
    std::filesystem::path exe_;
    std::function<void(const WorkerRow&)> on_task_end_;

    std::mutex mutex_;  // guards everything below but the threads
    std::vector<platform::WorkerProcess*> slots_;
    std::vector<bool> resolved_;
    std::vector<std::promise<void>> promises_;
    std::vector<std::shared_future<void>> handles_;
    size_t next_ = 0;
    bool terminating_ = false;

    std::mutex join_mutex_;
    std::vector<std::thread> threads_;
};

}  // namespace tw
