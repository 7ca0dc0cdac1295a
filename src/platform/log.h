// The process log: stderr, " YYYY-MM-DD HH:MM:SS,mmm -  LEVEL -  message".
#pragma once

#include <string_view>

namespace tw::log {

enum class Level { Debug, Info, Warning, Error };

void configure();  // once per process; later calls do nothing
void write(Level level, std::string_view message) noexcept;
inline void debug(std::string_view m) noexcept { write(Level::Debug, m); }
inline void info(std::string_view m) noexcept { write(Level::Info, m); }
inline void warning(std::string_view m) noexcept { write(Level::Warning, m); }
inline void error(std::string_view m) noexcept { write(Level::Error, m); }

}  // namespace tw::log
