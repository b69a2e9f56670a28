/*
 * Carries out the proof by the act for one file of a delete: the file is moved aside in its
 * folder, or into its mount's Trash, then the moved file and its kept copies are checked, and the
 * file is kept in the Trash, removed, or put back under its own name. Each move is written to a
 * journal shared by the jobs (DeleteJournal) before it is made, so that a later start can put back
 * what an interrupted delete left aside (replay_delete_journal). A DeleteProof lives for one job.
 * Its prepare records the entries of many paths at once, remove takes one entry per path, and its
 * destructor marks the entries no move took as done and releases the journal. Folders, their
 * volumes and each mount's Trash are looked up once per job and kept in its maps.
 */
#include "src/commands/delete_proof.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/aside_name.h"
#include "platform/descriptor.h"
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

// The fourth member is the entry left aside; these helpers leave it empty, and only the
// not-put-back case in remove fills it.
RemovalResult deleted() { return {RemovalResult::Kind::Deleted, {}, {}, {}}; }
RemovalResult missing() { return {RemovalResult::Kind::Missing, {}, {}, {}}; }
RemovalResult failed(std::string_view code, std::string reason) {
    return {RemovalResult::Kind::Failed, std::string(code), std::move(reason), {}};
}

// An error counts as the file being gone only when presence_after_stat_error judges it Absent; any
// other error makes the path `failed` as one that cannot be compared.
bool is_absent(int error_number) { return presence_after_stat_error(error_number) == Presence::Absent; }

// The kept copies after the file was moved aside and put back again: one that fell with the move
// and stands again with the put back was the file itself.
bool came_back(const std::vector<KeptState>& aside, const std::vector<KeptState>& back) {
    // Compared index by index over the shorter list. For example, aside {Gone} and back {Stands}:
    // the only kept copy vanished with the move and stood again after the put back, so it was a
    // second path to the moved file and no copy. A copy Changed aside and Stands back counts the
    // same way.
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

// False on an empty list, like one_stands.
bool one_is(const std::vector<KeptState>& states, KeptState state) {
    for (const KeptState s : states)
        if (s == state) return true;
    return false;
}

}  // namespace

// ---- The journal ---------------------------------------------------------------------------------

struct DeleteJournal::Open {
    // Opened once per journal file and shared by every job that began on it.
    pel_platform::AsideJournal journal;
    // The jobs between their begin and release; the journal is compacted and closed when this
    // falls to zero.
    size_t users = 0;
};

DeleteJournal::DeleteJournal() = default;
DeleteJournal::~DeleteJournal() = default;

// Only the first begin on a file opens it, and later ones share it. Each success adds one user,
// which release must take back.
pel_platform::Status DeleteJournal::begin(const std::filesystem::path& file) {
    const std::lock_guard lock(mutex_);
    auto& open = open_[file];
    if (!open) {
        auto opened = pel_platform::AsideJournal::open(file);
        if (!opened) {
            // The slot that operator[] made is removed. Without this, record, trashing and done
            // would find the key with no journal behind it.
            open_.erase(file);
            return pel_platform::unexpected("delete journal: " + opened.error());
        }
        open = std::make_unique<Open>(Open{std::move(*opened), 0});
    }
    ++open->users;
    return {};
}

// Refused with "not open" when no begin holds the file. The lock is held while the journal writes,
// so the records of jobs sharing it never interleave.
pel_platform::Status DeleteJournal::record(const std::filesystem::path& file, std::span<const AsideEntry* const> entries) {
    const std::lock_guard lock(mutex_);
    const auto at = open_.find(file);
    if (at == open_.end()) return pel_platform::unexpected(std::string("delete journal: not open"));
    return at->second->journal.record(entries);
}

// On a journal not open, this and done do nothing.
void DeleteJournal::trashing(const std::filesystem::path& file, const AsideEntry& entry) {
    const std::lock_guard lock(mutex_);
    if (const auto at = open_.find(file); at != open_.end()) at->second->journal.trashing(entry);
}

void DeleteJournal::done(const std::filesystem::path& file, const AsideEntry& entry) {
    const std::lock_guard lock(mutex_);
    if (const auto at = open_.find(file); at != open_.end()) at->second->journal.done(entry);
}

