// Process ids, for naming files that belong to one running process.
#pragma once

#include <string>

namespace tw::platform {

long current_process_id() noexcept;
// False only when no process with this id runs on this machine; true when it
// runs or when that cannot be told.
bool process_running(long pid) noexcept;

// Where a process id means this process: the host's name and the process id
// namespace ("<host>-<namespace number>"), only letters, digits, '.', '_' and
// '-' in it. Two processes with the same place can test each other's ids with
// process_running; processes of different places cannot.
std::string process_place();

}  // namespace tw::platform
