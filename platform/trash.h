// The freedesktop.org Trash, written by our own code through descriptors: a path can lead
// elsewhere between a check and the act, a folder's descriptor cannot.
#pragma once

#include "platform/expected.h"
#include "platform/folder_handle.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace pel_platform {

// Why the Trash refused an entry: the text, and whether the volume has no Trash at all (tmpfs and
// the other internal mounts, which the desktop's Trash does not take files from).
// `mounted_folder`: the entry's folder lies in a folder of a file system mounted here by itself (a
// bind mount), which the Trash does not take files from, though the volume has a Trash of its own.
struct TrashRefusal {
    bool no_trash = false;
    bool mounted_folder = false;
    std::string text;
};

// One Trash on the volume of a folder: its info/ and files/ held by descriptors.
class TrashFolder {
public:
    // The Trash for the files of `folder` (held; `folder_path` absolute, as it was opened):
    // the home Trash when the folder is on the home Trash's volume, else $topdir/.Trash/$uid
    // where $topdir/.Trash is a real folder (not a link) with the sticky bit, else
    // $topdir/.Trash-$uid (made 0700 where missing). Never on another volume. Refuses, with
    // TrashRefusal{no_trash}, tmpfs and the other internal mounts the desktop's Trash
    // refuses, and, with {mounted_folder}, a folder inside a bind mount of a folder.
    static Expected<TrashFolder, TrashRefusal> for_folder(const FolderHandle& folder,
                                                         const std::filesystem::path& folder_path);
    // The same Trash where it is there already, info/ and files/ and all; nothing is made, and a
    // missing one is refused.
    static Expected<TrashFolder, TrashRefusal> find_existing(const FolderHandle& folder,
                                                            const std::filesystem::path& folder_path);
    // The Trash at `trash_path`, found and never made: its info/ and files/ real folders (no link
    // followed) on the volume of `folder`. For a replay, which finds the Trash a job recorded.
    static Expected<TrashFolder, int> find(const FolderHandle& folder, const std::filesystem::path& trash_path);
    TrashFolder(TrashFolder&& other) noexcept = default;
    TrashFolder& operator=(TrashFolder&& other) noexcept = default;

    // info/<name>.trashinfo created exclusively (O_EXCL, EEXIST when taken), holding
    // "[Trash Info]", Path= own_path percent-encoded (absolute in the home Trash, relative to
    // the top in a volume's Trash) and DeletionDate= the local time; written and closed.
    Expected<void, int> write_info(std::string_view name, const std::filesystem::path& own_path) const;
    // The entry moves into files/<name>, the name its info file claimed: no-replace, else (a volume
    // that refuses the flag) a plain rename onto the claimed name. EEXIST where files/ holds it.
    Expected<void, int> move_in(const FolderHandle& from, std::string_view from_name,
                                std::string_view name) const;
    // Removes info/<name>.trashinfo when files/<name> does not exist and the info's Path= is
    // `own_path` as write_info writes it; true when it removed one.
    bool remove_info_without_file(std::string_view name, const std::filesystem::path& own_path) const;
    Expected<struct stat, int> stat_file(std::string_view name) const;  // files/<name>
    const std::filesystem::path& path() const;  // the Trash folder, as recorded and for messages
    const FolderHandle& files() const { return files_; }
    // Removes the info file of a move that failed: written just before by write_info, so ours.
    void drop_info(std::string_view name) const;

    // The text of Path= for `own_path` in this Trash, before its percent-encoding.
    std::string info_path_text(const std::filesystem::path& own_path) const;

private:
    static Expected<TrashFolder, TrashRefusal> locate(const FolderHandle& folder,
                                                     const std::filesystem::path& folder_path, bool make);
    TrashFolder(std::filesystem::path path, std::filesystem::path top, FolderHandle info, FolderHandle files)
        : path_(std::move(path)), top_(std::move(top)), info_(std::move(info)), files_(std::move(files)) {}

    std::filesystem::path path_;
    std::filesystem::path top_;  // empty for the home Trash, whose Path= is absolute
    FolderHandle info_;
    FolderHandle files_;
};

// The name of try `n` (from 1) for `own` in a Trash's files/, as the desktop numbers a taken
// name: the name itself, then "NAME.2.EXT", "NAME.3.EXT"... (the extension from the first dot
// that does not begin the name; "NAME.2" without one).
std::string numbered_trash_name(std::string_view own, int n);

// Path= as the Trash records it: every byte but the unreserved ASCII ones (letters, digits,
// "-._~") and "/" as %XX.
std::string encode_trash_path(std::string_view bytes);

// Whether the folder lies in a mount of a folder of its file system rather than of its root.
bool in_mounted_folder(const std::filesystem::path& folder);

// Moves a file, a link or a folder to the Trash of its volume under its own name (numbered as
// numbered_trash_name does where the Trash holds that name already), by a delete's way out without
// its proof. The path is made absolute first: an empty path fails, a relative one is joined to the
// current folder, a root fails, and the parent folder is replaced by its canonical form (the final
// name stays as given, so a final link is trashed itself). A volume without a Trash leaves the
// entry where it is.
Expected<void, TrashRefusal> trash_entry(const std::filesystem::path& path);
Status move_to_trash(const std::filesystem::path& path);

}  // namespace pel_platform
