// The deletion and hard-link facility, on temporary trees only.
#include "quillet_core/src/common/delete.h"

#include "quillet_core/src/localizer_core.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace quillet_core {
namespace {

namespace fs = std::filesystem;

// The Trash is found from these: they must point into the test's own folder first.
const pel_test::TempDir test_home_dir("pel_delete_home_");
// Runs during static initialization, after test_home_dir, which is defined above it in this file.
// It points HOME and the XDG folders into the temporary home, so trash moves land in
// test_home/data/Trash.
const fs::path test_home = [] {
    const fs::path& home = test_home_dir.path();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    return home;
}();

// Fills only path, size and modified date; every other field keeps its default.
ImagesEntry entry(const fs::path& path, std::uint64_t size, std::uint64_t date) {
    ImagesEntry e;
    e.path = path;
    e.size = size;
    e.modified_date = date;
    return e;
}

using pel_test::read_text;

class DeleteFacility : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test works in a folder named after itself inside the test home, which puts it on
        // the same file system as the Trash.
        root_ = test_home / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(root_);
    }
    void TearDown() override {
        // Owner permissions are restored first so that a changed mode on root_ does not stop
        // remove_all.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    // Creates any missing parent folders and writes the content; the temporary stream closes at
    // the end of its statement, so the file is complete on return.
    fs::path file(const std::string& name, const std::string& content = "data") {
        const fs::path p = root_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
        return p;
    }
    fs::path root_;
    // The stop flag handed to every deletion call; tests set it to stop a run early.
    std::atomic<bool> stop_{false};
};

// 1536 / 1024 = 1.5 gives "1.50 KiB". Whole quotients have no decimals, and values under 1024 stay
// in bytes.
TEST(SizeText, DividesBy1024WithTwoDecimalsUnlessWhole) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KiB"}, {1536, "1.50 KiB"}, {2048, "2 KiB"},
        {5u << 20, "5 MiB"}, {(1ull << 30) + (1ull << 29), "1.50 GiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

// The names come back in a fixed order, not the input order. In each expected string the entries
// rise by the method's key: KeepSmallest keeps b (size 5) and returns c (7), then a (9).
TEST(SelectEntriesToDelete, EachMethodTakesItsSlice) {
    // dates 10, 20, 30 and sizes 9, 5, 7, given out of order
    const std::vector<std::vector<ImagesEntry>> groups = {
        {entry("b", 5, 20), entry("c", 7, 30), entry("a", 9, 10)}};
    // Concatenates the returned paths, so both the choice and the order are checked.
    auto names = [&](DeleteMethod m) {
        std::string out;
        for (const auto& e : select_entries_to_delete(groups, m)) out += e.path.string();
        return out;
    };
    const std::pair<DeleteMethod, const char*> cases[] = {
        {DeleteMethod::DeleteAll, "abc"},      {DeleteMethod::KeepNewest, "ab"},
        {DeleteMethod::KeepOldest, "bc"},      {DeleteMethod::DeleteOldest, "a"},
        {DeleteMethod::DeleteNewest, "c"},     {DeleteMethod::KeepBiggest, "bc"},
        {DeleteMethod::KeepSmallest, "ca"},    {DeleteMethod::DeleteBiggest, "a"},
        {DeleteMethod::DeleteSmallest, "b"},
    };
    for (const auto& [method, expected] : cases)
        EXPECT_EQ(names(method), expected) << static_cast<int>(method);

    // equal keys: exactly one of the two smallest goes
    const auto one = select_entries_to_delete({{entry("x", 5, 0), entry("y", 5, 0), entry("z", 9, 0)}},
                                              DeleteMethod::DeleteSmallest);
    // With two entries tied at size 5, exactly one is chosen; which one is left unchecked.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size, 5u);
}

// A one-entry group and an empty group yield nothing, but the two-file group always yields
// something, so every method's result is non-empty.
TEST(SelectEntriesToDelete, NeverTakesTheOnlyFileOfAGroup) {
    const std::vector<std::vector<ImagesEntry>> groups = {
        {entry("alone", 5, 10)}, {}, {entry("p", 1, 1), entry("q", 2, 2)}};
    for (const DeleteMethod method :
         {DeleteMethod::DeleteAll, DeleteMethod::KeepNewest, DeleteMethod::KeepOldest,
          DeleteMethod::DeleteOldest, DeleteMethod::DeleteNewest, DeleteMethod::KeepBiggest,
          DeleteMethod::KeepSmallest, DeleteMethod::DeleteBiggest, DeleteMethod::DeleteSmallest}) {
        const auto selected = select_entries_to_delete(groups, method);
        EXPECT_FALSE(selected.empty()) << static_cast<int>(method);
        for (const auto& e : selected) EXPECT_NE(e.path, "alone") << static_cast<int>(method);
    }
}

// None dies with its own message, while HardLink reaches an unreachable-code assertion.
TEST(SelectEntriesToDeleteDeathTest, NoneAndHardLinkAreUnreachable) {
    EXPECT_DEATH(select_entries_to_delete({}, DeleteMethod::None),
                 "HardLink and None should be handled before");
    EXPECT_DEATH(select_entries_to_delete({}, DeleteMethod::HardLink), "entered unreachable code");
}

// A read-only file is still removed, since unlinking depends on the folder's permissions. The
// missing entry is the only failure.
TEST_F(DeleteFacility, RemovesFilesPermanentlyReadOnlyOnesTooAndReportsFailures) {
    const fs::path a = file("a.jpg"), b = file("sub/b.jpg"), locked = file("locked.jpg");
    ::chmod(locked.c_str(), 0444);
    const fs::path missing = root_ / "missing.jpg";
    auto outcome = delete_selected_entries(
        DeleteBatch::files({entry(a, 10, 0), entry(missing, 5, 0), entry(b, 20, 0), entry(locked, 1, 0)}),
        false, false, stop_, std::nullopt);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(locked));
    // Three removals succeed, and gained bytes add up only their sizes: 10 + 20 + 1 = 31. The
    // missing entry's 5 bytes are not counted.
    EXPECT_EQ(outcome.processed_count, 3u);
    EXPECT_EQ(outcome.gained_bytes, 31u);
    EXPECT_EQ(outcome.failed_count, 1u);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0],
              format_core_message("core_error_removing",
                                  {{"file", missing.string()},
                                   {"error", "No such file or directory (os error 2)"}}));
    EXPECT_TRUE(outcome.messages.empty());
}

