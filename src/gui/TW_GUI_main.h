// The main window: the files to process and their kind, the products, the unit
// conversion, the analyses, the diagram and summary options, the "Run" button
// and the status box. Its choices come from the settings file at start and go
// back to it on closing.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/product_outcome.h"
#include "core/settings.h"
#include "core/status.h"
#include "gui/TW_GUI_main_options.h"
#include "gui/TW_GUI_settings_file.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLineEdit;
namespace tw { class StatusBox; }
class QPushButton;
class QRadioButton;

namespace tw {

// What the window asks of the user and of the rest of the program. Tests
// replace them; an empty member takes the real dialog or operation.
struct ScreenHooks {
    std::function<void(const QString& title, const QString& text)> info;   // information dialog
    std::function<void(const QString& title, const QString& text)> error;  // error dialog
    // The yes/no/cancel question; dismissing it answers Cancel.
    std::function<QMessageBox::StandardButton(const QString& title, const QString& text)> ask;
    // File dialogs: title, starting folder (may be empty), filter (may be empty).
    std::function<QString(const QString& title, const QString& folder, const QString& filter)> open_file;
    std::function<QStringList(const QString& title, const QString& folder, const QString& filter)> open_files;
    std::function<QString(const QString& title, const QString& folder)> open_folder;
    // The ways of running.
    std::function<void(Settings&, StatusSink*)> single_sim;
    std::function<void(QWidget* opener, const Settings&)> open_monitor;
    std::function<ProductOutcome(const Settings&, StatusSink*)> summary;
    // The room the screens leave the window; nothing when there is no screen.
    std::function<std::optional<ScreenArea>()> screen_area;
    // Shows a file with the desktop's handler (the log).
    std::function<void(const std::filesystem::path&)> open_document;
};

class Start_Screen : public QWidget, public StatusSink {
    Q_OBJECT
public:
    // Builds the window from the settings file `settings_file` (the bare name
    // TW_settings.toml: the working folder's). The window is not shown.
    explicit Start_Screen(ScreenHooks hooks = {}, std::filesystem::path settings_file = SETTINGS_FILE_NAME,
                          QWidget* parent = nullptr);

    // ---- option rules (each runs on the current values and enabled states) ----
    void update_output_options();
    void average_off();
    void update_frame_ses_exe();
    // Sets the enabled state of a radio button, entry, check box, button or
    // label; descends into frames. Values are never changed.
    static void configure_widget_state(QWidget* widget, bool enabled);

    // ---- file selection and run ----
    // kind: "input_file", "output_file", "H5_file", "EXE", "Visio"; empty for
    // the current file type.
    void select_files(const std::string& kind = {}, bool multiple = false);
    void ses_folder();
    void get_files_2_process_in_str();
    void run();
    bool validation(Settings& settings);
    void open_monitor_gui();
    // "Open Log": shows today's log file (made when there is none yet); a
    // failure is a status line with its reason.
    void open_log();
    void gui_text(std::string_view status) override;
    // The text, and the reason behind it in the error colour on the next line.
    void status_event(const StatusEvent& event) override;

    // ---- state, for the settings file and tests ----
    ScreenVars vars() const;      // the variables as the widgets hold them
    void set_vars(const ScreenVars& v);  // sets the widgets; runs no rule
    const WidgetStates& states() const { return states_; }
    const DirectoryCache& directory_cache() const { return directory_cache_; }
    const Settings& settings() const { return settings_; }
    const std::vector<std::string>& ses_output_str() const { return ses_output_str_; }
    QString status_text() const;

protected:
    void closeEvent(QCloseEvent* event) override;  // on_closing

private:
    struct CheckBinding {
        std::string ScreenVars::*var;
        QCheckBox* box;
        std::string on_value;
    };
    struct RadioBinding {
        std::string ScreenVars::*var;
        QButtonGroup* group;
        std::vector<std::pair<std::string, QRadioButton*>> buttons;
    };

    void build_widgets();
    void apply_states();
    template <class Rule>
    void apply_rule(Rule rule);
    RadioBinding& add_radio_group(std::string ScreenVars::*var);
    QRadioButton* add_radio(RadioBinding& b, const QString& text, const std::string& value, QWidget* parent);
    QCheckBox* add_check(std::string ScreenVars::*var, const QString& text, const std::string& on_value, QWidget* parent);
    QLineEdit* add_entry(std::string ScreenVars::*var, QWidget* parent, const char* name);
    void show_info(const QString& title, const QString& text);
    void show_error(const QString& title, const QString& text);

    ScreenHooks hooks_;
    std::filesystem::path settings_file_;
    WidgetStates states_;
    DirectoryCache directory_cache_;
    Settings settings_;
    std::vector<std::string> ses_output_str_;
    bool parallel_process_files_ = false;

    std::vector<CheckBinding> checks_;
    std::vector<RadioBinding> radios_;
    std::vector<std::pair<std::string ScreenVars::*, QLineEdit*>> entries_;
    QCheckBox* fire_box_ = nullptr;

    QGroupBox* files_frame_ = nullptr;
    QGroupBox* exe_frame_ = nullptr;
    QGroupBox* visio_frame_ = nullptr;
    QGroupBox* summary_frame_ = nullptr;
    QGroupBox* analysis_frame_ = nullptr;
    QCheckBox* h5_box_ = nullptr;
    QCheckBox* visio_open_box_ = nullptr;
    QPushButton* run_button_ = nullptr;
    StatusBox* status_box_ = nullptr;
};

// Opens the main window and runs the event loop until it is closed (a
// QApplication must exist). Returns the loop's exit status.
int launch_window();

}  // namespace tw
