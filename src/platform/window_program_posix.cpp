// POSIX: the window program replaces the entry's process (exec); the entry's
// executable is passed in an environment variable, which the window program
// takes out again so that its children do not see it.
#include "platform/window_program.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/installed_program.h"
#include "platform/worker.h"

namespace tw::platform {

namespace fs = std::filesystem;

namespace {
constexpr const char* ENTRY_VARIABLE = "TW_ENTRY_EXECUTABLE";

bool is_program(const fs::path& p) { return ::access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p); }
}  // namespace

fs::path window_program() { return installed_program(WINDOW_PROGRAM_NAME); }

std::string start_window_program(const fs::path& program, char** argv) {
    try {
        ::setenv(ENTRY_VARIABLE, own_executable().c_str(), 1);
    } catch (const WorkerStartError&) {
        // Without it the window program serves its workers itself.
    }
    ::execv(program.c_str(), argv);
    const int err = errno;
    ::unsetenv(ENTRY_VARIABLE);
    return "cannot start the window program " + program.string() + ": " + std::strerror(err);
}

fs::path starting_entry() {
    const char* value = std::getenv(ENTRY_VARIABLE);
    fs::path entry = value ? fs::path(value) : fs::path();
    ::unsetenv(ENTRY_VARIABLE);
    if (!entry.empty() && !is_program(entry)) entry.clear();
    return entry;
}

}  // namespace tw::platform
