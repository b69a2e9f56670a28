// The freedesktop.org Trash, through GIO.
#pragma once

#include "platform/expected.h"
#include "platform/folder_handle.h"

#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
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

// One Trash on the volume of a folder: its info/ and files/ held by descriptors.
class TrashFolder {
public:
    // The Trash for the files of `folder` (held; `folder_path` absolute, as it was opened): the
    // home Trash when the folder is on the home Trash's volume, else $topdir/.Trash/$uid where
    // $topdir/.Trash is a real folder (not a link) with the sticky bit, else $topdir/.Trash-$uid
    // (made 0700 where missing). Never on another volume. Refuses, with TrashRefusal{no_trash},
    // tmpfs and the other internal mounts the desktop's Trash refuses, and, with {mounted_folder},
    // a folder inside a bind mount of a folder.
    static Expected<TrashFolder, TrashRefusal> for_folder(const FolderHandle& folder,
                                                         const std::filesystem::path& folder_path);
    // info/<name>.trashinfo created exclusively (O_EXCL, EEXIST when taken), holding "[Trash
    // Info]", Path= own_path percent-encoded (absolute in the home Trash, relative to the top in a
    // volume's Trash) and DeletionDate= the local time; written and closed.
    Expected<void, int> write_info(std::string_view name, const std::filesystem::path& own_path) const;
    // renameat2(from.fd(), from_name, files/, name, RENAME_NOREPLACE); no fallback.
    Expected<void, int> move_in(const FolderHandle& from, std::string_view from_name, std::string_view name) const;
    // Removes info/<name>.trashinfo when files/<name> does not exist and the info's Path= is
    // `own_path` as write_info writes it; true when it removed one.
    bool remove_info_without_file(std::string_view name, const std::filesystem::path& own_path) const;
    Expected<struct stat, int> stat_file(std::string_view name) const;  // files/<name>
    const std::filesystem::path& path() const { return path_; }        // the Trash folder, for messages

private:
    TrashFolder(FolderHandle info, FolderHandle files, std::filesystem::path path, std::filesystem::path top)
        : info_(std::move(info)), files_(std::move(files)), path_(std::move(path)), top_(std::move(top)) {}
    std::string info_text(const std::filesystem::path& own_path) const;

    FolderHandle info_;
    FolderHandle files_;
    std::filesystem::path path_;
    std::filesystem::path top_;  // empty for the home Trash: its Path= is absolute
};

}  // namespace pel_platform
