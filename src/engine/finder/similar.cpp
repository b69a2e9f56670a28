/*
 * Runs the similar-photo method: the scan's parameters become settings (sources, recursion, hash
 * size, maximum difference), a quillet_core similar image search is built from them and run while
 * a relay thread forwards its progress, and the messages it adds are logged. Its groups are then
 * filtered by the exclusion rules and by path key, and each group of two or more that is left goes
 * to the consumer, checking the cancel flag first. The overloads without EntryKeys use a fresh set
 * of keys; the others share the scan's, so sources and groups are keyed the same way.
 */
#include "src/engine/finder/similar.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "platform/channel.h"
#include "platform/log.h"
#include "quillet_core/src/common/config_cache_path.h"
#include "quillet_core/src/tools/similar_images/mod.h"
#include "src/commands/events.h"
#include "src/engine/path_rules.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSimilarTarget = "pel_app_lib::engine::finder::similar";
constexpr const char* kFinderTarget = "pel_app_lib::engine::finder";

// Only used in the log line; a value outside the three named ones is logged as "Medium".
std::string_view accuracy_name(Accuracy accuracy) {
    switch (accuracy) {
        case Accuracy::Medium: return "Medium";
        case Accuracy::High: return "High";
        case Accuracy::Custom: return "Custom";
    }
    return "Medium";
}

// The search gets the gradient hash and the Lanczos3 filter, with the hash size and maximum
// difference from the settings; its exclusion lists are cleared, and its deletion, trash and
// reference-folder options are all set off.
std::unique_ptr<quillet_core::SimilarImageSearch> make_search(const SimilarSettings& settings) {
    using namespace quillet_core;
    auto search = std::make_unique<SimilarImageSearch>(SimilarImageParams(
        settings.max_diff, settings.hash_size, HashAlgorithm::Gradient, ResizeFilter::Lanczos3, false));
    search->excluded_item_texts.clear();
    search->excluded_items.clear();
    search->recursive = settings.recursive;
    // Empty files are never candidates.
    search->minimal_file_size = 1;
    // The largest uint64_t value, so no file is too large to be a candidate.
    search->maximal_file_size = std::numeric_limits<uint64_t>::max();
    search->cache_enabled = true;
    search->remove_missing_from_cache = true;
    search->also_save_json = false;
    search->use_reference_folders = false;
    search->dry_run = false;
    search->move_to_trash = false;
    search->delete_method = DeleteMethod::None;
    search->tool_type = ToolType::SimilarImages;
    // No excluded or reference paths: the setter fills the included lists only.
    set_included_paths(*search, settings.sources);
    return search;
}

// Runs the search on this thread while a scoped thread relays its progress; the relay has ended
// when this returns.
void run_search(quillet_core::SimilarImageSearch& search, const std::atomic<bool>& cancel,
                const ProgressCallback& progress) {
    auto channel = pel_platform::make_channel<quillet_core::ProgressRecord>();
    std::jthread relay([receiver = std::move(channel.second), &progress]() mutable {
        relay_progress(std::move(receiver), progress);
    });
    {
        // Dropping the last sender closes the channel once the search's own progress threads are
        // gone, which they are when the search returns.
        const std::optional<quillet_core::ProgressSender> sender(std::move(channel.first));
        // The sender is destroyed at the end of this block, before the join below, so the relay's
        // recv sees the channel closed and the relay ends.
        quillet_core::find_similar_images(search, cancel, sender);
    }
    relay.join();
}

// One line at warn per text, as the other scans log the files they leave out.
void log_search_messages(const quillet_core::ToolMessages& messages, size_t warnings_from, size_t errors_from) {
    // Only the entries from the given counts onwards are logged, that is, those added after the
    // counts were taken; errors are logged at warn like the warnings.
    for (size_t i = warnings_from; i < messages.warnings.size(); ++i)
        PEL_LOG_WARN(kSimilarTarget, "{}", messages.warnings[i]);
    for (size_t i = errors_from; i < messages.errors.size(); ++i)
        PEL_LOG_WARN(kSimilarTarget, "{}", messages.errors[i]);
}

}  // namespace

void set_config_cache_path_once() {
    static std::once_flag once;
    // call_once makes concurrent scans set the cache path a single time per process; the result of
    // the call is dropped.
    std::call_once(once, [] { (void)quillet_core::set_config_cache_path("Pelisto"); });
}

