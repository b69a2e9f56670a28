/*
 * Tests for how emit_group turns a list of paths into one PhotoGroup, and for scan_result_of's
 * totals. The EmitGroupTest fixture writes JPEG gradients and plain files with fixed modification
 * times into a temporary folder. Each test passes their paths to emit_group through the fixture's
 * GroupSink, then checks what the sink gathered: groups_, the events_ sent, counter_, and the
 * warnings in log_. The last test builds PhotoRecords by hand to check the totals.
 */
#include "src/engine/mod.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <vector>

#include "imaging/jpeg_writer.h"
#include "platform/path_text.h"
#include "src/commands/wire_format.h"
#include "src/tests/engine_support.h"
#include "src/tests/group_sink_fixture.h"
#include "test_support/files.h"
#include "test_support/images.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using pel_imaging::PixelLayout;

// One scan's sink over a temporary folder, with the photos a test writes into it.
class EmitGroupTest : public pel_app_test::GroupSinkTest {
protected:
    EmitGroupTest() : GroupSinkTest("emit_group_test_") {}

    // Every file gets the same default time unless a test passes another, so size and decoding
    // decide the best photo and the time matters only where a test sets it.
    fs::path photo(const std::string& name, uint32_t w, uint32_t h, int64_t mtime_s = 1'600'000'000) {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(pel_imaging::write_jpeg(path, pel_test::gradient(w, h, PixelLayout::Rgb8), 90));
        set_mtime(path, mtime_s);
        return path;
    }
    fs::path file(const std::string& name, const std::string& text, int64_t mtime_s = 1'600'000'000) {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(pel_test::write_text(path, text));
        set_mtime(path, mtime_s);
        return path;
    }
    static void set_mtime(const fs::path& path, int64_t seconds) {
        // Access and modification times both get the given whole seconds with zero nanoseconds;
        // flag 0 follows a symlink to its target.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // The ids of each finished group's files, in their order.
    std::vector<std::vector<std::string>> ids() const {
        return pel_app_test::group_fields(groups_, &PhotoRecord::id);
    }
};

TEST_F(EmitGroupTest, TheBestPhotoComesFirstAndKeepsItsPosition) {
    // The sizes grow with the position in the list, so the largest photo is given last and must
    // still come out first.
    const fs::path small = photo("a.jpg", 400, 300), medium = photo("b.jpg", 640, 480),
                   large = photo("c.jpg", 1600, 1200);
    GroupSink s = sink();
    emit_group(s, {small, medium, large});

    ASSERT_EQ(groups_.groups.size(), 1u);
    const PhotoGroup& g = groups_.groups[0];
    EXPECT_EQ(g.id, "g0");
    // A file's id keeps its position in the given list, not in the group: "g0-f2" is the third
    // path, now leading, and the other two keep f0 and f1.
    EXPECT_EQ(ids(), (std::vector<std::vector<std::string>>{{"g0-f2", "g0-f0", "g0-f1"}}));
    EXPECT_EQ(g.files[0].path, pel_platform::path_text(large));
    EXPECT_TRUE(g.files[0].is_best);
    EXPECT_FALSE(g.files[0].marked);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(g.files[i].is_best);
        EXPECT_TRUE(g.files[i].marked);
    }
    // The record as the table fills it.
    const PhotoRecord& best = g.files[0];
    EXPECT_EQ(best.name, "c.jpg");
    EXPECT_EQ(best.folder, pel_platform::path_text(dir_.path()));
    EXPECT_EQ(best.size, fs::file_size(large));
    // The time set as 1'600'000'000 seconds comes back in milliseconds, 1'600'000'000'000.
    EXPECT_EQ(best.mtime, 1'600'000'000'000);
    EXPECT_EQ(best.width, 1600u);
    EXPECT_EQ(best.height, 1200u);
    // A Rgb8 gradient has three 8-bit channels, hence 24.
    EXPECT_EQ(best.bit_depth, 24u);
    EXPECT_FALSE(best.thumb_url.empty());
    EXPECT_TRUE(fs::exists(best.thumb_url));