// A dry run counts every item and writes one "Would ..." message per item, but leaves the files in
// place.
TEST_F(DeleteFacility, DryRunTouchesNothingAndListsEveryItem) {
    const fs::path a = file("a.jpg"), b = file("b.jpg"), keep = file("keep.jpg");
    auto removal = delete_selected_entries(DeleteBatch::files({entry(a, 1, 0), entry(b, 2, 0)}), true,
                                           false, stop_, std::nullopt);
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));
    EXPECT_EQ(removal.processed_count, 2u);
    EXPECT_EQ(removal.messages, (std::vector<std::string>{"Would delete: \"" + a.string() + "\"",
                                                          "Would delete: \"" + b.string() + "\""}));
    // For hard links, one message is written per file to replace, and the link count stays 1
    // because nothing is linked.
    auto links = delete_selected_entries(
        DeleteBatch::hard_links({{entry(keep, 1, 0), {entry(a, 1, 0), entry(b, 1, 0)}}}), true, false,
        stop_, std::nullopt);
    EXPECT_EQ(links.processed_count, 2u);
    EXPECT_EQ(links.messages,
              (std::vector<std::string>{
                  "Would hardlink: \"" + keep.string() + "\" to \"" + a.string() + "\"",
                  "Would hardlink: \"" + keep.string() + "\" to \"" + b.string() + "\""}));
    EXPECT_EQ(fs::hard_link_count(a), 1u);
}

// A stop flag that is already set means no item is processed, failed or reported.
TEST_F(DeleteFacility, StopBeforeTheStartTouchesNothing) {
    const fs::path a = file("a.jpg");
    stop_ = true;
    auto outcome = delete_selected_entries(DeleteBatch::files({entry(a, 1, 0)}), false, false, stop_,
                                           std::nullopt);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(outcome.processed_count + outcome.failed_count, 0u);
    EXPECT_TRUE(outcome.errors.empty() && outcome.messages.empty());
}

