/*
 * Profiles and times each .out/.prn printout found under the folder of a run request's first path.
 * get_output_files walks the folder tree and orders the printouts by a case-folded path key.
 * profile_test_output_files points the shared request at each printout in turn and wraps one
 * single_sim call in a Profile, which either drives a dynamically loaded CPU profiler or writes a
 * profile file with no samples. It records the steady-clock wall time of each call. The (relative
 * path, seconds) rows then go to an xlsx workbook named after VERSION_NUMBER and, through
 * wall_time_table, to standard output as a fixed-width text table.
 */
#include "run/test_output_files.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <xlsxwriter.h>

#include <dlfcn.h>

#include "run/TW_run.h"
#include "table/TW_constants.h"
#include "results/TW_file_tools.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// Folds only ASCII A–Z, so every other byte, including those of non-ASCII UTF-8 text, passes
// through unchanged and the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Builds one lower-cased string per path component, so comparing two keys orders by the first
// component, then the next, and so on. For example, "B/x.out" gives {"b","x.out"}, which sorts
// after {"a","z","y.out"} from "a/z/y.out".
std::vector<std::string> sort_key(const fs::path& rel) {
    std::vector<std::string> key;
    for (const auto& part : rel) key.push_back(lower(part.string()));
    return key;
}

// Without the profiler library each run still leaves a profile file: a CPU
// profile in the profiler's binary layout (header and trailer) with no samples,
// so profile readers accept it and show an empty profile.
void write_empty_profile(const fs::path& path) {
    const uintptr_t words[] = {0, 3, 0, 10000, 0,  // header: version 0, 3 words, 10 ms period
                               0, 1, 0};            // trailer
    // The trunc flag replaces any earlier profile at this path. If the file cannot be opened, the
    // write does nothing and no error is raised.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(words), sizeof words);
}

// The CPU profiler is loaded when the harness first profiles, so that no
// other run of the program maps it.
class Profiler {
public:
    // The function-local static means the constructor, and with it the dlopen, runs once, when the
    // first Profile is created.
    static Profiler& instance() {
        static Profiler profiler;
        return profiler;
    }
    // Returns false when the library or either symbol was not found, or when the start function
    // returns 0. In those cases Profile falls back to the empty profile.
    bool start(const fs::path& path) const { return start_ && start_(path.string().c_str()) != 0; }
    void stop() const {
        if (stop_) stop_();
    }

private:
    Profiler() {
#ifdef TW_PROFILER_LIBRARY
        // Kept loaded: the profiler's signal handler stays installed.
        if (void* lib = ::dlopen(TW_PROFILER_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
            start_ = reinterpret_cast<int (*)(const char*)>(::dlsym(lib, "ProfilerStart"));
            stop_ = reinterpret_cast<void (*)()>(::dlsym(lib, "ProfilerStop"));
            // Keeps both functions or neither, so a profiler is never started without a matching
            // stop.
            if (!start_ || !stop_) start_ = nullptr, stop_ = nullptr;
        }
#endif
    }
    int (*start_)(const char*) = nullptr;
    void (*stop_)() = nullptr;
};

// Guards one profiled run. The file at path_ is produced either by the real profiler or by
// write_empty_profile in stop().
class Profile {
public:
    // The profiler starts here, before the caller reads the clock, so profiler start-up is outside
    // the timed region.
    explicit Profile(const fs::path& path) : path_(path), running_(Profiler::instance().start(path)) {}
    // Call stop() once. The destructor never writes the empty profile, so without this call no
    // file appears when the profiler is not running. running_ is cleared after a real stop, so a
    // further call would write the empty profile at path_.
    void stop() {
        if (running_) {
            Profiler::instance().stop();
            running_ = false;
            return;
        }
        write_empty_profile(path_);
    }
    // Stops a running profiler when single_sim throws before stop() is reached.
    ~Profile() {
        if (running_) Profiler::instance().stop();
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

private:
    fs::path path_;
    bool running_ = false;
};

// Writes one sheet. Row 0 holds the version string in column B. Each later row holds the
// printout's relative path in column A, with the same bold, bordered, centred format as the
// header, and its seconds in column B.
void write_workbook(const fs::path& path, const std::vector<std::pair<std::string, double>>& rows) {
    lxw_workbook* wb = workbook_new(path.string().c_str());
    if (!wb) throw std::runtime_error("Cannot create the workbook " + path.string());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_border(head, LXW_BORDER_THIN);
    format_set_align(head, LXW_ALIGN_CENTER);
    const std::string version(VERSION_NUMBER);
    worksheet_write_string(ws, 0, 1, version.c_str(), head);
    lxw_row_t r = 1;
    for (const auto& [rel, seconds] : rows) {
        worksheet_write_string(ws, r, 0, rel.c_str(), head);
        worksheet_write_number(ws, r, 1, seconds, nullptr);
        ++r;
    }
    // libxlsxwriter writes the file only on close, so errors from creating or filling the sheet
    // surface here.
    lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        throw std::runtime_error("Cannot write the workbook " + path.string() + ": " + lxw_strerror(err));
}

}  // namespace

// Unreadable subfolders are skipped. An error opening the top folder returns an empty list, and an
// error while iterating ends the walk with the files found so far.
std::vector<fs::path> get_output_files(const fs::path& directory_str) {
    std::vector<std::pair<std::vector<std::string>, fs::path>> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(directory_str, fs::directory_options::skip_permission_denied, ec);
    if (ec) return {};
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code fec;
        // is_regular_file follows symlinks, and an error on one entry counts as not a regular
        // file.
        if (!it->is_regular_file(fec)) continue;
        const std::string ext = lower(it->path().extension().string());
        // The match ignores case, so "RUN.OUT" and "a.Prn" both pass.
        if (ext != ".out" && ext != ".prn") continue;
        found.emplace_back(sort_key(it->path().lexically_relative(directory_str)), it->path());
    }
    // Two files whose paths differ only in letter case get equal keys, and std::sort leaves their
    // relative order unspecified.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

// Left-aligns row labels to the widest path and right-aligns values to the widest of the version
// header and the formatted numbers, with two spaces between. For example, row ("a.out", 1.5) with
// version "1.0" gives index_w 5 and value_w 8. The header is seven spaces, then five spaces and
// "1.0"; the row is "a.out  1.500000".
std::string wall_time_table(const std::vector<std::pair<std::string, double>>& rows) {
    const std::string version(VERSION_NUMBER);
    // With no rows, a fixed three-line message replaces the table, with the version as the only
    // column name.
    if (rows.empty()) return "Empty DataFrame\nColumns: [" + version + "]\nIndex: []";
    std::vector<std::string> values;
    size_t index_w = 0, value_w = version.size();
    for (const auto& [rel, seconds] : rows) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6f", seconds);
        values.emplace_back(buf);
        index_w = std::max(index_w, rel.size());
        value_w = std::max(value_w, values.back().size());
    }
    // Both widths are maxima of the sizes they pad, so the std::min never changes the result here;
    // it only prevents a size_t wrap.
    auto pad_left = [](const std::string& s, size_t w) { return std::string(w - std::min(w, s.size()), ' ') + s; };
    auto pad_right = [](const std::string& s, size_t w) { return s + std::string(w - std::min(w, s.size()), ' '); };
    std::string out = std::string(index_w, ' ') + "  " + pad_left(version, value_w);
    for (size_t k = 0; k < rows.size(); ++k)
        out += "\n" + pad_right(rows[k].first, index_w) + "  " + pad_left(values[k], value_w);
    return out;
}

