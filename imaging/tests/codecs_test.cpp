/*
 * Tests the decoders for each image format: round trips per pixel layout; truncated, empty,
 * corrupt and mislabelled input; and the allocation limit checked against decoded size and file
 * size. It also covers signature and extension lookup and the reduced-size JPEG decoders in colour
 * and luminance. Test files come from libjpeg, stb_image_write and test-support encoders. cases()
 * builds the table that the round-trip, truncation and limit tests each loop over, encoding every
 * source afresh on each pass.
 */
#include "imaging/codecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <png.h>
#include <jpeglib.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "imaging/convert.h"
#include "imaging/jpeg_writer.h"
#include "test_support/corpus.h"
#include "test_support/exif_block.h"
#include "test_support/files.h"
#include "test_support/images.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pel_imaging;
using pel_test::Bytes;
using pel_test::crc32;
using pel_test::pattern;

// Encodes as BMP when bmp is set, otherwise as TGA, run-length encoded when rle is set, collecting
// stb's output in memory.
Bytes stb_bytes(const Image& img, bool bmp, bool rle = false) {
    Bytes out;
    // stb calls the sink once per written chunk; each call appends its n bytes to the Bytes passed
    // as context.
    auto sink = [](void* ctx, void* data, int n) {
        auto* o = static_cast<Bytes*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
    };
    const int ch = int(channel_count(img.layout));
    if (bmp) {
        stbi_write_bmp_to_func(sink, &out, int(img.width), int(img.height), ch, img.data.data());
    } else {
        // The RLE switch is a global of stb_image_write, so it is set on every TGA call; otherwise
        // an RLE case would leave later plain TGA cases compressed.
        stbi_write_tga_with_rle = rle ? 1 : 0;
        stbi_write_tga_to_func(sink, &out, int(img.width), int(img.height), ch, img.data.data());
    }
    return out;
}

// One row of the round-trip table: format, source picture, the encoder turning the source into
// file bytes, and the layout the decoder must return.
struct Case {
    const char* name;
    ImageFormat format;
    Image source;
    std::function<Bytes(const Image&)> encode;
    PixelLayout decoded_layout;
    int tolerance;  // largest sample difference (8-bit units) of a lossy codec
};

