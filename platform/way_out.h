// A file's way out of its folder, one object for the deletion and for the replay at a start: in
// place, aside under a name of ours (its move on disk in the journal first), then into the Trash
// or removed straight from the aside name, or back under its own name, or left aside where it
// cannot go back. Nothing is ever put back over a name another file holds. Each change that ends
// the entry's need for a replay is journaled; a way out that ends aside (an unwinding job, a name
// taken) writes nothing, so the journal keeps the file.
#pragma once

#include "platform/aside_journal.h"
#include "platform/expected.h"
#include "platform/folder_handle.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pel_platform {

class TrashFolder;

enum class WayState { InPlace, Aside, InTrash, Removed, Back, LeftAside };

// Where a way out writes its changes.
class WayJournal {
public:
    virtual ~WayJournal() = default;
    virtual void trashing(const AsideEntry& entry) = 0;
    virtual void done(const AsideEntry& entry) = 0;
};

class WayOut {
public:
    // The file of `entry` in `folder` (held by the caller for the way out's life), whose move is
    // recorded on disk already; `state` is where it is now.
    WayOut(const FolderHandle& folder, AsideEntry entry, WayJournal& journal, WayState state = WayState::InPlace)
        : folder_(folder), entry_(std::move(entry)), journal_(journal), state_(state) {}
    WayOut(const WayOut&) = delete;
    WayOut& operator=(const WayOut&) = delete;
    // Still aside (a job unwinding from its file in hand): put back where its name is free, and
    // journaled only then; else the journal keeps it.
    ~WayOut();

    WayState state() const { return state_; }
    const AsideEntry& entry() const { return entry_; }

    // In place to aside. On failure the file is in place (done: nothing to replay), or aside
    // where the volume did the move though it answered an error.
    Expected<void, int> move_aside();
    // Aside to back, never over a taken name; else left aside (EEXIST: its name is taken; another
    // error: the volume refuses both the no-replace rename and links).
    Expected<void, int> put_back();
    // Aside to removed by `act` (given the folder and the aside name). Where it fails, the file
    // is still aside, or gone all the same (removed: the caller tells it missing).
    Status remove(const std::function<Status(const FolderHandle&, std::string_view)>& act);
    // Aside into the Trash by `act` (its info file, then the move in), journaled as trashing
    // first. Where it fails, the file is still aside (an info file of its name without the file
    // goes), in the Trash all the same, or gone.
    Status trash(const TrashFolder& trash, const std::filesystem::path& own_path, const std::function<Status()>& act);

private:
    void done(WayState to);
    bool aside_gone() const;

    const FolderHandle& folder_;
    AsideEntry entry_;
    WayJournal& journal_;
    WayState state_;
};

// Whether `st`, the entry under its aside name, is the file the entry recorded.
bool matches_recorded(const AsideEntry& entry, const struct stat& st);

}  // namespace pel_platform
