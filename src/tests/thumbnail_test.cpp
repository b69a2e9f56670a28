#include "src/engine/thumbnail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs.h"
#include "src/tests/engine_support.h"
#include "test_support/bounded_child.h"
#include "test_support/files.h"
#include "test_support/images.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using pel_imaging::Image;
using pel_imaging::PixelLayout;
using pel_test::Bytes;

// ---- SipHash-1-3 and the thumbnail name ----------------------------------------------------

// OpenSSL's SipHash with one compression and three finalisation rounds, as a second opinion.
uint64_t openssl_siphash_1_3(const std::array<uint8_t, 16>& key, const Bytes& message) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    unsigned c_rounds = 1, d_rounds = 3;
    size_t size = 8;
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                                 OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                                 OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
                                 OSSL_PARAM_construct_end()};
    uint8_t out[8] = {};
    size_t out_size = 0;
    const bool ok = EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, message.data(), message.size()) == 1 &&
                    EVP_MAC_final(ctx, out, &out_size, sizeof out) == 1 && out_size == 8;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    EXPECT_TRUE(ok);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | out[i];  // the tag is the value, little-endian
    return v;
}

uint64_t le64(const std::array<uint8_t, 16>& key, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | key[at + size_t(i)];
    return v;
}

TEST(SipHash13, MatchesThePublishedValueAndOpenSsl) {
    // CPython's string hash is SipHash-1-3 with both keys 0 under PYTHONHASHSEED=0; its test
    // suite lists -4594863902769663758 for "abc".
    const Bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(siphash_1_3(0, 0, abc), uint64_t(-4594863902769663758LL));

    // Every tail length and several blocks, under the zero key and the key 00 01 .. 0f.
    std::array<uint8_t, 16> sequence_key{};
    for (size_t i = 0; i < 16; ++i) sequence_key[i] = uint8_t(i);
    for (const auto& key : {std::array<uint8_t, 16>{}, sequence_key}) {
        Bytes message;
        for (size_t n = 0; n <= 64; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(siphash_1_3(le64(key, 0), le64(key, 8), message), openssl_siphash_1_3(key, message));
            message.push_back(uint8_t(n));
        }
    }
}

