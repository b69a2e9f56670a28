// The similar method: the core package's similar-image search run over the scan's sources, its
// progress relayed to the page, excluded and repeated paths dropped from its groups, and each
// remaining group of two or more handed to emit_group.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "quillet_core/src/common/progress_stop_handler.h"
#include "quillet_core/src/common/records.h"
#include "src/commands/wire_records.h"
#include "src/engine/finder/finder.h"
#include "src/engine/mod.h"
#include "src/engine/path_rules.h"

namespace pel_app_lib {

// The branch of find_groups for photos compared by similarity; succeeds in every case.
pel_platform::Status find_similar_groups(const ScanParams& params, const std::atomic<bool>& cancel,
                                         const ProgressCallback& progress, GroupSink& sink);

// The same method with the groups handed to `emit` instead of emit_group (the emission's analysis
// left out, for measuring the search alone). The cancel flag is read before each group. Before
// the first group, progress "analyzing" tells 0 of the number of photos the groups hold.
using SimilarGroupConsumer = std::function<void(std::vector<std::filesystem::path>)>;
// `hash_file` is the search's road to each image's hash (empty: in this process).
void find_similar_groups_with(const ScanParams& params, const std::atomic<bool>& cancel,
                              const ProgressCallback& progress, const SimilarGroupConsumer& emit,
                              const quillet_core::FileHasher& hash_file = {}, EntryKeys* keys = nullptr);

// The core's configuration and cache folders, resolved and recorded for "Pelisto" once per
// process; a concurrent first caller waits until they are. The core's messages are dropped.
void set_config_cache_path_once();

// What the search is run with, derived from the scan's options.
struct SimilarSettings {
    // Enabled folders, then extra files, the excluded ones left out, the first of equal keys (a
    // folder keyed as the folder itself, anything else by its path key).
    std::vector<std::filesystem::path> sources;
    // Some folder has both enabled and includeSubfolders, whether or not it became a source.
    bool recursive = false;
    uint8_t hash_size = 8;
    uint32_t max_diff = 0;
};

SimilarSettings similar_settings(const ScanParams& params);
SimilarSettings similar_settings(const ScanParams& params, EntryKeys& keys);
std::vector<std::filesystem::path> similar_sources(const ScanParams& params);
// With the scan's keys: a folder source is keyed by the folder itself (EntryKeys::source_key).
std::vector<std::filesystem::path> similar_sources(const ScanParams& params, EntryKeys& keys);
bool similar_recursive(const ScanParams& params);
// Medium 8, High 16, Custom the nearest of 8, 16, 32, 64 to `bitmap_size` (the smaller on a tie).
uint8_t similar_hash_size(Accuracy accuracy, uint32_t bitmap_size);
// (hash_size² / 8) × (100 − level) / 100, rounded down; 0 above level 100.
uint32_t similar_max_diff(uint8_t hash_size, uint32_t matching_level);

// The phase the page is shown for a stage index of the search: 0 "collecting", 1 "hashing",
// anything else "comparing".
std::string_view similar_phase(uint8_t stage_index);

// Relays every record to `progress` in the order sent until the channel closes; runs on its own
// thread.
void relay_progress(quillet_core::ProgressReceiver receiver, const ProgressCallback& progress);

// Per group: excluded paths and repeats of a path key already kept in that group go; groups left
// with fewer than two paths go. Groups and paths keep the search's order.
std::vector<std::vector<std::filesystem::path>> filter_similar_groups(
    std::vector<std::vector<quillet_core::ImagesEntry>> raw_groups);
std::vector<std::vector<std::filesystem::path>> filter_similar_groups(
    std::vector<std::vector<quillet_core::ImagesEntry>> raw_groups, EntryKeys& keys);

}  // namespace pel_app_lib
