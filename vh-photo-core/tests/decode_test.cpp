/*
 * Tests decode_image end to end on files written into a temporary directory, along with its parts:
 * decode_road picks the Heif, Raw or Codec road by the name's last extension, apply_orientation
 * turns pixels by an EXIF orientation value, check_decode_limit refuses oversized frames, and
 * raw_metadata_from merges EXIF values with the raw decoder's. Helper images mark each pixel's
 * column and row in their red and green channels, so a turned result can be checked pixel by
 * pixel. The DecodeTest fixture attaches a ring-buffer log sink for each test, so the RAW tests
 * can inspect what was logged, and detaches it afterwards.
 */
#include "vh-photo-core/src/decode.h"

#include "imaging/jpeg_writer.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "test_support/dng.h"
#include "test_support/exif_block.h"
#include "test_support/files.h"
#include "test_support/heif.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <png.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

using namespace vh_photo_core;
using pel_imaging::PixelLayout;
using pel_test::Bytes;
using pel_test::Dir;
using pel_test::TiffBlock;

// Fixture giving each test its own temporary directory and a log sink that captures what
// decode_image reports while that test runs.
class DecodeTest : public testing::Test {
protected:
    void SetUp() override {
        // Holds only the last 64 formatted records; older ones drop out.
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        pel_platform::log::add_sink(sink_);
    }
    // Removing the sink here keeps it from collecting records from later tests after its fixture
    // is gone.
    void TearDown() override {
        pel_platform::log::remove_sink(sink_);
    }
    std::filesystem::path file(const std::string& name) const { return dir_ / name; }
    std::vector<std::string> log_lines() const { return sink_->last_formatted(); }

