#include "app/status.h"

#include <cstdio>
#include <string>

namespace tw {

void run_msg(StatusSink* gui, std::string_view text) noexcept {
    try {
        if (gui) {
            gui->gui_text(text);
            return;
        }
        std::string line;
        line.reserve(text.size() + 10);
        line.append("Run msg: ").append(text).push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    } catch (...) {
        // A status line must never fail the step that sends it.
    }
}

}  // namespace tw
