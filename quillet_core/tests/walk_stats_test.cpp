// The folder walk asks the system for a file's size and time only when the file passes the
// rules that do not need them: a folder of many other files costs one listing, not a stat each.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string_view>

#include "quillet_core/src/common/dir_traversal.h"
#include "test_support/temp_dir.h"

namespace {

// Metadata queries of files named *.txt made in this process.
std::atomic<int> text_file_stats{0};

void count(const char* path) {
    if (path != nullptr && std::string_view(path).ends_with(".txt")) text_file_stats.fetch_add(1);
}

}  // namespace

extern "C" int lstat(const char* path, struct stat* out) {
    using Lstat = int (*)(const char*, struct stat*);
    static const auto real = reinterpret_cast<Lstat>(::dlsym(RTLD_NEXT, "lstat"));
    count(path);
    return real(path, out);
}

extern "C" int fstatat(int dir, const char* path, struct stat* out, int flags) {
    using Fstatat = int (*)(int, const char*, struct stat*, int);
    static const auto real = reinterpret_cast<Fstatat>(::dlsym(RTLD_NEXT, "fstatat"));
    count(path);
    return real(dir, path, out, flags);
}

namespace quillet_core {
namespace {

namespace fs = std::filesystem;

// Whether the file system names each entry's kind in its listing (else every entry is stat'ed
// for its kind, as it must be).
bool listing_gives_kinds(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool typed = true;
    while (const dirent* entry = ::readdir(dir)) typed = typed && entry->d_type != DT_UNKNOWN;
    ::closedir(dir);
    return typed;
}

TEST(FolderWalkStats, OnlyFilesThatPassTheRulesAreStated) {
    const pel_test::TempDir tmp("pel_walk_stats_");
    fs::create_directories(tmp / "sub");
    for (int i = 0; i < 40; ++i) std::ofstream(tmp / ("note" + std::to_string(i) + ".txt")) << "x";
    std::ofstream(tmp / "a.jpg") << "xx";
    std::ofstream(tmp / "sub" / "b.jpg") << "xxx";
    if (!listing_gives_kinds(tmp.path())) GTEST_SKIP() << "the file system does not type its entries";

    FolderWalk walk;
    walk.included_folders = {tmp.path()};
    walk.tool_type = ToolType::SimilarImages;
    walk.extension_filter.allowed_extensions.insert("jpg");
    text_file_stats = 0;
    const FolderWalkOutcome outcome = walk_folders(std::move(walk));

    EXPECT_EQ(text_file_stats.load(), 0);
    ASSERT_EQ(outcome.grouped_files.size(), 1u);
    const auto& files = outcome.grouped_files.begin()->second;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, tmp / "a.jpg");
    EXPECT_EQ(files[0].size, 2u);
    EXPECT_EQ(files[1].path, tmp / "sub" / "b.jpg");
    EXPECT_EQ(files[1].size, 3u);
    EXPECT_GT(files[1].modified_date, 0u);
}

}  // namespace
}  // namespace quillet_core
