// The temporary folders of the tests: unique, below $TMPDIR, and gone with everything in them.
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace pel_test {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, IsANewFolderBelowTheSystemsTemporaryFolder) {
    const TempDir outer("outer_");
    const char* before = ::getenv("TMPDIR");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("TMPDIR", outer.path().c_str(), 1);
    {
        const TempDir a("same_"), b("same_");
        EXPECT_NE(a.path(), b.path());
        for (const TempDir* dir : {&a, &b}) {
            EXPECT_EQ(dir->path().parent_path(), outer.path());
            EXPECT_TRUE(dir->path().filename().string().starts_with("same_")) << dir->path();
            EXPECT_TRUE(fs::is_directory(dir->path()));
            EXPECT_TRUE(fs::is_empty(dir->path()));
        }
        EXPECT_EQ(a / "x", a.path() / "x");
    }
    if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
    else ::unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(outer.path()));
}

// Files, a read-only folder and a link to a file outside: the tree goes, the link's target stays.
TEST(TempDir, RemovesEverythingInItButWhatLinksPointTo) {
    const TempDir outside("outside_");
    std::ofstream(outside / "kept.txt") << "kept";
    fs::path gone;
    {
        const TempDir dir;
        gone = dir.path();
        fs::create_directories(dir / "a" / "locked");
        std::ofstream(dir / "a" / "locked" / "file") << "x";
        fs::create_symlink(outside / "kept.txt", dir / "a" / "link");
        fs::create_directory_symlink(outside.path(), dir / "folder_link");
        ASSERT_EQ(::chmod((dir / "a" / "locked").c_str(), 0500), 0);
        ASSERT_EQ(::chmod((dir / "a").c_str(), 0500), 0);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
    EXPECT_TRUE(fs::exists(outside / "kept.txt"));
}

// A forked child that ends through exit() runs the destructors of objects it destroys itself
// (and of statics): it must not take its parent's folder with it.
TEST(TempDir, OnlyTheProcessThatMadeItRemovesIt) {
    std::optional<TempDir> dir(std::in_place, "shared_");
    const fs::path path = dir->path();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dir.reset();
        ::_exit(fs::exists(path) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child removed the folder";
    EXPECT_TRUE(fs::is_directory(path));
    dir.reset();
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace pel_test