TEST(ThumbnailName, HashesPathSeparatorTimeAndSize) {
    // The byte string, built by hand, against the function.
    const std::string path = "/photos/IMG_0001.JPG";
    const int64_t mtime = 1700000000123;
    Bytes bytes(path.begin(), path.end());
    bytes.push_back(0xFF);
    for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(uint64_t(mtime) >> (8 * i)));
    for (const uint8_t b : {0x40, 0x01, 0x00, 0x00}) bytes.push_back(b);  // 320
    char expected[32];
    std::snprintf(expected, sizeof expected, "%016llx.jpg", static_cast<unsigned long long>(siphash_1_3(0, 0, bytes)));
    EXPECT_EQ(thumbnail_name(path, mtime), expected);

    // Fixed names (computed independently), zero padding and a negative time included.
    const struct {
        const char* path;
        int64_t mtime;
        const char* name;
    } cases[] = {
        {"/photos/IMG_0001.JPG", 1700000000123, "af3d932dfa816187.jpg"},
        {"/photos/IMG_0001.JPG", 0, "7bd15faed2165494.jpg"},
        {"/photos/img_0001.jpg", 1700000000123, "840b2f839d676972.jpg"},
        {"/photos/IMG_0001.JPG", -1, "bc64d05f43948110.jpg"},
        {"/p/489.jpg", 0, "004b6837796cb474.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(thumbnail_name(c.path, c.mtime), c.name) << c.path << " " << c.mtime;
}

TEST(ThumbnailName, NamesThatAreNotUtf8KeepTheirOwnThumbnails) {
    // Both would read "/photos/a\uFFFD.jpg" as text.
    EXPECT_NE(thumbnail_name("/photos/a\xff.jpg", 5), thumbnail_name("/photos/a\xfe.jpg", 5));
    EXPECT_NE(thumbnail_name("/photos/a\xff.jpg", 5), thumbnail_name("/photos/a\xef\xbf\xbd.jpg", 5));
}

// ---- size and pixels -------------------------------------------------------------------------

TEST(ThumbnailSize, FitsTheSquareWithoutEnlarging) {
    const struct {
        uint32_t w, h;
        ThumbnailSize fit;
    } cases[] = {
        {4000, 3000, {320, 240}},
        {3000, 4000, {240, 320}},
        {1000, 3, {320, 1}},      // 0.96 rounds to 1
        {3, 2000, {1, 320}},      // 0.48 is raised to 1
        {640, 5, {320, 3}},       // 2.5 rounds up
        {321, 320, {320, 319}},
        {320, 320, {320, 320}},
        {300, 200, {300, 200}},   // never enlarged
        {1, 1, {1, 1}},
        {0, 500, {0, 500}},       // cannot be encoded; left as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(thumbnail_size(c.w, c.h), c.fit) << c.w << "x" << c.h;
}

Image uniform(uint32_t w, uint32_t h, PixelLayout layout, uint16_t value) {
    Image img{w, h, layout, {}};
    img.data.resize(img.byte_size());
    const unsigned bytes = pel_imaging::bytes_per_sample(layout);
    for (size_t i = 0; i < img.data.size(); i += bytes) {
        if (bytes == 1) img.data[i] = uint8_t(value >> 8);
        else std::memcpy(&img.data[i], &value, 2);
    }
    return img;
}

TEST(MakeThumbnail, ReducesAndConvertsToRgb8) {
    const struct {
        uint32_t w, h;
        PixelLayout layout;
        uint32_t tw, th;
    } cases[] = {
        {800, 600, PixelLayout::Rgb8, 320, 240},
        {800, 600, PixelLayout::Rgba8, 320, 240},   // alpha dropped
        {600, 900, PixelLayout::L8, 213, 320},      // grey becomes RGB
        {700, 7, PixelLayout::Rgb16, 320, 3},       // 16-bit scaled to 8 bits
        {300, 200, PixelLayout::La16, 300, 200},    // kept at its size, converted only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " layout " << int(c.layout));
        const Image small = make_thumbnail(uniform(c.w, c.h, c.layout, 0x8080));
        EXPECT_EQ(small.layout, PixelLayout::Rgb8);
        EXPECT_EQ(small.width, c.tw);
        EXPECT_EQ(small.height, c.th);
        ASSERT_EQ(small.data.size(), small.byte_size());
        // A flat picture stays flat: the weights sum to 1 and 0x8080 / 257 is 128.
        for (const uint8_t v : small.data) ASSERT_EQ(v, 128);
    }
}

// ---- the JPEG file -------------------------------------------------------------------------

struct Segment {
    uint8_t marker;
    Bytes body;  // after the length field
};

// The segments up to SOS (with SOS), then EOI when the file ends with it. Entropy-coded data is
// skipped.
std::vector<Segment> segments(const Bytes& jpeg) {
    std::vector<Segment> out;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return out;
    out.push_back({0xD8, {}});
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        out.push_back({marker, Bytes(jpeg.begin() + ptrdiff_t(at + 4), jpeg.begin() + ptrdiff_t(at + 2 + length))});
        at += 2 + length;
        if (marker == 0xDA) break;
    }
    if (jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9) out.push_back({0xD9, {}});
    return out;
}

// Annex K, in row order.
constexpr uint8_t kLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Row-order index of each zig-zag position: DQT segments hold their tables in zig-zag order.
constexpr uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

Bytes scaled_for_75(const uint8_t (&table)[64]) {
    Bytes zigzag(64);
    for (size_t k = 0; k < 64; ++k) zigzag[k] = uint8_t(std::max((table[kZigZag[k]] * 50 + 50) / 100, 1));
    return zigzag;
}

// The code-length counts of the four Annex K Huffman tables, and their symbol counts.
struct HuffmanTable {
    uint8_t class_and_id;
    std::array<uint8_t, 16> counts;
};
constexpr HuffmanTable kStandardTables[4] = {
    {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
    {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}},
    {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
    {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
};

TEST(EncodeThumbnail, WritesTheSegmentsInOrderWithTheStandardTables) {
    const Bytes jpeg = *encode_thumbnail(pel_test::gradient(320, 240, PixelLayout::Rgb8));
    const std::vector<Segment> s = segments(jpeg);
    std::vector<uint8_t> order;
    for (const auto& seg : s) order.push_back(seg.marker);
    ASSERT_EQ(order, (std::vector<uint8_t>{0xD8, 0xE0, 0xC0, 0xDB, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));

    // APP0: "JFIF\0", version 1.02, no unit, density 1 × 1, no embedded thumbnail.
    EXPECT_EQ(s[1].body, (Bytes{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));

    // SOF0: 8 bits, 240 rows, 320 columns, components 1, 2, 3 all sampled 1 × 1, on tables 0, 1, 1.
    EXPECT_EQ(s[2].body, (Bytes{8, 0, 240, 1, 64, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));

    // DQT: one 8-bit table each, luminance then chrominance, Annex K scaled for quality 75.
    ASSERT_EQ(s[3].body.size(), 65u);
    ASSERT_EQ(s[4].body.size(), 65u);
    EXPECT_EQ(s[3].body[0], 0x00);
    EXPECT_EQ(s[4].body[0], 0x01);
    EXPECT_EQ(Bytes(s[3].body.begin() + 1, s[3].body.end()), scaled_for_75(kLuminance));
    EXPECT_EQ(Bytes(s[4].body.begin() + 1, s[4].body.end()), scaled_for_75(kChrominance));
    EXPECT_EQ(s[3].body[1], 8);  // 16 × 50 / 100 rounded: the table really was scaled

    // DHT: DC and AC luminance, then DC and AC chrominance, each the standard table.
    for (size_t t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        const Bytes& body = s[5 + t].body;
        ASSERT_GE(body.size(), 17u);
        EXPECT_EQ(body[0], kStandardTables[t].class_and_id);
        size_t symbols = 0;
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(body[1 + i], kStandardTables[t].counts[i]) << "length " << i + 1;
            symbols += body[1 + i];
        }
        EXPECT_EQ(body.size(), 17 + symbols);
        if (t % 2 == 0) {  // the DC symbols are the categories 0 to 11
            for (size_t i = 0; i < 12 && 17 + i < body.size(); ++i) EXPECT_EQ(body[17 + i], i);
        }
    }
    EXPECT_EQ(Bytes(s[6].body.begin() + 17, s[6].body.begin() + 25), (Bytes{1, 2, 3, 0, 4, 0x11, 5, 0x12}));

    // One sequential scan of the three components.
    EXPECT_EQ(s[9].body, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));

    auto back = pel_imaging::decode_memory(jpeg, pel_imaging::ImageFormat::Jpeg);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, 320u);
    EXPECT_EQ(back->height, 240u);
    EXPECT_EQ(back->layout, PixelLayout::Rgb8);
}

TEST(EncodeThumbnail, RefusesAnEmptyImage) {
    EXPECT_FALSE(encode_thumbnail(Image{0, 10, PixelLayout::Rgb8, {}}));
    EXPECT_FALSE(encode_thumbnail(make_thumbnail(Image{10, 0, PixelLayout::Rgb8, {}})));
}

// ---- the cache -------------------------------------------------------------------------------

// A file to stand for the photo a thumbnail is made of, and its stat as taken before the read.
pel_platform::files::FileStat photo_file(const fs::path& path) {
    EXPECT_TRUE(pel_test::write_text(path, "the photo"));
    auto stat = pel_platform::files::stat_path(path, /*follow_links=*/true);
    EXPECT_TRUE(stat);
    return stat ? *stat : pel_platform::files::FileStat{};
}

TEST(ThumbnailCache, CreatesTheFolderWithItsParents) {
    pel_test::TempDir dir;
    const fs::path photo = dir / "a.jpg";
    const auto read = photo_file(photo);
    ThumbnailCache cache(dir / "cache" / "thumbnails");
    auto path = cache.thumbnail_for(photo, 7, read, pel_test::gradient(640, 480, PixelLayout::Rgb8));
    ASSERT_TRUE(path && *path) << (path ? "no thumbnail" : path.error());
    EXPECT_EQ(**path, dir / "cache" / "thumbnails" / thumbnail_name(photo, 7));
    auto back = pel_imaging::decode_file(**path, pel_imaging::ImageFormat::Jpeg);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, 320u);
    EXPECT_EQ(back->height, 240u);
    EXPECT_EQ(std::distance(fs::directory_iterator(cache.folder()), fs::directory_iterator()), 1);
}

TEST(ThumbnailCache, AFailedWriteLeavesNothingThatALaterScanWouldReuse) {
    pel_test::TempDir dir;
    const fs::path folder = dir / "thumbnails";
    const fs::path photo_path = dir / "a.jpg";
    const auto read = photo_file(photo_path);
    const Image photo = pel_test::pattern(640, 480, PixelLayout::Rgb8);  // noisy: a large JPEG
    // In a child whose files may not grow past 200 bytes, as on a full disk.
    const auto child = pel_test::run_bounded([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200, 200};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ThumbnailCache cache(folder);
        auto stored = cache.thumbnail_for(photo_path, 7, read, photo);
        return std::string(stored ? "stored" : "failed");
    });
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.text, "failed");
    EXPECT_TRUE(fs::is_empty(folder)) << "a partial file stayed behind";

    // The next scan writes the whole thumbnail.
    ThumbnailCache cache(folder);
    auto path = cache.thumbnail_for(photo_path, 7, read, photo);
    ASSERT_TRUE(path && *path) << (path ? "no thumbnail" : path.error());
    auto back = pel_imaging::decode_file(**path, pel_imaging::ImageFormat::Jpeg);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, 320u);
}

