/*
 * Runs the similar-image search as a fixed chain of stages: prepare the search paths, walk the
 * folders for candidate files, hash them, group similar hashes, prune the groups, then delete.
 * find_similar_images calls the stages in that order and ends the run at the first stage that
 * reports a stop, setting search_stopped. All state passes through the SimilarImageSearch record:
 * the walk fills candidate_entries, grouping consumes entries_by_hash and hash_tree and clears
 * them, and groups or referenced_groups hold the result.
 */
#include "quillet_core/src/tools/similar_images/mod.h"

#include "platform/log.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/delete.h"
#include "quillet_core/src/common/timed_step.h"
#include "quillet_core/src/tools/similar_images/grouping.h"
#include "quillet_core/src/tools/similar_images/hashing.h"
#include "quillet_core/src/tools/similar_images/search_paths.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>

namespace quillet_core {
namespace {

constexpr const char* kTraits = "quillet_core::tools::similar_images::traits";
constexpr const char* kCore = "quillet_core::tools::similar_images::core";

// Gathers the record's path fields into the form the shared search-path helpers take, so the two
// public wrappers below work on this record's paths, filter and messages.
SearchPathsState paths_state(SimilarImageSearch& s) {
    return {s.paths, s.extension_filter, s.recursive, s.use_reference_folders, s.tool_messages};
}

// A path counts as a reference when it lies under any reference folder (prefix comparison) or
// equals any single reference file, both in comparison form.
bool is_in_reference_folder(const SimilarImageSearch& s, const std::filesystem::path& path) {
    const auto& p = s.paths;
    return std::any_of(p.reference_folders.begin(), p.reference_folders.end(),
                       [&](const auto& f) { return path_starts_with_for_compare(path, f); }) ||
           std::any_of(p.reference_files.begin(), p.reference_files.end(),
                       [&](const auto& f) { return paths_equal_for_compare(path, f); });
}

// True when the walk was stopped.
bool check_for_similar_images(SimilarImageSearch& search, const std::atomic<bool>& stop_flag,
                              const std::optional<ProgressSender>& progress_sender) {
    const TimedStep timed(kCore, "check_for_similar_images");
    FolderWalk walk;
    walk.included_folders = search.paths.included_folders;
    walk.included_files = search.paths.included_files;
    walk.search_paths = search.paths;
    walk.extension_filter = search.extension_filter;
    walk.excluded_items = search.excluded_items;
    walk.minimal_size = search.minimal_file_size;
    walk.maximal_size = search.maximal_file_size;
    walk.recursive = search.recursive;
    walk.tool_type = search.tool_type;
    // Only files are collected, and no content check runs during the walk; hashing is a later
    // stage.
    walk.collect_mode = CollectMode::Files;
    walk.checking_method = CheckingMethod::None;
    walk.stop_flag = &stop_flag;
    walk.progress_sender = progress_sender;
    FolderWalkOutcome outcome = walk_folders(std::move(walk));
    // A stopped walk returns before anything is stored, so candidate_entries and the warnings keep
    // their earlier contents.
    if (outcome.stopped) return true;

    std::vector<CollectedFile> files;
    for (auto& [key, group] : outcome.grouped_files) {
        // With keep_all, or for a group without a key, every file of the group goes on; otherwise
        // a keyed group contributes only its first file.
        if (search.keep_all || !key) {
            std::move(group.begin(), group.end(), std::back_inserter(files));
        } else if (!group.empty()) {
            files.push_back(std::move(group.front()));
        }
    }
    std::map<std::string, ImagesEntry> candidates;
    // insert_or_assign lets a later entry with the same path text replace an earlier one, so
    // candidate_count counts distinct keys, not collected files.
    for (auto& [text, entry] : make_images_entries(std::move(files)))
        candidates.insert_or_assign(std::move(text), std::move(entry));
    search.candidate_entries = std::move(candidates);
    search.candidate_count = search.candidate_entries.size();
    for (auto& w : outcome.warnings) search.tool_messages.warnings.push_back(std::move(w));
    PEL_LOG_DEBUG(kCore, "check_files - Found {} image files.", search.candidate_count);
    return false;
}

// True when stopped.
bool find_similar_hashes(SimilarImageSearch& search, const std::atomic<bool>& stop_flag,
                         const std::optional<ProgressSender>& progress_sender) {
    const TimedStep timed(kCore, "find_similar_hashes");
    // With nothing hashed this is not a stop, and groups, counters and candidate_entries are left
    // untouched.
    if (search.entries_by_hash.empty()) return false;
    auto groups = group_similar_hashes(search, stop_flag, progress_sender);
    // An empty result from the grouping means the stop flag was seen.
    if (!groups) return true;
    search.groups = std::move(*groups);
    // Same-size pruning runs before the reference split, so reference groups are built from the
    // pruned groups.
    exclude_items_with_same_size(search);
    remove_multiple_records_from_reference_folders(search);
    // The counters are added to, not reset. With references every non-reference entry is a
    // duplicate; otherwise one entry per group is kept, so groups of 3 and 2 add 3 duplicates and
    // 2 groups.
    if (search.use_reference_folders) {
        for (const auto& [reference, others] : search.referenced_groups) {
            search.duplicate_count += others.size();
            ++search.group_count;
        }
    } else {
        for (const auto& group : search.groups) {
            search.duplicate_count += group.size() - 1;
            ++search.group_count;
        }
    }
    // The intermediate hash data is cleared only after a finished grouping; a stop leaves it in
    // the record.
    search.entries_by_hash.clear();
    search.candidate_entries.clear();
    search.hash_tree.clear();
    return false;
}

void delete_files(SimilarImageSearch& search, const std::atomic<bool>& stop_flag,
                  const std::optional<ProgressSender>& progress_sender) {
    const TimedStep timed(kTraits, "delete_files");
    if (search.delete_method == DeleteMethod::None) return;
    // A copy, and each group below is copied again, so sorting for hard links never reorders
    // search.groups.
    const auto groups = search.groups;
    DeleteBatch batch;
    if (search.delete_method == DeleteMethod::HardLink) {
        std::vector<HardLinkPair> pairs;
        for (auto group : groups) {
            if (group.empty()) continue;
            // Oldest first by modified_date: for dates 5, 2, 9 the entry dated 2 becomes the
            // pair's first member and the entries dated 5 and 9 its files.
            std::sort(group.begin(), group.end(), [](const ImagesEntry& a, const ImagesEntry& b) {
                return a.modified_date < b.modified_date;
            });
            HardLinkPair pair{std::move(group.front()), {}};
            std::move(group.begin() + 1, group.end(), std::back_inserter(pair.files));
            pairs.push_back(std::move(pair));
        }
        batch = DeleteBatch::hard_links(std::move(pairs));
    } else {
        batch = DeleteBatch::files(select_entries_to_delete(groups, search.delete_method));
    }
    DeleteOutcome outcome = delete_selected_entries(std::move(batch), search.dry_run,
                                                    search.move_to_trash, stop_flag, progress_sender);
    // On a stop the outcome's errors and messages are dropped and only search_stopped is set.
    if (stop_flag.load()) {
        search.search_stopped = true;
        return;
    }
    auto& m = search.tool_messages;
    std::move(outcome.errors.begin(), outcome.errors.end(), std::back_inserter(m.errors));
    std::move(outcome.messages.begin(), outcome.messages.end(), std::back_inserter(m.messages));
}

}  // namespace

void set_included_paths(SimilarImageSearch& search, const PathList& paths) {
    quillet_core::set_included_paths(paths_state(search), paths);
}

void prepare_search_paths(SimilarImageSearch& search) {
    quillet_core::prepare_search_paths(paths_state(search));
}

std::vector<std::pair<std::string, ImagesEntry>> make_images_entries(std::vector<CollectedFile> files) {
    // The output is sized up front and each worker writes only its own index, so the order matches
    // the files and no locking is needed.
    std::vector<std::pair<std::string, ImagesEntry>> out(files.size());
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
        CollectedFile& f = files[i];
        ImagesEntry entry;
        entry.size = f.size;
        entry.modified_date = f.modified_date;
        // The key must be taken before the path is moved into the entry.
        std::string text = entry_key(f.path);
        entry.path = std::move(f.path);
        out[i] = {std::move(text), std::move(entry)};
    });
    return out;
}

