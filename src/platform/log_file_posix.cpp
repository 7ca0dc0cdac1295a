// The log folder after the XDG base directories; appending with O_APPEND.
#include "platform/log_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

// The home folder: $HOME, or the password database's entry.
fs::path home_folder() {
    // An empty $HOME counts as unset and falls through to the password database entry of the real
    // user id.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

fs::path log_folder() {
    fs::path data;
    // A relative or empty XDG_DATA_HOME is ignored, so ~/.local/share under the home folder is
    // used instead.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        data = xdg;
    } else {
        const fs::path home = home_folder();
        if (home.empty()) return {};
        data = home / ".local" / "share";
    }
    return data / "tarnwick" / "logs";
}

AppendFile::~AppendFile() { close(); }

void AppendFile::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool AppendFile::open(const fs::path& path, std::string& error) noexcept {
    close();
    try {
        std::error_code ec;
        // A folder that already exists is not an error; ec is set only when creation fails.
        if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
        if (ec) {
            error = "cannot make the folder " + path.parent_path().string() + ": " + ec.message();
            return false;
        }
        int fd;
        do {
            // Mode 0644 applies only when the file is created, and the process umask reduces it
            // further.
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            error = "cannot open " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        fd_ = fd;
        return true;
    } catch (...) {
        error = "cannot open " + path.string();
        return false;
    }
}

bool AppendFile::append(std::string_view data) noexcept {
    if (fd_ < 0) return false;
    // One write: with O_APPEND the kernel puts it at the end as one piece.
    ssize_t n;
    do {
        n = ::write(fd_, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    // A short write counts as failure and the rest is not retried; log.cpp then closes the file.
    return n == static_cast<ssize_t>(data.size());
}

}  // namespace tw::platform