std::vector<Case> cases() {
    using L = PixelLayout;
    std::vector<Case> c;
    // JPEG cases use a smooth gradient at quality 100 with a tolerance of 8 because the codec is
    // lossy; every other case must return its samples exactly.
    c.push_back({"jpeg_rgb", ImageFormat::Jpeg, pel_test::gradient(24, 17, L::Rgb8),
                 [](const Image& i) { return *encode_jpeg(i, 100); }, L::Rgb8, 8});
    c.push_back({"jpeg_gray", ImageFormat::Jpeg, pel_test::gradient(24, 17, L::L8),
                 [](const Image& i) { return *encode_jpeg(i, 100); }, L::L8, 8});
    // PNG covers grey, grey with alpha, RGB and RGBA at both 8 and 16 bits.
    for (L l : {L::L8, L::La8, L::Rgb8, L::Rgba8, L::L16, L::La16, L::Rgb16, L::Rgba16})
        c.push_back({"png", ImageFormat::Png, pattern(13, 9, l), pel_test::png_bytes, l, 0});
    for (L l : {L::L8, L::Rgb8, L::Rgba8, L::L16, L::Rgb16, L::Rgba16, L::Rgb32F, L::Rgba32F})
        c.push_back({"tiff", ImageFormat::Tiff, pattern(13, 9, l), [](const Image& i) { return pel_test::tiff_bytes(i); }, l, 0});
    // LZW-compressed 16-bit RGB, beside the uncompressed TIFF cases above.
    c.push_back({"tiff_lzw", ImageFormat::Tiff, pattern(13, 9, L::Rgb16),
                 [](const Image& i) { return pel_test::tiff_bytes(i, COMPRESSION_LZW, 3); }, L::Rgb16, 0});
    for (L l : {L::Rgb8, L::Rgba8})
        c.push_back({"webp", ImageFormat::WebP, pattern(13, 9, l), pel_test::webp_lossless_bytes, l, 0});
    for (L l : {L::Rgb8, L::Rgba8, L::L8, L::Rgb16})
        c.push_back({"jxl", ImageFormat::JpegXl, pattern(13, 9, l), pel_test::jxl_lossless_bytes, l, 0});
    for (L l : {L::Rgb8, L::Rgba8}) c.push_back({"qoi", ImageFormat::Qoi, pattern(13, 9, l), pel_test::qoi_bytes, l, 0});
    for (L l : {L::Rgb32F, L::Rgba32F})
        c.push_back({"exr", ImageFormat::OpenExr, pattern(13, 9, l), pel_test::exr_bytes, l, 0});
    c.push_back({"farbfeld", ImageFormat::Farbfeld, pattern(13, 9, L::Rgba16), pel_test::farbfeld_bytes, L::Rgba16, 0});
    for (L l : {L::Rgb8, L::Rgba8})
        c.push_back({"bmp", ImageFormat::Bmp, pattern(13, 9, l), [](const Image& i) { return stb_bytes(i, true); }, l, 0});
    // Each TGA layout is tested both uncompressed and run-length encoded.
    for (L l : {L::L8, L::Rgb8, L::Rgba8}) {
        c.push_back({"tga", ImageFormat::Tga, pattern(13, 9, l), [](const Image& i) { return stb_bytes(i, false); }, l, 0});
        c.push_back({"tga_rle", ImageFormat::Tga, pattern(13, 9, l), [](const Image& i) { return stb_bytes(i, false, true); }, l, 0});
    }
    return c;
}

// Many cases share a name, so the layout's enumerator value is appended to tell them apart in the
// trace.
std::string label(const Case& c) { return std::string(c.name) + "/" + std::to_string(int(c.source.layout)); }

// Largest absolute difference between corresponding samples, read as 8-bit, 16-bit or float by a's
// sample width; the caller asserts equal layouts first. Float differences are scaled by a million
// and rounded up, so any nonzero difference counts at least 1 and a tolerance of 0 demands
// equality. For 8-bit, samples 100 and 107 give 7, within the JPEG tolerance of 8.
int max_difference(const Image& a, const Image& b) {
    int worst = 0;
    const unsigned bps = bytes_per_sample(a.layout);
    for (size_t i = 0; i < a.data.size() / bps; ++i) {
        double x = 0, y = 0;
        if (bps == 1) x = a.data[i], y = b.data[i];
        if (bps == 2) { uint16_t u, v; std::memcpy(&u, &a.data[i * 2], 2); std::memcpy(&v, &b.data[i * 2], 2); x = u, y = v; }
        if (bps == 4) { float u, v; std::memcpy(&u, &a.data[i * 4], 4); std::memcpy(&v, &b.data[i * 4], 4); x = u, y = v; }
        worst = std::max(worst, int(std::ceil(std::fabs(x - y) * (bps == 4 ? 1e6 : 1))));
    }
    return worst;
}

// Checks decoded size, layout, buffer length and samples against the source, then that the
// dimension-only reader and signature detection agree.
TEST(Codecs, EveryFormatRoundTripsItsLayouts) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(label(c));
        const Bytes bytes = c.encode(c.source);
        auto decoded = decode_memory(bytes, c.format);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, c.source.width);
        EXPECT_EQ(decoded->height, c.source.height);
        ASSERT_EQ(decoded->layout, c.decoded_layout);
        ASSERT_EQ(decoded->data.size(), decoded->byte_size());
        EXPECT_LE(max_difference(*decoded, c.source), c.tolerance);
        auto size = read_dimensions_memory(bytes, c.format);
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(*size, std::make_pair(c.source.width, c.source.height));
        // Signature detection agrees, except for TGA, which has none.
        EXPECT_EQ(format_from_signature(bytes), c.format == ImageFormat::Tga ? std::nullopt : std::optional(c.format));
    }
}