    // The event carries the same group, written once.
    ASSERT_EQ(events_.events.size(), 1u);
    EXPECT_EQ(events_.events[0].first, "scan-group");
    std::string expected;
    // The payload must be exactly the group serialized again, so the event and the stored group
    // cannot differ.
    serialize_photo_group(g, expected);
    EXPECT_EQ(events_.events[0].second, expected);
    EXPECT_TRUE(log_.warnings().empty());
}

TEST_F(EmitGroupTest, RepeatsAreDroppedWithAWarningAndUseUpTheNumber) {
    const fs::path a = photo("a.jpg", 400, 300), b = photo("b.jpg", 400, 300);
    fs::create_directory(dir_ / "sub");
    // The path goes through sub/.. and reaches a.jpg under a different text, so the repeat must be
    // found by the file itself, not by comparing strings.
    const fs::path a_again = dir_ / "sub" / ".." / "a.jpg";
    GroupSink s = sink();

    // The calls run in this order: the first keeps a and b as g0. The second drops one a and is
    // left with one file, so it makes no group, yet it uses number 1. The third therefore becomes
    // g2.
    emit_group(s, {a, a_again, b});
    emit_group(s, {a, a});  // one file reached twice: nothing left to show
    emit_group(s, {b, a});

    EXPECT_EQ(log_.warnings(), (std::vector<std::string>{
                                   "dropped duplicate path from group 0: " + pel_platform::path_text(a_again) +
                                       " (same file reached twice)",
                                   "dropped duplicate path from group 1: " + pel_platform::path_text(a) +
                                       " (same file reached twice)"}));
    ASSERT_EQ(groups_.groups.size(), 2u);
    EXPECT_EQ(groups_.groups[0].id, "g0");
    EXPECT_EQ(groups_.groups[0].files.size(), 2u);
    EXPECT_EQ(groups_.groups[1].id, "g2");
    // The counter moves on at each call that is not cancelled, whether or not a group comes out:
    // three calls give 3.
    EXPECT_EQ(counter_.load(), 3u);
    EXPECT_EQ(events_.events.size(), 2u);
}

TEST_F(EmitGroupTest, AFileThatCannotBeReadLeavesThePositionsOfTheOthers) {
    const fs::path a = photo("a.jpg", 400, 300), b = photo("b.jpg", 640, 480);
    const fs::path gone = dir_ / "gone.jpg";
    GroupSink s = sink();
    // gone sits at index 1. The larger b leads as f1 and a stays f0, and no id uses index 1.
    emit_group(s, {a, gone, b});
    emit_group(s, {a, gone});  // one file left: no group

    EXPECT_EQ(ids(), (std::vector<std::vector<std::string>>{{"g0-f1", "g0-f0"}}));
    // The second call made no group but still took number 1, so the counter stands at 2.
    EXPECT_EQ(counter_.load(), 2u);
    // Each time the file is left out, the log says so and why.
    const std::string why = ": No such file or directory (os error 2)";
    EXPECT_EQ(log_.warnings(), (std::vector<std::string>{
                                   "left out of group 0, cannot be read: " + pel_platform::path_text(gone) + why,
                                   "left out of group 1, cannot be read: " + pel_platform::path_text(gone) + why}));
}