    const pel_test::TempDir dir_{"decode_test_"};
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// A W × H RGB image whose red and green channels name each pixel's column and row.
Image marked(uint32_t w, uint32_t h) {
    Image img;
    img.width = w;
    img.height = h;
    img.layout = PixelLayout::Rgb8;
    img.data.resize(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.data.data() + (size_t(y) * w + x) * 3;
            // x * 40 wraps from column 7 on (7 × 40 = 280 → 24), so exact pixel checks use images
            // at most 7 wide; the larger marked images are only checked for size.
            p[0] = uint8_t(x * 40);
            p[1] = uint8_t(y * 40);
            p[2] = 128;
        }
    return img;
}

std::array<uint8_t, 3> pixel(const Image& img, uint32_t x, uint32_t y) {
    // Only Rgba8 is read as four bytes per pixel and any other layout as three; the alpha of an
    // Rgba8 pixel is left out of the result.
    size_t bpp = img.layout == PixelLayout::Rgba8 ? 4 : 3;
    const uint8_t* q = img.data.data() + (size_t(y) * img.width + x) * bpp;
    return {q[0], q[1], q[2]};
}

// ---- dispatch, orientation, limit -----------------------------------------------------------

TEST(DecodeRoadTest, ExtensionChoosesTheRoad) {
    // Only the last extension of the file name counts, compared without case. A leading dot alone
    // (".heic", "..") is no extension, and the directory part ("raw.dng/x.jpg") is ignored. Names
    // ending in a dot or a slash, names with bytes outside ASCII, and extensions the Raw list does
    // not hold, such as "ari", "dcs" and "mef", all fall to Codec.
    const std::vector<std::pair<const char*, DecodeRoad>> cases = {
        {"IMG_1.HEIC", DecodeRoad::Heif}, {"a.HiF", DecodeRoad::Heif},          {"b.heif", DecodeRoad::Heif},
        {".heic", DecodeRoad::Codec},     {"photo.heic.jpg", DecodeRoad::Codec}, {"x.DNG", DecodeRoad::Raw},
        {"x.CR3", DecodeRoad::Raw},       {"d/x.3fr", DecodeRoad::Raw},          {"x.X3F", DecodeRoad::Raw},
        {"x.ari", DecodeRoad::Codec},     {"x.dcs", DecodeRoad::Codec},          {"x.mef", DecodeRoad::Codec},
        {"x.dngx", DecodeRoad::Codec},    {"x.heics", DecodeRoad::Codec},        {"x.", DecodeRoad::Codec},
        {"noext", DecodeRoad::Codec},     {"..", DecodeRoad::Codec},             {"dir/", DecodeRoad::Codec},
        {"x.d\xffg", DecodeRoad::Codec},  {"raw.dng/x.jpg", DecodeRoad::Codec},  {"a.b.NEF", DecodeRoad::Raw},
    };
    for (const auto& [name, road] : cases) EXPECT_EQ(decode_road(name), road) << name;
}

TEST(ApplyOrientation, EveryValueOnAMarkedImage) {
    // At 3 × 2 the marks x * 40 and y * 40 stay exact, and the frame is not square, so any swap of
    // width and height shows in the size checks.
    const uint32_t W = 3, H = 2;
    // Where the source pixel (x, y) lands, and the result's size.
    using Map = std::function<std::pair<uint32_t, uint32_t>(uint32_t, uint32_t)>;
    // cw and ccw map a source pixel into the turned frame, whose width is H; with H = 2, cw sends
    // (0, 0) to (1, 0), and ccw sends (0, 0) to (0, 2).
    auto cw = [&](uint32_t x, uint32_t y) { return std::pair{H - 1 - y, x}; };
    auto ccw = [&](uint32_t x, uint32_t y) { return std::pair{y, W - 1 - x}; };
    // Values 0, 9 and 65535 lie outside 1–8 and, like 1, leave the image as it is. Case 5 mirrors
    // the clockwise turn across the new width, which gives the transpose (x, y) → (y, x). Case 7
    // mirrors the counter-clockwise turn, which gives (x, y) → (H − 1 − y, W − 1 − x).
    const std::vector<std::tuple<uint32_t, bool, Map>> cases = {
        {0, false, [](uint32_t x, uint32_t y) { return std::pair{x, y}; }},
        {1, false, [](uint32_t x, uint32_t y) { return std::pair{x, y}; }},
        {2, false, [&](uint32_t x, uint32_t y) { return std::pair{W - 1 - x, y}; }},
        {3, false, [&](uint32_t x, uint32_t y) { return std::pair{W - 1 - x, H - 1 - y}; }},
        {4, false, [&](uint32_t x, uint32_t y) { return std::pair{x, H - 1 - y}; }},
        {5, true, [&](uint32_t x, uint32_t y) { auto [a, b] = cw(x, y); return std::pair{H - 1 - a, b}; }},
        {6, true, cw},
        {7, true, [&](uint32_t x, uint32_t y) { auto [a, b] = ccw(x, y); return std::pair{H - 1 - a, b}; }},
        {8, true, ccw},
        {9, false, [](uint32_t x, uint32_t y) { return std::pair{x, y}; }},
        {65535, false, [](uint32_t x, uint32_t y) { return std::pair{x, y}; }},
    };
    // Every source pixel is checked by its red and green marks, not just the corners, so a mirror
    // on the wrong axis cannot pass.
    for (const auto& [v, swaps, map] : cases) {
        Image out = apply_orientation(marked(W, H), v);
        EXPECT_EQ(out.width, swaps ? H : W) << v;
        EXPECT_EQ(out.height, swaps ? W : H) << v;
        EXPECT_EQ(out.layout, PixelLayout::Rgb8);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                auto [dx, dy] = map(x, y);
                auto p = pixel(out, dx, dy);
                EXPECT_EQ(p[0], x * 40) << "v=" << v << " x=" << x << " y=" << y;
                EXPECT_EQ(p[1], y * 40) << "v=" << v << " x=" << x << " y=" << y;
            }
    }
}

// A frame equal to the limit passes: 16384 × 16384 = 268435456 is the limit itself, and so is
// 268435456 × 1. A zero side passes however large the other side is.
TEST(CheckDecodeLimit, EqualityPassesAndTheTextNamesTheNumbers) {
    EXPECT_TRUE(check_decode_limit(16384, 16384));
    EXPECT_TRUE(check_decode_limit(0, 4294967295u));
    EXPECT_TRUE(check_decode_limit(268435456, 1));
    // One column over, 16385 × 16384 = 268451840, is refused, and the text gives both sides, their
    // product and the limit.
    auto refused = check_decode_limit(16385, 16384);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "кадр 16385×16384 = 268451840 пикс. превышает предел декода 268435456 пикс. - файл слишком велик, "
              "чтобы прочитать его целиком без риска аварии");
    // The product of two maximal 32-bit sides, 18446744065119617025, still fits in 64 bits, so the
    // text must show it exactly and not a wrapped value.
    auto huge = check_decode_limit(4294967295u, 4294967295u);
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().find("4294967295×4294967295 = 18446744065119617025 "), std::string::npos);
}

