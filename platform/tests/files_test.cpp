/*
 * Tests the file layer on a real temporary folder: listings and stats that leave links unfollowed
 * unless asked, replacement that writes a whole new file through a temporary beside it or leaves
 * the old one, removal of temporaries left by ended writers, reads that refuse anything but a
 * regular file, and the XDG folder lookup. Most errors come back as "<message> (os error N)" text,
 * compared word for word. Forked children stand in for writers that die mid-write, and a second
 * thread for a sweep running beside saves.
 */
#include "platform/files.h"
#include "platform/folders.h"
#include "test_support/failing_listing.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace pel_platform::files {
namespace {

namespace fs = std::filesystem;

TEST(Files, FiletimeOfUnixTimes) {
    // The Unix epoch maps to this base; each second adds 10,000,000 and each 100 ns adds one, so
    // (1, 500) gives base + 10,000,005 and (-1, 999999900), 100 ns before the epoch, gives base -
    // 1.
    EXPECT_EQ(filetime_from_unix(0, 0), 116444736000000000);
    EXPECT_EQ(filetime_from_unix(1, 500), 116444736010000005);
    EXPECT_EQ(filetime_from_unix(-1, 999999900), 116444735999999999);
    EXPECT_LT(filetime_from_unix(-86400, 0), 116444736000000000);
}

TEST(Files, ListingGivesKindsSizesAndTimesWithoutFollowingLinks) {
    const pel_test::TempDir tmp("pel_files_test_");
    const fs::path& root = tmp.path();
    std::ofstream(root / "file") << "12345";
    fs::create_directory(root / "dir");
    fs::create_symlink(root / "file", root / "link");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

    auto listing = list_folder(root);
    ASSERT_TRUE(listing);
    std::sort(listing->begin(), listing->end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    // Sorted by name, the entries run dir, fifo, file, link, which is why index 2 below is the
    // five-byte file.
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
    // With follow set, stat_path goes through the link and reports its target's kind.
    EXPECT_EQ(stat_path(root / "link", true)->kind, EntryKind::Regular);

    const auto missing = list_folder(root / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(list_folder(root / "file"));
    // Both the .. step and the link are resolved, giving the file the link names.
    EXPECT_EQ(*canonical_path(root / "dir/../link"), root / "file");
    EXPECT_FALSE(canonical_path(root / "missing"));
}

// The walk's one stat also says whether a path is a mount's root (a file mounted over a name is
// no copy of its source), and it must read as stat(2) does: other code compares its device and
// times with those of an open file's fstat.
TEST(Files, AStatReadsAsStatDoesAndTellsAMountsRoot) {
    const pel_test::TempDir tmp("pel_files_test_");
    const fs::path file = tmp / "file";
    std::ofstream(file) << "12345";
    fs::create_symlink(file, tmp / "link");
    // The same file read three ways: directly, through the link followed (compared with stat), and
    // as the link itself (compared with lstat).
    for (const auto& [path, follow] : {std::pair{file, false}, {tmp / "link", true}, {tmp / "link", false}}) {
        SCOPED_TRACE(path.native() + (follow ? ", followed" : ""));
        struct stat st {};
        ASSERT_EQ(follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st), 0);
        const auto seen = stat_path(path, follow);
        ASSERT_TRUE(seen);
        // stat_of turns the kernel's struct stat into the same type, so equality means stat_path
        // reads just as stat(2) or lstat(2) does.
        EXPECT_EQ(*seen, stat_of(st, path));
        EXPECT_FALSE(seen->mount_root);
    }
    EXPECT_EQ(stat_path("", false).error(), "No such file or directory (os error 2)");
    EXPECT_EQ(stat_path(tmp / "missing", true).error(), "No such file or directory (os error 2)");

    // /proc is its own mount's root, in a listing as in a stat.
    EXPECT_TRUE(stat_path("/proc", false)->mount_root);
    EXPECT_FALSE(stat_path("/proc/self/status", false)->mount_root);
    const auto listing = list_folder("/");
    ASSERT_TRUE(listing);
    // The listing of / must carry the same mount-root flag for proc as stat_path does.
    const auto proc = std::find_if(listing->begin(), listing->end(), [](const auto& e) { return e.name == "proc"; });
    ASSERT_NE(proc, listing->end());
    ASSERT_TRUE(proc->stat);
    EXPECT_TRUE(proc->stat->mount_root);
}

TEST(Files, AVisitGivesEachEntryItsKindAndRefusesALinkedFolderUnlessFollowed) {
    const pel_test::TempDir tmp("pel_files_test_");
    const fs::path& root = tmp.path();
    std::ofstream(root / "file") << "12345";
    fs::create_directory(root / "dir");
    fs::create_symlink(root / "file", root / "link");
    fs::create_directory_symlink(root / "dir", root / "dir_link");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

    std::vector<std::pair<std::string, std::optional<EntryKind>>> seen;
    const KindVisitor record = [&](std::string_view name, std::optional<EntryKind> kind) {
        seen.emplace_back(std::string(name), kind);
    };
    // Unfollowed, both links report Symlink, even the one leading to a folder.
    ASSERT_TRUE(visit_folder_kinds(root, false, record));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (decltype(seen){{"dir", EntryKind::Directory},
                                    {"dir_link", EntryKind::Symlink},
                                    {"fifo", EntryKind::Other},
                                    {"file", EntryKind::Regular},
                                    {"link", EntryKind::Symlink}}));

    seen.clear();
    // Given a link to a folder as the root, the visit refuses unless follow is true.
    EXPECT_FALSE(visit_folder_kinds(root / "dir_link", false, record));
    EXPECT_TRUE(visit_folder_kinds(root / "dir_link", true, record));
    const auto missing = visit_folder_kinds(root / "missing", true, record);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(visit_folder_kinds(root / "file", true, record));
    // The linked folder is empty and every other visit failed, so nothing was recorded.
    EXPECT_TRUE(seen.empty());
}

using pel_test::read_text;

// A byte view over the text's own storage, valid only while that text lives; each call here passes
// it straight on.
std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Only the target's own name is left in the folder: no temporary file stays behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Files, ReplacementWritesAWholeNewFileOrNothing) {
    const pel_test::TempDir tmp("pel_files_test_");
    const fs::path& root = tmp.path();

