/*
 * Collects a scan's candidate files: first the included files, then the included folders
 * breadth-first, one level at a time. Each level's folders are read in parallel by
 * read_one_folder, which lists a folder, counts its entries, filters them, stats only the files
 * that may be kept and sorts them by path text. Results are gathered in folder order, and their
 * subfolders form the next level. Readers add to the progress thread's shared entries counter. A
 * stop seen before a level or by any reader empties the whole outcome and marks it stopped.
 */
#include "quillet_core/src/common/dir_traversal.h"

#include "platform/aside_name.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/timed_step.h"
#include "quillet_core/src/localizer_core.h"

#include <tbb/parallel_for.h>

#include <algorithm>

namespace quillet_core {

namespace {

constexpr std::string_view kTarget = "quillet_core::common::dir_traversal";

namespace files = pel_platform::files;
using pel_platform::Expected;

// A null flag pointer means the walk can never be stopped.
bool stop_requested(const FolderWalk& walk) {
    return walk.stop_flag != nullptr && walk.stop_flag->load(std::memory_order_relaxed);
}

// Both bounds are inclusive: with 10 and 100, sizes 10 and 100 are kept and 101 is not. The
// default bounds keep every size.
bool within_size(const FolderWalk& walk, uint64_t size) {
    return walk.minimal_size <= size && size <= walk.maximal_size;
}

// Sorted by path text, each key computed once; equal texts keep their order.
void sort_by_path_text(std::vector<CollectedFile>& files) {
    if (files.size() < 2) return;
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(files.size());
    // Each path text is computed once per file here, not once per comparison; the index leads back
    // to the file.
    for (size_t i = 0; i < files.size(); ++i) keys.emplace_back(pel_platform::path_text(files[i].path), i);
    // Only the text is compared, so the stable sort leaves equal texts in their original index
    // order.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CollectedFile> sorted;
    sorted.reserve(files.size());
    // Each index appears exactly once, so each file is moved out exactly once.
    for (const auto& key : keys) sorted.push_back(std::move(files[key.second]));
    files = std::move(sorted);
}

void append_files(FolderWalkOutcome& outcome, std::vector<CollectedFile>&& files) {
    // An empty list adds no key, which keeps the map empty when nothing was kept.
    if (files.empty()) return;
    auto& list = outcome.grouped_files[std::nullopt];
    list.insert(list.end(), std::make_move_iterator(files.begin()),
                std::make_move_iterator(files.end()));
}

std::optional<CollectedFile> link_record(const FolderWalk& walk, const std::filesystem::path& path,
                                         const files::FileStat& stat,
                                         std::vector<std::string>& warnings) {
    const auto name = path.filename().native();
    // An empty file name is rejected before the extension test. Links get only the extension and
    // excluded-item rules, never the size bounds.
    if (name.empty() || !has_allowed_extension(walk.extension_filter, name)) return std::nullopt;
    if (is_excluded_item(walk.excluded_items, path)) return std::nullopt;
    return CollectedFile{path, stat.size, file_modified_date(stat.filetime, path, warnings)};
}

// An included file: read through links, so a link to a file is the file.
void take_included_file(const FolderWalk& walk, const std::filesystem::path& path,
                        std::atomic<uint64_t>& entries_counter, std::vector<CollectedFile>& kept,
                        std::vector<std::string>& warnings) {
    // A file a delete moved aside is no copy of anything, whatever it holds.
    if (pel_platform::is_aside_name(path.filename().native())) return;
    const auto stat = files::stat_path(path, true);
    // An unreadable included file gives a warning and is neither counted nor kept.
    if (!stat) {
        warnings.push_back(format_core_message(
            "core_cannot_read_metadata_file",
            {{"file", pel_platform::path_text(path)}, {"reason", stat.error()}}));
        return;
    }
    // In Files mode a link is dropped without being counted.
    if (stat->kind == files::EntryKind::Symlink) {
        if (walk.collect_mode == CollectMode::Links) {
            entries_counter.fetch_add(1, std::memory_order_relaxed);
            if (auto record = link_record(walk, path, *stat, warnings)) kept.push_back(std::move(*record));
        }
        return;
    }
    // A folder given as an included file is neither counted nor walked.
    if (stat->kind == files::EntryKind::Directory) return;
    // Every other kind is counted before any filter, so FIFOs and, in Links mode, regular files
    // add to progress without being kept.
    entries_counter.fetch_add(1, std::memory_order_relaxed);
    if (walk.collect_mode != CollectMode::Files || stat->kind != files::EntryKind::Regular) return;
    // A file mounted over this name is its source's view, no copy of it.
    if (stat->mount_root) return;

    const auto name = path.filename().native();
    if (name.empty() || !has_allowed_extension(walk.extension_filter, name)) return;
    if (is_in_excluded_folder(walk.search_paths.excluded_files, path)) return;
    const auto comparison = normalize_path_for_compare(path);
    // Excluded folders are matched by prefix here because an included file may lie deep inside
    // one. The folder walk only tests equality, since it never enters an excluded folder.
    for (const auto& folder : walk.search_paths.excluded_folders) {
        if (path_starts_with_for_compare(comparison, folder)) return;
    }
    if (is_excluded_item(walk.excluded_items, path)) return;
    if (!within_size(walk, stat->size)) return;
    kept.push_back(CollectedFile{path, stat->size, file_modified_date(stat->filetime, path, warnings)});
}

}  // namespace

std::optional<FolderResult> read_one_folder(const std::filesystem::path& folder,
                                            const FolderWalk& walk,
                                            std::atomic<uint64_t>& entries_counter) {
    FolderResult result;
    // The system's listing gives each entry's kind; size and time, which cost a stat each, are
    // asked only for the files that the rules would keep. A stand-in lister gives them all.
    const bool lazy_stat = !walk.folder_lister;
    auto listing = lazy_stat ? files::list_folder_kinds(folder, true) : walk.folder_lister(folder);
    // A failed listing is not a stop: the folder yields only a warning and the walk goes on.
    if (!listing) {
        result.warnings.push_back(format_core_message(
            "core_cannot_open_dir",
            {{"dir", pel_platform::path_text(folder)}, {"reason", listing.error()}}));
        return result;
    }
    uint64_t counted = 0;
    for (const auto& entry : *listing) {
        // Returning here drops the partial result, and this folder's counted entries never reach
        // the shared counter.
        if (stop_requested(walk)) return std::nullopt;
        // A file a delete moved aside is no copy of anything, whatever it holds.
        if (pel_platform::is_aside_name(entry.name)) continue;
        // An entry whose stat failed gives a warning and is skipped without being counted.
        if (!entry.stat) {
            result.warnings.push_back(format_core_message(
                "core_cannot_read_entry_dir",
                {{"dir", pel_platform::path_text(folder)}, {"reason", entry.stat.error()}}));
            continue;
        }
        const files::FileStat& stat = *entry.stat;
        switch (stat.kind) {
            case files::EntryKind::Symlink:
                if (walk.collect_mode == CollectMode::Links) {
                    ++counted;
                    const auto path = folder / entry.name;
                    if (auto record = link_record(walk, path, stat, result.warnings)) {
                        result.files.push_back(std::move(*record));
                    }
                }
                break;
            case files::EntryKind::Directory: {
                // Without recursion, subfolders are neither counted nor queued.
                if (!walk.recursive) break;
                auto path = folder / entry.name;
                const auto comparison = normalize_path_for_compare(path);
                // The normalized path must equal an excluded folder. That folder is never queued,
                // so nothing below it is ever listed.
                const bool excluded =
                    std::any_of(walk.search_paths.excluded_folders.begin(),
                                walk.search_paths.excluded_folders.end(),
                                [&](const auto& ex) { return paths_equal_for_compare(comparison, ex); });
                if (!excluded && !is_excluded_item(walk.excluded_items, path)) {
                    result.sub_folders.push_back(std::move(path));
                }
                break;
            }
            case files::EntryKind::Regular:
            case files::EntryKind::Other: {
                // Regular files and other kinds are counted before the mode and rule checks.
                ++counted;
                // FIFOs, sockets and devices count as files but are never kept.
                if (walk.collect_mode != CollectMode::Files || stat.kind != files::EntryKind::Regular) break;
                // The name and path rules run before the stat, so excluded files cost no stat.
                if (!has_allowed_extension(walk.extension_filter, entry.name)) break;
                auto path = folder / entry.name;
                if (is_excluded_item(walk.excluded_items, path)) break;
                if (is_in_excluded_folder(walk.search_paths.excluded_files, path)) break;
                const files::FileStat* full = &stat;
                // This starts as an empty stat only so that it can hold the lazy stat's result;
                // `full` points to it only in lazy mode.
                Expected<files::FileStat> asked = files::FileStat{};
                if (lazy_stat) {
                    // This fetches the size and time that the kind-only listing lacks. On failure
                    // the entry stays counted but is dropped with a warning under its folder.
                    asked = files::stat_path(path, false);
                    if (!asked) {
                        result.warnings.push_back(format_core_message(
                            "core_cannot_read_entry_dir",
                            {{"dir", pel_platform::path_text(folder)}, {"reason", asked.error()}}));
                        break;
                    }
                    // Replaced since the listing: only a regular file is kept.
                    if (asked->kind != files::EntryKind::Regular) break;
                    // `asked` lives to the end of this case, so `full` stays valid through the
                    // push below.
                    full = &*asked;
                }
                // A file mounted over this name (a bind mount) is its source's view, no copy of
                // it: paired with its source, a delete could take the source's only bytes.
                if (full->mount_root) break;
                // The size test waits until here because in lazy mode the size is known only after
                // the stat.
                if (!within_size(walk, full->size)) break;
                const uint64_t date = file_modified_date(full->filetime, path, result.warnings);
                result.files.push_back(CollectedFile{std::move(path), full->size, date});
                break;
            }
        }
    }
    // A single add per folder keeps contention on the shared counter low.
    entries_counter.fetch_add(counted, std::memory_order_relaxed);
    // Each folder's files come out in path-text order, whatever order the listing used.
    sort_by_path_text(result.files);
    return result;
}

FolderWalkOutcome walk_folders(FolderWalk walk) {
    // A None tool type stops the program before any progress thread or work starts.
    if (walk.tool_type == ToolType::None) pel_platform::fatal("Tool type cannot be None", kTarget);
    TimedStep step(kTarget, "run(collecting files/dirs)");
    ProgressThreadHandle progress =
        start_progress_thread(walk.progress_sender, ScanStage::CollectingFiles, 0, walk.tool_type,
                              walk.checking_method, 0);
    // Readers on the pool add to this counter, which the progress thread reports.
    std::atomic<uint64_t>& entries_counter = progress.shared()->entries;

    FolderWalkOutcome outcome;
    {
        std::vector<CollectedFile> kept;
        // The list is read last to first; after the stable sort below, only duplicate texts keep
        // this reversed order.
        for (auto it = walk.included_files.rbegin(); it != walk.included_files.rend(); ++it) {
            take_included_file(walk, *it, entries_counter, kept, outcome.warnings);
        }
        sort_by_path_text(kept);
        // Included files sit in the list ahead of every file found in folders.
        append_files(outcome, std::move(kept));
    }

    std::vector<std::filesystem::path> level = walk.included_folders;
    while (!level.empty()) {
        if (stop_requested(walk)) {
            // A stop also discards the included files and warnings gathered so far.
            outcome = FolderWalkOutcome{};
            outcome.stopped = true;
            break;
        }
        // One slot per folder position, so gathering follows level order whichever thread finishes
        // first.
        std::vector<std::optional<FolderResult>> results(level.size());
        std::atomic<bool> level_stopped{false};
        // A grain size of 1 lets each folder be a task of its own.
        tbb::parallel_for(tbb::blocked_range<size_t>(0, level.size(), 1),
                          [&](const tbb::blocked_range<size_t>& range) {
                              for (size_t i = range.begin(); i != range.end(); ++i) {
                                  // Once any folder has stopped, the rest of this chunk is
                                  // skipped.
                                  if (level_stopped.load(std::memory_order_relaxed)) return;
                                  auto result = read_one_folder(level[i], walk, entries_counter);
                                  if (!result) {
                                      level_stopped.store(true, std::memory_order_relaxed);
                                      return;
                                  }
                                  // Handed in after a stop of another folder: dropped.
                                  if (!level_stopped.load(std::memory_order_relaxed)) {
                                      results[i] = std::move(result);
                                  }
                              }
                          });
        // A folder that saw the flag ends the walk, even on the last level.
        if (level_stopped.load(std::memory_order_relaxed)) {
            outcome = FolderWalkOutcome{};
            outcome.stopped = true;
            break;
        }
        std::vector<std::filesystem::path> next;
        // The next level keeps parent order. With level [A, B], where A holds A1 and A2 and B
        // holds B1, the next level is [A1, A2, B1]. Files are appended in the same order.
        for (auto& result : results) {
            if (!result) continue;
            next.insert(next.end(), std::make_move_iterator(result->sub_folders.begin()),
                        std::make_move_iterator(result->sub_folders.end()));
            outcome.warnings.insert(outcome.warnings.end(),
                                    std::make_move_iterator(result->warnings.begin()),
                                    std::make_move_iterator(result->warnings.end()));
            append_files(outcome, std::move(result->files));
        }
        level = std::move(next);
    }

    // The progress thread is stopped on both the normal and the stopped path.
    stop_progress_thread(std::move(progress));
    if (!outcome.stopped) {
        size_t count = 0;
        // The total spans every key of the map, though all records sit under the absent one.
        for (const auto& [key, list] : outcome.grouped_files) count += list.size();
        PEL_LOG_DEBUG(kTarget, "Collected {} files", count);
    }
    return outcome;
}

}  // namespace quillet_core
