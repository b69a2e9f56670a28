/*
 * Groups hash buckets whose hashes lie within the similarity radius of one another. Some hashes
 * become parents (heads), and every other matched hash is linked to the nearest parent found. With
 * similarity 0, only buckets of two or more images form groups. Otherwise split_hashes packs the
 * hashes, marks the shared ones and fills the search's index. compare_hash_indices then queries
 * that index chunk by chunk in parallel and applies the matches one at a time, in ascending
 * distance, to a CompareState. collect_hash_compare_result turns the resulting parents and links
 * into image lists. The parallel searches only read CompareState's thresholds, which change
 * between chunks. A set stop flag ends the work with no result.
 */
#include "quillet_core/src/tools/similar_images/grouping.h"

#include "platform/fatal.h"
#include "quillet_core/src/common/timed_step.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <limits>

namespace quillet_core {
namespace {

constexpr const char* kCoreTarget = "quillet_core::tools::similar_images::core";
// Marks a hash that has no position in parents_ or links_. In accept_below it lets any distance
// through, and in group_of it marks a hash that heads no group.
constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

// One search result: the queried hash, its distance, and the hash found, all as bucket indexes.
struct Match {
    std::uint32_t query;
    std::uint32_t distance;
    std::uint32_t found;
};

// The insertion sort shifts only strictly greater entries, so equal distances keep their search
// order, as stable_sort does for longer lists.
void sort_by_distance(std::vector<HashMatch>& list) {
    // Stable either way; small lists are the common case.
    if (list.size() <= 20) {
        for (std::size_t i = 1; i < list.size(); ++i) {
            const HashMatch m = list[i];
            std::size_t j = i;
            for (; j > 0 && list[j - 1].distance > m.distance; --j) list[j] = list[j - 1];
            list[j] = m;
        }
        return;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const HashMatch& a, const HashMatch& b) { return a.distance < b.distance; });
}

// hashes_parents and child_links as vectors in map order, with the position of each hash.
class CompareState {
public:
    // Every hash starts as neither parent nor child. refresh gives shared hashes a threshold of 0
    // from the start, so they are never found as children.
    CompareState(std::size_t hash_count, std::span<const std::uint8_t> shared)
        : shared_(shared), parent_pos_(hash_count, kAbsent), link_pos_(hash_count, kAbsent),
          accept_below_(hash_count) {
        for (std::size_t i = 0; i < hash_count; ++i) refresh(static_cast<std::uint32_t>(i));
    }

    // By hash: a found hash is worth reporting at distance d only when d < this value
    // (parents and shared hashes never, children only when nearer than their link).
    const std::uint32_t* accept_below() const { return accept_below_.data(); }

    bool is_parent(std::uint32_t h) const { return parent_pos_[h] != kAbsent; }

    // Matches are applied one at a time in ascending distance. The conditions are checked again
    // here because the searches read accept_below at the start of the chunk, and earlier matches
    // of the same chunk may since have changed f or q.
    void apply(const Match& m) {
        const std::uint32_t q = m.query, d = m.distance, f = m.found;
        // A parent never becomes a child.
        if (is_parent(f)) return;
        std::uint32_t old_parent = kAbsent;
        // A child moves only to a strictly nearer parent; on a tie it keeps its earlier link.
        if (link_pos_[f] != kAbsent) {
            const ChildLink& link = links_[link_pos_[f]];
            if (d >= link.distance) return;
            old_parent = link.parent;
        }
        // A query that is not a child takes f: it becomes a parent if it is not one yet, and
        // counts one more child.
        if (link_pos_[q] == kAbsent) {
            if (!is_parent(q)) push_parent(q, 0);
            ++parents_[parent_pos_[q]].count;
        } else {
            // A query that is itself a child becomes a parent only when f is nearer to it than it
            // is to its own parent. For example, if q hangs at 6 under P and finds f at 4, q
            // leaves P. P counts one child fewer and is dropped at zero unless shared, and q
            // starts as a parent with one child, f.
            const ChildLink own = links_[link_pos_[q]];
            if (d >= own.distance) return;
            if (!is_parent(own.parent)) pel_platform::fatal("Cannot find parent hash", kCoreTarget);
            if (--parents_[parent_pos_[own.parent]].count == 0 && !shared_[own.parent])
                remove_parent(own.parent);
            remove_link(q);
            if (is_parent(q)) pel_platform::fatal("Parent hash should not exist here", kCoreTarget);
            push_parent(q, 1);
        }
        // Overwrites f's link in place or appends a new one, then sets f's threshold to d, so
        // later searches report f only when nearer.
        if (link_pos_[f] != kAbsent) {
            links_[link_pos_[f]] = {f, q, d};
        } else {
            link_pos_[f] = static_cast<std::uint32_t>(links_.size());
            links_.push_back({f, q, d});
        }
        refresh(f);
        // The former parent counts one child fewer; a non-shared parent left at zero here heads no
        // group in collect_hash_groups.
        if (old_parent != kAbsent) {
            if (!is_parent(old_parent)) pel_platform::fatal("Cannot find parent hash", kCoreTarget);
            --parents_[parent_pos_[old_parent]].count;
        }
    }

