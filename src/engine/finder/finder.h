// The scan engine's entry for a duplicate scan: it logs what it was asked for, chooses the
// method (similar for photos compared by similarity, exact for everything else) and runs it.
// Groups go to emit_group as they are found; nothing is returned but success or the text of an
// error.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/files.h"
#include "src/commands/wire_records.h"
#include "src/engine/collect.h"
#include "src/engine/mod.h"

namespace pel_app_lib {

// Phase text, current count, total; each call sends one "scan-progress" event. Called from the
// scan job's thread and, in the similar method, from its progress relay thread.
using ProgressCallback = std::function<void(std::string_view phase, uint64_t current, uint64_t total)>;

// Runs on the scan job's thread. Every path ends in success, a cancelled scan included: the job
// reads the cancel flag after the call.
pel_platform::Status find_groups(const ScanParams& params, const std::atomic<bool>& cancel,
                                 const ProgressCallback& progress, GroupSink& sink);

// The exact method's files: the scan's collection, logged and reported as "collecting" n of n.
PathTexts collect_exact_files(const ScanParams& params, const std::atomic<bool>& cancel,
                              const ProgressCallback& progress);
// The same with the scan's keys (see collect_scan_files).
PathTexts collect_exact_files(const ScanParams& params, const std::atomic<bool>& cancel,
                              const ProgressCallback& progress, EntryKeys& keys);

// Files that share their size are hashed (SHA-256) bucket by bucket; each set of two or more
// with equal digests goes to emit_group as soon as its bucket is done. The cancel flag is read
// before each bucket. A file mounted over its name (a bind mount of a file: the root of a mount,
// as the one stat of each file tells) joins no bucket: it is its source's view, not a copy.
void hash_exact_groups(PathTexts files, const ProgressCallback& progress, const std::atomic<bool>& cancel,
                       GroupSink& sink);

// What a set of two or more identical files goes to, in place of emit_group: their paths and
// the stat of each taken before it was read for its digest (and found the same after).
using ExactGroupHandler = std::function<void(std::vector<std::filesystem::path> paths,
                                             std::vector<pel_platform::files::FileStat> stats)>;

// Called on the reading thread once a file's bytes were read for its digest, before its stat is
// taken again (tests change the file there).
using AfterHashRead = std::function<void(const std::filesystem::path&)>;

// The same hashing with each set handed to `handle` on the calling thread, one call at a time
// (tests and benchmarks watch the sets without analysing them). Digests are computed ahead on
// the data-parallel pool, each file read once from front to back in pieces of 65,536 bytes;
// the progress calls, the sets and their order come out as if one file were hashed at a time.
// A file whose size differs from the one it was bucketed by when read is left out. A file whose
// stat after the read differs from the one before it was rewritten meanwhile: it is read once
// more, and left out with a warning when it changes again. Once the cancel flag is up, no file
// of a bucket after the one under way is read, and reads of such files already begun give up.
void hash_exact_groups(PathTexts files, const ProgressCallback& progress, const std::atomic<bool>& cancel,
                       const ExactGroupHandler& handle, const AfterHashRead& after_read = {});

}  // namespace pel_app_lib
