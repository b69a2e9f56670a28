// The Trash written through descriptors: which Trash a folder's files go to, what its info file
// says, and that nothing in a Trash's folders (a taken name, a planted link, another user's
// folder) makes a file land elsewhere or replace another. The cases on volumes of their own run
// in a mount namespace of the test process's own, taken before main; that takes root.
#include "platform/trash.h"

#include "test_support/files.h"
#include "test_support/mount_namespace.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace pel_platform {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const bool taken_before_main = pel_test::mount_namespace_refusal().empty();

bool exists_entry(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

FolderHandle held(const fs::path& folder) {
    auto handle = FolderHandle::open(folder);
    if (!handle) throw std::runtime_error("cannot open " + folder.native() + ": " + std::strerror(handle.error()));
    return std::move(*handle);
}

// Each test has a home of its own, and a data folder outside it: the Trash follows
// $XDG_DATA_HOME wherever it points.
class Trash : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmp_ / "home");
        ::setenv("HOME", (tmp_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (tmp_ / "data").c_str(), 1);
    }

    fs::path home_trash() const { return tmp_ / "data" / "Trash"; }

    pel_test::TempDir tmp_{"pel_trash_"};
};

TEST_F(Trash, TheHomeVolumesFilesGoToTheHomeTrashUnderTheGivenName) {
    const fs::path folder = tmp_ / "photos";
    pel_test::make_file(folder / ".aside-1", "the photo");
    const FolderHandle handle = held(folder);

    auto trash = TrashFolder::for_folder(handle, folder);

    ASSERT_TRUE(trash) << trash.error().text;
    EXPECT_EQ(trash->path(), home_trash());
    EXPECT_EQ(mode_of(home_trash() / "info"), 0700u);
    EXPECT_EQ(mode_of(home_trash() / "files"), 0700u);
    // Path= is the file's own name, absolute in the home Trash, though the file is still aside.
    const fs::path own = folder / "a b\xff.jpg";
    ASSERT_TRUE(trash->write_info(".aside-1", own));
    const std::string info = pel_test::read_text(home_trash() / "info" / ".aside-1.trashinfo");
    const std::regex shape("\\[Trash Info\\]\nPath=" + encode_trash_path(folder.native()) +
                           "/a%20b%FF\\.jpg\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    EXPECT_TRUE(std::regex_match(info, shape)) << info;
    EXPECT_EQ(mode_of(home_trash() / "info" / ".aside-1.trashinfo"), 0600u);

    ASSERT_TRUE(trash->move_in(handle, ".aside-1", ".aside-1"));
    EXPECT_EQ(pel_test::read_text(home_trash() / "files" / ".aside-1"), "the photo");
    EXPECT_TRUE(listing(folder).empty());
    const auto st = trash->stat_file(".aside-1");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->st_size, 9);
}