std::vector<fs::path> similar_sources(const ScanParams& params) {
    EntryKeys keys;
    return similar_sources(params, keys);
}

// Enabled folders come first, then the added files, each in the order given. Excluded paths are
// dropped before their key is made, and of several paths with the same source key only the first
// is kept.
std::vector<fs::path> similar_sources(const ScanParams& params, EntryKeys& entry_keys) {
    std::vector<fs::path> sources;
    std::unordered_set<std::string> keys;
    // A folder by the folder itself: a folder and its bind mount are searched once.
    auto add = [&](const std::string& text) {
        fs::path path(text);
        if (is_excluded_path(path)) return;
        if (keys.insert(entry_keys.source_key(path)).second) sources.push_back(std::move(path));
    };
    for (const SourceFolder& folder : params.folders)
        if (folder.enabled) add(folder.path);
    for (const std::string& file : params.files) add(file);
    return sources;
}

// The search takes one recursion flag for all its sources, so one enabled folder with subfolders
// makes the whole search recursive.
bool similar_recursive(const ScanParams& params) {
    for (const SourceFolder& folder : params.folders)
        if (folder.enabled && folder.include_subfolders) return true;
    return false;
}

uint8_t similar_hash_size(Accuracy accuracy, uint32_t bitmap_size) {
    switch (accuracy) {
        case Accuracy::Medium: return 8;
        case Accuracy::High: return 16;
        case Accuracy::Custom: break;
    }
    // Custom: the size from 8, 16, 32 and 64 nearest to bitmap_size. Example: 24 is 16 from 8 and
    // 8 from both 16 and 32, so 16 is chosen; 0 gives 8 and 100 gives 64.
    uint8_t best = 8;
    uint64_t best_distance = std::numeric_limits<uint64_t>::max();
    for (const uint8_t size : {uint8_t{8}, uint8_t{16}, uint8_t{32}, uint8_t{64}}) {
        const uint64_t distance = bitmap_size > size ? bitmap_size - size : size - bitmap_size;
        // Strictly nearer only: on a tie the smaller size, met first, stays.
        if (distance < best_distance) {
            best = size;
            best_distance = distance;
        }
    }
    return best;
}

uint32_t similar_max_diff(uint8_t hash_size, uint32_t matching_level) {
    if (matching_level > 100) return 0;
    // The bound is a share of hash_size squared over 8. Example: hash size 16 and level 90 give
    // 256 / 8 = 32 and 32 * 10 / 100 = 3; level 100 gives 0.
    const uint32_t bits = uint32_t{hash_size} * hash_size / 8;
    return bits * (100 - matching_level) / 100;
}

SimilarSettings similar_settings(const ScanParams& params) {
    EntryKeys keys;
    return similar_settings(params, keys);
}

SimilarSettings similar_settings(const ScanParams& params, EntryKeys& keys) {
    SimilarSettings settings;
    settings.sources = similar_sources(params, keys);
    settings.recursive = similar_recursive(params);
    settings.hash_size = similar_hash_size(params.accuracy, params.bitmap_size);
    settings.max_diff = similar_max_diff(settings.hash_size, params.matching_level);
    return settings;
}

std::string_view similar_phase(uint8_t stage_index) {
    switch (stage_index) {
        case 0: return "collecting";
        case 1: return "hashing";
        // Any stage index of 2 or more is reported as "comparing".
        default: return "comparing";
    }
}

void relay_progress(quillet_core::ProgressReceiver receiver, const ProgressCallback& progress) {
    for (;;) {
        // recv gives nothing only once the channel is closed, which ends the relay.
        auto record = receiver.recv();
        if (!record) return;
        progress(similar_phase(record->current_stage_idx), record->entries_checked, record->entries_to_check);
    }
}

std::vector<std::vector<fs::path>> filter_similar_groups(std::vector<std::vector<quillet_core::ImagesEntry>> raw_groups) {
    EntryKeys keys;
    return filter_similar_groups(std::move(raw_groups), keys);
}

