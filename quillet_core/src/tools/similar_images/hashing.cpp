#include "quillet_core/src/tools/similar_images/hashing.h"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>
#include <utility>

#include "platform/log.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/cache/cache_files.h"
#include "quillet_core/src/common/file_digest.h"
#include "quillet_core/src/common/progress_stop_handler.h"
#include "quillet_core/src/common/timed_step.h"
#include "quillet_core/src/tools/similar_images/core.h"
#include "quillet_core/src/tools/similar_images/image_loader.h"

namespace quillet_core {
namespace {

constexpr const char* kTarget = "quillet_core::tools::similar_images::core";

pel_imaging::Filter to_filter(ResizeFilter filter) {
    using pel_imaging::Filter;
    switch (filter) {
        case ResizeFilter::Nearest: return Filter::Nearest;
        case ResizeFilter::Triangle: return Filter::Triangle;
        case ResizeFilter::CatmullRom: return Filter::CatmullRom;
        case ResizeFilter::Gaussian: return Filter::Gaussian;
        case ResizeFilter::Lanczos3: return Filter::Lanczos3;
    }
    return Filter::Lanczos3;
}

quillet_core::phash::Algorithm to_algorithm(HashAlgorithm algorithm) {
    using quillet_core::phash::Algorithm;
    switch (algorithm) {
        case HashAlgorithm::Mean: return Algorithm::Mean;
        case HashAlgorithm::Median: return Algorithm::Median;
        case HashAlgorithm::Gradient: return Algorithm::Gradient;
        case HashAlgorithm::VertGradient: return Algorithm::VertGradient;
        case HashAlgorithm::DoubleGradient: return Algorithm::DoubleGradient;
        case HashAlgorithm::Blockhash: return Algorithm::Blockhash;
    }
    return Algorithm::Gradient;
}

uint64_t total_size(const EntriesByPath& entries) {
    uint64_t sum = 0;
    for (const auto& [key, entry] : entries) sum += entry.size;
    return sum;
}

}  // namespace

std::string build_cache_file_name(uint8_t hash_size, HashAlgorithm algorithm, ResizeFilter filter) {
    return fmt::format("cache_similar_images_{}_{}_{}_100.bin", unsigned(hash_size),
                       hash_algorithm_name(algorithm), resize_filter_name(filter));
}

uint32_t hash_grid_side(uint8_t hash_size, HashAlgorithm algorithm) {
    const uint32_t side = hash_size;
    switch (algorithm) {
        case HashAlgorithm::DoubleGradient: return (side + 1) / 2 * 2;
        case HashAlgorithm::Blockhash: return (side + 3) / 4 * 4;
        default: return side;
    }
}

quillet_core::phash::HasherSettings hasher_settings(uint8_t hash_size, HashAlgorithm algorithm,
                                                    ResizeFilter filter) {
    const uint32_t side = hash_grid_side(hash_size, algorithm);
    return {side, side, to_filter(filter), to_algorithm(algorithm), true};
}

bool is_degenerate_hash(std::span<const uint8_t> hash) {
    if (hash.empty()) return true;
    const auto all = [&](uint8_t b) { return std::all_of(hash.begin(), hash.end(), [b](uint8_t x) { return x == b; }); };
    return all(0x00) || all(0xFF);
}

pel_platform::Expected<FileHash> hash_file(const std::filesystem::path& path,
                                           const quillet_core::phash::HasherSettings& settings) {
    namespace phash = quillet_core::phash;
    std::optional<ReducedDecode> reduced;
    if (const uint32_t per_cell = phash::reduced_pixels_per_cell(settings)) {
        const phash::GridExtent grid = phash::grid_extent(settings);
        reduced = ReducedDecode{grid.width * per_cell, grid.height * per_cell};
    }
    // Opened by the path itself: its display text may name another file, or none.
    auto loaded = load_image_for_hashing(path, reduced);
    if (!loaded) return pel_platform::unexpected(std::move(loaded).error());
    return FileHash{phash::hash_image(loaded->image, settings), loaded->width, loaded->height};
}

std::optional<pel_platform::Expected<ImagesEntry>> hash_one_image(ImagesEntry entry, HashRunShared& shared) {
    if (shared.stop_flag.load(std::memory_order_relaxed)) {
        shared.stop_mark.store(true, std::memory_order_relaxed);
        return std::nullopt;
    }
    std::optional<pel_platform::Expected<FileHash>> hashed;
    if (shared.file_hasher) hashed = shared.file_hasher(entry.path, shared.settings, shared.stop_flag);
    else hashed.emplace(hash_file(entry.path, shared.settings));
    if (!hashed) {
        shared.stop_mark.store(true, std::memory_order_relaxed);
        return std::nullopt;
    }
    const uint64_t size = entry.size;
    std::optional<pel_platform::Expected<ImagesEntry>> result;
    if (!*hashed) {
        result.emplace(pel_platform::unexpected(std::move(*hashed).error()));
    } else {
        entry.hash = std::move((*hashed)->hash);
        entry.width = (*hashed)->width;
        entry.height = (*hashed)->height;
        result.emplace(std::move(entry));
    }
    shared.entries_checked.fetch_add(1, std::memory_order_relaxed);
    shared.bytes_checked.fetch_add(size, std::memory_order_relaxed);
    if (shared.after_image) shared.after_image();
    return result;
}

namespace {

// Which files have the bytes of another, found as the run reads them: a file that shares its size
// is digested just before it would be decoded (so that the decode reads it from the page cache),
// and when a file of the same size and digest has already been taken up, it waits for that one's
// hash instead of being decoded again.
class SameContent {
public:
    explicit SameContent(const std::vector<ImagesEntry>& entries) : lead_(entries.size(), kNone) {
        std::unordered_map<uint64_t, uint32_t> count;
        for (const ImagesEntry& e : entries)
            if (e.size > 0) ++count[e.size];
        shared_size_.resize(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) shared_size_[i] = entries[i].size > 0 && count[entries[i].size] >= 2;
    }

