// The worker's side of a pool run: the chain of one file told in the shared
// run state (single_process), and the worker process that takes tasks over
// its channel (serve_pool_worker).
#pragma once

#include <chrono>
#include <string>

#include "run/TW_process_settings.h"
#include "run/pool_state.h"
#include "core/request.h"

namespace tw {

// Returns when the run is not paused: while the value is 1, sleeps `interval`
// and looks again.
void pause_check(SharedRunState& state, std::chrono::milliseconds interval = std::chrono::seconds(1));

// The chain of one file in a worker: every step's status published, every
// failure one error text. `request` is the task's own copy.
void single_process(const std::string& file_path, const ProcessSettings& process_settings, RunRequest request,
                    SharedRunState& state, long pid);

// Serves the pool as a worker process (started with the worker marker):
// takes tasks over its channel until told to stop. Returns the exit status.
int serve_pool_worker();

}  // namespace tw