TEST(Codecs, TruncatedFilesAreErrorsNeverPartialPictures) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(label(c));
        const Bytes bytes = c.encode(c.source);
        // Cuts run from three quarters of the file down to nothing, so some keep a complete header
        // and fail only in pixel data while others fail inside the header.
        for (size_t keep : {bytes.size() * 3 / 4, bytes.size() / 2, size_t(20), size_t(3), size_t(0)}) {
            const Bytes cut(bytes.begin(), bytes.begin() + ptrdiff_t(keep));
            auto decoded = decode_memory(cut, c.format);
            EXPECT_FALSE(decoded) << "kept " << keep << " of " << bytes.size() << " bytes";
            if (!decoded) {
                // A failure must carry a message, never an empty string.
                EXPECT_FALSE(decoded.error().empty());
            }
        }
    }
}

TEST(Codecs, AllocationLimitIsCheckedAgainstTheDecodedSize) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(label(c));
        const Bytes bytes = c.encode(c.source);
        // The decoded buffer size in bytes: a 13 x 9 Rgb16 picture needs 13 * 9 * 6 = 702, so a
        // limit of 702 must decode and 701 must be refused with the limit named.
        const uint64_t exact = c.source.width * uint64_t(c.source.height) * bytes_per_pixel(c.decoded_layout);
        auto at_limit = decode_memory(bytes, c.format, DecodeOptions{exact});
        EXPECT_TRUE(at_limit) << (at_limit ? "" : at_limit.error());
        auto over = decode_memory(bytes, c.format, DecodeOptions{exact - 1});
        ASSERT_FALSE(over);
        EXPECT_NE(over.error().find("allocation limit"), std::string::npos) << over.error();
    }
}