TEST_F(DeleteFacility, TrashTakesHomeFilesAndRefusesTmpfs) {
    const fs::path a = file("to_trash.jpg");
    // /dev/shm is a tmpfs, which the trash refuses.
    const fs::path shm = fs::path("/dev/shm") / ("pel_trash_" + std::to_string(::getpid()) + ".jpg");
    std::ofstream(shm) << "x";
    auto outcome = delete_selected_entries(DeleteBatch::files({entry(a, 4, 0), entry(shm, 1, 0)}), false,
                                           true, stop_, std::nullopt);
    // The file's presence is recorded before it is cleaned up, so the file is removed whatever the
    // checks find.
    const bool shm_left = fs::exists(shm);
    fs::remove(shm);
    EXPECT_FALSE(fs::exists(a));
    // The home file lands under XDG_DATA_HOME's Trash, as set in the static initializer.
    EXPECT_TRUE(fs::exists(test_home / "data" / "Trash" / "files" / "to_trash.jpg"));
    EXPECT_TRUE(shm_left) << "a refused file stays where it is";
    EXPECT_EQ(outcome.processed_count, 1u);
    ASSERT_EQ(outcome.errors.size(), 1u);
    const std::string lead = "Error while moving \"" + shm.string() + "\" to the trash: Cannot move to trash: ";
    EXPECT_EQ(outcome.errors[0].rfind(lead, 0), 0u) << outcome.errors[0];
}

// Both pairs share one target. The first replaces a copy on the same file system; the second
// points at a file on another file system.
TEST_F(DeleteFacility, HardLinksReplaceFilesAndFailuresLeaveThemUnchanged) {
    const fs::path keep = file("keep.jpg", "original"), copy = file("dir/copy.jpg", "copy");
    const fs::path shm = fs::path("/dev/shm") / ("pel_link_" + std::to_string(::getpid()) + ".jpg");
    std::ofstream(shm) << "elsewhere";
    auto outcome = delete_selected_entries(
        DeleteBatch::hard_links({{entry(keep, 8, 0), {entry(copy, 4, 0)}},
                                 {entry(keep, 8, 0), {entry(shm, 9, 0)}}}),
        false, false, stop_, std::nullopt);
    // The content and link count are read before the file is cleaned up.
    const std::string shm_content = read_text(shm);
    const auto shm_links = fs::hard_link_count(shm);
    fs::remove(shm);

    EXPECT_EQ(read_text(copy), "original");
    // The copy is now the same inode as keep.
    EXPECT_TRUE(fs::equivalent(copy, keep));
    EXPECT_EQ(shm_content, "elsewhere") << "a link across file systems fails and keeps the file";
    EXPECT_EQ(shm_links, 1u);
    EXPECT_EQ(outcome.processed_count, 1u);
    // Only the replaced copy's 4 bytes count as gained; the failed pair adds nothing.
    EXPECT_EQ(outcome.gained_bytes, 4u);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0], "Failed to hardlink \"" + keep.string() + "\" to \"" + shm.string() +
                                     "\": Invalid cross-device link (os error 18)");
    // No temporary name from the link step may be left anywhere in the tree.
    for (const auto& e : fs::recursive_directory_iterator(root_))
        EXPECT_EQ(e.path().string().find(".quillet_tmp"), std::string::npos) << e.path();
}

// A tree of only folders is removed. A folder holding a file is kept, with an error naming both,
// and a regular file given as a folder is rejected.
TEST_F(DeleteFacility, FoldersGoOnlyWhenNothingButFoldersLiesBelow) {
    fs::create_directories(root_ / "empty" / "a" / "b");
    fs::create_directories(root_ / "full" / "x");
    const fs::path inside = file("full/x/photo.jpg");
    const fs::path plain = file("plain.jpg");
    auto outcome = delete_selected_entries(
        DeleteBatch::folders({entry(root_ / "empty", 0, 0), entry(root_ / "full", 0, 0), entry(plain, 0, 0)}),
        false, false, stop_, std::nullopt);
    EXPECT_FALSE(fs::exists(root_ / "empty"));
    EXPECT_TRUE(fs::exists(inside));
    // Errors come in batch order, each formatted through its own core message.
    EXPECT_EQ(outcome.errors,
              (std::vector<std::string>{
                  format_core_message("core_folder_contains_file_inside",
                                      {{"entry", inside.string()}, {"folder", (root_ / "full").string()}}),
                  format_core_message("core_not_directory_remove", {{"path", plain.string()}})}));
}

TEST_F(DeleteFacility, ProgressRecordsCarryTheBatchTotals) {
    const fs::path a = file("a.jpg");
    std::vector<ProgressRecord> records;
    // remove_entries is called directly, in dry-run mode, with a callback that collects every
    // progress record.
    auto outcome = remove_entries(DeleteBatch::files({entry(a, 7, 0)}), true, false, stop_,
                                  [&](const ProgressRecord& r) { records.push_back(r); });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].entries_to_check, 1u);
    EXPECT_EQ(records[0].bytes_to_check, 7u);
    // The record is sent before the item is counted, so entries_checked is still 0 while the
    // totals already cover the batch.
    EXPECT_EQ(records[0].entries_checked, 0u) << "the counters before the item was added";
    EXPECT_EQ(records[0].stage, ScanStage::DeletingFiles);
    EXPECT_EQ(records[0].tool_type, ToolType::None);
    // One result per item that ran.
    EXPECT_EQ(outcome.size(), 1u);
}

