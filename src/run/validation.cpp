#include "run/validation.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "analysis/TW_envelope.h"

namespace tw {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if (is_control(c)) return true;
    return false;
}

// The paths of the record that name files: the files to process, the SES
// executable and the Visio template. Keys that are absent or hold no text are
// left to the checks that read them.
std::vector<std::string> named_paths(const Settings& settings) {
    std::vector<std::string> out = settings.paths();
    for (const char* key : {"path_exe", "visio_template"}) {
        const SettingValue* v = settings.find(key);
        if (v && v->is_text()) out.push_back(v->text());
    }
    return out;
}

}  // namespace

SettingsVerdict validate_settings(Settings& settings) {
    SettingsVerdict verdict;
    try {
        if (settings.output_has("tw_file")) settings.output_add("H5_file");

        bool valid = true;
        std::string& lines = verdict.lines;
        if (settings.output_has("Visio") && settings.text("visio_template").empty()) {
            lines += "No Visio Template File is Specified. \n";
            valid = false;
        }
        if (!settings.at("simtime").is_number()) {
            lines += "Simulation Time is not a number. \n";
            valid = false;
        }
        if (settings.paths().empty()) {
            lines += "Files to process. Check if input or output files are present.\n";
            valid = false;
        }
        if (settings.file_type() == "input_file") {
            const std::string& exe = settings.text("path_exe");
            std::error_code ec;
            if (exe.empty() || !std::filesystem::exists(exe, ec)) {
                lines += "Select an SES executable to perform simulations.\n";
                valid = false;
            }
        }
        // The conversion, the file kind and the output items by their names.
        RequestReading reading = read_request(settings);
        for (const std::string& refused : reading.refusals) {
            lines += refused + "\n";
            valid = false;
        }
        // The envelope's criteria: pairs of a quantity and a limit.
        try {
            for (const Criterion& c : envelope_options_of(settings).criteria) {
                if (envelope_quantity(c.column)) continue;
                lines += unknown_criteria_column_line(c.column) + "\n";
                valid = false;
            }
        } catch (const SettingsError& e) {
            lines += std::string(e.what()) + "\n";
            valid = false;
        }
        // The system cuts a path at a NUL, so a product could be written over
        // another file; a path with any control character is refused.
        for (const std::string& p : named_paths(settings)) {
            if (has_control(p)) {
                lines += "Path contains a control character: " + shown_path(p) + "\n";
                valid = false;
            }
        }
        verdict.valid = valid;
        if (valid)
            verdict.request = std::move(reading.request);
        else
            verdict.dialog = Dialog{"Error with settings", lines};
    } catch (const std::exception& e) {
        verdict.valid = false;
        verdict.lines.clear();
        verdict.reason = e.what();
        verdict.dialog = Dialog{"", "Error with Validation\n" + verdict.reason};
    }
    return verdict;
}

}  // namespace tw
