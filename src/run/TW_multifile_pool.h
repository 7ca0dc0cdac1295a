// The processing pool of a run of several files: the plan, the shared run
// state, the worker's chain of one file, the pool of worker processes and
// the controller that feeds it and then makes the cross-file products.
//
// No windows here: the monitor window and `tarnwick --batch` both drive a
// PoolRun, the window through a ControllerUi that shows labels and dialogs,
// the batch through one that writes lines. docs/pool.md describes how the
// shared state is served to the worker processes.
//
// Each idea has its file: pool_plan (the plan), pool_state (the shared run
// state), pool_worker (the worker's chain and the worker process),
// pool_processes (the pool of worker processes, with the messages of
// pool_channel) and pool_controller (PoolRun and a run without a window).
#pragma once

#include "run/pool_controller.h"
#include "run/pool_plan.h"
#include "run/pool_processes.h"
#include "run/pool_state.h"
#include "run/pool_worker.h"