// ---- codec road ---------------------------------------------------------------------------

Bytes jpeg_bytes(const Image& img) {
    // Encodes at quality 95. If encoding fails, the test is marked failed and empty bytes are
    // returned, so the caller still runs its own checks.
    auto encoded = pel_imaging::encode_jpeg(img, 95);
    EXPECT_TRUE(encoded);
    return encoded ? *encoded : Bytes{};
}

Bytes jpeg_with_orientation(const Image& img, std::optional<uint16_t> orientation) {
    Bytes jpeg = jpeg_bytes(img);
    // With no value the JPEG carries no EXIF block at all, which is how callers test the no-tag
    // case.
    if (!orientation) return jpeg;
    TiffBlock block(false);
    // Tag 274 in IFD0 is the EXIF Orientation tag.
    block.shorts(Dir::Ifd0, 274, {*orientation});
    return pel_test::jpeg_with_exif(jpeg, block.build());
}

void write_png(const std::filesystem::path& path, const Image& img, const Bytes& exif = {}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = img.width;
    image.height = img.height;
    image.format = PNG_FORMAT_RGB;
    Bytes out;
    png_alloc_size_t size = 0;
    // libpng's simplified API is called twice, first to learn the encoded size and then to write.
    // The write may report a smaller size, so the buffer is trimmed again afterwards.
    ASSERT_TRUE(png_image_write_get_memory_size(image, size, 0, img.data.data(), 0, nullptr));
    out.resize(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, img.data.data(), 0, nullptr));
    out.resize(size);
    // An empty exif leaves the PNG exactly as libpng wrote it; otherwise the block is inserted
    // into it.
    pel_test::write_file(path, exif.empty() ? out : pel_test::png_with_exif(out, exif));
}

TEST_F(DecodeTest, CodecRoadTurnsAJpegUprightByItsExif) {
    // Each case is (orientation, expected width, expected height) for a 40 × 30 source. Values 6
    // and 8 swap it to 30 × 40, 3 keeps the size, and 9, 0 or no tag leave it unturned.
    const std::vector<std::tuple<std::optional<uint16_t>, uint32_t, uint32_t>> cases = {
        {6, 30, 40}, {8, 30, 40}, {3, 40, 30}, {9, 40, 30}, {0, 40, 30}, {std::nullopt, 40, 30}};
    for (const auto& [orientation, w, h] : cases) {
        auto path = file("p.jpg");
        pel_test::write_file(path, jpeg_with_orientation(marked(40, 30), orientation));
        auto decoded = decode_image(path);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->image.width, w) << orientation.value_or(0);
        EXPECT_EQ(decoded->image.height, h) << orientation.value_or(0);
        // The codec road leaves raw_metadata empty even when the JPEG carries EXIF.
        EXPECT_FALSE(decoded->raw_metadata);
    }
}

// The similar-image search hashes every JPEG extension of its list; each must decode here too,
// or its photos end as failed decodes and are never marked.
TEST_F(DecodeTest, CodecRoadReadsEveryJpegExtensionTheSearchHashes) {
    // "e.JIF" checks that the extension match on this road also ignores case.
    for (const char* name : {"a.jpg", "b.jpeg", "c.jif", "d.jfi", "e.JIF", "f.jpe", "g.jfif"}) {
        const auto path = file(name);
        pel_test::write_file(path, jpeg_with_orientation(marked(40, 30), std::nullopt));
        auto decoded = decode_image(path);
        ASSERT_TRUE(decoded) << name << ": " << decoded.error();
        EXPECT_EQ(decoded->image.width, 40u) << name;
    }
}