// A photo changed once its thumbnail was written and the photo found unchanged, in the same tick
// of the clock that file times come from, would show a ctime no later than the thumbnail's time,
// and a later scan would take the thumbnail of its old bytes for current. The change cannot be
// seen in time for this scan, but must be for the next; both writers, by path and below the
// folder's descriptor.
TEST(ThumbnailCache, APhotoChangedJustAfterItsThumbnailWasWrittenMakesItStale) {
    pel_test::TempDir dir;
    fs::create_directories(dir / "thumbnails");
    const int folder_fd = ::open((dir / "thumbnails").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_fd, 0);
    ThumbnailCache by_path(dir / "thumbnails"), below_folder(dir / "thumbnails", folder_fd);
    const Image picture = pel_test::gradient(64, 48, PixelLayout::Rgb8);
    for (int i = 0; i < 40; ++i) {
        ThumbnailCache& cache = i % 2 ? below_folder : by_path;
        SCOPED_TRACE(testing::Message() << "photo " << i << (i % 2 ? " below the folder's descriptor" : " by path"));
        const fs::path photo = dir / ("p" + std::to_string(i) + ".jpg");
        const auto read = photo_file(photo);
        struct stat made {};
        ASSERT_EQ(::stat(photo.c_str(), &made), 0);
        pel_app_test::wait_past_change_time(made);  // so that the change below shows at once
        cache.set_write_hook([](const fs::path& changed, ThumbnailCache::WriteStep step) {
            if (step == ThumbnailCache::WriteStep::BeforeName) {
                EXPECT_TRUE(pel_test::write_text(changed, "the photo"));
            }
        });
        auto path = cache.thumbnail_for(photo, 7, read, picture);
        ASSERT_TRUE(path && *path) << (path ? "no thumbnail" : path.error());
        const auto changed = pel_platform::files::stat_path(photo, /*follow_links=*/true);
        ASSERT_TRUE(changed && changed->ctime_ns != read.ctime_ns);
        EXPECT_FALSE(ThumbnailCache(dir / "thumbnails").current_thumbnail(photo, 7, changed->ctime_ns))
            << "the old bytes' thumbnail passes for current";
    }
    ::close(folder_fd);
}

