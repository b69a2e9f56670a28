// The freedesktop.org Trash, through GIO.
#pragma once

#include "platform/expected.h"

#include <filesystem>
#include <string>

namespace pel_platform {

// Moves a file or a folder to the Trash. The path is made absolute first: an empty path fails,
// a relative one is joined to the current folder, a root fails, and the parent folder is
// replaced by its canonical form (the final name stays as given, so a final link is trashed
// itself). GIO refuses tmpfs and other internal mounts; the entry is then left where it is.
Status move_to_trash(const std::filesystem::path& path);

// Why the Trash refused an entry: the text as move_to_trash gives it, and whether the volume has
// no Trash at all (GIO's "not supported", which its message words in the user's language).
// `mounted_folder`: the entry's folder lies in a folder of a file system mounted here by itself (a
// bind mount), which the Trash does not take files from, though the volume has a Trash of its own.
struct TrashRefusal {
    bool no_trash = false;
    bool mounted_folder = false;
    std::string text;
};

// Whether the folder lies in a mount of a folder of its file system rather than of its root.
bool in_mounted_folder(const std::filesystem::path& folder);
Expected<void, TrashRefusal> trash_entry(const std::filesystem::path& path);

}  // namespace pel_platform
