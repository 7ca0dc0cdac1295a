// Starting a child process and waiting for it: the one place that knows how
// the operating system starts programs.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::platform {

struct ProcessResult {
    enum class Kind {
        Exited,    // ended by itself; `status` is its exit status
        Crashed,   // ended by a signal; `status` is minus the signal number
        NotFound,  // the executable could not be found; nothing ran
    };
    Kind kind = Kind::Exited;
    int status = 0;
    std::string error_text;  // NotFound: the system's error text

    // The command line as text, for messages (arguments quoted when needed).
    std::string command;
};

// Any failure to start a child other than a missing executable (no permission,
// not an executable, a missing working folder, no resources).
struct ProcessStartError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ProcessOptions {
    // Start without a console window of its own (worker processes). Children
    // have no console of their own on this platform, so it changes nothing here.
    bool hide_console = false;
};

// Starts `executable` with exactly `args` (no shell; no text is interpreted),
// in `working_folder` (empty: the caller's), and waits for it without a time
// limit. An executable named without a folder is searched on PATH.
// Throws ProcessStartError for a start failure other than NotFound.
ProcessResult run_process(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          const std::filesystem::path& working_folder, ProcessOptions options = {});

// The command line of `executable` and `args` as one text, for messages.
std::string command_text(const std::filesystem::path& executable, const std::vector<std::string>& args);

}  // namespace tw::platform
