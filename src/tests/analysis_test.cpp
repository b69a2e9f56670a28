/*
 * Tests the analysis engine: turning file times into millisecond modification times, choosing
 * which extensions count as decode failures, and analyze_photo with its ThumbnailCache. The
 * AnalyzePhotoTest fixture writes photos into a temporary folder and adds a ring buffer sink to
 * the platform log, so each test can compare the warnings logged during its calls. Each test
 * builds a ThumbnailCache over a thumbnail folder and calls analyze_photo, then checks the
 * returned record, the thumbnail file and the warnings. Some tests hook the cache's write step to
 * change a photo mid-analysis, or run scans in a bounded child process under another user.
 */
#include "src/engine/analysis.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/jpeg_writer.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "src/tests/engine_support.h"
#include "test_support/bounded_child.h"
#include "test_support/files.h"
#include "test_support/images.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using pel_app_test::warning_messages;
using pel_imaging::PixelLayout;

// The cases below show 10,000 ticks per millisecond: kEpoch + 10,000 maps to 1 ms.
constexpr int64_t kEpoch = 116'444'736'000'000'000;  // 1970 as a file time

// Truncation drops partial milliseconds, so kEpoch + 9,999 is still 0 and kEpoch +
// 17,000,000,001,239,999 gives 1,700,000,000,123 with the last 9,999 ticks lost. Any time before
// kEpoch, down to INT64_MIN, clamps to 0, and INT64_MAX must give the exact quotient rather than
// overflow.
TEST(MtimeFromFiletime, TruncatesToMillisecondsAndClampsBefore1970) {
    const struct {
        int64_t filetime;
        int64_t ms;
    } cases[] = {
        {kEpoch, 0},
        {kEpoch + 9'999, 0},
        {kEpoch + 10'000, 1},
        {kEpoch + 17'000'000'001'239'999, 1'700'000'000'123},
        {kEpoch - 1, 0},
        {0, 0},
        {INT64_MIN, 0},
        {INT64_MAX, (INT64_MAX - kEpoch) / 10'000},
    };
    // The file time is streamed so a failing case shows which input broke.
    for (const auto& c : cases) EXPECT_EQ(mtime_ms_from_filetime(c.filetime), c.ms) << c.filetime;
}

// Case is ignored ("x.Png", "pic.JXL"); a name that is only a dot and letters (".jpg") has no
// extension, while ".hidden.jpg" has one; only the last extension counts ("x.jpg.bak"); a byte
// that is not valid UTF-8 never matches; other media and image formats such as avif and svg are
// not flagged.
TEST(DecodeFailureExtension, IsAPhotoExtensionOrJxlInAnyCase) {
    const struct {
        const char* path;
        bool flagged;
    } cases[] = {
        {"IMG.JPG", true},      {"a/b.jpeg", true},     {"x.Png", true},      {"raw.CR3", true},
        {"scan.dng", true},     {"x.3fr", true},        {"x.x3f", true},      {"x.hif", true},
        {"pic.jxl", true},      {"pic.JXL", true},      {"café.jpg", true},   {".hidden.jpg", true},
        {"clip.mp4", false},    {"notes.txt", false},   {".jpg", false},      {"name.", false},
        {"jpg", false},         {"..", false},          {"x.jpg.bak", false}, {"x.jp\xff", false},
        {"x.jxl2", false},      {"x.j", false},         {"x.avif", false},    {"x.svg", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_decode_failure_extension(c.path), c.flagged) << c.path;
}

// Photos written at test time, a thumbnail folder and the warnings logged meanwhile.
class AnalyzePhotoTest : public testing::Test {
protected:
    // The sink is added per test so warnings() sees only messages logged during this test; it
    // holds the last 64.
    void SetUp() override {
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        pel_platform::log::add_sink(sink_);
    }
    // Removing the sink keeps one test's buffer from collecting the next test's messages.
    void TearDown() override { pel_platform::log::remove_sink(sink_); }

    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void.
    fs::path photo(const std::string& name, uint32_t w, uint32_t h) const {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(pel_imaging::write_jpeg(path, pel_test::gradient(w, h, PixelLayout::Rgb8), 90));
        return path;
    }
    fs::path file(const std::string& name, const std::string& text) const {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(pel_test::write_text(path, text));
        return path;
    }
    // Both access and modification time get the same value; flags 0 follows symbolic links.
    static void set_mtime(const fs::path& path, int64_t seconds, long nanoseconds) {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::vector<std::string> warnings() const { return warning_messages(*sink_); }

    // dir_ is declared before thumbnails_, so it is built first and thumbnails_ can be derived
    // from it. The thumbnail folder is two levels down and is never created here, so tests see
    // analyze_photo create it.
    pel_test::TempDir dir_{"analysis_test_"};
    fs::path thumbnails_ = dir_ / "cache" / "thumbnails";
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// On a failed decode an empty Image comes back, so callers' width checks fail instead of crashing.
pel_imaging::Image decode(const fs::path& path) {
    auto img = pel_imaging::decode_file(path, pel_imaging::ImageFormat::Jpeg);
    EXPECT_TRUE(img) << path << ": " << img.error();
    return img ? std::move(img).value() : pel_imaging::Image{};
}

// The 123,456,789 ns part is truncated to 123 ms, giving mtime_ms 1,700,000,000,123; an RGB JPEG
// reports 24 bits per pixel.
TEST_F(AnalyzePhotoTest, RecordsTheFileTheAnalysisAndTheThumbnail) {
    const fs::path path = photo("IMG_0001.jpg", 800, 600);
    set_mtime(path, 1'700'000'000, 123'456'789);
    ThumbnailCache cache(thumbnails_);
    auto got = analyze_photo(path, cache);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->photo_path, path);
    EXPECT_EQ(got->file_size, fs::file_size(path));
    EXPECT_EQ(got->mtime_ms, 1'700'000'000'123);
    EXPECT_FALSE(got->decode_failed);
    EXPECT_EQ(got->candidate.size, got->file_size);
    EXPECT_EQ(got->candidate.mtime_ms, got->mtime_ms);
    EXPECT_FALSE(got->candidate.decode_failed);
    EXPECT_EQ(got->candidate.width, 800u);
    EXPECT_EQ(got->candidate.height, 600u);
    EXPECT_EQ(got->candidate.bits_per_pixel, 24u);
    EXPECT_GT(got->candidate.blur_score, 0);
    // The folder was missing: it is created with its parents.
    EXPECT_EQ(got->thumbnail_path, thumbnails_ / thumbnail_name(path, 1'700'000'000'123));
    // 800 x 600 scaled into the 320 square gives a 320 wide thumbnail.
    EXPECT_EQ(decode(got->thumbnail_path).width, 320u);
    EXPECT_TRUE(warnings().empty());
}

// Worked cases: 800x600 scales by 320/800 to 320x240; 1000x3 would be 0.96 tall and stays at 1
// pixel; 300x200 already fits and is kept as is; 320x320 fits exactly.
TEST_F(AnalyzePhotoTest, ThumbnailsFitTheSquareAndAreNeverEnlarged) {
    const struct {
        uint32_t w, h, tw, th;
    } cases[] = {{800, 600, 320, 240}, {1000, 3, 320, 1}, {300, 200, 300, 200}, {320, 320, 320, 320}};
    ThumbnailCache cache(thumbnails_);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // A distinct name per case so each gets its own thumbnail rather than a reused one.
        const std::string name = fmt::format("p{}x{}.jpg", c.w, c.h);
        auto got = analyze_photo(photo(name, c.w, c.h), cache);
        ASSERT_TRUE(got) << got.error();
        ASSERT_FALSE(got->thumbnail_path.empty());
        const auto thumb = decode(got->thumbnail_path);
        EXPECT_EQ(thumb.width, c.tw);
        EXPECT_EQ(thumb.height, c.th);
        EXPECT_EQ(thumb.layout, PixelLayout::Rgb8);
    }
}

// Overwriting the thumbnail with "cached" proves the second call reuses the file by name without
// rewriting it.
TEST_F(AnalyzePhotoTest, ACachedThumbnailIsReusedUntilThePhotoChanges) {
    const fs::path path = photo("a.jpg", 640, 480);
    set_mtime(path, 1'600'000'000, 0);
    ThumbnailCache cache(thumbnails_);
    auto first = analyze_photo(path, cache);
    ASSERT_TRUE(first && !first->thumbnail_path.empty());

    // Whatever holds the name stays as it is: the second analysis writes nothing.
    ASSERT_TRUE(pel_test::write_text(first->thumbnail_path, "cached"));
    auto second = analyze_photo(path, cache);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->thumbnail_path, first->thumbnail_path);
    EXPECT_EQ(pel_test::read_text(first->thumbnail_path), "cached");
    EXPECT_EQ(second->candidate.width, 640u);  // the analysis itself always runs

    // Another path text for the same file, and a new modification time: new names.
    auto other_text = analyze_photo(dir_ / "." / "a.jpg", cache);
    ASSERT_TRUE(other_text);
    EXPECT_NE(other_text->thumbnail_path, first->thumbnail_path);
    // One second later is enough for a new name.
    set_mtime(path, 1'600'000'001, 0);
    auto touched = analyze_photo(path, cache);
    ASSERT_TRUE(touched);
    EXPECT_NE(touched->thumbnail_path, first->thumbnail_path);
    EXPECT_EQ(decode(touched->thumbnail_path).width, 320u);
    // Three files: the first thumbnail, the one for the other path text and the one after the
    // touch.
    EXPECT_EQ(std::distance(fs::directory_iterator(thumbnails_), fs::directory_iterator()), 3);
}

// The thumbnail that analyze_photo makes of a file with these bytes, in a folder of its own.
std::string thumbnail_of(const pel_test::Bytes& bytes) {
    // A separate temporary folder keeps these reference thumbnails out of the fixture's folder;
    // any failure returns an empty string, which callers assert against.
    const pel_test::TempDir other("analysis_test_reference_");
    const fs::path copy = other / "copy.tif";
    if (!pel_test::write_file(copy, bytes)) return {};
    ThumbnailCache cache(other / "thumbnails");
    auto got = analyze_photo(copy, cache);
    return got && !got->thumbnail_path.empty() ? pel_test::read_text(got->thumbnail_path) : std::string();
}

// A photo changed between its read and its thumbnail's write, to another picture of the same
// size with its time put back, differs from what was read in its change time only. Its record
// has no thumbnail of the bytes it no longer holds, none stays under its name for the next scan,
// and the photo unchanged since keeps the thumbnail made then. Both writers: by path, as the
// program writes, and below the folder's descriptor, as a decode worker does.
TEST_F(AnalyzePhotoTest, APhotoChangedWhileReadKeepsNoThumbnailOfItsOldBytes) {
    // Both pictures have the same dimensions, so their TIFF sizes match and a rewrite leaves the
    // size unchanged.
    const pel_test::Bytes before = pel_test::tiff_bytes(pel_test::gradient(400, 300, PixelLayout::Rgb8));
    const pel_test::Bytes after = pel_test::tiff_bytes(pel_test::pattern(400, 300, PixelLayout::Rgb8));
    ASSERT_EQ(before.size(), after.size());
    const std::string new_thumbnail = thumbnail_of(after);
    ASSERT_FALSE(new_thumbnail.empty());
    // The two pictures must give different thumbnails, otherwise the later comparison proves
    // nothing.
    ASSERT_NE(thumbnail_of(before), new_thumbnail);

    // Runs once with the path-based cache and once with the descriptor-based cache.
    for (const bool below_folder : {false, true}) {
        SCOPED_TRACE(below_folder ? "written below the folder's descriptor" : "written by path");
        // Each round starts from an empty folder so nothing from the previous round can be reused.
        fs::remove_all(thumbnails_);
        fs::create_directories(thumbnails_);
        const fs::path path = dir_ / "p.tif";
        ASSERT_TRUE(pel_test::write_file(path, before));
        set_mtime(path, 1'600'000'000, 0);
        // Marks where this round's warnings begin in the shared buffer.
        const size_t warned = warnings().size();

        const int folder_fd = ::open(thumbnails_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder_fd, 0);
        std::optional<ThumbnailCache> cache;
        if (below_folder) cache.emplace(thumbnails_, folder_fd);
        else cache.emplace(thumbnails_);
        // At BeforeWrite analyze_photo has already read the photo, so rewriting it here changes
        // the file between the read and the thumbnail's write.
        cache->set_write_hook([&](const fs::path& photo, ThumbnailCache::WriteStep step) {
            if (step == ThumbnailCache::WriteStep::BeforeWrite) {
                EXPECT_TRUE(pel_app_test::rewrite_in_place(photo, after, /*put_time_back=*/true));
            }
        });
        auto first = analyze_photo(path, *cache);
        ::close(folder_fd);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(first->thumbnail_path, fs::path()) << "the thumbnail of bytes the photo no longer holds";
        const auto lines = warnings();
        // Exactly one new warning, naming the photo.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + ptrdiff_t(warned), lines.end()),
                  std::vector<std::string>{"photo changed while it was read: " + pel_platform::path_text(path) +
                                           " — kept without a thumbnail"});

        // A fresh cache without the hook stands for the next scan; getting the new picture's
        // thumbnail shows nothing of the old bytes stayed under the name.
        ThumbnailCache next_scan(thumbnails_);
        auto second = analyze_photo(path, next_scan);
        ASSERT_TRUE(second && !second->thumbnail_path.empty());
        EXPECT_TRUE(pel_test::read_text(second->thumbnail_path) == new_thumbnail) << "not the new picture's thumbnail";
        // Same inode and modification time before and after the third call show the thumbnail was
        // not written again.
        struct stat made {}, kept {};
        ASSERT_EQ(::stat(second->thumbnail_path.c_str(), &made), 0);
        auto third = analyze_photo(path, next_scan);
        ASSERT_TRUE(third);
        EXPECT_EQ(third->thumbnail_path, second->thumbnail_path);
        ASSERT_EQ(::stat(third->thumbnail_path.c_str(), &kept), 0);
        EXPECT_TRUE(kept.st_ino == made.st_ino && kept.st_mtim.tv_sec == made.st_mtim.tv_sec &&
                    kept.st_mtim.tv_nsec == made.st_mtim.tv_nsec)
            << "written again";
    }
}

TEST_F(AnalyzePhotoTest, AFileDatedBefore1970HasTimeZero) {
    const fs::path path = photo("old.jpg", 64, 48);
    // One year before 1970 plus half a second clamps to 0, and the thumbnail name is built with 0
    // too.
    set_mtime(path, -86'400 * 365, 500'000'000);
    ThumbnailCache cache(thumbnails_);
    auto got = analyze_photo(path, cache);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->mtime_ms, 0);
    EXPECT_EQ(got->candidate.mtime_ms, 0);
    EXPECT_EQ(got->thumbnail_path.filename(), thumbnail_name(path, 0));
}

// "caf\xe9.jpg" is not UTF-8 but is still flagged because its extension is jpg. "not a picture" is
// 13 bytes, which the size checks expect.
TEST_F(AnalyzePhotoTest, AnUndecodablePhotoIsFlaggedAndKeptOtherFilesAreNot) {
    const struct {
        const char* name;
        bool flagged;
    } cases[] = {{"IMG.JPG", true}, {"pic.jxl", true},  {"caf\xe9.jpg", true}, {"clip.mp4", false},
                 {"notes.txt", false}, {".jpg", false}, {"name.", false}};
    ThumbnailCache cache(thumbnails_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file(c.name, "not a picture");
        const size_t before = warnings().size();
        auto got = analyze_photo(path, cache);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->decode_failed, c.flagged);
        EXPECT_EQ(got->candidate.decode_failed, c.flagged);
        EXPECT_EQ(got->file_size, 13u);
        EXPECT_EQ(got->candidate.size, 13u);
        EXPECT_TRUE(got->thumbnail_path.empty());
        // The zeroed analysis: no measure keeps a default of a decoded photo.
        const auto& a = got->candidate;
        EXPECT_EQ(a.width, 0u);
        EXPECT_EQ(a.height, 0u);
        EXPECT_EQ(a.dpi, 0u);
        EXPECT_EQ(a.bits_per_pixel, 0u);
        EXPECT_EQ(a.blur_score, 0);
        EXPECT_EQ(a.sharpness_energy, 0);
        EXPECT_EQ(a.orientation, "");
        EXPECT_FALSE(a.exif);
        EXPECT_FALSE(a.edge_width_median);
        EXPECT_FALSE(a.flat);

        const auto lines = warnings();
        const std::vector<std::string> logged(lines.begin() + ptrdiff_t(before), lines.end());
        if (c.flagged) {
            EXPECT_EQ(logged, (std::vector<std::string>{"decode failed for image " + pel_platform::path_text(path) +
                                                        " — kept, never auto-marked"}));
        } else {
            EXPECT_TRUE(logged.empty());
        }
    }
    // No case produced a thumbnail, so the folder was never created.
    EXPECT_FALSE(fs::exists(thumbnails_));
    // The text of the name that is not UTF-8 shows U+FFFD.
    EXPECT_NE(warnings()[2].find("caf\xef\xbf\xbd.jpg"), std::string::npos) << warnings()[2];
}

// A missing file fails outright with an OS error message and logs no warning.
TEST_F(AnalyzePhotoTest, AFileWhoseMetadataCannotBeReadIsAnError) {
    ThumbnailCache cache(thumbnails_);
    auto got = analyze_photo(dir_ / "gone.jpg", cache);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("os error"), std::string::npos) << got.error();
    EXPECT_TRUE(warnings().empty());
}

// A scan of three photos, then a second scan, against a thumbnail folder that cannot take them:
// each photo keeps its analysis without a thumbnail and each scan warns once. As text: per scan
// the thumbnail paths and the number of warnings so far, then the first warning.
std::string two_scans(const fs::path& folder, const std::vector<fs::path>& photos,
                      spdlog::sinks::ringbuffer_sink_mt& sink) {
    std::string out;
    // Each scan builds a new ThumbnailCache, so the warn-once state starts over and each scan
    // warns again.
    for (int scan = 0; scan < 2; ++scan) {
        ThumbnailCache cache(folder);
        for (const auto& p : photos) {
            auto got = analyze_photo(p, cache);
            if (!got) return "error: " + got.error();
            // Width 0 would mean the thumbnail failure also discarded the analysis.
            if (got->candidate.width == 0) return "no analysis";
            out += '[';
            out += got->thumbnail_path.native();
            out += ']';
        }
        // The running warning count after each scan: 1 after the first, 2 after the second.
        out += fmt::format(" {}\n", warning_messages(sink).size());
    }
    const auto warnings = warning_messages(sink);
    return warnings.empty() ? out : out + warnings.front();
}

TEST_F(AnalyzePhotoTest, APhotoWhoseThumbnailCannotBeStoredIsKeptAndEachScanWarnsOnce) {
    const std::vector<fs::path> photos = {photo("a.jpg", 64, 48), photo("b.jpg", 64, 48), photo("c.jpg", 48, 64)};
    // Empty brackets are the empty thumbnail paths of the three photos in each scan.
    const auto expected = [](const fs::path& folder) {
        return testing::AllOf(
            testing::StartsWith(fmt::format("[][][] 1\n[][][] 2\ncannot store thumbnails in {}: ", folder.native())),
            testing::EndsWith(" — photos kept without a thumbnail"));
    };

    // The folder's place holds a file: it cannot be created.
    ASSERT_TRUE(pel_test::write_text(dir_ / "cache", "a file"));
    EXPECT_THAT(two_scans(thumbnails_, photos, *sink_), expected(thumbnails_));

    // A folder that is there but read-only; root would write into it anyway, so the scans run in a
    // child that is someone else.
    const fs::path read_only = dir_ / "read_only";
    fs::create_directory(read_only);
    // Read and search for everyone, write for no one.
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Lets a user other than the owner reach the photos and the read-only folder below dir_.
    fs::permissions(dir_.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // The lambda's returned text comes back as child.text; finished says the child ended within
    // its bound.
    const auto child = pel_test::run_bounded([&] {
        // Groups, then group id, then user id: once the user id is dropped the process can no
        // longer change its groups.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            return std::string("cannot leave root");
        // A fresh sink in the child so the counts start at zero; the parent's sink already holds
        // the two warnings from the first scans.
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        pel_platform::log::add_sink(sink_);
        return two_scans(read_only, photos, *sink_);
    });
    ASSERT_TRUE(child.finished);
    EXPECT_THAT(child.text, expected(read_only));
    // Nothing was written into the read-only folder.
    EXPECT_TRUE(fs::is_empty(read_only));
}

}  // namespace
