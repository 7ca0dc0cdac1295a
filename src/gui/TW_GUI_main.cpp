/*
 * The program's main window: a form of file, output, diagram, summary and analysis choices that
 * builds a run settings record and hands it to the processing. Check boxes, radio groups and
 * entries are bound to ScreenVars fields through member pointers, so vars() reads the whole form
 * into one ScreenVars and set_vars() writes one back. Each rule click follows the same path: read
 * the form, let a rule change values and WidgetStates, write the form back, then enable or disable
 * widgets. Dialogs, processing and screen size go through hooks that the constructor fills with
 * defaults when left empty, and closing can save the form, the folder cache and the window
 * geometry to the settings file.
 */
#include "gui/TW_GUI_main.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "analysis/TW_summary.h"
#include "gui/TW_GUI_multifile_monitor.h"
#include "gui/dialogs.h"
#include "run/TW_run.h"
#include "run/dispatch.h"
#include "gui/status_box.h"
#include "gui/TW_GUI_main_run.h"
#include "table/TW_constants.h"
#include "platform/diagram_export.h"
#include "platform/log.h"

namespace tw {

namespace {

// Converts by explicit length, so views without a terminating zero convert correctly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// Back to UTF-8; every entry text stored in ScreenVars passes through here.
std::string ss(const QString& s) { return s.toUtf8().toStdString(); }

// frame_layout adds MARGIN and BORDER, so a labelled frame's content sits 3 + 5 = 8 pixels from
// its edge, while the top grid uses MARGIN alone.
constexpr int MARGIN = 3;        // inner margin of every frame
constexpr int BORDER = 5;        // border of a labelled frame
constexpr int SPACING = 3;       // between widgets

// Only the titled box; its content is laid out by frame_layout on the returned box.
QGroupBox* labelled_frame(const QString& title, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    return g;
}

// Layout is any layout class constructible from a parent widget; the layout is installed on the
// frame, with margins of 8 on each side and spacing 3.
template <class Layout>
Layout* frame_layout(QWidget* frame) {
    auto* l = new Layout(frame);
    l->setContentsMargins(MARGIN + BORDER, MARGIN + BORDER, MARGIN + BORDER, MARGIN + BORDER);
    l->setSpacing(SPACING);
    return l;
}

// The rows of the file dialogs, by kind.
struct DialogRow {
    const char* title;
    const char* filter;
    // Every row in the table sets this; the three data file kinds share path_file.
    std::string ScreenVars::*one;    // target of one file; null: none
    // True for the three data file kinds, so picking one also switches ses to "File"; picking an
    // executable or template leaves the selection alone.
    bool sets_selection;             // a file kind: also selects the row
};

// The keys are the file_type radio values plus "EXE" and "Visio" from the two Select buttons; the
// map is built on the first call, and an unknown kind gives nullptr, which select_files meets with
// generic titles and no filter.
const DialogRow* dialog_row(const std::string& kind) {
    static const std::map<std::string, DialogRow> rows = {
        {"input_file", {"Select SES Input File(s)", "SES Input (*.INP *.SES)", &ScreenVars::path_file, true}},
        {"output_file", {"Select SES Output File(s)", "SES Output (*.PRN *.OUT)", &ScreenVars::path_file, true}},
        {"H5_file", {"Select H5 File(s)", "H5 Files (*.H5)", &ScreenVars::path_file, true}},
        {"EXE", {"Select SES Executable", "SES Executable (*.EXE)", &ScreenVars::path_exe, false}},
        {"Visio", {"Select Visio Template File", "Visio (*.vsdx)", &ScreenVars::path_visio, false}},
    };
    auto it = rows.find(kind);
    return it == rows.end() ? nullptr : &it->second;
}

// A file dialog whose name filters ignore letter case, as on Windows.
QStringList file_dialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
                        bool multiple) {
    Centred<QFileDialog> dlg(parent, title, folder, filter);
    dlg.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // Clearing QDir::CaseSensitive lets a filter such as *.INP also match a name ending in .inp.
    dlg.setFilter(dlg.filter() & ~QDir::CaseSensitive);
    // A cancelled dialog returns an empty list, which the callers read as keeping the previous
    // choice.
    if (dlg.exec() != QDialog::Accepted) return {};
    return dlg.selectedFiles();
}

// Asked through hooks_.ask in closeEvent; Yes saves and closes, No closes, Cancel keeps the window
// open.
const char* QUIT_TITLE = "Quit Tarnwick?";
const char* QUIT_TEXT =
    "Click 'Yes' to quit and save the most recent settings.\n"
    "Click 'No' to exit without saving.\n"
    "Click 'Cancel' to return back to Tarnwick\n";

}  // namespace