TEST(TrashName, ATakenNameIsNumberedBeforeItsExtension) {
    struct Case {
        const char* own;
        int n;
        const char* name;
    };
    const Case cases[] = {
        {"IMG_0001.JPG", 1, "IMG_0001.JPG"}, {"IMG_0001.JPG", 2, "IMG_0001.2.JPG"},
        {"archive.tar.gz", 3, "archive.3.tar.gz"}, {"README", 2, "README.2"},
        {".hidden", 2, ".hidden.2"}, {".hidden.jpg", 2, ".hidden.2.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(numbered_trash_name(c.own, c.n), c.name) << c.own << " " << c.n;
}

TEST(TrashPath, EscapesAllButUnreservedAsciiAndTheSeparator) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"/photos/a-b_c.d~e/F9.jpg", "/photos/a-b_c.d~e/F9.jpg"},
        {"/a b/50%/#?&=+;", "/a%20b/50%25/%23%3F%26%3D%2B%3B"},
        {"/caf\xc3\xa9/x\xff\n.jpg", "/caf%C3%A9/x%FF%0A.jpg"},
        {"photos/\x7f", "photos/%7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_trash_path(c.bytes), c.text) << c.bytes;
}

// A name taken in info/ or files/ is never written over: the caller learns it and both stay.
TEST_F(Trash, ATakenNameIsRefusedAndWhatHoldsItStays) {
    const fs::path folder = tmp_ / "photos";
    pel_test::make_file(folder / "mine", "mine");
    const FolderHandle handle = held(folder);
    auto trash = TrashFolder::for_folder(handle, folder);
    ASSERT_TRUE(trash) << trash.error().text;
    pel_test::make_file(home_trash() / "info" / "taken.trashinfo", "another entry");
    pel_test::make_file(home_trash() / "files" / "taken", "another file");

    const auto info = trash->write_info("taken", folder / "mine");
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), EEXIST);
    EXPECT_EQ(pel_test::read_text(home_trash() / "info" / "taken.trashinfo"), "another entry");

    const auto moved = trash->move_in(handle, "mine", "taken");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), EEXIST);
    EXPECT_EQ(pel_test::read_text(home_trash() / "files" / "taken"), "another file");
    EXPECT_EQ(pel_test::read_text(folder / "mine"), "mine");
}

// A name is one entry of its folder: none leads out of info/ or files/.
TEST_F(Trash, ANameThatIsNotOneEntryIsRefused) {
    const fs::path folder = tmp_ / "photos";
    pel_test::make_file(folder / "mine", "mine");
    const FolderHandle handle = held(folder);
    auto trash = TrashFolder::for_folder(handle, folder);
    ASSERT_TRUE(trash) << trash.error().text;
    const std::string names[] = {"", ".", "..", "../out", "a/b", std::string("a\0b", 3)};
    for (const std::string& name : names) {
        const auto info = trash->write_info(name, folder / "mine");
        ASSERT_FALSE(info) << name;
        EXPECT_EQ(info.error(), EINVAL) << name;
        const auto moved = trash->move_in(handle, "mine", name);
        ASSERT_FALSE(moved) << name;
        EXPECT_EQ(moved.error(), EINVAL) << name;
        EXPECT_FALSE(trash->move_in(handle, name, "x")) << name;
        EXPECT_FALSE(trash->remove_info_without_file(name, folder / "mine")) << name;
    }
    EXPECT_EQ(pel_test::read_text(folder / "mine"), "mine");
    EXPECT_TRUE(listing(home_trash() / "info").empty());
    EXPECT_TRUE(listing(home_trash() / "files").empty());
    EXPECT_EQ(listing(home_trash()), (std::vector<std::string>{"files", "info"}));
}

// An entry goes only when it is ours: no file under its name in files/, and its text is what
// write_info writes for that file, whole or cut short.
TEST_F(Trash, AnInfoWithoutItsFileGoesOnlyWhenItNamesTheFile) {
    const fs::path folder = tmp_ / "photos";
    fs::create_directories(folder);
    const FolderHandle handle = held(folder);
    auto trash = TrashFolder::for_folder(handle, folder);
    ASSERT_TRUE(trash) << trash.error().text;
    const fs::path own = folder / "own name.jpg";
    const std::string path_line = "Path=" + encode_trash_path(own.native()) + "\n";
    const fs::path info = home_trash() / "info" / "x.trashinfo";
    struct Case {
        const char* what;
        std::optional<std::string> text;  // none: written by write_info
        bool file_in_trash;
        bool removed;
    };
    const Case cases[] = {
        {"as written", std::nullopt, false, true},
        {"its file is in the Trash", std::nullopt, true, false},
        {"empty: the write never came", "", false, true},
        {"cut short in Path=", "[Trash Info]\nPath=" + encode_trash_path(own.native()).substr(0, 7), false, true},
        {"cut short in DeletionDate=", "[Trash Info]\n" + path_line + "DeletionD", false, true},
        {"another file's", "[Trash Info]\nPath=" + encode_trash_path((folder / "other.jpg").native()) + "\n", false, false},
        {"the file's path unescaped", "[Trash Info]\nPath=" + own.native() + "\n", false, false},
        {"no header", path_line, false, false},
    };
    for (const Case& c : cases) {
        if (c.text) ASSERT_TRUE(pel_test::write_text(info, *c.text)) << c.what;
        else ASSERT_TRUE(trash->write_info("x", own)) << c.what;
        if (c.file_in_trash) pel_test::make_file(home_trash() / "files" / "x", "in the Trash");

        EXPECT_EQ(trash->remove_info_without_file("x", own), c.removed) << c.what;

        EXPECT_EQ(exists_entry(info), !c.removed) << c.what;
        fs::remove(info);
        fs::remove(home_trash() / "files" / "x");
    }
    // A link in info/ is never read nor followed.
    pel_test::make_file(tmp_ / "elsewhere.trashinfo", "[Trash Info]\n" + path_line);
    fs::create_symlink(tmp_ / "elsewhere.trashinfo", info);
    EXPECT_FALSE(trash->remove_info_without_file("x", own));
    EXPECT_TRUE(exists_entry(tmp_ / "elsewhere.trashinfo"));
}