TEST_F(DecodeTest, CodecRoadReadsPngWithItsOrientation) {
    TiffBlock block;
    block.shorts(Dir::Ifd0, 274, {6});
    // Orientation 6 on a 5 × 3 PNG must come back as 3 × 5.
    write_png(file("a.PNG"), marked(5, 3), block.build());
    auto decoded = decode_image(file("a.PNG"));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->image.layout, PixelLayout::Rgb8);
    ASSERT_EQ(decoded->image.width, 3u);
    ASSERT_EQ(decoded->image.height, 5u);
    // Lossless: the top-left of the upright image is the stored bottom-left pixel.
    EXPECT_EQ(pixel(decoded->image, 0, 0), (std::array<uint8_t, 3>{0, 80, 128}));
}

TEST_F(DecodeTest, CodecRoadRefusesAnOversizedHeaderBeforeDecoding) {
    // Builds a PNG holding only a header with the given sides, a token IDAT chunk and IEND, so the
    // size can be read but no real pixel data exists.
    auto png_header = [](uint32_t w, uint32_t h) {
        Bytes ihdr;
        pel_test::put_be32(ihdr, w);
        pel_test::put_be32(ihdr, h);
        for (uint8_t b : {8, 2, 0, 0, 0}) ihdr.push_back(b);
        Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        pel_test::append(png, pel_test::png_chunk("IHDR", ihdr));
        pel_test::append(png, pel_test::png_chunk("IDAT", {0x78, 0x9C, 0x03, 0x00}));
        pel_test::append(png, pel_test::png_chunk("IEND", {}));
        return png;
    };
    // 16385 × 16384 is one column over the limit. The error must be exactly the limit text, which
    // shows that the header probe refused the file before any decoding.
    pel_test::write_file(file("big.png"), png_header(16385, 16384));
    auto refused = decode_image(file("big.png"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), check_decode_limit(16385, 16384).error());

    // At the limit the probe passes and the decoder reports the missing pixel data itself.
    pel_test::write_file(file("edge.png"), png_header(16384, 16384));
    auto at_limit = decode_image(file("edge.png"));
    ASSERT_FALSE(at_limit);
    // "кадр" is the word that opens the limit text, so its absence shows the failure came from the
    // decoder and not from the probe.
    EXPECT_EQ(at_limit.error().find("кадр"), std::string::npos) << at_limit.error();
}

TEST_F(DecodeTest, CodecRoadFailuresCarryTheCodecsText) {
    // The same valid JPEG bytes are stored under names that fail in different ways: an unsupported
    // extension, content that does not match ".png", an "ari" name that decode_road sends to
    // Codec, a file cut in half, a file never written, and a name with no extension.
    Bytes jpeg = jpeg_bytes(marked(8, 8));
    pel_test::write_file(file("photo.dat"), jpeg);
    pel_test::write_file(file("photo.png"), jpeg);
    pel_test::write_file(file("x.ari"), jpeg);
    pel_test::write_file(file("cut.jpg"), Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2)));
    for (const char* name : {"photo.dat", "photo.png", "x.ari", "cut.jpg", "missing.jpg", "noext"}) {
        auto result = decode_image(file(name));
        ASSERT_FALSE(result) << name;
        EXPECT_FALSE(result.error().empty()) << name;
        // rfind at position 0 tests for a prefix, so none of these failures may be reported as a
        // RAW failure.
        EXPECT_NE(result.error().rfind("raw:", 0), 0u) << name;
    }
}

TEST_F(DecodeTest, ANameWithoutAKnownExtensionIsRefusedWithTheCodecsText) {
    const Bytes jpeg = jpeg_bytes(marked(8, 8));
    // The extension is lowercased ("DAT" → "dat") but otherwise quoted byte for byte, so invalid
    // UTF-8 and two-byte characters appear unchanged. ".jpg" is a dot-file name with no extension,
    // and like "x." and "noext" it gets the no-extension text.
    const std::pair<const char*, std::string> cases[] = {
        {"photo.dat", "the image format of the extension \"dat\" is not supported"},
        {"photo.DAT", "the image format of the extension \"dat\" is not supported"},
        {"x.d\xFFg", "the image format of the extension \"d\xFFg\" is not supported"},  // bytes as they are
        {"x.\xC3\x84", "the image format of the extension \"\xC3\x84\" is not supported"},
        {"noext", "the file has no extension to choose an image format by"},
        {"x.", "the file has no extension to choose an image format by"},
        {".jpg", "the file has no extension to choose an image format by"},
    };
    for (const auto& [name, text] : cases) {
        // Every case writes a decodable JPEG, so the refusal can only come from the name.
        pel_test::write_file(file(name), jpeg);
        auto refused = decode_image(file(name));
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error(), text) << name;
    }
}

