// Which volume a path lies on, and whether that volume is a network share. A file on a share is
// removed permanently (there is no trash there), so the delete preview and the deletion ask the
// same two functions.
//
// The `windows` flavour keeps the Windows text rules of the volume root (drive, UNC share,
// verbatim and device prefixes) and of a network volume's final path. The host rules read the
// mount table: a path's volume is the longest mount point above it, and the volume is a network
// one when the file system mounted there is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pel_app_lib {

namespace windows {

// The path's prefix exactly as written, followed by one backslash: "C:" (any ASCII letter, the
// case kept), "\\server\share" (either separator, both names non-empty), the verbatim forms
// "\\?\C:", "\\?\UNC\server\share" and "\\?\name" (backslashes only), or the device form
// "\\.\name" (either separator). None for a relative path or one that starts with one separator.
std::optional<std::string> volume_root(std::string_view path);

// A volume is a network share when the final path of its root starts with "\\?\UNC\".
bool is_network_final_path(std::string_view final_path);

}  // namespace windows

// One line of the mount table.
struct Mount {
    std::string mount_point;  // the folder as the table writes it, its octal escapes undone
    std::string fs_type;
    std::string source;  // what was mounted ("host:/photos"), escapes undone
    std::string root;    // the folder of the mounted file system shown here, "/" for all of it
};

// The mounts in the table's order: a later mount over the same folder hides the earlier one.
using MountTable = std::vector<Mount>;

// Reads /proc/self/mountinfo text: the fourth field is the root, the fifth the mount point, the
// fields after the " - " separator the file-system type and the source. Lines that do not have
// that shape are skipped.
MountTable parse_mount_table(std::string_view mountinfo);

// The host's mount table text, /proc/self/mountinfo; empty when it cannot be read. Nothing in the
// environment stands in for it: tests give a table of their own to the jobs that take one.
std::string read_host_mount_table();

// File systems that live on another machine: nfs, cifs, 9p, sshfs, the desktop's own share mounts
// (fuse.gvfsd-fuse) and the like.
bool is_network_fs_type(std::string_view fs_type);

// The longest mount point of `mounts` that is a component-wise prefix of the absolute `path` as
// written (repeated "/" do not count), followed by "/"; the root mount gives "/", and an absolute
// path under no listed mount gives "/" too. None for a relative or empty path.
std::optional<std::string> volume_root(const std::filesystem::path& path, const MountTable& mounts);

// Whether the absolute paths name one file of one network share by two of its mounts. Two mounts
// of one share show its files under other device numbers, and a look through the one may be
// answered from what that mount remembers after the file went by the other; only the table tells
// them apart. A file's place on its share is its mount's type and the share's folder: the source,
// the root mounted there and the path below the mount point, joined ("host:/photos" + "/" +
// "2024/x.jpg"), each made lexically normal; one place is one file. Paths on local volumes are
// left to their device and inode numbers: sources such as "tmpfs" name no one volume.
bool one_file_by_share(const std::filesystem::path& a, const std::filesystem::path& b, const MountTable& mounts);

// Whether the table lists two mounts of network file systems of one type: only then may two
// paths be one file by one_file_by_share.
bool may_show_a_share_twice(const MountTable& mounts);

// The network answers of one job, per volume root text (compared exactly), with the mount table
// the job read when it started. Nothing outlives the job.
class VolumeCache {
public:
    explicit VolumeCache(MountTable mounts) : mounts_(std::move(mounts)) {}

    const MountTable& mounts() const { return mounts_; }
    std::unordered_map<std::string, bool>& answers() { return answers_; }

private:
    MountTable mounts_;
    std::unordered_map<std::string, bool> answers_;
};

// The volume root of the file's folder made canonical, when the file system mounted there is a
// network one by the mount table, or by statfs(); none for a local volume. A folder that cannot
// be made canonical falls back on the root of the path as written, made canonical (failure:
// local). Each volume root is tested once per cache.
std::optional<std::string> network_volume_root(const std::filesystem::path& path, VolumeCache& cache);

// Whether network_volume_root finds a network volume.
bool is_network_path(const std::filesystem::path& path, VolumeCache& cache);

}  // namespace pel_app_lib
