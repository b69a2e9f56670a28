/*
 * Tests for the similar-image finder, from the settings it derives to whole searches over JPEGs
 * written on the fly. The first groups check pure helpers with tables of inputs and expected
 * outputs: hash size, maximum difference, source list, subfolder flag, the raw-group filter and
 * the progress relay. The fixture tests run `find_groups` on real folders and check the groups,
 * the phase order, the log lines, warnings and cancellation. Every fixture test first points the
 * core's cache and config folders at a temporary folder through `use_temporary_core_folders`,
 * because the core reads those variables once per process and must never see the user's own
 * folders.
 */
#include "src/engine/finder/similar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/jpeg_writer.h"
#include "imaging/resize.h"
#include "platform/channel.h"
#include "src/engine/finder/finder.h"
#include "src/tests/engine_support.h"
#include "src/tests/group_sink_fixture.h"
#include "test_support/corpus.h"
#include "test_support/environment.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
using quillet_core::ImagesEntry;
using quillet_core::ProgressRecord;
using Paths = std::vector<fs::path>;
using Texts = std::vector<std::string>;

// The core records its folders once per process: point them at temporary folders before any
// test of this process runs the method, so that no run touches the user's own cache.
void use_temporary_core_folders() {
    // Static so the folder outlives every test in the process; the core may keep reading its cache
    // there until the process exits.
    static pel_test::TempDir folders("similar_scan_core_");
    // An immediately invoked lambda initialising a function-local static runs exactly once, so
    // calling this from each test's SetUp sets the variables only on the first call.
    static const bool set = [] {
        fs::create_directories(folders / "cache");
        fs::create_directories(folders / "config");
        ::setenv("QUILLET_CACHE_PATH", (folders / "cache").c_str(), 1);
        ::setenv("QUILLET_CONFIG_PATH", (folders / "config").c_str(), 1);
        // The returned value only gives the static something to initialise; nothing reads it.
        return true;
    }();
    (void)set;
}

// Subfolders and enabled both default to true, so `folder(p)` is the common recursive, enabled
// entry.
SourceFolder folder(const fs::path& path, bool include_subfolders = true, bool enabled = true) {
    return SourceFolder{path.native(), include_subfolders, enabled};
}

// With Medium accuracy and level 60 the scan logs hash_size=8 and max_diff=3, the values the log
// checks below expect; bitmap_size 64 only matters for Custom accuracy.
ScanParams similar_params(std::vector<SourceFolder> folders, std::vector<std::string> files = {}) {
    ScanParams p;
    p.folders = std::move(folders);
    p.files = std::move(files);
    p.file_scope = FileScope::Photos;
    p.comparison_method = ComparisonMethod::Similar;
    p.accuracy = Accuracy::Medium;
    p.matching_level = 60;
    p.bitmap_size = 64;
    return p;
}

// The messages logged under `target`, in order. Date and time, level, target and source stand
// ahead of each, in brackets; the order of level and target depends on which logger set the
// capture's pattern, so only the count of fields is relied on.
std::vector<std::string> messages(pel_app_test::LogCapture& log, std::string_view target) {
    // Each returned entry is the message alone, with the four bracketed prefix fields and any
    // trailing line breaks removed.
    std::vector<std::string> out;
    // The target is matched with its closing bracket, so asking for the finder target does not
    // also pick up lines from its similar child target.
    std::string field = "[";
    field.append(target).append("] ");
    for (std::string line : log.sink().last_formatted()) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Lines from any other target are skipped.
        if (line.find(field) == std::string::npos) continue;
        // Steps past four "] " separators. In "[t] [info] [a::b] [f.cpp:9] done", the fourth
        // separator ends just before "done", which is all that is kept.
        size_t at = 0;
        for (int i = 0; i < 4 && at != std::string::npos; ++i) {
            at = line.find("] ", at);
            if (at != std::string::npos) at += 2;
        }
        // A line with fewer than four fields is dropped rather than kept with part of its prefix.
        if (at != std::string::npos) out.push_back(line.substr(at));
    }
    return out;
}

// Counts whole-text matches only; a message that merely contains `text` is not counted.
long count(const std::vector<std::string>& texts, std::string_view text) {
    return std::count(texts.begin(), texts.end(), text);
}

