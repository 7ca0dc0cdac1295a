// Memory advice for the large buffers of a parse.
//
// A fresh process pays for every page it touches for the first time; with
// 4 KiB pages a 20 MB printout and its tables cost tens of thousands of page
// faults. Buffers of several megabytes ask for large pages instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw::platform {

// The size of a large page (a transparent huge page of x86-64 and ARM64).
inline constexpr size_t LARGE_PAGE_BYTES = size_t{2} << 20;

// The first large-page boundary at or above `at` (an address or a size).
constexpr uintptr_t large_page_above(uintptr_t at) {
    return (at + LARGE_PAGE_BYTES - 1) & ~uintptr_t{LARGE_PAGE_BYTES - 1};
}

// Buffers at least this big ask for large pages.
inline constexpr size_t LARGE_BUFFER_BYTES = size_t{4} << 20;

// Asks the system to back the whole large-page-aligned part of [p, p + bytes)
// with large pages. Only advice: nothing happens where the system cannot.
void prefer_large_pages(void* p, size_t bytes) noexcept;

// Lets the heap grow in large steps and asks for large pages on all of it, so
// that the many buffers of one or two megabytes of a parse (columns, records)
// come from large pages too. Call it before a large piece of work; a later call
// also covers what the heap has grown since. Only advice, like the above.
void prefer_large_pages_for_heap() noexcept;

// Makes about `bytes` of the heap's free room ready on a second thread while
// the caller works: the system gives and clears those pages there, not at the
// caller's first write. Contents are never changed, so the caller may use the
// room at once. Stops early when the object goes. Nothing happens where the
// system cannot do it.
class HeapWarmer {
public:
    explicit HeapWarmer(size_t bytes);
    ~HeapWarmer();
    HeapWarmer(const HeapWarmer&) = delete;
    HeapWarmer& operator=(const HeapWarmer&) = delete;

private:
    struct State;
    State* state_ = nullptr;
};

// vector::reserve, with large pages for a large buffer. Call it before the
// elements are written: pages already touched stay as they are.
template <class T>
void reserve_large(std::vector<T>& v, size_t n) {
    v.reserve(n);
    if (v.capacity() * sizeof(T) >= LARGE_BUFFER_BYTES) prefer_large_pages(v.data(), v.capacity() * sizeof(T));
}

// vector::resize of a vector that is still empty, with large pages for a large
// buffer (the elements are value-initialised after the advice).
template <class T>
void resize_large(std::vector<T>& v, size_t n) {
    if (v.empty()) reserve_large(v, n);
    v.resize(n);
}

}  // namespace tw::platform
