// Acting on found groups: removing the entries a delete method selects (permanently or to the
// Trash), or replacing files by hard links to one file of their group. Items run in parallel on
// the pool; every failure belongs to its item and the others go on. Results come back in batch
// order.
#pragma once

#include "quillet_core/src/common/progress_stop_handler.h"
#include "quillet_core/src/common/records.h"
#include "quillet_core/src/common/size_text.h"  // the sizes in the deletion's messages

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillet_core {

struct HardLinkPair {
    ImagesEntry target;              // the file that stays
    std::vector<ImagesEntry> files;  // each to become a hard link to it
};

struct DeleteBatch {
    enum class Kind { Files, Folders, HardLinks };
    Kind kind = Kind::Files;
    std::vector<ImagesEntry> entries;  // Files and Folders
    std::vector<HardLinkPair> pairs;   // HardLinks

    static DeleteBatch files(std::vector<ImagesEntry> e) { return {Kind::Files, std::move(e), {}}; }
    static DeleteBatch folders(std::vector<ImagesEntry> e) { return {Kind::Folders, std::move(e), {}}; }
    static DeleteBatch hard_links(std::vector<HardLinkPair> p) { return {Kind::HardLinks, {}, std::move(p)}; }
};

struct DeleteOutcome {
    std::vector<std::string> errors;    // failed items, in batch order
    std::vector<std::string> messages;  // dry-run lines, in batch order
    std::uint64_t processed_count = 0;
    std::uint64_t gained_bytes = 0;
    std::uint64_t failed_count = 0;
};

// The entries the method acts on, group after group. None and HardLink are broken invariants.
std::vector<ImagesEntry> select_entries_to_delete(const std::vector<std::vector<ImagesEntry>>& groups,
                                                  DeleteMethod method);

// One item's end: done (its entry, and for a hard link its pair's target) or failed (a text).
struct DeleteItemResult {
    bool done = false;
    const ImagesEntry* entry = nullptr;
    const ImagesEntry* target = nullptr;
    std::string error;
};

// The file operations of the hard-link step, each giving 0 or the errno of its failure. Tests
// put their own in between to fail or meddle at a chosen step.
struct HardLinkOps {
    // A new name for the file that `existing` leads to; never replaces anything at `new_name`.
    std::function<int(const std::filesystem::path& existing, const std::filesystem::path& new_name)> link;
    // Replaces whatever is at `to`.
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    std::function<int(const std::filesystem::path& path)> remove;

    static const HardLinkOps& system();
};

// Called with the progress record of every item (or pair) as it starts.
using DeleteProgress = std::function<void(const ProgressRecord&)>;

// The parallel jobs; items not run because of a stop have no result.
std::vector<DeleteItemResult> remove_entries(const DeleteBatch& batch, bool dry_run, bool move_to_trash,
                                             const std::atomic<bool>& stop_flag,
                                             const DeleteProgress& progress);
std::vector<DeleteItemResult> hardlink_entries(const DeleteBatch& batch, bool dry_run,
                                               const std::atomic<bool>& stop_flag,
                                               const DeleteProgress& progress,
                                               const HardLinkOps& ops = HardLinkOps::system());

// Runs the batch, its progress rate-limited to one record per 200 ms, and folds the results.
DeleteOutcome delete_selected_entries(DeleteBatch batch, bool dry_run, bool move_to_trash,
                                      const std::atomic<bool>& stop_flag,
                                      const std::optional<ProgressSender>& progress_sender);

}  // namespace quillet_core
