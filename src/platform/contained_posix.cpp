/*
 * Runs work where a crash cannot end this process, either in a forked copy or in a spawned
 * program, and reports the outcome. Each path makes a close-on-exec pipe, lets the other side
 * write failure text to it, reads it to end of file, and only then reaps the process. wait_for
 * turns the exit status and that text into a ContainedResult.
 */
#include "platform/contained.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/log.h"

extern char** environ;

namespace tw::platform {

namespace {

// The text of a failure, at most this long, goes back through a pipe.
constexpr size_t MAX_TEXT = 64 * 1024;

// On a throw, the text goes to `out` and the exit status is 1. If the write fails, the parent gets
// status 1 with no text and reports Died.
[[noreturn]] void child(int out, const std::function<void()>& work) {
    // The default action for the signals of a crash, whatever handlers the
    // parent installed, so that the parent sees the signal.
    for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(sig, SIG_DFL);
    log::discard();
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    std::string text;
    int status = 0;
    try {
        work();
    } catch (const std::exception& e) {
        text = e.what();
        status = 1;
    } catch (...) {
        text = "an unknown exception";
        status = 1;
    }
    if (text.size() > MAX_TEXT) text.resize(MAX_TEXT);
    // Loops over partial writes and retries writes interrupted by a signal.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(out, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // No exit handlers and no flushing of buffers copied from the parent.
    ::_exit(status);
}

std::string signal_text(int sig) {
    // A name from sigabbrev_np gets "SIG" prepended, so 11 gives "SIGSEGV". A signal with no known
    // name gives "signal N".
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

}  // namespace

namespace {

// Keeps reading past MAX_TEXT but drops the extra bytes, so a writer never blocks on a full pipe.
// End of file comes only when every write end is closed.
std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (text.size() < MAX_TEXT) text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// A signal means Crashed, and exit status 0 means Finished, even if text was sent. Any other
// status gives Failed when text came, or Died with "exit status N" when none did. N is -1 when the
// process did not exit normally.
ContainedResult wait_for(pid_t pid, const std::string& text) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error(std::string("cannot wait for a process: ") + ::strerror(errno));
    }
    if (WIFSIGNALED(status)) return {ContainedResult::Kind::Crashed, signal_text(WTERMSIG(status))};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {ContainedResult::Kind::Finished, {}};
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (text.empty()) return {ContainedResult::Kind::Died, "exit status " + std::to_string(code)};
    return {ContainedResult::Kind::Failed, text};
}

}  // namespace

ContainedResult run_contained_program(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::runtime_error("cannot start a process: no program");
    int fds[2];
    // Both pipe ends close on exec. The dup2 action leaves the program only its standard output as
    // the write end.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + ::strerror(errno));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + ::strerror(rc));
    }
    const std::string text = read_all(fds[0]);
    ::close(fds[0]);
    return wait_for(pid, text);
}

ContainedResult run_contained(const std::function<void()>& work) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + ::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error(std::string("cannot start a process: ") + ::strerror(err));
    }
    if (pid == 0) {
        ::close(fds[0]);
        child(fds[1], work);
    }
    ::close(fds[1]);
    // The pipe is drained before waiting, so a child still writing its text can finish and be
    // reaped.
    const std::string text = read_all(fds[0]);
    ::close(fds[0]);
    return wait_for(pid, text);
}

}  // namespace tw::platform