void exclude_items_with_same_size(SimilarImageSearch& search) {
    const TimedStep timed(kCore, "exclude_items_with_same_size");
    if (!search.params.exclude_same_size) return;
    // Moving out leaves the member in an unspecified state; the clear makes it empty before the
    // kept groups are pushed back.
    auto groups = std::move(search.groups);
    search.groups.clear();
    for (auto& group : groups) {
        std::vector<ImagesEntry> kept;
        // Quadratic within a group; the first entry of each size wins, so sizes 10, 10, 20 keep
        // the first 10 and the 20.
        for (auto& e : group)
            if (std::none_of(kept.begin(), kept.end(), [&](const ImagesEntry& k) { return k.size == e.size; }))
                kept.push_back(std::move(e));
        if (kept.size() >= 2) search.groups.push_back(std::move(kept));
    }
}

void remove_multiple_records_from_reference_folders(SimilarImageSearch& search) {
    const TimedStep timed(kCore, "remove_multiple_records_from_reference_folders");
    if (!search.use_reference_folders) return;
    // In this mode search.groups ends up empty and the result lives only in referenced_groups.
    auto groups = std::move(search.groups);
    search.groups.clear();
    search.referenced_groups.clear();
    for (auto& group : groups) {
        std::vector<ImagesEntry> references, others;
        for (auto& e : group)
            (is_in_reference_folder(search, e.path) ? references : others).push_back(std::move(e));
        // A group with no reference entry, or with nothing but references, is dropped; of several
        // references only the last is kept.
        if (references.empty() || others.empty()) continue;
        search.referenced_groups.emplace_back(std::move(references.back()), std::move(others));
    }
}

