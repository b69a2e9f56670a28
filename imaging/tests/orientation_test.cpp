/*
 * Checks the rotations, mirrors and EXIF orientation mapping on a 2 x 3 gray image whose pixels
 * are numbered in reading order, so each expected buffer shows where every source pixel lands. A
 * second test runs every pixel layout to show multi-byte pixels move whole. It also checks that
 * compositions undo each other. Empty images must only swap their width and height.
 */
#include "imaging/orientation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support/images.h"

namespace {

using namespace pel_imaging;

// 2 wide, 3 tall, pixels marked 1..6 in reading order:
//   1 2
//   3 4
//   5 6
GrayImage marked() { return GrayImage{2, 3, PixelBuffer{1, 2, 3, 4, 5, 6}}; }

TEST(Orientation, QuarterTurnsAndMirrorsOfAMarkedImage) {
    struct Case {
        const char* name;
        GrayImage (*op)(GrayImage);
        uint32_t w, h;
        PixelBuffer expected;
    };
    // rotate90 turns clockwise: its first output row is the left column read bottom-up (5, 3, 1),
    // and rotate270 gives the mirror of that.
    const Case cases[] = {
        {"rotate90", rotate90, 3, 2, {5, 3, 1, 6, 4, 2}},
        {"rotate180", rotate180, 2, 3, {6, 5, 4, 3, 2, 1}},
        {"rotate270", rotate270, 3, 2, {2, 4, 6, 1, 3, 5}},
        {"flip_horizontal", flip_horizontal, 2, 3, {2, 1, 4, 3, 6, 5}},
        {"flip_vertical", flip_vertical, 2, 3, {5, 6, 3, 4, 1, 2}},
    };
    for (const Case& c : cases) {
        const GrayImage out = c.op(marked());
        EXPECT_EQ(out.width, c.w) << c.name;
        EXPECT_EQ(out.height, c.h) << c.name;
        EXPECT_EQ(out.pixels, c.expected) << c.name;
    }
}

TEST(Orientation, EveryLayoutMovesWholePixels) {
    // Each enumerator value from 0 through Rgba32F is tried as a layout.
    for (int l = 0; l <= int(PixelLayout::Rgba32F); ++l) {
        const PixelLayout layout = PixelLayout(l);
        const Image src = pel_test::pattern(5, 3, layout);
        const unsigned bpp = bytes_per_pixel(layout);
        const Image r = rotate90(src);
        ASSERT_EQ(r.width, 3u);
        ASSERT_EQ(r.height, 5u);
        ASSERT_EQ(r.layout, layout);
        // Source (x, y) lands at (h-1-y, x).
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 5; ++x)
                ASSERT_EQ(std::memcmp(&r.data[(size_t(x) * 3 + (2 - y)) * bpp], &src.data[(size_t(y) * 5 + x) * bpp], bpp), 0)
                    << "layout " << l;
        // Four quarter turns, two half turns and double mirrors are the identity.
        EXPECT_EQ(rotate90(rotate90(rotate90(rotate90(src)))).data, src.data);
        EXPECT_EQ(rotate270(rotate90(src)).data, src.data);
        EXPECT_EQ(rotate180(rotate180(src)).data, src.data);
        EXPECT_EQ(flip_horizontal(flip_horizontal(src)).data, src.data);
        EXPECT_EQ(flip_vertical(flip_vertical(src)).data, src.data);
        // A half turn must equal a horizontal mirror followed by a vertical one.
        EXPECT_EQ(rotate180(src).data, flip_vertical(flip_horizontal(src)).data);
    }
}

TEST(Orientation, EmptyImagesSwapTheirSizeOnly) {
    // A 0 x 7 image has no data to move, and its rotation must come out 7 x 0.
    const Image r = rotate90(Image{0, 7, PixelLayout::Rgb8, {}});
    EXPECT_EQ(r.width, 7u);
    EXPECT_EQ(r.height, 0u);
}

// The eight EXIF values on the marked 2 x 3 image; anything else leaves it alone.
TEST(Orientation, ExifValuesTurnTheImageUpright) {
    struct Case {
        uint32_t value;
        uint32_t w, h;
        PixelBuffer expected;
    };
    // Values 2, 3 and 4 match the horizontal mirror, half turn and vertical mirror, and 6 and 8
    // match rotate90 and rotate270. Transpose (5) reads the left column top-down as the first row,
    // and transverse (7) gives the opposite. 0, 9 and 65538 leave the image untouched.
    const Case cases[] = {
        {1, 2, 3, {1, 2, 3, 4, 5, 6}},
        {2, 2, 3, {2, 1, 4, 3, 6, 5}},
        {3, 2, 3, {6, 5, 4, 3, 2, 1}},
        {4, 2, 3, {5, 6, 3, 4, 1, 2}},
        {5, 3, 2, {1, 3, 5, 2, 4, 6}},  // transpose
        {6, 3, 2, {5, 3, 1, 6, 4, 2}},
        {7, 3, 2, {6, 4, 2, 5, 3, 1}},  // transverse
        {8, 3, 2, {2, 4, 6, 1, 3, 5}},
        {0, 2, 3, {1, 2, 3, 4, 5, 6}},
        {9, 2, 3, {1, 2, 3, 4, 5, 6}},
        {65538, 2, 3, {1, 2, 3, 4, 5, 6}},  // not read as 2 through a narrower type
    };
    for (const Case& c : cases) {
        const GrayImage g = marked();
        // L8 has one byte per pixel, so the gray buffer serves unchanged as the image data.
        const Image out = apply_exif_orientation(Image{g.width, g.height, PixelLayout::L8, g.pixels}, c.value);
        EXPECT_EQ(out.width, c.w) << c.value;
        EXPECT_EQ(out.height, c.h) << c.value;
        EXPECT_EQ(out.layout, PixelLayout::L8) << c.value;
        EXPECT_EQ(out.data, c.expected) << c.value;
    }
}

}  // namespace
