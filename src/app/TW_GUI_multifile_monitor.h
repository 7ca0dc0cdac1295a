// The monitor of a run of several files.
#pragma once

#include "core/settings.h"

class QWidget;

namespace tw {

// Opens the monitor of a run of several files as a child window of `opener`,
// with its own copy of `settings`, and returns at once; the run goes on while
// the opener's event loop runs. "visio_open" is removed from the outputs
// before the files are handed out.
void open_monitor_gui(QWidget* opener, const Settings& settings);

}  // namespace tw
