// POSIX child processes: fork and execv, with a close-on-exec pipe through
// which the child reports a failed start before anything of the program runs.
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::platform {

namespace {

// command_text quotes only empty arguments and those holding a space, tab or quote mark. Other
// characters, such as backslashes, are left as they are.
bool needs_quotes(const std::string& a) {
    if (a.empty()) return true;
    for (char c : a)
        if (c == ' ' || c == '\t' || c == '"' || c == '\'') return true;
    return false;
}

// Places to try for `executable`, as absolute or PATH-joined paths, made before
// the fork so that the child only calls async-signal-safe functions.
std::vector<std::string> candidates(const std::filesystem::path& executable) {
    const std::string name = executable.string();
    // A name containing a slash is one path and is not searched on PATH. It is made absolute where
    // possible, and kept as given when absolute fails.
    if (name.find('/') != std::string::npos) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(executable, ec);
        return {ec ? name : abs.string()};
    }
    std::vector<std::string> out;
    const char* env = std::getenv("PATH");
    // With PATH unset, a fixed list of system folders is searched.
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty PATH entry, as in "a::b" or a leading colon, stands for the current folder.
        if (dir.empty()) dir = ".";
        out.push_back(dir + "/" + name);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return out;
}

// The child sends the stage first, so the parent can tell a failed chdir from a failed exec.
enum Stage : int { StageChdir = 1, StageExec = 2 };

}  // namespace

std::string command_text(const std::filesystem::path& executable, const std::vector<std::string>& args) {
    std::string out;
    auto add = [&](const std::string& a) {
        if (!out.empty()) out.push_back(' ');
        if (!needs_quotes(a)) {
            out += a;
            return;
        }
        out.push_back('"');
        for (char c : a) {
            // Only double quotes are escaped; the argument a"b becomes "a\"b".
            if (c == '"') out.push_back('\\');
            out.push_back(c);
        }
        out.push_back('"');
    };
    add(executable.string());
    for (const auto& a : args) add(a);
    return out;
}

ProcessResult run_process(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          const std::filesystem::path& working_folder, ProcessOptions /*options*/) {
    ProcessResult result;
    result.command = command_text(executable, args);

    // An empty executable is reported as NotFound without forking.
    if (executable.empty()) {
        result.kind = ProcessResult::Kind::NotFound;
        result.error_text = "[Errno 2] No such file or directory: ''";
        return result;
    }

    // Every string and the argv array are built before fork, because the child may only make
    // async-signal-safe calls and must not allocate.
    const std::vector<std::string> tries = candidates(executable);
    // argv[0] is the executable as given; then exactly the arguments.
    std::vector<std::string> argv_store;
    argv_store.push_back(executable.string());
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string folder = working_folder.string();

    int fds[2];
    // Close-on-exec shuts the child's write end when exec succeeds, so the parent reads 0 bytes. A
    // failed start writes the two-int report instead.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw ProcessStartError("Cannot start " + result.command + ": " + std::strerror(errno));

    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        close(fds[0]);
        close(fds[1]);
        throw ProcessStartError("Cannot start " + result.command + ": " + std::strerror(err));
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        close(fds[0]);
        int report[2];
        // A folder that cannot be entered is reported with StageChdir before any exec is tried.
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            report[0] = StageChdir;
            report[1] = errno;
            (void)!write(fds[1], report, sizeof report);
            _exit(127);
        }
        // Candidates are tried in PATH order, and a successful execv does not return. For example,
        // if /a/x is missing and /b/x lacks execute permission, the report carries EACCES, and the
        // parent throws ProcessStartError rather than returning NotFound.
        int err = ENOENT;
        bool other = false;
        for (const auto& c : tries) {
            execv(c.c_str(), argv.data());
            int e = errno;
            if (e == ENOENT || e == ENOTDIR) {
                if (!other) err = e;
                continue;
            }
            // Keep the first fault that is not "missing" (such as no permission),
            // but go on looking further along the search path.
            if (!other) {
                err = e;
                other = true;
            }
        }
        report[0] = StageExec;
        report[1] = err;
        (void)!write(fds[1], report, sizeof report);
        _exit(127);
    }

    // Parent.
    close(fds[1]);
    // The read ends when exec succeeds or the child reports and exits. It could block forever if
    // the parent still held the write end, which is closed just above.
    int report[2] = {0, 0};
    ssize_t got = 0;
    for (;;) {
        got = read(fds[0], report, sizeof report);
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    close(fds[0]);

    // The child is reaped even after a failed start, so no zombie stays behind.
    int wstatus = 0;
    for (;;) {
        pid_t w = waitpid(pid, &wstatus, 0);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            int err = errno;
            throw ProcessStartError("Cannot wait for " + result.command + ": " + std::strerror(err));
        }
        break;
    }

    // Only a full report means the start failed. An empty or short read means exec succeeded, and
    // the wait status below applies.
    if (got == static_cast<ssize_t>(sizeof report)) {
        const int err = report[1];
        if (report[0] == StageChdir)
            throw ProcessStartError("Cannot start " + result.command + " in the folder " + folder + ": " +
                                    std::strerror(err));
        // A last fault of "missing" becomes NotFound, for example "[Errno 2] No such file or
        // directory: 'tool'".
        if (err == ENOENT || err == ENOTDIR) {
            result.kind = ProcessResult::Kind::NotFound;
            result.error_text = "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" +
                                executable.string() + "'";
            return result;
        }
        throw ProcessStartError("Cannot start " + result.command + ": " + std::strerror(err));
    }

    if (WIFEXITED(wstatus)) {
        result.kind = ProcessResult::Kind::Exited;
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.kind = ProcessResult::Kind::Crashed;
        result.status = -WTERMSIG(wstatus);
    } else {
        // Without WUNTRACED or WCONTINUED, waitpid reports only ended children, so this branch is
        // a fallback.
        result.kind = ProcessResult::Kind::Crashed;
        result.status = -1;
    }
    return result;
}

}  // namespace tw::platform
