// Recognising a start of the executable as a worker of the processing pool.
#pragma once

namespace tw::platform {

// The first argument that marks a worker start.
inline constexpr const char* WORKER_MARKER = "--tw-worker";

// True when this start is a worker start (argv[1] is the marker). Checked
// before any argument parsing or window.
bool is_worker_start(int argc, char** argv) noexcept;

// Serves the pool as a worker and returns the process exit status.
int serve_worker(int argc, char** argv);

}  // namespace tw::platform
