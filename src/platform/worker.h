// Worker processes of the processing pool: the executable started again as a
// worker, connected to the process that started it by one two-way channel of
// text lines. The one place that knows how such a process is started, talked
// to and ended.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw::platform {

// The first argument that marks a worker start.
inline constexpr const char* WORKER_MARKER = "--tw-worker";

// True when this start is a worker start (argv[1] is the marker). Checked
// before any argument parsing or window.
bool is_worker_start(int argc, char** argv) noexcept;

// The running program's own executable (for starting workers of it).
std::filesystem::path own_executable();

// Processors of this machine (at least 1).
unsigned processor_count() noexcept;

struct WorkerStartError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line-based channel end: whole lines out, whole lines in. Lines must not
// hold a line end of their own.
class LineChannel {
public:
    explicit LineChannel(int fd) : fd_(fd) {}
    ~LineChannel();
    LineChannel(const LineChannel&) = delete;
    LineChannel& operator=(const LineChannel&) = delete;
    // False when the other end is gone.
    bool send_line(std::string_view line) noexcept;
    // The next line without its line end; nothing when the other end is gone.
    std::optional<std::string> read_line();
    void close() noexcept;

private:
    int fd_;
    std::string buffer_;
};

// The process side of one worker (the pool's service thread holds it).
class WorkerProcess {
public:
    // Starts `executable` with the marker as its only argument, in a process
    // group of its own (its children, SES included, belong to it), standard
    // output and error shared with this process. Throws WorkerStartError.
    static std::unique_ptr<WorkerProcess> start(const std::filesystem::path& executable);
    ~WorkerProcess();  // kills the group when it was not waited for

    long pid() const { return pid_; }
    LineChannel& channel() { return *channel_; }
    // Ends the worker and every process of its group at once (no waiting).
    void kill_group() noexcept;
    // Waits for the worker to end and returns how it ended: "exit status N"
    // or "signal N (Name)".
    std::string wait();

private:
    WorkerProcess() = default;
    long pid_ = -1;
    bool waited_ = false;
    std::unique_ptr<LineChannel> channel_;
};

// The worker side: the channel to the process that started this worker. Call
// once, in a worker start; the channel is not passed on to children.
std::unique_ptr<LineChannel> worker_channel();

}  // namespace tw::platform
