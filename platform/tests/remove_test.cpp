// Removing a file whose removal is refused: the owner-write retry changes the file itself only,
// and never leaves a mode changed behind a removal that still fails.
#include "platform/remove.h"

#include "platform/files.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <string>

namespace pel_platform {
namespace {

namespace fs = std::filesystem;

// lstat reads a link's own mode, not its target's. The mask keeps the permission bits together
// with setuid, setgid and sticky.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Reads the inode flags, sets or clears one bit, and writes them back. It returns false if the
// open or either ioctl fails. O_NONBLOCK keeps the open from blocking on special files.
bool set_inode_flag(const fs::path& p, int flag, bool on) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// How a folder is made to refuse the removal of its entries.
enum class Folder {
    Ordinary,
    Refusing,    // read-only for an ordinary user; immutable for root, whom modes do not stop
    AppendOnly,  // root only: looks writable, yet refuses every removal
};

// With on true the folder is made to refuse removals; with on false that is undone. Ordinary needs
// neither.
bool make(const fs::path& folder, Folder how, bool on) {
    switch (how) {
        case Folder::Ordinary: return true;
        case Folder::Refusing:
            // An ordinary user loses write permission at 0555, so unlinking an entry fails with
            // EACCES. Root ignores modes, so the immutable flag is used instead.
            if (::geteuid() != 0) return ::chmod(folder.c_str(), on ? 0555 : 0755) == 0;
            return set_inode_flag(folder, FS_IMMUTABLE_FL, on);
        // For a user other than root this returns false, which the loop treats as a skip.
        case Folder::AppendOnly: return ::geteuid() == 0 && set_inode_flag(folder, FS_APPEND_FL, on);
    }
    return false;
}

TEST(RemoveFileForced, ChangesNoModeButTheRefusedFilesOwnAndNoneWhenStillRefused) {
    const pel_test::TempDir tmp("pel_remove_");
    const fs::path& root = tmp.path();
    const fs::path outside = root / "outside" / "photo.jpg";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << "photo";
    // A link entry points at this file. Its mode must still be 0444 after every case.
    ASSERT_EQ(::chmod(outside.c_str(), 0444), 0);

    struct Case {
        const char* name;
        Folder folder;
        bool symlink;  // the entry is a link to the read-only file outside
        bool removed;
    };
    const Case cases[] = {
        {"a read-only file in an ordinary folder", Folder::Ordinary, false, true},
        {"a link to a read-only file, in an ordinary folder", Folder::Ordinary, true, true},
        {"a read-only file in a folder that refuses", Folder::Refusing, false, false},
        {"a link to a read-only file, in a folder that refuses", Folder::Refusing, true, false},
        {"a read-only file in an append-only folder", Folder::AppendOnly, false, false},
        {"a link to a read-only file, in an append-only folder", Folder::AppendOnly, true, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own numbered folder, so leftovers from an earlier case cannot
        // interfere.
        const fs::path folder = root / std::to_string(row++);
        const fs::path entry = folder / "entry.jpg";
        fs::create_directories(folder);
        if (c.symlink) {
            fs::create_symlink(outside, entry);
        } else {
            std::ofstream(entry) << "photo";
            ASSERT_EQ(::chmod(entry.c_str(), 0444), 0);
        }
        // When the folder cannot be made to refuse, any partial change is undone and the case is
        // skipped rather than failed.
        if (!make(folder, c.folder, true)) {
            make(folder, c.folder, false);
            std::cout << "[ SKIPPED  ] " << c.name << ": this user cannot make such a folder here\n";
            continue;
        }
        const Status removal = remove_file_forced(entry);
        // The refusal is lifted before the checks run, so the temporary tree stays removable even
        // if a check aborts.
        ASSERT_TRUE(make(folder, c.folder, false));

        EXPECT_EQ(removal.has_value(), c.removed) << (removal ? "" : removal.error());
        // symlink_status tests the entry itself, so a link counts whatever its target is.
        const bool exists = fs::exists(fs::symlink_status(entry));
        EXPECT_EQ(exists, !c.removed);
        if (exists && !c.symlink) {
            EXPECT_EQ(mode_of(entry), 0444u) << "the refused file's mode was left changed";
        }
        EXPECT_EQ(mode_of(outside), 0444u) << "the mode of the link's target was changed";
        if (!c.removed && !removal) {
            // Root is stopped by an inode flag, which gives EPERM. An ordinary user is stopped by
            // the folder's mode, which gives EACCES.
            const int refusal = ::geteuid() == 0 ? EPERM : EACCES;
            EXPECT_EQ(removal.error(), files::os_error_text(refusal));
        }
        // The target's mode is reset so the next case starts from 0444 again.
        ASSERT_EQ(::chmod(outside.c_str(), 0444), 0);
    }
}

}  // namespace
}  // namespace pel_platform