    // A query kept without matches must be a shared hash that heads nothing yet.
    void check_unmatched_query(std::uint32_t q) const {
        if (!shared_[q])
            pel_platform::fatal("assertion failed: hashes_with_multiple_images.contains(parent)",
                                kCoreTarget);
        if (is_parent(q))
            pel_platform::fatal("assertion failed: !hashes_parents.contains_key(parent)",
                                kCoreTarget);
    }

    // Every shared hash that is not yet a parent becomes one with no children, so a bucket of
    // images with one hash still yields its own group.
    void adopt_shared_hashes() {
        for (std::size_t h = 0; h < shared_.size(); ++h)
            if (shared_[h] && !is_parent(static_cast<std::uint32_t>(h)))
                push_parent(static_cast<std::uint32_t>(h), 0);
    }

    // Moves both vectors out; the state must not be used afterwards.
    HashCompareState release() { return {std::move(parents_), std::move(links_)}; }

private:
    // A threshold of 0 rejects every distance. A linked child accepts only distances below its
    // current link. An unlinked hash accepts any distance within tolerance.
    void refresh(std::uint32_t h) {
        if (shared_[h] || is_parent(h))
            accept_below_[h] = 0;
        else if (link_pos_[h] != kAbsent)
            accept_below_[h] = links_[link_pos_[h]].distance;
        else
            accept_below_[h] = kAbsent;
    }

    void push_parent(std::uint32_t h, std::uint32_t count) {
        parent_pos_[h] = static_cast<std::uint32_t>(parents_.size());
        parents_.push_back({h, count});
        refresh(h);
    }

    // Removes by swapping in the last parent and fixing its position. This takes constant time but
    // reorders parents_, and with it the order of the groups.
    void remove_parent(std::uint32_t h) {
        const std::uint32_t pos = parent_pos_[h];
        parents_[pos] = parents_.back();
        parent_pos_[parents_[pos].hash] = pos;
        parents_.pop_back();
        parent_pos_[h] = kAbsent;
        refresh(h);
    }

    // The same swap removal for links, keyed by the child hash.
    void remove_link(std::uint32_t h) {
        const std::uint32_t pos = link_pos_[h];
        if (pos == kAbsent)
            pel_platform::fatal("This should never fail, because we are iterating over this hash",
                                kCoreTarget);
        links_[pos] = links_.back();
        link_pos_[links_[pos].child] = pos;
        links_.pop_back();
        link_pos_[h] = kAbsent;
        refresh(h);
    }

    std::span<const std::uint8_t> shared_;
    std::vector<std::uint32_t> parent_pos_;
    std::vector<std::uint32_t> link_pos_;
    std::vector<std::uint32_t> accept_below_;
    std::vector<HashParent> parents_;
    std::vector<ChildLink> links_;
};

}  // namespace

