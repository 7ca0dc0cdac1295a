#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace tw::platform {

void prefer_large_pages(void* p, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    const uintptr_t begin = large_page_above(reinterpret_cast<uintptr_t>(p));
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t{LARGE_PAGE_BYTES - 1};
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

#if defined(__GLIBC__)
namespace {

// The heap's free top, [begin, end): the room at its end that malloc cuts new
// buffers from (a chunk header of two words, then the buffer). Empty when the
// heap cannot tell.
struct FreeTop {
    uintptr_t begin = 0, end = 0;
};

FreeTop heap_free_top() noexcept {
    const struct mallinfo2 info = mallinfo2();
    const uintptr_t brk = reinterpret_cast<uintptr_t>(sbrk(0));
    if (brk == static_cast<uintptr_t>(-1) || info.keepcost == 0 || info.keepcost > brk) return {};
    return {brk - info.keepcost, brk};
}

// The room skipped below; kept, as freeing it would give it back to the next
// buffers.
void* volatile skipped_room = nullptr;

// Grows the heap so that its free room begins on a large-page boundary.
//
// The heap's first large page also holds what lies before the heap, so it can
// only ever be given as small pages, and the first buffers cut from the heap
// would begin there: up to 2 MB of small pages, a page fault each (about 10 us
// apiece on a virtual machine). And a large page that is written before the
// advice below can only have small pages too.
//
// So one piece is taken from the heap's free top up to a large-page boundary
// past the heap's end. That piece does not fit in the heap, so malloc grows the
// heap for it, by its size and the room it keeps beyond (see M_TOP_PAD), and
// writes the header of the room that is left just before the boundary: nothing
// at or past the boundary has been written when the advice comes. The piece is
// never written: it costs address space only. That holds for the small free
// top of a young heap only: a free top of a large page or more (a process that
// has freed much before its first parse) may have been written, and would stay
// taken, so it is left as it is (and advised as it is).
void grow_heap_from_large_page_boundary() noexcept {
    const FreeTop top = heap_free_top();
    constexpr uintptr_t header = 2 * sizeof(size_t);
    if (top.end - top.begin > LARGE_PAGE_BYTES) return;
    if (top.end > top.begin) {
        const uintptr_t boundary = large_page_above(top.end);
        // A request gets one word more: the piece then ends at the room's
        // header, just before the boundary.
        skipped_room = std::malloc(boundary - header - top.begin - sizeof(size_t));
    } else {
        void* volatile grow = std::malloc(1 << 20);
        std::free(grow);
    }
}

}  // namespace
#endif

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
        grow_heap_from_large_page_boundary();
    });
    // What the heap has grown since (or all of its free top, again). Nothing is
    // allocated between finding the room and advising it: a page written
    // before the advice keeps its large page in small pages.
    const FreeTop top = heap_free_top();
    if (top.end > top.begin) prefer_large_pages(reinterpret_cast<void*>(top.begin), top.end - top.begin);
#endif
}

struct HeapWarmer::State {
    std::atomic<bool> stop{false};
    std::thread thread;
};

HeapWarmer::HeapWarmer(size_t bytes) {
#if defined(MADV_POPULATE_WRITE) && defined(__GLIBC__)
    if (bytes < LARGE_BUFFER_BYTES) return;
    // New buffers are cut from the start of the heap's free top.
    const FreeTop top = heap_free_top();
    constexpr uintptr_t step = LARGE_PAGE_BYTES;
    const uintptr_t begin = large_page_above(top.begin);
    const uintptr_t end = std::min<uintptr_t>(top.end, begin + bytes) & ~(step - 1);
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
