// The process log: stderr, " YYYY-MM-DD HH:MM:SS,mmm -  LEVEL -  message".
#pragma once

#include <string_view>

namespace tw::log {

enum class Level { Debug, Info, Warning, Error };

void configure();  // once per process; later calls do nothing
void write(Level level, std::string_view message) noexcept;
// From now on this process writes no log lines (a copy of the process whose
// lines the original would repeat).
void discard() noexcept;
inline void debug(std::string_view m) noexcept { write(Level::Debug, m); }
inline void info(std::string_view m) noexcept { write(Level::Info, m); }
inline void warning(std::string_view m) noexcept { write(Level::Warning, m); }
inline void error(std::string_view m) noexcept { write(Level::Error, m); }

}  // namespace tw::log