    // A missing target is created, a regular one replaced with its permissions kept.
    ASSERT_TRUE(replace_file(root / "new", bytes_of("first")));
    EXPECT_EQ(read_text(root / "new"), "first");
    ::chmod((root / "new").c_str(), 0640);
    // The 0640 set just before must survive the replacement: owner read and write, group read,
    // nothing else.
    ASSERT_TRUE(replace_file(root / "new", bytes_of("second")));
    EXPECT_EQ(read_text(root / "new"), "second");
    EXPECT_EQ(fs::status(root / "new").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Until the commit the old content stands; dropped uncommitted, nothing changes.
    {
        // Writes go to the temporary until commit, so the target still reads "second".
        auto replacement = FileReplacement::begin(root / "new");
        ASSERT_TRUE(replacement);
        ASSERT_TRUE(replacement->write(bytes_of("third, never committed")));
        EXPECT_EQ(read_text(root / "new"), "second");
        EXPECT_EQ(replacement->temporary_path().parent_path(), root);
    }
    // Leaving the scope without commit drops the temporary, so only new remains.
    EXPECT_EQ(read_text(root / "new"), "second");
    EXPECT_EQ(names_in(root), std::vector<std::string>{"new"});

    // Anything but a regular file is refused, named by its kind, and left as it was.
    fs::create_symlink(root / "new", root / "link");
    // A link is refused as a link whatever it leads to, even a device.
    fs::create_symlink("/dev/zero", root / "zero");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_directory(root / "dir");
    const std::vector<std::pair<fs::path, std::string>> refused = {
        {root / "link", "it is a symbolic link, not a regular file"},
        {root / "zero", "it is a symbolic link, not a regular file"},
        {root / "fifo", "it is a FIFO, not a regular file"},
        {root / "dir", "it is a folder, not a regular file"},
        {"/dev/null", "it is a device, not a regular file"},
    };
    for (const auto& [target, text] : refused) {
        const Status written = replace_file(target, bytes_of("x"));
        ASSERT_FALSE(written) << target;
        EXPECT_EQ(written.error(), text);
    }
    EXPECT_EQ(read_text(root / "new"), "second");
    EXPECT_TRUE(fs::is_symlink(root / "link") && fs::is_fifo(root / "fifo") && fs::is_directory(root / "dir"));
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"dir", "fifo", "link", "new", "zero"}));

    const Status missing_folder = replace_file(root / "missing" / "file", bytes_of("x"));
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error(), "No such file or directory (os error 2)");
}

