#include "src/engine/finder/finder.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/file_digest.h"
#include "src/engine/collect.h"
#include "src/engine/emission.h"
#include "src/engine/finder/hash_claims.h"
#include "src/engine/finder/similar.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
namespace files = pel_platform::files;

constexpr const char* kTarget = "pel_app_lib::engine::finder";
constexpr uint64_t kProgressPeriod = 25;
// The read-ahead: files after the one claimed, at most this many and this many bytes.
constexpr size_t kPrefetch = 32;
constexpr uint64_t kPrefetchBytes = uint64_t{256} << 20;
// Reads of one file, at most, when it is rewritten while it is read.
constexpr int kHashAttempts = 2;

std::string_view scope_name(FileScope scope) {
    switch (scope) {
        case FileScope::Photos: return "Photos";
        case FileScope::PhotosVideo: return "PhotosVideo";
        case FileScope::All: return "All";
    }
    return "?";
}

std::string_view method_name(ComparisonMethod method) {
    return method == ComparisonMethod::Similar ? "Similar" : "Exact";
}

using quillet_core::FileDigest;
using quillet_core::FileDigester;
using quillet_core::FileDigestMethod;

// The candidates of one call, shared with the pool's readers. Readers may outlive the call by the
// moment it takes them to see the stop, so they hold this through a shared pointer and touch
// nothing else; the call waits for those between their check of the stop and their exit (they
// may read the cancel flag).
struct HashWork {
    HashWork(std::vector<fs::path> candidate_paths, std::vector<uint64_t> candidate_sizes,
             std::vector<uint32_t> candidate_buckets, const std::atomic<bool>& cancel, AfterHashRead after)
        : paths(std::move(candidate_paths)),
          sizes(std::move(candidate_sizes)),
          digests(paths.size()),
          stats(paths.size()),
          changed(paths.size(), 0),
          after_read(std::move(after)),
          claims(std::move(candidate_buckets), cancel),
          read_ahead(sizes, kPrefetchBytes, kPrefetch) {}

    std::vector<fs::path> paths;  // bucket by bucket, each bucket in collection order
    std::vector<uint64_t> sizes;
    std::vector<FileDigest> digests;
    std::vector<files::FileStat> stats;  // before the read that gave the digest
    std::vector<uint8_t> changed;        // left out: rewritten while read, every time
    AfterHashRead after_read;
    HashClaims claims;
    ReadAhead read_ahead;
    FileDigestMethod method;  // looked up on the job's thread
    std::atomic<int> active{0};  // readers between their check of the stop and their exit

    void hash(size_t j, FileDigester& digester) {
        // The disk is kept busy with more files than there are readers: those ahead are asked
        // for now, so that their pages are on their way when a reader gets to them.
        for (const auto& [k, length] : read_ahead.on_claim(j)) {
            auto ahead = files::ReadableFile::open_regular(paths[k]);
            if (ahead) ahead->expect_read(length);
        }
        // The stat is taken before the read and again after it: a file rewritten meanwhile (an
        // editor saving over it) would otherwise join its twin's group with other bytes.
        bool ok = false;
        for (int attempt = 0; attempt < kHashAttempts && !ok; ++attempt) {
            const auto before = files::stat_path(paths[j], /*follow_links=*/true);
            if (!before || before->size != sizes[j]) break;
            if (!digester.digest_of(paths[j], sizes[j], digests[j], [&] { return claims.useless(j); })) break;
            if (after_read) after_read(paths[j]);
            const auto after = files::stat_path(paths[j], /*follow_links=*/true);
            ok = after && files::same_file_version(*before, *after);
            if (ok) stats[j] = *before;
            changed[j] = !ok && after;
        }
        claims.finish(j, ok);
    }
};

void read_ahead(const std::shared_ptr<HashWork>& work) {
    work->active.fetch_add(1);
    if (!work->claims.stopped()) {
        FileDigester digester(work->method);
        for (size_t j; (j = work->claims.claim()) != HashClaims::kNone;) work->hash(j, digester);
    }
    work->active.fetch_sub(1);
    work->active.notify_all();
}

// Why a file whose digest could not be taken was left out: the open's error when it no longer
// opens, else it changed or failed part-way while it was read.
std::string unread_reason(const fs::path& path) {
    auto file = files::ReadableFile::open(path);
    if (!file) return std::move(file).error();
    return "changed or unreadable while it was hashed";
}