// A link planted as the home Trash's files/ or info/ leads nothing out of the Trash.
TEST_F(Trash, ALinkInTheHomeTrashIsNotFollowed) {
    const fs::path folder = tmp_ / "photos";
    fs::create_directories(folder);
    const FolderHandle handle = held(folder);
    for (const char* part : {"files", "info"}) {
        fs::remove_all(home_trash());
        fs::create_directories(home_trash());
        fs::create_directories(tmp_ / "elsewhere");
        fs::create_directory_symlink(tmp_ / "elsewhere", home_trash() / part);

        const auto trash = TrashFolder::for_folder(handle, folder);

        ASSERT_FALSE(trash) << part;
        EXPECT_FALSE(trash.error().no_trash) << part;
        EXPECT_TRUE(trash.error().text.starts_with("Cannot move to trash: ")) << trash.error().text;
        EXPECT_TRUE(listing(tmp_ / "elsewhere").empty()) << part;
    }
}

// By path, under the file's own name; a name the Trash holds already takes a number before its
// extension, as the desktop numbers it.
TEST_F(Trash, ByPathAFileTakesItsNameOrANumberedOne) {
    for (const char* where : {"a", "b", "c"}) pel_test::make_file(tmp_ / where / "photo.jpg", where);
    pel_test::make_file(home_trash() / "files" / "photo.3.jpg", "an older entry's file");

    for (const char* where : {"a", "b", "c"}) ASSERT_TRUE(move_to_trash(tmp_ / where / "photo.jpg")) << where;

    EXPECT_EQ(pel_test::read_text(home_trash() / "files" / "photo.jpg"), "a");
    EXPECT_EQ(pel_test::read_text(home_trash() / "files" / "photo.2.jpg"), "b");
    EXPECT_EQ(pel_test::read_text(home_trash() / "files" / "photo.3.jpg"), "an older entry's file");
    EXPECT_EQ(pel_test::read_text(home_trash() / "files" / "photo.4.jpg"), "c");
    EXPECT_EQ(listing(home_trash() / "info"),
              (std::vector<std::string>{"photo.2.jpg.trashinfo", "photo.4.jpg.trashinfo", "photo.jpg.trashinfo"}));
    EXPECT_NE(pel_test::read_text(home_trash() / "info" / "photo.4.jpg.trashinfo")
                  .find("\nPath=" + encode_trash_path((tmp_ / "c" / "photo.jpg").native()) + "\n"),
              std::string::npos);

    // A missing file leaves no entry behind.
    const auto missing = trash_entry(tmp_ / "a" / "gone.jpg");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().no_trash);
    EXPECT_EQ(listing(home_trash() / "info").size(), 3u);
}

// ---- Volumes of their own -----------------------------------------------------------------------

