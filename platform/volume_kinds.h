// Which volumes keep a file's inode number for as long as the file lives. FUSE file systems
// (sshfs, rclone, the desktop's network mounts) and overlay number inodes themselves and give an
// unchanged file a new number once the kernel has forgotten it, so there a file's version is its
// size and times alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pel_platform {

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::string mount_point;  // octal escapes undone
    std::string fs_type;      // "ext4", "fuse.sshfs", ...
    uint64_t device = 0;      // the third field, major:minor, as st_dev gives it
    uint64_t id = 0;          // the mount's id, as statx's mount id gives it
    std::string root;         // the folder of the file system mounted here, "/" for all of it
    std::string source;       // what was mounted ("/dev/sda1", "host:/share"), escapes undone
    std::string super_options;  // the file system's own options, as the table writes them
};

// The lines that have the shape "id parent major:minor root mount-point options [optional...] -
// type source ...", in the table's order; others are skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The process's mount table text (/proc/self/mountinfo), read anew at each call; empty when it
// cannot be read.
std::string read_host_mountinfo();

// fuse, fuse.<anything> and overlay. fuseblk (a disk volume through FUSE, ntfs-3g) keeps the
// volume's own numbers.
bool fs_type_renumbers_inodes(std::string_view fs_type);
// The statfs() magic of FUSE (0x65735546) or overlay (0x794c7630).
bool statfs_magic_renumbers_inodes(uint64_t magic);

// The answer per device, decided the first time the device is met: by the mount table's type,
// else (a device the table does not list: overlay gives non-directories pseudo devices when its
// layers lie on two file systems) by statfs() of a path on it. The table is read again only when
// it has changed. Safe to use from many threads; a thread asking about the device it asked about
// last takes no lock and makes no system call.
class VolumeKinds {
public:
    struct Sources {
        // The table's text.
        std::function<std::string()> read_table;
        // True when the table may have changed since the last call (the first call: true).
        std::function<bool()> table_changed;
        // statfs() magic of the file system `path` lies on; none when it cannot be asked.
        std::function<std::optional<uint64_t>(const char* path)> statfs_magic;
    };

    explicit VolumeKinds(Sources sources);
    ~VolumeKinds();
    VolumeKinds(const VolumeKinds&) = delete;
    VolumeKinds& operator=(const VolumeKinds&) = delete;

    // False when the device's inode numbers may change under an unchanged file. `path` names
    // something on the device, or is null: a device the table does not list is then taken as
    // stable until a call with a path decides it.
    bool keeps_inode_numbers(uint64_t device, const char* path = nullptr);

    // The process's: /proc/self/mountinfo, its changes seen through poll(), statfs().
    static VolumeKinds& host();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pel_platform
