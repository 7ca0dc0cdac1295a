// Status routing: every processing step reports through run_msg.
#pragma once

#include <string_view>

namespace tw {

// A window that shows status lines (the main window, the command-line window).
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void gui_text(std::string_view status) = 0;
};

// With a sink: sink->gui_text(text). Without: "Run msg: " + text + "\n" on stdout.
// Never throws.
void run_msg(StatusSink* gui, std::string_view text) noexcept;

}  // namespace tw
