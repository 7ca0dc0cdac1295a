// The whole content of a file, for one reading pass.
//
// Where the system can, the file is mapped read-only: its pages are the
// system's cached copy, so reading costs no fresh memory and no copy. A file
// that cannot be mapped is read into memory instead.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tw::platform {

class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    FileBytes(FileBytes&& o) noexcept;
    FileBytes& operator=(FileBytes&& o) noexcept;
    ~FileBytes() { release(); }

    // The file's bytes as they are now; false with `error` set to the
    // system's error number when the file cannot be opened or read.
    bool open(const std::filesystem::path& path, int& error);
    std::string_view view() const { return {data_, size_}; }
    // Gives the bytes back to the system; the view is empty afterwards.
    void release() noexcept;

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace tw::platform
