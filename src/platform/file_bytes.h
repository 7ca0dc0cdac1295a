// The whole content of a file, for one reading pass: read at once into one
// buffer (large pages where the system gives them) that goes back to the heap
// on release, so that what is built next takes the same pages. (A mapping of
// the file would save the copy, but a file cut short by another program while
// it is mapped stops the process.)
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
};

}  // namespace tw::platform