    // True when entry `i` is to be hashed now; false when it follows an earlier file of its bytes.
    const FileDigestMethod& method() const { return method_; }

    bool take(size_t i, const ImagesEntry& entry, FileDigester& digester, const std::atomic<bool>& stop) {
        if (!shared_size_[i]) return true;
        FileDigest digest;
        // Unreadable now: hashed on its own, which reports it.
        if (!digester.digest_of(entry.path, entry.size, digest, [&] { return stop.load(std::memory_order_relaxed); }))
            return true;
        std::lock_guard lock(mutex_);
        const auto [at, added] = first_.try_emplace(Key{entry.size, digest}, i);
        if (added) return true;
        lead_[i] = at->second;
        followers_.push_back(i);
        return false;
    }

    // The followers in input order, each with the entry whose hash it takes.
    std::vector<std::pair<size_t, size_t>> followers() {
        std::sort(followers_.begin(), followers_.end());
        std::vector<std::pair<size_t, size_t>> out;
        for (const size_t i : followers_) out.emplace_back(i, lead_[i]);
        return out;
    }

private:
    static constexpr size_t kNone = ~size_t{0};
    struct Key {
        uint64_t size;
        FileDigest digest;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return FileDigestHash{}(k.digest) ^ k.size; }
    };
    FileDigestMethod method_;  // looked up on the thread of the run
    std::vector<bool> shared_size_;
    std::mutex mutex_;
    std::unordered_map<Key, size_t, KeyHash> first_;
    std::vector<size_t> lead_;
    std::vector<size_t> followers_;
};

}  // namespace

HashRunResult hash_entries(std::vector<ImagesEntry> entries, HashRunShared& shared) {
    std::vector<std::optional<pel_platform::Expected<ImagesEntry>>> slots(entries.size());
    SameContent same(entries);
    const auto hash_at = [&](size_t i) { slots[i] = hash_one_image(std::move(entries[i]), shared); };
    // One image per task: decode times differ by an order of magnitude between files.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, entries.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
        FileDigester digester(same.method());
        for (size_t i = r.begin(); i != r.end(); ++i) {
            if (shared.stop_mark.load(std::memory_order_relaxed)) return;
            if (same.take(i, entries[i], digester, shared.stop_flag)) hash_at(i);
        }
    });
    // A file with the bytes of a hashed one takes its hash and size. One whose lead failed is
    // decoded itself: the failure may be the decoder's (a crash, a limit), not the bytes'.
    std::vector<size_t> alone;
    for (const auto& [i, lead] : same.followers()) {
        if (shared.stop_mark.load(std::memory_order_relaxed) || !slots[lead]) break;
        const auto& done = *slots[lead];
        if (!done) {
            alone.push_back(i);
            continue;
        }
        ImagesEntry& entry = entries[i];
        entry.hash = done->hash;
        entry.width = done->width;
        entry.height = done->height;
        shared.entries_checked.fetch_add(1, std::memory_order_relaxed);
        shared.bytes_checked.fetch_add(entry.size, std::memory_order_relaxed);
        if (shared.after_image) shared.after_image();
        slots[i] = std::move(entry);
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, alone.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t k = r.begin(); k != r.end(); ++k) {
            if (shared.stop_mark.load(std::memory_order_relaxed)) return;
            hash_at(alone[k]);
        }
    });
    HashRunResult out;
    for (auto& slot : slots) {
        if (!slot) continue;
        if (*slot) out.hashed.push_back(std::move(**slot));
        else out.errors.push_back(std::move(*slot).error());
    }
    return out;
}

