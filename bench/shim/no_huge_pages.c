/* A preloaded shim for the benchmarks: madvise ignores MADV_HUGEPAGE, as on a
 * machine whose transparent huge pages are off. Every other advice goes to
 * the system. */
#define _GNU_SOURCE
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

int madvise(void* addr, size_t length, int advice) {
#ifdef MADV_HUGEPAGE
    if (advice == MADV_HUGEPAGE) return 0;
#endif
    return (int)syscall(SYS_madvise, addr, length, advice);
}
