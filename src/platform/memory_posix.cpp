#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace tw::platform {

void prefer_large_pages(void* p, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t huge = LARGE_PAGE_BYTES;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void prefer_large_pages_for_heap() noexcept {
#if defined(MADV_HUGEPAGE) && defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        // Buffers up to 32 MB from the heap rather than from mappings of their
        // own; the heap grows 256 MB at a time (address space only: a page
        // takes memory when it is first written) and is not trimmed below that.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        // A parse's second threads take their buffers from this heap too.
        mallopt(M_ARENA_MAX, 1);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        mallopt(M_TOP_PAD, 256 << 20);
        // Grow the heap now, so that the advice below covers the new room.
        void* volatile grow = std::malloc(1 << 20);
        std::free(grow);
    });
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        if (!std::strstr(line, "[heap]")) continue;
        unsigned long begin = 0, end = 0;
        if (std::sscanf(line, "%lx-%lx", &begin, &end) == 2 && end > begin)
            prefer_large_pages(reinterpret_cast<void*>(begin), end - begin);
    }
    std::fclose(maps);
#endif
}

struct HeapWarmer::State {
    std::atomic<bool> stop{false};
    std::thread thread;
};

HeapWarmer::HeapWarmer(size_t bytes) {
#if defined(MADV_POPULATE_WRITE) && defined(__GLIBC__)
    if (bytes < LARGE_BUFFER_BYTES) return;
    // The heap's free top: from the break back by what malloc could give
    // back there. New buffers are cut from its start.
    const struct mallinfo2 info = mallinfo2();
    const uintptr_t brk = reinterpret_cast<uintptr_t>(sbrk(0));
    if (brk == static_cast<uintptr_t>(-1) || info.keepcost == 0 || info.keepcost > brk) return;
    constexpr uintptr_t step = LARGE_PAGE_BYTES;
    const uintptr_t begin = (brk - info.keepcost + step - 1) & ~(step - 1);
    const uintptr_t end = std::min<uintptr_t>(brk, begin + bytes) & ~(step - 1);
    if (end <= begin) return;
    State* st = new State;
    try {
        st->thread = std::thread([st, begin, end] {
            for (uintptr_t p = begin; p < end && !st->stop.load(std::memory_order_relaxed); p += step)
                if (madvise(reinterpret_cast<void*>(p), step, MADV_POPULATE_WRITE) != 0) break;
        });
    } catch (const std::system_error&) {
        delete st;  // no second thread to be had: the pages come at first write
        return;
    }
    state_ = st;
#else
    (void)bytes;
#endif
}

HeapWarmer::~HeapWarmer() {
    if (!state_) return;
    state_->stop = true;
    state_->thread.join();
    delete state_;
}

}  // namespace tw::platform
