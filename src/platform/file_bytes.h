// The whole content of a file, for one reading pass.
//
// A regular file of a megabyte or more is copied onto large pages of its own
// when the system gives them: one fault for every 2 MB, where a mapping of
// the system's copy takes one for every few small pages. Other regular files
// are mapped read-only: their pages are the system's cached copy, so reading
// costs no fresh memory and no copy. Should another program cut a file short
// while it is mapped or copied, the bytes past the new end read as zero bytes
// instead of stopping the process, and cut_short() tells it. Other files (and
// a file that cannot be mapped) are read into memory.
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

    // Regular files of this size or more are copied where large pages can be
    // had: half a large page's room or more is cheaper than mapping.
    static constexpr size_t COPY_FROM_BYTES = size_t{1} << 20;

    // The file's bytes as they are now; false with `error` set to the
    // system's error number when the file cannot be opened or read.
    bool open(const std::filesystem::path& path, int& error);
    std::string_view view() const { return {data_, size_}; }
    // True once a page of the view was found cut from the file (it reads as
    // zeros): what was read is not the file as it was opened.
    bool cut_short() const noexcept;
    // Gives the bytes back to the system; the view is empty afterwards.
    void release() noexcept;

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    int guard_ = -1;  // the mapping's slot among the guarded ones; -1 when read
    size_t room_ = 0;  // the size of the large-page room read into, when it was
    bool cut_ = false;  // whether the file ended before its size while read
};

}  // namespace tw::platform