// Logger targets, used with `messages` to split the similar module's own lines from the finder's
// streaming lines.
constexpr std::string_view kSimilar = "pel_app_lib::engine::finder::similar";
constexpr std::string_view kFinder = "pel_app_lib::engine::finder";

// Medium and High ignore the bitmap size and give 8 and 16. Custom picks by bitmap size: up to 12
// gives 8, 13 to 24 gives 16, 25 to 48 gives 32, and anything larger, up to the largest 32-bit
// value, gives 64. Zero falls in the lowest band.
TEST(SimilarSettings, HashSizeFromAccuracyAndBitmapSize) {
    const struct {
        Accuracy accuracy;
        uint32_t bitmap_size;
        unsigned hash_size;
    } cases[] = {
        {Accuracy::Medium, 256, 8},  {Accuracy::High, 8, 16},     {Accuracy::Custom, 0, 8},
        {Accuracy::Custom, 8, 8},    {Accuracy::Custom, 12, 8},   {Accuracy::Custom, 13, 16},
        {Accuracy::Custom, 24, 16},  {Accuracy::Custom, 25, 32},  {Accuracy::Custom, 40, 32},
        {Accuracy::Custom, 48, 32},  {Accuracy::Custom, 49, 64},  {Accuracy::Custom, 100, 64},
        {Accuracy::Custom, 200, 64}, {Accuracy::Custom, 256, 64}, {Accuracy::Custom, 4'000'000'000u, 64},
    };
    // Wrapping the result in `unsigned{}` makes both the comparison and any failure message work
    // on plain numbers.
    for (const auto& c : cases)
        EXPECT_EQ(unsigned{similar_hash_size(c.accuracy, c.bitmap_size)}, c.hash_size)
            << "accuracy " << int(c.accuracy) << ", bitmapSize " << c.bitmap_size;
}

// The expected values agree with a full range of hash_size squared over 8, scaled by (100 −
// level)/100 and truncated. Custom 64 at level 60 gives 512 × 40 / 100 = 204.8, so 204. Medium at
// 87 gives 8 × 13 / 100 = 1.04, so 1. Any level of 100 or more gives 0.
TEST(SimilarSettings, MaxDiffInIntegerArithmetic) {
    const struct {
        Accuracy accuracy;
        uint32_t bitmap_size;
        uint32_t level;
        uint32_t max_diff;
    } cases[] = {
        {Accuracy::Medium, 0, 60, 3},    {Accuracy::High, 0, 60, 12},     {Accuracy::Custom, 32, 60, 51},
        {Accuracy::Custom, 64, 60, 204}, {Accuracy::Medium, 0, 100, 0},   {Accuracy::Custom, 64, 100, 0},
        {Accuracy::High, 0, 150, 0},     {Accuracy::Custom, 64, 101, 0},  {Accuracy::High, 0, 0, 32},
        {Accuracy::Custom, 64, 0, 512},  {Accuracy::Medium, 0, 99, 0},    {Accuracy::Custom, 64, 99, 5},
        {Accuracy::Medium, 0, 87, 1},    {Accuracy::Custom, 64, 1, 506},
    };
    // Each case starts from the default parameters and changes only accuracy, bitmap size and
    // level.
    for (const auto& c : cases) {
        ScanParams p = similar_params({});
        p.accuracy = c.accuracy;
        p.bitmap_size = c.bitmap_size;
        p.matching_level = c.level;
        EXPECT_EQ(similar_settings(p).max_diff, c.max_diff)
            << "accuracy " << int(c.accuracy) << ", level " << c.level;
    }
}

// The trailing slash, the "/./inner/.." spelling and the symlink all resolve to `photos`, so only
// the first spelling is kept. Entries under node_modules are dropped, as is the disabled folder
// entry; `other` still appears through the files list. A missing folder is kept, and folders come
// before files in the result.
TEST(SimilarSettings, SourcesKeepTheFirstOfEachFileAndLeaveExcludedOnesOut) {
    pel_test::TempDir dir("similar_sources_");
    fs::create_directories(dir / "photos" / "inner");
    fs::create_directories(dir / "node_modules" / "pics");
    fs::create_directories(dir / "other");
    // A link to `photos` counts as a repeat of it, so the comparison goes by the folder actually
    // reached, not by spelling.
    fs::create_symlink(dir / "photos", dir / "link");
    const fs::path photos = dir / "photos";

    const ScanParams p = similar_params(
        {folder(photos), folder(photos.native() + "/"), folder(dir / "photos" / "." / "inner" / ".."),
         folder(dir / "link"), folder(dir / "node_modules" / "pics"), folder(dir / "other", true, false),
         folder(dir / "missing")},
        {(dir / "other").native(), (dir / "photos").native(), (dir / "node_modules" / "x.jpg").native()});
    EXPECT_EQ(similar_sources(p), (Paths{photos, dir / "missing", dir / "other"}));
}

// The flag is true when any enabled entry asks for subfolders, even an entry the source rules
// dropped. A disabled entry that asks for subfolders does not count, and an empty list gives
// false.
TEST(SimilarSettings, RecursiveWhenAnyEntryAsksForSubfolders) {
    pel_test::TempDir dir("similar_recursive_");
    const fs::path a = dir / "a", excluded = dir / "node_modules";
    const struct {
        std::vector<SourceFolder> folders;
        bool recursive;
    } cases[] = {
        {{}, false},
        {{folder(a, false), folder(dir / "b", true)}, true},
        {{folder(a, false), folder(dir / "b", false)}, false},
        {{folder(a, true, false)}, false},
        // Entries that the exclusion or the repeat rule took out of the sources still count.
        {{folder(a, false), folder(excluded, true)}, true},
        {{folder(a, false), folder(a.native() + "/", true)}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(similar_settings(similar_params(c.folders)).recursive, c.recursive);
}

// Only the path is set; the filter under test reads nothing else.
ImagesEntry entry(fs::path path) {
    ImagesEntry e;
    e.path = std::move(path);
    return e;
}

// Within each group, paths under an excluded folder go, and later spellings of a file already seen
// go. A group left with fewer than two paths goes too. A kept path stays spelled as it first
// appeared, so `a_again` survives in the fourth group and the plain `a` after it is dropped.
TEST(SimilarFilter, DropsExcludedAndRepeatedPathsAndGroupsLeftAlone) {
    pel_test::TempDir dir("similar_filter_");
    fs::create_directories(dir / "p");
    // a, b and d are written to disk; c is never created.
    for (const char* name : {"a.jpg", "b.jpg", "d.jpg"}) ASSERT_TRUE(pel_test::write_text(dir / "p" / name, "x"));
    const fs::path a = dir / "p" / "a.jpg", b = dir / "p" / "b.jpg", d = dir / "p" / "d.jpg";
    const fs::path c = dir / "node_modules" / "c.jpg";
    const fs::path a_again = dir / "p" / "." / "a.jpg";

    std::vector<std::vector<ImagesEntry>> raw = {
        {entry(a), entry(b), entry(c)},  // C excluded: A, B stay
        {entry(a), entry(c)},            // one left: dropped
        {entry(a), entry(a_again)},      // one file twice: dropped
        {entry(d), entry(a_again), entry(b), entry(a)},
        {},
        {entry(b), entry(d)},
    };
    EXPECT_EQ(filter_similar_groups(std::move(raw)),
              (std::vector<Paths>{{a, b}, {d, a_again, b}, {b, d}}));
}

// Stage 0 is relayed as collecting, 1 as hashing, and every other stage, including 7 and 255, as
// comparing. Current and total come from entries_checked and entries_to_check. bytes_checked and
// max_stage_idx are not passed on, and repeated records are relayed again, not merged.
TEST(SimilarProgress, RelayMapsTheStageAndPassesEveryRecordInOrder) {
    auto [sender, receiver] = pel_platform::make_channel<ProgressRecord>();
    const struct {
        uint8_t stage;
        uint64_t checked, to_check;
        const char* phase;
    } sent[] = {
        {0, 0, 0, "collecting"}, {0, 120, 0, "collecting"}, {1, 0, 40, "hashing"},  {1, 40, 40, "hashing"},
        {1, 40, 40, "hashing"},  {2, 3, 9, "comparing"},    {7, 1, 1, "comparing"}, {255, 0, 0, "comparing"},
    };
    for (const auto& s : sent) {
        ProgressRecord r;
        r.current_stage_idx = s.stage;
        r.entries_checked = s.checked;
        r.entries_to_check = s.to_check;
        r.bytes_checked = 999;
        r.max_stage_idx = 2;
        ASSERT_TRUE(sender.send(r));
    }
    { auto gone = std::move(sender); }

    std::vector<std::tuple<std::string, uint64_t, uint64_t>> relayed;
    relay_progress(std::move(receiver), [&](std::string_view phase, uint64_t current, uint64_t total) {
        relayed.emplace_back(std::string(phase), current, total);
    });
    ASSERT_EQ(relayed.size(), std::size(sent));
    for (size_t i = 0; i < relayed.size(); ++i)
        EXPECT_EQ(relayed[i], std::make_tuple(std::string(sent[i].phase), sent[i].checked, sent[i].to_check)) << i;
}

// Photos on disk, with the scan's sink and its log.
class SimilarScanTest : public pel_app_test::GroupSinkTest {
protected:
    // The prefix names the fixture's temporary folder.
    SimilarScanTest() : GroupSinkTest("similar_scan_") {}
    // Runs before each test's first search, so the core's folders are fixed before it can read
    // them.
    void SetUp() override { use_temporary_core_folders(); }

    // Scene 0 as a photo, a half-size copy and a recompressed copy, and scene 1 as a stranger.
    void write_photos(const fs::path& folder) {
        fs::create_directories(folder);
        // Scene 0 is written three ways that should group together: full size at quality 95, half
        // size, and quality 40. Scene 3 is written once, so it has no partner until a test copies
        // it.
        const pel_imaging::Image scene = pel_test::synthetic_photo(0, 1200, 800);
        ASSERT_TRUE(pel_imaging::write_jpeg(folder / "original.jpg", scene, 95));
        ASSERT_TRUE(pel_imaging::write_jpeg(folder / "resized.jpg",
                                            pel_imaging::resize(scene, 600, 400, pel_imaging::Filter::Lanczos3), 90));
        ASSERT_TRUE(pel_imaging::write_jpeg(folder / "recompressed.jpg", scene, 40));
        ASSERT_TRUE(pel_imaging::write_jpeg(folder / "unrelated.jpg", pel_test::synthetic_photo(3, 1200, 800), 90));
    }

    // Names per group, in emitted order, for comparing membership and order.
    std::vector<std::vector<std::string>> group_names() const {
        return pel_app_test::group_fields(groups_, &PhotoRecord::name);
    }
    std::vector<std::string> phases_;
    // Only changes of phase are recorded, so many callbacks within one phase add a single entry.
    ProgressCallback progress_ = [this](std::string_view phase, uint64_t, uint64_t) {
        if (phases_.empty() || phases_.back() != phase) phases_.emplace_back(phase);
    };
};

TEST_F(SimilarScanTest, FindsTheCopiesOfOnePhotoWithTheBestFirst) {
    write_photos(dir_ / "photos");
    GroupSink s = sink();
    ScanParams p = similar_params({folder(dir_ / "photos")});
    ASSERT_TRUE(find_groups(p, cancel_, progress_, s));

    // Only scene 0 groups; the unrelated photo is alone and forms none.
    ASSERT_EQ(groups_.groups.size(), 1u);
    const auto names = group_names();
    EXPECT_EQ(names[0].size(), 3u);
    // The full-size, highest-quality photo is expected first and marked best.
    EXPECT_EQ(names[0][0], "original.jpg");
    EXPECT_TRUE(groups_.groups[0].files[0].is_best);
    std::vector<std::string> sorted = names[0];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"original.jpg", "recompressed.jpg", "resized.jpg"}));
    EXPECT_EQ(phases_, (std::vector<std::string>{"collecting", "hashing", "comparing", "analyzing"}));

    EXPECT_EQ(messages(log_, kSimilar),
              (Texts{"similar scan: 1 source path(s), recursive=true, hash_size=8, max_diff=3 (accuracy=Medium, "
                     "matching_level=60)",
                     "similar scan: quillet returned 1 raw group(s) / 3 image(s); 1 group(s) survive exclusion "
                     "filter"}));
    // The streaming line comes from the finder's target, not the similar one, which is why it is
    // counted separately.
    EXPECT_EQ(count(messages(log_, kFinder), "similar scan: streaming 1 group(s) to UI"), 1);
    EXPECT_TRUE(log_.warnings().empty());

    // A second run answers from the hash cache with the same group.
    FinishedGroups again;
    // A fresh counter and result store, with the same cancel flag, thumbnails and events, so only
    // the hash cache carries over from the first run.
    std::atomic<uint64_t> counter{0};
    GroupSink s2{cancel_, counter, thumbnails_, events_, again};
    ASSERT_TRUE(find_groups(p, cancel_, progress_, s2));
    ASSERT_EQ(again.groups.size(), 1u);
    EXPECT_EQ(again.groups[0], groups_.groups[0]);
}

