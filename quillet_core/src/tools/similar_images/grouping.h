// Grouping of similar hashes: which hash heads a group and which hashes hang under it as
// children, within a Hamming distance.
//
// Hashes are addressed by their index in the order of the search's hash map, so that the
// parent and child maps are vectors with a position table (insertion order, replacement in
// place and swap removal as an insertion-ordered map has them) rather than maps of byte lists.
#pragma once

#include "quillet_core/src/common/progress_stop_handler.h"
#include "quillet_core/src/tools/similar_images/hash_tree.h"
#include "quillet_core/src/tools/similar_images/core.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillet_core {

// Queries are searched in parallel in chunks of this many; the matches of a chunk are applied
// before the next chunk is searched.
inline constexpr std::size_t kHashCompareChunk = 1000;

struct HashCompareInput {
    const PackedHashes& hashes;                      // every distinct hash, by index
    const HashIndex& index;                          // ids are indices into `hashes`
    std::span<const std::uint32_t> hashes_to_check;  // the queries, in order
    std::span<const std::uint8_t> shared;            // by index: 1 when the hash has 2+ images
    std::uint32_t similarity;
};

struct HashParent {
    std::uint32_t hash;
    std::uint32_t count;  // children currently attached
    bool operator==(const HashParent&) const = default;
};

struct ChildLink {
    std::uint32_t child;
    std::uint32_t parent;
    std::uint32_t distance;
    bool operator==(const ChildLink&) const = default;
};

// The state at the end of the comparison, both lists in their map order.
struct HashCompareState {
    std::vector<HashParent> hashes_parents;
    std::vector<ChildLink> child_links;
};

// Runs the chunk loop and the final adoption of shared hashes as parents. Each query adds 1
// to `entries_checked` before it looks at the stop flag. Nothing when stopped.
std::optional<HashCompareState> compare_hash_indices(const HashCompareInput& input,
                                                     const std::atomic<bool>& stop_flag,
                                                     std::atomic<std::uint64_t>& entries_checked);

struct HashGroupChild {
    std::uint32_t hash;
    std::uint32_t distance;
    bool operator==(const HashGroupChild&) const = default;
};

struct HashGroup {
    std::uint32_t head;
    std::vector<HashGroupChild> children;  // in child-link order
    bool operator==(const HashGroup&) const = default;
};

// The groups in parent order: parents without children head a group only when shared.
std::vector<HashGroup> collect_hash_groups(const HashCompareState& state,
                                           std::span<const std::uint8_t> shared);

// ---- On the search record ---------------------------------------------------------------------

using HashBuckets = std::vector<EntriesByHash::Bucket>;
using ImageGroups = std::vector<std::vector<ImagesEntry>>;

// The distinct hashes of the map by index, which of them are shared, and the queries.
struct SplitHashes {
    PackedHashes hashes;
    std::vector<std::uint8_t> shared;
    std::vector<std::uint32_t> hashes_to_check;
};

// Fills the search's `hash_tree`: every hash (without reference folders), or the hashes of the
// images outside the reference folders, whose inside hashes are then the queries.
SplitHashes split_hashes(SimilarImageSearch& search, const HashBuckets& entries_by_hash);

// Appends the groups of the comparison to `groups_by_head`: a parent's images as they are,
// then each child's images with `difference` set to the child's distance.
void collect_hash_compare_result(const HashCompareState& state, std::span<const std::uint8_t> shared,
                                 const HashBuckets& entries_by_hash, ImageGroups& groups_by_head);

// The comparison under its own progress stage; true when stopped.
bool compare_hashes_with_non_zero_tolerance(SimilarImageSearch& search,
                                            const HashBuckets& entries_by_hash,
                                            const std::atomic<bool>& stop_flag,
                                            const std::optional<ProgressSender>& progress_sender,
                                            std::uint32_t similarity, ImageGroups& groups_by_head);

// Takes `entries_by_hash` out of the search and groups it: identical hashes only at
// similarity 0, otherwise through the hash index. Nothing when the comparison was stopped.
std::optional<ImageGroups> group_similar_hashes(SimilarImageSearch& search,
                                                const std::atomic<bool>& stop_flag,
                                                const std::optional<ProgressSender>& progress_sender);

}  // namespace quillet_core
