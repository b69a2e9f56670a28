/*
 * Tests the loader that runs before hashing. It covers the choice between the RAW decoder and the
 * general codecs by extension, refusal of images with a zero side or too many pixels, reading and
 * applying the EXIF orientation, and `load_image_for_hashing` on JPEG, farbfeld, PNG and DNG
 * input. Test images are built in memory: `marked` paints a white block in the top-left corner,
 * and `mark_corner` reports the corner the block ends up in, so rotations and mirrors are checked
 * by position. `jpeg_of` encodes a JPEG and can add an EXIF block with orientation tag 0x0112.
 * Results are checked for the upright recorded size, the decoded pixels and the exact error texts.
 */
#include "quillet_core/src/tools/similar_images/image_loader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "imaging/codecs.h"
#include "imaging/convert.h"
#include "imaging/jpeg_writer.h"
#include "imaging/resize.h"
#include "test_support/corpus.h"
#include "test_support/dng.h"
#include "test_support/exif_block.h"
#include "test_support/files.h"
#include "test_support/images.h"
#include "test_support/temp_dir.h"

namespace quillet_core {
namespace {

namespace fs = std::filesystem;
using pel_imaging::Image;
using pel_imaging::PixelLayout;

using pel_test::write_file;

// Rgb8 image whose pixels are all black except a white top-left corner.
Image marked(uint32_t w, uint32_t h) {
    Image img{w, h, PixelLayout::Rgb8, {}};
    // The product is computed in `size_t`, so large sides cannot wrap a 32-bit multiplication.
    img.data.assign(size_t(w) * h * 3, 0);
    // The mark covers a quarter of each side; for 40 x 24 that is x < 10 and y < 6.
    for (uint32_t y = 0; y < h / 4; ++y)
        for (uint32_t x = 0; x < w / 4; ++x)
            for (int c = 0; c < 3; ++c) img.data[(size_t(y) * w + x) * 3 + c] = 255;
    return img;
}

std::vector<uint8_t> jpeg_of(const Image& img, std::optional<uint16_t> orientation = std::nullopt) {
    // Quality 92; the EXPECT reports a failed encode before it is dereferenced.
    auto jpeg = pel_imaging::encode_jpeg(img, 92);
    EXPECT_TRUE(jpeg);
    if (!orientation) return *jpeg;
    // An IFD0 with a single SHORT at tag 0x0112 holding the orientation, inserted as the JPEG's
    // EXIF.
    const auto tiff = pel_test::TiffBlock().shorts(pel_test::Dir::Ifd0, 0x0112, {*orientation}).build();
    return pel_test::jpeg_with_exif(*jpeg, tiff);
}

// Which quarter of the image holds the white mark: 0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right.
int mark_corner(const Image& img) {
    auto bright = [&](uint32_t x, uint32_t y) {
        // Reads the first channel of the pixel; `bytes_per_pixel` gives the stride, so RGB and
        // grey images both work.
        return img.data[(size_t(y) * img.width + x) * pel_imaging::bytes_per_pixel(img.layout)] > 128;
    };
    // Samples sit 1/16 of a side in from each edge, so for a width of 40 at x = 2 and x = 37,
    // which falls inside a mark spanning a quarter of the side.
    const uint32_t l = img.width / 16, r = img.width - 1 - img.width / 16;
    const uint32_t t = img.height / 16, b = img.height - 1 - img.height / 16;
    if (bright(l, t)) return 0;
    if (bright(r, t)) return 1;
    if (bright(l, b)) return 2;
    if (bright(r, b)) return 3;
    // No bright sample in any corner.
    return -1;
}

TEST(LoadRoad, ExtensionDecidesRawOrCodec) {
    struct Case {
        const char* path;
        LoadRoad road;
    };
    // Matching ignores case and looks at the last three characters of the final extension, so
    // ".xarw" counts as RAW. A file named ".cr2" has no extension, a folder named p.cr2 is
    // ignored, and ".dng" goes to the codecs.
    const Case cases[] = {
        {"/p/photo.CR2", LoadRoad::Raw},   {"/p/photo.nef", LoadRoad::Raw},
        {"/p/photo.Sr2", LoadRoad::Raw},   {"/p/photo.xarw", LoadRoad::Raw},  // last three characters
        {"/p/photo.jpeg", LoadRoad::Codec}, {"/p/photo.tif", LoadRoad::Codec},
        {"/p/photo.dng", LoadRoad::Codec}, {"/p/photo.r2", LoadRoad::Codec},   // too short
        {"/p/.cr2", LoadRoad::Codec},      {"/p/cr2", LoadRoad::Codec},       // no extension
        {"/p.cr2/photo", LoadRoad::Codec}, {"/p/a.cr2.png", LoadRoad::Codec},
    };
    for (const Case& c : cases) EXPECT_EQ(load_road(c.path), c.road) << c.path;
}

TEST(DecodedSize, ZeroSidesAndThePixelLimit) {
    struct Case {
        uint32_t w, h;
        std::optional<std::string> text;
    };
    // The limit of 2,000,000,000 pixels is inclusive. The largest sides, whose product does not
    // fit in 32 bits, must still be refused. The zero-side text wins over the size text, as 0 x
    // 4294967295 shows.
    const Case cases[] = {
        {50000, 40000, std::nullopt},  // exactly 2,000,000,000 pixels
        {50000, 40001, "Image is too large (50000x40001) - more than supported 2000000000 pixels"},
        {4294967295u, 4294967295u, "Image is too large (4294967295x4294967295) - more than supported 2000000000 pixels"},
        {0, 4294967295u, "Image has zero width or height \"/p/a.png\""},
        {7, 0, "Image has zero width or height \"/p/a.png\""},
        {1, 1, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(check_decoded_size("/p/a.png", c.w, c.h), c.text) << c.w << "x" << c.h;
}

TEST(ExifOrientation, EveryValueMovesTheMarkWhereTheTableSays) {
    struct Case {
        uint32_t orientation;
        int corner;
        bool swapped;
    };
    // The mark starts top-left on a 40 x 24 image.
    const Case cases[] = {{1, 0, false}, {2, 1, false}, {3, 3, false}, {4, 2, false}, {5, 0, true},
                          {6, 1, true},  {7, 3, true},  {8, 2, true},  {0, 0, false}, {9, 0, false}};
    // Orientations 2 to 4 mirror or turn the image in place, 5 to 8 swap its sides, and 0 and 9
    // leave it as it is.
    for (const Case& c : cases) {
        const Image out = apply_exif_orientation(marked(40, 24), c.orientation);
        // A swapped image of 40 x 24 comes out 24 wide.
        EXPECT_EQ(out.width, c.swapped ? 24u : 40u) << c.orientation;
        EXPECT_EQ(mark_corner(out), c.corner) << c.orientation;
    }
}

TEST(ExifOrientation, ReadFromTheFileOnlyWhenItIsOneDigitFromOneToEight) {
    const pel_test::TempDir dir("pel_image_test_");
    struct Case {
        std::vector<uint8_t> tiff;
        std::optional<uint32_t> expected;
    };
    using pel_test::Dir;
    using pel_test::TiffBlock;
    // Only a single SHORT from 1 to 8 is accepted: 0, 9, 12, the text "6", a count of two, and a
    // block without tag 0x0112 all give nullopt.
    const Case cases[] = {
        {TiffBlock().shorts(Dir::Ifd0, 0x0112, {6}).build(), 6},
        {TiffBlock(false).shorts(Dir::Ifd0, 0x0112, {8}).build(), 8},
        {TiffBlock().shorts(Dir::Ifd0, 0x0112, {0}).build(), std::nullopt},
        {TiffBlock().shorts(Dir::Ifd0, 0x0112, {9}).build(), std::nullopt},
        {TiffBlock().shorts(Dir::Ifd0, 0x0112, {12}).build(), std::nullopt},
        {TiffBlock().ascii(Dir::Ifd0, 0x0112, "6").build(), std::nullopt},  // quoted text, not a digit
        {TiffBlock().shorts(Dir::Ifd0, 0x0112, {6, 6}).build(), std::nullopt},
        {TiffBlock().ascii(Dir::Ifd0, 0x010F, "Make").build(), std::nullopt},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets its own file.
        const fs::path path = dir / fmt::format("o{}.jpg", i++);
        auto jpeg = pel_imaging::encode_jpeg(marked(16, 8), 90);
        ASSERT_TRUE(jpeg);
        write_file(path, pel_test::jpeg_with_exif(*jpeg, c.tiff));
        EXPECT_EQ(get_rotation_from_exif(path.string()), c.expected) << path;
    }
    write_file(dir / "plain.jpg", jpeg_of(marked(16, 8)));
    // A JPEG without EXIF and a missing file both give nullopt, not an error.
    EXPECT_EQ(get_rotation_from_exif((dir / "plain.jpg").string()), std::nullopt);
    EXPECT_EQ(get_rotation_from_exif((dir / "missing.jpg").string()), std::nullopt);
}

TEST(LoadImageForHashing, UprightSizeAndPixelsOnBothDecodeRoads) {
    const pel_test::TempDir dir("pel_image_test_");
    struct Case {
        uint16_t orientation;
        uint32_t w, h;
        int corner;
    };
    // A 400 x 240 mark image: orientations 6 and 8 swap it to 240 x 400, and the mark moves to
    // top-right and bottom-left.
    const Case cases[] = {{1, 400, 240, 0}, {3, 400, 240, 3}, {6, 240, 400, 1}, {8, 240, 400, 2}};
    for (const Case& c : cases) {
        const fs::path path = dir / fmt::format("photo{}.jpg", c.orientation);
        write_file(path, jpeg_of(marked(400, 240), c.orientation));

        auto full = load_image_for_hashing(path.string());
        ASSERT_TRUE(full) << full.error();
        EXPECT_EQ(full->width, c.w);
        EXPECT_EQ(full->height, c.h);
        EXPECT_EQ(mark_corner(*full), c.corner) << c.orientation;

        // At least 40 x 40 pixels: the JPEG may come reduced, its recorded size stays the full one.
        auto reduced = load_image_for_hashing(path.string(), ReducedDecode{40, 40});
        ASSERT_TRUE(reduced) << reduced.error();
        EXPECT_EQ(reduced->width, c.w);
        EXPECT_EQ(reduced->height, c.h);
        // The decoded image is smaller than the full width, its shorter side is still at least 40,
        // and it keeps the upright aspect.
        EXPECT_LT(reduced->image.width, c.w);
        EXPECT_GE(std::min(reduced->image.width, reduced->image.height), 40u);
        EXPECT_EQ(reduced->image.width < reduced->image.height, c.w < c.h);
        EXPECT_EQ(mark_corner(reduced->image), c.corner) << c.orientation;
    }
}

TEST(LoadImageForHashing, TheSignatureDecidesTheCodec) {
    const pel_test::TempDir dir("pel_image_test_");
    const fs::path disguised = dir / "photo.png";
    // JPEG bytes under a .png name still decode, at width 64.
    write_file(disguised, jpeg_of(marked(64, 48)));
    auto image = load_image_for_hashing(disguised.string());
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 64u);

    const fs::path garbage = dir / "photo.jpg";
    // 100 bytes of 0x42 under a .jpg name are refused with the prefix and the quoted path.
    write_file(garbage, std::vector<uint8_t>(100, 0x42));
    auto refused = load_image_for_hashing(garbage.string());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Cannot open image file \"" + garbage.string() + "\": "))
        << refused.error();
}

TEST(LoadImageForHashing, BrokenFilesGiveTheirTextOnEveryRoad) {
    const pel_test::TempDir dir("pel_image_test_");
    const auto jpeg = jpeg_of(pel_test::synthetic_photo(1, 320, 240));
    // Only the first half of a valid JPEG.
    write_file(dir / "truncated.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    write_file(dir / "empty.jpg", {});
    const std::string prefix = "Cannot open image file \"";
    // missing.cr2 takes the RAW road by its extension; the others go to the codecs.
    for (const char* name : {"truncated.jpg", "empty.jpg", "missing.jpg", "missing.cr2"}) {
        const std::string path = (dir / name).string();
        auto full = load_image_for_hashing(path);
        auto reduced = load_image_for_hashing(path, ReducedDecode{16, 16});
        ASSERT_FALSE(full) << name;
        ASSERT_FALSE(reduced) << name;
        // Every failure carries the prefix, the quoted path and a colon before the reason.
        EXPECT_TRUE(full.error().starts_with(prefix + path + "\": ")) << full.error();
        // The reduced road never hides a fault: the full decoder's text stands.
        EXPECT_EQ(reduced.error(), full.error());
    }
}

// A strip millions of pixels long reaches the hasher averaged in boxes, as its luminance, with
// its full size recorded; a side of the bound itself is left as it is.
TEST(LoadImageForHashing, LongStripsComeAveragedInBoxes) {
    const pel_test::TempDir dir("pel_image_test_");
    const struct {
        uint32_t w, h;
        bool shrunk;
    } cases[] = {{2, kBoxShrinkAbove + 7, true}, {kBoxShrinkAbove + 7, 2, true}, {1, kBoxShrinkAbove, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // A patterned RGB strip, written as PNG.
        const Image src = pel_test::pattern(c.w, c.h, PixelLayout::Rgb8);
        const fs::path path = dir / "strip.png";
        write_file(path, pel_test::png_bytes(src));
        auto loaded = load_image_for_hashing(path, std::nullopt);
        ASSERT_TRUE(loaded) << loaded.error();
        // The recorded sides are the file's own, even when the pixels were shrunk.
        EXPECT_EQ(loaded->width, c.w);
        EXPECT_EQ(loaded->height, c.h);
        if (!c.shrunk) {
            // When not shrunk, the pixels are the source bytes, still RGB.
            EXPECT_TRUE(loaded->image.data == src.data);
            continue;
        }
        // The expected pixels come from the same library steps: luminance first, then `box_shrink`
        // to `kBoxShrinkTo`.
        const pel_imaging::GrayImage expected = pel_imaging::box_shrink(pel_imaging::to_luma8(src), kBoxShrinkTo);
        ASSERT_EQ(loaded->image.layout, PixelLayout::L8);
        EXPECT_EQ(loaded->image.width, expected.width);
        EXPECT_EQ(loaded->image.height, expected.height);
        // The longest side ends at most `kBoxShrinkTo`.
        EXPECT_LE(std::max(expected.width, expected.height), kBoxShrinkTo);
        EXPECT_TRUE(loaded->image.data == expected.pixels);
    }
}

std::vector<uint8_t> farbfeld_header(uint32_t w, uint32_t h) {
    // Only the magic and the big-endian width and height; no pixel data follows.
    std::vector<uint8_t> out{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
    for (uint32_t v : {w, h})
        for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

TEST(LoadImageForHashing, EmptyAndEnormousImagesAreRefusedWithTheirText) {
    const pel_test::TempDir dir("pel_image_test_");
    const std::string zero = (dir / "zero.ff").string();
    write_file(zero, farbfeld_header(0, 5));
    auto refused = load_image_for_hashing(zero);
    ASSERT_FALSE(refused);
    // A 0 x 5 header is refused with the zero-side text.
    EXPECT_EQ(refused.error(), "Image has zero width or height \"" + zero + "\"");

    // 60000 x 60000 pixels of 8 bytes: the codecs' allocation limit refuses it before allocating.
    const std::string huge = (dir / "huge.ff").string();
    // 60000 x 60000 is 3.6e9 pixels and 28.8e9 bytes. The expected text is the codec prefix, not
    // the too-large text, so the codec refuses it first.
    write_file(huge, farbfeld_header(60000, 60000));
    auto too_big = load_image_for_hashing(huge);
    ASSERT_FALSE(too_big);
    EXPECT_TRUE(too_big.error().starts_with("Cannot open image file \"" + huge + "\": ")) << too_big.error();
}

// One DNG (a TIFF-based RAW that the decoder recognises by content) under several names: the
// embedded 96 x 64 preview is used, except for ".nef" files, which develop the 64 x 48 sensor data.
TEST(LoadImageForHashing, RawFilesPreferTheEmbeddedImageExceptNef) {
    const pel_test::TempDir dir("pel_image_test_");
    const auto dng = pel_test::dng_bytes(pel_test::DngSpec{});
    struct Case {
        const char* name;
        uint32_t width;
    };
    // ".NEF" in capitals is treated like ".nef", since the extension check ignores case.
    const Case cases[] = {{"photo.CR2", 96}, {"photo.arw", 96}, {"photo.nef", 64}, {"photo.NEF", 64}};
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        write_file(path, dng);
        auto image = load_image_for_hashing(path.string());
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        // 96 is the width of the preview, and 64 that of the developed sensor data.
        EXPECT_EQ(image->width, c.width) << c.name;
    }
    // A preview the decoder fails on with a fatal code is dropped like any other failure: the
    // sensor data is developed, and no crash is reported.
    const fs::path damaged = dir / "damaged.cr2";
    // The damaged preview still yields an image: the developed 64-wide sensor data, and the call
    // succeeds.
    write_file(damaged, pel_test::dng_with_preview_beyond_end(pel_test::DngSpec{}));
    auto developed = load_image_for_hashing(damaged);
    ASSERT_TRUE(developed) << developed.error();
    EXPECT_EQ(developed->width, 64u);
    // The same bytes named as a photo the codecs read: the RAW decoder is never asked.
    write_file(dir / "photo.dng", dng);
    // Under the .dng name the codecs read the file, and it comes out 96 wide, the same width as
    // under the names that use the preview.
    auto as_tiff = load_image_for_hashing((dir / "photo.dng").string());
    ASSERT_TRUE(as_tiff) << as_tiff.error();
    EXPECT_EQ(as_tiff->width, 96u);
}

}  // namespace
}  // namespace quillet_core