// Thumbnails written beside a removal of stale temporaries that runs all the while, as another
// scan's start would run it: a temporary stays locked until it holds its real name, so every
// thumbnail is stored, by path and below the folder's descriptor alike.
TEST(ThumbnailCache, EveryThumbnailBesideARemovalOfStaleTemporariesIsStored) {
    pel_test::TempDir dir;
    const fs::path folder = dir / "thumbnails";
    fs::create_directories(folder);
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_fd, 0);
    ThumbnailCache by_path(folder), below_folder(folder, folder_fd);
    const fs::path photo = dir / "a.jpg";
    const auto read = photo_file(photo);
    const Image picture = pel_test::gradient(64, 48, PixelLayout::Rgb8);
    std::atomic<bool> writing{true};
    std::thread sweeper([&] {
        while (writing.load()) by_path.remove_stale_temporaries();
    });
    constexpr int kThumbnails = 200;
    int failed = 0;
    std::string first_failure;
    for (int i = 0; i < kThumbnails; ++i) {
        // Another time each round: another name, which is missing.
        auto stored = (i % 2 ? below_folder : by_path).thumbnail_for(photo, i, read, picture);
        if (stored && *stored && fs::is_regular_file(**stored)) continue;
        if (failed++ == 0) first_failure = !stored ? stored.error() : *stored ? "not in place" : "not stored";
    }
    writing.store(false);
    sweeper.join();
    ::close(folder_fd);
    EXPECT_EQ(failed, 0) << "of " << kThumbnails << " thumbnails; the first: " << first_failure;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), kThumbnails);
}

TEST(ThumbnailCache, TellsTheFirstStoreFailureOnly) {
    ThumbnailCache scan("/nowhere");
    EXPECT_TRUE(scan.first_store_failure());
    EXPECT_FALSE(scan.first_store_failure());
    EXPECT_FALSE(scan.first_store_failure());
    ThumbnailCache next_scan("/nowhere");
    EXPECT_TRUE(next_scan.first_store_failure());
}

}  // namespace
