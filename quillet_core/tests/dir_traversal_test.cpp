/*
 * Tests the folder walk by building real files under a fresh temporary directory, filling a
 * FolderWalk request, and running walk_folders or read_one_folder on it. Each test then checks the
 * kept files, the warnings and the stopped flag. The names helper flattens grouped_files into
 * root-relative paths, in map order and then list order, so one comparison checks both membership
 * and ordering. Several tests replace folder_lister with a lambda to mark mount roots, raise the
 * stop flag mid-listing, or make a listing fail part-way.
 */
#include "quillet_core/src/common/dir_traversal.h"

#include "platform/aside_name.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "test_support/failing_listing.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>

namespace quillet_core {
namespace {

namespace fs = std::filesystem;

class FolderWalkTest : public ::testing::Test {
protected:
    // Creates any missing parent folders, then writes size 'x' characters, so a size of 0 leaves
    // an empty file. It returns the absolute path, which tests pass on as an included file or an
    // exclusion.
    fs::path file(const std::string& relative, size_t size = 1) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << std::string(size, 'x');
        return path;
    }

    FolderWalk request(std::vector<fs::path> folders, std::vector<fs::path> files = {}) {
        FolderWalk walk;
        walk.included_folders = std::move(folders);
        walk.included_files = std::move(files);
        // A FolderWalk left with its default tool type ends the process, as the death test at the
        // end shows. Every request built here therefore names a tool.
        walk.tool_type = ToolType::SimilarImages;
        return walk;
    }

    // Every key of grouped_files is expected to be empty. The output order is the map's iteration
    // order, then each list's order.
    static std::vector<std::string> names(const FolderWalkOutcome& outcome, const fs::path& root) {
        std::vector<std::string> out;
        for (const auto& [key, list] : outcome.grouped_files) {
            EXPECT_FALSE(key.has_value());
            for (const auto& f : list) out.push_back(f.path.lexically_relative(root).native());
        }
        return out;
    }

    // tmp_ is declared before root_ so that member initialisation creates the directory before
    // root_ reads its path. Swapping the two declarations would read an uninitialised member.
    const pel_test::TempDir tmp_{"pel_walk_test_"};
    const fs::path root_ = tmp_.path();
};

TEST_F(FolderWalkTest, ResultComesIncludedFilesFirstThenLevelByLevelSortedWithinFolders) {
    file("B/z.jpg");
    file("B/a.jpg");
    file("B/sub/deep/d.jpg");
    file("B/sub/c.jpg");
    file("A/m.jpg");
    file("A/X.jpg");
    file("A/sub2/e.jpg");
    const fs::path single2 = file("single/2.jpg");
    const fs::path single1 = file("single/1.jpg");

    const auto outcome =
        walk_folders(request({root_ / "B", root_ / "A"}, {single2, single1}));
    ASSERT_FALSE(outcome.stopped);
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_EQ(names(outcome, root_),
              (std::vector<std::string>{"single/1.jpg", "single/2.jpg", "B/a.jpg", "B/z.jpg",
                                        "A/X.jpg", "A/m.jpg", "B/sub/c.jpg", "A/sub2/e.jpg",
                                        "B/sub/deep/d.jpg"}));
}

// In the first pass keep.jpg (5 bytes, inside 1..10) and the nested file survive. empty.jpg (0
// bytes), big.jpg (50 bytes), other.txt, the skipme folder and the excluded file are all dropped.
// In the second pass, minimal_size 0 lets empty.jpg in and turning off recursion drops nested.
TEST_F(FolderWalkTest, RulesDecideWhichFilesAreKept) {
    file("p/keep.jpg", 5);
    file("p/empty.jpg", 0);
    file("p/big.jpg", 50);
    file("p/other.txt", 5);
    file("p/skipme/in.jpg", 5);
    const fs::path excluded_file = file("p/excluded.jpg", 5);
    file("p/nested/n.jpg", 5);

    FolderWalk walk = request({root_ / "p"});
    walk.extension_filter.allowed_extensions.insert("jpg");
    walk.minimal_size = 1;
    walk.maximal_size = 10;
    walk.search_paths.excluded_folders = {root_ / "p/skipme"};
    walk.search_paths.excluded_files = {excluded_file};
    EXPECT_EQ(names(walk_folders(walk), root_),
              (std::vector<std::string>{"p/keep.jpg", "p/nested/n.jpg"}));

    walk.minimal_size = 0;
    walk.recursive = false;
    EXPECT_EQ(names(walk_folders(walk), root_),
              (std::vector<std::string>{"p/empty.jpg", "p/keep.jpg"}));
}

// The link is followed for metadata, so its size is the target's 7 bytes, but its path stays the
// link's. The folder and the file under the excluded folder are dropped silently. Only the missing
// file costs a warning.
TEST_F(FolderWalkTest, IncludedFilesFollowLinksAndSkipFoldersAndExcludedOnes) {
    const fs::path target = file("t/target.jpg", 7);
    fs::create_symlink(target, root_ / "link.jpg");
    fs::create_directories(root_ / "folder.jpg");
    const fs::path inside = file("ex/inside.jpg");

    FolderWalk walk = request({}, {root_ / "link.jpg", root_ / "folder.jpg", inside,
                                   root_ / "missing.jpg"});
    walk.search_paths.excluded_folders = {root_ / "ex"};
    const auto outcome = walk_folders(walk);
    ASSERT_EQ(outcome.grouped_files.size(), 1u);
    const auto& list = outcome.grouped_files.begin()->second;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, root_ / "link.jpg");
    EXPECT_EQ(list[0].size, 7u);
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_NE(outcome.warnings[0].find("Cannot read metadata of file"), std::string::npos);
}

