/*
 * The main window's option logic, kept apart from any widget: a table of its variables and allowed
 * values, click rules that rewrite a caller-owned ScreenVars and WidgetStates, the product list of
 * a run, and parsing of the envelope limits and segment text. The rules only assign fields, so the
 * caller must copy the changed states and values back to the widgets. update_output_options ends
 * by calling visio_open_off, so "Open in Visio" depends on the selection mode as well as the Visio
 * box.
 */
#include "gui/TW_GUI_main_options.h"

#include <charconv>
#include <cmath>
#include <tuple>

#include "core/blank.h"

namespace tw {

const std::vector<ScreenSetting>& screen_settings() {
    using V = ScreenVars;
    // Built once on first call and shared by all callers. cbo_fire_segment has a null member
    // pointer because it is a bool, so users must check text before dereferencing it.
    static const std::vector<ScreenSetting> table = {
        {"cbo_visio", &V::cbo_visio, {"Visio"}},
        {"cbo_excel", &V::cbo_excel, {"Excel"}},
        {"cbo_route", &V::cbo_route, {"Route"}},
        {"cbo_tw_file", &V::cbo_tw_file, {"H5_file"}},
        {"cbo_summary", &V::cbo_summary, {"Summary"}},
        {"conversion", &V::conversion, {"", "IP_TO_SI", "SI_TO_IP"}},
        {"cbo_compare", &V::cbo_compare, {"Compare"}},
        {"cbo_average", &V::cbo_average, {"Average"}},
        {"cbo_envelope", &V::cbo_envelope, {"Envelope"}},
        {"file_type", &V::file_type, {"input_file", "output_file", "H5_file"}},
        {"ses", &V::ses, {"File", "Files", "Folder"}},
        {"path_file", &V::path_file, {}},
        {"path_files", &V::path_files, {}},
        {"path_folder", &V::path_folder, {}},
        {"path_exe", &V::path_exe, {}},
        {"path_visio", &V::path_visio, {}},
        {"rbo_time", &V::rbo_time, {"end", "user_time"}},
        {"user_time", &V::user_time, {}},
        {"cbo_visio_open_option", &V::cbo_visio_open_option, {"visio_open"}},
        {"cbo_pdf", &V::cbo_pdf, {"visio_2_pdf"}},
        {"cbo_png", &V::cbo_png, {"visio_2_png"}},
        {"cbo_svg", &V::cbo_svg, {"visio_2_svg"}},
        {"cbo_fire_segment", nullptr, {}},
        {"segment_numbers_str", &V::segment_numbers_str, {}},
        {"envelope_velocity_limit", &V::envelope_velocity_limit, {}},
        {"envelope_temperature_limit", &V::envelope_temperature_limit, {}},
        {"cbo_plots", &V::cbo_plots, {"Plots"}},
        {"cbo_plots_pdf", &V::cbo_plots_pdf, {"plots_2_pdf"}},
        {"cbo_plots_png", &V::cbo_plots_png, {"plots_2_png"}},
        {"plot_segments_str", &V::plot_segments_str, {}},
    };
    return table;
}

// The File mode clearing comes first, so in File mode the Average and Envelope checks below never
// fire. Summary, Average and Envelope each force the H5 product on. Example: ses "Files" with
// Average and Compare both on leaves Compare cleared and cbo_tw_file "H5_file".
void update_output_options(ScreenVars& v, WidgetStates& s) {
    if (v.ses == "File") {
        v.cbo_average.clear();
        v.cbo_compare.clear();
        v.cbo_envelope.clear();
        s.analysis = false;
    } else {
        s.analysis = true;
    }
    const bool visio_on = v.cbo_visio == "Visio";
    s.visio_frame = visio_on;
    s.visio_open = visio_on;
    if (v.cbo_summary == "Summary") {
        s.summary_frame = true;
        v.cbo_tw_file = "H5_file";
    } else {
        s.summary_frame = false;
    }
    if (v.cbo_average == "Average") {
        v.cbo_compare.clear();
        v.cbo_tw_file = "H5_file";
    }
    if (v.cbo_envelope == "Envelope") v.cbo_tw_file = "H5_file";
    // With Visio on and ses "Folder", visio_frame stays true but visio_open becomes false; with
    // Visio off, visio_open is already false.
    if (visio_on) visio_open_off(v, s);
}

void visio_open_off(const ScreenVars& v, WidgetStates& s) { s.visio_open = v.ses == "File"; }

// Compare wins here, while update_output_options lets Average clear Compare, so the two are never
// left on together by either rule.
void average_off(ScreenVars& v) {
    if (v.cbo_compare == "Compare") v.cbo_average.clear();
}

// H5 input disables the H5 product box and drops any unit conversion; the executable frame is only
// for input files.
void update_frame_ses_exe(ScreenVars& v, WidgetStates& s) {
    s.exe_frame = v.file_type == "input_file";
    if (v.file_type == "H5_file") {
        s.h5_box = false;
        v.conversion.clear();
    } else {
        s.h5_box = true;
    }
}

// Skipping empty values means only ticked boxes appear. The H5 product is left out for H5 input
// even when a rule has set cbo_tw_file.
std::vector<std::string> output_sequence(const ScreenVars& v, bool visio_open_enabled) {
    std::vector<std::string> out;
    auto add = [&](const std::string& value) {
        if (!value.empty()) out.push_back(value);
    };
    add(v.cbo_excel);
    add(v.cbo_visio);
    add(v.cbo_summary);
    add(v.cbo_route);
    add(v.cbo_compare);
    add(v.cbo_average);
    add(v.cbo_envelope);
    if (v.file_type != "H5_file") add(v.cbo_tw_file);
    add(v.cbo_pdf);
    add(v.cbo_png);
    add(v.cbo_svg);
    add(v.cbo_plots);
    add(v.cbo_plots_pdf);
    add(v.cbo_plots_png);
    // Pushed without the emptiness test, so an empty cbo_visio_open_option still adds an empty
    // entry when enabled.
    if (visio_open_enabled) out.push_back(v.cbo_visio_open_option);
    return out;
}

namespace {

// Accepts one optional sign followed by digits only, so "", "+" and " 1" are refused; callers trim
// first.
std::optional<int64_t> whole_number(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return std::nullopt;
    for (char c : piece)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    // The negative range is one wider: "-9223372036854775808" has magnitude max_pos + 1, which
    // cannot be negated as int64_t, so it maps straight to INT64_MIN.
    constexpr uint64_t max_pos = static_cast<uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > max_pos + 1) return std::nullopt;
        return magnitude == max_pos + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > max_pos) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

}  // namespace

