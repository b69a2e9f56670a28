/*
 * Tests mountinfo parsing and the classing of file system types and statfs magic values as
 * renumbering inodes. It also tests VolumeKinds, which decides per device whether inode numbers
 * are stable. FakeHost supplies the mount table, a change signal and statfs, and counts each call.
 * The tests use those counts to show that the table is read once until a change is signalled, and
 * that statfs runs only for devices missing from the table, once each.
 */
#include "platform/volume_kinds.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <thread>

#include "platform/files.h"

namespace {

using pel_platform::VolumeKinds;

// statfs magic values fed to the classifier: the first two must count as renumbering, the last
// must not.
constexpr uint64_t kFuse = 0x65735546;
constexpr uint64_t kOverlay = 0x794c7630;
constexpr uint64_t kExt4 = 0xEF53;

TEST(Mountinfo, ReadsDeviceMountPointAndType) {
    // The second line is dropped as malformed. The optional fields before '-' vary in count. The
    // octal escapes 134 and 040 decode to a backslash and a space.
    const auto mounts = pel_platform::parse_mountinfo(
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "not a mount line\n"
        "43 27 0:53 /sub /mnt/back\\134slash\\040x rw - fuse.sshfs u@h: rw\n"
        "44 27 259:7 / /data rw master:3 shared:9 - overlay overlay rw,xino=off\n");
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].device, uint64_t(makedev(8, 2)));
    EXPECT_EQ(mounts[0].fs_type, "ext4");
    EXPECT_EQ(mounts[1].mount_point, "/mnt/back\\slash x");
    EXPECT_EQ(mounts[1].device, uint64_t(makedev(0, 53)));
    EXPECT_EQ(mounts[2].device, uint64_t(makedev(259, 7)));
    EXPECT_EQ(mounts[2].fs_type, "overlay");
}

TEST(VolumeKinds, TypesThatNumberInodesThemselves) {
    // Matching is exact: "fuse", any "fuse." subtype and "overlay" match, but fuseblk, fusectl,
    // overlayfs and the empty type do not.
    for (const char* type : {"fuse", "fuse.sshfs", "fuse.rclone", "fuse.gvfsd-fuse", "fuse.portal", "overlay"})
        EXPECT_TRUE(pel_platform::fs_type_renumbers_inodes(type)) << type;
    for (const char* type : {"ext4", "btrfs", "xfs", "tmpfs", "nfs4", "cifs", "fuseblk", "overlayfs", "fusectl", ""})
        EXPECT_FALSE(pel_platform::fs_type_renumbers_inodes(type)) << type;
    EXPECT_TRUE(pel_platform::statfs_magic_renumbers_inodes(kFuse));
    EXPECT_TRUE(pel_platform::statfs_magic_renumbers_inodes(kOverlay));
    EXPECT_FALSE(pel_platform::statfs_magic_renumbers_inodes(kExt4));
}

// A table and a statfs() of the test's own, each call counted.
struct FakeHost {
    std::string table;
    bool changed = false;
    uint64_t magic = kExt4;
    int table_reads = 0;
    int statfs_calls = 0;

    // Returns the callbacks in the order Sources takes them: table text, change signal, statfs.
    // The change signal reports a change once and then clears it. Each callback captures this, so
    // the host must outlive the VolumeKinds built from it.
    VolumeKinds::Sources sources() {
        return {[this] {
                    ++table_reads;
                    return table;
                },
                [this] { return std::exchange(changed, false); },
                [this](const char*) -> std::optional<uint64_t> {
                    ++statfs_calls;
                    return magic;
                }};
    }
};

