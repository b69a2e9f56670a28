#include "src/engine/finder/finder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/jpeg_writer.h"
#include "platform/path_text.h"
#include "src/commands/sent_paths.h"
#include "src/tests/engine_support.h"
#include "src/tests/group_sink_fixture.h"
#include "test_support/corpus.h"
#include "test_support/environment.h"
#include "test_support/files.h"
#include "test_support/images.h"
#include "test_support/mount_namespace.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using pel_imaging::PixelLayout;

// The test of a file mounted over another mounts in a namespace of this process's own, taken
// before main while the process has one thread (test_support/mount_namespace.h); that takes root.
[[maybe_unused]] const bool taken_before_main = pel_test::mount_namespace_refusal().empty();

using Event = std::tuple<std::string, uint64_t, uint64_t>;
using Groups = std::vector<std::vector<std::string>>;

PathTexts texts_of(const std::vector<fs::path>& paths) {
    PathTexts texts;
    for (const fs::path& path : paths) texts.push_back(path.native());
    return texts;
}

// The messages of the info lines the finder logged, in order. A sink added after a logger was
// made keeps the default pattern, so the bracketed fields ahead of the message are skipped
// whatever their number.
std::vector<std::string> finder_infos(spdlog::sinks::ringbuffer_sink_mt& sink) {
    std::vector<std::string> out;
    for (std::string line : sink.last_formatted()) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.find("[info]") == std::string::npos ||
            line.find("[pel_app_lib::engine::finder]") == std::string::npos)
            continue;
        size_t at = 0;
        while (at < line.size() && line[at] == '[') {
            const size_t end = line.find("] ", at);
            if (end == std::string::npos) break;
            at = end + 2;
        }
        out.push_back(line.substr(at));
    }
    return out;
}

Groups sorted(Groups groups) {
    std::sort(groups.begin(), groups.end());
    return groups;
}

class FinderTest : public pel_app_test::GroupSinkTest {
public:  // the cases of a table reach the helpers through a reference
    FinderTest() : GroupSinkTest("finder_test_") {}

    fs::path file(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(pel_test::write_text(path, text));
        return path;
    }
    fs::path photo(const std::string& name, uint32_t w, uint32_t h) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(pel_imaging::write_jpeg(path, pel_test::gradient(w, h, PixelLayout::Rgb8), 90));
        return path;
    }
    fs::path copy(const fs::path& from, const std::string& name) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        fs::copy_file(from, path);
        return path;
    }

    ProgressCallback recorder() {
        return [this](std::string_view phase, uint64_t current, uint64_t total) {
            events_seen_.emplace_back(std::string(phase), current, total);
            if (on_progress_) on_progress_(phase, current, total);
        };
    }
    // Hashes through the handler seam, each set's paths as texts in the order they came.
    Groups hash(const std::vector<fs::path>& files) {
        Groups groups;
        hash_exact_groups(texts_of(files), recorder(), cancel_, [&](std::vector<fs::path> paths, auto) {
            groups.emplace_back();
            for (const fs::path& p : paths) groups.back().push_back(p.filename().native());
        });
        return groups;
    }
    std::vector<Event> hashing_events() const {
        std::vector<Event> out;
        for (const Event& e : events_seen_)
            if (std::get<0>(e) == "hashing") out.push_back(e);
        return out;
    }
    ScanParams params_over(FileScope scope, ComparisonMethod method) const {
        ScanParams params;
        params.folders.push_back(SourceFolder{dir_.path().native(), true, true});
        params.file_scope = scope;
        params.comparison_method = method;
        return params;
    }

    std::vector<Event> events_seen_;
    ProgressCallback on_progress_;
};

