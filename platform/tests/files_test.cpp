#include "platform/files.h"
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace pel_platform::files {
namespace {

namespace fs = std::filesystem;

TEST(Files, FiletimeOfUnixTimes) {
    EXPECT_EQ(filetime_from_unix(0, 0), 116444736000000000);
    EXPECT_EQ(filetime_from_unix(1, 500), 116444736010000005);
    EXPECT_EQ(filetime_from_unix(-1, 999999900), 116444735999999999);
    EXPECT_LT(filetime_from_unix(-86400, 0), 116444736000000000);
}

TEST(Files, ListingGivesKindsSizesAndTimesWithoutFollowingLinks) {
    char pattern[] = "/tmp/pel_files_test_XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    std::ofstream(root / "file") << "12345";
    fs::create_directory(root / "dir");
    fs::create_symlink(root / "file", root / "link");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

    auto listing = list_folder(root);
    ASSERT_TRUE(listing);
    std::sort(listing->begin(), listing->end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(listing->size(), 4u);
    const std::vector<std::pair<std::string, EntryKind>> expected = {
        {"dir", EntryKind::Directory}, {"fifo", EntryKind::Other},
        {"file", EntryKind::Regular}, {"link", EntryKind::Symlink}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*listing)[i].name, expected[i].first);
        ASSERT_TRUE((*listing)[i].stat);
        EXPECT_EQ((*listing)[i].stat->kind, expected[i].second) << expected[i].first;
    }
    EXPECT_EQ((*listing)[2].stat->size, 5u);
    EXPECT_GT((*listing)[2].stat->filetime, 116444736000000000);
    EXPECT_EQ(stat_path(root / "link", true)->kind, EntryKind::Regular);

    const auto missing = list_folder(root / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(list_folder(root / "file"));
    EXPECT_EQ(*canonical_path(root / "dir/../link"), root / "file");
    EXPECT_FALSE(canonical_path(root / "missing"));
    fs::remove_all(root);
}

// Reads as the system does until `good` entries other than "." and ".." have come, then fails as
// a folder on a failing disk can.
ReadDirectory failing_after(size_t good) {
    auto seen = std::make_shared<size_t>(0);
    return [seen, good](DIR* dir) -> dirent* {
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) return entry;
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || (*seen)++ < good) return entry;
        errno = EIO;
        return nullptr;
    };
}

TEST(Files, AReadErrorPartWayKeepsTheEntriesReadAndEndsWithTheError) {
    char pattern[] = "/tmp/pel_files_test_XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    for (const char* name : {"a", "b", "c", "d"}) std::ofstream(root / name) << "x";
    const std::string error = "Input/output error (os error 5)";

    for (const size_t good : {size_t{0}, size_t{2}}) {
        const auto listing = list_folder(root, failing_after(good));
        ASSERT_TRUE(listing) << good;
        ASSERT_EQ(listing->size(), good + 1);
        for (size_t i = 0; i < good; ++i) {
            ASSERT_TRUE((*listing)[i].stat);
            EXPECT_EQ((*listing)[i].stat->kind, EntryKind::Regular);
            EXPECT_EQ((*listing)[i].name.size(), 1u);
        }
        EXPECT_EQ(listing->back().name, "");
        ASSERT_FALSE(listing->back().stat);
        EXPECT_EQ(listing->back().stat.error(), error);
    }
    // A stand-in that never fails lists like the system.
    EXPECT_EQ(list_folder(root, failing_after(4))->size(), 4u);
    fs::remove_all(root);
}

TEST(Folders, XdgVariablesThenHome) {
    ::setenv("HOME", "/home/ann", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(folders::roaming_app_data(), fs::path("/cfg"));
    EXPECT_EQ(folders::local_app_data(), fs::path("/home/ann/.local/share"));
    EXPECT_EQ(folders::app_cache_folder("com.tollbeck.pelisto"),
              fs::path("/home/ann/.cache/com.tollbeck.pelisto"));
    ::setenv("HOME", "not/absolute", 1);
    EXPECT_FALSE(folders::local_app_data());
    EXPECT_EQ(folders::roaming_app_data(), fs::path("/cfg"));
}

}  // namespace
}  // namespace pel_platform::files
