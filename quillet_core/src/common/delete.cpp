/*
 * Chooses which duplicates to remove, then deletes them, moves them to the trash or replaces them
 * with hard links, in parallel on the TBB pool. select_entries_to_delete turns groups into one
 * flat list. delete_selected_entries runs remove_entries or hardlink_entries over a DeleteBatch,
 * and both go through run_items, where the shared stop flag can end the run between items.
 * Progress flows from ProgressCounters into a DelayedSender given a 200 ms delay. Per-item results
 * point into the batch and are folded into a DeleteOutcome of counts, bytes and texts while the
 * batch is still alive.
 */
#include "quillet_core/src/common/delete.h"

#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "platform/remove.h"
#include "platform/trash.h"
#include "quillet_core/src/helpers/delayed_sender.h"
#include "quillet_core/src/localizer_core.h"

#include <tbb/parallel_for.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

namespace quillet_core {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTarget = "quillet_core::common::tool_data";

std::string quoted_text(const fs::path& p) { return pel_platform::path_text(p); }

// Stage indices are 0 of 0 and no tool or checking method is set; the record carries only deletion
// counts.
ProgressRecord progress_template(std::uint64_t items, std::uint64_t bytes) {
    ProgressRecord r;
    r.entries_to_check = items;
    r.bytes_to_check = bytes;
    r.stage = ScanStage::DeletingFiles;
    r.current_stage_idx = 0;
    r.max_stage_idx = 0;
    r.tool_type = ToolType::None;
    r.checking_method = CheckingMethod::None;
    return r;
}

struct BatchTotals {
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
};

BatchTotals totals_of(const DeleteBatch& batch) {
    BatchTotals t;
    // A hard-link batch counts the files to be replaced, not the targets they will point to.
    if (batch.kind == DeleteBatch::Kind::HardLinks) {
        for (const auto& pair : batch.pairs)
            for (const auto& f : pair.files) ++t.items, t.bytes += f.size;
    } else {
        for (const auto& e : batch.entries) ++t.items, t.bytes += e.size;
    }
    return t;
}

// The two shared counters and the hand-over of a record filled with their previous values.
class ProgressCounters {
public:
    // Totals are fixed at construction. progress_ is held by reference, so the callable must
    // outlive the counters.
    ProgressCounters(const DeleteBatch& batch, const DeleteProgress& progress)
        : template_(progress_template(totals_of(batch).items, totals_of(batch).bytes)),
          progress_(progress) {}

    void add(std::uint64_t items, std::uint64_t bytes) {
        // Each fetch_add returns the sum before this item, so the first record sent shows 0
        // checked.
        ProgressRecord r = template_;
        r.bytes_checked = bytes_.fetch_add(bytes);
        r.entries_checked = items_.fetch_add(items);
        if (progress_) progress_(r);
    }

private:
    ProgressRecord template_;
    const DeleteProgress& progress_;
    std::atomic<std::uint64_t> items_{0};
    std::atomic<std::uint64_t> bytes_{0};
};

// Runs `job(i)` for every index on the pool. Once the stop flag is seen no index is started; an
// index already started keeps its result, since what it did to the files is done.
template <class Job>
std::vector<std::optional<DeleteItemResult>> run_items(std::size_t count,
                                                       const std::atomic<bool>& stop_flag, Job job) {
    // Each slot is written only by the task for its own index, so no lock is needed; slots of
    // indices that never started stay empty.
    std::vector<std::optional<DeleteItemResult>> results(count);
    std::atomic<bool> halted{false};
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
        if (halted.load() || stop_flag.load()) {
            // Once halted is set, every index that starts later skips as well, even if the stop
            // flag is cleared in the meantime.
            halted.store(true);
            return;
        }
        results[i] = job(i);
    });
    return results;
}

// A failure carries neither entry nor target, only its text.
DeleteItemResult failed(std::string text) { return {false, nullptr, nullptr, std::move(text)}; }

DeleteItemResult remove_file(const ImagesEntry& entry, bool move_to_trash) {
    if (move_to_trash) {
        if (auto s = pel_platform::move_to_trash(entry.path); !s)
            return failed(format_core_message(
                "core_error_moving_to_trash", {{"file", quoted_text(entry.path)}, {"error", s.error()}}));
    } else if (auto s = pel_platform::remove_file_forced(entry.path); !s) {
        return failed(format_core_message(
            "core_error_removing", {{"file", quoted_text(entry.path)}, {"error", s.error()}}));
    }
    // The result points at the caller's entry, which must live as long as the result does.
    return {true, &entry, nullptr, {}};
}