// The emission is most of a similar scan's time: progress counts the grouped photos it is done with.
TEST_F(SimilarScanTest, WhileGroupsAreSentProgressCountsTheGroupedPhotos) {
    // The copy of the unrelated photo in a subfolder makes a second group of two, for five grouped
    // photos in all.
    write_photos(dir_ / "photos");
    fs::create_directories(dir_ / "photos" / "second");
    fs::copy_file(dir_ / "photos" / "unrelated.jpg", dir_ / "photos" / "second" / "copy.jpg");
    std::vector<std::tuple<std::string, uint64_t, uint64_t>> seen;
    const ProgressCallback progress = [&](std::string_view phase, uint64_t current, uint64_t total) {
        if (phase == "analyzing") seen.emplace_back(phase, current, total);
        progress_(phase, current, total);
    };
    GroupSink s = sink();
    ASSERT_TRUE(find_groups(similar_params({folder(dir_ / "photos")}), cancel_, progress, s));

    ASSERT_EQ(groups_.groups.size(), 2u);
    // Taken from the first group as emitted, since the test does not fix which group comes first.
    const uint64_t first = groups_.groups[0].files.size();
    using Step = std::tuple<std::string, uint64_t, uint64_t>;
    // Analyzing starts at 0 of 5, steps by the first group's size after that group, and ends at 5
    // of 5.
    EXPECT_EQ(seen, (std::vector<Step>{{"analyzing", 0, 5}, {"analyzing", first, 5}, {"analyzing", 5, 5}}));
    EXPECT_EQ(phases_, (std::vector<std::string>{"collecting", "hashing", "comparing", "analyzing"}));
}

