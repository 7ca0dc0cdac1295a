// The process log: " YYYY-MM-DD HH:MM:SS,mmm -  LEVEL -  message", on
// standard error and appended to the day's log file
// (platform::log_folder()/tarnwick-YYYYMMDD.log). Every process of the
// program (the windows, --batch, the pool's workers) appends to the same
// file, each line in one piece; the files of the last LOG_DAYS_KEPT days
// are kept, older ones removed when a process first writes its log file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::log {

enum class Level { Debug, Info, Warning, Error };

inline constexpr int LOG_DAYS_KEPT = 30;

void configure();  // once per process; later calls do nothing
void write(Level level, std::string_view message) noexcept;
// From now on this process writes no log lines (a copy of the process whose
// lines the original would repeat).
void discard() noexcept;
inline void debug(std::string_view m) noexcept { write(Level::Debug, m); }
inline void info(std::string_view m) noexcept { write(Level::Info, m); }
inline void warning(std::string_view m) noexcept { write(Level::Warning, m); }
inline void error(std::string_view m) noexcept { write(Level::Error, m); }

// The name of a day's log file: "tarnwick-YYYYMMDD.log".
std::string file_name(std::chrono::year_month_day day);
// Today's log file (local date); empty when there is no log folder.
std::filesystem::path file_path();
// Why the log file could not be written, when the last attempt failed; "" otherwise.
std::string file_error();

// Removes the log files in `folder` (named as file_name says) of days before
// the LOG_DAYS_KEPT days that end with `today`; other files stay. Returns the
// files removed.
std::vector<std::filesystem::path> remove_old_files(const std::filesystem::path& folder,
                                                    std::chrono::year_month_day today);

}  // namespace tw::log
