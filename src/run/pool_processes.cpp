/*
 * Runs the tasks of a plan on a pool of worker processes, with one service thread per slot in this
 * process. Each thread takes task indices from next_task under mutex_ and starts a worker process
 * whenever it has none. It sends that worker one task line, then applies the worker's reply lines
 * to the Manager_Class until "end" arrives or the channel closes. Every task has a promise that
 * resolve_locked sets at most once, so wait can block on the shared futures. terminate sets
 * terminating_, kills the live workers, joins the threads and resolves every task still open.
 */
#include "run/pool_processes.h"

#include <algorithm>
#include <memory>

#include "run/pool_channel.h"
#include "platform/log.h"
#include "platform/worker.h"

namespace tw {

namespace fs = std::filesystem;

// Keeps one processor free: 8 processors and 20 files give 7 workers, 8 processors and 3 files
// give 3, 1 or 0 processors give 1, and no files give 0.
size_t pool_size(unsigned processors, size_t files) {
    const size_t n = processors > 1 ? processors - 1 : 1;
    return std::min(n, files);
}

namespace {
// Guarded by g_exe_mutex because service threads may read it while another thread sets it; empty
// means this program's own executable.
std::mutex g_exe_mutex;
fs::path g_worker_exe;
}  // namespace

void set_worker_executable(const fs::path& path) {
    std::lock_guard<std::mutex> lock(g_exe_mutex);
    g_worker_exe = path;
}

fs::path worker_executable() {
    std::lock_guard<std::mutex> lock(g_exe_mutex);
    return g_worker_exe.empty() ? platform::own_executable() : g_worker_exe;
}

// Makes one promise and one shared future per planned path, so index i of handles_ belongs to
// plan.paths[i]. The plan is held by reference and must outlive the pool. The number of null
// entries in slots_ fixes how many service threads start makes.
WorkerPool::WorkerPool(Manager_Class& manager, const Plan& plan, std::string settings_literal, size_t workers,
                       fs::path exe, std::function<void(const WorkerRow&)> on_task_end)
    : manager_(manager),
      plan_(plan),
      literal_(std::move(settings_literal)),
      exe_(std::move(exe)),
      on_task_end_(std::move(on_task_end)),
      slots_(workers, nullptr),
      resolved_(plan.paths.size(), false) {
    for (size_t i = 0; i < plan.paths.size(); ++i) {
        promises_.emplace_back();
        handles_.push_back(promises_.back().get_future().share());
    }
}

// Destruction always goes through terminate, so no service thread outlives the pool and no task
// handle is left unresolved.
WorkerPool::~WorkerPool() {
    terminate();
}

void WorkerPool::start() {
    for (size_t s = 0; s < slots_.size(); ++s) threads_.emplace_back([this, s] { serve(s); });
}

// Polls each handle every 50 ms, so a set `stop` is seen within about that interval. On an early
// return the threads are not joined, so terminate or the destructor is still needed.
void WorkerPool::wait(const std::atomic<bool>& stop) {
    for (auto& h : handles_) {
        while (h.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            if (stop) return;
    }
    join();
}

bool WorkerPool::unfinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(resolved_.begin(), resolved_.end(), false) != resolved_.end();
}

// The kills happen under mutex_, so a worker that a service thread is just registering cannot slip
// past. serve checks terminating_ under the same lock right after storing its worker.
void WorkerPool::terminate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        terminating_ = true;
        for (platform::WorkerProcess* w : slots_)
            if (w) w->kill_group();
    }
    // Threads are joined without mutex_ held, because serve takes that lock. Only after the join
    // are the tasks never reached resolved, which wakes anyone waiting on their handles.
    join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t t = 0; t < resolved_.size(); ++t) resolve_locked(t);
}

void WorkerPool::join() {
    // join_mutex_ keeps wait and terminate from joining the same thread from two threads at once.
    std::lock_guard<std::mutex> lock(join_mutex_);
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

// Callers hold mutex_. The resolved_ flag turns a second call into a no-op, because set_value may
// be called only once on a promise.
void WorkerPool::resolve_locked(size_t t) {
    if (resolved_[t]) return;
    resolved_[t] = true;
    promises_[t].set_value();
}

void WorkerPool::resolve(size_t t) {
    std::lock_guard<std::mutex> lock(mutex_);
    resolve_locked(t);
}

// Hands out indices 0, 1, 2 and so on in plan order. After terminate, or once every path is given
// out, it returns nothing and the calling service thread ends.
std::optional<size_t> WorkerPool::next_task() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (terminating_ || next_ >= plan_.paths.size()) return std::nullopt;
    return next_++;
}

