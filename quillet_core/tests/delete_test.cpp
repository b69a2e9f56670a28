// The deletion and hard-link facility, on temporary trees only.
#include "quillet_core/src/common/delete.h"

#include "quillet_core/src/localizer_core.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillet_core {
namespace {

namespace fs = std::filesystem;

// GIO reads these once, at its first use: they must point into the test's own folder first.
const fs::path test_home = [] {
    const fs::path home = fs::temp_directory_path() / ("pel_delete_home_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    return home;
}();

ImagesEntry entry(const fs::path& path, std::uint64_t size, std::uint64_t date) {
    ImagesEntry e;
    e.path = path;
    e.size = size;
    e.modified_date = date;
    return e;
}

std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DeleteFacility : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test_home / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(root_);
    }
    void TearDown() override {
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    fs::path file(const std::string& name, const std::string& content = "data") {
        const fs::path p = root_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
        return p;
    }
    fs::path root_;
    std::atomic<bool> stop_{false};
};

TEST(SizeText, DividesBy1024WithTwoDecimalsUnlessWhole) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KiB"}, {1536, "1.50 KiB"}, {2048, "2 KiB"},
        {5u << 20, "5 MiB"}, {(1ull << 30) + (1ull << 29), "1.50 GiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(SelectEntriesToDelete, EachMethodTakesItsSlice) {
    // dates 10, 20, 30 and sizes 9, 5, 7, given out of order
    const std::vector<std::vector<ImagesEntry>> groups = {
        {entry("b", 5, 20), entry("c", 7, 30), entry("a", 9, 10)}};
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
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size, 5u);
}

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

TEST(SelectEntriesToDeleteDeathTest, NoneAndHardLinkAreUnreachable) {
    EXPECT_DEATH(select_entries_to_delete({}, DeleteMethod::None),
                 "HardLink and None should be handled before");
    EXPECT_DEATH(select_entries_to_delete({}, DeleteMethod::HardLink), "entered unreachable code");
}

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

TEST_F(DeleteFacility, DryRunTouchesNothingAndListsEveryItem) {
    const fs::path a = file("a.jpg"), b = file("b.jpg"), keep = file("keep.jpg");
    auto removal = delete_selected_entries(DeleteBatch::files({entry(a, 1, 0), entry(b, 2, 0)}), true,
                                           false, stop_, std::nullopt);
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));
    EXPECT_EQ(removal.processed_count, 2u);
    EXPECT_EQ(removal.messages, (std::vector<std::string>{"Would delete: \"" + a.string() + "\"",
                                                          "Would delete: \"" + b.string() + "\""}));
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
    const fs::path shm = fs::path("/dev/shm") / ("pel_trash_" + std::to_string(::getpid()) + ".jpg");
    std::ofstream(shm) << "x";
    auto outcome = delete_selected_entries(DeleteBatch::files({entry(a, 4, 0), entry(shm, 1, 0)}), false,
                                           true, stop_, std::nullopt);
    const bool shm_left = fs::exists(shm);
    fs::remove(shm);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(test_home / "data" / "Trash" / "files" / "to_trash.jpg"));
    EXPECT_TRUE(shm_left) << "a refused file stays where it is";
    EXPECT_EQ(outcome.processed_count, 1u);
    ASSERT_EQ(outcome.errors.size(), 1u);
    const std::string lead = "Error while moving \"" + shm.string() + "\" to the trash: Cannot move to trash: ";
    EXPECT_EQ(outcome.errors[0].rfind(lead, 0), 0u) << outcome.errors[0];
}

TEST_F(DeleteFacility, HardLinksReplaceFilesAndFailuresLeaveThemUnchanged) {
    const fs::path keep = file("keep.jpg", "original"), copy = file("dir/copy.jpg", "copy");
    const fs::path shm = fs::path("/dev/shm") / ("pel_link_" + std::to_string(::getpid()) + ".jpg");
    std::ofstream(shm) << "elsewhere";
    auto outcome = delete_selected_entries(
        DeleteBatch::hard_links({{entry(keep, 8, 0), {entry(copy, 4, 0)}},
                                 {entry(keep, 8, 0), {entry(shm, 9, 0)}}}),
        false, false, stop_, std::nullopt);
    const std::string shm_content = read(shm);
    const auto shm_links = fs::hard_link_count(shm);
    fs::remove(shm);

    EXPECT_EQ(read(copy), "original");
    EXPECT_TRUE(fs::equivalent(copy, keep));
    EXPECT_EQ(shm_content, "elsewhere") << "a link across file systems fails and keeps the file";
    EXPECT_EQ(shm_links, 1u);
    EXPECT_EQ(outcome.processed_count, 1u);
    EXPECT_EQ(outcome.gained_bytes, 4u);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0], "Failed to hardlink \"" + keep.string() + "\" to \"" + shm.string() +
                                     "\": Invalid cross-device link (os error 18)");
    for (const auto& e : fs::recursive_directory_iterator(root_))
        EXPECT_EQ(e.path().string().find(".quillet_tmp"), std::string::npos) << e.path();
}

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
    EXPECT_EQ(outcome.errors,
              (std::vector<std::string>{
                  format_core_message("core_folder_contains_file_inside",
                                      {{"entry", inside.string()}, {"folder", (root_ / "full").string()}}),
                  format_core_message("core_not_directory_remove", {{"path", plain.string()}})}));
}

TEST_F(DeleteFacility, ProgressRecordsCarryTheBatchTotals) {
    const fs::path a = file("a.jpg");
    std::vector<ProgressRecord> records;
    auto outcome = remove_entries(DeleteBatch::files({entry(a, 7, 0)}), true, false, stop_,
                                  [&](const ProgressRecord& r) { records.push_back(r); });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].entries_to_check, 1u);
    EXPECT_EQ(records[0].bytes_to_check, 7u);
    EXPECT_EQ(records[0].entries_checked, 0u) << "the counters before the item was added";
    EXPECT_EQ(records[0].stage, ScanStage::DeletingFiles);
    EXPECT_EQ(records[0].tool_type, ToolType::None);
    EXPECT_EQ(outcome.size(), 1u);
}

TEST_F(DeleteFacility, AStopMidRunStillCountsEveryItemThatRan) {
    // The first item to start sets the stop flag and lingers, so that the other workers see the
    // stop while it is still at work; its file goes all the same and must be counted.
    constexpr int count = 64;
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
        std::atomic<bool> first{true};
        const DeleteProgress stop_and_linger = [&](const ProgressRecord&) {
            if (!first.exchange(false)) return;
            stop_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        const auto results =
            hard_links ? hardlink_entries(DeleteBatch::hard_links(pairs), false, stop_, stop_and_linger)
                       : remove_entries(DeleteBatch::files(files), false, false, stop_, stop_and_linger);
        std::size_t touched = 0;
        for (const auto& f : files)
            if (!fs::exists(f.path) || read(f.path) == "original") ++touched;
        EXPECT_GE(touched, 1u);
        EXPECT_LT(touched, static_cast<std::size_t>(count));
        EXPECT_EQ(results.size(), touched);
        for (const auto& r : results) EXPECT_TRUE(r.done) << r.error;
    }
}

}  // namespace
}  // namespace quillet_core