// Each hook left empty gets a default that opens a real dialog or calls the real processing; hooks
// the caller supplied stay as they are, so tests can replace any one of them.
Start_Screen::Start_Screen(ScreenHooks hooks, std::filesystem::path settings_file, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)), settings_file_(std::move(settings_file)) {
    if (!hooks_.info)
        hooks_.info = [this](const QString& t, const QString& x) { message_box(this, QMessageBox::Information, t, x); };
    if (!hooks_.error)
        hooks_.error = [this](const QString& t, const QString& x) { message_box(this, QMessageBox::Critical, t, x); };
    if (!hooks_.ask)
        hooks_.ask = [this](const QString& t, const QString& x) {
            // Yes, No and Cancel are offered; closeEvent treats any answer but Yes or No as
            // staying open.
            return message_box(this, QMessageBox::Question, t, x,
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        };
    if (!hooks_.open_file)
        hooks_.open_file = [this](const QString& t, const QString& d, const QString& f) {
            // The single-file pick reuses the multi-file dialog in single mode and takes its first
            // selection, or an empty string on cancel.
            const QStringList l = file_dialog(this, t, d, f, false);
            return l.isEmpty() ? QString() : l.front();
        };
    if (!hooks_.open_files)
        hooks_.open_files = [this](const QString& t, const QString& d, const QString& f) {
            return file_dialog(this, t, d, f, true);
        };
    if (!hooks_.open_folder)
        hooks_.open_folder = [this](const QString& t, const QString& d) {
            // Directory mode showing folders only; a cancel or an empty selection gives an empty
            // string, which ses_folder reads as no change.
            Centred<QFileDialog> dlg(this, t, d);
            dlg.setFileMode(QFileDialog::Directory);
            dlg.setOption(QFileDialog::ShowDirsOnly, true);
            return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().front()
                                                                                     : QString();
        };
    // Qualified so the name reaches the namespace function and not a member of this class; the
    // lambdas capture nothing, so a member could not be called here.
    if (!hooks_.single_sim) hooks_.single_sim = [](Settings& s, StatusSink* g) { tw::single_sim(s, g); };
    if (!hooks_.open_monitor) hooks_.open_monitor = [](QWidget* w, const Settings& s) { tw::open_monitor_gui(w, s); };
    if (!hooks_.open_document)
        hooks_.open_document = [](const std::filesystem::path& p) { platform::open_document(p); };
    if (!hooks_.summary)
        hooks_.summary = [](const Settings& s, StatusSink* g) {
            // The record is turned back into a RunRequest to get the paths and summary options;
            // the outcome goes to run(), which reports unreported failures.
            const RunRequest r = request_from_record(s);
            return tw::create_excel_summary(r.paths, r.summary, g);
        };

    if (!hooks_.screen_area)
        hooks_.screen_area = []() -> std::optional<ScreenArea> {
            // No primary screen gives no area; otherwise the available virtual geometry, all
            // screens taken together without their reserved areas, as one rectangle.
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (!screen) return std::nullopt;
            const QRect r = screen->availableVirtualGeometry();
            return ScreenArea{r.x(), r.y(), r.width(), r.height()};
        };

    // Title, icon (the look is the platform's own style) and the close handler
    // (closeEvent).
    setWindowTitle(qs("Tarnwick " + std::string(VERSION_NUMBER)));
    set_tarnwick_icon(*this);

    // The variables with their defaults, then the settings file; a geometry
    // that the screens cannot show is refused like any fault of the file.
    LoadedScreenFile loaded = load_settings_file(settings_file_, hooks_.screen_area());
    // Copied out first because set_vars needs the widgets, which do not exist yet.
    const ScreenVars initial = loaded.file.vars;
    directory_cache_ = std::move(loaded.file.directory_cache);
    // Applied before the widgets are built; size first, then position.
    if (loaded.file.geometry) {
        resize(loaded.file.geometry->width, loaded.file.geometry->height);
        move(loaded.file.geometry->x, loaded.file.geometry->y);
    }
    // The window still opens with whatever values loaded.file holds, with the error shown in an
    // untitled dialog.
    if (loaded.error) show_info(QString(), qs("Error loading TW_settings.toml: " + *loaded.error));

    // Must come before set_vars: set_vars walks the binding lists that build_widgets fills.
    build_widgets();
    set_vars(initial);
    // 550 by 790, or more where the platform's font needs more room for the
    // texts (no label is cut).
    const QSize need = layout()->minimumSize();
    // Example: a layout that needs 600 by 700 gives a minimum of 600 by 790.
    setMinimumSize(std::max(550, need.width()), std::max(790, need.height()));

    // Both rules run once so the enabled states and dependent values match the loaded settings
    // before the first click.
    update_output_options();
    update_frame_ses_exe();
}

// ------------------------------------------------------------------ widgets --

Start_Screen::RadioBinding& Start_Screen::add_radio_group(std::string ScreenVars::*var) {
    // The group belongs to the window; the returned reference points into radios_ and stays valid
    // only while that vector does not reallocate.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    radios_.push_back({var, group, {}});
    return radios_.back();
}

// `value` is what vars() writes into the group's field while this button is checked.
QRadioButton* Start_Screen::add_radio(RadioBinding& b, const QString& text, const std::string& value, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    b.group->addButton(r);
    b.buttons.emplace_back(value, r);
    return r;
}

// The field gets on_value when the box is checked and an empty string otherwise; set_vars checks
// the box only when the field equals on_value exactly.
QCheckBox* Start_Screen::add_check(std::string ScreenVars::*var, const QString& text, const std::string& on_value,
                                   QWidget* parent) {
    auto* c = new QCheckBox(text, parent);
    checks_.push_back({var, c, on_value});
    return c;
}

// The object name lets the entry be found by name; it widens with the frame and keeps its height.
QLineEdit* Start_Screen::add_entry(std::string ScreenVars::*var, QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    entries_.emplace_back(var, e);
    return e;
}

// Grid rows: 0 files and post processing, 1 to 3 executable, template and summary with the right
// column beside them, 4 Run, 5 status; column 0 takes the spare width.
void Start_Screen::build_widgets() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QFrame(this);
    outer->addWidget(content);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    grid->setSpacing(SPACING);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);

    // radio_groups_ keeps references: reserve so that they stay valid.
    radios_.reserve(5);

    // SES Files to Process.
    files_frame_ = labelled_frame(QStringLiteral("SES Files to Process"), content);
    files_frame_->setObjectName(QStringLiteral("frame_files"));
    {
        auto* l = frame_layout<QGridLayout>(files_frame_);
        auto* type_row = new QHBoxLayout;
        type_row->setSpacing(SPACING);
        type_row->addWidget(new QLabel(QStringLiteral("File Type to Process: "), files_frame_));
        // Each group's field gets the value of its checked button, or an empty string when none is
        // checked.
        RadioBinding& ft = add_radio_group(&ScreenVars::file_type);
        // The values are dialog_row keys, so a file dialog opened with an empty kind uses the
        // filter of the chosen type; the trailing spaces widen the buttons.
        for (auto [text, value] : {std::pair{"Input     ", "input_file"}, std::pair{"Output     ", "output_file"},
                                   std::pair{"H5 File     ", "H5_file"}}) {
            QRadioButton* r = add_radio(ft, QString::fromLatin1(text), value, files_frame_);
            r->setObjectName(QStringLiteral("file_type_") + QString::fromLatin1(value));
            type_row->addWidget(r);
            // A change of file type reruns the rule that decides the executable frame and the H5
            // box.
            connect(r, &QRadioButton::clicked, this, [this] { update_frame_ses_exe(); });
        }
        type_row->addStretch(1);
        l->addLayout(type_row, 0, 0, 1, 3);

        RadioBinding& sel = add_radio_group(&ScreenVars::ses);
        struct Row {
            const char* value;
            const char* button;
            std::string ScreenVars::*var;
            const char* entry;
        };
        // Each row pairs a selection radio with a button that opens the matching dialog and the
        // entry that shows the choice.
        const Row rows[] = {{"File", "One file", &ScreenVars::path_file, "path_file"},
                            {"Files", "Many files", &ScreenVars::path_files, "path_files"},
                            {"Folder", "Folder", &ScreenVars::path_folder, "path_folder"}};
        int row = 1;
        for (const Row& r : rows) {
            // The radio has no visible text; its accessible name carries the button label.
            QRadioButton* radio = add_radio(sel, QString(), r.value, files_frame_);
            radio->setObjectName(QStringLiteral("ses_") + QString::fromLatin1(r.value));
            radio->setAccessibleName(QString::fromLatin1(r.button));
            connect(radio, &QRadioButton::clicked, this, [this] { update_output_options(); });
            auto* button = new QPushButton(QString::fromLatin1(r.button), files_frame_);
            button->setObjectName(QStringLiteral("button_") + QString::fromLatin1(r.value));
            QLineEdit* entry = add_entry(r.var, files_frame_, r.entry);
            l->addWidget(radio, row, 0);
            l->addWidget(button, row, 1);
            l->addWidget(entry, row, 2);
            ++row;
            // Copied into a std::string so each lambda keeps its own value after the loop ends.
            const std::string value = r.value;
            connect(button, &QPushButton::clicked, this, [this, value] {
                // "File" and "Files" pass an empty kind, so the current file type picks the
                // dialog; "Folder" asks for a directory.
                if (value == "File")
                    select_files();
                else if (value == "Files")
                    select_files({}, true);
                else
                    ses_folder();
            });
        }
        l->setColumnStretch(2, 1);
    }
    grid->addWidget(files_frame_, 0, 0);

    // Post Processing.
    auto* post = labelled_frame(QStringLiteral("Post Processing"), content);
    post->setObjectName(QStringLiteral("frame_post_processing"));
    {
        auto* l = frame_layout<QVBoxLayout>(post);
        // The on values are the strings vars() stores in the fields while the boxes are checked.
        QCheckBox* excel = add_check(&ScreenVars::cbo_excel, QStringLiteral("Excel"), "Excel", post);
        QCheckBox* visio = add_check(&ScreenVars::cbo_visio, QStringLiteral("Visio"), "Visio", post);
        QCheckBox* route = add_check(&ScreenVars::cbo_route, QStringLiteral("Route Data"), "Route", post);
        h5_box_ = add_check(&ScreenVars::cbo_tw_file, QStringLiteral("H5 File"), "H5_file", post);
        QCheckBox* summary = add_check(&ScreenVars::cbo_summary, QStringLiteral("Summary*"), "Summary", post);
        QCheckBox* plots = add_check(&ScreenVars::cbo_plots, QStringLiteral("Plots"), "Plots", post);
        QCheckBox* plots_pdf = add_check(&ScreenVars::cbo_plots_pdf, QStringLiteral("Plots as PDF"), "plots_2_pdf", post);
        QCheckBox* plots_png = add_check(&ScreenVars::cbo_plots_png, QStringLiteral("Plots as PNG"), "plots_2_png", post);
        for (QCheckBox* c : {excel, visio, route, h5_box_, summary, plots, plots_pdf, plots_png}) l->addWidget(c);
        l->addWidget(new QLabel(QStringLiteral("Plot segments:"), post));
        l->addWidget(add_entry(&ScreenVars::plot_segments_str, post, "plot_segments_str"));
        l->addStretch(1);
        // Only Visio and Summary rerun the output rule among these boxes; the others change no
        // state when clicked.
        connect(visio, &QCheckBox::clicked, this, [this] { update_output_options(); });
        connect(summary, &QCheckBox::clicked, this, [this] { update_output_options(); });
    }
    grid->addWidget(post, 0, 1);

    // SES Executable.
    exe_frame_ = labelled_frame(QStringLiteral("SES Executable (for input files)"), content);
    exe_frame_->setObjectName(QStringLiteral("frame_exe"));
    {
        auto* l = frame_layout<QHBoxLayout>(exe_frame_);
        auto* button = new QPushButton(QStringLiteral("SES EXE"), exe_frame_);
        button->setObjectName(QStringLiteral("button_EXE"));
        l->addWidget(button);
        // Stretch 1 lets the entry take the rest of the row.
        l->addWidget(add_entry(&ScreenVars::path_exe, exe_frame_, "path_exe"), 1);
        connect(button, &QPushButton::clicked, this, [this] { select_files("EXE"); });
    }
    grid->addWidget(exe_frame_, 1, 0);

    // Visio Template.
    visio_frame_ = labelled_frame(QStringLiteral("Visio Template"), content);
    visio_frame_->setObjectName(QStringLiteral("frame_visio"));
    {
        auto* l = frame_layout<QVBoxLayout>(visio_frame_);
        auto* row1 = new QHBoxLayout;
        row1->setSpacing(SPACING);
        auto* button = new QPushButton(QStringLiteral("Select"), visio_frame_);
        button->setObjectName(QStringLiteral("button_Visio"));
        row1->addWidget(button);
        row1->addWidget(add_entry(&ScreenVars::path_visio, visio_frame_, "path_visio"), 1);
        connect(button, &QPushButton::clicked, this, [this] { select_files("Visio"); });
        l->addLayout(row1);

        auto* row2 = new QHBoxLayout;
        row2->setSpacing(SPACING);
        row2->addWidget(new QLabel(QStringLiteral("Simulation Time: "), visio_frame_));
        RadioBinding& t = add_radio_group(&ScreenVars::rbo_time);
        QRadioButton* end = add_radio(t, QStringLiteral("End"), "end", visio_frame_);
        end->setObjectName(QStringLiteral("rbo_time_end"));
        QRadioButton* user = add_radio(t, QStringLiteral("Specified"), "user_time", visio_frame_);
        user->setObjectName(QStringLiteral("rbo_time_user_time"));
        row2->addWidget(end);
        row2->addWidget(user);
        row2->addWidget(add_entry(&ScreenVars::user_time, visio_frame_, "user_time"), 1);
        l->addLayout(row2);

        // Kept as a member because apply_states enables it from two flags rather than with the
        // frame alone.
        visio_open_box_ = add_check(&ScreenVars::cbo_visio_open_option, QStringLiteral("Open in Visio"),
                                    "visio_open", visio_frame_);
        l->addWidget(visio_open_box_);

        auto* row4 = new QHBoxLayout;
        row4->setSpacing(SPACING);
        row4->addWidget(new QLabel(QStringLiteral("Convert Visio to: "), visio_frame_));
        row4->addWidget(add_check(&ScreenVars::cbo_pdf, QStringLiteral("PDF"), "visio_2_pdf", visio_frame_));
        row4->addWidget(add_check(&ScreenVars::cbo_png, QStringLiteral("PNG"), "visio_2_png", visio_frame_));
        row4->addWidget(add_check(&ScreenVars::cbo_svg, QStringLiteral("SVG"), "visio_2_svg", visio_frame_));
        row4->addStretch(1);
        l->addLayout(row4);
        l->addWidget(new QLabel(QStringLiteral("Note: Conversions are time-consuming"), visio_frame_));
    }
    grid->addWidget(visio_frame_, 2, 0);

    // Summary Options.
    summary_frame_ = labelled_frame(QStringLiteral("Summary Options (Requires H5 File)"), content);
    summary_frame_->setObjectName(QStringLiteral("frame_summary"));
    {
        auto* l = frame_layout<QVBoxLayout>(summary_frame_);
        fire_box_ = new QCheckBox(QStringLiteral("Fire Segment"), summary_frame_);
        fire_box_->setObjectName(QStringLiteral("cbo_fire_segment"));
        l->addWidget(fire_box_);
        l->addWidget(new QLabel(QStringLiteral("Segment numbers (comma-separated):"), summary_frame_));
        l->addWidget(add_entry(&ScreenVars::segment_numbers_str, summary_frame_, "segment_numbers_str"));
    }
    grid->addWidget(summary_frame_, 3, 0);

    // Right of those three: Output Conversion, Analysis and the note.
    auto* right = new QVBoxLayout;
    right->setSpacing(SPACING);
    auto* conversion = labelled_frame(QStringLiteral("Output Conversion"), content);
    conversion->setObjectName(QStringLiteral("frame_conversion"));
    {
        auto* l = frame_layout<QVBoxLayout>(conversion);
        RadioBinding& c = add_radio_group(&ScreenVars::conversion);
        // "None" stores an empty string, so an empty conversion field checks it.
        for (auto [text, value] : {std::pair{"None", ""}, std::pair{"IP to SI", "IP_TO_SI"},
                                   std::pair{"SI to IP", "SI_TO_IP"}}) {
            QRadioButton* r = add_radio(c, QString::fromLatin1(text), value, conversion);
            // An empty value gives the object name conversion_none.
            r->setObjectName(QStringLiteral("conversion_") + QString::fromLatin1(*value ? value : "none"));
            l->addWidget(r);
        }
    }
    right->addWidget(conversion);
    analysis_frame_ = labelled_frame(QStringLiteral("Analysis"), content);
    analysis_frame_->setObjectName(QStringLiteral("frame_analysis"));
    {
        auto* l = frame_layout<QVBoxLayout>(analysis_frame_);
        QCheckBox* compare =
            add_check(&ScreenVars::cbo_compare, QStringLiteral("Compare two\noutputs"), "Compare", analysis_frame_);
        QCheckBox* average = add_check(&ScreenVars::cbo_average, QStringLiteral("Staggered\nheadways\nmean, max, min*"),
                                       "Average", analysis_frame_);
        QCheckBox* envelope = add_check(&ScreenVars::cbo_envelope, QStringLiteral("Envelope: worst\ncase, run, time*"),
                                        "Envelope", analysis_frame_);
        l->addWidget(compare);
        l->addWidget(average);
        l->addWidget(envelope);
        // The envelope's limits, in the results' output units.
        auto* limits = new QGridLayout;
        limits->setSpacing(SPACING);
        limits->addWidget(new QLabel(QStringLiteral("Velocity limit"), analysis_frame_), 0, 0);
        limits->addWidget(add_entry(&ScreenVars::envelope_velocity_limit, analysis_frame_, "envelope_velocity_limit"),
                          0, 1);
        limits->addWidget(new QLabel(QStringLiteral("Temperature limit"), analysis_frame_), 1, 0);
        limits->addWidget(
            add_entry(&ScreenVars::envelope_temperature_limit, analysis_frame_, "envelope_temperature_limit"), 1, 1);
        l->addLayout(limits);
        // Compare runs the average_off rule, which changes only values; Average and Envelope rerun
        // the output rule.
        connect(compare, &QCheckBox::clicked, this, [this] { average_off(); });
        connect(average, &QCheckBox::clicked, this, [this] { update_output_options(); });
        connect(envelope, &QCheckBox::clicked, this, [this] { update_output_options(); });
    }
    right->addWidget(analysis_frame_);
    right->addWidget(new QLabel(QStringLiteral("* Requires H5 Files"), content));
    right->addStretch(1);
    // The right column spans rows 1 to 3 of column 1, held to the top.
    grid->addLayout(right, 1, 1, 3, 1, Qt::AlignTop);

    // Run.
    run_button_ = new QPushButton(QStringLiteral("Run"), content);
    run_button_->setObjectName(QStringLiteral("run"));
    // A dark button with white text, darker while pressed and with a dotted outline when focused.
    run_button_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #444444; color: white; border: none; padding: 4px; }"
        "QPushButton:pressed { background-color: #222222; color: white; }"
        "QPushButton:focus { border: 1px dotted white; }"));
    run_button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Connected through a lambda so the click's checked argument is not passed on.
    connect(run_button_, &QPushButton::clicked, this, [this] { run(); });
    grid->addWidget(run_button_, 4, 0, 1, 2);

    // Status.
    auto* status = labelled_frame(QStringLiteral("Status"), content);
    status->setObjectName(QStringLiteral("frame_status"));
    {
        auto* l = frame_layout<QVBoxLayout>(status);
        status_box_ = new StatusBox(status);
        status_box_->setObjectName(QStringLiteral("status"));
        // Tab moves focus out of the box instead of inserting a tab, and the text can be selected
        // but not edited.
        status_box_->setTabChangesFocus(true);
        status_box_->setFocusPolicy(Qt::StrongFocus);
        status_box_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        l->addWidget(status_box_);
        // The log keeps every run's reasons after the window has gone.
        auto* log_row = new QHBoxLayout;
        log_row->setSpacing(SPACING);
        log_row->addStretch(1);
        auto* open_log_button = new QPushButton(QStringLiteral("Open Log"), status);
        open_log_button->setObjectName(QStringLiteral("open_log"));
        // The tooltip shows the log path known when the window is built.
        open_log_button->setToolTip(qs("The log of today's runs: " + log::file_path().string()));
        connect(open_log_button, &QPushButton::clicked, this, [this] { open_log(); });
        log_row->addWidget(open_log_button);
        l->addLayout(log_row);
    }
    grid->addWidget(status, 5, 0, 1, 2);
    // Only the status row grows with the window's height.
    grid->setRowStretch(5, 1);

    // A label keeps the room of its whole text.
    for (QLabel* l : findChildren<QLabel*>()) l->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);

    // Names each bound check box after its field; a box matching none of the listed fields gets
    // the last name, cbo_visio_open_option. The fire box is not in checks_ and is named where it
    // is built.
    for (const CheckBinding& c : checks_) c.box->setObjectName(QString::fromLatin1(
        c.var == &ScreenVars::cbo_visio ? "cbo_visio" : c.var == &ScreenVars::cbo_excel ? "cbo_excel"
        : c.var == &ScreenVars::cbo_route ? "cbo_route" : c.var == &ScreenVars::cbo_tw_file ? "cbo_tw_file"
        : c.var == &ScreenVars::cbo_summary ? "cbo_summary" : c.var == &ScreenVars::cbo_compare ? "cbo_compare"
        : c.var == &ScreenVars::cbo_average ? "cbo_average" : c.var == &ScreenVars::cbo_envelope ? "cbo_envelope"
        : c.var == &ScreenVars::cbo_pdf ? "cbo_pdf"
        : c.var == &ScreenVars::cbo_png ? "cbo_png" : c.var == &ScreenVars::cbo_svg ? "cbo_svg"
        : c.var == &ScreenVars::cbo_plots ? "cbo_plots" : c.var == &ScreenVars::cbo_plots_pdf ? "cbo_plots_pdf"
        : c.var == &ScreenVars::cbo_plots_png ? "cbo_plots_png"
        : "cbo_visio_open_option"));
}