TEST_F(EmitGroupTest, UndecodableFilesAreNeverBestNorMarked) {
    // A photo that decodes beats a larger flagged copy; the copy is kept unmarked.
    const fs::path good = photo("good.jpg", 400, 300);
    // 100'000 bytes of 'x' make this file larger than good.jpg, so size alone would pick it. The
    // upper-case name still puts it in the photo path, where the failed decode leaves width 0, no
    // thumbnail and no exif, and gives the one warning.
    const fs::path broken = file("IMG.JPG", std::string(100'000, 'x'));
    GroupSink s = sink();
    emit_group(s, {broken, good});
    ASSERT_EQ(groups_.groups.size(), 1u);
    const PhotoGroup& g = groups_.groups[0];
    EXPECT_EQ(g.files[0].id, "g0-f1");
    EXPECT_TRUE(g.files[0].is_best);
    EXPECT_EQ(g.files[1].id, "g0-f0");
    EXPECT_FALSE(g.files[1].is_best);
    EXPECT_FALSE(g.files[1].marked);
    EXPECT_EQ(g.files[1].width, 0u);
    EXPECT_TRUE(g.files[1].thumb_url.empty());
    EXPECT_FALSE(g.files[1].exif);
    EXPECT_EQ(log_.warnings().size(), 1u);
}

TEST_F(EmitGroupTest, VideosAreChosenBySizeThenTimeAndTheOthersMarked) {
    struct Case {
        const char* name;
        size_t first_bytes, second_bytes;
        int64_t first_time, second_time;
        const char* best_id;
    };
    // Trace of the first case: 10 bytes against 20 bytes, and the larger second file wins although
    // it is older. Only when sizes tie does the later time decide, and on a full tie the first
    // given path stays best.
    const Case cases[] = {
        {"larger wins", 10, 20, 2'000'000'000, 1'000'000'000, "f1"},
        {"later wins at equal size", 10, 10, 1'000'000'000, 1'000'000'001, "f1"},
        {"a full tie keeps the first", 10, 10, 1'000'000'000, 1'000'000'000, "f0"},
    };
    uint64_t n = 0;
    for (const Case& c : cases) {
        // The stem keeps each case's files apart. Since counter_ and groups_ carry across cases,
        // case n's group is the nth one and its id starts "g" followed by n.
        const std::string stem = std::to_string(n);
        const fs::path one = file(stem + "one.mp4", std::string(c.first_bytes, 'a'), c.first_time);
        const fs::path two = file(stem + "two.mp4", std::string(c.second_bytes, 'b'), c.second_time);
        GroupSink s = sink();
        emit_group(s, {one, two});
        ASSERT_EQ(groups_.groups.size(), n + 1) << c.name;
        const PhotoGroup& g = groups_.groups[n];
        EXPECT_EQ(g.files[0].id, "g" + stem + "-" + c.best_id) << c.name;
        EXPECT_TRUE(g.files[0].is_best) << c.name;
        EXPECT_TRUE(g.files[1].marked) << c.name;
        ++n;
    }
    EXPECT_TRUE(log_.warnings().empty());  // videos are not photos that failed
}

TEST_F(EmitGroupTest, ACancelledCallTakesNoNumberAndSendsNothing) {
    const fs::path a = photo("a.jpg", 400, 300), b = photo("b.jpg", 400, 300);
    // With the flag already up, emit_group returns before it takes a number, stores a group or
    // emits anything.
    cancel_ = true;
    GroupSink s = sink();
    emit_group(s, {a, b});
    EXPECT_EQ(counter_.load(), 0u);
    EXPECT_TRUE(groups_.groups.empty());
    EXPECT_TRUE(events_.events.empty());
}

// A sink that delivers nothing: the group still joins the scan's answer.
struct DroppingSink : EventSink {
    void emit(std::string_view, std::string) override {}
};

TEST_F(EmitGroupTest, AnUndeliveredEventStillLeavesTheGroupInTheAnswer) {
    const fs::path a = photo("a.jpg", 400, 300), b = photo("b.jpg", 400, 300);
    DroppingSink dropping;
    // The fixture's parts are given in the GroupSink's field order, with the dropping sink in
    // place of events_, so only the stored answer can show the group.
    GroupSink s{cancel_, counter_, thumbnails_, dropping, groups_};
    emit_group(s, {a, b});
    EXPECT_EQ(groups_.groups.size(), 1u);
}

}  // namespace

namespace {

// Only size and marked matter to scan_result_of's totals, so every other field keeps its default.
PhotoRecord sized(uint64_t size, bool marked) {
    PhotoRecord r;
    r.size = size;
    r.marked = marked;
    return r;
}

TEST(ScanResultOf, TotalsCountFilesBeyondTheFirstAndBytesOfMarkedFiles) {
    // Marks, not positions, decide the bytes: the page may have moved the best photo.
    std::vector<PhotoGroup> groups{{"g0", {sized(100, true), sized(7, false), sized(50, true)}},
                                   {"g1", {}},
                                   {"g2", {sized(5, false), sized(9, false)}}};
    const ScanResult result = scan_result_of(groups);
    EXPECT_EQ(result.total_duplicates, 3u);
    EXPECT_EQ(result.space_to_save_bytes, 150u);
    EXPECT_EQ(result.groups, groups);

    // With no groups both totals are zero.
    const ScanResult none = scan_result_of({});
    EXPECT_EQ(none.total_duplicates, 0u);
    EXPECT_EQ(none.space_to_save_bytes, 0u);
}

}  // namespace