std::optional<HashCompareState> compare_hash_indices(const HashCompareInput& input,
                                                     const std::atomic<bool>& stop_flag,
                                                     std::atomic<std::uint64_t>& entries_checked) {
    CompareState state(input.hashes.size(), input.shared);
    // One result list per chunk position, reused across chunks; each parallel task writes only to
    // the lists of its own positions.
    std::vector<std::vector<HashMatch>> found(std::min(kHashCompareChunk, input.hashes_to_check.size()));
    std::vector<Match> matches;
    // The index's tables for this radius, built before the searches rather than inside one.
    input.index.prepare(input.similarity);

    // Chunks bound how stale the thresholds get. Every search in a chunk sees the state the
    // previous chunk left, and the chunk's matches are applied only after all of its searches end.
    for (std::size_t begin = 0; begin < input.hashes_to_check.size(); begin += kHashCompareChunk) {
        const auto chunk = input.hashes_to_check.subspan(
            begin, std::min(kHashCompareChunk, input.hashes_to_check.size() - begin));
        for (auto& list : found) list.clear();

        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunk.size()),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                  // Counts each query for the progress thread before the stop
                                  // check, so a query skipped because of a stop is counted too.
                                  entries_checked.fetch_add(1, std::memory_order_relaxed);
                                  // A set stop flag ends this range early; after the parallel
                                  // loop, the whole call then returns no result.
                                  if (stop_flag.load(std::memory_order_relaxed)) return;
                                  auto& list = found[i];
                                  input.index.find_within_words(input.hashes[chunk[i]],
                                                                input.similarity, list,
                                                                state.accept_below());
                                  sort_by_distance(list);
                              }
                          });
        if (stop_flag.load()) return std::nullopt;

        matches.clear();
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (found[i].empty()) {
                // A shared hash with no matches must not already head a group;
                // check_unmatched_query ends the process if it does.
                if (input.shared[chunk[i]]) state.check_unmatched_query(chunk[i]);
                continue;
            }
            for (const HashMatch& m : found[i]) matches.push_back({chunk[i], m.distance, m.id});
        }
        // The stable sort runs across the whole chunk, so nearer links are applied first and ties
        // keep query order, then per-query order. For example, the flattened list (q1,1), (q1,3),
        // (q2,1) is applied as (q1,1), (q2,1), (q1,3).
        std::stable_sort(matches.begin(), matches.end(),
                         [](const Match& a, const Match& b) { return a.distance < b.distance; });
        for (const Match& m : matches) state.apply(m);
    }

    // Runs after all chunks, so shared hashes that never matched anything still get a group.
    state.adopt_shared_hashes();
    return state.release();
}

std::vector<HashGroup> collect_hash_groups(const HashCompareState& state,
                                           std::span<const std::uint8_t> shared) {
    std::vector<HashGroup> groups;
    // Maps a hash index to its group index, or to kAbsent when the hash heads no group.
    std::vector<std::uint32_t> group_of(shared.size(), kAbsent);
    for (const HashParent& p : state.hashes_parents) {
        // A parent left with no children heads a group only when its bucket holds two or more
        // images.
        if (p.count == 0 && !shared[p.hash]) continue;
        group_of[p.hash] = static_cast<std::uint32_t>(groups.size());
        groups.push_back({p.hash, {}});
    }
    // Each link is added to its parent's group in link order; a parent without a group ends the
    // process.
    for (const ChildLink& link : state.child_links) {
        if (group_of[link.parent] == kAbsent)
            pel_platform::fatal("Cannot find parent hash - this should be added in previous step",
                                kCoreTarget);
        groups[group_of[link.parent]].children.push_back({link.child, link.distance});
    }
    return groups;
}

SplitHashes split_hashes(SimilarImageSearch& search, const HashBuckets& entries_by_hash) {
    const TimedStep timed(kCoreTarget, "split_hashes");
    SplitHashes split;
    // All the buckets' hashes are taken to have the first hash's length; an empty list gives 0.
    const std::size_t byte_length = entries_by_hash.empty() ? 0 : entries_by_hash.front().first.size();
    split.hashes.reset(byte_length);
    split.shared.reserve(entries_by_hash.size());
    for (const auto& [hash, images] : entries_by_hash) {
        split.hashes.push(hash);
        // A bucket of two or more images is shared: its images have one hash and form a group even
        // without near neighbours.
        split.shared.push_back(images.size() >= 2);
    }
    auto& index = search.hash_tree;
    // Without reference folders, every hash is both added to the index and queried, with its
    // bucket index as its id.
    if (!search.use_reference_folders) {
        split.hashes_to_check.reserve(entries_by_hash.size());
        for (std::uint32_t i = 0; i < entries_by_hash.size(); ++i) {
            index.add(entries_by_hash[i].first, i);
            split.hashes_to_check.push_back(i);
        }
        return split;
    }
    const auto& reference_folders = search.paths.reference_folders;
    // With reference folders, a hash is queried when any of its images lies inside a reference
    // folder, and added to the index when any lies outside. A bucket with both kinds is both, so
    // only hashes with images outside reference folders can be found.
    for (std::uint32_t i = 0; i < entries_by_hash.size(); ++i) {
        bool inside_seen = false, outside_seen = false;
        for (const ImagesEntry& image : entries_by_hash[i].second) {
            const bool inside = std::any_of(
                reference_folders.begin(), reference_folders.end(),
                [&](const std::filesystem::path& folder) {
                    return path_starts_with_for_compare(image.path, folder);
                });
            // inside_seen and outside_seen keep a bucket from being queried or added twice.
            if (inside && !inside_seen) {
                inside_seen = true;
                split.hashes_to_check.push_back(i);
            } else if (!inside && !outside_seen) {
                outside_seen = true;
                index.add(entries_by_hash[i].first, i);
            }
        }
    }
    return split;
}

