// Process ids, for naming files that belong to one running process.
#pragma once

namespace tw::platform {

long current_process_id() noexcept;
// False only when no process with this id runs on this machine; true when it
// runs or when that cannot be told.
bool process_running(long pid) noexcept;

}  // namespace tw::platform
