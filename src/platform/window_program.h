// The windows live in a program of their own, so that the entry (tarnwick),
// its runs without a window and the pool's workers load no window library.
// The entry hands a start that needs a window to the window program, which
// starts the pool's workers of the entry again. The one place that knows
// where the window program is and how it is started.
#pragma once

#include <filesystem>
#include <string>

namespace tw::platform {

// The window program's file name.
inline constexpr const char* WINDOW_PROGRAM_NAME = "tarnwick-windows";

// The window program of the running entry; empty when there is none (a build
// without windows).
std::filesystem::path window_program();

// Replaces this process by the window program, with the same arguments, and
// tells it this executable as the one that serves its pool's workers. Returns
// only when it could not start, with the reason.
std::string start_window_program(const std::filesystem::path& program, char** argv);

// In the window program: the entry that started it, empty when the window
// program was started by itself. Asked once, at the start.
std::filesystem::path starting_entry();

}  // namespace tw::platform