// A folder goes only when nothing but folders lies below it. The folders are then removed one
// by one, deepest first, with rmdir, so that a file that appears meanwhile is never lost.
DeleteItemResult remove_folder(const ImagesEntry& entry, bool move_to_trash) {
    namespace files = pel_platform::files;
    const fs::path& folder = entry.path;
    const std::string folder_text = quoted_text(folder);
    const auto stat = files::stat_path(folder, /*follow_links=*/true);
    if (!stat || stat->kind != files::EntryKind::Directory)
        return failed(format_core_message("core_not_directory_remove", {{"path", folder_text}}));

    // folders lists each folder before anything below it, so its reverse is a children-first order
    // for rmdir.
    std::vector<fs::path> folders{folder};
    std::vector<fs::path> to_read{folder};
    // Depth-first walk with an explicit stack. An unreadable listing or entry, or any entry that
    // is not a folder, fails the item before anything is removed.
    while (!to_read.empty()) {
        const fs::path current = std::move(to_read.back());
        to_read.pop_back();
        const auto listing = files::list_folder(current);
        if (!listing)
            return failed(format_core_message("core_cannot_read_directory", {{"path", folder_text}}));
        for (const auto& item : *listing) {
            if (!item.stat)
                return failed(format_core_message("core_cannot_read_entry_from_directory",
                                                  {{"path", folder_text}}));
            const fs::path path = current / item.name;
            if (item.stat->kind != files::EntryKind::Directory)
                return failed(format_core_message("core_folder_contains_file_inside",
                                                  {{"entry", quoted_text(path)}, {"folder", folder_text}}));
            folders.push_back(path);
            to_read.push_back(path);
        }
    }
    if (move_to_trash) {
        // Once the check has passed, the whole folder goes to the trash in one call.
        if (auto s = pel_platform::move_to_trash(folder); !s)
            return failed("Cannot move folder \"" + folder_text + "\" to trash, reason " + s.error());
        return {true, &entry, nullptr, {}};
    }
    // rmdir refuses a folder that is not empty, so a file created after the listing stops the
    // removal with an error instead of being deleted. Folders already removed stay removed.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (::rmdir(it->c_str()) != 0)
            return failed("Cannot remove directory \"" + folder_text + "\", reason " +
                          files::os_error_text(errno));
    return {true, &entry, nullptr, {}};
}

std::string decimal(unsigned __int128 n) {
    std::string digits;
    do {
        // The do-while gives "0" for zero. Digits come out lowest first and are reversed on
        // return: 120 yields 0, 2, 1 and then "120".
        digits.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return {digits.rbegin(), digits.rend()};
}

// errno is read only on failure, right after the call, so 0 means success and any other value is
// that call's error.
int error_of(int system_call_result) { return system_call_result == 0 ? 0 : errno; }

unsigned __int128 random_u128() {
    // One generator per thread, seeded once, so pool threads never share its state.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // Two 64-bit draws fill the high and low halves, giving names of up to 39 digits.
    return (static_cast<unsigned __int128>(rng()) << 64) | rng();
}

// Two steps, neither of which leaves the file's name empty: a link to the target under a fresh
// temporary name beside the file (a link never replaces what is there), then the rename of that
// name over the file, which swaps it for the target at once. Before the rename the file is
// untouched; after it nothing is left to do, so a made replacement is never reported failed.
pel_platform::Status replace_by_hard_link(const fs::path& file, const fs::path& target,
                                          const HardLinkOps& ops) {
    using pel_platform::files::os_error_text;
    using pel_platform::unexpected;
    if (!file.has_parent_path()) return unexpected(std::string("No parent"));
    struct stat file_stat {}, target_stat {};
    // lstat looks at the file's own name, even when it is a symbolic link, while the stat below
    // follows links from the target.
    if (::lstat(file.c_str(), &file_stat) != 0) return unexpected(os_error_text(errno));
    // Already one file: renaming one of its names over the other would do nothing.
    if (::stat(target.c_str(), &target_stat) == 0 && file_stat.st_dev == target_stat.st_dev &&
        file_stat.st_ino == target_stat.st_ino)
        return {};

    const fs::path parent = file.parent_path();
    std::optional<fs::path> temporary;
    // Up to five random names are tried. EEXIST moves on to a new name; any other link error ends
    // the attempt with nothing changed.
    for (int attempt = 0; attempt < 5 && !temporary; ++attempt) {
        fs::path candidate = parent / (decimal(random_u128()) + ".quillet_tmp");
        if (const int error = ops.link(target, candidate); error == 0)
            temporary = std::move(candidate);
        else if (error != EEXIST)
            return unexpected(os_error_text(error));
    }
    if (!temporary) return unexpected(std::string("Cannot choose temporary file for hardlink creation"));

    const int rename_error = ops.rename(*temporary, file);
    if (rename_error == 0) return {};
    std::string text = os_error_text(rename_error);
    // When the rename fails, the temporary link is unlinked. If that fails too, both errors are
    // returned together with the leftover name.
    if (const int remove_error = ops.remove(*temporary); remove_error != 0)
        text += "; the temporary link \"" + quoted_text(*temporary) + "\" to \"" + quoted_text(target) +
                "\" is left: " + os_error_text(remove_error);
    return unexpected(std::move(text));
}

}  // namespace

