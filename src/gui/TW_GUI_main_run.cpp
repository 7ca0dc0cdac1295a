/*
 * Turns the main window's screen values into the list of files to run and a Settings record of
 * that run, then checks the record. get_files_2_process_in_str picks the files by selection mode
 * and build_run_settings fills the record. validate_screen_settings runs every check on the
 * record, may add to it, and gathers each failure into one ScreenVerdict; invalid_files_text
 * formats the files it refused. The folder listing and the validation use the same suffix test, so
 * a folder only yields files that the later extension check accepts.
 */
#include "gui/TW_GUI_main_run.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/request.h"

namespace fs = std::filesystem;

namespace tw {

// The lists are function statics, so the returned reference stays valid for the whole program. An
// unknown type gets the empty list, and then matches_file_type is false for every name.
const std::vector<std::string_view>& file_type_suffixes(std::string_view file_type) {
    static const std::vector<std::string_view> input = {".INP", ".SES"};
    static const std::vector<std::string_view> output = {".OUT", ".PRN"};
    static const std::vector<std::string_view> h5 = {".H5"};
    static const std::vector<std::string_view> none;
    if (file_type == "input_file") return input;
    if (file_type == "output_file") return output;
    if (file_type == "H5_file") return h5;
    return none;
}

bool matches_file_type(std::string_view name, std::string_view file_type) {
    // Upper-casing a copy makes the test ignore case, so "run.inp" matches ".INP". The cast to
    // unsigned char keeps toupper defined for bytes above 127.
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // For example, "a.ses" becomes "A.SES" (size 5). Against ".INP" the compare at offset 1 fails,
    // and against ".SES" it matches. A name shorter than a suffix is skipped by the size test.
    for (std::string_view suffix : file_type_suffixes(file_type))
        if (upper.size() >= suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

std::vector<std::string> get_files_2_process_in_str(const ScreenVars& v, StatusSink* gui) {
    std::vector<std::string> files;
    // Any mode other than "File" or "Folder" is read as the many-files text.
    if (v.ses == "File") {
        files.push_back(v.path_file);
    } else if (v.ses == "Folder") {
        std::error_code ec;
        // The error_code overloads keep the filesystem calls from throwing filesystem_error.
        // Errors are rethrown as runtime_error with the folder's name instead.
        fs::directory_iterator it(fs::path(v.path_folder), ec);
        if (ec) throw std::runtime_error("cannot list the folder " + v.path_folder + ": " + ec.message());
        // increment(ec) is used instead of ++ so that a failure part-way through the listing lands
        // in ec and is thrown after the loop.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code type_ec;
            // An entry whose type cannot be read counts as not regular and is skipped; it does not
            // end the listing.
            if (!it->is_regular_file(type_ec)) continue;
            const std::string name = it->path().filename().string();
            if (matches_file_type(name, v.file_type)) files.push_back(it->path().string());
        }
        if (ec) throw std::runtime_error("cannot list the folder " + v.path_folder + ": " + ec.message());
        // The message goes to the status sink, but the empty list is still returned to the caller.
        if (files.empty()) run_msg(gui, NO_FILES_IN_FOLDER);
    } else {
        const std::string& text = v.path_files;
        size_t start = 0;
        while (true) {
            // The separator is two characters. "a.inp; b.inp" finds sep 5, takes "a.inp", moves
            // start to 7 and then takes "b.inp". An empty text gives one empty path, and a
            // trailing "; " gives a last empty entry.
            const size_t sep = text.find("; ", start);
            if (sep == std::string::npos) {
                files.push_back(text.substr(start));
                break;
            }
            files.push_back(text.substr(start, sep - start));
            start = sep + 2;
        }
    }
    return files;
}

Settings build_run_settings(const std::vector<std::string>& files, const ScreenVars& v,
                            const std::vector<std::string>& outputs, const std::vector<int64_t>& segments,
                            const std::vector<int64_t>& plot_segments) {
    Settings s;
    s.set_paths(files);
    s.set("visio_template", v.path_visio);
    // This is the default time; validate_screen_settings replaces it with the typed time when
    // Visio is an output and "user_time" is chosen.
    s.set("simtime", -1);
    s.set("conversion", v.conversion);
    SettingList out;
    for (const std::string& o : outputs) out.emplace_back(o);
    s.set("output", std::move(out));
    s.set("file_type", v.file_type);
    s.set("path_exe", v.path_exe);
    s.set("lookup_fire_data", v.cbo_fire_segment);
    SettingList seg;
    for (int64_t n : segments) seg.emplace_back(n);
    s.set("segments_2_lookup", std::move(seg));
    // The envelope's limits, when it is asked for and they are numbers
    // (validate_screen_settings names a field that is not).
    if (std::find(outputs.begin(), outputs.end(), "Envelope") != outputs.end()) {
        if (const auto limits = envelope_limits(v)) {
            SettingList criteria;
            for (const auto& [column, limit] : *limits) criteria.emplace_back(SettingList{column, limit});
            s.set("criteria", std::move(criteria));
        }
    }
    SettingList plotted;
    for (int64_t n : plot_segments) plotted.emplace_back(n);
    s.set("plot_segments", std::move(plotted));
    return s;
}

std::string invalid_files_text(const std::vector<std::string>& files) {
    std::string text = "The following files have invalid extensions for the selected file type:\n";
    // Names are joined by newlines with none after the last. An empty list leaves only the heading
    // line.
    for (size_t i = 0; i < files.size(); ++i) text += (i ? "\n" : "") + files[i];
    return text;
}

namespace {

bool digits_only(std::string_view s) {
    if (s.empty()) return false;  // an empty time is not a number
    // Only ASCII digits pass, so a sign, a decimal point or a space makes the time fail.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ScreenVerdict validate_screen_settings(Settings& settings, const ScreenVars& v) {
    ScreenVerdict verdict;
    // fail appends the line and clears valid. No check returns early, so every message is
    // collected in order.
    auto fail = [&](const char* line) {
        verdict.lines += line;
        verdict.valid = false;
    };
    if (settings.output_has("Visio")) {
        if (settings.text("visio_template").empty()) fail("No Visio Template File is Specified. \n");
        if (v.rbo_time == "user_time") {
            // The time is stored as text only once it has passed the digit test.
            if (digits_only(v.user_time))
                settings.set("simtime", v.user_time);
            else
                fail("Specify a number for Visio's Simulation Time\n");
        }
    }
    const std::vector<std::string> files = settings.paths();
    if (files.empty()) fail("No files to process. Check if input or output files are present.\n");
    if (settings.file_type() == "input_file") {
        const std::string& exe = settings.text("path_exe");
        std::error_code ec;
        if (exe.empty() || !fs::exists(fs::path(exe), ec)) fail("Select an SES executable to perform simulations.\n");
    }
    const std::vector<std::string> outputs = settings.outputs();
    // Parallel processing is off only for an H5 run whose sole output is "Summary".
    verdict.parallel_process_files =
        !(settings.file_type() == "H5_file" && outputs.size() == 1 && outputs.front() == "Summary");
    for (const std::string& f : files)
        if (!matches_file_type(f, settings.file_type())) verdict.invalid_files.push_back(f);
    if (!verdict.invalid_files.empty()) fail("Invalid file extensions to progress.\n");
    if (settings.output_has("Average")) {
        if (files.size() < 2) fail("Need at least 2 files to for average analysis.\n");
        // This changes the caller's settings, not a copy, so the added output is kept in the run
        // record.
        if (!settings.output_has("H5_file")) settings.output_add("H5_file");
    }
    if (settings.output_has("Envelope")) {
        std::string refused;
        // On failure envelope_limits writes the name of the rejected field into refused, and the
        // message uses that name.
        if (!envelope_limits(v, &refused)) {
            const std::string line = "Specify a number not below zero for the envelope's " + refused + " limit\n";
            fail(line.c_str());
        }
    }
    if (settings.output_has("Compare") && files.size() != 2) fail("Need excatly 2 files to compare files.\n");
    // Names that no record may hold (the window's choices give none).
    for (const std::string& refused : read_request(settings).refusals) fail((refused + "\n").c_str());
    return verdict;
}

}  // namespace tw
