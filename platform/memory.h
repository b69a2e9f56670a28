// How the process keeps freed memory. An image decode needs one buffer of tens of megabytes per
// photo; glibc maps each block above its threshold (32 MiB at most) afresh and unmaps it on free,
// so every decode pays a page fault per 4 KiB page it touches, which costs more than the decode
// itself at 12 megapixels and serialises the workers on the kernel's memory map.
#pragma once

namespace pel_platform {

// Serve image-sized blocks from the heap and keep what is freed for the next photo, instead of
// mapping and unmapping it each time. Call once at start, before any worker thread runs.
void keep_freed_memory_for_reuse();

// Hand the heap's free pages back to the system (after a scan, when the buffers are idle).
void return_freed_memory();

}  // namespace pel_platform