TEST_F(SimilarScanTest, ExcludedPhotosUnderASourceLeaveTheirGroup) {
    write_photos(dir_ / "photos");
    fs::create_directories(dir_ / "photos" / "node_modules");
    // The copy sits under node_modules inside a source, so it is found by the walk and then
    // removed. Its group is left with one photo and is dropped, as the log's 2 raw groups and 1
    // survivor show.
    fs::copy_file(dir_ / "photos" / "unrelated.jpg", dir_ / "photos" / "node_modules" / "copy.jpg");
    GroupSink s = sink();
    ASSERT_TRUE(find_groups(similar_params({folder(dir_ / "photos")}), cancel_, progress_, s));
    EXPECT_EQ(groups_.groups.size(), 1u);
    EXPECT_EQ(count(messages(log_, kSimilar),
                    "similar scan: quillet returned 2 raw group(s) / 5 image(s); 1 group(s) survive exclusion filter"),
              1);
}

// The home Trash outside ".local" ($XDG_DATA_HOME elsewhere): a photo trashed before is no copy to
// delete again, found by the walk or chosen on its own.
TEST_F(SimilarScanTest, PhotosInTheHomeTrashLeaveTheirGroup) {
    write_photos(dir_ / "photos");
    const fs::path trashed = dir_ / "photos" / "data" / "Trash" / "files" / "copy.jpg";
    fs::create_directories(trashed.parent_path());
    fs::copy_file(dir_ / "photos" / "unrelated.jpg", trashed);
    // Points the data home at a folder inside the source, so its Trash is the home Trash here. The
    // trashed copy is reached both by the walk and as a chosen file.
    const pel_test::ScopedVariable data("XDG_DATA_HOME", (dir_ / "photos" / "data").native());
    GroupSink s = sink();
    ASSERT_TRUE(find_groups(similar_params({folder(dir_ / "photos")}, {trashed.native()}), cancel_, progress_, s));
    // One group remains, for scene 0; without the trashed copy the unrelated photo has no partner.
    EXPECT_EQ(group_names().size(), 1u);
    for (const auto& group : group_names())
        EXPECT_EQ(std::count(group.begin(), group.end(), "copy.jpg"), 0);
}

