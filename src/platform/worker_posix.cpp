// POSIX worker processes: fork and exec of the own executable, a UNIX socket
// pair as the line channel (fd 3 in the worker), a process group per worker.
#include "platform/worker.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw::platform {

namespace {
// The worker finds its channel at this fixed descriptor. The child duplicates its socket end onto
// it before exec, and worker_channel checks that it is a socket.
constexpr int WORKER_FD = 3;
}

bool is_worker_start(int argc, char** argv) noexcept {
    return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], WORKER_MARKER) == 0;
}

std::filesystem::path own_executable() {
    std::error_code ec;
    // /proc/self/exe exists on Linux; where it cannot be read, starting workers of this program
    // fails with WorkerStartError.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw WorkerStartError("Cannot find the program's own executable: " + ec.message());
    return p;
}

unsigned processor_count() noexcept {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when it cannot tell, which is reported as 1.
    return n == 0 ? 1 : n;
}

// ------------------------------------------------------------ channel ----

LineChannel::~LineChannel() { close(); }

void LineChannel::close() noexcept {
    // Setting fd_ to -1 lets close run again, as the destructor does after an explicit close,
    // without closing a descriptor since reused elsewhere.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LineChannel::send_line(std::string_view line) noexcept {
    if (fd_ < 0) return false;
    std::string data(line);
    data.push_back('\n');
    size_t off = 0;
    while (off < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE ending this
        // process. A partial send loops for the rest of the line.
        const ssize_t n = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> LineChannel::read_line() {
    for (;;) {
        // Lines already buffered are returned before reading more, so one recv that brings several
        // lines serves several calls.
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (fd_ < 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // gone (a part line without its end is dropped)
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

// ------------------------------------------------------------- worker ----

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::filesystem::path& executable) {
    int sv[2];
    // SOCK_CLOEXEC keeps both ends out of every exec. The child turns the flag off only on its
    // copy at fd 3.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        throw WorkerStartError(std::string("Cannot make the worker channel: ") + std::strerror(errno));
    std::string exe = executable.string();
    std::string marker = WORKER_MARKER;
    std::vector<char*> argv = {exe.data(), marker.data(), nullptr};

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(sv[0]);
        ::close(sv[1]);
        throw WorkerStartError(std::string("Cannot start a worker: ") + std::strerror(err));
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls.
        ::setpgid(0, 0);
        // dup2 onto fd 3 makes a copy without close-on-exec. When the socket already is fd 3, dup2
        // would change nothing, so the flag is cleared with fcntl instead.
        if (sv[1] == WORKER_FD) {
            ::fcntl(WORKER_FD, F_SETFD, 0);
        } else if (::dup2(sv[1], WORKER_FD) < 0) {
            _exit(127);
        }
        ::execv(exe.c_str(), argv.data());
        // A failed exec sends no report, so start still succeeds. The failure shows as read_line
        // giving nothing and wait giving "exit status 127".
        _exit(127);
    }
    ::setpgid(pid, pid);  // also here, so a kill right after the start reaches the group
    ::close(sv[1]);
    // With the parent's copy of the worker end closed above, the channel sees end of file once the
    // worker and everything holding that end are gone.
    std::unique_ptr<WorkerProcess> w(new WorkerProcess());
    w->pid_ = pid;
    w->channel_ = std::make_unique<LineChannel>(sv[0]);
    return w;
}

WorkerProcess::~WorkerProcess() {
    // A worker that was never waited for is killed and reaped here, and any error from wait is
    // dropped.
    if (!waited_ && pid_ > 0) {
        kill_group();
        try {
            wait();
        } catch (...) {
        }
    }
}

void WorkerProcess::kill_group() noexcept {
    // The negative id signals the whole group. The pid itself is signalled too, so the worker ends
    // even when it is no longer in that group.
    if (pid_ > 0 && !waited_) {
        ::kill(-static_cast<pid_t>(pid_), SIGKILL);
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
    }
}

std::string WorkerProcess::wait() {
    // A second call neither waits again nor signals the group.
    if (waited_) return "already ended";
    int st = 0;
    for (;;) {
        const pid_t w = ::waitpid(static_cast<pid_t>(pid_), &st, 0);
        if (w < 0 && errno == EINTR) continue;
        // waited_ is set even when waitpid fails, so the destructor and kill_group leave the
        // process alone afterwards.
        waited_ = true;
        if (w < 0) return std::string("cannot wait: ") + std::strerror(errno);
        break;
    }
    // Children of the worker that outlived it (an SES run) end with it.
    ::kill(-static_cast<pid_t>(pid_), SIGKILL);
    channel_->close();
    if (WIFEXITED(st)) return "exit status " + std::to_string(WEXITSTATUS(st));
    if (WIFSIGNALED(st)) {
        const int sig = WTERMSIG(st);
        const char* name = ::strsignal(sig);
        // On glibc, for example, this gives "signal 9 (Killed)".
        return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
    }
    return "ended";
}

std::unique_ptr<LineChannel> worker_channel() {
    struct stat st {};
    // Returns null unless fd 3 is an open socket, as in a process not started by
    // WorkerProcess::start.
    if (::fstat(WORKER_FD, &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
    ::fcntl(WORKER_FD, F_SETFD, FD_CLOEXEC);
    // Close-on-exec has been set again just above, so the children this worker starts do not
    // inherit the channel.
    return std::make_unique<LineChannel>(WORKER_FD);
}

}  // namespace tw::platform
