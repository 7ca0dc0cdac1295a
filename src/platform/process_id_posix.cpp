/*
 * Gives this process's id, tells whether another id is still live by sending it the null signal,
 * and names the host and process id namespace in which such ids can be compared.
 */
#include "platform/process_id.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>

namespace tw::platform {

long current_process_id() noexcept { return static_cast<long>(::getpid()); }

bool process_running(long pid) noexcept {
    // kill with zero or a negative id would address a process group or every process, so such ids
    // are reported as running.
    if (pid <= 0) return true;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    // EPERM means a process with this id exists but may not be signalled, so only ESRCH counts as
    // not running.
    return errno != ESRCH;
}

std::string process_place() {
    char host[HOST_NAME_MAX + 1] = {};
    std::string name;
    // Passing one byte less than the buffer keeps a final zero even when a long host name is cut
    // short.
    if (::gethostname(host, sizeof host - 1) == 0) name = host;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain) c = '_';
    }
    if (name.empty()) name = "unknown";
    // The namespace's inode number tells process id namespaces apart (0 where
    // the system does not show it).
    struct stat ns{};
    // Without a readable namespace link the number is 0, so two hosts of the same name then share
    // one place.
    const unsigned long long space = ::stat("/proc/self/ns/pid", &ns) == 0 ? static_cast<unsigned long long>(ns.st_ino) : 0;
    return name + "-" + std::to_string(space);
}

}  // namespace tw::platform
