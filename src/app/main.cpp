// The program's entry: a worker of the processing pool, a --settings record
// run without a window (--batch), or a start that needs a window (the main
// window with no argument or an empty --settings, else the command-line
// window), which the window program takes over. The entry loads no window
// library; a build without the windows (TW_GUI off) has no window program.
#include <iostream>
#include <string>
#include <variant>

#include "app/command_line.h"
#include "platform/window_program.h"

int main(int argc, char** argv) {
    auto started = tw::app::start_without_window(argc, argv);
    if (const int* status = std::get_if<int>(&started)) return *status;
    const std::string& prog = std::get<tw::app::WindowStart>(started).prog;

    const std::filesystem::path windows = tw::platform::window_program();
    if (windows.empty()) {
        std::cerr << prog << ": this build has no windows; start with --batch --settings and a settings record."
                  << std::endl;
        return 3;
    }
    std::cerr << prog << ": error: " << tw::platform::start_window_program(windows, argv) << std::endl;
    return 3;
}
