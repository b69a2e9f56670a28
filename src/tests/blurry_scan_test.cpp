/*
 * Tests blurry_job, which collects the photos of the folders or files given, analyses each, and
 * answers their records least sharp first, with ids "b-f<n>" counted among the photos,
 * "scan-progress" events and a thumbnail for each. The fixture holds the scanned folder, a
 * separate thumbnail folder, the cancel flag, the event sink and the log capture; run hands all of
 * these to blurry_job, and its second overload puts in an analyzer that vanishes, counts or
 * cancels. The last test kills thumbnail writers in death-test children and checks what the next
 * scan's start leaves behind.
 */
#include "src/engine/blurry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tbb/task_arena.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "imaging/jpeg_writer.h"
#include "imaging/resize.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "src/commands/wire_format.h"
#include "src/tests/engine_support.h"
#include "test_support/corpus.h"
#include "test_support/files.h"
#include "test_support/images.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using pel_imaging::PixelLayout;
using Events = std::vector<std::pair<std::string, std::string>>;

// The "scan-progress" event as the job must send it.
std::pair<std::string, std::string> progress(std::string_view phase, uint64_t current, uint64_t total) {
    // The expected event is made by the job's own emitter into a fresh sink, so tests compare
    // against the exact wire form rather than text written by hand.
    pel_app_test::RecordingSink sink;
    emit_scan_progress(sink, phase, current, total);
    return sink.events.at(0);
}

// Keeps the answer's order, so a test can check the sort as well as the set of ids.
std::vector<std::string> ids_of(const std::vector<PhotoRecord>& records) {
    std::vector<std::string> ids;
    for (const PhotoRecord& r : records) ids.push_back(r.id);
    return ids;
}

// A folder of test files, the scan's options over it, and what the job sends and logs.
class BlurryJobTest : public testing::Test {
protected:
    // A 96×64 gradient is a decodable photo whose content does not matter to the test.
    fs::path photo(const fs::path& name, uint32_t w = 96, uint32_t h = 64) const {
        return jpeg(name, pel_test::gradient(w, h, PixelLayout::Rgb8));
    }
    fs::path jpeg(const fs::path& name, const pel_imaging::Image& image) const {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        // EXPECT rather than ASSERT: a failed write is reported, and the helper still returns the
        // path.
        EXPECT_TRUE(pel_imaging::write_jpeg(path, image, 95));
        return path;
    }
    fs::path file(const fs::path& name, const std::string& text) const {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(pel_test::write_text(path, text));
        return path;
    }
    // The whole folder with its subfolders, in the given scope.
    ScanParams folder_scan(FileScope scope = FileScope::Photos) const {
        ScanParams params;
        params.folders.push_back({pel_platform::path_text(dir_.path()), true, true});
        params.file_scope = scope;
        return params;
    }
    // Only the files named, in this order: the collection keeps it.
    static ScanParams files_scan(const std::vector<fs::path>& files) {
        ScanParams params;
        // The answer's ids follow this order; for example, the 14th file is "b-f13" whatever its
        // name.
        for (const fs::path& f : files) params.files.push_back(f.string());
        return params;
    }
    pel_platform::Expected<std::vector<PhotoRecord>> run(const ScanParams& params) {
        return blurry_job(params, thumbnails_, events_, cancel_);
    }
    pel_platform::Expected<std::vector<PhotoRecord>> run(const ScanParams& params, const PhotoAnalyzer& analyze) {
        return blurry_job(params, thumbnails_, events_, cancel_, analyze);
    }

    // The thumbnails sit in a TempDir of their own, outside dir_, so a folder scan never collects
    // them as photos.
    pel_test::TempDir dir_{"blurry_scan_test_"};
    pel_test::TempDir cache_dir_{"blurry_scan_thumbs_"};
    // Not created here; the job makes it only when it writes a thumbnail, which the first test
    // checks.
    fs::path thumbnails_ = cache_dir_ / "thumbnails";
    // Atomic because the analyzer sets it from the job's worker threads.
    std::atomic<bool> cancel_{false};
    pel_app_test::RecordingSink events_;
    pel_app_test::LogCapture log_;
};