// Starts from a default ScreenVars and overwrites every bound field; the fire box is read as a
// bool, not through a binding.
ScreenVars Start_Screen::vars() const {
    ScreenVars v;
    for (const CheckBinding& c : checks_) v.*c.var = c.box->isChecked() ? c.on_value : std::string();
    for (const RadioBinding& r : radios_) {
        v.*r.var = std::string();
        for (const auto& [value, button] : r.buttons)
            if (button->isChecked()) v.*r.var = value;
    }
    for (const auto& [var, entry] : entries_) v.*var = ss(entry->text());
    // The fire segment box has no binding, so it is read on its own.
    v.cbo_fire_segment = fire_box_->isChecked();
    return v;
}

// The inverse of vars(): each bound widget is set from its field.
void Start_Screen::set_vars(const ScreenVars& v) {
    for (const CheckBinding& c : checks_) c.box->setChecked(v.*c.var == c.on_value);
    for (RadioBinding& r : radios_) {
        QRadioButton* on = nullptr;
        for (const auto& [value, button] : r.buttons)
            if (v.*r.var == value) on = button;
        if (on) {
            on->setChecked(true);
        } else {
            // An exclusive group does not let its checked button be unchecked, so exclusivity is
            // lifted while every button is cleared for a value that matches no button.
            r.group->setExclusive(false);
            for (const auto& b : r.buttons) b.second->setChecked(false);
            r.group->setExclusive(true);
        }
    }
    for (const auto& [var, entry] : entries_)
        if (entry->text() != qs(v.*var)) entry->setText(qs(v.*var));
    // The fire box has no binding and is set on its own.
    fire_box_->setChecked(v.cbo_fire_segment);
}