TEST_F(DeleteFacility, AStopMidRunStillCountsEveryItemThatRan) {
    // The first item to start sets the stop flag and lingers, so that the other workers see the
    // stop while it is still at work; its file goes all the same and must be counted.
    constexpr int count = 64;
    // The same scenario is run for removals and for hard-link replacement, each in its own folder.
    for (const bool hard_links : {false, true}) {
        SCOPED_TRACE(hard_links ? "hard links" : "removals");
        const fs::path folder = root_ / (hard_links ? "links" : "files");
        std::vector<ImagesEntry> files;
        std::vector<HardLinkPair> pairs;
        for (int i = 0; i < count; ++i) {
            const std::string number = std::to_string(i);
            files.push_back(entry(file((folder / (number + ".copy")).string(), "copy"), 1, 0));
            if (hard_links)
                pairs.push_back({entry(file((folder / (number + ".keep")).string(), "original"), 1, 0),
                                 {files.back()}});
        }
        stop_ = false;
        // exchange returns true only on the first call, so only one callback sets stop and sleeps.
        std::atomic<bool> first{true};
        const DeleteProgress stop_and_linger = [&](const ProgressRecord&) {
            if (!first.exchange(false)) return;
            stop_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        const auto results =
            hard_links ? hardlink_entries(DeleteBatch::hard_links(pairs), false, stop_, stop_and_linger)
                       : remove_entries(DeleteBatch::files(files), false, false, stop_, stop_and_linger);
        // An item counts as touched when its copy is gone (removal) or now reads "original"
        // (link).
        std::size_t touched = 0;
        for (const auto& f : files)
            if (!fs::exists(f.path) || read_text(f.path) == "original") ++touched;
        // At least the lingering first item ran; fewer than all 64 did, because the others saw the
        // stop.
        EXPECT_GE(touched, 1u);
        EXPECT_LT(touched, static_cast<std::size_t>(count));
        // Each item that ran, including one still working when stop was set, must have a result,
        // and every one of those results is done.
        EXPECT_EQ(results.size(), touched);
        for (const auto& r : results) EXPECT_TRUE(r.done) << r.error;
    }
}

// ".quillet_tmp" is 12 characters long, so the name must be longer than the bare suffix.
bool is_temporary(const fs::path& p) {
    const std::string name = p.filename().string();
    return name.size() > 12 && name.ends_with(".quillet_tmp");
}

// The hard-link step with its file operations made to fail or meddled with at chosen calls. In
// every case each photo stays under its own name, or the error names the name that holds it;
// nothing that appears in the step's way is overwritten; and a replacement that was made is
// reported done.
TEST_F(DeleteFacility, HardLinkStepKeepsEveryPhotoWhateverFails) {
    // target is keep.jpg with "original"; file is dir/copy.jpg with "copy", the photo to be
    // replaced by a link.
    struct Scene {
        fs::path target, file;
        std::vector<fs::path> planted;  // files put in the step's way, with content "newcomer"
    };
    using Meddling = std::function<void(HardLinkOps&, Scene&)>;
    auto plant = [](Scene& s, const fs::path& at) {
        std::ofstream(at) << "newcomer";
        s.planted.push_back(at);
    };
    struct Case {
        const char* name;
        Meddling meddle;
        bool done;
        const char* error_start;  // how a failure's text goes on after the two names
    };
    // Each case changes the operations and gives the expected done flag and how the error text
    // continues. In the remove-failure case the replacement still counts as done.
    const Case cases[] = {
        {"link fails",
         [](HardLinkOps& ops, Scene&) {
             // Every link attempt fails with EXDEV.
             ops.link = [](const fs::path&, const fs::path&) { return EXDEV; };
         },
         false, "Invalid cross-device link (os error 18)"},
        {"link and the way back fail",
         [](HardLinkOps& ops, Scene& s) {
             ops.link = [](const fs::path&, const fs::path&) { return EXDEV; };
             // A rename back onto the photo's own name fails with EACCES, so the way back is
             // blocked as well. The error still reports the link failure.
             ops.rename = [real = ops.rename, &s](const fs::path& from, const fs::path& to) {
                 return to == s.file ? EACCES : real(from, to);
             };
         },
         false, "Invalid cross-device link (os error 18)"},
        {"renaming into place fails and the temporary name cannot be removed",
         [](HardLinkOps& ops, Scene& s) {
             // Renaming the link into place fails, and so does removing the temporary name. The
             // expected error goes on to name that leftover temporary link.
             ops.rename = [real = ops.rename, &s](const fs::path& from, const fs::path& to) {
                 return to == s.file ? EACCES : real(from, to);
             };
             ops.remove = [](const fs::path&) { return EACCES; };
         },
         false, "Permission denied (os error 13); the temporary link \""},
        {"a file appears at the temporary name",
         [&](HardLinkOps& ops, Scene& s) {
             // The shared flag makes only the first temporary name seen by link or rename get a
             // planted file. The step must still finish without overwriting it.
             auto once = std::make_shared<bool>(true);
             auto meddle = [&s, once, plant](const fs::path& to) {
                 if (!is_temporary(to) || !*once) return;
                 *once = false;
                 plant(s, to);
             };
             ops.link = [real = ops.link, meddle](const fs::path& e, const fs::path& n) {
                 meddle(n);
                 return real(e, n);
             };
             ops.rename = [real = ops.rename, meddle](const fs::path& f, const fs::path& t) {
                 meddle(t);
                 return real(f, t);
             };
         },
         true, ""},
        {"a file appears at the photo's name while it is free",
         [&](HardLinkOps& ops, Scene& s) {
             auto meddle = [&s, plant](const fs::path& to) {
                 // A file is planted only when a link or rename targets the photo's name while
                 // nothing, not even a dangling link, is there.
                 if (to == s.file && !fs::exists(fs::symlink_status(to))) plant(s, to);
             };
             ops.link = [real = ops.link, meddle](const fs::path& e, const fs::path& n) {
                 meddle(n);
                 return real(e, n);
             };
             ops.rename = [real = ops.rename, meddle](const fs::path& f, const fs::path& t) {
                 meddle(t);
                 return real(f, t);
             };
         },
         true, ""},
        {"removing a temporary name fails",
         [](HardLinkOps& ops, Scene&) { ops.remove = [](const fs::path&) { return EACCES; }; },
         true, ""},
        {"all five temporary names are taken",
         [](HardLinkOps& ops, Scene&) {
             // Every temporary name is reported as taken with EEXIST, so the step has no temporary
             // name to use.
             ops.link = [real = ops.link](const fs::path& e, const fs::path& n) {
                 return is_temporary(n) ? EEXIST : real(e, n);
             };
         },
         false, "Cannot choose temporary file for hardlink creation"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so leftovers of one cannot satisfy or spoil another.
        const fs::path folder = root_ / ("case" + std::to_string(row++));
        Scene scene{file((folder / "keep.jpg").string(), "original"),
                    file((folder / "dir" / "copy.jpg").string(), "copy"),
                    {}};
        // Each case starts from the real operations and then meddles with its own copy.
        HardLinkOps ops = HardLinkOps::system();
        c.meddle(ops, scene);
        const DeleteBatch batch =
            DeleteBatch::hard_links({{entry(scene.target, 8, 0), {entry(scene.file, 4, 0)}}});
        const auto results = hardlink_entries(batch, false, stop_, {}, ops);
        ASSERT_EQ(results.size(), 1u);
        const DeleteItemResult& r = results[0];

        EXPECT_EQ(r.done, c.done) << r.error;
        // Whatever fails, the target keeps its content.
        EXPECT_EQ(read_text(scene.target), "original");
        // Every planted file must still hold "newcomer".
        for (const fs::path& p : scene.planted) EXPECT_EQ(read_text(p), "newcomer") << p << " was overwritten";
        if (r.done) {
            EXPECT_TRUE(fs::equivalent(scene.file, scene.target));
        } else {
            // On failure the photo must still sit under its own name, and the error starts with
            // both names followed by the case's text.
            EXPECT_EQ(read_text(scene.file), "copy") << "the photo is no longer under its own name";
            const std::string lead = "Failed to hardlink \"" + scene.target.string() + "\" to \"" +
                                     scene.file.string() + "\": ";
            EXPECT_EQ(r.error.rfind(lead + c.error_start, 0), 0u) << r.error;
        }
        const std::set<fs::path> planted(scene.planted.begin(), scene.planted.end());
        // Any temporary name left in the photo's folder that the test did not plant must be named
        // in the error and be a link to the target, so no photo goes missing unnamed.
        for (const auto& e : fs::directory_iterator(scene.file.parent_path())) {
            if (!is_temporary(e.path()) || planted.count(e.path())) continue;
            EXPECT_NE(r.error.find(e.path().string()), std::string::npos)
                << e.path() << " is left and the error does not name it: " << r.error;
            EXPECT_TRUE(fs::equivalent(e.path(), scene.target)) << "a photo under " << e.path();
        }
    }
}

// Cases of the real file system: what the target and the file to replace may be.
TEST_F(DeleteFacility, HardLinkStepOnTargetsAndFilesOfEveryKind) {
    struct Case {
        const char* name;
        // target returns the path handed to the step as the file to keep, which may be a symlink
        // it creates.
        std::function<fs::path(const fs::path& folder, const fs::path& keep, const fs::path& file)> target;
        // When set, prepare_file changes the copy after the target is built.
        std::function<void(const fs::path& keep, const fs::path& file)> prepare_file;
        const char* error_tail;  // nullptr: done
    };
    const Case cases[] = {
        {"a relative symbolic link as the target",
         [](const fs::path& folder, const fs::path&, const fs::path&) {
             // A relative link resolves from its own folder to keep.jpg. The expected result is a
             // hard link to keep itself, not a link to the symlink.
             fs::create_symlink("keep.jpg", folder / "to_keep.jpg");
             return folder / "to_keep.jpg";
         },
         nullptr, nullptr},
        {"an absolute symbolic link as the target",
         [](const fs::path& folder, const fs::path& keep, const fs::path&) {
             fs::create_symlink(keep, folder / "to_keep.jpg");
             return folder / "to_keep.jpg";
         },
         nullptr, nullptr},
        {"the file is already a link to the target",
         [](const fs::path&, const fs::path& keep, const fs::path&) { return keep; },
         [](const fs::path& keep, const fs::path& file) {
             // The copy is replaced with a hard link to keep, and the step is still expected to
             // report done.
             fs::remove(file);
             fs::create_hard_link(keep, file);
         },
         nullptr},
        {"the file is gone",
         [](const fs::path&, const fs::path& keep, const fs::path&) { return keep; },
         [](const fs::path&, const fs::path& file) { fs::remove(file); },
         "No such file or directory (os error 2)"},
        {"the file is a folder",
         [](const fs::path&, const fs::path& keep, const fs::path&) { return keep; },
         [](const fs::path&, const fs::path& file) {
             // A gone copy fails with ENOENT; a copy turned into a folder with contents fails with
             // EISDIR, and the folder is left intact.
             fs::remove(file);
             fs::create_directories(file / "inside");
         },
         "Is a directory (os error 21)"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root_ / ("case" + std::to_string(row++));
        const fs::path keep = file((folder / "keep.jpg").string(), "original");
        const fs::path copy = file((folder / "dir" / "copy.jpg").string(), "copy");
        const fs::path target = c.target(folder, keep, copy);
        if (c.prepare_file) c.prepare_file(keep, copy);
        const auto results = hardlink_entries(
            DeleteBatch::hard_links({{entry(target, 8, 0), {entry(copy, 4, 0)}}}), false, stop_, {});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(read_text(keep), "original");
        if (!c.error_tail) {
            EXPECT_TRUE(results[0].done) << results[0].error;
            // symlink_status shows that the copy is a regular file and not a symbolic link.
            EXPECT_EQ(fs::symlink_status(copy).type(), fs::file_type::regular);
            EXPECT_EQ(read_text(copy), "original");
            EXPECT_TRUE(fs::equivalent(copy, keep));
        } else {
            EXPECT_FALSE(results[0].done);
            // On failure no link may have taken the copy's name.
            EXPECT_NE(read_text(copy), "original") << "a link was made all the same";
            EXPECT_EQ(results[0].error, "Failed to hardlink \"" + target.string() + "\" to \"" +
                                            copy.string() + "\": " + c.error_tail);
        }
        // A folder in the copy's place keeps what it holds.
        if (fs::is_directory(fs::symlink_status(copy))) {
            EXPECT_TRUE(fs::exists(copy / "inside"));
        }
        // No temporary name may be left next to the copy in any case.
        for (const auto& e : fs::directory_iterator(copy.parent_path()))
            EXPECT_FALSE(is_temporary(e.path())) << e.path();
    }
}

}  // namespace
}  // namespace quillet_core
