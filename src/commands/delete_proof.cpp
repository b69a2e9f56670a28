#include "src/commands/delete_proof.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "platform/folder_handle.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "src/commands/delete_report.h"
#include "src/commands/presence.h"

namespace pel_app_lib {
namespace {

namespace files = pel_platform::files;
using pel_platform::AsideEntry;
using pel_platform::FolderHandle;

constexpr std::string_view kTarget = "pel_app_lib::commands";

// A descriptor closed when it goes; -1 holds none.
struct HeldFile {
    explicit HeldFile(int descriptor) : fd(descriptor) {}
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() {
        if (fd >= 0) ::close(fd);
    }
    const int fd;
};

RemovalResult deleted() { return {RemovalResult::Kind::Deleted, {}, {}}; }
RemovalResult missing() { return {RemovalResult::Kind::Missing, {}, {}}; }
RemovalResult failed(std::string_view code, std::string reason) {
    return {RemovalResult::Kind::Failed, std::string(code), std::move(reason)};
}

// A name of ours that no other move has: the process, a count and the time.
std::string aside_name() {
    static std::atomic<uint64_t> count{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return fmt::format(".pelisto-aside-{}-{}-{:x}", ::getpid(), count.fetch_add(1), uint64_t(now));
}

std::string_view removal_code(bool permanent) {
    return permanent ? delete_code::kRemoveFailed : delete_code::kTrashFailed;
}

// The text of a failure of the step before the removal, as the removal's own failure reads.
std::string removal_failure(bool permanent, const std::string& error) {
    return permanent ? error : "Cannot move to trash: " + error;
}

bool is_absent(int error_number) { return presence_after_stat_error(error_number) == Presence::Absent; }

// After a removal or a trash that failed: gone when the file is no longer there.
RemovalResult after_failed_removal(const DeleteSystem& system, const std::filesystem::path& path,
                                   std::string_view code, const std::string& error) {
    if (system.probe(path) == Presence::Absent) return missing();
    return failed(code, error);
}

// The kept copies after the file was moved aside and put back again: one that fell with the move
// and stands again with the put back was the file itself.
bool came_back(const std::vector<KeptState>& aside, const std::vector<KeptState>& back) {
    for (size_t i = 0; i < aside.size() && i < back.size(); ++i) {
        if (aside[i] == KeptState::Gone && back[i] != KeptState::Gone) return true;
        if (aside[i] == KeptState::Changed && back[i] == KeptState::Stands) return true;
    }
    return false;
}

bool one_stands(const std::vector<KeptState>& states) {
    for (const KeptState s : states)
        if (s == KeptState::Stands) return true;
    return false;
}

bool one_changed(const std::vector<KeptState>& states) {
    for (const KeptState s : states)
        if (s == KeptState::Changed) return true;
    return false;
}

}  // namespace

DeleteProof::~DeleteProof() {
    if (!journal_) return;
    const std::filesystem::path file = journal_->file();
    journal_.reset();
    if (auto compacted = pel_platform::compact_aside_journal(file); !compacted)
        PEL_LOG_WARN(kTarget, "delete journal {}: {}", pel_platform::utf8_lossy(file.native()), compacted.error());
}

pel_platform::Status DeleteProof::record(const AsideEntry& entry) {
    if (!journal_) {
        const std::filesystem::path file = system_.journal_file();
        if (file.empty()) return pel_platform::unexpected(std::string("no data folder for the delete journal"));
        auto opened = pel_platform::AsideJournal::open(file);
        if (!opened) return pel_platform::unexpected("delete journal: " + opened.error());
        journal_.emplace(std::move(*opened));
    }
    return journal_->record(entry);
}

void DeleteProof::done(const AsideEntry& entry) {
    if (journal_) journal_->done(entry);
}

RemovalResult DeleteProof::remove(const std::filesystem::path& path, const files::FileStat& at_scan,
                                  const LookAtKept& kept, bool permanent, bool name_may_fold) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return failed(delete_code::kCannotCompare, cannot_compare_reason("the path names no file in a folder"));
    const std::filesystem::path folder_path = path.parent_path();
    auto opened = FolderHandle::open(folder_path);
    if (!opened) {
        if (is_absent(opened.error())) return missing();
        return failed(delete_code::kCannotCompare, cannot_compare_reason(files::os_error_text(opened.error())));
    }
    const FolderHandle folder = std::move(*opened);
    // The file the entry leads to, held: the change time each act leaves on it is the job's own.
    const HeldFile file(::openat(folder.fd(), name.c_str(), O_PATH | O_CLOEXEC));
    if (file.fd < 0) {
        const int error = errno;
        if (is_absent(error)) return missing();
        return failed(delete_code::kCannotCompare, cannot_compare_reason(files::os_error_text(error)));
    }
    const auto note_own_change = [&] {
        struct stat st {};
        if (::fstat(file.fd, &st) == 0) own_.note(st);
    };
    {
        struct stat st {};
        if (::fstat(file.fd, &st) != 0)
            return failed(delete_code::kCannotCompare, cannot_compare_reason(files::os_error_text(errno)));
        if (!is_scan_version(at_scan, st, own_))
            return failed(delete_code::kChangedSinceScan, std::string(kChangedSinceScanReason));
    }