void warn_left_out(const fs::path& path, std::string_view reason) {
    PEL_LOG_WARN(kTarget, "left out of the scan, cannot be read: {}: {}", pel_platform::path_text(path), reason);
}

// Readers get an arena of their own: the analyses that emit_group runs on the pool from the job's
// thread must not pick up a reader's long loop while they wait.
tbb::task_arena& reader_arena() {
    static tbb::task_arena arena;
    return arena;
}

}  // namespace

pel_platform::Status find_groups(const ScanParams& params, const std::atomic<bool>& cancel,
                                 const ProgressCallback& progress, GroupSink& sink) {
    const size_t enabled = size_t(std::count_if(params.folders.begin(), params.folders.end(),
                                                [](const SourceFolder& folder) { return folder.enabled; }));
    PEL_LOG_INFO(kTarget, "find_groups: scope={}, method={}, {} folder(s), {} added file(s)",
                 scope_name(params.file_scope), method_name(params.comparison_method), enabled,
                 params.files.size());
    // One scan, one identity per folder: the walk's, the search's sources' and the groups'.
    EntryKeys keys;
    GroupSink scan_sink = sink;
    if (!scan_sink.entry_keys) scan_sink.entry_keys = &keys;
    if (params.file_scope == FileScope::Photos && params.comparison_method == ComparisonMethod::Similar)
        return find_similar_groups(params, cancel, progress, scan_sink);
    hash_exact_groups(collect_exact_files(params, cancel, progress, *scan_sink.entry_keys), progress, cancel,
                      scan_sink);
    return {};
}

PathTexts collect_exact_files(const ScanParams& params, const std::atomic<bool>& cancel,
                              const ProgressCallback& progress) {
    EntryKeys keys;
    return collect_exact_files(params, cancel, progress, keys);
}

PathTexts collect_exact_files(const ScanParams& params, const std::atomic<bool>& cancel,
                              const ProgressCallback& progress, EntryKeys& keys) {
    auto files = collect_scan_files(params, cancel, keys);
    PEL_LOG_INFO(kTarget, "exact scan: collected {} in-scope file(s) to hash", files.size());
    progress("collecting", files.size(), files.size());
    return files;
}

void hash_exact_groups(PathTexts files, const ProgressCallback& progress, const std::atomic<bool>& cancel,
                       GroupSink& sink) {
    // The sets are analysed while the hashing goes on, and each progress call waits its turn
    // behind the sets handed over before it, so that groups and progress reach the page
    // interleaved as when each set is emitted at once.
    GroupEmitter emitter(sink);
    const ProgressCallback progress_after_groups = [&](std::string_view phase, uint64_t current, uint64_t total) {
        emitter.then([&progress, phase = std::string(phase), current, total] { progress(phase, current, total); });
    };
    hash_exact_groups(std::move(files), progress_after_groups, cancel,
                      [&emitter](std::vector<fs::path> paths, std::vector<files::FileStat> stats) {
                          emitter.push(std::move(paths), GroupEmitter::Contents::Identical, std::move(stats));
                      });
    emitter.flush();
}