void DeleteJournal::release(const std::filesystem::path& file) {
    const std::lock_guard lock(mutex_);
    const auto at = open_.find(file);
    if (at == open_.end()) return;
    // Other jobs still hold it: only the count falls.
    if (--at->second->users > 0) return;
    // The last job: the journal holds only what still needs a replay, unless another open has it.
    if (auto compacted = at->second->journal.compact(); !compacted)
        PEL_LOG_WARN(kTarget, "delete journal {}: {}", pel_platform::utf8_lossy(file.native()), compacted.error());
    open_.erase(at);
}

// Distinct within the process through the counter and across processes through the pid; the steady
// clock's count is passed as well.
std::string DeleteJournal::aside_name() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return pel_platform::aside_name(uint64_t(::getpid()), count_.fetch_add(1), uint64_t(now));
}

// ---- The proof -----------------------------------------------------------------------------------

DeleteProof::~DeleteProof() {
    // A job that never recorded anything never began the journal, so it has nothing to mark or
    // release.
    if (journal_file_.empty()) return;
    // A prepared entry no move took was never acted on; marking it done keeps the compaction at
    // the last release from keeping it for a replay.
    for (auto& [text, prepared] : prepared_)
        if (!prepared.taken) journal_.done(journal_file_, prepared.entry);
    journal_.release(journal_file_);
}

// Journal steps of a move, passed on only once this job has a journal open; before that, nothing
// is written.
void DeleteProof::ToJournal::trashing(const AsideEntry& entry) {
    if (!proof.journal_file_.empty()) proof.journal_.trashing(proof.journal_file_, entry);
}

void DeleteProof::ToJournal::done(const AsideEntry& entry) {
    if (!proof.journal_file_.empty()) proof.journal_.done(proof.journal_file_, entry);
}

pel_platform::Status DeleteProof::record(std::span<const AsideEntry* const> entries) {
    // The journal is begun lazily, at the first record of the job, and kept until the destructor.
    if (journal_file_.empty()) {
        // A journal refused once is refused for the whole job: its lock is not waited for again.
        if (!journal_refusal_.empty()) return pel_platform::unexpected(journal_refusal_);
        std::filesystem::path file = system_.journal_file();
        // An empty journal_file() from the system means no data folder; every record is then
        // refused, and so is every move.
        if (file.empty()) return pel_platform::unexpected(std::string("no data folder for the delete journal"));
        if (auto begun = journal_.begin(file); !begun) {
            journal_refusal_ = begun.error();
            return begun;
        }
        journal_file_ = std::move(file);
    }
    return journal_.record(journal_file_, entries);
}

