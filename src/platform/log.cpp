#include "platform/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace tw::log {
namespace {
std::once_flag g_once;
std::mutex g_mutex;
std::atomic<bool> g_discard{false};

const char* level_name(Level l) {
    switch (l) {
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warning: return "WARNING";
        case Level::Error: return "ERROR";
    }
    return "INFO";
}
}  // namespace

void configure() {
    std::call_once(g_once, [] { std::setvbuf(stderr, nullptr, _IONBF, 0); });
}

void discard() noexcept { g_discard.store(true, std::memory_order_relaxed); }

void write(Level level, std::string_view message) noexcept {
    if (g_discard.load(std::memory_order_relaxed)) return;
    try {
        configure();
        using namespace std::chrono;
        auto now = system_clock::now();
        std::time_t t = system_clock::to_time_t(now);
        auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, " %04d-%02d-%02d %02d:%02d:%02d,%03d -  ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
        std::string line(stamp);
        line.append(level_name(level)).append(" -  ").append(message).push_back('\n');
        std::lock_guard<std::mutex> lock(g_mutex);
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (...) {
    }
}

}  // namespace tw::log
