// Result file naming, the write-access test and the printout name of an input.
#include "results/TW_file_tools.h"

#include <cerrno>
#include <mutex>
#include <random>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/log.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_permission_error(int e) { return e == EACCES || e == EPERM; }

}  // namespace

bool can_write_file(const fs::path& file_path, StatusSink* gui) noexcept {
    try {
        std::error_code ec;
        const bool exists = fs::exists(file_path, ec);
        if (ec) {
            run_msg(gui, "Error: Cannot access " + file_path.string() + ". " + ec.message());
            return false;
        }
        if (exists) {
            // Open for reading and writing without truncating, then close at
            // once: the content and the time stamp stay as they are.
            errno = 0;
            std::FILE* f = std::fopen(file_path.string().c_str(), "r+b");
            if (f) {
                std::fclose(f);
                return true;
            }
            const int err = errno;
            if (is_permission_error(err)) {
                run_msg(gui, "Error: Cannot write to " + file_path.string() +
                                 ". File may be open in another program. Please close it and try again.");
            } else {
                std::string text = err ? std::error_code(err, std::generic_category()).message()
                                       : std::string("the file could not be opened");
                run_msg(gui, "Error: Cannot access " + file_path.string() + ". " + text);
            }
            return false;
        }
        try {
            fs::path folder = file_path.parent_path();
            if (folder.empty()) folder = fs::current_path();
            std::error_code fec;
            const fs::file_status st = fs::status(folder, fec);
            if (fec && fec != std::errc::no_such_file_or_directory && fec != std::errc::not_a_directory)
                throw fs::filesystem_error("cannot test the folder", folder, fec);
            if (!fs::exists(st)) {
                run_msg(gui, "Error: Directory " + folder.string() + " does not exist.");
                return false;
            }
            if (!fs::is_directory(st)) {
                run_msg(gui, "Error: " + folder.string() + " is not a directory.");
                return false;
            }
            return true;
        } catch (const std::exception& e) {
            run_msg(gui, "Error: Cannot access directory for " + file_path.string() + ". " + e.what());
            return false;
        }
    } catch (...) {
        return false;
    }
}

fs::path output_from_input(const fs::path& input, std::string_view path_exe) {
    if (path_exe.empty() || !input.has_filename() || input.filename() == "." || input.filename() == "..") {
        log::debug("Error in 'output_from_input' when converting file strings");
        return input;
    }
    const bool ses41 = lower(path_exe).find("ses41.exe") != std::string::npos;
    fs::path out = input;
    out.replace_extension(ses41 ? ".PRN" : ".OUT");
    return out;
}

fs::path get_results_path2(const OutputMetaData& meta, std::string_view suffix) {
    const fs::path printout = meta.file_path();
    fs::path name = printout.stem();
    name += std::string(suffix);
    return printout.parent_path() / name;
}

fs::path get_file_path_with_suffix(const fs::path& file_path, std::string_view suffix) {
    if (!file_path.has_filename() || file_path.filename() == "." || file_path.filename() == "..")
        throw std::invalid_argument("The path " + file_path.string() + " has no file name");
    std::string s(suffix);
    if (!s.empty() && s.front() != '.') s.insert(s.begin(), '.');
    fs::path out = file_path;
    out.replace_extension(s);
    return out;
}

fs::path temp_path_beside(const fs::path& target) {
    static std::mt19937_64 gen{std::random_device{}()};
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return target.parent_path() / ("." + target.filename().string() + "." + buf + ".tmp");
}

}  // namespace tw