// A writer that ended without committing or abandoning leaves its temporary file; the removal
// takes those and keeps what a running writer holds, what the thumbnail writers of earlier
// versions left while their process still runs, and every name that is not of ours.
TEST(Files, StaleTemporariesGoAndThoseOfRunningWritersStay) {
    // The fast style forks for each EXPECT_EXIT without re-running the binary, so the lambda runs
    // in a child that shares this state.
    GTEST_FLAG_SET(death_test_style, "fast");
    const pel_test::TempDir tmp("pel_files_test_");
    const fs::path& root = tmp.path();
    // In a forked child: begin a replacement, write part of it and leave by _Exit, so no
    // destructor removes the temporary, which is left behind by a process that no longer runs.
    const auto end_while_writing = [&](const char* name) {
        auto replacement = FileReplacement::begin(root / name);
        if (!replacement || !replacement->write(bytes_of("part of it"))) std::_Exit(1);
        std::_Exit(0);  // no destructor runs
    };
    EXPECT_EXIT(end_while_writing("a.jpg"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(end_while_writing("b.jpg"), ::testing::ExitedWithCode(0), "");
    // A child that exits at once and is reaped supplies the id of a process known to have ended.
    const pid_t ended = ::fork();
    if (ended == 0) std::_Exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // Names of the form .target.tmp-pid-n: the one with the ended child's pid must go, the one
    // with this process's pid must stay.
    const std::string earlier_gone = ".c.jpg.tmp-" + std::to_string(ended) + "-3";
    const std::string earlier_running = ".d.jpg.tmp-" + std::to_string(::getpid()) + "-4";
    auto under_way = FileReplacement::begin(root / "a.jpg");
    ASSERT_TRUE(under_way);
    const std::string live = under_way->temporary_path().filename().string();
    // Each differs from a writer's temporary name: not hexadecimal, no leading dot, capital hex
    // digits, nothing after the pid's dash, or no target; all must stay.
    const std::vector<std::string> not_ours{"a.jpg", ".e.jpg.tmp-notours", "f.jpg.tmp-0123456789abcdef",
                                            ".g.jpg.tmp-0123456789ABCDEF", ".h.jpg.tmp-12-", ".tmp-0123456789abcdef"};
    for (const std::string& name : not_ours) ASSERT_TRUE(pel_test::write_text(root / name, "x"));
    ASSERT_TRUE(pel_test::write_text(root / earlier_gone, "x"));
    ASSERT_TRUE(pel_test::write_text(root / earlier_running, "x"));
    fs::create_directory(root / ".i.jpg.tmp-0123456789abcdef");

    const auto temporaries_of = [&](const std::string& target) {
        std::vector<std::string> names;
        // A writer's temporary is a dot, the target, .tmp- and 16 characters, 22 more than the
        // target: 27 in all for a.jpg.
        for (const std::string& name : names_in(root))
            if (name.starts_with("." + target + ".tmp-") && name.size() == target.size() + 22) names.push_back(name);
        return names;
    };
    // a.jpg has the ended child's temporary and the live one; b.jpg only its ended child's.
    ASSERT_EQ(temporaries_of("a.jpg").size(), 2u);
    ASSERT_EQ(temporaries_of("b.jpg").size(), 1u);
    std::vector<std::string> kept = not_ours;
    kept.insert(kept.end(), {earlier_running, live, ".i.jpg.tmp-0123456789abcdef"});
    std::sort(kept.begin(), kept.end());

    // One target's only.
    remove_stale_replacements(root / "a.jpg");
    // Only a.jpg's stale temporary went; the live one and b.jpg's remain.
    EXPECT_EQ(temporaries_of("a.jpg"), std::vector<std::string>{live});
    EXPECT_EQ(temporaries_of("b.jpg").size(), 1u);
    // Every file's.
    remove_stale_temporaries(root);
    EXPECT_EQ(names_in(root), kept);
    // The running writer commits as if nothing had happened.
    ASSERT_TRUE(under_way->write(bytes_of("whole")));
    // The live temporary survived both removals, so its write and commit go through.
    ASSERT_TRUE(under_way->commit());
    EXPECT_EQ(read_text(root / "a.jpg"), "whole");
}

// Saves beside a removal of stale temporaries that runs all the while, as another save of the
// same file or a start would run it: a temporary stays locked until it holds its real name, so
// the removal never takes it, every save succeeds and the target holds what it wrote.
TEST(Files, EverySaveBesideARemovalOfStaleTemporariesSucceeds) {
    const pel_test::TempDir tmp("pel_files_test_");
    const fs::path target = tmp / "cache.bin";
    std::atomic<bool> saving{true};
    // Runs both removals in a tight loop until saving is cleared, so sweeps overlap the saves
    // while their temporaries exist.
    std::thread sweeper([&] {
        while (saving.load()) {
            remove_stale_replacements(target);
            remove_stale_temporaries(tmp.path());
        }
    });
    constexpr int kSaves = 300;
    int failed = 0;
    std::string first_failure;
    for (int i = 0; i < kSaves; ++i) {
        const std::string content = "save " + std::to_string(i);
        const Status saved = replace_file(target, bytes_of(content));
        // A save counts only if it succeeded and the target reads back exactly what it wrote.
        const std::string now = read_text(target);
        if (saved && now == content) continue;
        // Counts every failure but keeps the text of the first: its error, or the content found.
        if (failed++ == 0) first_failure = saved ? "the target holds \"" + now + "\"" : saved.error();
    }
    saving.store(false);
    sweeper.join();
    EXPECT_EQ(failed, 0) << "of " << kSaves << " saves; the first: " << first_failure;
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"cache.bin"});
}