// -------------------------------------------------------------------- rules --

void Start_Screen::configure_widget_state(QWidget* widget, bool enabled) {
    if (!widget) return;
    // A QLabel is also a QFrame, so this test must come first or labels would be walked as frames.
    if (qobject_cast<QRadioButton*>(widget) || qobject_cast<QLineEdit*>(widget) || qobject_cast<QCheckBox*>(widget) ||
        qobject_cast<QPushButton*>(widget) || qobject_cast<QLabel*>(widget)) {
        widget->setEnabled(enabled);
        return;
    }
    // QGroupBox is not a QFrame, so both are tested.
    if (qobject_cast<QGroupBox*>(widget) || qobject_cast<QFrame*>(widget)) {
        for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            configure_widget_state(child, enabled);
    }
}

// Reads only states_; the rules set it, and this call turns it into enabled widgets.
void Start_Screen::apply_states() {
    configure_widget_state(analysis_frame_, states_.analysis);
    configure_widget_state(visio_frame_, states_.visio_frame);
    // Set after the frame pass, which overrides what the pass gave the box: enabled only when the
    // frame and visio_open both allow it.
    visio_open_box_->setEnabled(states_.visio_frame && states_.visio_open);
    configure_widget_state(summary_frame_, states_.summary_frame);
    configure_widget_state(exe_frame_, states_.exe_frame);
    h5_box_->setEnabled(states_.h5_box);
}

