// Where the log is kept on disk and how its lines are added: the folder of
// the log files, and a file that lines are appended to, each line whole,
// also by several processes at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::platform {

// The folder of the log files: "tarnwick/logs" in the user's data folder
// ($XDG_DATA_HOME, or ~/.local/share when that is unset, empty or not an
// absolute path). Empty when there is no data folder (no home either).
std::filesystem::path log_folder();

// A file opened for appending: every append goes to the file's end in one
// write, so lines of several processes never mix within a line.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens `path` for appending, creating it and its folder when missing;
    // false with the system's reason in `error` when that fails. A file open
    // before is closed first. The file is not handed to child processes.
    bool open(const std::filesystem::path& path, std::string& error) noexcept;
    // Appends `data` whole; false when it could not be written.
    bool append(std::string_view data) noexcept;
    void close() noexcept;
    bool is_open() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace tw::platform
