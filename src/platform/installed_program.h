// The programs of the installation that a running program starts (the window
// program, the reader of stored result files): beside the running program in
// a build folder, in the installation's libexec folder (libexec/tarnwick)
// when installed.
#pragma once

#include <filesystem>

namespace tw::platform {

// The program `name` for the running program; empty when there is none.
std::filesystem::path installed_program(const char* name);

}  // namespace tw::platform