// ---- HEIF road ------------------------------------------------------------------------------

TEST_F(DecodeTest, HeifRoadDecodesToRgbaWithoutTurning) {
    // The EXIF asks for orientation 6, yet the 64 × 48 result keeps its size. The HEIF road does
    // not turn by this value and returns Rgba8, which is 64 × 48 × 4 = 12288 bytes.
    TiffBlock exif(false);
    exif.shorts(Dir::Ifd0, 274, {6});
    const Bytes heic = pel_test::heic_bytes(marked(64, 48), exif.build());
    // An empty result means the test's HEIC writer produced nothing, which is reported apart from
    // a decode failure.
    ASSERT_FALSE(heic.empty()) << "libheif wrote no HEIC";
    pel_test::write_file(file("IMG_1.HEIC"), heic);
    auto decoded = decode_image(file("IMG_1.HEIC"));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->image.layout, PixelLayout::Rgba8);
    EXPECT_EQ(decoded->image.width, 64u);
    EXPECT_EQ(decoded->image.height, 48u);
    EXPECT_EQ(decoded->image.data.size(), 64u * 48 * 4);
    EXPECT_FALSE(decoded->raw_metadata);
}

TEST_F(DecodeTest, HeifRoadFailureTexts) {
    // JPEG bytes under a .heic name reach the HEIF decoder. Its failure text carries this prefix
    // and a "(code " part.
    pel_test::write_file(file("fake.heic"), jpeg_bytes(marked(8, 8)));
    auto not_heif = decode_image(file("fake.heic"));
    ASSERT_FALSE(not_heif);
    EXPECT_EQ(not_heif.error().rfind("heif: decoder (codec missing?): ", 0), 0u) << not_heif.error();
    EXPECT_NE(not_heif.error().find("(code "), std::string::npos) << not_heif.error();

    // A file that was never written still gets a "heif: " prefix.
    auto missing = decode_image(file("missing.hif"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("heif: ", 0), 0u) << missing.error();
}

// ---- RAW road -------------------------------------------------------------------------------

void write_dng(const std::filesystem::path& path, uint32_t preview_w, uint32_t preview_h, uint16_t orientation = 1) {
    // Builds a DNG whose embedded preview has the given size and orientation; the make is set to
    // "Canon".
    pel_test::DngSpec spec;
    spec.preview_width = preview_w;
    spec.preview_height = preview_h;
    spec.orientation = orientation;
    spec.make = "Canon";
    pel_test::write_file(path, pel_test::dng_bytes(spec));
}

// True when any captured log line contains the text anywhere.
bool logged(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST_F(DecodeTest, RawRoadUsesALargeEnoughPreview) {
    // A 1600 × 1067 preview is large enough, so its size is returned as it is and nothing about
    // developing is logged.
    write_dng(file("x.DNG"), 1600, 1067);
    auto decoded = decode_image(file("x.DNG"));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->image.width, 1600u);
    EXPECT_EQ(decoded->image.height, 1067u);
    EXPECT_FALSE(logged(log_lines(), "developing instead"));
    // The RAW road fills raw_metadata; make, model and orientation come from the DNG.
    ASSERT_TRUE(decoded->raw_metadata);
    const RawMetadata& m = *decoded->raw_metadata;
    EXPECT_EQ(m.make, "Canon");
    EXPECT_EQ(m.model, "Test One");
    EXPECT_EQ(m.orientation, 1);
}

TEST_F(DecodeTest, RawRoadDevelopsWhenThePreviewIsSmall) {
    // One pixel smaller in each side than 1600 × 1067 makes the preview too small. The sensor data
    // is developed instead, and the result is the small sensor image, wider than it is tall.
    write_dng(file("small.dng"), 1599, 1066);
    auto decoded = decode_image(file("small.dng"));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_LT(decoded->image.width, 100u);  // the 64 × 48 sensor, developed
    EXPECT_LT(decoded->image.height, 100u);
    EXPECT_GT(decoded->image.width, decoded->image.height);
    // The record is matched in two pieces because the source line number sits between them. The
    // message ends with the path as path_text shows it and with the preview size.
    const std::string record = "[info] [vh_photo_core::decode] [decode.cpp:";
    const std::string text = "] raw: " + pel_platform::path_text(file("small.dng")) +
                             " has only a 1599×1066 preview — developing instead\n";
    auto lines = log_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(record) != std::string::npos && l.ends_with(text);
    })) << testing::PrintToString(lines);
}

