#include "platform/installed_program.h"

#include <unistd.h>

#include <system_error>

// The installation's folder of these programs, relative to the folder of the
// programs a user starts (bin).
#ifndef TW_PROGRAMS_FROM_BIN
#define TW_PROGRAMS_FROM_BIN "../libexec/tarnwick"
#endif

namespace tw::platform {

namespace fs = std::filesystem;

fs::path installed_program(const char* name) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path folder = self.parent_path();
    for (const fs::path& candidate : {folder / name, folder / TW_PROGRAMS_FROM_BIN / name}) {
        if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, ec))
            return candidate.lexically_normal();
    }
    return {};
}

}  // namespace tw::platform
