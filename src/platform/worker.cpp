#include "platform/worker.h"

#include <cstdio>
#include <cstring>

namespace tw::platform {

bool is_worker_start(int argc, char** argv) noexcept {
    return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], WORKER_MARKER) == 0;
}

int serve_worker(int /*argc*/, char** /*argv*/) {
    // The processing pool does not start workers yet; a worker start can only
    // come from outside, so refuse it plainly.
    std::fputs("tarnwick: worker mode not available yet\n", stderr);
    return 3;
}

}  // namespace tw::platform