TEST_F(DecodeTest, RawRoadTurnsBothRoadsByTheBlocksOrientation) {
    // Orientation 8 turns the 1600 × 1067 preview into 1067 × 1600.
    write_dng(file("tall.dng"), 1600, 1067, 8);
    auto preview = decode_image(file("tall.dng"));
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->raw_metadata->orientation, 8);
    EXPECT_EQ(preview->image.width, 1067u);
    EXPECT_EQ(preview->image.height, 1600u);

    // A 320 × 200 preview forces developing, and the developed image must be turned by the same
    // value, so it comes out taller than wide.
    write_dng(file("tall_small.dng"), 320, 200, 8);
    auto developed = decode_image(file("tall_small.dng"));
    ASSERT_TRUE(developed) << developed.error();
    EXPECT_LT(developed->image.width, developed->image.height);
}

TEST_F(DecodeTest, RawRoadFailureTexts) {
    // 4096 copies of one byte under a RAW extension. No decoder recognises them, and the error
    // text names the path.
    pel_test::write_file(file("junk.nef"), Bytes(4096, 0x5A));
    auto junk = decode_image(file("junk.nef"));
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().rfind("raw: no decoder for " + pel_platform::path_text(file("junk.nef")) + ": ", 0), 0u)
        << junk.error();

    // A file that cannot be opened has its own "raw: open" prefix, distinct from the no-decoder
    // case.
    auto missing = decode_image(file("missing.cr2"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("raw: open " + pel_platform::path_text(file("missing.cr2")) + ": ", 0), 0u)
        << missing.error();

}

// ---- the RAW metadata block ------------------------------------------------------------------

TEST(RawMetadataFrom, ExifValuesAsStoredWinOverLibRawFloats) {
    // These are the standard EXIF and GPS tags: 36867 capture date, 306 IFD0 date, 37521
    // sub-second time, 33434 exposure time, 33437 f-number, 37386 focal length, and 37380 exposure
    // bias. The bias uses TIFF type 10, a signed rational, so uint32_t(-1) reads as -1. Tags
    // 34855, 34866 and 34867 are the three ISO fields, and GPS tags 1–3 are the latitude
    // reference, the latitude and the longitude reference.
    TiffBlock b;
    b.ascii(Dir::Exif, 36867, "2023:07:14 18:05:09")
        .ascii(Dir::Ifd0, 306, "2000:01:01 00:00:00")
        .ascii(Dir::Exif, 37521, "042")
        .rationals(Dir::Exif, 33434, {{10, 2500}})
        .rationals(Dir::Exif, 33437, {{28, 10}})
        .rationals(Dir::Exif, 37386, {{1049, 20}})
        .rationals(Dir::Exif, 37380, {{uint32_t(-1), 3}}, 10)
        .shorts(Dir::Exif, 34855, {100})
        .longs(Dir::Exif, 34866, {200})
        .longs(Dir::Exif, 34867, {300})
        .ascii(Dir::Gps, 1, "S")
        .rationals(Dir::Gps, 2, {{48, 1}, {51, 1}, {2982, 100}})
        .ascii(Dir::Gps, 3, "W");
    auto exif = pel_imaging::exif::parse_tiff(b.build());
    ASSERT_TRUE(exif);
    // Each raw value differs from its EXIF counterpart (ISO 6400 against 100, 0.5 s against
    // 10/2500, f/8 against 28/10, timestamp 0 against a date), so every expectation shows which
    // source won.
    pel_imaging::raw::Metadata m;
    m.make = "Canon";
    m.model = "Canon EOS R5";
    m.orientation = 6;
    m.iso = 6400;
    m.shutter_seconds = 0.5f;
    m.aperture = 8;
    m.focal_length_mm = 35;
    m.timestamp = 0;

    // The capture date comes from the Exif sub-IFD value, not from IFD0's tag 306 and not from the
    // raw timestamp.
    RawMetadata r = raw_metadata_from(m, &*exif);
    EXPECT_EQ(r.make, "Canon");
    EXPECT_EQ(r.model, "Canon EOS R5");
    EXPECT_EQ(r.orientation, 6);
    EXPECT_EQ(r.capture_date, "2023:07:14 18:05:09");
    EXPECT_EQ(r.sub_sec_time, "042");
    EXPECT_EQ(r.exposure_time, (URational{10, 2500}));
    EXPECT_EQ(r.f_number, (URational{28, 10}));
    EXPECT_EQ(r.focal_length, (URational{1049, 20}));
    EXPECT_EQ(r.exposure_bias, (SRational{-1, 3}));
    EXPECT_EQ(r.iso_speed_rating, 100);
    EXPECT_EQ(r.recommended_exposure_index, 200u);
    EXPECT_EQ(r.iso_speed, 300u);
    ASSERT_TRUE(r.gps);
    EXPECT_EQ(r.gps->latitude_ref, "S");
    EXPECT_EQ(r.gps->longitude_ref, "W");
    EXPECT_EQ(r.gps->latitude->at(2), (URational{2982, 100}));
    // Only the longitude reference was given, so the longitude stays empty while its reference is
    // kept.
    EXPECT_FALSE(r.gps->longitude);
}