TEST_F(BlurryJobTest, SourcesWithoutPhotosAnswerAnEmptyList) {
    file("notes.txt", "text");
    file("clip.mp4", "not a video either");
    file("picture.jxl", "not on the photo list");
    for (FileScope scope : {FileScope::Photos, FileScope::All}) {
        // Cleared before each scope, so each run's events are compared on their own.
        events_.events.clear();
        auto answer = run(folder_scan(scope));
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->empty());
        // With no photos, the job still sends both events, each counting 0 of 0.
        EXPECT_EQ(events_.events, (Events{progress("analyzing", 0, 0), progress("done", 0, 0)}));
    }
    // Nothing was analysed, so no thumbnail folder was made.
    EXPECT_FALSE(fs::exists(thumbnails_));
}

TEST_F(BlurryJobTest, OnlyPhotosAreAnsweredWhateverTheScope) {
    const std::set<std::string> photos{pel_platform::path_text(photo("a.jpg")),
                                       pel_platform::path_text(photo("sub/b.JPG")),
                                       pel_platform::path_text(photo("sub/deeper/c.jpeg"))};
    file("clip.mp4", "video");
    file("sub/film.MOV", "video");
    file("doc.pdf", "document");
    file("sub/notes", "no extension");
    file("sub/deeper/picture.jxl", "jxl is no photo extension");

    auto answer = run(folder_scan(FileScope::All));
    ASSERT_TRUE(answer);
    std::set<std::string> paths, ids;
    for (const PhotoRecord& r : *answer) {
        paths.insert(r.path);
        ids.insert(r.id);
    }
    EXPECT_EQ(paths, photos);
    // Positions count among the photos only, not among every file collected.
    EXPECT_EQ(ids, (std::set<std::string>{"b-f0", "b-f1", "b-f2"}));
    EXPECT_EQ(events_.events.back(), progress("done", 3, 3));
    EXPECT_TRUE(log_.warnings().empty());  // the videos and documents are never analysed
}

TEST_F(BlurryJobTest, EqualScoresKeepTheirCollectionOrder) {
    // Enough equal records that an unstable sort would reorder them; one blurrier photo among
    // them moves to the front.
    const pel_imaging::Image sharp = pel_test::synthetic_photo(1, 96, 64);
    // Reduced to 12×8 and enlarged back to 96×64, which loses detail, so it scores below the sharp
    // copies.
    const pel_imaging::Image soft =
        pel_imaging::resize(pel_imaging::resize(sharp, 12, 8, pel_imaging::Filter::Triangle), 96, 64,
                            pel_imaging::Filter::Triangle);
    std::vector<fs::path> files;
    for (int i = 0; i < 24; ++i)
        files.push_back(i == 13 ? jpeg("soft.jpg", soft) : jpeg(fmt::format("copy{}.jpg", 23 - i), sharp));

    auto answer = run(files_scan(files));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 24u);
    // The soft photo comes first; the 23 equal ones keep b-f0…b-f23 in order, skipping 13.
    std::vector<std::string> expected{"b-f13"};
    for (int i = 0; i < 24; ++i)
        if (i != 13) expected.push_back(fmt::format("b-f{}", i));
    EXPECT_EQ(ids_of(*answer), expected);
    EXPECT_LT((*answer)[0].blur_score, (*answer)[1].blur_score);
    for (size_t i = 2; i < answer->size(); ++i) EXPECT_EQ((*answer)[i].blur_score, (*answer)[1].blur_score);
}

TEST_F(BlurryJobTest, AnUndecodablePhotoComesFirstWithNothingMeasured) {
    const fs::path good = photo("good.jpg");
    // 5000 bytes of 'x' cannot be decoded; its record still reports that size.
    const fs::path broken = file("IMG_0001.JPG", std::string(5000, 'x'));
    auto answer = run(files_scan({good, broken}));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 2u);
    const PhotoRecord& r = (*answer)[0];
    // The broken file, second in the list, is b-f1 and sorts first with a score of 0.
    EXPECT_EQ(r.id, "b-f1");
    EXPECT_EQ(r.path, pel_platform::path_text(broken));
    EXPECT_EQ(r.blur_score, 0);
    EXPECT_EQ(r.width, 0u);
    EXPECT_EQ(r.size, 5000u);
    EXPECT_FALSE(r.is_best);
    EXPECT_FALSE(r.marked);
    EXPECT_TRUE(r.thumb_url.empty());
    EXPECT_FALSE(r.exif);
    EXPECT_EQ((*answer)[1].id, "b-f0");
    EXPECT_GT((*answer)[1].blur_score, 0);
    EXPECT_EQ(log_.warnings(), (std::vector<std::string>{"decode failed for image " + pel_platform::path_text(broken) +
                                                         " — kept, never auto-marked"}));
}

