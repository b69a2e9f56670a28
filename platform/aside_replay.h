// The replay at a start of what a killed deletion left aside: each pending entry of the journal
// is put back, found gone, or left for a later start.
#pragma once

#include "platform/aside_journal.h"
#include "platform/expected.h"

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pel_platform {

struct LeftAside {
    AsideEntry entry;
    std::string why;
    // The file was seen under its aside name. Else its folder could not be looked at (a volume
    // away or not answering), and the entry may be a move its job never came to make.
    bool seen = false;
    // Its folder shows neither name (an entry of the oldest form, which the replay never acts on):
    // the user may let it go.
    bool gone = false;
};

struct AsideReplay {
    std::vector<AsideEntry> put_back;
    std::vector<AsideEntry> trashed;       // found in the Trash under their aside name
    std::vector<AsideEntry> info_removed;  // an info file of ours left without its file went
    std::vector<LeftAside> left;           // still in the journal, to be tried at a later start
    std::vector<AsideEntry> ignored;       // lines the program never wrote: dropped, nothing moved
    // Another open has the journal: nothing was touched; a later start tries again.
    bool in_use = false;
};

// Puts back every pending entry whose file is still under its aside name, in its own folder on its
// own volume, as recorded, where its own name is free; drops the entries whose folder is found on
// its volume and shows neither name (or whose file is in the Trash under its aside name), and an
// entry of the oldest form whose own name is back and aside name free. The Trash is looked for,
// once per mount, never made. The
// rest stays for a later start. One entry is waited on at most `per_entry_bound` (a volume that
// hangs): its volume's other entries are left at once. Holds the journal alone while it works.
// Fails only when the journal cannot be read or rewritten.
Expected<AsideReplay> replay_aside_journal(const std::filesystem::path& file, std::chrono::milliseconds per_entry_bound);

// What a look at an entry left aside finds now; nothing is moved.
enum class AsideSeen {
    Aside,    // under its aside name
    Back,     // its aside name free and its own name taken: put back, by hand or by another start
    Neither,  // neither name in its folder, found on its volume (or an entry that identifies none)
    Unknown,  // its folder could not be looked at: away, on another volume now, or no answer
};

struct AsideLook {
    AsideSeen seen = AsideSeen::Unknown;
    std::string why;  // for Unknown
};

// Looks at each entry in its folder, one answer an entry in their order. One volume is waited on
// at most `per_volume_bound`, and not at all while an earlier look still waits on it; its other
// entries are Unknown then.
std::vector<AsideLook> look_at_aside(std::span<const AsideEntry> entries, std::chrono::milliseconds per_volume_bound);

}  // namespace pel_platform