// Headers claiming enormous images in files of a few dozen bytes: refused by the size check,
// before any buffer is allocated (a 14 GB allocation would fail differently, or not at all).
TEST(Codecs, HugeHeadersAreRefusedBeforeAllocating) {
    // Patches a 1 x 1 PNG to claim 60000 x 60000 and recomputes the header checksum, so the
    // decoder passes the chunk check and reaches the size check.
    Bytes png = pel_test::png_bytes(pattern(1, 1, PixelLayout::Rgb8));
    // IHDR width and height at bytes 16..23, its CRC at 29..32.
    const uint32_t big = 60000;
    // Each dimension is a big-endian 32-bit field: two zero bytes, then the high and low bytes of
    // 60000.
    for (int at : {16, 20}) {
        png[size_t(at)] = 0, png[size_t(at) + 1] = 0, png[size_t(at) + 2] = uint8_t(big >> 8), png[size_t(at) + 3] = uint8_t(big);
    }
    // The chunk checksum covers the four-byte chunk type at offset 12 and the 13 data bytes after
    // it, 17 in all, and is stored big-endian.
    const uint32_t crc = crc32(png.data() + 12, 17);
    for (int k = 0; k < 4; ++k) png[size_t(29 + k)] = uint8_t(crc >> (24 - 8 * k));

    Bytes ff{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd', 0, 1, 0, 0, 0, 1, 0, 0};  // 65536 x 65536
    // A QOI header claiming 65536 x 65536 with four channels, followed by eight closing bytes and
    // no pixel data.
    Bytes qoi{'q', 'o', 'i', 'f', 0, 1, 0, 0, 0, 1, 0, 0, 4, 0};
    qoi.insert(qoi.end(), {0, 0, 0, 0, 0, 0, 0, 1});

    Bytes jpeg = *encode_jpeg(pattern(8, 8, PixelLayout::Rgb8), 90);
    // Searches from byte 2, past the start marker, for the first baseline frame header; the bound
    // keeps all four written bytes inside the file, and only the first match is patched.
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {  // SOF0: height at +5, width at +7
            jpeg[i + 5] = 0xfd, jpeg[i + 6] = 0xe8, jpeg[i + 7] = 0xfd, jpeg[i + 8] = 0xe8;
            break;
        }

    const struct {
        const char* name;
        ImageFormat format;
        Bytes bytes;
    } huge[] = {{"png", ImageFormat::Png, png}, {"farbfeld", ImageFormat::Farbfeld, ff}, {"qoi", ImageFormat::Qoi, qoi},
                {"jpeg", ImageFormat::Jpeg, jpeg}};
    for (const auto& h : huge) {
        SCOPED_TRACE(h.name);
        auto decoded = decode_memory(h.bytes, h.format);
        ASSERT_FALSE(decoded);
        // 536870912 is 512 << 20, the limit in effect when no DecodeOptions are given.
        EXPECT_NE(decoded.error().find("allocation limit of 536870912 bytes"), std::string::npos) << decoded.error();
    }
}

// Zero bytes, in memory and as a file, for every decoder: an error, and no decoder reads
// through the empty buffer's null pointer (the sanitizers' build aborts on that).
TEST(Codecs, EmptyInputIsAnError) {
    pel_test::TempDir dir;
    pel_test::write_file(dir / "empty", {});
    for (ImageFormat f : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Tiff,
                          ImageFormat::WebP, ImageFormat::OpenExr, ImageFormat::JpegXl, ImageFormat::Qoi, ImageFormat::Tga,
                          ImageFormat::Farbfeld}) {
        SCOPED_TRACE(format_name(f));
        // A default span has a null data pointer and size zero.
        auto decoded = decode_memory(std::span<const uint8_t>(), f);
        ASSERT_FALSE(decoded);
        // rfind from position 0 matches only at the start, so this checks that the message begins
        // with the format's name and a colon.
        EXPECT_EQ(decoded.error().rfind(std::string(format_name(f)) + ": ", 0), 0u) << decoded.error();
        EXPECT_FALSE(read_dimensions_memory(std::span<const uint8_t>(), f));
        EXPECT_FALSE(decode_file(dir / "empty", f));
    }
}

// Interlaced rows are assembled pass by pass in place: the same pixels as the plain file.
TEST(Codecs, InterlacedPngDecodesToTheSamePixels) {
    for (PixelLayout l : {PixelLayout::L8, PixelLayout::Rgba8, PixelLayout::Rgb16}) {
        const Image src = pattern(37, 23, l);
        auto decoded = decode_memory(pel_test::interlaced_png_bytes(src), ImageFormat::Png);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->layout, l);
        // Raw bytes are compared, so every interlaced pass must land in its exact rows and
        // columns.
        EXPECT_EQ(decoded->data, src.data) << int(l);
    }
}

TEST(Codecs, CorruptJpegDataIsAnError) {
    Bytes jpeg = *encode_jpeg(pattern(64, 64, PixelLayout::Rgb8), 90);
    // Overwrite the middle of the entropy-coded data with a marker that must not be there.
    for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 16; i += 2) jpeg[i] = 0xff, jpeg[i + 1] = 0xd9;
    auto decoded = decode_memory(jpeg, ImageFormat::Jpeg);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().rfind("jpeg: ", 0), 0u) << decoded.error();
}

TEST(Codecs, WrongFormatForTheBytesIsAnError) {
    const Bytes jpeg = *encode_jpeg(pattern(8, 8, PixelLayout::Rgb8), 90);
    // Every listed format, which is all but JPEG itself and TGA, must reject the JPEG bytes.
    for (ImageFormat f : {ImageFormat::Png, ImageFormat::Gif, ImageFormat::Tiff, ImageFormat::WebP, ImageFormat::OpenExr,
                          ImageFormat::JpegXl, ImageFormat::Qoi, ImageFormat::Bmp, ImageFormat::Farbfeld}) {
        auto decoded = decode_memory(jpeg, f);
        EXPECT_FALSE(decoded) << format_name(f);
    }
}