void WorkerPool::serve(size_t slot) {
    std::unique_ptr<platform::WorkerProcess> w;
    // Clears the slot under the lock before destroying the worker, so terminate never calls
    // kill_group on a freed object.
    auto drop_worker = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[slot] = nullptr;
        }
        w.reset();
    };
    while (auto t = next_task()) {
        const std::string& path = plan_.paths[*t];
        if (!w) {
            // A worker that cannot start fails only this task: the task is reported with pid -1
            // and resolved, and the next task tries again to start a worker.
            try {
                w = platform::WorkerProcess::start(exe_);
            } catch (const std::exception& e) {
                manager_.worker_ended(-1, path, e.what());
                resolve(*t);
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[slot] = w.get();
            // terminate may have run between next_task and this store, and its kill loop could not
            // have seen this worker, so the worker is killed here instead.
            if (terminating_) w->kill_group();
        }
        const long pid = w->pid();
        // The path, the plan's step flags and the settings literal go out as one line, which
        // serve_pool_worker splits back into four fields.
        w->channel().send_line(
            join_fields({"task", path, steps_field(plan_.process_settings), literal_}));
        WorkerRow last{pid, {}, path};
        bool published = false;
        bool ended = false;
        // Each line is one request from the worker's ChannelState; an unknown op, or one with too
        // few fields, is ignored.
        while (auto line = w->channel().read_line()) {
            const std::vector<std::string> f = split_fields(*line);
            const std::string& op = f[0];
            if (op == "end") {
                ended = true;
                break;
            } else if (op == "pause") {
                // The worker blocks until this reply arrives, so the pause value is answered at
                // once.
                w->channel().send_line("pause\t" + std::to_string(manager_.pause_value()));
            } else if (op == "publish" && f.size() >= 3) {
                // The row is stored under the process id the service knows.
                last.row = status_row_from_texts({f.begin() + 3, f.end()});
                // f[1] is the worker's own pid and f[2] the path; the fields after them rebuild
                // the status row.
                published = true;
                manager_.publish(pid, last.row, f[2]);
            } else if (op == "remove_queued" && f.size() >= 2) {
                manager_.remove_queued(f[1]);
            } else if (op == "done" && f.size() >= 3) {
                manager_.append_done(f[1], f[2]);
            } else if (op == "error" && f.size() >= 2) {
                manager_.append_error(f[1]);
            } else if (op == "h5" && f.size() >= 2) {
                manager_.append_h5(f[1]);
            } else if (op == "failed" && f.size() >= 2) {
                manager_.mark_failed(f[1]);
            }
        }
        // A finished task passes its last published row to on_task_end_; a task that published
        // nothing passes no row.
        if (ended) {
            if (on_task_end_ && published) on_task_end_(last);
            resolve(*t);
            continue;
        }
        // The channel closed in the middle of the task: the worker ended.
        const std::string reason = w->wait();
        // terminating_ is read under the lock. When the pool is terminating, the worker was killed
        // on purpose and nothing is reported.
        bool terminating;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            terminating = terminating_;
        }
        if (!terminating) {
            log::error("Worker process " + std::to_string(pid) + " ended unexpectedly (" + reason +
                       ") while processing " + path);
            manager_.worker_ended(pid, path, reason);
            // worker_ended has just marked the failed step in the row stored under this pid, so
            // that row is read back from a snapshot rather than taken from `last`.
            if (on_task_end_) {
                for (const WorkerRow& r : manager_.snapshot().processing_dictionary)
                    if (r.pid == pid) on_task_end_(r);
            }
        }
        // The dead worker is dropped so that the next task starts a fresh one.
        drop_worker();
        resolve(*t);
    }
    // After the last task a live worker is told to stop and is waited for before its slot is
    // cleared.
    if (w) {
        w->channel().send_line("stop");
        w->wait();
        drop_worker();
    }
}

}  // namespace tw