TEST_F(SimilarScanTest, AnOnlySourceUnderAnExcludedFolderRunsNoSearch) {
    write_photos(dir_ / "node_modules" / "photos");
    GroupSink s = sink();
    // The only source is excluded, so no search starts: no phases and no similar-module log lines.
    // The finder still logs streaming zero groups.
    ASSERT_TRUE(find_groups(similar_params({folder(dir_ / "node_modules" / "photos")}), cancel_, progress_, s));
    EXPECT_TRUE(groups_.groups.empty());
    EXPECT_TRUE(phases_.empty());
    EXPECT_EQ(count(messages(log_, kFinder), "similar scan: streaming 0 group(s) to UI"), 1);
    EXPECT_TRUE(messages(log_, kSimilar).empty());
}

TEST_F(SimilarScanTest, AMissingSourceFindsNothingAndSaysNothing) {
    GroupSink s = sink();
    // Unlike an excluded source, a missing one still goes to the search, which logs zero raw
    // groups. It emits no events and no warnings.
    ASSERT_TRUE(find_groups(similar_params({folder(dir_ / "missing")}), cancel_, progress_, s));
    EXPECT_TRUE(groups_.groups.empty());
    EXPECT_TRUE(log_.warnings().empty());
    EXPECT_TRUE(events_.events.empty());
    EXPECT_EQ(messages(log_, kSimilar),
              (Texts{"similar scan: 1 source path(s), recursive=true, hash_size=8, max_diff=3 (accuracy=Medium, "
                     "matching_level=60)",
                     "similar scan: quillet returned 0 raw group(s) / 0 image(s); 0 group(s) survive exclusion "
                     "filter"}));
    EXPECT_EQ(count(messages(log_, kFinder), "similar scan: streaming 0 group(s) to UI"), 1);
}