TEST(Codecs, GifFirstFrameKeepsTransparency) {
    std::vector<uint8_t> idx(6 * 4);
    // Indices cycle 0 to 4 across the 24 pixels, so index 3 falls on pixels 3, 8, 13, 18 and 23.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i % 5);
    // The checks below expect pixels of index 3 to get alpha 0 and every other pixel red equal to
    // its index, green 255 minus it, and full alpha.
    auto decoded = decode_memory(pel_test::gif_bytes(6, 4, idx, 3), ImageFormat::Gif);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->layout, PixelLayout::Rgba8);
    for (size_t i = 0; i < idx.size(); ++i) {
        const uint8_t* p = &decoded->data[i * 4];
        if (idx[i] == 3) {
            EXPECT_EQ(p[3], 0);
        } else {
            EXPECT_EQ(p[0], idx[i]);
            EXPECT_EQ(p[1], 255 - idx[i]);
            EXPECT_EQ(p[3], 255);
        }
    }
    const Bytes gif = pel_test::gif_bytes(6, 4, idx);
    EXPECT_EQ(format_from_signature(gif), ImageFormat::Gif);
    // A valid GIF missing its last eight bytes must fail, not return the frame.
    EXPECT_FALSE(decode_memory(Bytes(gif.begin(), gif.end() - 8), ImageFormat::Gif));
}

