// The heap after prefer_large_pages_for_heap: the buffers cut from it next
// begin on a large-page boundary, and every page of such a buffer is a large
// one where the system gives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <malloc.h>
#include <sys/resource.h>

#include "platform/memory.h"

using namespace tw;

// The heap is arranged with glibc's on Linux; a sanitizer brings a heap of
// its own, which the advice does not arrange.
#if defined(__SANITIZE_ADDRESS__)
#define TW_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define TW_SANITIZER_HEAP 1
#endif
#endif
#if defined(__GLIBC__) && defined(__linux__) && !defined(TW_SANITIZER_HEAP)
#define TW_GLIBC_HEAP 1
#endif

#if defined(TW_GLIBC_HEAP)
namespace {

// Whether the system gives large pages to memory that asks for them.
bool large_pages_on_advice() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(in, modes);
    return modes.find("[always]") != std::string::npos || modes.find("[madvise]") != std::string::npos;
}

// Large pages the system could not give when asked, so far (all processes).
long large_page_fallbacks() {
    std::ifstream in("/proc/vmstat");
    std::string key;
    long value = 0;
    while (in >> key >> value)
        if (key == "thp_fault_fallback") return value;
    return 0;
}

long page_faults() {
    struct rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

// In this process's first call: where the next large buffer begins, and how
// many page faults writing all of it took. Exits 0 when it began on a
// large-page boundary and took no more than a fault a large page (and a few
// more for whatever else the process touched meanwhile).
[[noreturn]] void first_buffer_after_the_advice() {
    platform::prefer_large_pages_for_heap();
    constexpr size_t bytes = 8 << 20;
    char* p = static_cast<char*>(std::malloc(bytes));
    if (!p) std::_Exit(2);
    if (reinterpret_cast<uintptr_t>(p) % platform::LARGE_PAGE_BYTES != 0) std::_Exit(3);
    const long fallbacks = large_page_fallbacks();
    const long before = page_faults();
    std::memset(p, 1, bytes);
    const long faults = page_faults() - before;
    // A system that had no large page to give meanwhile tells nothing.
    if (large_page_fallbacks() != fallbacks) std::_Exit(0);
    std::_Exit(faults <= static_cast<long>(bytes / platform::LARGE_PAGE_BYTES) + 8 ? 0 : 4);
}

// In this process's first call, after a large buffer at the heap's top was
// written and freed: exits 0 when the next buffer reuses its room (none of
// the heap's free room was left unused).
[[noreturn]] void written_free_room_is_reused() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    constexpr size_t bytes = 8 << 20;
    char* before = static_cast<char*>(std::malloc(bytes));
    if (!before) std::_Exit(2);
    std::memset(before, 1, bytes);
    const uintptr_t at = reinterpret_cast<uintptr_t>(before);
    std::free(before);
    platform::prefer_large_pages_for_heap();
    void* again = std::malloc(bytes / 2);
    std::_Exit(reinterpret_cast<uintptr_t>(again) == at ? 0 : 3);
}

}  // namespace
#endif

TEST(LargePagesForHeap, TheNextBufferBeginsOnALargePageAndGetsOnlyLargePages) {
#if !defined(TW_GLIBC_HEAP)
    GTEST_SKIP() << "the heap's large pages are arranged with glibc's heap on Linux only";
#else
    if (!large_pages_on_advice()) GTEST_SKIP() << "this system gives no large pages on advice";
    // A fresh process of its own (this one's heap may have had the advice
    // already): the test binary run again for this test alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit 3: not on a boundary; exit 4: small pages among the buffer's.
    EXPECT_EXIT(first_buffer_after_the_advice(), testing::ExitedWithCode(0), "");
#endif
}

TEST(LargePagesForHeap, FreeRoomAlreadyWrittenIsNotLeftUnused) {
#if !defined(TW_GLIBC_HEAP)
    GTEST_SKIP() << "the heap's large pages are arranged with glibc's heap on Linux only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit 3: the next buffer was cut elsewhere, the written room kept unused.
    EXPECT_EXIT(written_free_room_is_reused(), testing::ExitedWithCode(0), "");
#endif
}
