#include "platform/memory.h"

#include <malloc.h>

namespace pel_platform {

namespace {

// Blocks up to this size come from the heap: a 20-megapixel RGB image and its grey copy. The
// per-thread heaps of glibc cannot hold more than 64 MiB, so larger ones are mapped anyway.
constexpr int kHeapBlockLimit = 64 << 20;
// Free space kept at the top of a heap instead of being returned after each free.
constexpr int kKeptFreeSpace = 256 << 20;

}  // namespace

void keep_freed_memory_for_reuse() {
    ::mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
    ::mallopt(M_TRIM_THRESHOLD, kKeptFreeSpace);
}

void return_freed_memory() { ::malloc_trim(0); }

}  // namespace pel_platform
