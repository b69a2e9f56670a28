// The proof a deletion makes by the act before it removes a file. No number tells whether two
// paths are one file (one share mounted twice, another letter case on a case-insensitive volume,
// volumes that renumber their inodes), so the file is first moved aside within its folder, under
// a name of our own, and the copy its group keeps is looked at then: a kept copy that vanished or
// changed with the move was the file itself. The file goes only when a kept copy still stands as
// the scan saw it and the moved file is still the one the scan compared; else it is put back
// under its own name. All of it acts through one descriptor of the file's folder, so a folder
// link re-pointed meanwhile changes nothing of what is removed.
//
// Every move aside is recorded in a journal before it is made, and marked done after: a job
// records all the moves it may make at its start, flushed once, and each file is marked done once
// handled. A kill at any moment leaves each file under its own name, in the Trash, or recorded,
// and replay_delete_journal at the next start puts the recorded ones back; a file it finds under
// its own name may have been on its way to the Trash, whose entry for it without the file goes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <string>
#include <vector>

#include "platform/aside_journal.h"
#include "platform/files.h"
#include "src/commands/delete_system.h"
#include "src/commands/file_version.h"

namespace pel_app_lib {

// One copy a group keeps, as it is looked at: still the scan's, changed, gone, or on a volume that
// did not answer the look in time.
enum class KeptState { Stands, Changed, Gone, NoAnswer };

// The states of the copies the file's group keeps, in the group's order; empty for a file of no
// group. Asked after the move aside, and again after a put back.
using LookAtKept = std::function<std::vector<KeptState>()>;

struct RemovalResult {
    enum class Kind { Deleted, Missing, Failed };
    Kind kind = Kind::Failed;
    std::string code;    // a refusal code, for Failed
    std::string reason;  // for Failed
    // A file left under its aside name (`not-put-back`): where it is, for the user to be shown.
    std::optional<pel_platform::AsideEntry> left;
};

// The delete journal of one process's deletions, shared by the jobs that run at once: opened at
// the first move aside, compacted when the last job using it ends.
class DeleteJournal {
public:
    DeleteJournal() = default;
    DeleteJournal(const DeleteJournal&) = delete;
    DeleteJournal& operator=(const DeleteJournal&) = delete;
};

// The proof of one job: the journal is opened at the first move aside, and cleared of what is
// done when the proof ends.
class DeleteProof {
public:
    DeleteProof(const DeleteSystem& system, DeleteJournal& journal, OwnChanges& own)
        : system_(system), journal_(journal), own_(own) {}
    ~DeleteProof();
    DeleteProof(const DeleteProof&) = delete;
    DeleteProof& operator=(const DeleteProof&) = delete;

    // Records the moves aside the job may make, one for each path, with one flush; a path left
    // out here is recorded when it comes (and flushed then).
    void prepare(const std::vector<std::filesystem::path>& paths);
    // After the job is done with `path`: its move, if unused, is marked done.
    void settle(const std::filesystem::path& path);

    // Removes the file that `path` names, checked already against the scan by its path: to the
    // Trash under its own name, or with `permanent` for good under its aside name. With
    // `name_may_fold` (a kept copy in the same folder is named like it but for letter case) the
    // file is put back under the spelling its folder lists, which a case-insensitive volume keeps.
    RemovalResult remove(const std::filesystem::path& path, const pel_platform::files::FileStat& at_scan,
                         const LookAtKept& kept, bool permanent, bool name_may_fold = false);

private:
    pel_platform::Status record(std::span<const pel_platform::AsideEntry> entries);
    void done(const pel_platform::AsideEntry& entry);
    // Its move is done, or left aside on purpose (not marked done when the job ends, so the next
    // start puts it back).
    void mark_settled(const std::filesystem::path& path);
    // The entry of a move aside of `name` in `folder`: the one prepared when it matches, else a
    // new one, recorded.
    pel_platform::Expected<pel_platform::AsideEntry> entry_for(const std::filesystem::path& path,
                                                               pel_platform::AsideEntry wanted);

    struct Prepared {
        pel_platform::AsideEntry entry;
        bool settled = false;  // marked done, or left pending on purpose
    };
    std::unordered_map<std::string, Prepared> prepared_;  // by the path's text

    const DeleteSystem& system_;
    [[maybe_unused]] DeleteJournal& journal_;
    OwnChanges& own_;
    std::filesystem::path journal_file_;  // once this proof uses the journal
};

// Puts back under their own names the files a killed deletion left aside, as `journal` records
// them; logs each file put back and each that could not be (its name taken: never overwritten).
// Runs once at start, before any deletion.
void replay_delete_journal(const std::filesystem::path& journal);

}  // namespace pel_app_lib