TEST(Files, ReaderTakesRegularFilesOnlyAndNeverWaits) {
    const pel_test::TempDir tmp("pel_files_test_");
    const fs::path& root = tmp.path();
    std::ofstream(root / "file") << "0123456789";
    fs::create_symlink(root / "file", root / "link");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang

    // open follows the link to the regular file; "odd" is the text returned when the target is no
    // regular file.
    auto file = ReadableFile::open(root / "link", "odd");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size_at_open(), 10u);
    uint8_t four[4];
    ASSERT_EQ(*file->read_some(four), 4u);
    EXPECT_EQ(std::string(four, four + 4), "0123");
    // read_all returns the six bytes left after the four already read.
    const auto rest = file->read_all(100);
    ASSERT_TRUE(rest);
    EXPECT_EQ(std::string(rest->begin(), rest->end()), "456789");

    // A FIFO with no writer and a folder are both refused, with the caller's text rather than the
    // system's.
    for (const fs::path& other : {root / "fifo", root}) {
        const auto refused = ReadableFile::open(other, "odd");
        ASSERT_FALSE(refused) << other;
        EXPECT_EQ(refused.error(), "odd");
    }
    // The 10-byte file exceeds the limit of 9, so the read fails; with the further argument 3 it
    // returns three bytes instead.
    EXPECT_FALSE(read_file_bounded(root / "file", 9, "odd"));
    EXPECT_EQ(read_file_bounded(root / "file", 9, "odd", 3)->size(), 3u);
    EXPECT_EQ(read_file_bounded(root / "missing", 9, "odd").error(), "No such file or directory (os error 2)");
}