// Overwrites request.paths with one printout per iteration. After the call the request names the
// last printout, or keeps its original paths when none were found.
void profile_test_output_files(RunRequest& request, StatusSink* gui) {
    // A bare file name lies in the working folder.
    fs::path folder = fs::path(request.first_path()).parent_path();
    if (folder.empty()) folder = ".";
    // The list is taken before any profile folder is created, and .prof files never pass the
    // .out/.prn filter anyway.
    const std::vector<fs::path> printouts = get_output_files(folder);
    const std::string version(VERSION_NUMBER);

    std::vector<std::pair<std::string, double>> times;
    for (const fs::path& printout : printouts) {
        request.paths = {printout.string()};
        const fs::path rel = printout.lexically_relative(folder);
        // Mirrors the printout's subfolder below <folder>/<version>. For example, folder "runs"
        // and printout "runs/a/b.out" give "runs/<version>/a/b.prof". create_directories throws on
        // failure, which ends the run before the workbook is written.
        const fs::path profile_folder = folder / version / rel.parent_path();
        fs::create_directories(profile_folder);
        const fs::path profile_path = profile_folder / (printout.stem().string() + ".prof");

        Profile profile(profile_path);
        // The clock stops before profile.stop(), so neither flushing the profile nor writing the
        // empty one is counted.
        const auto start = std::chrono::steady_clock::now();
        single_sim(request, gui);
        const auto stop = std::chrono::steady_clock::now();
        profile.stop();

        times.emplace_back(rel.string(), std::chrono::duration<double>(stop - start).count());
    }

    const fs::path workbook = folder / (version + ".xlsx");
    // can_write_file decides whether the workbook is written. When it refuses, the table is still
    // printed.
    if (can_write_file(workbook, gui)) write_workbook(workbook, times);

    std::cout << "\nSummary of wall times:\n" << wall_time_table(times) << std::endl;
}

}  // namespace tw
