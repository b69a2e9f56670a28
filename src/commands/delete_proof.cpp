#include "src/commands/delete_proof.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/folder_handle.h"
#include "platform/log.h"
#include "platform/trash.h"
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

RemovalResult deleted() { return {RemovalResult::Kind::Deleted, {}, {}, {}}; }
RemovalResult missing() { return {RemovalResult::Kind::Missing, {}, {}, {}}; }
RemovalResult failed(std::string_view code, std::string reason) {
    return {RemovalResult::Kind::Failed, std::string(code), std::move(reason), {}};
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

bool one_gave_no_answer(const std::vector<KeptState>& states) {
    for (const KeptState s : states)
        if (s == KeptState::NoAnswer) return true;
    return false;
}

bool one_changed(const std::vector<KeptState>& states) {
    for (const KeptState s : states)
        if (s == KeptState::Changed) return true;
    return false;
}

// The journals in use, one open file each, shared by the jobs that run at once: compacted when
// the last of them ends, as a rewrite under another job's entries would take them from it.
struct OpenJournal {
    std::optional<pel_platform::AsideJournal> journal;
    size_t users = 0;
};

std::mutex& journals_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::filesystem::path, OpenJournal>& open_journals() {
    static std::map<std::filesystem::path, OpenJournal> journals;
    return journals;
}

}  // namespace

DeleteProof::~DeleteProof() {
    if (journal_file_.empty()) return;
    for (auto& [text, prepared] : prepared_)
        if (!prepared.settled) done(prepared.entry);
    const std::lock_guard lock(journals_mutex());
    auto at = open_journals().find(journal_file_);
    if (at == open_journals().end() || --at->second.users > 0) return;
    open_journals().erase(at);
    if (auto compacted = pel_platform::compact_aside_journal(journal_file_); !compacted)
        PEL_LOG_WARN(kTarget, "delete journal {}: {}", pel_platform::utf8_lossy(journal_file_.native()),
                     compacted.error());
}

pel_platform::Status DeleteProof::record(std::span<const AsideEntry> entries) {
    const std::lock_guard lock(journals_mutex());
    if (journal_file_.empty()) {
        std::filesystem::path file = system_.journal_file();
        if (file.empty()) return pel_platform::unexpected(std::string("no data folder for the delete journal"));
        OpenJournal& open = open_journals()[file];
        if (!open.journal) {
            auto opened = pel_platform::AsideJournal::open(file);
            if (!opened) {
                if (open.users == 0) open_journals().erase(file);
                return pel_platform::unexpected("delete journal: " + opened.error());
            }
            open.journal.emplace(std::move(*opened));
        }
        ++open.users;
        journal_file_ = std::move(file);
    }
    return open_journals()[journal_file_].journal->record(entries);
}

void DeleteProof::mark_settled(const std::filesystem::path& path) {
    if (const auto at = prepared_.find(path.native()); at != prepared_.end()) at->second.settled = true;
}

void DeleteProof::done(const AsideEntry& entry) {
    if (journal_file_.empty()) return;
    const std::lock_guard lock(journals_mutex());
    open_journals()[journal_file_].journal->done(entry);
}

namespace {

// The folder as recorded: absolute, so that the replay finds it from any working folder.
std::filesystem::path recorded_folder(const std::filesystem::path& folder_path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder_path.empty() ? "." : folder_path, ec);
    return ec ? folder_path : absolute;
}