    system_.checkpoint(DeleteStep::BeforeAside, path);
    std::error_code ec;
    const std::filesystem::path absolute_folder = std::filesystem::absolute(folder_path.empty() ? "." : folder_path, ec);
    std::string own_name = name.native();
    if (name_may_fold)
        if (auto listed = folder.listed_spelling(own_name)) own_name = std::move(*listed);
    const AsideEntry entry{ec ? folder_path : absolute_folder, std::move(own_name), aside_name()};
    if (auto recorded = record(entry); !recorded)
        return failed(removal_code(permanent), removal_failure(permanent, "cannot record the move aside: " + recorded.error()));
    if (auto moved = folder.rename_noreplace(entry.name, entry.aside); !moved) {
        done(entry);
        if (is_absent(moved.error())) return missing();
        return failed(removal_code(permanent), removal_failure(permanent, files::os_error_text(moved.error())));
    }
    note_own_change();
    const auto moved_entry = folder.stat_entry(entry.aside, false);

    // Back under its own name, never over another file that took it meanwhile.
    const auto put_back = [&] {
        if (!folder.rename_noreplace(entry.aside, entry.name)) return false;
        note_own_change();
        done(entry);
        return true;
    };
    // Left aside, and in the journal: the next start tries again.
    const auto not_put_back = [&] {
        PEL_LOG_ERROR(kTarget, "could not put {} back under its own name: it is {} in its folder",
                      pel_platform::utf8_lossy(path.native()), pel_platform::utf8_lossy(entry.aside));
        return failed(delete_code::kNotPutBack, not_put_back_reason(entry.aside));
    };
    const auto refused = [&](std::string_view code, std::string reason) {
        if (!put_back()) return not_put_back();
        return failed(code, std::move(reason));
    };

    system_.checkpoint(DeleteStep::Aside, path);
    if (kept) {
        const std::vector<KeptState> aside_states = kept();
        if (!one_stands(aside_states)) {
            if (!put_back()) return not_put_back();
            if (came_back(aside_states, kept()))
                return failed(delete_code::kSameFileTwice, std::string(kSameFileTwiceReason));
            if (one_changed(aside_states))
                return failed(delete_code::kKeptCopyChanged, std::string(kKeptPhotoChangedReason));
            return failed(delete_code::kKeptCopyGone, std::string(kKeptPhotoGoneReason));
        }
    }
    // The moved file, looked at after the kept copy: still the entry moved, and the scan's file.
    const auto moved_now = folder.stat_entry(entry.aside, false);
    if (!moved_entry || !moved_now || !pel_platform::same_inode(*moved_entry, *moved_now) ||
        compare_entry(folder, entry.aside, at_scan, own_).state != SinceScan::Unchanged)
        return refused(delete_code::kPathChanged, std::string(kPathChangedReason));

    system_.checkpoint(DeleteStep::BeforeRemoval, path);
    if (permanent) {
        const auto removed = system_.remove_permanently(folder.entry_path(entry.aside));
        if (removed) {
            done(entry);
            note_own_change();
            return deleted();
        }
        if (folder.stat_entry(entry.aside, false)) {
            if (!put_back()) return not_put_back();
        } else {
            done(entry);
        }
        return after_failed_removal(system_, path, delete_code::kRemoveFailed, removed.error());
    }
    // The Trash records the name the user knows: back under it, then trashed by the path, once
    // that path is seen to lead to this folder and its name to the file moved.
    if (!put_back()) return not_put_back();
    const auto at_name = folder.stat_entry(entry.name, false);
    if (!folder.is_at(folder_path) || !at_name || !pel_platform::same_inode(*at_name, *moved_entry))
        return failed(delete_code::kPathChanged, std::string(kPathChangedReason));
    const auto trashed = system_.move_to_trash(path);
    if (!trashed) return after_failed_removal(system_, path, trash_failure_code(trashed.error()), trashed.error());
    note_own_change();
    return deleted();
}

void replay_delete_journal(const std::filesystem::path& journal) {
    if (journal.empty()) return;
    const auto replay = pel_platform::replay_aside_journal(journal);
    if (!replay) {
        PEL_LOG_ERROR(kTarget, "delete journal {}: {}", pel_platform::utf8_lossy(journal.native()), replay.error());
        return;
    }
    for (const AsideEntry& entry : replay->put_back)
        PEL_LOG_WARN(kTarget, "put back under its own name after an interrupted delete: {}",
                     pel_platform::utf8_lossy((entry.folder / entry.name).native()));
    for (const pel_platform::LeftAside& left : replay->left)
        PEL_LOG_ERROR(kTarget, "could not put back {} as {} after an interrupted delete: {}",
                      pel_platform::utf8_lossy((left.entry.folder / left.entry.aside).native()),
                      pel_platform::utf8_lossy(left.entry.name), left.why);
}

}  // namespace pel_app_lib