std::vector<std::vector<fs::path>> filter_similar_groups(std::vector<std::vector<quillet_core::ImagesEntry>> raw_groups,
                                                         EntryKeys& entry_keys) {
    // A path key resolves the whole path, a dozen system calls a path: they are made for every
    // grouped path at once, spread over the pool, and the groups are then filtered in order.
    std::vector<std::pair<size_t, size_t>> places;
    for (size_t g = 0; g < raw_groups.size(); ++g)
        for (size_t e = 0; e < raw_groups[g].size(); ++e) places.emplace_back(g, e);
    std::vector<std::string> path_keys(places.size());
    std::vector<char> excluded(places.size(), 0);
    // Grains of 16 paths; each index is written by one task only, so the vectors need no lock.
    // Excluded paths get no key.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, places.size(), 16), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const fs::path& path = raw_groups[places[i].first][places[i].second].path;
            if (is_excluded_path(path)) excluded[i] = 1;
            else path_keys[i] = entry_keys.path_key(path);
        }
    });
    std::vector<std::vector<fs::path>> kept;
    // The views point into path_keys, which outlives the loop; the set is cleared for each group,
    // so a path is dropped only as a repeat within its own group.
    std::unordered_set<std::string_view> keys;
    size_t i = 0;
    for (auto& group : raw_groups) {
        keys.clear();
        std::vector<fs::path> paths;
        for (quillet_core::ImagesEntry& entry : group) {
            const size_t at = i++;
            if (excluded[at]) continue;
            if (!keys.insert(path_keys[at]).second) continue;
            paths.push_back(std::move(entry.path));
        }
        // A group that falls below two paths after filtering is dropped.
        if (paths.size() >= 2) kept.push_back(std::move(paths));
    }
    return kept;
}

void find_similar_groups_with(const ScanParams& params, const std::atomic<bool>& cancel,
                              const ProgressCallback& progress, const SimilarGroupConsumer& emit,
                              const quillet_core::FileHasher& hash_file, EntryKeys* scan_keys) {
    set_config_cache_path_once();
    EntryKeys own_keys;
    // Without the scan's keys, the call's own keys serve both the sources and the groups.
    EntryKeys& keys = scan_keys ? *scan_keys : own_keys;
    std::vector<std::vector<fs::path>> groups;
    const SimilarSettings settings = similar_settings(params, keys);
    // With no sources no search is made, the groups stay empty and the call returns after the
    // streaming log line.
    if (!settings.sources.empty()) {
        PEL_LOG_INFO(kSimilarTarget,
                     "similar scan: {} source path(s), recursive={}, hash_size={}, max_diff={} (accuracy={}, "
                     "matching_level={})",
                     settings.sources.size(), settings.recursive, unsigned{settings.hash_size}, settings.max_diff,
                     accuracy_name(params.accuracy), params.matching_level);
        auto search = make_search(settings);
        search->file_hasher = hash_file;
        // The sources' own warnings stand for paths already dropped from the scan; what the
        // search adds (files it could not hash, a cache it could not load or save) is told.
        const size_t source_warnings = search->tool_messages.warnings.size();
        const size_t source_errors = search->tool_messages.errors.size();
        run_search(*search, cancel, progress);
        log_search_messages(search->tool_messages, source_warnings, source_errors);
        // On a cancel the search's groups are neither filtered nor emitted.
        if (!cancel.load()) {
            auto raw = std::move(search->groups);
            size_t images = 0;
            for (const auto& group : raw) images += group.size();
            const size_t raw_count = raw.size();
            groups = filter_similar_groups(std::move(raw), keys);
            PEL_LOG_INFO(kSimilarTarget,
                         "similar scan: quillet returned {} raw group(s) / {} image(s); {} group(s) survive "
                         "exclusion filter",
                         raw_count, images, groups.size());
        }
        // The record's memory goes before the emission's analyses.
        search.reset();
    }
    PEL_LOG_INFO(kFinderTarget, "similar scan: streaming {} group(s) to UI", groups.size());
    // Neither the analyzing progress nor any group is sent on a cancel or when nothing is left.
    if (cancel.load() || groups.empty()) return;
    uint64_t photos = 0;
    for (const auto& group : groups) photos += group.size();
    // The analyzing total is the number of photos over all groups, reported here from 0.
    progress(scan_phase::analyzing, 0, photos);
    for (auto& group : groups) {
        // The flag is read before each group, so a cancel stops the emission between two groups;
        // each group is moved into emit.
        if (cancel.load()) return;
        emit(std::move(group));
    }
}

}  // namespace pel_app_lib