bool names_a_file(const std::filesystem::path& name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

void DeleteProof::prepare(const std::vector<std::filesystem::path>& paths) {
    std::vector<AsideEntry> entries;
    for (const std::filesystem::path& path : paths) {
        const std::filesystem::path name = path.filename();
        if (!names_a_file(name) || prepared_.contains(path.native())) continue;
        AsideEntry entry{recorded_folder(path.parent_path()), name.native(), aside_name()};
        entries.push_back(entry);
        prepared_.emplace(path.native(), Prepared{std::move(entry)});
    }
    if (entries.empty()) return;
    // Not recorded: each move records its own when it comes, and says so if it cannot.
    if (!record(entries)) prepared_.clear();
}

void DeleteProof::settle(const std::filesystem::path& path) {
    const auto at = prepared_.find(path.native());
    if (at == prepared_.end() || at->second.settled) return;
    at->second.settled = true;
    done(at->second.entry);
}

pel_platform::Expected<AsideEntry> DeleteProof::entry_for(const std::filesystem::path& path, AsideEntry wanted) {
    if (const auto at = prepared_.find(path.native()); at != prepared_.end()) {
        const AsideEntry& ready = at->second.entry;
        if (ready.folder == wanted.folder && ready.name == wanted.name) return ready;
        // Another spelling than prepared: that entry is not used.
        settle(path);
    }
    if (auto recorded = record(std::span(&wanted, 1)); !recorded) return pel_platform::unexpected(std::move(recorded).error());
    return wanted;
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
    std::string own_name = name.native();
    if (name_may_fold)
        if (auto listed = folder.listed_spelling(own_name)) own_name = std::move(*listed);
    auto recorded = entry_for(path, AsideEntry{recorded_folder(folder_path), std::move(own_name), aside_name()});
    if (!recorded)
        return failed(removal_code(permanent), removal_failure(permanent, "cannot record the move aside: " + recorded.error()));
    const AsideEntry entry = std::move(*recorded);
    const auto finish = [&] {
        done(entry);
        mark_settled(path);
    };
    if (auto moved = folder.rename_noreplace(entry.name, entry.aside); !moved) {
        finish();
        if (is_absent(moved.error())) return missing();
        return failed(removal_code(permanent), removal_failure(permanent, files::os_error_text(moved.error())));
    }
    note_own_change();
    const auto moved_entry = folder.stat_entry(entry.aside, false);

    // Back under its own name, never over another file that took it meanwhile.
    const auto put_back = [&](bool finished = true) {
        if (!folder.rename_noreplace(entry.aside, entry.name)) return false;
        note_own_change();
        if (finished) finish();
        return true;
    };
    // Left aside, and in the journal: the next start tries again.
    const auto not_put_back = [&] {
        mark_settled(path);
        PEL_LOG_ERROR(kTarget, "could not put {} back under its own name: it is {} in its folder",
                      pel_platform::utf8_lossy(path.native()), pel_platform::utf8_lossy(entry.aside));
        RemovalResult result = failed(delete_code::kNotPutBack, not_put_back_reason(entry.aside));
        result.left = entry;
        return result;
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
            if (one_gave_no_answer(aside_states))
                return failed(delete_code::kKeptCopyNoAnswer, std::string(kKeptCopyNoAnswerReason));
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
            finish();
            note_own_change();
            return deleted();
        }
        if (folder.stat_entry(entry.aside, false)) {
            if (!put_back()) return not_put_back();
        } else {
            finish();
        }
        return after_failed_removal(system_, path, delete_code::kRemoveFailed, removed.error());
    }
    // The Trash records the name the user knows: back under it, then trashed by the path, once
    // that path is seen to lead to this folder and its name to the file moved.
    // Still pending while the Trash has it: a Trash entry written for it by a process that ends
    // before the file follows is found by the replay, the file being under its own name.
    if (!put_back(/*finished=*/false)) return not_put_back();
    const auto at_name = folder.stat_entry(entry.name, false);
    if (!folder.is_at(folder_path) || !at_name || !pel_platform::same_inode(*at_name, *moved_entry)) {
        finish();
        return failed(delete_code::kPathChanged, std::string(kPathChangedReason));
    }
    const auto trashed = system_.move_to_trash(path);
    finish();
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
    if (replay->in_use) {
        PEL_LOG_WARN(kTarget, "delete journal {}: a program still ending has it open; what its delete left aside is put "
                              "back at a later start",
                     pel_platform::utf8_lossy(journal.native()));
        return;
    }
    for (const AsideEntry& entry : replay->put_back)
        PEL_LOG_WARN(kTarget, "put back under its own name after an interrupted delete: {}",
                     pel_platform::utf8_lossy((entry.folder / entry.name).native()));
    // A file the Trash was taking when the process ended, still in its folder: the Trash's entry
    // for it cannot restore anything.
    for (const AsideEntry& entry : replay->at_own_name) {
        const auto folder = pel_platform::FolderHandle::open(entry.folder);
        if (!folder) continue;
        const auto trash = pel_platform::TrashFolder::for_folder(*folder, entry.folder);
        if (trash && trash->remove_info_without_file(entry.name, entry.folder / entry.name))
            PEL_LOG_WARN(kTarget, "removed a Trash entry left without its file by an interrupted delete: {}",
                         pel_platform::utf8_lossy((trash->path() / "info" / (entry.name + ".trashinfo")).native()));
    }
    for (const pel_platform::LeftAside& left : replay->left)
        PEL_LOG_ERROR(kTarget, "could not put back {} as {} after an interrupted delete: {}",
                      pel_platform::utf8_lossy((left.entry.folder / left.entry.aside).native()),
                      pel_platform::utf8_lossy(left.entry.name), left.why);
}

}  // namespace pel_app_lib