TEST_F(BlurryJobTest, APhotoThatCannotBeReadLeavesAGapInTheIds) {
    const fs::path a = photo("a.jpg"), b = photo("b.jpg"), c = photo("c.jpg");
    // b vanishes after the collection, before its analysis.
    const PhotoAnalyzer vanishing = [&](const fs::path& path, ThumbnailCache& cache) {
        // b is removed between collection and analysis, so position 1 yields no record: the ids
        // skip b-f1, and "done" counts 2 of 2.
        if (path == b) fs::remove(b);
        return analyze_photo(path, cache);
    };
    auto answer = run(files_scan({a, b, c}), vanishing);
    ASSERT_TRUE(answer);
    std::vector<std::string> ids = ids_of(*answer);
    // Sorted because the answer's order depends on the two scores.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"b-f0", "b-f2"}));
    EXPECT_EQ(events_.events.back(), progress("done", 2, 2));
    EXPECT_TRUE(log_.warnings().empty());
}

TEST_F(BlurryJobTest, ACancelledScanAnswersCancelledWithoutDone) {
    std::vector<fs::path> files;
    for (int i = 0; i < 24; ++i) files.push_back(photo(fmt::format("p{}.jpg", i)));

    // Raised before the job starts: nothing is sent, nothing collected.
    cancel_ = true;
    std::atomic<int> calls{0};
    const PhotoAnalyzer counting = [&](const fs::path& path, ThumbnailCache& cache) {
        ++calls;
        return analyze_photo(path, cache);
    };
    auto before = run(files_scan(files), counting);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error(), "cancelled");
    EXPECT_TRUE(events_.events.empty());
    EXPECT_EQ(calls.load(), 0);

    // Raised by the first analysis: each of the two workers finishes at most the photo it holds
    // and skips the rest.
    cancel_ = false;
    const PhotoAnalyzer cancelling = [&](const fs::path& path, ThumbnailCache& cache) {
        ++calls;
        // Every analysis raises the flag, so in a two-thread arena each worker finishes at most
        // the photo it holds: 1 or 2 calls.
        cancel_ = true;
        return analyze_photo(path, cache);
    };
    tbb::task_arena two_workers(2);
    pel_platform::Expected<std::vector<PhotoRecord>> during = std::vector<PhotoRecord>{};
    two_workers.execute([&] { during = run(files_scan(files), cancelling); });
    ASSERT_FALSE(during);
    EXPECT_EQ(during.error(), "cancelled");
    EXPECT_GE(calls.load(), 1);
    EXPECT_LE(calls.load(), 2);
    // Only the opening "analyzing" event is sent; a cancelled scan sends no "done".
    EXPECT_EQ(events_.events, (Events{progress("analyzing", 0, 0)}));
}

