// The main window's choices without the window: its variables with their
// defaults, the rules that enable, disable, set and clear options as the user
// clicks, the output sequence of a run and the segment numbers text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

// The window's variables. Every check box that holds text is on when its
// variable holds the box's on-value and off when it holds the empty text.
struct ScreenVars {
    std::string cbo_visio;                 // "Visio"
    std::string cbo_excel;                 // "Excel"
    std::string cbo_route;                 // "Route"
    std::string cbo_tw_file;               // "H5_file"
    std::string cbo_summary;               // "Summary"
    std::string conversion;                // "", "IP_TO_SI", "SI_TO_IP"
    std::string cbo_compare;               // "Compare"
    std::string cbo_average;               // "Average"
    std::string cbo_envelope;              // "Envelope"
    std::string file_type = "output_file"; // "input_file", "output_file", "H5_file"
    std::string ses = "File";              // "File", "Files", "Folder"
    std::string path_file;
    std::string path_files;                // paths joined by "; "
    std::string path_folder;
    std::string path_exe;
    std::string path_visio;
    std::string rbo_time = "end";          // "end", "user_time"
    std::string user_time;
    std::string cbo_visio_open_option;     // "visio_open"
    std::string cbo_pdf;                   // "visio_2_pdf"
    std::string cbo_png;                   // "visio_2_png"
    std::string cbo_svg;                   // "visio_2_svg"
    bool cbo_fire_segment = false;
    std::string segment_numbers_str;
    std::string envelope_velocity_limit;     // the envelope's limit of Air_Velocity ("" for none)
    std::string envelope_temperature_limit;  // the envelope's limit of Air_Temp ("" for none)
    std::string cbo_plots;                 // "Plots"
    std::string cbo_plots_pdf;             // "plots_2_pdf"
    std::string cbo_plots_png;             // "plots_2_png"
    std::string plot_segments_str;         // the plots' segments, as segment_numbers_str

    bool operator==(const ScreenVars&) const = default;
};

// One entry of the fixed, ordered table of the window's variables.
struct ScreenSetting {
    std::string_view name;  // the variable's name, e.g. "cbo_visio"
    std::string ScreenVars::*text = nullptr;  // null for the one boolean, cbo_fire_segment
    // The values the variable may take from a settings file: a check box's
    // on-value, a radio group's values; empty for free text (any value).
    std::vector<std::string_view> values;
};

// The 30 variables in their fixed order.
const std::vector<ScreenSetting>& screen_settings();

// Enabled states of the widgets that the rules switch.
struct WidgetStates {
    bool analysis = true;        // the "Analysis" frame
    bool visio_frame = true;     // every widget of the "Visio Template" frame
    bool visio_open = true;      // "Open in Visio" (one of them)
    bool summary_frame = true;   // the "Summary Options" frame
    bool exe_frame = true;       // the "SES Executable (for input files)" frame
    bool h5_box = true;          // the "H5 File" product check box
    bool operator==(const WidgetStates&) const = default;
};

// Rules run on the selection-mode radio buttons and the Visio, Summary,
// Average and Envelope check boxes.
void update_output_options(ScreenVars& v, WidgetStates& s);
// After the Visio Template frame was enabled: "Open in Visio" only for one file.
void visio_open_off(const ScreenVars& v, WidgetStates& s);
// Run on the Compare check box.
void average_off(ScreenVars& v);
// Run on the file-type radio buttons.
void update_frame_ses_exe(ScreenVars& v, WidgetStates& s);

// The output sequence of a run: Excel, Visio, Summary, Route, Compare, Average, Envelope,
// H5 file (unless the file type is H5 files), PDF, PNG, SVG, Plots and its
// PDF and PNG without the empty values; then, only when "Open in Visio" is
// enabled, its value unfiltered.
std::vector<std::string> output_sequence(const ScreenVars& v, bool visio_open_enabled);

// The envelope's criteria from its two limit fields: [Air_Velocity, limit]
// and [Air_Temp, limit] for each field that is not blank. Nothing
// (std::nullopt) when a field holds anything but a number not below zero;
// `refused` then names the field ("velocity" or "temperature").
std::optional<std::vector<std::pair<std::string, double>>> envelope_limits(const ScreenVars& v,
                                                                            std::string* refused = nullptr);

// The segment numbers of a segment text: trimmed; empty gives none; otherwise
// every comma-separated trimmed piece must be an optionally signed whole
// number. Nothing (std::nullopt) when a piece is not.
std::optional<std::vector<int64_t>> parse_segment_numbers(std::string_view text);

// The segment numbers written in decimal and joined by ", ".
std::string segment_numbers_text(const std::vector<int64_t>& numbers);

}  // namespace tw
