#include "platform/aside_replay.h"

#include "platform/bounded_room.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/trash.h"
#include "platform/way_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace pel_platform {

namespace {

// The replay keeps the states itself, and rewrites the journal at its end.
struct NoJournal : WayJournal {
    void trashing(const AsideEntry&) override {}
    void done(const AsideEntry&) override {}
};

struct EntryOutcome {
    enum Kind { PutBack, Trashed, Gone, Left } kind = Left;
    bool info_removed = false;
    std::string why;
    bool seen = false;  // for Left: the file was found under its aside name
    bool gone = false;  // for Left: its folder shows neither name
};

EntryOutcome left(std::string why) { return {EntryOutcome::Left, false, std::move(why)}; }

// Whether the folder is on the entry's volume, and is the folder recorded; why not where not.
std::optional<std::string> not_its_folder(const AsideEntry& entry, const FolderHandle& folder,
                                          const MountSources& mounts) {
    const auto self = folder.stat_self();
    if (!self) return "its folder cannot be read: " + files::os_error_text(self.error());
    const AsideVolume now = mounts.identify(folder.fd(), *self);
    if (!MountSources::same_volume(*entry.volume, now, folder.fd(), *self))
        return std::string("its folder is not on its volume now (not mounted?)");
    // The device number is not compared: a disk attached again gets another.
    if (entry.volume->stable && now.stable && now.folder_inode != entry.volume->folder_inode)
        return std::string("its folder's path leads to another folder now");
    return std::nullopt;
}

AsideLook look_at(const AsideEntry& entry, const MountSources& mounts) {
    auto opened = FolderHandle::open(entry.folder);
    if (!opened) return {AsideSeen::Unknown, "its folder cannot be opened: " + files::os_error_text(opened.error())};
    const FolderHandle folder = std::move(*opened);
    if (entry.volume)
        if (auto why = not_its_folder(entry, folder, mounts)) return {AsideSeen::Unknown, std::move(*why)};
    const auto aside = folder.stat_entry(entry.aside, false);
    if (aside) return {AsideSeen::Aside, {}};
    if (aside.error() != ENOENT)
        return {AsideSeen::Unknown, "its aside name cannot be read: " + files::os_error_text(aside.error())};
    const auto own = folder.stat_entry(entry.name, false);
    if (own) return {AsideSeen::Back, {}};
    if (own.error() != ENOENT)
        return {AsideSeen::Unknown, "its own name cannot be read: " + files::os_error_text(own.error())};
    return {AsideSeen::Neither, {}};
}

// The Trashes the replay found, one per mount met: looked for, never made.
class FoundTrashes {
public:
    const TrashFolder* for_folder(const FolderHandle& folder, const std::filesystem::path& folder_path) {
        struct statx sx {};
        if (::statx(folder.fd(), "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0) return nullptr;
        const std::string key = std::to_string(makedev(sx.stx_dev_major, sx.stx_dev_minor)) + ":" +
                                ((sx.stx_mask & STATX_MNT_ID) ? std::to_string(sx.stx_mnt_id) : folder_path.native());
        const std::lock_guard lock(mutex_);
        auto& found = found_[key];
        if (!found) found.emplace(TrashFolder::find_existing(folder, folder_path));
        return *found ? &**found : nullptr;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::optional<Expected<TrashFolder, TrashRefusal>>> found_;
};

EntryOutcome replay_entry(const AsideEntry& entry, const MountSources& mounts, FoundTrashes& trashes) {
    if (!entry.volume) {
        // Never acted on; but one put back by hand goes, and one under neither name is told so.
        EntryOutcome kept = left("recorded without what identifies its folder and file");
        switch (look_at(entry, mounts).seen) {
            case AsideSeen::Back: return {EntryOutcome::Gone, false, {}};
            case AsideSeen::Aside: kept.seen = true; break;
            case AsideSeen::Neither: kept.gone = true; break;
            case AsideSeen::Unknown: break;
        }
        return kept;
    }
    auto opened = FolderHandle::open(entry.folder);
    if (!opened) return left("its folder cannot be opened: " + files::os_error_text(opened.error()));
    const FolderHandle folder = std::move(*opened);
    if (auto why = not_its_folder(entry, folder, mounts)) return left(std::move(*why));
    // The path the Trash's info file names: the folder's real path, as the job wrote it.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder.fd()), ec);
    const std::filesystem::path own_path = (ec ? std::filesystem::path(entry.folder) : real) / entry.name;
    NoJournal none;
    if (entry.trash) {
        // In the Trash the job recorded, its proof not done (a kill in that moment): it comes back
        // out. Found there and never made.
        auto trash = TrashFolder::find(folder, entry.trash->trash);
        if (!trash) return left("its Trash cannot be opened: " + files::os_error_text(trash.error()));
        const auto in = trash->stat_file(entry.trash->name);
        if (!in) {
            if (in.error() != ENOENT) return left("its Trash entry cannot be read: " + files::os_error_text(in.error()));
            // Never moved in (or out again): an info file the kill left without its file goes.
            return {EntryOutcome::Gone, trash->remove_info_without_file(entry.trash->name, own_path), {}};
        }
        // Another file of that name: the move was never made, and the Trash's entry is not ours.
        if (!matches_recorded(entry, *in)) return {EntryOutcome::Gone, false, {}};
        WayOut way(folder, entry, none, WayState::InTrash, &*trash);
        if (const auto back = way.put_back(); !back)
            return {EntryOutcome::Trashed, false, {}};  // its name taken: it stays in the Trash with its info file
        return {EntryOutcome::PutBack, false, {}};
    }
    auto trash = [&]() -> const TrashFolder* { return trashes.for_folder(folder, entry.folder); };
    const auto aside = folder.stat_entry(entry.aside, false);
    if (!aside) {
        if (aside.error() != ENOENT) return left("its aside name cannot be read: " + files::os_error_text(aside.error()));
        const TrashFolder* in = trash();
        if (in && in->stat_file(entry.aside)) return {EntryOutcome::Trashed, false, {}};
        EntryOutcome gone{EntryOutcome::Gone, false, {}};
        if (in) gone.info_removed = in->remove_info_without_file(entry.aside, own_path);
        return gone;
    }
    if (!matches_recorded(entry, *aside)) return left("its aside name holds another entry than the file recorded");
    // Trashed when the process ended before the file followed its info file: that info goes.
    bool info_removed = false;
    if (const TrashFolder* in = trash()) info_removed = in->remove_info_without_file(entry.aside, own_path);
    WayOut way(folder, entry, none, WayState::Aside);
    if (const auto back = way.put_back(); !back)
        return {EntryOutcome::Left, info_removed,
                back.error() == EEXIST ? std::string("its own name is taken by another file")
                                       : "it cannot be put back: " + files::os_error_text(back.error()),
                true};
    return {EntryOutcome::PutBack, info_removed, {}};
}

// One volume's entries share it: its file system where it tells one, else the mount's source.
std::string volume_key(const AsideVolume& v) {
    return v.fs_id.empty() ? v.source + '\0' + v.type : v.fs_id;
}

}  // namespace

Expected<AsideReplay> replay_aside_journal(const std::filesystem::path& file, std::chrono::milliseconds per_entry_bound) {
    AsideReplay replay;
    // A process whose delete is still under way (held in a volume's request while it ends, say)
    // has the journal open: its file in hand may move after any look taken here.
    auto held = HeldJournal::take(file, replay.in_use);
    if (!held) return unexpected(std::move(held).error());
    if (!*held) return replay;
    auto entries = (*held)->read();
    if (!entries) return unexpected(std::move(entries).error());
    bool any = false;
    for (const JournalEntry& e : *entries) any = any || e.state != AsideState::Done;
    if (!any) {
        if (!entries->empty())
            if (auto written = (*held)->rewrite({}); !written) return unexpected(std::move(written).error());
        return replay;
    }
    const auto mounts = std::make_shared<const MountSources>(MountSources::host());
    const auto trashes = std::make_shared<FoundTrashes>();
    // A volume that did not answer is asked once: its other entries are left at once.
    BoundedRoom room;
    std::vector<JournalEntry> still;
    for (JournalEntry& e : *entries) {
        if (e.state == AsideState::Done) continue;
        AsideEntry& entry = e.entry;
        if (!is_own_aside_name(entry.aside) || !is_single_name(entry.name) || entry.folder.empty() ||
            entry.folder[0] != '/') {
            replay.ignored.push_back(std::move(entry));
            continue;
        }
        {
            bool dotted = false;
            for (const auto& part : std::filesystem::path(entry.folder)) dotted = dotted || part == "..";
            if (dotted) {
                replay.ignored.push_back(std::move(entry));
                continue;
            }
        }
        const auto keep = [&](std::string why, bool seen = false, bool gone = false) {
            still.push_back(e);
            replay.left.push_back({entry, std::move(why), seen, gone});
        };
        const std::string volume = entry.volume ? volume_key(*entry.volume) : std::string();
        auto outcome = std::make_shared<EntryOutcome>();
        const bool answered = room.run(
            [outcome, mounts, trashes, entry] { *outcome = replay_entry(entry, *mounts, *trashes); }, volume,
            per_entry_bound);
        if (!answered) {
            keep("its volume did not answer");
            continue;
        }
        if (outcome->info_removed) replay.info_removed.push_back(entry);
        switch (outcome->kind) {
            case EntryOutcome::PutBack: replay.put_back.push_back(std::move(entry)); break;
            case EntryOutcome::Trashed: replay.trashed.push_back(std::move(entry)); break;
            case EntryOutcome::Gone: break;
            case EntryOutcome::Left: keep(std::move(outcome->why), outcome->seen, outcome->gone); break;
        }
    }
    if (auto written = (*held)->rewrite(still); !written) return unexpected(std::move(written).error());
    return replay;
}

std::vector<AsideLook> look_at_aside(std::span<const AsideEntry> entries, std::chrono::milliseconds per_volume_bound) {
    // Every look of this process: a volume whose look has not answered yet is not asked again.
    static BoundedRoom room;
    std::vector<AsideLook> looks(entries.size());
    if (entries.empty()) return looks;
    const auto mounts = std::make_shared<const MountSources>(MountSources::host());
    for (size_t i = 0; i < entries.size(); ++i) {
        const AsideEntry& entry = entries[i];
        // An entry of the oldest form names its folder alone.
        const std::string volume = entry.volume ? volume_key(*entry.volume) : "folder:" + entry.folder;
        auto look = std::make_shared<AsideLook>();
        const bool answered = room.run([look, mounts, entry] { *look = look_at(entry, *mounts); }, volume,
                                       per_volume_bound);
        looks[i] = answered ? *look : AsideLook{AsideSeen::Unknown, "its volume did not answer"};
    }
    return looks;
}

}  // namespace pel_platform