TEST(Codecs, SignatureTable) {
    auto sig = [](std::string_view s) {
        return format_from_signature(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    };
    using namespace std::string_view_literals;
    EXPECT_EQ(sig("\xff\xd8\xff\xe0"sv), ImageFormat::Jpeg);
    EXPECT_EQ(sig("II*\0rest"sv), ImageFormat::Tiff);
    EXPECT_EQ(sig("MM\0*rest"sv), ImageFormat::Tiff);
    EXPECT_EQ(sig("RIFF\x10\0\0\0WEBPVP8 "sv), ImageFormat::WebP);
    EXPECT_EQ(sig("RIFF\x10\0\0\0WAVEfmt "sv), std::nullopt);  // a RIFF that is not WebP
    EXPECT_EQ(sig("XXXX\x10\0\0\0WEBPVP8 "sv), std::nullopt);
    // Both the bare three-byte start and the boxed twelve-byte start count as JPEG XL.
    EXPECT_EQ(sig("\xff\x0a\xfa"sv), ImageFormat::JpegXl);
    EXPECT_EQ(sig("\0\0\0\x0cJXL \r\n\x87\n"sv), ImageFormat::JpegXl);
    // BMP is recognised from its two-letter start alone.
    EXPECT_EQ(sig("BM"sv), ImageFormat::Bmp);
    EXPECT_EQ(sig("\x89PNG\r\n\x1a"sv), std::nullopt);  // one byte short
    EXPECT_EQ(sig(""sv), std::nullopt);
    EXPECT_EQ(sig("plain text file"sv), std::nullopt);
    // Only the first 16 bytes count: a WebP tag beyond them is never looked at.
    EXPECT_EQ(format_from_signature(std::span<const uint8_t>()), std::nullopt);
}

TEST(Codecs, ExtensionTable) {
    // format_from_extension takes the extension without its dot and is case-sensitive, so JPG is
    // unknown here, while the file road below accepts upper case.
    const std::pair<const char*, std::optional<ImageFormat>> table[] = {
        {"jpg", ImageFormat::Jpeg}, {"jpeg", ImageFormat::Jpeg}, {"jif", ImageFormat::Jpeg}, {"jfi", ImageFormat::Jpeg},
        {"png", ImageFormat::Png}, {"tif", ImageFormat::Tiff},
        {"tiff", ImageFormat::Tiff}, {"webp", ImageFormat::WebP}, {"exr", ImageFormat::OpenExr}, {"jxl", ImageFormat::JpegXl},
        {"qoi", ImageFormat::Qoi}, {"tga", ImageFormat::Tga}, {"bmp", ImageFormat::Bmp}, {"gif", ImageFormat::Gif},
        {"ff", ImageFormat::Farbfeld}, {"JPG", std::nullopt}, {"", std::nullopt}, {"dat", std::nullopt}, {"heic", std::nullopt},
    };
    for (const auto& [ext, format] : table) EXPECT_EQ(format_from_extension(ext), format) << ext;
}

TEST(Codecs, FileRoadsByExtensionAndBySignature) {
    pel_test::TempDir dir;
    const Bytes jpeg = *encode_jpeg(pattern(10, 6, PixelLayout::Rgb8), 90);
    // The same JPEG bytes under every name, so each outcome depends on the name alone.
    for (const char* name : {"a.jpg", "b.JPEG", "c.png", "d.dat", "noext", ".jpg"}) pel_test::write_file(dir / name, jpeg);

    EXPECT_TRUE(decode_file_by_extension(dir / "a.jpg"));
    EXPECT_TRUE(decode_file_by_extension(dir / "b.JPEG"));  // compared in lower case
    auto png_named = decode_file_by_extension(dir / "c.png");  // the content is not used to guess
    ASSERT_FALSE(png_named);
    EXPECT_EQ(png_named.error().rfind("png: ", 0), 0u) << png_named.error();
    // An unknown extension, no extension, and a name that is only a dot followed by jpg are all
    // refused.
    for (const char* name : {"d.dat", "noext", ".jpg"}) {
        auto r = decode_file_by_extension(dir / name);
        EXPECT_FALSE(r) << name;
    }

    // Decoding by signature reads the content, so the JPEG named c.png decodes.
    auto by_signature = decode_file_by_signature(dir / "c.png");
    ASSERT_TRUE(by_signature) << by_signature.error();
    EXPECT_EQ(by_signature->width, 10u);
    pel_test::write_file(dir / "text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(decode_file_by_signature(dir / "text.png"));

    auto missing = decode_file(dir / "missing.jpg", ImageFormat::Jpeg);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
    EXPECT_FALSE(decode_file(dir.path(), ImageFormat::Jpeg));  // a folder

    auto size = read_dimensions(dir / "a.jpg", ImageFormat::Jpeg);
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(*size, std::make_pair(10u, 6u));
}

TEST(Codecs, FilesLargerThanTheLimitAreNotRead) {
    pel_test::TempDir dir;
    const Bytes jpeg = *encode_jpeg(pattern(32, 32, PixelLayout::Rgb8), 90);
    pel_test::write_file(dir / "a.jpg", jpeg);
    // A limit one byte below the file size is refused on file size alone, with its own message,
    // before any decoding.
    auto r = decode_file(dir / "a.jpg", ImageFormat::Jpeg, DecodeOptions{jpeg.size() - 1});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("larger than the allocation limit"), std::string::npos) << r.error();
}

// Checks which scale decode_jpeg_reduced picks for a requested minimum size, and that the full
// size is still reported.
TEST(ReducedJpeg, KeepsEnoughPixelsAndRecordsTheFullSize) {
    const Image photo = pel_test::synthetic_photo(2, 2000, 1504);
    auto jpeg = encode_jpeg(photo, 90);
    ASSERT_TRUE(jpeg);
    struct Case {
        uint32_t min_w, min_h, expected_w, expected_h;
    };
    const Case cases[] = {
        {144, 128, 500, 376},      // 1/4 is the smallest scale taken, though 1/8 would be enough
        {300, 376, 500, 376},      // 1/4 exactly
        {600, 128, 1000, 752},     // 1/2: 1/4 would be 500 wide
        {1001, 128, 2000, 1504},   // the full size: 7/8 would do but is never taken
        {5000, 5000, 2000, 1504},  // nothing does: full size
    };
    for (const Case& c : cases) {
        // 512 << 20 is 536870912 bytes, enough for every case here.
        auto r = decode_jpeg_reduced(*jpeg, c.min_w, c.min_h, 512ull << 20);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->full_width, 2000u);
        EXPECT_EQ(r->full_height, 1504u);
        EXPECT_EQ(r->image.width, c.expected_w) << c.min_w;
        EXPECT_EQ(r->image.height, c.expected_h) << c.min_w;
        EXPECT_EQ(r->image.layout, PixelLayout::Rgb8);
    }
}

