// Volume roots and the network test: the Windows text rules, the mount table, and the host rule
// on real folders under a mount table the test writes.
#include "src/commands/volumes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;

TEST(WindowsVolumeRoot, IsThePrefixAsWrittenAndOneBackslash) {
    struct Case {
        const char* path;
        std::optional<std::string> root;
    };
    const Case cases[] = {
        {R"(C:\photos\a.jpg)", R"(C:\)"},
        {R"(d:\a.jpg)", R"(d:\)"},
        {"C:", R"(C:\)"},
        {"C:relative.jpg", R"(C:\)"},
        {R"(1:\a.jpg)", std::nullopt},
        {R"(\\server\share\a.jpg)", R"(\\server\share\)"},
        {R"(\\Server\Share)", R"(\\Server\Share\)"},
        {"//server/share/a.jpg", R"(//server/share\)"},
        {R"(\/server/share\a.jpg)", R"(\/server/share\)"},
        {R"(\\server)", std::nullopt},
        {R"(\\server\)", std::nullopt},
        {R"(\\?\C:\photos\a.jpg)", R"(\\?\C:\)"},
        {R"(\\?\C:)", R"(\\?\C:\)"},
        {R"(\\?\C:photos)", R"(\\?\C:photos\)"},
        {R"(\\?\UNC\server\share\a.jpg)", R"(\\?\UNC\server\share\)"},
        {R"(\\?\UNC\server)", R"(\\?\UNC\server\)"},
        {R"(\\?\Volume{1234}\a.jpg)", R"(\\?\Volume{1234}\)"},
        // A verbatim path knows only the backslash: the slash belongs to the name.
        {R"(\\?\UNC\server/share\a.jpg)", R"(\\?\UNC\server/share\a.jpg\)"},
        {R"(\\?\C:/photos)", R"(\\?\C:/photos\)"},
        {R"(\\.\COM1)", R"(\\.\COM1\)"},
        {R"(//./pipe/name)", R"(//./pipe\)"},
        {R"(\photos\a.jpg)", std::nullopt},
        {"/photos/a.jpg", std::nullopt},
        {R"(photos\a.jpg)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(windows::volume_root(c.path), c.root) << c.path;
}

TEST(WindowsVolumeRoot, NetworkWhenTheFinalPathIsVerbatimUnc) {
    EXPECT_TRUE(windows::is_network_final_path(R"(\\?\UNC\server\share)"));
    EXPECT_TRUE(windows::is_network_final_path(R"(\\?\UNC\)"));
    EXPECT_FALSE(windows::is_network_final_path(R"(\\?\C:\)"));
    EXPECT_FALSE(windows::is_network_final_path(R"(\\?\unc\server\share)"));
    EXPECT_FALSE(windows::is_network_final_path(R"(\\?\UNC)"));
    EXPECT_FALSE(windows::is_network_final_path(R"(\\server\share)"));
}

TEST(MountTable, ReadsMountPointAndTypeAroundTheOptionalFields) {
    const MountTable mounts = parse_mount_table(
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 27 0:50 / /mnt/nas rw shared:5 master:1 - nfs4 server:/export rw,vers=4.2\n"
        "41 27 0:51 / /media/My\\040Disk rw - cifs //srv/share rw\n"
        "garbage line\n"
        "42 27 0:52 / /mnt/half rw\n"
        "\n"
        "43 27 0:53 /sub /mnt/back\\134slash rw - fuse.sshfs u@h: rw");
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[0].mount_point, "/");
    EXPECT_EQ(mounts[0].fs_type, "ext4");
    EXPECT_EQ(mounts[1].mount_point, "/mnt/nas");
    EXPECT_EQ(mounts[1].fs_type, "nfs4");
    EXPECT_EQ(mounts[2].mount_point, "/media/My Disk");
    EXPECT_EQ(mounts[2].fs_type, "cifs");
    EXPECT_EQ(mounts[3].mount_point, "/mnt/back\\slash");
    EXPECT_EQ(mounts[3].fs_type, "fuse.sshfs");
}

TEST(MountTable, TheHostTableHasTheRootMount) {
    const MountTable mounts = parse_mount_table(read_host_mount_table());
    bool root = false;
    for (const Mount& m : mounts) root = root || m.mount_point == "/";
    EXPECT_TRUE(root);
}

TEST(MountTable, NetworkTypes) {
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "fuse.sshfs",
                             "davfs", "fuse.davfs2", "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse", "fuse.gvfsd-fuse",
                             "ncpfs", "lustre", "gpfs"})
        EXPECT_TRUE(is_network_fs_type(type)) << type;
    for (const char* type : {"ext4", "btrfs", "xfs", "tmpfs", "vfat", "ntfs3", "fuse", "fuse.portal", "overlay", "NFS", "",
                             "fuse.gvfsd", "gvfsd-fuse", "fuse.gvfsd-fuse2"})
        EXPECT_FALSE(is_network_fs_type(type)) << type;
}

