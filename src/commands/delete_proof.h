// The proof a deletion makes by the act before it removes a file. No number tells whether two
// paths are one file (one share mounted twice, another letter case on a case-insensitive volume,
// volumes that renumber their inodes), so the file is first moved, and the copy its group keeps is
// looked at then: a kept copy that vanished or changed with the move was the file itself. To the
// Trash the file moves once, straight into its volume's Trash under its own name, and is checked
// there; for good (a share, a volume without a Trash) it moves aside within its folder under a name
// of our own, and is removed from it. It stays gone only when a kept copy still stands as the scan
// saw it and the moved file is the one the scan compared; else it comes back under its own name.
// All of it acts through descriptors of the file's folder and its Trash, so a folder link
// re-pointed meanwhile changes nothing of what is removed.
//
// Every move is recorded in a journal before it is made (the Trash's place too), and marked done
// once the file is removed, in the Trash for good or back: a job records all the moves it may make
// at its start, flushed once. A kill at any moment leaves each file under its own name, in the
// Trash, or recorded, and replay_delete_journal at the next start puts back the recorded ones whose
// proof did not end.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <string>
#include <vector>

#include "platform/aside_journal.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/trash.h"
#include "platform/aside_replay.h"
#include "platform/way_out.h"
#include "src/commands/delete_system.h"
#include "src/commands/file_version.h"

namespace pel_app_lib {

// One copy a group keeps, as it is looked at: still the scan's, changed, gone, or not looked at in
// time (its volume does not answer).
enum class KeptState { Stands, Changed, Gone, NoAnswer };

// The states of the copies the file's group keeps, in the group's order; empty for a file of no
// group. Asked after the move aside, and again after a put back.
using LookAtKept = std::function<std::vector<KeptState>()>;

struct RemovalResult {
    enum class Kind { Deleted, Missing, Failed };
    Kind kind = Kind::Failed;
    std::string code;    // a refusal code, for Failed
    std::string reason;  // for Failed
    // The file left under its aside name (not-put-back): its folder, own name and aside name.
    std::optional<pel_platform::AsideEntry> left;
};

// The delete journal of one process's deletions, shared by the jobs that run at once: a journal
// file is opened at its first move aside and compacted when the last job using it ends (when no
// other process has it open). Thread-safe.
class DeleteJournal {
public:
    DeleteJournal();
    ~DeleteJournal();
    DeleteJournal(const DeleteJournal&) = delete;
    DeleteJournal& operator=(const DeleteJournal&) = delete;

    // A job begins to use `file` (opened at the first job's record), then records in it; flushed
    // when it answers.
    pel_platform::Status begin(const std::filesystem::path& file);
    pel_platform::Status record(const std::filesystem::path& file, std::span<const pel_platform::AsideEntry* const> entries);
    void trashing(const std::filesystem::path& file, const pel_platform::AsideEntry& entry);
    void done(const std::filesystem::path& file, const pel_platform::AsideEntry& entry);
    // A job that recorded in `file` ends.
    void release(const std::filesystem::path& file);

    // A name of ours that no other move has: the process, a count and the time.
    std::string aside_name();

private:
    struct Open;
    std::mutex mutex_;
    std::map<std::filesystem::path, std::unique_ptr<Open>> open_;
    std::atomic<uint64_t> count_{0};
};

// The proof of one job: what it recorded is cleared of the moves it never made when it ends.
class DeleteProof {
public:
    DeleteProof(const DeleteSystem& system, DeleteJournal& journal, OwnChanges& own)
        : system_(system), journal_(journal), own_(own), way_journal_(*this) {}
    ~DeleteProof();
    DeleteProof(const DeleteProof&) = delete;
    DeleteProof& operator=(const DeleteProof&) = delete;

    // Runs a look at what `about` names, bounded: false when its volume gave no answer in time.
    // The look may go on after that, alone: it holds only what it owns or shares.
    using BoundedLook = std::function<bool(const std::filesystem::path& about, std::function<void()> look)>;

