// The program's start as far as it needs no window, shared by the entry
// (tarnwick, which loads no window library) and the window program it starts
// (tarnwick-windows): a worker of the processing pool, the command line
// (-h/--help, --settings SETTINGS, --batch), the settings literal and a run
// without a window.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/settings.h"

namespace tw::app {

struct CommandLine {
    std::optional<std::string> settings;  // the value of --settings, when given
    bool batch = false;                   // --batch: no window
};

// A start that goes on in a window: the main window (no record) or the
// command-line window (a record).
struct WindowStart {
    std::string prog;  // the program's name for its messages
    CommandLine command_line;
    Settings settings;
};

// Serves a worker start, reads the command line and the settings literal and
// runs --batch. Returns the exit status when the start ended there (the help,
// a refused command line or literal, a worker, a --batch run), else what the
// window needs.
std::variant<int, WindowStart> start_without_window(int argc, char** argv);

}  // namespace tw::app
