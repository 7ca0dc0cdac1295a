// The window program: the main window (no argument, or an empty --settings)
// or the command-line window of a --settings record. The entry (tarnwick)
// starts it in its own place with the same arguments; the pool's workers are
// the entry's, which load no window library. Started by itself it does all
// that the entry does.
#include <QApplication>

#include <exception>
#include <iostream>
#include <variant>

#include "app/command_line.h"
#include "gui/TW_GUI_command_line.h"
#include "gui/TW_GUI_main.h"
#include "platform/window_program.h"
#include "run/pool_processes.h"

int main(int argc, char** argv) {
    const std::filesystem::path entry = tw::platform::starting_entry();
    if (!entry.empty()) tw::set_worker_executable(entry);

    auto started = tw::app::start_without_window(argc, argv);
    if (const int* status = std::get_if<int>(&started)) return *status;
    tw::app::WindowStart& start = std::get<tw::app::WindowStart>(started);

    QApplication app(argc, argv);
    const auto& settings = start.command_line.settings;
    if (!settings || settings->empty()) return tw::launch_window();

    try {
        tw::command_line_screen window(start.settings);
        // The user may have closed the window while a single file was being
        // processed inside its construction; then there is nothing to wait for.
        if (!window.isVisible()) return 0;
        return app.exec();
    } catch (const std::exception& e) {
        // Only the output-file test harness lets a failure out of the window.
        std::cerr << start.prog << ": error: " << e.what() << std::endl;
        return 1;
    }
}