// The rule works on plain values and states, without widgets; the changed values are written back
// before the states are applied.
template <class Rule>
void Start_Screen::apply_rule(Rule rule) {
    ScreenVars v = vars();
    rule(v, states_);
    set_vars(v);
    apply_states();
}

void Start_Screen::update_output_options() {
    apply_rule([](ScreenVars& v, WidgetStates& s) { tw::update_output_options(v, s); });
}

void Start_Screen::average_off() {
    // This rule changes only values; apply_states still reapplies the current states.
    apply_rule([](ScreenVars& v, WidgetStates&) { tw::average_off(v); });
}

void Start_Screen::update_frame_ses_exe() {
    apply_rule([](ScreenVars& v, WidgetStates& s) { tw::update_frame_ses_exe(v, s); });
}

// ------------------------------------------------------------ file dialogs --

void Start_Screen::select_files(const std::string& kind_in, bool multiple) {
    ScreenVars v = vars();
    const std::string kind = kind_in.empty() ? v.file_type : kind_in;
    const DialogRow* row = dialog_row(kind);
    const std::string* cached = directory_cache_.find(kind);
    const QString folder = cached ? qs(*cached) : QString();
    try {
        if (multiple) {
            const QString title = row ? qs(row->title) : QStringLiteral("Select files");
            const QStringList files = hooks_.open_files(title, folder, row ? qs(row->filter) : QString());
            if (files.isEmpty()) return;
            directory_cache_.set(kind, ss(QFileInfo(files.front()).absolutePath()));
            std::string joined;
            for (qsizetype i = 0; i < files.size(); ++i) joined += (i ? "; " : "") + ss(files[i]);
            v.path_files = joined;
            v.ses = "Files";
        } else {
            const QString title = row ? qs(row->title) : QStringLiteral("Select a file");
            const QString file = hooks_.open_file(title, folder, row ? qs(row->filter) : QString());
            if (file.isEmpty()) return;
            directory_cache_.set(kind, ss(QFileInfo(file).absolutePath()));
            if (row) {
                v.*(row->one) = ss(file);
                if (row->sets_selection) v.ses = "File";
            }
        }
    } catch (const std::exception& e) {
        log::warning(std::string("The file dialog failed: ") + e.what());
        return;
    }
    set_vars(v);  // no rule runs: the states stay until the next click
}

