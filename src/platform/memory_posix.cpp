#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tw::platform {

void prefer_large_pages(void* p, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t huge = uintptr_t{2} << 20;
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

}  // namespace tw::platform
