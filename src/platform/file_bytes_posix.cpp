#include "platform/file_bytes.h"
#include "platform/memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tw::platform {

FileBytes::FileBytes(FileBytes&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& o) noexcept {
    if (this != &o) {
        release();
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

void FileBytes::release() noexcept {
    std::free(const_cast<char*>(data_));
    data_ = nullptr;
    size_ = 0;
}

bool FileBytes::open(const std::filesystem::path& path, int& error) {
    release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    // One read into a buffer of the file's size (and a little more, to see
    // the end); a file that grows meanwhile is read to its end.
    size_t cap = sized ? static_cast<size_t>(st.st_size) + 1 : 65536;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf && cap >= LARGE_BUFFER_BYTES) prefer_large_pages(buf, cap);
    size_t size = 0;
    while (buf) {
        if (size == cap) {
            char* bigger = static_cast<char*>(std::realloc(buf, cap * 2));
            if (!bigger) {
                std::free(buf);
                buf = nullptr;
                break;
            }
            buf = bigger;
            cap *= 2;
        }
        const ssize_t k = ::read(fd, buf + size, cap - size);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            error = errno;
            std::free(buf);
            ::close(fd);
            return false;
        }
        if (k == 0) break;
        size += static_cast<size_t>(k);
    }
    ::close(fd);
    if (!buf) {
        error = ENOMEM;
        return false;
    }
    data_ = buf;
    size_ = size;
    return true;
}

}  // namespace tw::platform