// TZ is set to UTC because the expected date text depends on how the raw timestamp is turned into
// local time. The setting stays for the rest of the process.
TEST(RawMetadataFrom, LibRawFloatsFillWhatExifLacks) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    pel_imaging::raw::Metadata m;
    m.make = "Fujifilm";
    m.orientation = 8;
    m.timestamp = 1689357909;
    // 102400 is above 65535, so it cannot fill the 16-bit rating and goes to
    // recommended_exposure_index.
    m.iso = 102400;
    // A shutter time under a second becomes 1/N: 0.004 s gives 1/250.
    m.shutter_seconds = 0.004f;
    // Aperture and focal length become tenths: 2.8 gives 28/10 and 50 gives 500/10.
    m.aperture = 2.8f;
    m.focal_length_mm = 50;
    // GPS seconds become thousandths: 29.82 gives 29820/1000.
    m.gps = pel_imaging::raw::Gps{'N', 'E', std::array<float, 3>{48, 51, 29.82f}, std::nullopt, std::nullopt};

    // With no EXIF, the values the raw metadata lacks, such as sub-second time and exposure bias,
    // stay empty.
    RawMetadata r = raw_metadata_from(m, nullptr);
    EXPECT_EQ(r.capture_date, "2023:07:14 18:05:09");
    EXPECT_FALSE(r.sub_sec_time);
    EXPECT_FALSE(r.iso_speed_rating);  // beyond 16 bits: kept as a 32-bit sensitivity
    EXPECT_EQ(r.recommended_exposure_index, 102400u);
    EXPECT_EQ(r.exposure_time, (URational{1, 250}));
    EXPECT_EQ(r.f_number, (URational{28, 10}));
    EXPECT_EQ(r.focal_length, (URational{500, 10}));
    EXPECT_FALSE(r.exposure_bias);
    ASSERT_TRUE(r.gps);
    EXPECT_EQ(r.gps->latitude_ref, "N");
    EXPECT_EQ(r.gps->latitude->at(2), (URational{29820, 1000}));

    // A second call covers the other branches: 2.5 s becomes tenths (25/10), and an ISO that fits
    // 16 bits fills iso_speed_rating.
    m.shutter_seconds = 2.5f;
    m.iso = 100;
    r = raw_metadata_from(m, nullptr);
    EXPECT_EQ(r.exposure_time, (URational{25, 10}));
    EXPECT_EQ(r.iso_speed_rating, 100);
}

}  // namespace