void Start_Screen::ses_folder() {
    ScreenVars v = vars();
    // The folder cache is keyed by file type, so the folder and file dialogs of one type share the
    // same start folder.
    const std::string* cached = directory_cache_.find(v.file_type);
    const QString folder = hooks_.open_folder(QStringLiteral("Select folder with files to process"),
                                              cached ? qs(*cached) : QString());
    // Cancelling gives no folder: the previous choice stays.
    if (folder.isEmpty()) return;
    v.path_folder = ss(folder);
    directory_cache_.set(v.file_type, v.path_folder);
    v.ses = "Folder";
    set_vars(v);
}

// ---------------------------------------------------------------------- run --

void Start_Screen::get_files_2_process_in_str() {
    // Cleared first so that a throw from the collection does not leave the previous run's list
    // behind.
    ses_output_str_.clear();
    ses_output_str_ = tw::get_files_2_process_in_str(vars(), this);
}

bool Start_Screen::validation(Settings& settings) {
    // The verdict also says whether the files go to parallel processing, which run() uses to
    // choose the way.
    const ScreenVerdict verdict = validate_screen_settings(settings, vars());
    parallel_process_files_ = verdict.parallel_process_files;
    if (!verdict.invalid_files.empty())
        show_error(QStringLiteral("Invalid File Types"), qs(invalid_files_text(verdict.invalid_files)));
    if (!verdict.valid) show_info(QStringLiteral("Error with settings"), qs(verdict.lines));
    return verdict.valid;
}