    // Records the moves aside the job may make, one for each path, with one flush; a path left
    // out here (its volume did not answer, say) is recorded when it comes (and flushed then).
    // Every look it takes runs through `bounded`.
    void prepare(const std::vector<std::filesystem::path>& paths, const BoundedLook& bounded);
    // After the job is done with `path`: its move, if never made, needs no replay.
    void done(const std::filesystem::path& path);

    // Removes the file that `path` names, checked already against the scan by its path: into the
    // Trash, or with `permanent` for good, from its aside name. With `name_may_fold` (a kept copy
    // in the same folder is named like it but for letter case) the file is moved and put back
    // under the spelling its folder lists, which a case-insensitive volume keeps.
    RemovalResult remove(const std::filesystem::path& path, const pel_platform::files::FileStat& at_scan,
                         const LookAtKept& kept, bool permanent, bool name_may_fold = false);

private:
    struct Folder {
        std::string text;                                         // absolute, as recorded
        std::shared_ptr<const pel_platform::AsideVolume> volume;  // once the folder was opened
        std::filesystem::path canonical;                          // for the Trash's Path=, once asked
    };
    struct ToJournal : pel_platform::WayJournal {
        explicit ToJournal(DeleteProof& p) : proof(p) {}
        void trashing(const pel_platform::AsideEntry& entry) override;
        void done(const pel_platform::AsideEntry& entry) override;
        DeleteProof& proof;
    };

    pel_platform::Status record(std::span<const pel_platform::AsideEntry* const> entries);
    // The folder as recorded and its volume, found once a job.
    const Folder* folder_of(const std::filesystem::path& folder_path, const pel_platform::FolderHandle* held);
    // The same, given the folder's stat as a look took it.
    const Folder* folder_seen(const std::filesystem::path& folder_path, const struct stat& st, int folder_fd);
    // The entry of the move aside of `path`: the one prepared when it matches, else a new one,
    // recorded.
    pel_platform::Expected<pel_platform::AsideEntry> entry_for(const std::filesystem::path& path, const Folder& folder,
                                                               std::string own_name, const struct stat& now);
    const pel_platform::TrashFolder* trash_for(const Folder& folder, const pel_platform::FolderHandle& held,
                                               const std::filesystem::path& for_file, std::string& refusal);

    struct Prepared {
        pel_platform::AsideEntry entry;
        bool taken = false;  // handed to a way out, or done
    };
    std::unordered_map<std::string, Prepared> prepared_;  // by the path's text
    std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;  // by the folder's text as received
    std::optional<pel_platform::MountSources> mounts_;
    // The Trash of each mount met, or why it refused, by device and mount.
    std::unordered_map<std::string, std::optional<pel_platform::Expected<pel_platform::TrashFolder>>> trashes_;

    const DeleteSystem& system_;
    DeleteJournal& journal_;
    OwnChanges& own_;
    ToJournal way_journal_;
    std::filesystem::path journal_file_;  // once this proof uses the journal
    std::string journal_refusal_;         // why the journal could not be opened, once it could not
};

// What a replay at start had to leave: each file still aside, with why; `in_use` when another
// process has the journal open (nothing was tried then).
struct JournalReplay {
    std::vector<pel_platform::LeftAside> left;
    bool in_use = false;
};

// Puts back under their own names the files a killed deletion left aside, as `journal` records
// them; logs each file put back and each that could not be (its name taken: never overwritten).
// One entry is waited on at most `per_entry_bound` (a volume that hangs leaves its entries for a
// later start). Holds the journal alone while it runs: a delete of this process waits for it.
JournalReplay replay_delete_journal(const std::filesystem::path& journal,
                                    std::chrono::milliseconds per_entry_bound = std::chrono::seconds(10));

}  // namespace pel_app_lib