TEST(VolumeKinds, ByTheTablesTypeElseByStatfsOncePerDevice) {
    FakeHost host;
    host.table =
        "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
        "43 27 0:53 / /mnt/ssh rw - fuse.sshfs u@h: rw\n"
        "44 27 0:60 / /merged rw - overlay overlay rw,xino=off\n";
    VolumeKinds kinds(host.sources());
    EXPECT_TRUE(kinds.keeps_inode_numbers(makedev(8, 2), "/x"));
    EXPECT_FALSE(kinds.keeps_inode_numbers(makedev(0, 53), "/mnt/ssh/x"));
    EXPECT_FALSE(kinds.keeps_inode_numbers(makedev(0, 60)));
    EXPECT_EQ(host.statfs_calls, 0);  // the table knew them all

    // Overlay's pseudo device of a layer on another file system is in no table.
    const uint64_t pseudo = makedev(0, 61);
    // A device missing from the table can be decided only by statfs on a path. Without a path it
    // answers true and calls nothing.
    EXPECT_TRUE(kinds.keeps_inode_numbers(pseudo));  // no path yet: undecided, taken as stable
    EXPECT_EQ(host.statfs_calls, 0);
    host.magic = kOverlay;
    EXPECT_FALSE(kinds.keeps_inode_numbers(pseudo, "/merged/a.jpg"));
    // The single statfs decision is memoized per device, so neither another path nor a call
    // without a path asks again.
    for (int i = 0; i < 10'000; ++i) EXPECT_FALSE(kinds.keeps_inode_numbers(pseudo, "/merged/b.jpg"));
    EXPECT_FALSE(kinds.keeps_inode_numbers(pseudo));
    EXPECT_EQ(host.statfs_calls, 1);

    // Another thread asks on its own memo, and the same decision.
    std::thread([&] { EXPECT_FALSE(kinds.keeps_inode_numbers(pseudo, "/merged/c.jpg")); }).join();
    EXPECT_EQ(host.statfs_calls, 1);
    EXPECT_EQ(host.table_reads, 1);
}

TEST(VolumeKinds, ADeviceNumberANewMountTookOverIsAskedAnew) {
    FakeHost host;
    host.table = "30 1 0:70 / /mnt/a rw - tmpfs tmpfs rw\n";
    VolumeKinds kinds(host.sources());
    for (int i = 0; i < 5'000; ++i) ASSERT_TRUE(kinds.keeps_inode_numbers(makedev(0, 70)));
    // The tmpfs went, and sshfs got its number.
    host.table = "31 1 0:70 / /mnt/a rw - fuse.sshfs u@h: rw\n";
    host.changed = true;
    bool stable = true;
    // Stops at the first false, so the test does not depend on which later call notices the
    // change.
    for (int i = 0; i < 5'000 && stable; ++i) stable = kinds.keeps_inode_numbers(makedev(0, 70));
    EXPECT_FALSE(stable);
    // One read at the start and one after the signalled change; the signal was then cleared, so
    // there are no further reads.
    EXPECT_EQ(host.table_reads, 2);
}

TEST(VolumeKinds, TheHostsRootVolumeAndSameFileVersion) {
    struct stat st {};
    ASSERT_EQ(::stat("/proc/self", &st), 0);
    // procfs is no FUSE: its numbers count.
    EXPECT_TRUE(VolumeKinds::host().keeps_inode_numbers(st.st_dev, "/proc/self"));

    pel_platform::files::FileStat a;
    a.kind = pel_platform::files::EntryKind::Regular;
    a.size = 5;
    a.inode = 7;
    pel_platform::files::FileStat b = a;
    b.inode = 8;
    EXPECT_FALSE(pel_platform::files::same_file_version(a, b));
    // Once either side's inode is marked unstable, inodes are ignored in both orders, while size
    // and device still count.
    b.stable_inode = false;
    EXPECT_TRUE(pel_platform::files::same_file_version(a, b));
    EXPECT_TRUE(pel_platform::files::same_file_version(b, a));
    b.size = 6;
    EXPECT_FALSE(pel_platform::files::same_file_version(a, b));
    b.size = 5;
    b.device = 1;
    EXPECT_FALSE(pel_platform::files::same_file_version(a, b));
}

}  // namespace
