// The freedesktop.org Trash, through GIO.
#pragma once

#include "platform/expected.h"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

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

// For files still in their folders that were being handed to the Trash when the process ended: the
// Trash entries that name it (Path=) and have no file in the Trash's files/, in the home Trash
// and in the Trash folders of the file's volume, go, with the desktop library's temporaries
// beside them ("NAME.trashinfo.XXXXXX", which hold the entry before it is in place). An empty
// entry goes only with a temporary that names the file. An entry whose file is in the Trash is
// never touched. Answers what was removed.
std::vector<std::filesystem::path> remove_trash_entries_without_file(std::span<const std::filesystem::path> files);

}  // namespace pel_platform