TEST_F(BlurryJobTest, PhotosComeLeastSharpFirstWithTheirRecordsAndThumbnails) {
    // One sharp photo and versions of it blurred ever more (reduced, then enlarged back).
    const uint32_t w = 640, h = 480;
    const pel_imaging::Image sharp = pel_test::synthetic_photo(7, w, h);
    const auto blurred = [&](uint32_t factor) {
        // Factors 2, 4 and 8 shrink it to w/factor × h/factor before enlarging it back, so a
        // larger factor gives a blurrier photo.
        const pel_imaging::Image small = pel_imaging::resize(sharp, w / factor, h / factor, pel_imaging::Filter::Triangle);
        return pel_imaging::resize(small, w, h, pel_imaging::Filter::Triangle);
    };
    const fs::path soft2 = jpeg("b/soft2.jpg", blurred(2));
    const fs::path original = jpeg("a/original.jpg", sharp);
    const fs::path soft8 = jpeg("soft8.jpg", blurred(8));
    const fs::path soft4 = jpeg("b/c/soft4.jpg", blurred(4));
    // The mtime is set to 1 650 000 000 s, which the record reports in milliseconds: 1 650 000 000
    // 000.
    const timespec times[2] = {{1'650'000'000, 0}, {1'650'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, original.c_str(), times, 0), 0);

    auto answer = run(folder_scan());
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 4u);
    std::vector<std::string> paths;
    for (const PhotoRecord& r : *answer) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{pel_platform::path_text(soft8), pel_platform::path_text(soft4),
                                               pel_platform::path_text(soft2), pel_platform::path_text(original)}));
    // The scores rise strictly, so soft8 < soft4 < soft2 < original.
    for (size_t i = 1; i < answer->size(); ++i) EXPECT_LT((*answer)[i - 1].blur_score, (*answer)[i].blur_score);

    std::set<std::string> ids, thumbs;
    for (const PhotoRecord& r : *answer) {
        ids.insert(r.id);
        thumbs.insert(r.thumb_url);
        EXPECT_FALSE(r.is_best);
        EXPECT_FALSE(r.marked);
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        // An Rgb8 JPEG has 3 channels of 8 bits each, so the record reports 24.
        EXPECT_EQ(r.bit_depth, 24u);
        EXPECT_EQ(r.size, fs::file_size(r.path));
        EXPECT_EQ(fs::path(r.thumb_url).parent_path(), thumbnails_);
        EXPECT_TRUE(fs::is_regular_file(r.thumb_url)) << r.thumb_url;
    }
    EXPECT_EQ(ids, (std::set<std::string>{"b-f0", "b-f1", "b-f2", "b-f3"}));
    EXPECT_EQ(thumbs.size(), 4u);
    const PhotoRecord& best = answer->back();
    EXPECT_EQ(best.name, "original.jpg");
    EXPECT_EQ(best.folder, pel_platform::path_text(dir_ / "a"));
    EXPECT_EQ(best.mtime, 1'650'000'000'000);
    EXPECT_EQ(events_.events, (Events{progress("analyzing", 0, 0), progress("done", 4, 4)}));
    EXPECT_TRUE(log_.warnings().empty());
}

}  // namespace

namespace {

// Thumbnail writers killed on the way (a decode worker's, the program's own) leave their
// temporary files in the folder; the next scan's start removes them, and keeps the one of a write
// still under way.
TEST_F(BlurryJobTest, TheStartRemovesTheTemporariesOfKilledThumbnailWriters) {
    // The "fast" style forks the child straight from this point and does not re-run the test.
    GTEST_FLAG_SET(death_test_style, "fast");
    fs::create_directories(thumbnails_);
    const int folder_fd = ::open(thumbnails_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_fd, 0);
    const pel_imaging::Image noisy = pel_test::pattern(640, 480, PixelLayout::Rgb8);  // a large JPEG
    const auto killed_while_writing = [&](bool worker) {
        // No core files from the children that are killed.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        // A 200-byte file-size limit means writing the large JPEG raises SIGXFSZ partway through
        // the temporary.
        const rlimit small{200, 200};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // With the default action, SIGXFSZ kills the child instead of failing the write, so its
        // temporary stays in the folder.
        std::signal(SIGXFSZ, SIG_DFL);
        // Killed while writing: what the photo's stat would be checked against does not matter.
        const pel_platform::files::FileStat read;
        // One child writes through the constructor given the folder's descriptor, the other
        // through the one given only the path; each leaves one temporary.
        if (worker) (void)ThumbnailCache(thumbnails_, folder_fd).thumbnail_for("/photos/a.jpg", 7, read, noisy);
        else (void)ThumbnailCache(thumbnails_).thumbnail_for("/photos/b.jpg", 7, read, noisy);
        // Reached only if the write stayed under the limit; a normal exit fails the KilledBySignal
        // check.
        std::_Exit(0);
    };
    EXPECT_EXIT(killed_while_writing(true), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EXIT(killed_while_writing(false), ::testing::KilledBySignal(SIGXFSZ), "");
    ::close(folder_fd);
    const auto names = [&] {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(thumbnails_)) out.insert(entry.path().filename().string());
        return out;
    };
    // Exactly the two temporaries of the killed writers are in the folder.
    ASSERT_EQ(names().size(), 2u);
    // A replacement begun but never finished stands for a write still under way; it stays alive
    // through the scan, and its temporary must survive.
    auto under_way = pel_platform::files::FileReplacement::begin(thumbnails_ / thumbnail_name("/photos/c.jpg", 7));
    ASSERT_TRUE(under_way);

    auto answer = run(files_scan({photo("a.jpg")}));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 1u);
    // After the start's cleanup, only the temporary still under way and a.jpg's new thumbnail
    // remain.
    EXPECT_EQ(names(), (std::set<std::string>{under_way->temporary_path().filename().string(),
                                              fs::path((*answer)[0].thumb_url).filename().string()}));
}

}  // namespace
