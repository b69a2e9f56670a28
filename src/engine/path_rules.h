// The path rules every part of the back end applies: which files a scan may touch and when two
// paths name the same file.
//
// The exclusion rule and the path key have two flavours: `windows` works on Windows path texts
// (backslashes, drive letters, the verbatim prefix of a resolved path) and `posix` has Linux
// semantics. The unqualified functions use the host's flavour (platform/path_flavour.h). The
// extension rules read only the last component and are the same everywhere.
#pragma once

#include "src/commands/wire_records.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pel_app_lib {

// The photo extensions: 11 image and 25 camera RAW, lower case, without the dot.
bool is_photo_extension(std::string_view lower_case_extension);
bool is_video_extension(std::string_view lower_case_extension);

// The text after the last dot of the path's last component, unless that dot is its first
// character; none for a path that ends in ".." or has no last component. Trailing separators and
// "." components do not count ("a/photo.jpg/." ends in photo.jpg). "photo." has the empty
// extension. The extension is returned as it stands (not lower-cased), as a view into `path`.
std::optional<std::string_view> path_extension(const std::filesystem::path& path);

// True when the path's extension, in ASCII lower case, is a photo extension. An extension that
// is not valid UTF-8 matches nothing; the rest of the name may be any bytes.
bool is_image_extension(const std::filesystem::path& path);

// Photos: a photo extension. PhotosVideo: a photo or a video extension. All: every path, also
// one without an extension. Only the text is read.
bool matches_file_scope(const std::filesystem::path& path, FileScope scope);
// The same rule for a path whose last component is `file_name` (a name as a folder lists it).
bool name_matches_file_scope(std::string_view file_name, FileScope scope);

namespace windows {

// The path lies in, or is, a system or tool folder: the text, in ASCII lower case with "/" as
// "\", wrapped in one backslash at each end, holds one of the ten excluded fragments; or one of
// its components is a delete's aside name (platform/aside_name.h).
bool is_excluded_path(std::string_view path);
// is_excluded_path of `folder` + "\" + `name`, for a folder that is not excluded itself.
bool is_excluded_entry(std::string_view folder, std::string_view name);

// The key of a path the file system resolved, from its final path (with the verbatim prefix):
// that text in ASCII lower case.
std::string path_key_of_final_path(std::string_view final_path);

// The key of a path the file system could not resolve: the text in ASCII lower case, every "/"
// turned into "\" and every backslash at its end removed.
std::string fallback_path_key(std::string_view path);

// The key of the entry `name` (no link) of a folder whose key came from its final path.
void assign_child_path_key(std::string& key, std::string_view folder_key, std::string_view name);

}  // namespace windows

namespace posix {

// The same wrapping with "/", then three lists: the ten Windows fragments (a mounted Windows
// volume is still protected), fragments of Linux's own tool folders (caches, settings, the
// trash, lost+found) anywhere in the path, and the system's top folders at the start of it,
// except the removable disks below /run/media, the homes below /var/home and the desktop's own
// network mounts, /run/user/<uid>/gvfs and below. Besides: a component that is a delete's aside
// name (a file left aside is no copy of anything), and the home Trash wherever $XDG_DATA_HOME
// puts it. That one is the only part that reads more than the text: a path with a component
// "trash" in any case is compared, up to it, with the home Trash's text and then, where the texts
// differ, with the folder itself (a link or a bind mount to it), by two stats.
bool is_excluded_path(std::string_view path);
// is_excluded_path of `folder` joined with `name`, for a folder that is not excluded itself.
bool is_excluded_entry(std::string_view folder, std::string_view name);

// The path's bytes with every "/" at its end removed; "/" itself stays.
std::string fallback_path_key(const std::filesystem::path& path);

// The key of a path that resolves names the directory entry it leads to: the device and inode of
// the folder realpath() puts it in, then its name there. Two paths to one entry share it, also
// where a folder is mounted a second time elsewhere (a bind mount), which realpath() alone keeps
// apart; two hard links are two entries. A path that does not resolve keeps the fallback key.
std::string path_key(const std::filesystem::path& path);
std::optional<std::string> resolved_path_key(const std::filesystem::path& path);

// The key a folder gives its entries: its device and inode (links followed); none when the path
// names no folder now. The entry "name" of the folder has the key child_path_key(key, name).
std::optional<std::string> folder_key(const std::filesystem::path& folder);

// The key of the entry `name` (no link) of a folder whose key folder_key gave: that key, "/" and
// the name.
void assign_child_path_key(std::string& key, std::string_view folder_key, std::string_view name);

}  // namespace posix

// ---- Host flavour -----------------------------------------------------------------------------

bool is_excluded_path(const std::filesystem::path& path);
// is_excluded_path of the entry `name` of `folder` (a path's text, its bytes on Linux), for a
// folder that is not excluded itself: a walk asks it for every entry and only the entry's own
// name can change the answer, but near the root.
bool is_excluded_entry(std::string_view folder, std::string_view name);

// Two paths with equal keys are one file. A key is bytes, not display text: two names that differ
// only in bytes that are no UTF-8 keep different keys.
std::string path_key(const std::filesystem::path& path);

// The key when the file system resolves the path; none when path_key falls back to the text.
std::optional<std::string> resolved_path_key(const std::filesystem::path& path);
// The key a folder gives its entries (links followed); none when the path names no folder now.
std::optional<std::string> folder_key(const std::filesystem::path& folder);
// The key path_key gives a path that the file system does not resolve.
std::string fallback_path_key(const std::filesystem::path& path);

// The key of the entry `name` of a folder whose key folder_key gave, for an entry that is no link:
// what path_key gives for it, without asking the file system again.
std::string child_path_key(std::string_view folder_key, std::string_view name);
// The same key written over `key` (a loop reuses its buffer).
void assign_child_path_key(std::string& key, std::string_view folder_key, std::string_view name);

// This path's entry, as one scan (or one deletion) sees it: path_key, folder_key and the walk's
// keys with each folder's identity fixed the first time it is met. FUSE volumes, and overlay
// whose layers lie on two file systems, give a folder a new inode number once the kernel has
// forgotten it, so a folder keyed again later would be another folder: its files would be
// collected twice and stand twice in a group. The identity is kept per canonical text of the
// folder (its real path), and a folder met again under that text gets the first one, without a
// system call. Two texts of one folder (a bind mount) share it while the volume keeps its
// numbers. Safe to use from several threads at once; lives for one scan.
class EntryKeys {
public:
    EntryKeys() = default;
    EntryKeys(const EntryKeys&) = delete;
    EntryKeys& operator=(const EntryKeys&) = delete;

    // path_key, resolved_path_key and folder_key with this scan's folder identities.
    std::string path_key(const std::filesystem::path& path);
    std::optional<std::string> resolved_path_key(const std::filesystem::path& path);
    std::optional<std::string> folder_key(const std::filesystem::path& folder);

    // The key of a folder whose canonical text (realpath() of it) is `canonical`, opened at
    // `folder`: the identity this scan first took under that text. None when it names no folder
    // (and nothing is kept then). A walk gives the text it computed: the source folder's real
    // path joined with the names met on the way down, links never being followed below it.
    std::optional<std::string> folder_key_at(std::string_view canonical, const std::filesystem::path& folder);

    // A source of a scan: a folder is keyed as the folder itself (so a folder and its bind mount
    // are one source), anything else by its path_key.
    std::string source_key(const std::filesystem::path& path);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> identities_;  // canonical text → folder key
};

}  // namespace pel_app_lib