TEST(Files, OpenRegularLeavesTheWordingToTheCaller) {
    const pel_test::TempDir tmp("pel_files_test_");
    const fs::path& root = tmp.path();
    std::ofstream(root / "file") << "0123456789";
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

    // open_regular gives errno when the open fails and 0 when the path exists but is no regular
    // file.
    EXPECT_EQ(ReadableFile::open_regular(root / "missing").error(), ENOENT);
    EXPECT_EQ(ReadableFile::open_regular(root / "fifo").error(), 0);  // refused, not waited on
    EXPECT_EQ(ReadableFile::open_regular(root).error(), 0);
    EXPECT_EQ(ReadableFile::open(root / "fifo").error(), "not a regular file");

    auto file = ReadableFile::open_regular(root / "file");
    ASSERT_TRUE(file);
    struct Case {
        uint64_t offset;
        size_t length;
        std::optional<std::string> bytes;  // nothing: the read fails
    };
    // Each read must fill the whole span: ending at 10 works even when empty, while reaching past
    // the end, starting past it or starting at UINT64_MAX fails.
    const Case cases[] = {
        {0, 4, "0123"}, {6, 4, "6789"}, {10, 0, ""}, {3, 0, ""},
        {7, 4, std::nullopt},   // reaches past the end
        {11, 0, std::nullopt},  // starts past the end
        {UINT64_MAX, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        // Filled with '?' so bytes left unwritten by a read that reports success would show.
        std::string out(c.length, '?');
        const bool read = file->read_at(c.offset, std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()));
        EXPECT_EQ(read ? std::optional(out) : std::nullopt, c.bytes) << c.offset << "+" << c.length;
    }
    // Reads at an offset leave the position of the sequential reads alone.
    uint8_t two[2];
    // Only read_at has run so far, so the sequential position is still 0.
    ASSERT_EQ(*file->read_some(two), 2u);
    EXPECT_EQ(std::string(two, two + 2), "01");
}

TEST(Files, AReadErrorPartWayKeepsTheEntriesReadAndEndsWithTheError) {
    const pel_test::TempDir tmp("pel_files_test_");
    const fs::path& root = tmp.path();
    for (const char* name : {"a", "b", "c", "d"}) std::ofstream(root / name) << "x";
    const std::string error = "Input/output error (os error 5)";

    // failing_after(good) lets that many entries through, then fails.
    for (const size_t good : {size_t{0}, size_t{2}}) {
        const auto listing = list_folder(root, pel_test::failing_after(good));
        ASSERT_TRUE(listing) << good;
        // The entries read before the failure are kept, and one more entry, with an empty name,
        // carries the error text in place of a stat.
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
    EXPECT_EQ(list_folder(root, pel_test::failing_after(4))->size(), 4u);
}

TEST(Folders, XdgVariablesThenHome) {
    ::setenv("HOME", "/home/ann", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::unsetenv("XDG_CACHE_HOME");
    // XDG_CONFIG_HOME is absolute and used; XDG_DATA_HOME is relative, so local data falls back to
    // HOME/.local/share.
    EXPECT_EQ(folders::roaming_app_data(), fs::path("/cfg"));
    EXPECT_EQ(folders::local_app_data(), fs::path("/home/ann/.local/share"));
    EXPECT_EQ(folders::app_cache_folder("com.tollbeck.pelisto"),
              fs::path("/home/ann/.cache/com.tollbeck.pelisto"));
    // The trash lies under the data folder, so it falls back too while XDG_DATA_HOME is relative.
    EXPECT_EQ(folders::home_trash(), fs::path("/home/ann/.local/share/Trash"));
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(folders::home_trash(), fs::path("/data/Trash"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "not/absolute", 1);
    // With both the data variable and HOME relative, neither folder has an answer, while the
    // absolute config variable still stands.
    EXPECT_FALSE(folders::local_app_data());
    EXPECT_FALSE(folders::home_trash());
    EXPECT_EQ(folders::roaming_app_data(), fs::path("/cfg"));
}

}  // namespace
}  // namespace pel_platform::files
