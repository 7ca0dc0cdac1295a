/*
 * Formats each log line with a local timestamp and a level, writes it to standard error, and
 * appends the same text to the day's log file. write() holds g_mutex around both outputs.
 * append_to_file keeps one AppendFile open in a LogFileState that is never destroyed. It reopens
 * that file when the date or the log folder changes, and removes old files the first time a given
 * folder is opened. discard() stops every later write in the process, and file_error() reads,
 * under the same mutex, why the last open or append failed.
 */
#include "platform/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/log_file.h"

namespace tw::log {
namespace {
std::once_flag g_once;
std::mutex g_mutex;
// Set only by discard() and never cleared; write() tests it before any formatting or locking.
std::atomic<bool> g_discard{false};

// The day's log file of this process, under g_mutex.
struct LogFileState {
    platform::AppendFile file;
    std::filesystem::path path;        // the file open (or last tried)
    std::filesystem::path pruned;      // the folder whose old files were removed
    std::string error;                 // why `path` could not be opened or written
};
LogFileState& log_file() {
    static LogFileState* state = new LogFileState();  // lives until exit, for late log lines
    return *state;
}

const char* level_name(Level l) {
    switch (l) {
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warning: return "WARNING";
        case Level::Error: return "ERROR";
    }
    return "INFO";
}

std::chrono::year_month_day day_of(const std::tm& tm) {
    using namespace std::chrono;
    return year_month_day{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                          day{static_cast<unsigned>(tm.tm_mday)}};
}

std::tm local_now(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::filesystem::path path_for(std::chrono::year_month_day day) {
    const std::filesystem::path folder = platform::log_folder();
    return folder.empty() ? folder : folder / file_name(day);
}

// Appends the line to the day's file, opening it (and removing the old
// files of its folder) when the day or the folder changed. Under g_mutex.
void append_to_file(const std::string& line, std::chrono::year_month_day day) {
    LogFileState& s = log_file();
    const std::filesystem::path path = path_for(day);
    if (path.empty()) {
        s.file.close();
        s.path.clear();
        s.error = "there is no folder for the log (no home folder)";
        return;
    }
    // A failed open or append leaves the file closed, so the next line tries again on the same
    // path; a new date gives a new path and so a new file.
    if (path != s.path || !s.file.is_open()) {
        s.path = path;
        s.error.clear();
        if (!s.file.open(path, s.error)) return;
        // Old files are removed once per folder per process, not once per day, so a process that
        // runs past midnight does not remove files again until the folder changes.
        if (s.pruned != path.parent_path()) {
            s.pruned = path.parent_path();
            remove_old_files(s.pruned, day);
        }
    }
    if (!s.file.append(line)) {
        s.error = "cannot write " + path.string();
        s.file.close();
    }
}
}  // namespace

void configure() {
    std::call_once(g_once, [] { std::setvbuf(stderr, nullptr, _IONBF, 0); });
}

void discard() noexcept { g_discard.store(true, std::memory_order_relaxed); }

void write(Level level, std::string_view message) noexcept {
    if (g_discard.load(std::memory_order_relaxed)) return;
    // Any exception ends the call with the line dropped, since write is noexcept.
    try {
        configure();
        using namespace std::chrono;
        auto now = system_clock::now();
        auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
        const std::tm tm = local_now(now);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, " %04d-%02d-%02d %02d:%02d:%02d,%03d -  ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
        std::string line(stamp);
        line.append(level_name(level)).append(" -  ").append(message).push_back('\n');
        // Both outputs happen under one lock, so lines from this process's threads neither
        // interleave on stderr nor reach the file out of order.
        std::lock_guard<std::mutex> lock(g_mutex);
        std::fwrite(line.data(), 1, line.size(), stderr);
        append_to_file(line, day_of(tm));
    } catch (...) {
    }
}

std::string file_name(std::chrono::year_month_day day) {
    char name[32];
    std::snprintf(name, sizeof name, "tarnwick-%04d%02u%02u.log", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return name;
}

std::filesystem::path file_path() { return path_for(day_of(local_now(std::chrono::system_clock::now()))); }

std::string file_error() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return log_file().error;
}

std::vector<std::filesystem::path> remove_old_files(const std::filesystem::path& folder,
                                                    std::chrono::year_month_day today) {
    using namespace std::chrono;
    std::vector<std::filesystem::path> old, removed;
    // With LOG_DAYS_KEPT of 30, first_kept is today minus 29 days: today and the 29 days before it
    // are kept, and a file dated 30 days back is removed.
    const sys_days first_kept = sys_days(today) - days(LOG_DAYS_KEPT - 1);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // tarnwick-YYYYMMDD.log
        if (name.size() != 21 || name.rfind("tarnwick-", 0) != 0 || name.compare(17, 4, ".log") != 0) continue;
        bool digits = true;
        for (size_t k = 9; k < 17; ++k) digits = digits && name[k] >= '0' && name[k] <= '9';
        if (!digits) continue;
        const int y = std::stoi(name.substr(9, 4));
        const auto m = static_cast<unsigned>(std::stoi(name.substr(13, 2)));
        const auto d = static_cast<unsigned>(std::stoi(name.substr(15, 2)));
        const year_month_day day{year{y}, month{m}, std::chrono::day{d}};
        if (day.ok() && sys_days(day) < first_kept) old.push_back(it->path());
    }
    // Removal waits until the iteration ends, so the directory is not changed under the iterator;
    // a file that cannot be removed is left out of the result.
    for (const std::filesystem::path& p : old) {
        std::error_code rm;
        if (std::filesystem::remove(p, rm)) removed.push_back(p);
    }
    return removed;
}

}  // namespace tw::log