bool hash_images(SimilarImageSearch& search, const std::atomic<bool>& stop_flag,
                 const std::optional<ProgressSender>& progress_sender) {
    if (search.candidate_entries.empty()) return false;
    const SimilarImageParams& params = search.params;

    StoredCacheRecords loaded;
    EntriesByPath cached;
    EntriesByPath non_cached;
    {
        TimedStep step(kTarget, "hash_images_load_cache");
        const std::string name = build_cache_file_name(params.hash_size, params.hash_algorithm, params.resize_filter);
        EntriesByPath candidates = std::exchange(search.candidate_entries, {});
        if (!search.cache_enabled) {
            non_cached = std::move(candidates);
        } else {
            // Records of another hash length are hashed again: they cannot be compared with ours.
            // The records stay as the file holds them: a large archive's cache costs its bytes,
            // and only this search's files become entries.
            LoadedStoredCache load = load_stored_cache(
                name, search.remove_missing_from_cache, candidates,
                quillet_core::phash::hash_byte_count(
                    hasher_settings(params.hash_size, params.hash_algorithm, params.resize_filter)));
            append_messages(search.tool_messages, std::move(load.messages));
            loaded = std::move(load.records);
            PEL_LOG_DEBUG(kTarget, "load_cache - Starting to check for differences");
            // A cached record is taken out of `loaded`: the save puts it back unchanged, so the
            // saved set stays the run's entries together with every loaded record.
            for (auto& [key, entry] : candidates) {
                if (auto stored = loaded.take(key))
                    cached.emplace_hint(cached.end(), key, std::move(*stored));
                else
                    non_cached.emplace_hint(non_cached.end(), key, std::move(entry));
            }
            PEL_LOG_DEBUG(kTarget,
                          "load_cache - completed diff between loaded and prechecked files, {}({}) - non cached, {}({}) - already cached",
                          non_cached.size(), total_size(non_cached), cached.size(), total_size(cached));
        }
    }

    ProgressThreadHandle progress = start_progress_thread(
        progress_sender, ScanStage::SimilarImagesCalculatingHashes, non_cached.size(), search.tool_type,
        CheckingMethod::None, total_size(non_cached));
    PEL_LOG_DEBUG(kTarget, "hash_images - start hashing images");

    std::vector<ImagesEntry> to_hash;
    to_hash.reserve(non_cached.size());
    for (auto& [key, entry] : non_cached) to_hash.push_back(std::move(entry));
    non_cached.clear();

    const quillet_core::phash::HasherSettings settings =
        hasher_settings(params.hash_size, params.hash_algorithm, params.resize_filter);
    HashRunShared shared{settings, stop_flag, {}, progress.shared()->entries, progress.shared()->bytes};
    shared.file_hasher = search.file_hasher;
    HashRunResult run = hash_entries(std::move(to_hash), shared);

    for (std::string& error : run.errors) search.tool_messages.errors.push_back(std::move(error));
    PEL_LOG_DEBUG(kTarget, "hash_images - end hashing {} images", run.hashed.size());
    stop_progress_thread(std::move(progress));

    std::vector<ImagesEntry> run_list = std::move(run.hashed);
    for (auto& [key, entry] : cached) run_list.push_back(std::move(entry));
    cached.clear();

    {
        TimedStep step(kTarget, "save_to_cache");
        const std::string name = build_cache_file_name(params.hash_size, params.hash_algorithm, params.resize_filter);
        if (search.cache_enabled) {
            // The run's entries are lent to the save map and taken back after the save; a loaded
            // record of the same key wins.
            EntriesByPath save;
            std::vector<std::optional<EntriesByPath::iterator>> lent(run_list.size());
            for (size_t i = 0; i < run_list.size(); ++i) {
                auto [it, inserted] = save.try_emplace(entry_key(run_list[i].path), std::move(run_list[i]));
                if (inserted) lent[i] = it;
            }
            append_messages(search.tool_messages,
                            save_cache_to_file_generalized(name, save, loaded, search.also_save_json));
            for (size_t i = 0; i < run_list.size(); ++i)
                if (lent[i]) run_list[i] = std::move((*lent[i])->second);
        }
    }
    loaded = {};

    for (ImagesEntry& entry : run_list) {
        if (is_degenerate_hash(entry.hash)) continue;
        const std::vector<uint8_t> key = entry.hash;
        search.entries_by_hash[key].push_back(std::move(entry));
    }
    return stop_flag.load();
}

}  // namespace quillet_core