namespace {

// The folder as recorded: absolute, so that the replay finds it from any working folder.
std::filesystem::path recorded_folder(const std::filesystem::path& folder_path) {
    // An empty parent stands for the working folder: "a.jpg" is recorded under absolute("."). When
    // absolute fails, the text is kept as given.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder_path.empty() ? "." : folder_path, ec);
    return ec ? folder_path : absolute;
}

// "/x/" has an empty file name and "/x/." one of "."; neither names a file that can be moved by
// name in its folder.
bool names_a_file(const std::filesystem::path& name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

// Without a held handle, a folder already identified this job is reused without any system call.
// Otherwise the folder is opened, or the held one is used, and stat'd afresh. The result is null
// when it cannot be opened or stat'd.
const DeleteProof::Folder* DeleteProof::folder_of(const std::filesystem::path& folder_path, const FolderHandle* held) {
    if (held == nullptr) {
        if (const auto at = folders_.find(folder_path.native()); at != folders_.end() && at->second->volume)
            return at->second.get();
    }
    std::optional<FolderHandle> opened;
    if (held == nullptr) {
        auto at = FolderHandle::open(folder_path);
        if (!at) return nullptr;
        opened.emplace(std::move(*at));
        held = &*opened;
    }
    struct stat st {};
    if (::fstat(held->fd(), &st) != 0) return nullptr;
    return folder_seen(folder_path, st, held->fd());
}

const DeleteProof::Folder* DeleteProof::folder_seen(const std::filesystem::path& folder_path, const struct stat& st,
                                                   int folder_fd) {
    // Keyed by the path text as received, while `text` holds the absolute form the journal
    // records.
    auto& folder = folders_[folder_path.native()];
    if (!folder) {
        folder = std::make_unique<Folder>();
        folder->text = recorded_folder(folder_path).native();
    }
    // Found once a job, and again when the path leads to another folder now (a link re-pointed).
    if (!folder->volume || folder->volume->device != uint64_t(st.st_dev) ||
        folder->volume->folder_inode != uint64_t(st.st_ino)) {
        // The host's mount sources are read once per job, at the first folder identified.
        if (!mounts_) mounts_.emplace(pel_platform::MountSources::host());
        folder->volume = std::make_shared<const pel_platform::AsideVolume>(mounts_->identify(folder_fd, st));
        folder->canonical.clear();
    }
    return folder.get();
}

void DeleteProof::prepare(const std::vector<std::filesystem::path>& paths, const BoundedLook& bounded) {
    std::vector<const AsideEntry*> entries;  // in the map, whose nodes stay put
    prepared_.reserve(prepared_.size() + paths.size());
    // The paths of one folder that come one after another are looked at by one bounded call, its
    // folder the first time the job meets it: a call costs a hand-over to another thread. A call
    // gives up its run after a slice, well within the bound, so that a slow volume that answers is
    // never taken for one that does not.
    constexpr auto kSlice = std::chrono::milliseconds(50);
    // Shared with the bounded task by pointer, so a look that still runs after the call gave up
    // writes into memory it owns.
    struct Look {
        bool folder_seen = false;
        struct stat folder {};
        std::optional<FolderHandle> held;  // for what its volume tells of itself
        std::vector<std::optional<struct stat>> files;  // of the run's paths, as far as it came
    };
    std::vector<std::filesystem::path> run;
    const auto look_at_run = [&] {
        const std::filesystem::path folder_path = run.front().parent_path();
        // Index into `run` of the first path not yet looked at; each bounded call goes on from it.
        size_t done = 0;
        while (done < run.size()) {
            const auto known = folders_.find(folder_path.native());
            const bool ask_folder = known == folders_.end() || !known->second->volume;
            auto look = std::make_shared<Look>();
            // A copy of the paths still to look at, owned by the task for the same reason as
            // `look`.
            auto rest = std::make_shared<const std::vector<std::filesystem::path>>(run.begin() + long(done), run.end());
            const bool answered = bounded(rest->front(), [look, folder_path, rest, ask_folder, kSlice] {
                const auto until = std::chrono::steady_clock::now() + kSlice;
                if (ask_folder) {
                    auto at = FolderHandle::open(folder_path);
                    look->folder_seen = at && ::fstat(at->fd(), &look->folder) == 0;
                    if (look->folder_seen) look->held.emplace(std::move(*at));
                }
                for (const std::filesystem::path& path : *rest) {
                    struct stat st {};
                    look->files.push_back(::lstat(path.c_str(), &st) == 0 ? std::optional(st) : std::nullopt);
                    // Checked after each path, so every call looks at least at one path before it
                    // gives up its run.
                    if (std::chrono::steady_clock::now() >= until) break;
                }
            });
            // Not answered: the rest of the run is recorded when each path comes.
            if (!answered) return;
            // An asked folder is identified from what the task found; one known before is reused
            // as it is.
            const Folder* folder = ask_folder ? (look->folder_seen ? folder_seen(folder_path, look->folder, look->held->fd())
                                                                   : nullptr)
                                              : known->second.get();
            // The folder cannot be identified: the rest of the run stays unprepared, and each move
            // records its own entry.
            if (folder == nullptr) return;
            for (size_t i = 0; i < look->files.size(); ++i) {
                const std::filesystem::path& path = (*rest)[i];
                // A path that lstat could not see gets no entry here.
                if (!look->files[i]) continue;
                // A path given twice in one run is emplaced once; `fresh` keeps its entry from
                // being recorded twice.
                const auto [at, fresh] = prepared_.emplace(
                    path.native(), Prepared{AsideEntry{folder->text, path.filename().native(), journal_.aside_name(),
                                                       folder->volume, pel_platform::aside_file_of(*look->files[i])}});
                if (fresh) entries.push_back(&at->second.entry);
            }
            // For example, in a run of 300 paths whose first call got through 120 before its slice
            // ended, the next call starts at 120. The floor of one keeps the loop moving.
            done += std::max<size_t>(look->files.size(), 1);
        }
    };
    for (const std::filesystem::path& path : paths) {
        if (!names_a_file(path.filename()) || prepared_.contains(path.native())) continue;
        // A run holds adjacent paths of one folder only. a/1, b/2, a/3 makes three runs, but
        // folder a is asked only in the first.
        if (!run.empty() && run.front().parent_path() != path.parent_path()) {
            look_at_run();
            run.clear();
        }
        run.push_back(path);
    }
    if (!run.empty()) look_at_run();
    if (entries.empty()) return;
    // Not recorded: each move records its own when it comes, and says so if it cannot.
    if (!record(entries)) prepared_.clear();
}

// Nothing happens for a path not prepared or already taken. Otherwise its entry is marked taken
// and reported done, so no replay acts on a move never made.
void DeleteProof::done(const std::filesystem::path& path) {
    const auto at = prepared_.find(path.native());
    if (at == prepared_.end() || at->second.taken) return;
    at->second.taken = true;
    way_journal_.done(at->second.entry);
}

// A prepared entry is used only when its folder text, name spelling, file identity and volume all
// match what stands now. A file replaced since prepare has another AsideFile and gets a fresh
// entry recorded.
pel_platform::Expected<AsideEntry> DeleteProof::entry_for(const std::filesystem::path& path, const Folder& folder,
                                                          std::string own_name, const struct stat& now) {
    const pel_platform::AsideFile file = pel_platform::aside_file_of(now);
    if (const auto at = prepared_.find(path.native()); at != prepared_.end() && !at->second.taken) {
        const AsideEntry& ready = at->second.entry;
        if (ready.folder == folder.text && ready.name == own_name && ready.file == file &&
            ready.volume && *ready.volume == *folder.volume) {
            at->second.taken = true;
            return ready;
        }
        // Another spelling or another file than prepared: that move is never made.
        done(path);
    }
    // Recorded before the move; when recording fails, the move is refused.
    AsideEntry wanted{folder.text, std::move(own_name), journal_.aside_name(), folder.volume, file};
    const AsideEntry* one = &wanted;
    if (auto recorded = record(std::span(&one, 1)); !recorded) return pel_platform::unexpected(std::move(recorded).error());
    return wanted;
}

const pel_platform::TrashFolder* DeleteProof::trash_for(const Folder& const_folder, const FolderHandle& held,
                                                         const std::filesystem::path& for_file, std::string& refusal) {
    // Only the cached canonical path is written through this, and folder_seen clears it when the
    // folder changes.
    Folder& folder = const_cast<Folder&>(const_folder);
    if (folder.canonical.empty()) {
        std::error_code ec;
        folder.canonical = std::filesystem::canonical(std::filesystem::path(folder.text), ec);
        if (ec) folder.canonical = folder.text;
    }
    // One Trash per mount, held for the job: a folder of its own each would hold two descriptors
    // per folder.
    struct statx sx {};
    // When the mount id is unknown, the key's second part is 0, so every mount of that device
    // shares one Trash. For example, device 2049 and mount 37 give the key "2049:37".
    const bool mount_known =
        ::statx(held.fd(), "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID);
    const std::string key = fmt::format("{}:{}", folder.volume->device, mount_known ? sx.stx_mnt_id : 0);
    auto& trash = trashes_[key];
    // A refusal is cached as well: later files of that mount get the same error without a new
    // search.
    if (!trash) trash.emplace(trash_for_folder(held, folder.canonical, for_file));
    if (*trash) return &**trash;
    refusal = trash->error();
    return nullptr;
}

// Each step that finds the file absent answers `missing`. Each refusal after the move first puts
// the file back, through `refused`. Checkpoints come in the order BeforeAside, Aside,
// BeforeRemoval.
RemovalResult DeleteProof::remove(const std::filesystem::path& path, const files::FileStat& at_scan,
                                  const LookAtKept& kept, bool permanent, bool name_may_fold) {
    const std::filesystem::path name = path.filename();
    if (!names_a_file(name))
        return failed(delete_code::kCannotCompare, cannot_compare_reason("the path names no file in a folder"));
    const std::filesystem::path folder_path = path.parent_path();
    auto opened = FolderHandle::open(folder_path, *system_.calls);
    if (!opened) {
        if (is_absent(opened.error())) return missing();
        return failed(delete_code::kCannotCompare, cannot_compare_reason(files::os_error_text(opened.error())));
    }
    const FolderHandle folder = std::move(*opened);
    // The file the entry leads to, held: the change time each act leaves on it is the job's own.
    const pel_platform::Descriptor file(::openat(folder.fd(), name.c_str(), O_PATH | O_CLOEXEC));
    if (!file) {
        const int error = errno;
        if (is_absent(error)) return missing();
        return failed(delete_code::kCannotCompare, cannot_compare_reason(files::os_error_text(error)));
    }
    // Past the caches: what a later look will find, not what the kernel made up meanwhile.
    const auto note_own_change = [&] {
        if (const auto st = fresh_stat(file.get(), "")) own_.note(*st);
    };
    {
        struct stat st {};
        // Compared with the scan before anything moves. A file that changed is refused here and
        // stays in place.
        if (::fstat(file.get(), &st) != 0)
            return failed(delete_code::kCannotCompare, cannot_compare_reason(files::os_error_text(errno)));
        if (!is_scan_version(at_scan, st, own_))
            return failed(delete_code::kChangedSinceScan, std::string(kChangedSinceScanReason));
    }

    system_.checkpoint(DeleteStep::BeforeAside, path);
    std::string own_name = name.native();
    // The spelling the folder itself lists replaces the received one, so the entry and any put
    // back use the name as it stands on the volume.
    if (name_may_fold)
        if (auto listed = folder.listed_spelling(own_name)) own_name = std::move(*listed);
    const Folder* held_folder = folder_of(folder_path, &folder);
    // The entry as the folder shows it, links not followed; its identity goes into the journal
    // entry.
    const auto own_entry = folder.stat_entry(own_name, false);
    if (!own_entry) {
        if (is_absent(own_entry.error())) return missing();
        return failed(delete_code::kCannotCompare, cannot_compare_reason(files::os_error_text(own_entry.error())));
    }
    if (held_folder == nullptr)
        return failed(delete_code::kNotMovedAside, not_moved_aside_reason("its folder cannot be identified"));
    // The Trash, found before anything moves; the path it records must lead to this folder still.
    const pel_platform::TrashFolder* trash = nullptr;
    std::filesystem::path own_path;
    if (!permanent) {
        std::string refusal;
        trash = trash_for(*held_folder, folder, path, refusal);
        if (trash == nullptr) return failed(trash_failure_code(refusal), refusal);
        // The folder held must still be the one at the received path and at its canonical path,
        // because the Trash records `own_path`. A folder renamed or a link re-pointed since it was
        // opened is refused here.
        if (!folder.is_at(folder_path) || !folder.is_at(held_folder->canonical))
            return failed(delete_code::kPathChanged, std::string(kPathChangedReason));
        own_path = held_folder->canonical / own_name;
    }
    auto recorded = entry_for(path, *held_folder, std::move(own_name), *own_entry);
    if (!recorded)
        return failed(delete_code::kNotMovedAside, not_moved_aside_reason("cannot record the move aside: " + recorded.error()));
    pel_platform::WayOut way(folder, std::move(*recorded), way_journal_);
    const AsideEntry& entry = way.entry();

    if (permanent) {
        // A failed move is a failure only while the file is still in place. When the state shows
        // it moved, the checks below run as after a success.
        if (auto moved = way.move_aside(); !moved && way.state() == pel_platform::WayState::InPlace) {
            if (is_absent(moved.error())) return missing();
            return failed(delete_code::kNotMovedAside, not_moved_aside_reason(files::os_error_text(moved.error())));
        }
    } else if (auto moved = way.move_to_trash(*trash, own_path); !moved && way.state() == pel_platform::WayState::InPlace) {
        const pel_platform::TrashStepFailure& failure = moved.error();
        // Only a failure of the move itself, with the file absent, means the file is gone.
        if (failure.step == pel_platform::TrashStepFailure::Move && is_absent(failure.error)) return missing();
        PEL_LOG_WARN(kTarget, "the Trash {} refused {}: {}", pel_platform::utf8_lossy(trash->path().native()),
                     pel_platform::utf8_lossy(path.native()), files::os_error_text(failure.error));
        return failure.step == pel_platform::TrashStepFailure::Info
                   ? failed(delete_code::kTrashEntryFailed, trash_entry_failed_reason(files::os_error_text(failure.error)))
                   : failed(delete_code::kTrashMoveFailed, trash_move_failed_reason(files::os_error_text(failure.error)));
    }
    note_own_change();
    // Where the file is now: aside in its folder, or in the Trash's files/.
    const FolderHandle& holder = way.holder();
    const std::string held_name = way.held_name();
    // Taken right after the move; the later look compares it with the entry found then.
    const auto moved_entry = holder.stat_entry(held_name, false);

    // Left aside (or in the Trash), and said where it is.
    const auto not_put_back = [&] {
        if (!way.in_trash()) {
            PEL_LOG_ERROR(kTarget, "could not put {} back under its own name: it is {} in its folder",
                          pel_platform::utf8_lossy(path.native()), pel_platform::utf8_lossy(entry.aside));
            RemovalResult result = failed(delete_code::kNotPutBack, not_put_back_reason(entry.aside));
            result.left = entry;
            return result;
        }
        PEL_LOG_ERROR(kTarget, "could not put {} back under its own name: it is {} in the Trash {}",
                      pel_platform::utf8_lossy(path.native()), pel_platform::utf8_lossy(way.trash_name()),
                      pel_platform::utf8_lossy(trash->path().native()));
        return failed(delete_code::kLeftInTrash, left_in_trash_reason(way.trash_name()));
    };
    // Back under its own name, never over another file that took it meanwhile; the change time
    // that leaves is the program's own.
    const auto put_back = [&] {
        if (!way.put_back()) return false;
        note_own_change();
        if (const auto back = fresh_stat(folder.fd(), entry.name.c_str())) own_.note(*back);
        return true;
    };
    const auto refused = [&](std::string_view code, std::string reason) {
        if (!put_back()) return not_put_back();
        return failed(code, std::move(reason));
    };

    // What the move took is the file the scan compared: the plain rename of a volume without the
    // no-replace flag moves whatever holds the name in that moment (a new version saved over it).
    {
        // Links followed, as the file was held and as the scan saw it.
        struct stat held_now {};
        // The inode is compared only where the volume's numbers are stable. Elsewhere it is enough
        // that both looks succeed.
        const bool numbers_kept = entry.volume && entry.volume->stable;
        const auto moved_file = holder.stat_entry(held_name, true);
        const bool same = moved_entry && moved_file && ::fstat(file.get(), &held_now) == 0 &&
                          (!numbers_kept || pel_platform::same_inode(*moved_file, held_now));
        // A volume may show the moved name's change time apart from the held file's, and past its
        // caches another one again.
        if (same) {
            own_.note(*moved_file);
            if (const auto fresh = fresh_stat(holder.fd(), held_name.c_str())) own_.note(*fresh);
        }
        if (!same || !is_scan_version(at_scan, *moved_file, own_))
            return refused(delete_code::kChangedSinceScan, std::string(kChangedSinceScanReason));
    }

    system_.checkpoint(DeleteStep::Aside, path);
    // An empty LookAtKept skips the kept-copy check.
    if (kept) {
        // Looked at while the file is away, so a kept copy that is the file itself shows Gone or
        // Changed instead of Stands.
        const std::vector<KeptState> aside_states = kept();
        // No copy stands: the file is put back first, and the code is then chosen in this order:
        // no answer, same file twice (looked at again after the put back), changed, gone. An empty
        // list ends as gone.
        if (!one_stands(aside_states)) {
            if (!put_back()) return not_put_back();
            if (one_is(aside_states, KeptState::NoAnswer))
                return failed(delete_code::kKeptCopyNoAnswer, std::string(kKeptCopyNoAnswerReason));
            if (came_back(aside_states, kept()))
                return failed(delete_code::kSameFileTwice, std::string(kSameFileTwiceReason));
            if (one_is(aside_states, KeptState::Changed))
                return failed(delete_code::kKeptCopyChanged, std::string(kKeptPhotoChangedReason));
            return failed(delete_code::kKeptCopyGone, std::string(kKeptPhotoGoneReason));
        }
    }
    // The moved file, looked at after the kept copy: still the entry moved, and the scan's file.
    const auto moved_now = holder.stat_entry(held_name, false);
    // The moved name must still hold the same inode as right after the move, and its content must
    // still be the scan's; otherwise the file is put back.
    if (!moved_entry || !moved_now || !pel_platform::same_inode(*moved_entry, *moved_now) ||
        compare_entry(holder, held_name, at_scan, own_).state != SinceScan::Unchanged)
        return refused(delete_code::kPathChanged, std::string(kPathChangedReason));

    system_.checkpoint(DeleteStep::BeforeRemoval, path);
    if (!permanent) {
        // In the Trash, the move is the removal.
        way.keep_in_trash();
        return deleted();
    }
    const auto removed = way.remove();
    if (removed) {
        note_own_change();
        return deleted();
    }
    // The removal failed but the way reports the file removed, so it counts as gone.
    if (way.state() == pel_platform::WayState::Removed) return missing();
    return refused(delete_code::kRemoveFailed, files::os_error_text(removed.error()));
}

// Puts back what an interrupted delete left aside. An empty journal path yields an empty result,
// and a failed replay is logged and yields one as well.
JournalReplay replay_delete_journal(const std::filesystem::path& journal, std::chrono::milliseconds per_entry_bound) {
    JournalReplay out;
    if (journal.empty()) return out;
    const auto replay = pel_platform::replay_aside_journal(journal, per_entry_bound);
    if (!replay) {
        PEL_LOG_ERROR(kTarget, "delete journal {}: {}", pel_platform::utf8_lossy(journal.native()), replay.error());
        return out;
    }
    // Another process still holds the journal: nothing is replayed now, and `in_use` tells the
    // caller.
    if (replay->in_use) {
        PEL_LOG_WARN(kTarget, "delete journal {}: a program still ending has it open; what its delete left aside is put "
                              "back at a later start",
                     pel_platform::utf8_lossy(journal.native()));
        out.in_use = true;
        return out;
    }
    // Logs the file as it lies: the caller gives the own name, or the aside name for files left
    // aside.
    const auto path_of = [](const AsideEntry& e, const std::string& name) {
        return pel_platform::utf8_lossy((std::filesystem::path(e.folder) / name).native());
    };
    for (const AsideEntry& entry : replay->put_back)
        PEL_LOG_WARN(kTarget, "put back under its own name after an interrupted delete: {}", path_of(entry, entry.name));
    for (const AsideEntry& entry : replay->info_removed)
        PEL_LOG_WARN(kTarget, "removed a Trash entry left without its file by an interrupted delete: {}",
                     path_of(entry, entry.name));
    for (const AsideEntry& entry : replay->ignored)
        PEL_LOG_WARN(kTarget, "delete journal {}: ignored an entry the program did not write ({} in {})",
                     pel_platform::utf8_lossy(journal.native()), pel_platform::utf8_lossy(entry.aside),
                     pel_platform::utf8_lossy(entry.folder));
    for (const pel_platform::LeftAside& left : replay->left)
        PEL_LOG_ERROR(kTarget, "could not put back {} as {} after an interrupted delete: {}",
                      path_of(left.entry, left.entry.aside), pel_platform::utf8_lossy(left.entry.name), left.why);
    // Only the files that could not be put back go to the caller; the other outcomes are only
    // logged.
    out.left = replay->left;
    return out;
}

}  // namespace pel_app_lib
