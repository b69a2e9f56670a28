// A file's way out of its folder, one object for the deletion and for the replay at a start, and
// the only one that acts on the file. Two roads:
//  - the Trash: in place, then straight into its volume's Trash under its own name (its info file
//    claims that name first, and the journal records the place before the move), checked there,
//    and kept there or brought back out under its own name;
//  - for good (network shares, volumes without a Trash): in place, aside in its folder under a
//    name of ours, checked there, then removed from the aside name or put back.
// Nothing is ever put back over a name another file holds, and no road unlinks a user's name.
// Each change that ends the entry's need for a replay is journaled; a way out that ends with the
// file aside or in the Trash unproved (an unwinding job, a name taken) writes nothing, so the
// journal keeps the file.
#pragma once

#include "platform/aside_journal.h"
#include "platform/expected.h"
#include "platform/folder_handle.h"

#include <filesystem>
#include <string>

namespace pel_platform {

class TrashFolder;

enum class WayState {
    InPlace,
    Aside,      // under its aside name in its folder
    InTrash,    // in the Trash, its proof not done
    Trashed,    // in the Trash for good
    Removed,
    Back,       // under its own name again
    LeftAside,  // could not go back: aside in its folder, or in the Trash (`trash_name()`)
};

// Where a way out writes its changes.
class WayJournal {
public:
    virtual ~WayJournal() = default;
    virtual void trashing(const AsideEntry& entry) = 0;
    virtual void done(const AsideEntry& entry) = 0;
};

// The step of the Trash road that failed, with the system's error number.
struct TrashStepFailure {
    enum Step { Info, Move } step = Move;
    int error = 0;
};

class WayOut {
public:
    // The file of `entry` in `folder` (held by the caller for the way out's life), whose move is
    // recorded on disk already; `state` is where it is now, and `trash` (held by the caller too)
    // the Trash that holds it at the entry's Trash place for InTrash.
    WayOut(const FolderHandle& folder, AsideEntry entry, WayJournal& journal, WayState state = WayState::InPlace,
           const TrashFolder* trash = nullptr)
        : folder_(folder), entry_(std::move(entry)), journal_(journal), state_(state), trash_(trash),
          in_trash_(state == WayState::InTrash), trash_name_(entry_.trash ? entry_.trash->name : std::string()) {}
    WayOut(const WayOut&) = delete;
    WayOut& operator=(const WayOut&) = delete;
    // Still aside or in the Trash unproved (a job unwinding from its file in hand): put back where
    // its name is free, and journaled only then; else the journal keeps it.
    ~WayOut();

    WayState state() const { return state_; }
    const AsideEntry& entry() const { return entry_; }
    // Where the file is now: its folder or the Trash's files/, and its name there.
    const FolderHandle& holder() const;
    const std::string& held_name() const;

    // In place to aside: the no-replace rename, else a plain one (the aside name is ours). On
    // failure the file is in place (done: nothing to replay), or aside where the volume did the
    // move though it answered an error. The caller checks what lies under the aside name: the
    // plain rename moves whatever holds the name in that moment.
    Expected<void, int> move_aside();
    // In place into `trash` (held by the caller), files/ under the file's own name, numbered where
    // taken: its info file claims the name (Path= `own_path`), the journal records the place, then
    // the move. On failure the file is in place with no info file of its name left (done), or in
    // the Trash where the volume moved it though it answered an error.
    Expected<void, TrashStepFailure> move_to_trash(const TrashFolder& trash, const std::filesystem::path& own_path);
    // Aside or in the Trash, back under its own name, never over a taken name (the info file of a
    // Trash entry goes); else left (EEXIST: its name is taken; another error: the volume refuses
    // both the no-replace rename and links). A file left in the Trash is there with its info file,
    // as the desktop shows it: that ends its entry. Where its own name holds the file already under a
    // second name, the aside or Trash name just goes.
    Expected<void, int> put_back();
    // Aside to removed (unlinkat; a file without its owner-write bit gets it for a second try).
    // Where it fails, the file is still aside, or gone all the same (Removed: the caller tells it
    // missing).
    Expected<void, int> remove();
    // In the Trash, proved: it stays there.
    void keep_in_trash();

    const std::string& trash_name() const { return trash_name_; }
    // The file is in the Trash's files/ (proved or not, or left there).
    bool in_trash() const { return in_trash_; }

private:
    void done(WayState to);
    bool gone_from(const FolderHandle& holder, const std::string& name) const;
    bool numbers_kept() const;

    const FolderHandle& folder_;
    AsideEntry entry_;
    WayJournal& journal_;
    WayState state_;
    const TrashFolder* trash_;
    bool in_trash_;  // the file is in the Trash's files/ (proved or not, or left there)
    std::string trash_name_;  // its name there
};

// Whether `st`, the entry under its aside name, is the file the entry recorded.
bool matches_recorded(const AsideEntry& entry, const struct stat& st);

}  // namespace pel_platform