void Start_Screen::open_monitor_gui() {
    // "Open in Visio" is for one file: no worker opens a viewer.
    while (settings_.output_remove("visio_open")) {
    }
    hooks_.open_monitor(this, settings_);
}

// The button shows the run in progress; repaint and processEvents draw it before the long work on
// this same thread.
void Start_Screen::run() {
    run_button_->setText(QStringLiteral("In-progress"));
    run_button_->setEnabled(false);
    run_button_->repaint();
    QCoreApplication::processEvents();

    const ScreenVars v = vars();
    // "Open in Visio" goes into the outputs only while the frame and the option are both enabled.
    const std::vector<std::string> outputs = output_sequence(v, states_.visio_frame && states_.visio_open);

    try {
        get_files_2_process_in_str();
    } catch (const std::exception& e) {
        ses_output_str_.clear();
        log::error(std::string("The files to process could not be collected: ") + e.what());
        gui_text("ERROR finding input, output, or H5 Files");
    }

    std::vector<int64_t> segments;
    // A segment list that does not parse gives an empty list and a warning line; the run goes on.
    if (auto parsed = parse_segment_numbers(v.segment_numbers_str))
        segments = std::move(*parsed);
    else
        gui_text("Warning: Invalid segment numbers format. Using empty list.\n");

    std::vector<int64_t> plot_segments;
    if (auto parsed = parse_segment_numbers(v.plot_segments_str))
        plot_segments = std::move(*parsed);
    else
        gui_text("Warning: Invalid plot segment numbers format. Using empty list.\n");

    // The record is replaced on every run, built from the files, the form and the parsed lists.
    settings_ = build_run_settings(ses_output_str_, v, outputs, segments, plot_segments);

    if (!validation(settings_)) {
        gui_text("Error with Validation of Settings");
    } else {
        try {
            // The first matching way runs: a single file, then parallel processing through the
            // monitor window, then the summary alone when it was requested; with none of these
            // nothing runs after validation.
            if (dispatch_way(settings_) == DispatchWay::SingleFile) {
                hooks_.single_sim(settings_, this);
                gui_text("Post processing completed.\n");
            } else if (parallel_process_files_) {
                gui_text("Processing multiple files, openning monitor window.");
                open_monitor_gui();
            } else if (settings_.output_has("Summary")) {
                const ProductOutcome summary = hooks_.summary(settings_, this);
                // reported() means the summary already told the user; only failures not yet
                // reported are logged and shown here.
                if (!summary.ok() && !summary.reported()) {
                    log::error("The summary failed: " + summary.reason());
                    gui_text("Error with summary creation: " + summary.reason() + "\n");
                }
            }
        } catch (const std::exception& e) {
            report_caught(this, std::string("Processing stopped: ") + e.what(), e.what());
        } catch (...) {
            report_caught(this, "Processing stopped by an unknown failure.", "an unknown failure");
        }
    }

    // Reached on every path, since failures are caught above, so the button always comes back.
    run_button_->setText(QStringLiteral("Run"));
    run_button_->setEnabled(true);
}