std::optional<std::vector<std::pair<std::string, double>>> envelope_limits(const ScreenVars& v,
                                                                            std::string* refused) {
    std::vector<std::pair<std::string, double>> out;
    const std::tuple<const char*, const char*, const std::string*> fields[] = {
        {"Air_Velocity", "velocity", &v.envelope_velocity_limit},
        {"Air_Temp", "temperature", &v.envelope_temperature_limit},
    };
    for (const auto& [column, name, text] : fields) {
        const std::string_view t = trim_blanks(*text);
        if (t.empty()) continue;
        double limit = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), limit);
        // !(limit >= 0) refuses negatives and NaN, and isfinite refuses infinity. A leading '+' is
        // refused by from_chars. The first bad field stops the loop, so "-1" for velocity reports
        // "velocity" without checking temperature; "  2.5 " gives {"Air_Velocity", 2.5}.
        if (ec != std::errc() || end != t.data() + t.size() || !(limit >= 0) || !std::isfinite(limit)) {
            if (refused) *refused = name;
            return std::nullopt;
        }
        out.emplace_back(column, limit);
    }
    return out;
}

std::optional<std::vector<int64_t>> parse_segment_numbers(std::string_view text) {
    text = trim_blanks(text);
    std::vector<int64_t> out;
    if (text.empty()) return out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // Each piece between commas is trimmed. "1, -2 ,3" gives {1, -2, 3}, while "1,,2" or "1,"
        // has an empty piece and yields nullopt.
        const std::string_view piece = trim_blanks(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        const std::optional<int64_t> n = whole_number(piece);
        if (!n) return std::nullopt;
        out.push_back(*n);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// The output parses back to the same numbers: {1, -2} becomes "1, -2", and an empty vector becomes
// "".
std::string segment_numbers_text(const std::vector<int64_t>& numbers) {
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(numbers[i]);
    }
    return out;
}

}  // namespace tw
