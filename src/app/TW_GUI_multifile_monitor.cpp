#include "app/TW_GUI_multifile_monitor.h"

#include <QWidget>

#include "app/core/dispatch.h"
#include "core/status.h"

namespace tw {

// Until the monitor window exists, the files run one after another in the
// opener, whose status box shows their lines.
void open_monitor_gui(QWidget* opener, const Settings& settings) {
    Settings copy = settings;
    copy.output_remove("visio_open");
    dispatch_settings(copy, dynamic_cast<StatusSink*>(opener), RunWording{"", " in this window."});
}

}  // namespace tw