void Start_Screen::gui_text(std::string_view status) {
    status_box_->append_status(status);
}

void Start_Screen::status_event(const StatusEvent& event) {
    status_box_->append_status(event.text, event.reason);
}

// A missing path or a missing file is reported with the log's own error text; a failure of the
// open hook is reported with its message.
void Start_Screen::open_log() {
    const std::filesystem::path path = log::file_path();
    // The line also makes the day's file when nothing was logged yet today.
    log::info("Opening the log " + path.string());
    std::string reason;
    if (path.empty()) reason = log::file_error();
    else if (!std::filesystem::exists(path)) reason = log::file_error();
    // An empty reason means the path and the file were found.
    if (reason.empty()) {
        try {
            hooks_.open_document(path);
            return;
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    run_msg_with_reason(this, "The log could not be opened: " + path.string(), reason, Outcome::Failed);
}

QString Start_Screen::status_text() const { return status_box_->toPlainText(); }

void Start_Screen::show_info(const QString& title, const QString& text) { hooks_.info(title, text); }
void Start_Screen::show_error(const QString& title, const QString& text) { hooks_.error(title, text); }

// ------------------------------------------------------------------ closing --

void Start_Screen::closeEvent(QCloseEvent* event) {
    // Yes saves and closes, and a failed save is shown but the window still closes; No closes
    // without saving; any other answer ignores the event and the window stays.
    const QMessageBox::StandardButton answer = hooks_.ask(qs(QUIT_TITLE), qs(QUIT_TEXT));
    if (answer == QMessageBox::Yes) {
        try {
            // The geometry is passed as width, height, x, y, the window's size and position at
            // closing.
            save_settings_file(settings_file_, vars(), directory_cache_, WindowGeometry{width(), height(), x(), y()});
        } catch (const std::exception& e) {
            show_error(QStringLiteral("Error"), qs(std::string("Failed to save settings: ") + e.what()));
        }
        event->accept();
    } else if (answer == QMessageBox::No) {
        event->accept();
    } else {
        event->ignore();
    }
}

// The window lives on the stack for the whole event loop; the exit code of QApplication::exec is
// returned.
int launch_window() {
    Start_Screen window;
    window.show();
    return QApplication::exec();
}

}  // namespace tw
