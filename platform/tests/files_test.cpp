#include "platform/files.h"
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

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