// read_one_folder is called directly to see one folder's raw result. The directory link is not
// reported as a sub-folder, so only f/sub is there to descend into.
TEST_F(FolderWalkTest, LinksAndSpecialFilesInsideFoldersAreNeitherFollowedNorKept) {
    const fs::path target = file("elsewhere/t.jpg");
    file("f/real.jpg");
    fs::create_symlink(target, root_ / "f/link.jpg");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "f/linkdir");
    ASSERT_EQ(::mkfifo((root_ / "f/pipe.jpg").c_str(), 0600), 0);
    fs::create_directories(root_ / "f/sub");

    FolderWalk walk = request({});
    std::atomic<uint64_t> counted{0};
    const auto result = read_one_folder(root_ / "f", walk, counted);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->files.size(), 1u);
    EXPECT_EQ(result->files[0].path, root_ / "f/real.jpg");
    EXPECT_EQ(result->sub_folders, std::vector<fs::path>{root_ / "f/sub"});
    EXPECT_EQ(counted.load(), 2u);  // the file and the FIFO; links and folders do not count
}

// A file a delete left aside, under a name of ours, is no copy of the file it came from; a file
// mounted over a name (a bind mount) is its source's view. Neither is ever kept.
TEST_F(FolderWalkTest, FilesLeftAsideAndMountedFilesAreNotKept) {
    file("f/real.jpg");
    file("f/mounted.jpg");
    // Even when passed as an included file, a name made by aside_name is left out. So are the
    // hand-written names of the same shape, both in f and in f/sub.
    const fs::path aside = file("f/" + pel_platform::aside_name(4242, 1, 0xbeef));
    file("f/.pelisto-aside-1.jpg");
    file("f/sub/.pelisto-aside-9-9-9");

    // The system's listing: the aside names are left out before anything is asked of them.
    FolderWalk walk = request({root_ / "f"}, {aside});
    EXPECT_EQ(names(walk_folders(walk), root_), (std::vector<std::string>{"f/mounted.jpg", "f/real.jpg"}));

    // A listing that says which entry is a mount's root, as statx tells it.
    walk.folder_lister = [](const fs::path& folder) {
        auto listing = pel_platform::files::list_folder(folder);
        if (listing)
            for (auto& entry : *listing)
                if (entry.name == "mounted.jpg" && entry.stat) entry.stat->mount_root = true;
        return listing;
    };
    EXPECT_EQ(names(walk_folders(walk), root_), (std::vector<std::string>{"f/real.jpg"}));
}

TEST_F(FolderWalkTest, FailuresCostAWarningEach) {
    file("old/1969.jpg");
    // Both timestamps are set to one day before the epoch, at -86400 seconds. The file is still
    // kept, with modified_date 0, and the walk adds a warning naming it.
    const timespec times[2] = {{-86400, 0}, {-86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "old/1969.jpg").c_str(), times, 0), 0);

    const auto outcome = walk_folders(request({root_ / "missing", root_ / "old"}));
    ASSERT_FALSE(outcome.stopped);
    // The missing folder's warning comes first because it was requested first.
    ASSERT_EQ(outcome.warnings.size(), 2u);
    EXPECT_NE(outcome.warnings[0].find("Cannot open dir " + pel_platform::path_text(root_ / "missing")),
              std::string::npos);
    EXPECT_NE(outcome.warnings[1].find("1969.jpg"), std::string::npos);
    ASSERT_EQ(outcome.grouped_files.size(), 1u);
    const auto& list = outcome.grouped_files.begin()->second;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].modified_date, 0u);
}

// A folder with no files gives an empty map, not a key with an empty list.
TEST_F(FolderWalkTest, NothingKeptGivesAnEmptyMap) {
    fs::create_directories(root_ / "none");
    const auto outcome = walk_folders(request({root_ / "none"}));
    EXPECT_FALSE(outcome.stopped);
    EXPECT_TRUE(outcome.grouped_files.empty());
}