TEST(PosixVolumeRoot, IsTheLongestMountAboveThePathAsWritten) {
    const MountTable mounts = parse_mount_table(
        "1 0 0:1 / / rw - ext4 /dev/vda rw\n"
        "2 1 0:2 / /mnt/nas rw - nfs s:/e rw\n"
        "3 2 0:3 / /mnt/nas/deep rw - cifs //s/d rw\n"
        "4 1 0:4 / /media/My\\040Disk rw - vfat /dev/sdb1 rw\n");
    struct Case {
        const char* path;
        std::optional<std::string> root;
    };
    const Case cases[] = {
        {"/home/u/a.jpg", "/"},
        {"/", "/"},
        {"/mnt/nas/a.jpg", "/mnt/nas/"},
        {"/mnt/nas", "/mnt/nas/"},
        {"/mnt//nas///a.jpg", "/mnt/nas/"},
        {"/mnt/nas/deep/x/a.jpg", "/mnt/nas/deep/"},
        {"/mnt/nas/deeper/a.jpg", "/mnt/nas/"},
        {"/mnt/nasty/a.jpg", "/"},
        {"/media/My Disk/a.jpg", "/media/My Disk/"},
        {"mnt/nas/a.jpg", std::nullopt},
        {"./a.jpg", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(volume_root(c.path, mounts), c.root) << c.path;
    // Without a table an absolute path still lies on the root.
    EXPECT_EQ(volume_root("/mnt/nas/a.jpg", MountTable{}), "/");
}

// A file's place on a share: the mount's type, its source and root, and the path below it. Two
// mounts of one share name one file by one place, also where one mount shows a folder of the
// other's; local volumes and other shares never do.
TEST(OneFileByShare, IsOnePlaceOnOneShareByTwoMounts) {
    const MountTable mounts = parse_mount_table(
        "1 0 0:1 / / rw - ext4 /dev/vda rw\n"
        "2 1 0:40 / /mnt/a rw - fuse.sshfs nas:/photos rw\n"
        "3 1 0:41 / /mnt/b rw - fuse.sshfs nas:/photos rw\n"
        "4 1 0:42 / /mnt/sub rw - fuse.sshfs nas:/photos/2024/ rw\n"
        "5 1 0:43 /2024 /mnt/nfs1 rw - nfs4 srv:/e rw\n"
        "6 1 0:44 / /mnt/nfs2 rw - nfs4 srv:/e/2024 rw\n"
        "7 1 0:45 / /mnt/other rw - fuse.sshfs box:/photos rw\n"
        "8 1 0:46 / /mnt/smb rw - cifs nas:/photos rw\n"
        "9 1 0:47 / /mnt/t1 rw - tmpfs tmpfs rw\n"
        "10 1 0:48 / /mnt/t2 rw - tmpfs tmpfs rw\n"
        "11 1 0:49 / /mnt/My\\040Share rw - fuse.sshfs nas:/photos rw\n");
    struct Case {
        const char* a;
        const char* b;
        bool one;
    };
    const Case cases[] = {
        {"/mnt/a/2024/x.jpg", "/mnt/b/2024/x.jpg", true},
        {"/mnt/a//2024/./x.jpg", "/mnt/b/2024/x.jpg", true},
        {"/mnt/a/2024/x.jpg", "/mnt/sub/x.jpg", true},
        {"/mnt/a/2024/x.jpg", "/mnt/My Share/2024/x.jpg", true},
        {"/mnt/nfs1/x.jpg", "/mnt/nfs2/x.jpg", true},  // the root a mount shows is part of the place
        {"/mnt/a/2024/x.jpg", "/mnt/b/2024/y.jpg", false},
        {"/mnt/a/2024/x.jpg", "/mnt/b/x.jpg", false},
        {"/mnt/a/2024/x.jpg", "/mnt/other/2024/x.jpg", false},  // another server
        {"/mnt/a/2024/x.jpg", "/mnt/smb/2024/x.jpg", false},    // another type
        {"/mnt/t1/x.jpg", "/mnt/t2/x.jpg", false},              // two tmpfs are two volumes
        {"/home/u/x.jpg", "/home/v/../u/x.jpg", false},         // local: the numbers tell
        {"mnt/a/2024/x.jpg", "/mnt/b/2024/x.jpg", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(one_file_by_share(c.a, c.b, mounts), c.one) << c.a << " " << c.b;
        EXPECT_EQ(one_file_by_share(c.b, c.a, mounts), c.one) << c.b << " " << c.a;
    }
    EXPECT_TRUE(may_show_a_share_twice(mounts));
    EXPECT_FALSE(may_show_a_share_twice(parse_mount_table("1 0 0:1 / / rw - ext4 /dev/vda rw\n"
                                                          "2 1 0:40 / /mnt/a rw - fuse.sshfs nas:/photos rw\n"
                                                          "3 1 0:41 / /mnt/b rw - nfs4 srv:/e rw\n"
                                                          "4 1 0:42 / /mnt/t rw - tmpfs tmpfs rw\n")));
}

TEST(PosixVolumeRoot, ALaterMountOverTheSameFolderHidesTheEarlier) {
    const MountTable mounts = parse_mount_table(
        "1 0 0:1 / / rw - ext4 /dev/vda rw\n"
        "2 1 0:2 / /mnt/x rw - nfs s:/e rw\n"
        "3 2 0:3 / /mnt/x rw - ext4 /dev/sdc rw\n");
    EXPECT_EQ(volume_root("/mnt/x/a", mounts), "/mnt/x/");
    const pel_test::TempDir tmp("pel_volumes_");
    // The test's folder stands for /mnt/x: a table that stacks local over network there.
    const std::string folder = tmp.path().native();
    VolumeCache stacked(parse_mount_table("1 0 0:1 / / rw - ext4 /dev/vda rw\n"
                                          "2 1 0:2 / " + folder + " rw - nfs s:/e rw\n"
                                          "3 2 0:3 / " + folder + " rw - ext4 /dev/sdc rw\n"));
    EXPECT_FALSE(is_network_path(folder + "/a.jpg", stacked));
}

// A folder tree under a temporary folder and a mount table that puts a network share on part of
// it: the real files stay local, the table says otherwise.
class NetworkPath : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(nas_ / "photos");
        fs::create_directories(local_);
    }

    VolumeCache cache_with(const std::string& extra = {}) {
        return VolumeCache(parse_mount_table("1 0 0:1 / / rw - ext4 /dev/vda rw\n"
                                             "2 1 0:2 / " + nas_.native() + " rw - nfs4 srv:/photos rw\n"
                                             "3 1 0:3 / " + gone_.native() + " rw - cifs //srv/gone rw\n" + extra));
    }

    pel_test::TempDir tmp_{"pel_volumes_"};
    fs::path nas_ = tmp_ / "nas";
    fs::path local_ = tmp_ / "local";
    fs::path gone_ = tmp_ / "unreachable";  // listed as mounted, but its folder cannot be reached
};

TEST_F(NetworkPath, ByTheFileSystemMountedAtTheRoot) {
    VolumeCache cache = cache_with();
    EXPECT_TRUE(is_network_path(nas_ / "photos" / "a.jpg", cache));
    EXPECT_TRUE(is_network_path(nas_ / "no such file.jpg", cache));
    EXPECT_FALSE(is_network_path(local_ / "a.jpg", cache));
    EXPECT_FALSE(is_network_path(gone_ / "a.jpg", cache)) << "a root that cannot be made canonical is local";
    EXPECT_FALSE(is_network_path("relative/a.jpg", cache));
    EXPECT_FALSE(is_network_path("", cache));
}

TEST_F(NetworkPath, TheRootIsJudgedWhereItReallyLies) {
    // A folder listed as a mount point, which is a link into the share.
    fs::create_directory_symlink(nas_ / "photos", tmp_ / "alias");
    VolumeCache cache = cache_with("4 1 0:4 / " + (tmp_ / "alias").native() + " rw - ext4 /dev/sdd rw\n");
    EXPECT_TRUE(is_network_path(tmp_ / "alias" / "a.jpg", cache));
}

TEST_F(NetworkPath, AFileIsJudgedWhereItsFolderReallyLies) {
    fs::create_directory_symlink(local_, nas_ / "to-local");
    fs::create_directory_symlink(nas_ / "photos", local_ / "to-share");
    VolumeCache cache = cache_with();
    EXPECT_FALSE(is_network_path(nas_ / "to-local" / "a.jpg", cache));
    EXPECT_TRUE(is_network_path(local_ / "to-share" / "a.jpg", cache));
    EXPECT_EQ(network_volume_root(local_ / "to-share" / "a.jpg", cache), nas_.native() + "/");
    EXPECT_EQ(network_volume_root(nas_ / "to-local" / "a.jpg", cache), std::nullopt);
}

TEST_F(NetworkPath, EachRootIsTestedOncePerCache) {
    VolumeCache cache = cache_with();
    ASSERT_TRUE(is_network_path(nas_ / "a.jpg", cache));
    ASSERT_FALSE(is_network_path(gone_ / "a.jpg", cache));
    // The share goes away and the unreachable one comes back: the first answers hold.
    fs::rename(nas_, tmp_ / "away");
    fs::create_directories(gone_);
    EXPECT_TRUE(is_network_path(nas_ / "b.jpg", cache));
    EXPECT_FALSE(is_network_path(gone_ / "b.jpg", cache));
    // A new cache asks again.
    VolumeCache fresh = cache_with();
    EXPECT_FALSE(is_network_path(nas_ / "b.jpg", fresh));
    EXPECT_TRUE(is_network_path(gone_ / "b.jpg", fresh));
}

// An environment variable set for one test; whatever was there before comes back after it.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* was = std::getenv(name)) before_ = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() {
        if (before_) ::setenv(name_, before_->c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

// The program's mount table is its own: the name of a table in the environment (the variable the
// window cases once set) is not read, so nothing in a user's environment makes a local folder a
// share, where a delete is permanent. Tests give their table to the job instead.
TEST_F(NetworkPath, TheHostTableIsTheProcessOwnWhateverTheEnvironmentNames) {
    const std::string table = "1 0 0:1 / / rw - ext4 /dev/vda rw\n"
                              "2 1 0:2 / " + nas_.native() + " rw - cifs //srv/photos rw\n";
    const fs::path file = tmp_ / "mountinfo";
    ASSERT_TRUE(pel_test::write_text(file, table));
    EnvironmentVariable named("PELISTO_TEST_MOUNTINFO", file.native());
    const std::string host = read_host_mount_table();
    EXPECT_NE(host, table);
    bool root = false;
    for (const Mount& m : parse_mount_table(host)) root = root || m.mount_point == "/";
    EXPECT_TRUE(root) << "the host's table has its root mount";
    VolumeCache cache(parse_mount_table(host));
    EXPECT_FALSE(is_network_path(nas_ / "photos" / "a.jpg", cache));
}

}  // namespace
}  // namespace pel_app_lib