void find_similar_images(SimilarImageSearch& search, const std::atomic<bool>& stop_flag,
                         const std::optional<ProgressSender>& progress_sender) {
    PEL_LOG_INFO(kTraits, "find_similar_images");
    const auto start = std::chrono::steady_clock::now();
    // The immediately called lambda allows early returns from any stage while the duration below
    // is still recorded.
    [&] {
        prepare_search_paths(search);
        // A critical message from path preparation ends the run before the walk, without marking
        // it stopped.
        if (search.tool_messages.critical) return;
        if (check_for_similar_images(search, stop_flag, progress_sender)) {
            search.search_stopped = true;
            return;
        }
        bool stopped;
        {
            const TimedStep timed(kCore, "hash_images");
            stopped = hash_images(search, stop_flag, progress_sender);
        }
        if (stopped || find_similar_hashes(search, stop_flag, progress_sender)) {
            search.search_stopped = true;
            return;
        }
        delete_files(search, stop_flag, progress_sender);
    }();
    // The elapsed time is clamped at zero and split into whole seconds and the remaining
    // nanoseconds: 2,500,000,000 ns gives 2 and 500,000,000.
    const auto elapsed = std::max(std::chrono::steady_clock::now() - start,
                                  std::chrono::steady_clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    search.search_duration = {static_cast<std::uint64_t>(ns / 1'000'000'000),
                              static_cast<std::uint32_t>(ns % 1'000'000'000)};
    PEL_LOG_INFO(kTraits, "find_similar_images: Done in {}", format_elapsed(elapsed));
}

}  // namespace quillet_core