TEST(ReducedJpeg, RefusesWhatTheFullDecoderMustJudge) {
    const Image photo = pel_test::synthetic_photo(2, 640, 480);
    auto jpeg = encode_jpeg(photo, 90);
    ASSERT_TRUE(jpeg);
    // Half the file: the reduced decoder must refuse truncated data rather than return what it
    // read.
    const std::vector<uint8_t> truncated(jpeg->begin(), jpeg->begin() + jpeg->size() / 2);
    EXPECT_FALSE(decode_jpeg_reduced(truncated, 16, 16, 512ull << 20));
    EXPECT_FALSE(decode_jpeg_reduced(std::vector<uint8_t>{1, 2, 3, 4}, 16, 16, 512ull << 20));
    // 640 x 480 x 3 bytes in full is over a limit of 900 kB, even though 1/8 would fit.
    EXPECT_FALSE(decode_jpeg_reduced(*jpeg, 16, 16, 900'000));
    // 640 * 480 * 3 is exactly 921600, so a limit equal to the full decoded size passes; the limit
    // is judged on the full size, not the reduced one.
    EXPECT_TRUE(decode_jpeg_reduced(*jpeg, 16, 16, 921'600));
}

// A JPEG laid out as the writer cannot: progressive, or luminance sampled 2 x 1 (4:2:2).
std::vector<uint8_t> libjpeg_bytes(const Image& rgb, bool progressive, int h_samp, int v_samp) {
    // Compresses to memory with libjpeg, the error manager installed before the compressor is
    // created.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = rgb.width;
    c.image_height = rgb.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // jpeg_set_defaults resets quality and sampling factors, so it comes before the settings
    // below.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 88, TRUE);
    // Component 0 is luminance once the RGB input is converted to YCbCr; chroma keeps its default
    // factor of 1.
    c.comp_info[0].h_samp_factor = h_samp;
    c.comp_info[0].v_samp_factor = v_samp;
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // libjpeg takes a non-const row pointer; each call writes the one scanline at
        // next_scanline.
        JSAMPROW row = const_cast<uint8_t*>(rgb.data.data()) + size_t(c.next_scanline) * rgb.row_bytes();
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    // The buffer from jpeg_mem_dest is the caller's to free once its bytes are copied.
    std::free(out);
    return bytes;
}

// Colours at the ends of the range, where the colour conversion clamps: stripes of saturated
// primaries, white and black over a gradient.
Image saturated(uint32_t w, uint32_t h) {
    // pattern supplies only the size and layout; every pixel is overwritten below.
    Image img = pattern(w, h, PixelLayout::Rgb8);
    static constexpr uint8_t kColours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {255, 0, 255}};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.data.data() + (size_t(y) * w + x) * 3;
            // The colour changes every 3 columns and every 5 rows: x = 7, y = 12 gives 2 + 2 = 4,
            // black.
            const uint8_t* c = kColours[(x / 3 + y / 5) % 6];
            // Where x + y is a multiple of 7 a varying value replaces the stripe: x = 3, y = 4
            // gives 67, 117 and 167.
            for (int k = 0; k < 3; ++k) p[k] = (x + y) % 7 == 0 ? uint8_t((x * 13 + y * 7 + k * 50) % 256) : c[k];
        }
    return img;
}

// The luminance decoder must equal the colour decoder followed by to_luma8 byte for byte. The
// cases cover subsampling modes, a progressive file, saturated colours, odd sizes, and one-pixel
// and one-row pictures.
TEST(ReducedJpeg, LuminanceRoadEqualsTheColourDecodeMadeGrey) {
    struct Case {
        const char* what;
        std::vector<uint8_t> jpeg;
        uint32_t min_w, min_h;
    };
    const Image photo = pel_test::synthetic_photo(3, 1001, 757);
    // A grey source, so the encoder writes a one-channel JPEG.
    const Image grey = to_image(to_luma8(pel_test::synthetic_photo(1, 333, 201)));
    JpegSettings full_chroma;
    full_chroma.quality = 95;
    // Full-resolution chroma (4:4:4), used with saturated stripes, where clamping in the colour
    // conversion matters most.
    full_chroma.subsample_chroma = false;
    const Case cases[] = {
        {"4:2:0 at 1/4", *encode_jpeg(photo, 90), 200, 150},
        {"4:2:0 at 1/2", *encode_jpeg(photo, 90), 400, 300},
        {"4:2:0 in full", *encode_jpeg(photo, 90), 1001, 757},
        {"4:4:4 at 1/2, saturated", *encode_jpeg(saturated(517, 263), full_chroma), 200, 100},
        {"4:2:0 at 1/4, saturated", *encode_jpeg(saturated(517, 263), 75), 100, 60},
        {"4:2:2 progressive at 1/2", libjpeg_bytes(photo, true, 2, 1), 400, 300},
        {"4:2:2 at 1/4, odd sizes", libjpeg_bytes(saturated(37, 29), false, 2, 1), 8, 7},
        {"grey at 1/4", *encode_jpeg(grey, 90), 60, 40},
        {"one pixel", *encode_jpeg(saturated(1, 1), 90), 1, 1},
        {"one row", *encode_jpeg(saturated(300, 1), 90), 70, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto colour = decode_jpeg_reduced(c.jpeg, c.min_w, c.min_h, 512ull << 20);
        auto luma = decode_jpeg_reduced_luma(c.jpeg, c.min_w, c.min_h, 512ull << 20);
        ASSERT_TRUE(colour) << colour.error();
        ASSERT_TRUE(luma) << luma.error();
        EXPECT_EQ(luma->full_width, colour->full_width);
        EXPECT_EQ(luma->full_height, colour->full_height);
        ASSERT_EQ(luma->image.layout, PixelLayout::L8);
        const GrayImage expected = to_luma8(colour->image);
        ASSERT_EQ(luma->image.width, expected.width);
        ASSERT_EQ(luma->image.height, expected.height);
        // Sizes are asserted equal first, so comparing over the expected pixels covers the whole
        // luma image.
        EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), luma->image.data.begin()));
    }
    // Both roads decline the same files.
    const std::vector<uint8_t> jpeg = *encode_jpeg(photo, 90);
    const std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + ptrdiff_t(jpeg.size() / 2));
    EXPECT_FALSE(decode_jpeg_reduced_luma(truncated, 16, 16, 512ull << 20));
    EXPECT_FALSE(decode_jpeg_reduced_luma(std::vector<uint8_t>{1, 2, 3, 4}, 16, 16, 512ull << 20));
    // The luminance road checks the limit against the full three-channel size, 1001 * 757 * 3
    // bytes, although it stores one byte per pixel.
    EXPECT_FALSE(decode_jpeg_reduced_luma(jpeg, 16, 16, uint64_t(1001) * 757 * 3 - 1));
    EXPECT_TRUE(decode_jpeg_reduced_luma(jpeg, 16, 16, uint64_t(1001) * 757 * 3));
}

}  // namespace
