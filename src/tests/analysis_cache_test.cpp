#include "src/engine/analysis_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imaging/jpeg_writer.h"
#include "platform/path_text.h"
#include "src/commands/wire_format.h"
#include "src/engine/blurry.h"
#include "src/engine/emission.h"
#include "src/tests/engine_support.h"
#include "test_support/exif_block.h"
#include "test_support/files.h"
#include "test_support/images.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using pel_imaging::PixelLayout;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void set_mtime(const fs::path& path, int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

CachedAnalysis sample_entry() {
    CachedAnalysis e;
    e.path = "/photos/\xff-not-utf8.jpg";
    e.size = 12345;
    e.filetime = 133'000'000'000'000'000;
    e.inode = 77;
    e.ctime_ns = 1'700'000'000'123'456'789;
    e.values.edge_width_median = 1.5;
    e.values.sharpness_energy = 0.25;
    e.values.width = 640;
    e.values.height = 480;
    e.values.exif = vh_photo_core::ExifSummary{};
    e.values.exif->camera_model = "Model X";
    e.values.exif->gps_lat = 48.5;
    return e;
}

TEST(AnalysisCacheFile, KeepsEveryValueAndRefusesWhatNoAnalysisWrites) {
    const std::vector<CachedAnalysis> entries{sample_entry(), sample_entry()};
    const std::string bytes = encode_analysis_cache(entries);
    auto decoded = decode_analysis_cache(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_TRUE(decoded->has_value());
    ASSERT_EQ((*decoded)->size(), 2u);
    const CachedAnalysis& back = (**decoded)[1];
    EXPECT_EQ(back.path, entries[1].path);
    EXPECT_EQ(back.size, 12345u);
    EXPECT_EQ(back.filetime, entries[1].filetime);
    EXPECT_EQ(back.inode, 77u);
    EXPECT_EQ(back.ctime_ns, entries[1].ctime_ns);
    EXPECT_EQ(back.values.edge_width_median, 1.5);
    EXPECT_EQ(back.values.exif, entries[1].values.exif);

    // Every shorter prefix is cut short, never a smaller cache.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(decode_analysis_cache(std::string_view(bytes).substr(0, n)).has_value()) << n;

    auto with = [](auto change) {
        CachedAnalysis e = sample_entry();
        change(e);
        return encode_analysis_cache({e});
    };
    std::string huge_count = encode_analysis_cache({});
    huge_count.replace(huge_count.size() - 8, 8, std::string(8, '\x7f'));
    const std::vector<std::pair<const char*, std::string>> refused{
        {"foreign", "PK\x03\x04 something else entirely"},
        {"trailing byte", bytes + "x"},
        {"count", huge_count},
        {"not finite", with([](CachedAnalysis& e) { e.values.noise_sigma = std::nan(""); })},
        {"infinite gps", with([](CachedAnalysis& e) { e.values.exif->gps_lon = INFINITY; })},
        {"text not UTF-8", with([](CachedAnalysis& e) { e.values.exif->camera_make = "\xc3"; })},
        {"empty path", with([](CachedAnalysis& e) { e.path.clear(); })},
        {"NUL in path", with([](CachedAnalysis& e) { e.path = std::string("/a\0b.jpg", 8); })},
    };
    for (const auto& [what, input] : refused) EXPECT_FALSE(decode_analysis_cache(input).has_value()) << what;

    // Another version is no error: its entries are simply not used.
    std::string other = bytes;
    const size_t version_at = std::string_view("pelisto photo analyses\n").size();
    other[version_at] = char(kAnalysisCacheVersion + 1);
    auto old = decode_analysis_cache(other);
    ASSERT_TRUE(old.has_value());
    EXPECT_FALSE(old->has_value());
}

// Photos in a temporary folder, emitted as one scan would emit them, with an analyser that
// counts the files it is asked about.
class AnalysisCacheScan : public testing::Test {
protected:
    fs::path photo(const std::string& name, uint32_t w, uint32_t h, int64_t mtime_s = 1'600'000'000) {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(pel_imaging::write_jpeg(path, pel_test::gradient(w, h, PixelLayout::Rgb8), 90));
        set_mtime(path, mtime_s);
        return path;
    }
    fs::path tagged_photo(const std::string& name) {
        auto jpeg = pel_imaging::encode_jpeg(pel_test::gradient(300, 200, PixelLayout::Rgb8), 90);
        EXPECT_TRUE(jpeg.has_value());
        pel_test::TiffBlock block;
        block.ascii(pel_test::Dir::Ifd0, 0x010f, "Maker");
        block.ascii(pel_test::Dir::Ifd0, 0x0110, "Model X");
        block.shorts(pel_test::Dir::Ifd0, 0x0112, {6});
        const fs::path path = dir_ / name;
        pel_test::write_file(path, pel_test::jpeg_with_exif(*jpeg, block.build()));
        set_mtime(path, 1'600'000'000);
        return path;
    }
    fs::path text_file(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(pel_test::write_text(path, text));
        set_mtime(path, 1'600'000'000);
        return path;
    }

    // The scan's answer in its wire form, and the paths the analyser was asked about.
    struct Outcome {
        std::string answer;
        std::multiset<std::string> analysed;
    };
    // `folder_fd`, when given, is the thumbnail folder open, which the writes then go below.
    Outcome scan(const std::vector<std::vector<fs::path>>& groups, AnalysisCache* cache,
                 GroupEmitter::Contents contents = GroupEmitter::Contents::Any,
                 const std::vector<std::vector<pel_platform::files::FileStat>>& hashed = {},
                 ThumbnailCache::WriteHook write_hook = {}, int folder_fd = -1) {
        std::atomic<bool> cancel{false};
        std::atomic<uint64_t> counter{0};
        std::optional<ThumbnailCache> kept_thumbnails;
        if (folder_fd >= 0) kept_thumbnails.emplace(thumbs_, folder_fd);
        else kept_thumbnails.emplace(thumbs_);
        ThumbnailCache& thumbnails = *kept_thumbnails;
        thumbnails.set_write_hook(std::move(write_hook));
        pel_app_test::RecordingSink events;
        FinishedGroups finished;
        GroupSink sink{cancel, counter, thumbnails, events, finished};
        sink.analyses = cache;
        std::mutex mutex;
        Outcome out;
        {
            GroupEmitter emitter(sink, default_photos_ahead(), [&](const fs::path& path, ThumbnailCache& t) {
                {
                    std::lock_guard lock(mutex);
                    out.analysed.insert(path.filename().string());
                }
                return analyze_photo_quietly(path, t);
            });
            for (size_t g = 0; g < groups.size(); ++g)
                emitter.push(groups[g], contents, g < hashed.size() ? hashed[g] : std::vector<pel_platform::files::FileStat>{});
            emitter.flush();
        }
        serialize_scan_result(scan_result_of(std::move(finished.groups)), out.answer);
        return out;
    }

    pel_test::TempDir dir_{"analysis_cache_test_"};
    fs::path thumbs_ = dir_ / "thumbnails";
    fs::path cache_file_ = dir_ / "cache" / std::string(kAnalysisCacheName);
    pel_app_test::LogCapture log_;
};

TEST_F(AnalysisCacheScan, ALaterScanAnalysesOnlyNewAndChangedPhotosWithTheSameRecords) {
    const fs::path a = photo("a.jpg", 400, 300), b = tagged_photo("b.jpg"), c = photo("c.jpg", 640, 480),
                   broken = text_file("broken.jpg", "not a jpeg"), note = text_file("note.txt", "x");
    const std::vector<std::vector<fs::path>> groups{{a, b, broken}, {c, note}};
    const Outcome plain = scan(groups, nullptr);

    {
        AnalysisCache cache(cache_file_);
        EXPECT_EQ(scan(groups, &cache).answer, plain.answer);
        ASSERT_TRUE(cache.save());
    }
    {
        // Only what failed to analyse is asked for again: a later decoder may read it.
        AnalysisCache cache(cache_file_);
        EXPECT_EQ(cache.size(), 3u);
        const Outcome again = scan(groups, &cache);
        EXPECT_EQ(again.answer, plain.answer);
        EXPECT_EQ(again.analysed, (std::multiset<std::string>{"broken.jpg", "note.txt"}));
    }
    // A changed time, a file replaced under the same name and time (another inode), a thumbnail
    // removed: those three are analysed again, the rest still comes from the cache.
    set_mtime(a, 1'600'000'500);
    {
        const fs::path replaced = dir_ / "c.tmp";
        fs::copy_file(c, replaced);
        fs::rename(replaced, c);
        set_mtime(c, 1'600'000'000);
    }
    fs::remove(thumbs_ / thumbnail_name(b, 1'600'000'000'000));
    AnalysisCache cache(cache_file_);
    const Outcome changed = scan(groups, &cache);
    EXPECT_EQ(changed.analysed, (std::multiset<std::string>{"a.jpg", "b.jpg", "c.jpg", "broken.jpg", "note.txt"}));
    EXPECT_EQ(changed.answer, scan(groups, nullptr).answer);
}

TEST_F(AnalysisCacheScan, TheBlurryScanKeepsAndUsesTheAnalysesToo) {
    // The files named, so that the thumbnails beside them are not scanned too.
    ScanParams params;
    for (const fs::path& p : {photo("a.jpg", 400, 300), tagged_photo("b.jpg"), text_file("broken.jpg", "not a jpeg")})
        params.files.push_back(p.native());
    const auto run = [&](AnalysisCache* cache, std::multiset<std::string>* analysed) {
        std::mutex mutex;
        const PhotoAnalyzer counting = [&](const fs::path& path, ThumbnailCache& t) {
            std::lock_guard lock(mutex);
            analysed->insert(path.filename().string());
            return analyze_photo(path, t);
        };
        std::atomic<bool> cancel{false};
        pel_app_test::RecordingSink events;
        auto records = blurry_job(params, thumbs_, events, cancel, AnalysisCache::in_front_of(cache, counting));
        EXPECT_TRUE(records);
        std::string answer;
        if (records) serialize_photo_records(*records, answer);
        return answer;
    };
    std::multiset<std::string> first, second, plain;
    {
        AnalysisCache cache(cache_file_);
        EXPECT_EQ(run(&cache, &first), run(nullptr, &plain));
        ASSERT_TRUE(cache.save());
    }
    AnalysisCache cache(cache_file_);
    EXPECT_EQ(run(&cache, &second), run(nullptr, &plain));
    EXPECT_EQ(first, (std::multiset<std::string>{"a.jpg", "b.jpg", "broken.jpg"}));
    EXPECT_EQ(second, (std::multiset<std::string>{"broken.jpg"}));
}

TEST_F(AnalysisCacheScan, SavingDropsGoneFilesAndKeepsTheMostRecentlyUsedWithinTheBound) {
    const fs::path a = photo("a.jpg", 300, 200), b = photo("b.jpg", 320, 200), c = photo("c.jpg", 340, 200);
    {
        AnalysisCache cache(cache_file_);
        scan({{a, b}}, &cache);
        scan({{c, a}}, &cache);  // a used again after b
        ASSERT_TRUE(cache.save());
    }
    {
        AnalysisCache cache(cache_file_, 2);
        EXPECT_EQ(cache.size(), 3u);
        fs::remove(c);
        // c is gone, so nothing is over the bound and both others stay.
        ASSERT_TRUE(cache.save());
    }
    {
        AnalysisCache cache(cache_file_, 1);
        EXPECT_EQ(cache.size(), 2u);
        ASSERT_TRUE(cache.save());  // over the bound: b, used longest ago, goes
    }
    AnalysisCache cache(cache_file_);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(scan({{a, b}}, &cache).analysed, (std::multiset<std::string>{"b.jpg"}));
}

TEST_F(AnalysisCacheScan, AnUnreadableFileIsSetAsideWithAWarning) {
    const fs::path a = photo("a.jpg", 300, 200), b = photo("b.jpg", 320, 200);
    fs::create_directories(cache_file_.parent_path());
    const fs::path aside = cache_file_.string() + ".damaged";
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"foreign bytes", [&] { pel_test::write_text(cache_file_, "GIF89a and the rest"); }},
        {"damaged", [&] {
             AnalysisCache cache(cache_file_);
             scan({{a, b}}, &cache);
             ASSERT_TRUE(cache.save());
             std::string bytes = read_bytes(cache_file_);
             bytes.resize(bytes.size() - 3);
             fs::remove(cache_file_);
             pel_test::write_text(cache_file_, bytes);
         }},
        {"a FIFO, never waited on", [&] { ASSERT_EQ(::mkfifo(cache_file_.c_str(), 0600), 0); }},
        {"a link", [&] { fs::create_symlink(a, cache_file_); }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        fs::remove(cache_file_);
        fs::remove(aside);
        make();
        pel_app_test::LogCapture log;
        AnalysisCache cache(cache_file_);
        EXPECT_EQ(cache.size(), 0u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(cache_file_)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
        ASSERT_EQ(log.warnings().size(), 1u);
        EXPECT_NE(log.warnings()[0].find("set aside"), std::string::npos) << log.warnings()[0];
        // The scan goes on without it, and the next save writes a sound file.
        EXPECT_EQ(scan({{a, b}}, &cache).analysed.size(), 2u);
        ASSERT_TRUE(cache.save());
        EXPECT_EQ(AnalysisCache(cache_file_).size(), 2u);
    }
}

// A second damage keeps the first one's copy, within a bound; a file of another version is
// replaced with a warning, not set aside.
TEST_F(AnalysisCacheScan, DamagedFilesKeepTheirLatestCopiesAndAnotherVersionIsWarnedOf) {
    fs::create_directories(cache_file_.parent_path());
    const auto copy = [&](const char* suffix) { return fs::path(cache_file_.string() + suffix); };
    for (int i = 1; i <= 4; ++i) {
        pel_test::write_text(cache_file_, "damage " + std::to_string(i));
        AnalysisCache cache(cache_file_);
    }
    EXPECT_EQ(read_bytes(copy(".damaged")), "damage 4");
    EXPECT_EQ(read_bytes(copy(".damaged.2")), "damage 3");
    EXPECT_EQ(read_bytes(copy(".damaged.3")), "damage 2");
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(cache_file_.parent_path()))
        copies += entry.path().filename().string().starts_with(std::string(kAnalysisCacheName) + ".damaged");
    EXPECT_EQ(copies, 3u);

    std::string other = encode_analysis_cache({sample_entry()});
    other[std::string_view("pelisto photo analyses\n").size()] = char(kAnalysisCacheVersion + 1);
    pel_test::write_text(cache_file_, other);
    pel_app_test::LogCapture log;
    EXPECT_EQ(AnalysisCache(cache_file_).size(), 0u);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("another version"), std::string::npos) << log.warnings()[0];
    EXPECT_EQ(read_bytes(copy(".damaged")), "damage 4");
}

// A save killed on the way leaves its temporary file, as large as the cache; the next start
// removes it, keeps that of a save under way, and the old file stands.
TEST_F(AnalysisCacheScan, TheNextStartRemovesWhatAKilledSaveLeft) {
    GTEST_FLAG_SET(death_test_style, "fast");
    std::vector<CachedAnalysis> entries;
    for (int i = 0; i < 300; ++i) {
        CachedAnalysis e = sample_entry();
        e.path = text_file("photo-" + std::to_string(i) + ".jpg", "x").native();
        entries.push_back(std::move(e));
    }
    fs::create_directories(cache_file_.parent_path());
    const std::string bytes = encode_analysis_cache(entries);
    ASSERT_GT(bytes.size(), 32u * 1024);
    pel_test::write_text(cache_file_, bytes);
    const auto killed_save = [&] {
        AnalysisCache cache(cache_file_, 299);  // over the bound: the save writes
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const rlimit small{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_DFL);
        (void)cache.save();
        std::_Exit(0);
    };
    EXPECT_EXIT(killed_save(), ::testing::KilledBySignal(SIGXFSZ), "");
    const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(cache_file_.parent_path()))
            if (entry.path().filename().string().starts_with("." + std::string(kAnalysisCacheName) + ".tmp-"))
                names.push_back(entry.path().filename().string());
        return names;
    };
    ASSERT_EQ(temporaries().size(), 1u);
    auto under_way = pel_platform::files::FileReplacement::begin(cache_file_);
    ASSERT_TRUE(under_way);

    AnalysisCache cache(cache_file_);
    EXPECT_EQ(cache.size(), 300u);
    EXPECT_EQ(temporaries(), std::vector<std::string>{under_way->temporary_path().filename().string()});
    EXPECT_EQ(read_bytes(cache_file_), bytes);
}

TEST_F(AnalysisCacheScan, IdenticalFilesAreDecodedOncePerExtensionWithTheRecordsOfEachAnalysed) {
    const fs::path a = tagged_photo("a.jpg");
    const fs::path b = dir_ / "sub" / "b.jpg", c = dir_ / "C.JPG", d = dir_ / "d.png", e = dir_ / "e.txt";
    fs::create_directories(b.parent_path());
    for (const fs::path& copy : {b, c, d, e}) fs::copy_file(a, copy);
    set_mtime(b, 1'500'000'000);
    set_mtime(c, 1'700'000'000);
    const fs::path x = text_file("x.bin", "same"), y = text_file("y.bin", "same");
    const std::vector<std::vector<fs::path>> groups{{a, b, c, d, e}, {x, y}};

    auto thumbnail_files = [&] {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::directory_iterator(thumbs_))
            out[entry.path().filename().string()] = read_bytes(entry.path());
        fs::remove_all(thumbs_);
        return out;
    };
    const Outcome each = scan(groups, nullptr);
    const auto each_thumbnails = thumbnail_files();
    EXPECT_GE(each_thumbnails.size(), 3u);  // a, b and C at least

    const Outcome once = scan(groups, nullptr, GroupEmitter::Contents::Identical);
    EXPECT_EQ(once.answer, each.answer);
    // A failed decode is not shared: y is analysed on its own.
    EXPECT_EQ(once.analysed, (std::multiset<std::string>{"a.jpg", "d.png", "e.txt", "x.bin", "y.bin"}));
    EXPECT_EQ(thumbnail_files(), each_thumbnails);

    // A copy that changed after the hashing is left out, not given the values of bytes it no
    // longer holds.
    fs::remove_all(thumbs_);
    std::vector<std::vector<pel_platform::files::FileStat>> hashed;
    for (const auto& group : groups) {
        hashed.emplace_back();
        for (const fs::path& p : group) hashed.back().push_back(*pel_platform::files::stat_path(p, true));
    }
    pel_test::write_text(b, "now something else");
    set_mtime(b, 1'500'000'000);
    const Outcome later = scan(groups, nullptr, GroupEmitter::Contents::Identical, hashed);
    EXPECT_EQ(later.analysed, (std::multiset<std::string>{"a.jpg", "d.png", "e.txt", "x.bin", "y.bin"}));
    EXPECT_EQ(later.answer.find("/sub/b.jpg\""), std::string::npos) << later.answer;  // not a thumbnail named ...b.jpg
}

// A copy changed between its comparison and the write of the thumbnail it shares with the file
// decoded for it (to another picture of the same size, its time put back) is left out of the
// group, and no thumbnail of the bytes it no longer holds stays under its name: neither a link to
// the decoded file's thumbnail, as the program makes, nor a copy, as where no link can be made.
TEST_F(AnalysisCacheScan, ACopyChangedBeforeItsThumbnailIsSharedIsLeftOutWithoutOne) {
    const pel_test::Bytes before = pel_test::tiff_bytes(pel_test::gradient(400, 300, PixelLayout::Rgb8));
    const pel_test::Bytes after = pel_test::tiff_bytes(pel_test::pattern(400, 300, PixelLayout::Rgb8));
    ASSERT_EQ(before.size(), after.size());
    const fs::path a = dir_ / "a.tif", b = dir_ / "b.tif", c = dir_ / "c.tif";
    const auto thumbnail_now = [&](const fs::path& photo) {
        ThumbnailCache next_scan(thumbs_);
        auto got = analyze_photo(photo, next_scan);
        return got && !got->thumbnail_path.empty() ? read_bytes(got->thumbnail_path) : std::string();
    };
    ASSERT_TRUE(pel_test::write_file(b, after));
    const std::string new_thumbnail = thumbnail_now(b);
    ASSERT_FALSE(new_thumbnail.empty());

    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "copied below the folder's descriptor" : "linked by path");
        fs::remove_all(thumbs_);
        fs::create_directories(thumbs_);
        std::vector<pel_platform::files::FileStat> hashed;
        for (const fs::path& p : {a, b, c}) {
            ASSERT_TRUE(pel_test::write_file(p, before));
            set_mtime(p, 1'600'000'000);
            hashed.push_back(*pel_platform::files::stat_path(p, true));
        }
        const int folder_fd = copied ? ::open(thumbs_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        const auto change_b = [&](const fs::path& photo, ThumbnailCache::WriteStep step) {
            if (photo == b && step == ThumbnailCache::WriteStep::BeforeWrite) {
                EXPECT_TRUE(pel_app_test::rewrite_in_place(b, after, /*put_time_back=*/true));
            }
        };
        const Outcome first = scan({{a, b, c}}, nullptr, GroupEmitter::Contents::Identical, {hashed}, change_b, folder_fd);
        if (folder_fd >= 0) ::close(folder_fd);
        EXPECT_EQ(first.analysed, (std::multiset<std::string>{"a.tif"}));
        EXPECT_NE(first.answer.find("/c.tif\""), std::string::npos) << first.answer;
        EXPECT_EQ(first.answer.find("/b.tif\""), std::string::npos) << "kept with the old bytes' values: " << first.answer;
        EXPECT_TRUE(thumbnail_now(b) == new_thumbnail) << "not the new picture's thumbnail";
    }
}

// A kept analysis answers only for the file version it was made of. Size, time and inode are
// not enough: a photo rewritten with its old time put back, or written anew under the inode its
// old self freed, differs only in its change time.
TEST_F(AnalysisCacheScan, AKeptAnalysisAnswersOnlyTheFileVersionItWasMadeOf) {
    const fs::path a = photo("a.jpg", 400, 300);
    ThumbnailCache thumbnails(thumbs_);
    auto analysed = analyze_photo_quietly(a, thumbnails);
    ASSERT_TRUE(analysed);
    const pel_platform::files::FileStat kept_at = analysed->photo.stat;
    ASSERT_EQ(kept_at, *pel_platform::files::stat_path(a, true));
    AnalysisCache cache(cache_file_);
    cache.keep(a, kept_at, analysed->photo);
    ASSERT_EQ(cache.size(), 1u);

    struct Case {
        const char* name;
        int64_t ctime_step;
        bool hit;
    };
    for (const Case& c : {Case{"the same version", 0, true}, Case{"changed since, its time put back", 1, false}}) {
        pel_platform::files::FileStat now = kept_at;
        now.ctime_ns += c.ctime_step;
        EXPECT_EQ(cache.find(a, now, thumbnails).has_value(), c.hit) << c.name;
    }
    // The entry of the other version is gone; the file as it is analysed again comes back.
    EXPECT_EQ(cache.size(), 0u);
}

// The blurry scan over a blurry photo replaced, same size and time, by a sharp one: the sharp
// one's score and thumbnail, never the kept ones of the photo it replaced.
TEST_F(AnalysisCacheScan, ASharpPhotoThatReplacedABlurryOneIsNotServedItsScore) {
    const fs::path p = dir_ / "p.tif";
    const auto blurry = pel_test::tiff_bytes(pel_test::gradient(400, 300, PixelLayout::Rgb8), COMPRESSION_NONE);
    const auto sharp = pel_test::tiff_bytes(pel_test::pattern(400, 300, PixelLayout::Rgb8), COMPRESSION_NONE);
    ASSERT_EQ(blurry.size(), sharp.size());
    ASSERT_TRUE(pel_test::write_file(p, blurry));
    set_mtime(p, 1'600'000'000);
    ScanParams params;
    params.files.push_back(p.native());
    const auto run = [&](AnalysisCache* cache) {
        std::atomic<bool> cancel{false};
        pel_app_test::RecordingSink events;
        auto records = blurry_job(params, thumbs_, events, cancel,
                                  AnalysisCache::in_front_of(cache, PhotoAnalyzer(analyze_photo)));
        EXPECT_TRUE(records && records->size() == 1u);
        return records && records->size() == 1u ? (*records)[0] : PhotoRecord{};
    };
    double blurry_score = 0;
    {
        AnalysisCache cache(cache_file_);
        blurry_score = run(&cache).blur_score;
        ASSERT_TRUE(cache.save());
    }
    const std::string blurry_thumbnail = read_bytes(run(nullptr).thumb_url);
    ASSERT_TRUE(pel_app_test::rewrite_in_place(p, sharp, /*put_time_back=*/true));

    AnalysisCache cache(cache_file_);
    const PhotoRecord after = run(&cache);
    const std::string after_thumbnail = read_bytes(after.thumb_url);
    fs::remove_all(thumbs_);
    const PhotoRecord fresh = run(nullptr);
    EXPECT_NE(fresh.blur_score, blurry_score);
    EXPECT_EQ(after.blur_score, fresh.blur_score);
    EXPECT_EQ(after.thumb_url, fresh.thumb_url);  // the same name: same path and time
    EXPECT_TRUE(after_thumbnail == read_bytes(fresh.thumb_url)) << "not the sharp photo's thumbnail";
    EXPECT_FALSE(after_thumbnail == blurry_thumbnail) << "the replaced photo's thumbnail";
}

}  // namespace