// A flag already raised yields stopped, with no files and no warnings, and even the included file
// is dropped. read_one_folder returns nothing and counts no entries.
TEST_F(FolderWalkTest, StopFlagGivesStoppedWithoutPartialResults) {
    const fs::path single = file("s.jpg");
    file("d/a.jpg");
    std::atomic<bool> stop{true};
    FolderWalk walk = request({root_ / "d"}, {single});
    walk.stop_flag = &stop;
    const auto outcome = walk_folders(walk);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.grouped_files.empty());
    EXPECT_TRUE(outcome.warnings.empty());

    std::atomic<uint64_t> counted{0};
    EXPECT_FALSE(read_one_folder(root_ / "d", walk, counted));
    EXPECT_EQ(counted.load(), 0u);

    // With no folder to read the flag is never looked at.
    walk.included_folders.clear();
    EXPECT_FALSE(walk_folders(walk).stopped);
}

// The flag raised while a folder of the last level is listed: that folder sees it at its first
// entry, and the walk answers stopped, dropping what the earlier levels and the included files
// gave. Raised while the only level is read, the same.
TEST_F(FolderWalkTest, AStopDuringTheLastLevelGivesStopped) {
    const fs::path single = file("s.jpg");
    file("top/a.jpg");
    file("top/last/b.jpg");
    // With recursion the flag rises while the second level (top/last) is listed. Without it, the
    // flag rises while top itself is listed.
    for (const bool recursive : {true, false}) {
        const fs::path stop_in = recursive ? root_ / "top/last" : root_ / "top";
        std::atomic<bool> stop{false};
        // The missing folder would normally cost a warning, yet a stopped walk reports none.
        FolderWalk walk = request({root_ / "missing", root_ / "top"}, {single});
        walk.recursive = recursive;
        walk.stop_flag = &stop;
        // The flag is raised before the listing starts, so the folder sees it at its first entry.
        walk.folder_lister = [&](const fs::path& folder) {
            if (folder == stop_in) stop = true;
            return pel_platform::files::list_folder(folder);
        };
        const auto outcome = walk_folders(walk);
        EXPECT_TRUE(outcome.stopped) << recursive;
        EXPECT_TRUE(outcome.grouped_files.empty()) << recursive;
        EXPECT_TRUE(outcome.warnings.empty()) << recursive;
    }
}

// A listing that fails part-way keeps the entries read before the failure, warns once about the
// entry it could not read, and the walk goes on with the other folders.
TEST_F(FolderWalkTest, AReadErrorPartWayKeepsWhatWasRead) {
    for (const char* name : {"a", "b", "c", "d"}) file(std::string("broken/") + name + ".jpg");
    file("fine/f.jpg");
    const fs::path broken = root_ / "broken";
    FolderWalk walk = request({broken, root_ / "fine"});
    // Only the broken folder gets the failing listing. As the kept count shows, two of its four
    // entries come through before the error.
    walk.folder_lister = [&](const fs::path& folder) {
        return folder == broken ? pel_platform::files::list_folder(folder, pel_test::failing_after(2))
                                : pel_platform::files::list_folder(folder);
    };
    const auto outcome = walk_folders(walk);
    ASSERT_FALSE(outcome.stopped);
    EXPECT_EQ(outcome.warnings,
              std::vector<std::string>{"Cannot read entry in dir " + pel_platform::path_text(broken) +
                                       ", reason Input/output error (os error 5)"});
    const auto kept = names(outcome, root_);
    ASSERT_EQ(kept.size(), 3u);
    // Which two entries of broken survive is not fixed, only that they are sorted and come before
    // fine's file.
    EXPECT_TRUE(kept[0].starts_with("broken/") && kept[1].starts_with("broken/") && kept[0] < kept[1]);
    EXPECT_EQ(kept[2], "fine/f.jpg");
}

// The 200 folders are named w0 to w199. Expected output follows the request order, so w2 precedes
// w10 even though byte order would put w10 first.
TEST_F(FolderWalkTest, WideLevelsKeepTheirOrder) {
    std::vector<fs::path> folders;
    std::vector<std::string> expected;
    const auto name = [](int i) {
        std::string text = std::to_string(i);
        text.insert(text.begin(), 'w');
        return fs::path(text);
    };
    for (int i = 0; i < 200; ++i) {
        file((name(i) / "f.jpg").native());
        file((name(i) / "sub/g.jpg").native());
        folders.push_back(root_ / name(i));
    }
    for (int i = 0; i < 200; ++i) expected.push_back((name(i) / "f.jpg").native());
    for (int i = 0; i < 200; ++i) expected.push_back((name(i) / "sub/g.jpg").native());
    EXPECT_EQ(names(walk_folders(request(folders)), root_), expected);
}

// A default FolderWalk has no usable tool type, and walk_folders aborts with this message rather
// than returning.
TEST(FolderWalkDeathTest, ToolTypeNoneStopsTheProcess) {
    FolderWalk walk;
    EXPECT_DEATH(walk_folders(walk), "Tool type cannot be None");
}

}  // namespace
}  // namespace quillet_core
