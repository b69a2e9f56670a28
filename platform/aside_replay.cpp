#include "platform/aside_replay.h"

#include "platform/bounded_room.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/trash.h"
#include "platform/way_out.h"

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
};

EntryOutcome left(std::string why) { return {EntryOutcome::Left, false, std::move(why)}; }

EntryOutcome replay_entry(const AsideEntry& entry, const MountSources& mounts) {
    if (!entry.volume) return left("recorded without what identifies its folder and file");
    auto opened = FolderHandle::open(entry.folder);
    if (!opened) return left("its folder cannot be opened: " + files::os_error_text(opened.error()));
    const FolderHandle folder = std::move(*opened);
    const auto self = folder.stat_self();
    if (!self) return left("its folder cannot be read: " + files::os_error_text(self.error()));
    const AsideVolume now = mounts.identify(*self);
    if (now.source != entry.volume->source || now.type != entry.volume->type)
        return left("its folder is not on its volume now (not mounted?)");
    if (entry.volume->stable && now.stable &&
        (now.device != entry.volume->device || now.folder_inode != entry.volume->folder_inode))
        return left("its folder's path leads to another folder now");
    const std::filesystem::path own_path = std::filesystem::path(entry.folder) / entry.name;
    auto trash = [&, found = std::optional<Expected<TrashFolder, TrashRefusal>>()]() mutable -> const TrashFolder* {
        if (!found) found.emplace(TrashFolder::for_folder(folder, entry.folder));
        return *found ? &**found : nullptr;
    };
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
    NoJournal none;
    WayOut way(folder, entry, none, WayState::Aside);
    if (const auto back = way.put_back(); !back)
        return {EntryOutcome::Left, info_removed,
                back.error() == EEXIST ? std::string("its own name is taken by another file")
                                       : "it cannot be put back: " + files::os_error_text(back.error()),
                true};
    return {EntryOutcome::PutBack, info_removed, {}};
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
        const auto keep = [&](std::string why, bool seen = false) {
            still.push_back(e);
            replay.left.push_back({entry, std::move(why), seen});
        };
        const std::string volume = entry.volume ? entry.volume->source + '\0' + entry.volume->type : std::string();
        auto outcome = std::make_shared<EntryOutcome>();
        const bool answered =
            room.run([outcome, mounts, entry] { *outcome = replay_entry(entry, *mounts); }, volume, per_entry_bound);
        if (!answered) {
            keep("its volume did not answer");
            continue;
        }
        if (outcome->info_removed) replay.info_removed.push_back(entry);
        switch (outcome->kind) {
            case EntryOutcome::PutBack: replay.put_back.push_back(std::move(entry)); break;
            case EntryOutcome::Trashed: replay.trashed.push_back(std::move(entry)); break;
            case EntryOutcome::Gone: break;
            case EntryOutcome::Left: keep(std::move(outcome->why), outcome->seen); break;
        }
    }
    if (auto written = (*held)->rewrite(still); !written) return unexpected(std::move(written).error());
    return replay;
}

}  // namespace pel_platform