TEST_F(FinderTest, TheLogLineNamesTheRequestAndOnlyPhotosBySimilarityLeaveTheExactMethod) {
    file("a.jpg", "same bytes");
    file("b.jpg", "same bytes");
    // The folder count takes every enabled folder, also one the exclusion rule drops later.
    fs::create_directories(dir_ / "Windows");
    fs::create_directories(dir_ / "off");

    struct Case {
        FileScope scope;
        ComparisonMethod method;
        std::string line;
        bool exact;
    };
    const std::vector<Case> cases = {
        {FileScope::Photos, ComparisonMethod::Exact, "scope=Photos, method=Exact", true},
        {FileScope::Photos, ComparisonMethod::Similar, "scope=Photos, method=Similar", false},
        {FileScope::PhotosVideo, ComparisonMethod::Similar, "scope=PhotosVideo, method=Similar", true},
        {FileScope::All, ComparisonMethod::Similar, "scope=All, method=Similar", true},
    };
    // The similar search keeps its cache where this points.
    pel_test::TempDir cache("finder_test_cache_");
    ASSERT_EQ(::setenv("QUILLET_CACHE_PATH", cache.path().c_str(), 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        pel_app_test::LogCapture log;
        ScanParams params = params_over(c.scope, c.method);
        params.folders.push_back(SourceFolder{(dir_ / "Windows").native(), true, true});
        params.folders.push_back(SourceFolder{(dir_ / "off").native(), true, false});
        params.files = {(dir_ / "a.jpg").native(), (dir_ / "missing.jpg").native(), "relative.png"};
        events_seen_.clear();
        groups_.groups.clear();
        GroupSink s = sink();

        ASSERT_TRUE(find_groups(params, cancel_, recorder(), s).has_value());

        const auto infos = finder_infos(log.sink());
        ASSERT_FALSE(infos.empty());
        EXPECT_EQ(infos[0], "find_groups: " + c.line + ", 2 folder(s), 3 added file(s)");
        const bool exact_ran =
            std::any_of(infos.begin(), infos.end(), [](const std::string& m) { return m.starts_with("exact scan:"); });
        EXPECT_EQ(exact_ran, c.exact);
        if (!c.exact) continue;
        EXPECT_EQ(infos, (std::vector<std::string>{infos[0], "exact scan: collected 2 in-scope file(s) to hash"}));
        EXPECT_EQ(events_seen_, (std::vector<Event>{{"collecting", 2, 2}, {"hashing", 0, 2}, {"hashing", 2, 2}}));
        ASSERT_EQ(groups_.groups.size(), 1u);
        EXPECT_EQ(groups_.groups[0].files.size(), 2u);
    }
    ::unsetenv("QUILLET_CACHE_PATH");
}

TEST_F(FinderTest, ProgressAndGroupsFollowTheSizeBuckets) {
    struct Case {
        std::string name;
        std::function<std::vector<fs::path>(FinderTest&)> make;
        std::vector<Event> events;
        Groups groups;  // sorted
    };
    const std::string big(3 * 65536 + 17, 'x');
    std::string big_changed_at_end = big;
    big_changed_at_end.back() = 'y';
    const std::vector<Case> cases = {
        {"two empty files",
         [](FinderTest& t) { return std::vector{t.file("e1", ""), t.file("e2", "")}; },
         {{"hashing", 0, 0}},
         {}},
        {"no candidates: unique sizes and a missing file",
         [](FinderTest& t) { return std::vector{t.file("a", "1"), t.file("b", "22"), t.dir_ / "gone"}; },
         {{"hashing", 0, 0}},
         {}},
        {"three files of ten bytes, two identical",
         [](FinderTest& t) {
             return std::vector{t.file("c", "0123456789"), t.file("a", "abcdefghij"), t.file("b", "0123456789")};
         },
         {{"hashing", 0, 3}, {"hashing", 3, 3}},
         {{"c", "b"}}},
        {"four identical of one size, two of another, in collection order",
         [](FinderTest& t) {
             return std::vector{t.file("d", "4444"), t.file("x", "22"), t.file("b", "4444"), t.file("y", "22"),
                                t.file("a", "4444"), t.file("c", "4444")};
         },
         {{"hashing", 0, 6}, {"hashing", 6, 6}},
         {{"d", "b", "a", "c"}, {"x", "y"}}},
        {"files of several pieces differing in their last byte",
         [&](FinderTest& t) {
             return std::vector{t.file("p1", big), t.file("p2", big_changed_at_end), t.file("p3", big)};
         },
         {{"hashing", 0, 3}, {"hashing", 3, 3}},
         {{"p1", "p3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events_seen_.clear();
        auto files = c.make(*this);
        EXPECT_EQ(sorted(hash(std::move(files))), c.groups);
        EXPECT_EQ(events_seen_, c.events);
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    }
}

TEST_F(FinderTest, ProgressGoesOutEveryTwentyFiveFilesAndAtTheEnd) {
    std::vector<fs::path> files;
    // Twenty sizes of three files each; the first two of each size are identical.
    for (int size = 1; size <= 20; ++size) {
        const std::string n = std::to_string(size);
        files.push_back(file("s" + n + "a", std::string(size, 'a')));
        files.push_back(file("s" + n + "b", std::string(size, 'a')));
        files.push_back(file("s" + n + "c", std::string(size, 'c')));
    }
    const Groups groups = hash(std::move(files));
    EXPECT_EQ(hashing_events(), (std::vector<Event>{{"hashing", 0, 60}, {"hashing", 25, 60}, {"hashing", 50, 60},
                                                    {"hashing", 60, 60}}));
    ASSERT_EQ(groups.size(), 20u);
    for (const auto& g : groups) {
        ASSERT_EQ(g.size(), 2u);
        EXPECT_EQ(g[0].back(), 'a');
        EXPECT_EQ(g[1].back(), 'b');
    }
}

TEST_F(FinderTest, AFileThatCannotBeReadJoinsNoGroupButIsCountedAndWarnedAbout) {
    // A folder has a size of its own; a regular file of that size shares its bucket, and the
    // folder opens but is refused as no regular file. A path gone before its size was taken joins
    // no bucket and is not counted.
    const fs::path folder = dir_ / "folder.jpg";
    fs::create_directory(folder);
    const auto stat = pel_platform::files::stat_path(folder, true);
    ASSERT_TRUE(stat.has_value());
    if (stat->size == 0) GTEST_SKIP() << "folders have no size on this file system";
    const fs::path twin = file("twin.jpg", std::string(stat->size, 'z'));
    const fs::path gone = dir_ / "gone.jpg";

    EXPECT_TRUE(hash({folder, gone, twin}).empty());
    EXPECT_EQ(events_seen_, (std::vector<Event>{{"hashing", 0, 2}, {"hashing", 2, 2}}));
    const std::string lead = "left out of the scan, cannot be read: ";
    EXPECT_EQ(log_.warnings(),
              (std::vector<std::string>{lead + pel_platform::path_text(gone) + ": No such file or directory (os error 2)",
                                        lead + pel_platform::path_text(folder) + ": not a regular file"}));
}

TEST_F(FinderTest, FilesChangedAfterTheirSizeWasTakenNeverFormAWrongGroup) {
    struct Case {
        std::string name;
        std::function<void(FinderTest&)> change;  // between the sizes and the reads
        Groups groups;
        std::vector<std::pair<std::string, std::string>> left_out;  // name, why
    };
    const std::string changed = "changed or unreadable while it was hashed";
    const std::vector<Case> cases = {
        // A FIFO in a collected file's place must neither block nor be read.
        {"FIFO in place of a photo",
         [](FinderTest& t) {
             fs::remove(t.dir_ / "b.jpg");
             ASSERT_EQ(::mkfifo((t.dir_ / "b.jpg").c_str(), 0644), 0);
         },
         {{"a.jpg", "c.jpg"}},
         {{"b.jpg", "not a regular file"}}},
        {"a file vanished", [](FinderTest& t) { fs::remove(t.dir_ / "a.jpg"); }, {{"b.jpg", "c.jpg"}},
         {{"a.jpg", "No such file or directory (os error 2)"}}},
        // Emptied files are no longer of their bucket's size: empty files never group.
        {"all three emptied",
         [](FinderTest& t) {
             for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) fs::resize_file(t.dir_ / name, 0);
         },
         {},
         {{"a.jpg", changed}, {"b.jpg", changed}, {"c.jpg", changed}}},
        {"one grew", [](FinderTest& t) { t.file("c.jpg", "same bytes, and more"); }, {{"a.jpg", "b.jpg"}},
         {{"c.jpg", changed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events_seen_.clear();
        const pel_app_test::LogCapture log;
        std::vector<std::string> left_out;
        for (const auto& [name, why] : c.left_out)
            left_out.push_back("left out of the scan, cannot be read: " + pel_platform::path_text(dir_ / name) + ": " + why);
        const std::vector<fs::path> files = {file("a.jpg", "same bytes"), file("b.jpg", "same bytes"),
                                             file("c.jpg", "same bytes")};
        on_progress_ = [&](std::string_view phase, uint64_t current, uint64_t) {
            if (phase == "hashing" && current == 0) c.change(*this);
        };
        EXPECT_EQ(hash(files), c.groups);
        EXPECT_EQ(hashing_events(), (std::vector<Event>{{"hashing", 0, 3}, {"hashing", 3, 3}}));
        EXPECT_EQ(log.warnings(), left_out);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) fs::remove(dir_ / name);
    }
}

TEST_F(FinderTest, CancelDuringABucketFinishesItAndReadsNoLaterOne) {
    // Two sizes of thirty identical files each; the flag goes up at the 25th file.
    for (int k = 0; k < 30; ++k) {
        file("ten/" + std::to_string(k) + ".jpg", "0123456789");
        file("twenty/" + std::to_string(k) + ".jpg", "0123456789abcdefghij");
    }
    on_progress_ = [&](std::string_view phase, uint64_t current, uint64_t) {
        if (phase == "hashing" && current == 25) cancel_.store(true);
    };
    GroupSink s = sink();
    EXPECT_TRUE(find_groups(params_over(FileScope::All, ComparisonMethod::Exact), cancel_, recorder(), s));
    // The bucket under way is finished (no event, as 30 is no multiple of 25 nor the total),
    // emit_group drops its group, and nothing more happens.
    EXPECT_EQ(events_seen_, (std::vector<Event>{{"collecting", 60, 60}, {"hashing", 0, 60}, {"hashing", 25, 60}}));
    EXPECT_TRUE(groups_.groups.empty());
    EXPECT_TRUE(events_.events.empty());

    // Through the seam the finished bucket's set is seen, and only that one.
    cancel_.store(false);
    events_seen_.clear();
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::vector<std::vector<fs::path>> sets;
    hash_exact_groups(texts_of(files), recorder(), cancel_,
                      [&](std::vector<fs::path> paths, auto) { sets.push_back(std::move(paths)); });
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].size(), 30u);
    EXPECT_EQ(hashing_events(), (std::vector<Event>{{"hashing", 0, 60}, {"hashing", 25, 60}}));
}

TEST_F(FinderTest, AnExactScanFindsCopiesWithTheirBestPhotoAndMarks) {
    const fs::path a = photo("a.jpg", 320, 240);
    copy(a, "backup/a copy.jpg");
    const fs::path b = photo("b.jpg", 200, 100);
    copy(b, "backup/deep/b.jpg");
    file("broken.jpg", "not a photo at all");
    file("backup/broken.jpg", "not a photo at all");
    file("notes.txt", "not a photo at all");  // out of the photo scope
    photo("single.jpg", 64, 64);

    GroupSink s = sink();
    ASSERT_TRUE(find_groups(params_over(FileScope::Photos, ComparisonMethod::Exact), cancel_, recorder(), s));

    ASSERT_EQ(groups_.groups.size(), 3u);
    EXPECT_EQ(events_.events.size(), 3u);
    std::vector<std::vector<std::string>> folders_and_names;
    for (const PhotoGroup& g : groups_.groups) {
        SCOPED_TRACE(g.id);
        ASSERT_EQ(g.files.size(), 2u);
        std::vector<std::string> paths = {g.files[0].path, g.files[1].path};
        std::sort(paths.begin(), paths.end());
        folders_and_names.push_back(paths);
        const bool broken = g.files[0].name == "broken.jpg";
        // The best photo leads; its byte copy is proposed for deletion unless it does not decode.
        EXPECT_TRUE(g.files[0].is_best);
        EXPECT_FALSE(g.files[1].is_best);
        EXPECT_FALSE(g.files[0].marked);
        EXPECT_EQ(g.files[1].marked, !broken);
        EXPECT_EQ(g.files[0].size, g.files[1].size);
        EXPECT_EQ(g.files[0].width, g.files[1].width);
        EXPECT_EQ(g.files[0].width, broken ? 0u : fs::path(g.files[0].path).filename() == "b.jpg" ? 200u : 320u);
    }
    const auto text = [&](const std::string& name) { return pel_platform::path_text(dir_ / name); };
    EXPECT_EQ(sorted(folders_and_names),
              sorted({{text("a.jpg"), text("backup/a copy.jpg")},
                      {text("b.jpg"), text("backup/deep/b.jpg")},
                      {text("backup/broken.jpg"), text("broken.jpg")}}));
    EXPECT_EQ(log_.warnings().size(), 2u);  // one per undecodable copy
    const auto infos = finder_infos(log_.sink());
    EXPECT_EQ(infos.back(), "exact scan: collected 7 in-scope file(s) to hash");
    EXPECT_EQ(hashing_events(), (std::vector<Event>{{"hashing", 0, 6}, {"hashing", 6, 6}}));
}

// A copy rewritten in place after its hash, before the group is emitted (the lead's analysis
// is where the scan's time goes): other bytes of the same size, its time moved on or put back.
// It must not be shown as the lead's byte copy, marked and deletable with bytes found nowhere else.
TEST_F(FinderTest, ACopyRewrittenAfterItsHashLeavesItsGroup) {
    for (const bool put_time_back : {false, true}) {
        SCOPED_TRACE(put_time_back ? "time put back" : "time moved on");
        groups_.groups.clear();
        const std::string tag = put_time_back ? "back" : "on";
        const fs::path a = photo(tag + "/a.jpg", 320, 240);
        const fs::path b = copy(a, tag + "/b.jpg");
        std::vector<uint8_t> other = pel_test::read_file(b);
        for (uint8_t& byte : other) byte = uint8_t(~byte);
        GroupSink s = sink();
        s.analyze = [&](const fs::path& path, ThumbnailCache& t) {
            if (path == a) {
                EXPECT_TRUE(pel_app_test::rewrite_in_place(b, other, put_time_back));
            }
            return analyze_photo_quietly(path, t);
        };
        hash_exact_groups(texts_of({a, b}), recorder(), cancel_, s);

        EXPECT_TRUE(groups_.groups.empty());
        for (const PhotoGroup& g : groups_.groups) {
            for (const PhotoRecord& r : g.files) {
                EXPECT_NE(compare_with_scan(r.path, r.seen).state, SinceScan::Unchanged) << r.path;
            }
        }
        const std::vector<std::string> warnings = log_.warnings();
        ASSERT_FALSE(warnings.empty());
        EXPECT_NE(warnings.back().find("dropped changed file from group"), std::string::npos) << warnings.back();
        EXPECT_NE(warnings.back().find(pel_platform::path_text(b)), std::string::npos) << warnings.back();
    }
}

// A copy rewritten between the read for its digest and the stat after it: read again once, and
// left out with a warning when it changes again. The digest of the bytes it had must not put it
// in its twin's set.
TEST_F(FinderTest, ACopyRewrittenWhileHashedIsReadAgainOrLeftOut) {
    const fs::path a = file("a.bin", "the same sixteen");
    const fs::path b = file("b.bin", "the same sixteen");
    const fs::path c = file("c.bin", "the same sixteen");
    struct Case {
        const char* name;
        int rewrites;  // of b, each after one of its reads
        Groups sets;
        bool warned;
    };
    const Case cases[] = {
        {"rewritten once, to its twin's bytes", 1, {{"a.bin", "b.bin", "c.bin"}}, false},
        {"rewritten once, to other bytes", 1, {{"a.bin", "c.bin"}}, false},
        {"rewritten at every read", 99, {{"a.bin", "c.bin"}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(pel_test::write_text(b, "the same sixteen"));
        const std::string next = std::string(k.name).find("twin") != std::string::npos ? "the same sixteen"
                                                                                        : "other, sixteen b";
        int left = k.rewrites;
        Groups sets;
        hash_exact_groups(
            texts_of({a, b, c}), recorder(), cancel_,
            [&](std::vector<fs::path> paths, std::vector<pel_platform::files::FileStat> stats) {
                EXPECT_EQ(stats.size(), paths.size());
                sets.emplace_back();
                for (const fs::path& p : paths) sets.back().push_back(p.filename().native());
            },
            [&](const fs::path& path) {
                if (path != b || left == 0) return;
                --left;
                const std::vector<uint8_t> bytes(next.begin(), next.end());
                EXPECT_TRUE(pel_app_test::rewrite_in_place(b, bytes, /*put_time_back=*/true));
            });
        EXPECT_EQ(sets, k.sets);
        const std::vector<std::string> warnings = log_.warnings();
        const bool warned = !warnings.empty() && warnings.back().find("changed while it was read") != std::string::npos &&
                            warnings.back().find(pel_platform::path_text(b)) != std::string::npos;
        EXPECT_EQ(warned, k.warned);
    }
}

// `mount --bind A/x.jpg B/y.jpg` with both folders chosen: B/y.jpg is A/x.jpg itself (one device
// and inode, one link), not a copy. Shown as a pair, a delete of A/x.jpg would pass its proof (the
// kept B/y.jpg stays, held by the mount) and the photo would last only as long as the mount. The
// mounted file is left out of both methods, by the walk and as a file given on its own, and a
// real copy still groups with its source.
TEST_F(FinderTest, AFileMountedOverAnotherIsNoCopyOfItsSource) {
    ASSERT_TRUE(pel_test::mount_namespace_refusal().empty()) << "needs " << pel_test::mount_namespace_refusal();
    const fs::path source = dir_ / "A/x.jpg";
    fs::create_directories(source.parent_path());
    ASSERT_TRUE(pel_imaging::write_jpeg(source, pel_test::synthetic_photo(0, 600, 400), 90));  // a hash of detail
    const fs::path mounted = file("B/y.jpg", "a name to mount over");
    ASSERT_EQ(::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mounted};
    const auto seen = pel_platform::files::stat_path(mounted, false);
    ASSERT_TRUE(seen && seen->mount_root);
    ASSERT_FALSE(pel_platform::files::stat_path(source, false)->mount_root);
    ASSERT_EQ(seen->inode, pel_platform::files::stat_path(source, false)->inode);

    pel_test::TempDir cache("finder_test_cache_");
    const pel_test::ScopedVariable cache_path("QUILLET_CACHE_PATH", cache.path().native());
    const pel_test::ScopedVariable config_path("QUILLET_CONFIG_PATH", cache.path().native());
    const auto text = [&](const std::string& name) { return pel_platform::path_text(dir_ / name); };
    for (const bool with_copy : {false, true}) {
        for (const ComparisonMethod method : {ComparisonMethod::Exact, ComparisonMethod::Similar}) {
            SCOPED_TRACE(std::string(method == ComparisonMethod::Exact ? "exact" : "similar") +
                         (with_copy ? ", with a real copy" : ""));
            if (with_copy && !fs::exists(dir_ / "C/z.jpg")) copy(source, "C/z.jpg");
            groups_.groups.clear();
            ScanParams params;
            params.file_scope = FileScope::Photos;
            params.comparison_method = method;
            params.accuracy = Accuracy::Medium;
            params.matching_level = 100;
            for (const char* folder : {"A", "B", "C"}) params.folders.push_back(SourceFolder{text(folder), true, true});
            params.files = {mounted.native()};
            GroupSink s = sink();
            ASSERT_TRUE(find_groups(params, cancel_, recorder(), s));

            Groups paths;
            for (const PhotoGroup& g : groups_.groups) {
                paths.emplace_back();
                for (const PhotoRecord& f : g.files) paths.back().push_back(f.path);
                std::sort(paths.back().begin(), paths.back().end());
            }
            const Groups expected = with_copy ? Groups{{text("A/x.jpg"), text("C/z.jpg")}} : Groups{};
            EXPECT_EQ(paths, expected);
        }
    }
}

}  // namespace