const HardLinkOps& HardLinkOps::system() {
    // Built once on first use and shared by every call.
    static const HardLinkOps ops{
        // To the file a symbolic link leads to, not to the link: a relative one would dangle
        // beside the file it replaces.
        [](const fs::path& existing, const fs::path& new_name) {
            return error_of(
                ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, new_name.c_str(), AT_SYMLINK_FOLLOW));
        },
        [](const fs::path& from, const fs::path& to) { return error_of(::rename(from.c_str(), to.c_str())); },
        // Not the forced removal: the temporary name shares the target's mode, which that would change.
        [](const fs::path& path) { return error_of(::unlink(path.c_str())); },
    };
    return ops;
}

std::vector<ImagesEntry> select_entries_to_delete(const std::vector<std::vector<ImagesEntry>>& groups,
                                                  DeleteMethod method) {
    if (method == DeleteMethod::None || method == DeleteMethod::HardLink)
        pel_platform::fatal(
            "internal error: entered unreachable code: HardLink and None should be handled before",
            kTarget);
    // Depends on the order of DeleteMethod: methods from KeepBiggest onward compare by size, the
    // rest by modified date.
    const bool by_size = static_cast<std::uint8_t>(method) >= static_cast<std::uint8_t>(DeleteMethod::KeepBiggest);
    std::vector<ImagesEntry> selected;
    for (const auto& group : groups) {
        std::vector<ImagesEntry> copy = group;
        if (copy.size() >= 2)
            std::sort(copy.begin(), copy.end(), [by_size](const ImagesEntry& a, const ImagesEntry& b) {
                return by_size ? a.size < b.size : a.modified_date < b.modified_date;
            });
        // A lone file is no duplicate of anything: it always stays.
        if (copy.size() < 2) continue;
        auto first = copy.begin(), last = copy.end();
        // Picks a range of the sorted copy. For dates 10, 20 and 30: KeepNewest takes 10 and 20,
        // KeepOldest takes 20 and 30, DeleteOldest takes 10 and DeleteNewest takes 30.
        switch (method) {
            case DeleteMethod::DeleteAll: break;
            case DeleteMethod::KeepNewest:
            case DeleteMethod::KeepBiggest: last = copy.end() - 1; break;
            case DeleteMethod::KeepOldest:
            case DeleteMethod::KeepSmallest: first = copy.begin() + 1; break;
            case DeleteMethod::DeleteOldest:
            case DeleteMethod::DeleteSmallest: last = copy.begin() + 1; break;
            case DeleteMethod::DeleteNewest:
            case DeleteMethod::DeleteBiggest: first = copy.end() - 1; break;
            // Any other method leaves the whole group selected, as DeleteAll does.
            default: break;
        }
        // Entries are moved out of the sorted copy, so the caller's groups stay untouched.
        selected.insert(selected.end(), std::make_move_iterator(first), std::make_move_iterator(last));
    }
    return selected;
}

std::vector<DeleteItemResult> remove_entries(const DeleteBatch& batch, bool dry_run, bool move_to_trash,
                                             const std::atomic<bool>& stop_flag,
                                             const DeleteProgress& progress) {
    ProgressCounters counters(batch, progress);
    auto results = run_items(batch.entries.size(), stop_flag, [&](std::size_t i) -> DeleteItemResult {
        const ImagesEntry& entry = batch.entries[i];
        // Progress is counted when an item starts, before its outcome is known.
        counters.add(1, entry.size);
        // A dry run reports every started item as done without touching the disk.
        if (dry_run) return {true, &entry, nullptr, {}};
        return batch.kind == DeleteBatch::Kind::Folders ? remove_folder(entry, move_to_trash)
                                                        : remove_file(entry, move_to_trash);
    });
    std::vector<DeleteItemResult> out;
    // Indices skipped after a stop drop out, so the output can be shorter than the batch.
    for (auto& r : results)
        if (r) out.push_back(std::move(*r));
    return out;
}