// A 16 MB ext4 image mounted at `top`, gone with the object.
class Ext4Volume {
public:
    Ext4Volume(const fs::path& image, const fs::path& top) : top_(top) {
        fs::create_directories(top);
        const std::string command = "truncate -s 16M '" + image.native() + "' && mkfs.ext4 -q '" + image.native() +
                                    "' && mount -o loop '" + image.native() + "' '" + top.native() + "'";
        mounted_ = std::system(command.c_str()) == 0;
        if (mounted_) fs::remove_all(top / "lost+found");
    }
    ~Ext4Volume() {
        if (mounted_) ::umount2(top_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path top_;
    bool mounted_ = false;
};

class TrashOnAVolume : public Trash {
protected:
    void SetUp() override {
        Trash::SetUp();
        if (!pel_test::mount_namespace_refusal().empty()) return;
        volume_.emplace(tmp_ / "volume.img", top_);
        ASSERT_TRUE(volume_->mounted()) << "needs mkfs.ext4 (e2fsprogs) and loop devices";
    }
    void TearDown() override { volume_.reset(); }

    const fs::path top_ = tmp_ / "volume";
    const std::string uid_ = std::to_string(::getuid());
    std::optional<Ext4Volume> volume_;
};

// The volume's Trash as the desktop chooses it, and what it refuses, by what lies at the top.
TEST_F(TrashOnAVolume, TheVolumesTrashIsTheSharedOneOnlyWhereItIsARealStickyFolder) {
    NEEDS_MOUNTS();
    const fs::path folder = top_ / "photos" / "2024";
    pel_test::make_file(folder / ".aside-7", "the photo");
    const FolderHandle handle = held(folder);
    const fs::path shared = top_ / ".Trash", own = top_ / (".Trash-" + uid_);
    struct Case {
        const char* what;
        std::function<void()> plant;
        fs::path chosen;  // empty: refused
    };
    const Case cases[] = {
        {"nothing there", [] {}, own},
        {"a sticky .Trash", [&] { fs::create_directory(shared); fs::permissions(shared, fs::perms(01777)); },
         shared / uid_},
        {"a .Trash without the sticky bit", [&] { fs::create_directory(shared); fs::permissions(shared, fs::perms(0777)); },
         own},
        {"a .Trash that is a link to a sticky folder",
         [&] {
             fs::create_directory(top_ / "sticky");
             fs::permissions(top_ / "sticky", fs::perms(01777));
             fs::create_directory_symlink("sticky", shared);
         },
         own},
        {"another user's folder in a sticky .Trash",
         [&] {
             fs::create_directories(shared / uid_);
             fs::permissions(shared, fs::perms(01777));
             ASSERT_EQ(::chown((shared / uid_).c_str(), 4242, 4242), 0);
         },
         own},
        {"a .Trash-uid that is a link",
         [&] {
             fs::create_directory(top_ / "sticky");
             fs::create_directory_symlink("sticky", own);
         },
         {}},
        {"another user's .Trash-uid",
         [&] {
             fs::create_directory(own);
             ASSERT_EQ(::chown(own.c_str(), 4242, 4242), 0);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& planted : {shared, own, top_ / "sticky"}) fs::remove_all(planted);
        c.plant();

        auto trash = TrashFolder::for_folder(handle, folder);

        if (c.chosen.empty()) {
            ASSERT_FALSE(trash);
            EXPECT_FALSE(trash.error().no_trash);
            EXPECT_FALSE(trash.error().mounted_folder);
            // Nothing made through the link nor in the other user's folder.
            EXPECT_TRUE(listing(top_ / "sticky").empty());
            if (!fs::is_symlink(own)) {
            EXPECT_TRUE(listing(own).empty());
        }
            continue;
        }
        ASSERT_TRUE(trash) << trash.error().text;
        EXPECT_EQ(trash->path(), c.chosen);
        EXPECT_EQ(mode_of(c.chosen), 0700u);
        EXPECT_EQ(listing(c.chosen), (std::vector<std::string>{"files", "info"}));
        if (fs::is_symlink(shared)) {
            EXPECT_TRUE(listing(top_ / "sticky").empty());
        }
        if (c.chosen != shared / uid_) {
            EXPECT_TRUE(listing(shared / uid_).empty());
        }
        // Path= is relative to the volume's top; the file moves in from its aside name.
        ASSERT_TRUE(trash->write_info(".aside-7", folder / "own.jpg"));
        EXPECT_NE(pel_test::read_text(c.chosen / "info" / ".aside-7.trashinfo").find("\nPath=photos/2024/own.jpg\n"),
                  std::string::npos);
        ASSERT_TRUE(trash->move_in(handle, ".aside-7", ".aside-7"));
        EXPECT_EQ(pel_test::read_text(c.chosen / "files" / ".aside-7"), "the photo");
        fs::rename(c.chosen / "files" / ".aside-7", folder / ".aside-7");
    }
}

// tmpfs has no Trash; a folder mounted here by itself is no volume's top. Neither gets a Trash
// made in it, and the home Trash, on another volume, is never the answer.
TEST_F(TrashOnAVolume, NoTrashOnTmpfsNorFromAFolderMountedByItself) {
    NEEDS_MOUNTS();
    const fs::path ram = tmp_ / "ram";
    fs::create_directories(ram);
    ASSERT_EQ(::mount("tmpfs", ram.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    fs::create_directories(top_ / "photos");
    const fs::path bound = tmp_ / "bound";
    fs::create_directories(bound);
    ASSERT_EQ(::mount((top_ / "photos").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    struct Case {
        fs::path folder;
        bool no_trash, mounted_folder;
    };
    for (const Case& c : {Case{ram, true, false}, Case{bound, false, true}}) {
        SCOPED_TRACE(c.folder.native());
        const FolderHandle handle = held(c.folder);

        const auto trash = TrashFolder::for_folder(handle, c.folder);

        ASSERT_FALSE(trash);
        EXPECT_EQ(trash.error().no_trash, c.no_trash);
        EXPECT_EQ(trash.error().mounted_folder, c.mounted_folder);
        EXPECT_TRUE(trash.error().text.starts_with("Cannot move to trash: ")) << trash.error().text;
        EXPECT_TRUE(listing(c.folder).empty());
        EXPECT_FALSE(exists_entry(home_trash()));
    }
    EXPECT_EQ(listing(top_), std::vector<std::string>{"photos"});
    // The volume mounted whole a second time is a top of its own.
    const fs::path again = tmp_ / "again";
    fs::create_directories(again);
    ASSERT_EQ(::mount(top_.c_str(), again.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    const auto trash = TrashFolder::for_folder(held(again / "photos"), again / "photos");
    ASSERT_TRUE(trash) << trash.error().text;
    EXPECT_EQ(trash->path(), again / (".Trash-" + uid_));
    for (const fs::path& p : {again, bound, ram}) ::umount2(p.c_str(), MNT_DETACH);
}

// The home Trash on the folder's volume whose files/ is another volume's folder: the file would
// leave its volume, so there is no Trash for it, and nothing is written on the other volume.
TEST_F(TrashOnAVolume, ATrashWhoseFilesFolderIsAnotherVolumeIsRefused) {
    NEEDS_MOUNTS();
    const fs::path data = top_ / "data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    fs::create_directories(data / "Trash" / "files");
    ASSERT_EQ(::mount("tmpfs", (data / "Trash" / "files").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    fs::create_directories(top_ / "photos");

    const auto trash = TrashFolder::for_folder(held(top_ / "photos"), top_ / "photos");

    ASSERT_FALSE(trash);
    EXPECT_NE(trash.error().text.find("another volume"), std::string::npos) << trash.error().text;
    EXPECT_TRUE(listing(data / "Trash" / "files").empty());
    ::umount2((data / "Trash" / "files").c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace pel_platform