TEST_F(SimilarScanTest, OneFolderNamedTwiceIsSearchedOnce) {
    write_photos(dir_ / "photos");
    GroupSink s = sink();
    // The doubled trailing slash names the same folder, so it counts once and its three photos are
    // not grouped twice.
    ASSERT_TRUE(find_groups(similar_params({folder(dir_ / "photos"), folder((dir_ / "photos").native() + "//")}),
                            cancel_, progress_, s));
    ASSERT_FALSE(messages(log_, kSimilar).empty());
    EXPECT_TRUE(messages(log_, kSimilar)[0].starts_with("similar scan: 1 source path(s), recursive=true"));
    ASSERT_EQ(groups_.groups.size(), 1u);
    EXPECT_EQ(groups_.groups[0].files.size(), 3u);
}

TEST_F(SimilarScanTest, SubfoldersAreSearchedWhenAnyFolderAsksForThem) {
    write_photos(dir_ / "top" / "deep");
    fs::create_directories(dir_ / "elsewhere");
    GroupSink s = sink();
    // `top` asks for no subfolders, but `elsewhere` does, and the flag applies to the whole
    // search, so the photos in top/deep are still found.
    ASSERT_TRUE(find_groups(similar_params({folder(dir_ / "top", false), folder(dir_ / "elsewhere", true)}), cancel_,
                            progress_, s));
    ASSERT_EQ(groups_.groups.size(), 1u);
    EXPECT_EQ(groups_.groups[0].files.size(), 3u);
}