std::vector<DeleteItemResult> hardlink_entries(const DeleteBatch& batch, bool dry_run,
                                               const std::atomic<bool>& stop_flag,
                                               const DeleteProgress& progress, const HardLinkOps& ops) {
    ProgressCounters counters(batch, progress);
    // One pair can yield several results, so they are collected per pair index; run_items' own
    // result only marks whether the pair started.
    std::vector<std::vector<DeleteItemResult>> per_pair(batch.pairs.size());
    auto ran = run_items(batch.pairs.size(), stop_flag, [&](std::size_t i) -> DeleteItemResult {
        const HardLinkPair& pair = batch.pairs[i];
        std::uint64_t bytes = 0;
        for (const auto& f : pair.files) bytes += f.size;
        counters.add(pair.files.size(), bytes);
        for (const ImagesEntry& file : pair.files) {
            if (dry_run) {
                per_pair[i].push_back({true, &file, &pair.target, {}});
                continue;
            }
            if (auto s = replace_by_hard_link(file.path, pair.target.path, ops); !s)
                per_pair[i].push_back(failed("Failed to hardlink \"" + quoted_text(pair.target.path) +
                                             "\" to \"" + quoted_text(file.path) + "\": " + s.error()));
            else
                per_pair[i].push_back({true, &file, &pair.target, {}});
        }
        // This value only signals that the pair ran; the per-file results are in per_pair[i].
        return {true, nullptr, nullptr, {}};
    });
    std::vector<DeleteItemResult> out;
    for (std::size_t i = 0; i < ran.size(); ++i)
        if (ran[i])
            for (auto& r : per_pair[i]) out.push_back(std::move(r));
    return out;
}

DeleteOutcome delete_selected_entries(DeleteBatch batch, bool dry_run, bool move_to_trash,
                                      const std::atomic<bool>& stop_flag,
                                      const std::optional<ProgressSender>& progress_sender) {
    const bool hard_links = batch.kind == DeleteBatch::Kind::HardLinks;
    const BatchTotals totals = totals_of(batch);
    PEL_LOG_INFO(kTarget, "{} {}", hard_links ? "Hardlinking" : "Deleting",
                 fmt::format("{} items, total size: {} bytes, dry_run: {}", totals.items,
                             size_text(totals.bytes), dry_run));

    std::optional<DelayedSender<ProgressRecord>> delayed;
    // Without a sender no DelayedSender exists, and the progress callable does nothing.
    if (progress_sender) delayed.emplace(*progress_sender, std::chrono::milliseconds(200));
    // Captures delayed by reference; delayed lives until this function returns, after all work has
    // finished.
    const DeleteProgress progress = [&](const ProgressRecord& r) {
        if (delayed) delayed->delayed_send(r);
    };
    const auto results = hard_links ? hardlink_entries(batch, dry_run, stop_flag, progress)
                                    : remove_entries(batch, dry_run, move_to_trash, stop_flag, progress);

    DeleteOutcome outcome;
    // Results point into batch, so the outcome copies what it needs here while batch is still
    // alive.
    for (const DeleteItemResult& r : results) {
        if (!r.done) {
            outcome.errors.push_back(r.error);
            ++outcome.failed_count;
            continue;
        }
        ++outcome.processed_count;
        // For hard links, the gained bytes are the sizes of the replaced files; in a dry run they
        // are what would be gained.
        outcome.gained_bytes += r.entry->size;
        if (dry_run)
            outcome.messages.push_back(
                hard_links ? "Would hardlink: \"" + quoted_text(r.target->path) + "\" to \"" +
                                 quoted_text(r.entry->path) + "\""
                           : "Would delete: \"" + quoted_text(r.entry->path) + "\"");
    }
    if (!dry_run)
        PEL_LOG_INFO(kTarget, "{} items {}, {} gained, {} failed to {}", outcome.processed_count,
                     hard_links ? "hardlinked" : "deleted", size_text(outcome.gained_bytes),
                     outcome.failed_count, hard_links ? "hardlink" : "delete");
    return outcome;
}

}  // namespace quillet_core