void collect_hash_compare_result(const HashCompareState& state, std::span<const std::uint8_t> shared,
                                 const HashBuckets& entries_by_hash, ImageGroups& groups_by_head) {
    const TimedStep timed(kCoreTarget, "collect_hash_compare_result");
    for (const HashGroup& group : collect_hash_groups(state, shared)) {
        // The head's images come first and keep their own difference; each child's images follow,
        // with difference set to the child's distance from the head.
        std::vector<ImagesEntry> images = entries_by_hash[group.head].second;
        for (const HashGroupChild& child : group.children) {
            for (ImagesEntry image : entries_by_hash[child.hash].second) {
                image.difference = child.distance;
                images.push_back(std::move(image));
            }
        }
        groups_by_head.push_back(std::move(images));
    }
}

bool compare_hashes_with_non_zero_tolerance(SimilarImageSearch& search,
                                            const HashBuckets& entries_by_hash,
                                            const std::atomic<bool>& stop_flag,
                                            const std::optional<ProgressSender>& progress_sender,
                                            std::uint32_t similarity, ImageGroups& groups_by_head) {
    const SplitHashes split = split_hashes(search, entries_by_hash);
    // Progress counts queries, against a total of the hashes to check.
    ProgressThreadHandle progress = start_progress_thread(
        progress_sender, ScanStage::SimilarImagesComparingHashes, split.hashes_to_check.size(),
        search.tool_type, CheckingMethod::None, 0);
    auto state = compare_hash_indices(
        {split.hashes, search.hash_tree, split.hashes_to_check, split.shared, similarity},
        stop_flag, progress.shared()->entries);
    // The progress thread is stopped whether or not the comparison finished.
    stop_progress_thread(std::move(progress));
    // No state means the stop flag was set; true reports the stop to the caller.
    if (!state) return true;
    collect_hash_compare_result(*state, split.shared, entries_by_hash, groups_by_head);
    return false;
}

std::optional<ImageGroups> group_similar_hashes(SimilarImageSearch& search,
                                                const std::atomic<bool>& stop_flag,
                                                const std::optional<ProgressSender>& progress_sender) {
    // Nothing to group gives an empty result, not a stopped one.
    if (search.entries_by_hash.empty()) return ImageGroups{};
    // take leaves search.entries_by_hash empty; from here on the buckets are owned by this
    // function.
    HashBuckets entries_by_hash = search.entries_by_hash.take();
    ImageGroups groups_by_head;
    const std::uint32_t similarity = search.params.similarity;
    // Similarity 0 groups only identical hashes: each bucket of two or more images is one group,
    // with no index and no comparison.
    if (similarity == 0) {
        for (auto& [hash, images] : entries_by_hash)
            if (images.size() >= 2) groups_by_head.push_back(std::move(images));
        return groups_by_head;
    }
    bool stopped;
    {
        const TimedStep timed(kCoreTarget, "compare_hashes_with_non_zero_tolerance");
        stopped = compare_hashes_with_non_zero_tolerance(search, entries_by_hash, stop_flag,
                                                         progress_sender, similarity, groups_by_head);
    }
    // nullopt tells a stopped search apart from one that found no groups.
    if (stopped) return std::nullopt;
    return groups_by_head;
}

}  // namespace quillet_core