// What the search leaves out is logged as the blurry scan does: a line at warn per photo it
// could not read, and one for a cache it could not save.
TEST_F(SimilarScanTest, PhotosTheSearchCannotReadAndARefusedCacheSaveAreWarnedOf) {
    write_photos(dir_ / "photos");
    // A file with a .jpg name that is not a JPEG, for the search to fail to read.
    pel_test::write_text(dir_ / "photos" / "broken.jpg", "not a JPEG at all");
    // Set by `use_temporary_core_folders` in SetUp, so it is not null here.
    const fs::path cache = std::getenv("QUILLET_CACHE_PATH");
    const auto warnings_naming = [&](std::string_view text) {
        const Texts all = log_.warnings();
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    GroupSink s = sink();
    ASSERT_TRUE(find_groups(similar_params({folder(dir_ / "photos")}), cancel_, progress_, s));
    EXPECT_EQ(groups_.groups.size(), 1u);
    EXPECT_EQ(warnings_naming("broken.jpg"), 1) << testing::PrintToString(log_.warnings());

    // A folder in the cache file's place: the save is refused, and so is the next search's load.
    fs::path cache_file;
    for (const auto& item : fs::directory_iterator(cache))
        if (item.path().filename().string().starts_with("cache_similar_images_8_")) cache_file = item.path();
    ASSERT_FALSE(cache_file.empty());
    fs::remove(cache_file);
    // A directory where the cache file was makes both the save and the next load fail. The second
    // search therefore reads broken.jpg again, and its warnings reach two.
    fs::create_directory(cache_file);
    FinishedGroups again;
    std::atomic<uint64_t> counter{0};
    GroupSink s2{cancel_, counter, thumbnails_, events_, again};
    const bool found = bool(find_groups(similar_params({folder(dir_ / "photos")}), cancel_, progress_, s2));
    // Removed before the assertion so the directory is gone even if the assertion ends the test.
    fs::remove(cache_file);
    ASSERT_TRUE(found);
    EXPECT_EQ(warnings_naming("broken.jpg"), 2);
    EXPECT_GE(warnings_naming(cache_file.filename().string()), 1) << testing::PrintToString(log_.warnings());
}

TEST_F(SimilarScanTest, CancelDuringTheSearchEmitsNothingAndSucceeds) {
    write_photos(dir_ / "photos");
    std::atomic<bool> cancel{false};
    // A cancel flag of the test's own, so the progress callback below can set it.
    GroupSink s{cancel, counter_, thumbnails_, events_, groups_};
    // Cancels at the first progress report, which comes during the search and before any group is
    // sent.
    const ProgressCallback cancel_at_once = [&](std::string_view, uint64_t, uint64_t) { cancel = true; };
    // A cancelled search still returns success.
    ASSERT_TRUE(find_groups(similar_params({folder(dir_ / "photos")}), cancel, cancel_at_once, s));
    EXPECT_TRUE(cancel.load());
    EXPECT_TRUE(groups_.groups.empty());
    EXPECT_TRUE(events_.events.empty());
    // Only the line before the search: a cancelled search's groups are not counted.
    EXPECT_EQ(messages(log_, kSimilar).size(), 1u);
    EXPECT_EQ(count(messages(log_, kFinder), "similar scan: streaming 0 group(s) to UI"), 1);
}

TEST_F(SimilarScanTest, CancelBetweenGroupsStopsBeforeTheNext) {
    write_photos(dir_ / "photos");
    fs::create_directories(dir_ / "photos" / "second");
    fs::copy_file(dir_ / "photos" / "unrelated.jpg", dir_ / "photos" / "second" / "copy.jpg");
    std::atomic<bool> cancel{false};
    std::vector<Paths> emitted;
    // The callback cancels after taking the first of two groups; the second is not emitted,
    // although the finder had already logged that two would stream.
    find_similar_groups_with(similar_params({folder(dir_ / "photos")}), cancel, progress_, [&](Paths group) {
        emitted.push_back(std::move(group));
        cancel = true;
    });
    EXPECT_EQ(emitted.size(), 1u);
    EXPECT_EQ(count(messages(log_, kFinder), "similar scan: streaming 2 group(s) to UI"), 1);
}

}  // namespace
}  // namespace pel_app_lib