void hash_exact_groups(PathTexts files, const ProgressCallback& progress, const std::atomic<bool>& cancel,
                       const ExactGroupHandler& handle, const AfterHashRead& after_read) {
    // One metadata read per file, links followed; the reads are independent, the buckets are
    // filled in collection order afterwards.
    constexpr uint64_t kNoSize = 0;  // failures and empty files alike join no bucket
    std::vector<uint64_t> sizes(files.size(), kNoSize);
    // The paths are made there too, on the pool: a path splits its text into components as it is
    // made, each its own allocation.
    std::vector<fs::path> paths_of(files.size());
    std::mutex unread_mutex;
    std::vector<std::pair<size_t, std::string>> unread;  // rare: warned about in collection order
    tbb::parallel_for(size_t{0}, files.size(), [&](size_t k) {
        fs::path path = files.path(k);
        auto stat = files::stat_path(path, true);
        if (!stat) {
            std::lock_guard lock(unread_mutex);
            unread.emplace_back(k, std::move(stat).error());
            return;
        }
        if (stat->size == kNoSize) return;
        // A file mounted over this name (a bind mount) is its source's view, one device and inode
        // with it: paired with the source as its copy, a delete could take the only bytes there
        // are. It is left out, the source and any real copy being what the scan compares.
        if (stat->mount_root) return;
        sizes[k] = stat->size;
        paths_of[k] = std::move(path);
    });
    std::sort(unread.begin(), unread.end());
    for (const auto& [k, error] : unread) warn_left_out(files.path(k), error);

    // Buckets in the order their size first appears; any order would do.
    std::unordered_map<uint64_t, uint32_t> bucket_of_size;
    std::vector<std::vector<uint32_t>> buckets;
    for (size_t k = 0; k < files.size(); ++k) {
        if (sizes[k] == kNoSize) continue;
        const auto [at, added] = bucket_of_size.try_emplace(sizes[k], uint32_t(buckets.size()));
        if (added) buckets.emplace_back();
        buckets[at->second].push_back(uint32_t(k));
    }
    std::vector<fs::path> paths;
    std::vector<uint64_t> candidate_sizes;
    std::vector<uint32_t> candidate_buckets;
    std::vector<size_t> bucket_end;  // one past each bucket's last candidate
    for (const auto& bucket : buckets) {
        if (bucket.size() < 2) continue;  // a size nobody shares: never read
        for (const uint32_t k : bucket) {
            paths.push_back(std::move(paths_of[k]));
            candidate_sizes.push_back(sizes[k]);
            candidate_buckets.push_back(uint32_t(bucket_end.size()));
        }
        bucket_end.push_back(paths.size());
    }
    files = {};
    paths_of = {};
    const uint64_t total = paths.size();
    progress("hashing", 0, total);
    if (total == 0) return;

    auto work = std::make_shared<HashWork>(std::move(paths), std::move(candidate_sizes),
                                           std::move(candidate_buckets), cancel, after_read);
    tbb::task_arena& arena = reader_arena();
    const int readers = std::max(1, std::min<int>(arena.max_concurrency(), int(std::min<uint64_t>(total, 64))));
    for (int r = 0; r < readers; ++r) arena.enqueue([work] { read_ahead(work); });

    // The job's thread takes the digests in order and reads what no reader has taken yet itself,
    // so the scan goes on whether or not the pool has a worker free; with nothing left to take,
    // it sleeps until the reader of the file it needs is done.
    FileDigester digester(work->method);
    uint64_t processed = 0;
    size_t j = 0;
    const auto read = [&](size_t k) {
        work->hash(k, digester);
    };
    for (uint32_t b = 0; b < bucket_end.size(); ++b) {
        if (cancel.load()) break;
        work->claims.enter_bucket(b);
        std::vector<std::vector<fs::path>> lists;
        std::vector<std::vector<files::FileStat>> list_stats;
        std::unordered_map<FileDigest, size_t, quillet_core::FileDigestHash> list_of;
        for (; j < bucket_end[b]; ++j) {
            if (work->claims.take(j)) read(j);
            if (work->claims.await(j, read)) {
                const auto [at, added] = list_of.try_emplace(work->digests[j], lists.size());
                if (added) {
                    lists.emplace_back();
                    list_stats.emplace_back();
                }
                lists[at->second].push_back(std::move(work->paths[j]));
                list_stats[at->second].push_back(work->stats[j]);
            } else if (work->changed[j]) {
                PEL_LOG_WARN(kTarget, "left out of the comparison: {} changed while it was read",
                             pel_platform::path_text(work->paths[j]));
            } else {
                // Within the job's bucket no read gives up: the file could not be read.
                warn_left_out(work->paths[j], unread_reason(work->paths[j]));
            }
            ++processed;
            if (processed % kProgressPeriod == 0 || processed == total) progress("hashing", processed, total);
        }
        for (size_t l = 0; l < lists.size(); ++l) {
            if (lists[l].size() >= 2) handle(std::move(lists[l]), std::move(list_stats[l]));
        }
    }

    // None starts after this, and those under way give up within a piece: after a cancel they
    // are reads of later buckets.
    work->claims.stop();
    for (int active = work->active.load(); active != 0; active = work->active.load()) work->active.wait(active);
}

}  // namespace pel_app_lib
