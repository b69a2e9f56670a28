/*
 * Rechecks the files the page lists as left aside, and lets the user dismiss one of them. Both
 * entry points build one AsideEntry per listed file. A file takes the delete journal's pending
 * entry when its folder and aside name match one, which carries what identifies the volume;
 * otherwise it gets a bare entry made from the list. Both then ask look_at_aside what each folder
 * shows. The answer decides whether the list drops the file, marks it seen aside or marks it gone.
 * Dismissal also forgets the journal entry before dropping the file, and no file is ever moved
 * here.
 */
#include "src/commands/left_aside.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/aside_journal.h"
#include "platform/aside_replay.h"
#include "platform/log.h"
#include "platform/utf8.h"

namespace pel_app_lib {
namespace {

using pel_platform::AsideEntry;

constexpr std::string_view kTarget = "pel_app_lib::commands";

std::string key_of(const std::string& folder, const std::string& aside) {
    // The NUL separator keeps pairs apart that would otherwise join to the same text: folder "/x"
    // with aside "y.z" and folder "/xy" with aside ".z" would both give "/xy.z" without it.
    return folder + '\0' + aside;
}

// The journal's pending entries by folder and aside name; none where it cannot be read.
std::map<std::string, AsideEntry> pending_by_key(const std::filesystem::path& journal) {
    std::map<std::string, AsideEntry> out;
    // An empty journal path means there is no journal, so every file goes by its bare entry.
    if (journal.empty()) return out;
    auto pending = pel_platform::pending_aside_entries(journal);
    // A journal that cannot be read is logged and treated as holding nothing, so the look still
    // runs, only without volume identity.
    if (!pending) {
        PEL_LOG_WARN(kTarget, "delete journal {}: {}", pel_platform::utf8_lossy(journal.native()), pending.error());
        return out;
    }
    for (AsideEntry& e : *pending) {
        std::string key = key_of(e.folder, e.aside);
        // emplace keeps the first entry for a key, so a later pending entry with the same folder
        // and aside name is dropped.
        out.emplace(std::move(key), std::move(e));
    }
    return out;
}

// The entry of a listed file: the journal's, with its volume, else its folder and names alone.
AsideEntry entry_of(const LeftAsideFile& file, const std::map<std::string, AsideEntry>& pending) {
    // The key is built from the folder's native text, the same form pending_by_key used for the
    // journal's folder string, so the two keys can match.
    if (const auto at = pending.find(key_of(file.folder.native(), file.aside)); at != pending.end()) return at->second;
    // No journal entry supplies the last two members here, so they are left null and empty.
    return AsideEntry{file.folder.native(), file.name, file.aside, nullptr, {}};
}

}  // namespace

void look_again_at_left_aside(LeftAsideFiles& files, const std::filesystem::path& journal,
                              std::chrono::milliseconds bound) {
    // The list is copied once, so that listed, entries and looks stay index-aligned while remove
    // and set_seen change `files` inside the loop.
    const std::vector<LeftAsideFile> listed = files.list();
    // With nothing listed, the journal is not even read.
    if (listed.empty()) return;
    const auto pending = pending_by_key(journal);
    std::vector<AsideEntry> entries;
    entries.reserve(listed.size());
    for (const LeftAsideFile& file : listed) entries.push_back(entry_of(file, pending));
    // The loop reads looks[i] as the answer for entries[i], so it relies on exactly one look per
    // entry, in order.
    const std::vector<pel_platform::AsideLook> looks = pel_platform::look_at_aside(entries, bound);
    for (size_t i = 0; i < listed.size(); ++i) {
        const LeftAsideFile& file = listed[i];
        switch (looks[i].seen) {
            case pel_platform::AsideSeen::Back:
                PEL_LOG_INFO(kTarget, "back under its own name: {}",
                             pel_platform::utf8_lossy((file.folder / file.name).native()));
                files.remove(file.folder, file.aside);
                break;
            // A file seen aside passes true and false. A file under neither name keeps its own
            // checked value and passes true, which the header describes as marking it gone.
            case pel_platform::AsideSeen::Aside: files.set_seen(file.folder, file.aside, true, false); break;
            case pel_platform::AsideSeen::Neither: files.set_seen(file.folder, file.aside, file.checked, true); break;
            // A folder that could not be looked at leaves the file exactly as listed.
            case pel_platform::AsideSeen::Unknown: break;
        }
    }
}

pel_platform::Status dismiss_left_aside(LeftAsideFiles& files, const std::filesystem::path& journal,
                                        const std::string& key, std::chrono::milliseconds bound) {
    std::optional<LeftAsideFile> file;
    // The loop does not stop at the first match, so if two files share a key, the last one wins.
    for (const LeftAsideFile& f : files.list())
        if (left_aside_key(f) == key) file = f;
    if (!file) return pel_platform::unexpected(std::string("no such file left aside"));
    const auto pending = pending_by_key(journal);
    const AsideEntry entry = entry_of(*file, pending);
    // A one-element span looks at this entry alone, and front() is its single answer.
    const auto look = pel_platform::look_at_aside(std::span(&entry, 1), bound).front();
    switch (look.seen) {
        // Only Neither falls through to the dismissal below; every other case returns from inside
        // the switch.
        case pel_platform::AsideSeen::Neither: break;
        case pel_platform::AsideSeen::Back: files.remove(file->folder, file->aside); return {};
        case pel_platform::AsideSeen::Aside:
            // The list is updated to "seen aside" before the refusal, so the page shows what this
            // look found.
            files.set_seen(file->folder, file->aside, true, false);
            return pel_platform::unexpected(std::string("the file is still under its aside name"));
        case pel_platform::AsideSeen::Unknown:
            return pel_platform::unexpected("its folder cannot be looked at: " + look.why);
    }
    // The journal is touched only when it holds this entry, since a bare entry never came from it.
    // Forgetting the entry comes before removing the file from the list, so a journal failure
    // returns an error and the file stays listed.
    if (pending.contains(key_of(entry.folder, entry.aside))) {
        auto opened = pel_platform::AsideJournal::open(journal);
        if (!opened) return pel_platform::unexpected("delete journal: " + opened.error());
        if (auto forgotten = opened->forget(entry); !forgotten)
            return pel_platform::unexpected("delete journal: " + forgotten.error());
    }
    PEL_LOG_WARN(kTarget, "let go by the user, under neither name in its folder: {} (was {})",
                 pel_platform::utf8_lossy((file->folder / file->aside).native()), pel_platform::utf8_lossy(file->name));
    files.remove(file->folder, file->aside);
    return {};
}

}  // namespace pel_app_lib
