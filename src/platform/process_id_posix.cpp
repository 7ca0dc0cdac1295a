#include "platform/process_id.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace tw::platform {

long current_process_id() noexcept { return static_cast<long>(::getpid()); }

bool process_running(long pid) noexcept {
    if (pid <= 0) return true;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno != ESRCH;
}

}  // namespace tw::platform
