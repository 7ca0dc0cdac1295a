#include "platform/file_bytes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/memory.h"

namespace tw::platform {

namespace {

// Mapped files whose pages a bus error may concern: the handler below turns
// a read past a file's new end into zero bytes and marks the mapping.
struct Guarded {
    std::atomic<uintptr_t> begin{0}, end{0};
    std::atomic<bool> cut{false};
};
constexpr int GUARDED_SLOTS = 64;
Guarded guarded[GUARDED_SLOTS];
struct sigaction previous_bus_action;
std::once_flag bus_handler_once;
uintptr_t page_size = 4096;  // set before the handler is installed

void on_bus_error(int sig, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Guarded& g : guarded) {
        const uintptr_t b = g.begin.load(std::memory_order_acquire);
        if (b == 0 || at < b || at >= g.end.load(std::memory_order_acquire)) continue;
        // A zero page over the missing one; the read is then done again.
        const uintptr_t page = at & ~(page_size - 1);
        const int saved = errno;
        void* p = mmap(reinterpret_cast<void*>(page), page_size, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        errno = saved;
        if (p != MAP_FAILED) {
            g.cut.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not ours: as the process would have had it.
    if (previous_bus_action.sa_flags & SA_SIGINFO) {
        if (previous_bus_action.sa_sigaction) return previous_bus_action.sa_sigaction(sig, info, context);
    } else if (previous_bus_action.sa_handler != SIG_DFL && previous_bus_action.sa_handler != SIG_IGN) {
        return previous_bus_action.sa_handler(sig);
    }
    signal(SIGBUS, SIG_DFL);  // the fault happens again and ends the process
}

int guard(const char* data, size_t size) {
    std::call_once(bus_handler_once, [] {
        page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction sa {};
        sa.sa_sigaction = on_bus_error;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &previous_bus_action);
    });
    const uintptr_t b = reinterpret_cast<uintptr_t>(data);
    for (int k = 0; k < GUARDED_SLOTS; ++k) {
        uintptr_t free_slot = 0;
        if (guarded[k].begin.compare_exchange_strong(free_slot, b)) {
            guarded[k].cut.store(false);
            guarded[k].end.store(b + size, std::memory_order_release);
            return k;
        }
    }
    return -1;
}

// Room of `bytes` or more on large pages of its own, or null where the
// system gives none: its first write is one fault for the whole first large
// page, where small pages would take a fault each.
char* large_page_room(size_t bytes, size_t& room) noexcept {
#if defined(MADV_HUGEPAGE) && defined(RUSAGE_THREAD)
    constexpr size_t huge = LARGE_PAGE_BYTES;
    room = large_page_above(bytes);
    const size_t span = room + huge;  // for the alignment
    void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const uintptr_t at = large_page_above(reinterpret_cast<uintptr_t>(m));
    char* const p = reinterpret_cast<char*>(at);
    // The unaligned ends go back at once.
    if (p != m) munmap(m, static_cast<size_t>(p - static_cast<char*>(m)));
    if (p + room != static_cast<char*>(m) + span)
        munmap(p + room, static_cast<size_t>(static_cast<char*>(m) + span - (p + room)));
    struct rusage before {}, after {};
    // Whether the advice was taken shows in the faults of the first writes.
    prefer_large_pages(p, room);
    if (getrusage(RUSAGE_THREAD, &before) == 0) {
        volatile char* v = p;
        v[0] = 0;
        v[4096] = 0;
        if (getrusage(RUSAGE_THREAD, &after) == 0 && after.ru_minflt - before.ru_minflt <= 1) return p;
    }
    munmap(p, room);
#else
    (void)bytes;
    room = 0;
#endif
    return nullptr;
}

// Reads `size` bytes of `fd` into `p`; false with `error` set when the system
// refuses. Bytes the file no longer has stay zero and set `cut`.
bool read_whole(int fd, char* p, size_t size, bool& cut, int& error) noexcept {
    size_t got = 0;
    while (got < size) {
        const ssize_t k = ::pread(fd, p + got, size - got, static_cast<off_t>(got));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            error = errno;
            return false;
        }
        if (k == 0) {
            cut = true;
            break;
        }
        got += static_cast<size_t>(k);
    }
    return true;
}

}  // namespace

FileBytes::FileBytes(FileBytes&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      guard_(std::exchange(o.guard_, -1)),
      room_(std::exchange(o.room_, 0)),
      cut_(std::exchange(o.cut_, false)) {}

FileBytes& FileBytes::operator=(FileBytes&& o) noexcept {
    if (this != &o) {
        release();
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        guard_ = std::exchange(o.guard_, -1);
        room_ = std::exchange(o.room_, 0);
        cut_ = std::exchange(o.cut_, false);
    }
    return *this;
}

bool FileBytes::cut_short() const noexcept {
    return cut_ || (guard_ >= 0 && guarded[guard_].cut.load(std::memory_order_acquire));
}

void FileBytes::release() noexcept {
    if (guard_ >= 0) {
        munmap(const_cast<char*>(data_), size_);
        guarded[guard_].end.store(0);
        guarded[guard_].begin.store(0, std::memory_order_release);
    } else if (room_) {
        munmap(const_cast<char*>(data_), room_);
    } else {
        std::free(const_cast<char*>(data_));
    }
    data_ = nullptr;
    size_ = 0;
    guard_ = -1;
    room_ = 0;
    cut_ = false;
}

bool FileBytes::open(const std::filesystem::path& path, int& error) {
    release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (regular) {
        const size_t size = static_cast<size_t>(st.st_size);
        // A large file is copied onto large pages where the system has them:
        // a mapping of the system's copy costs a fault for every few small
        // pages, many times the copy.
        size_t room = 0;
        if (size >= FileBytes::COPY_FROM_BYTES) {
            if (char* p = large_page_room(size, room)) {
                bool cut = false;
                if (!read_whole(fd, p, size, cut, error)) {
                    munmap(p, room);
                    ::close(fd);
                    return false;
                }
                ::close(fd);
                data_ = p;
                size_ = size;
                room_ = room;
                cut_ = cut;
                return true;
            }
        }
        // Every page mapped at once: one call instead of a fault per page.
        void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            const int slot = guard(static_cast<const char*>(p), size);
            if (slot >= 0) {
                ::close(fd);
                data_ = static_cast<const char*>(p);
                size_ = size;
                guard_ = slot;
                return true;
            }
            munmap(p, size);  // no room to guard it: read it instead
        }
    }
    // Not a regular file, empty, or not mapped: read it to its end.
    size_t cap = regular ? static_cast<size_t>(st.st_size) + 1 : 65536;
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
