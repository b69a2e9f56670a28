/*
 * Tests conversion of single pixels of each PixelLayout to 8-bit luminance, RGB and RGBA. It then
 * checks the vector luminance loops for Rgb8 and Rgba8, at every SIMD level, against an integer
 * formula and against the plain loops. one_pixel builds 1x1 images from typed samples, the table
 * tests read a single output pixel, and the LumaAtLevel tests walk widths around block boundaries.
 */
#include "imaging/convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imaging/convert_levels.h"
#include "test_support/simd_levels.h"

namespace {

using namespace pel_imaging;

// The tests of 8-bit luminance run at every level of its loops.
class LumaAtLevel : public pel_test::AtEachLevel<&detail::luma_simd> {};
// Registers the LumaAtLevel tests once for each level of detail::luma_simd, so every TEST_P below
// runs at each of them.
PEL_AT_EACH_LEVEL(LumaAtLevel, detail::luma_simd);

template <class T>
Image one_pixel(PixelLayout layout, std::initializer_list<T> samples) {
    // The buffer holds exactly one pixel, so callers pass one value of type T per channel, for
    // example three uint16_t for Rgb16.
    Image img{1, 1, layout, PixelBuffer(bytes_per_pixel(layout))};
    std::memcpy(img.data.data(), std::data(samples), samples.size() * sizeof(T));
    return img;
}

// Expected values follow the rounded fixed-point formula used further down: red 255 gives
// (255*13933 + 32768) >> 16 = 54. 16-bit grey 32896 (128 * 257) expects 128, float 0.5 expects 128
// (127.5 rounded up), and floats outside 0 to 1 clamp.
TEST(Convert, LumaOfEveryLayout) {
    using L = PixelLayout;
    const struct {
        const char* name;
        Image image;
        uint8_t luma;
    } cases[] = {
        {"rgb8 red", one_pixel<uint8_t>(L::Rgb8, {255, 0, 0}), 54},  // 0.2126 * 255 = 54.2
        {"rgb8 green", one_pixel<uint8_t>(L::Rgb8, {0, 255, 0}), 182},
        {"rgb8 blue", one_pixel<uint8_t>(L::Rgb8, {0, 0, 255}), 18},
        {"rgb8 white", one_pixel<uint8_t>(L::Rgb8, {255, 255, 255}), 255},
        {"rgba8 ignores alpha", one_pixel<uint8_t>(L::Rgba8, {100, 100, 100, 0}), 100},
        {"l8", one_pixel<uint8_t>(L::L8, {77}), 77},
        {"la8", one_pixel<uint8_t>(L::La8, {77, 3}), 77},
        {"l16", one_pixel<uint16_t>(L::L16, {65535}), 255},
        {"la16 mid", one_pixel<uint16_t>(L::La16, {32896, 0}), 128},
        {"rgb16 green", one_pixel<uint16_t>(L::Rgb16, {0, 65535, 0}), 182},
        {"rgba16 white", one_pixel<uint16_t>(L::Rgba16, {65535, 65535, 65535, 0}), 255},
        {"rgb32f white", one_pixel<float>(L::Rgb32F, {1.0f, 1.0f, 1.0f}), 255},
        {"rgb32f over range clamps", one_pixel<float>(L::Rgb32F, {4.0f, 4.0f, 4.0f}), 255},
        {"rgba32f negative clamps", one_pixel<float>(L::Rgba32F, {-1.0f, -1.0f, -1.0f, 1.0f}), 0},
        {"rgb32f half", one_pixel<float>(L::Rgb32F, {0.5f, 0.5f, 0.5f}), 128},
    };
    // ASSERT_EQ stops the case on a wrong size before pixels[0] is read.
    for (const auto& c : cases) {
        const GrayImage g = to_luma8(c.image);
        ASSERT_EQ(g.pixels.size(), 1u);
        EXPECT_EQ(g.pixels[0], c.luma) << c.name;
    }
}

// 16-bit samples are expected divided by 257, so 514 gives 2 and 65535 gives 255. Grey layouts
// repeat the grey into R, G and B, and layouts without alpha get 255 as their fourth byte.
TEST(Convert, RgbAndRgbaOfEveryLayout) {
    using L = PixelLayout;
    const struct {
        Image image;
        uint8_t rgba[4];
    } cases[] = {
        {one_pixel<uint8_t>(L::L8, {9}), {9, 9, 9, 255}},
        {one_pixel<uint8_t>(L::La8, {9, 7}), {9, 9, 9, 7}},
        {one_pixel<uint8_t>(L::Rgb8, {1, 2, 3}), {1, 2, 3, 255}},
        {one_pixel<uint8_t>(L::Rgba8, {1, 2, 3, 4}), {1, 2, 3, 4}},
        {one_pixel<uint16_t>(L::L16, {257 * 9}), {9, 9, 9, 255}},
        {one_pixel<uint16_t>(L::La16, {257 * 9, 257 * 7}), {9, 9, 9, 7}},
        {one_pixel<uint16_t>(L::Rgb16, {257, 514, 65535}), {1, 2, 255, 255}},
        {one_pixel<uint16_t>(L::Rgba16, {257, 514, 771, 0}), {1, 2, 3, 0}},
        {one_pixel<float>(L::Rgb32F, {0.0f, 0.5f, 1.0f}), {0, 128, 255, 255}},
        {one_pixel<float>(L::Rgba32F, {0.0f, 0.5f, 1.0f, 0.0f}), {0, 128, 255, 0}},
    };
    for (const auto& c : cases) {
        const Image rgb = to_rgb8(c.image), rgba = to_rgba8(c.image);
        ASSERT_EQ(rgb.layout, L::Rgb8);
        ASSERT_EQ(rgba.layout, L::Rgba8);
        // The RGB result is compared with only the first three of the expected RGBA bytes.
        EXPECT_EQ(std::memcmp(rgb.data.data(), c.rgba, 3), 0) << "layout " << int(c.image.layout);
        EXPECT_EQ(std::memcmp(rgba.data.data(), c.rgba, 4), 0) << "layout " << int(c.image.layout);
    }
}

// The 8-bit layouts go through a vector path in blocks with a scalar remainder; every width
// from 1 up, and a long row, must give the rounded fixed-point sum exactly.
TEST_P(LumaAtLevel, EightBitLumaIsTheRoundedFixedPointSumAtEveryWidth) {
    std::mt19937 rng(11);
    for (PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::Rgba8}) {
        const unsigned ch = channel_count(layout);
        // Widths sit just below, at and past 16 and 32, so full blocks and remainders of one to
        // three pixels are both taken.
        for (uint32_t w : {1u, 2u, 15u, 16u, 17u, 18u, 19u, 33u, 34u, 35u, 4001u}) {
            Image img{w, 3, layout, PixelBuffer(size_t(w) * 3 * ch)};
            // Bright bytes as well as random ones: the largest sums must not overflow a lane.
            for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = i % 5 == 0 ? uint8_t(255) : uint8_t(rng());
            const GrayImage g = to_luma8(img);
            ASSERT_EQ(g.pixels.size(), size_t(w) * 3);
            for (size_t i = 0; i < g.pixels.size(); ++i) {
                // Only R, G and B feed the sum; stepping by ch skips the alpha byte of each Rgba8
                // pixel.
                const uint32_t r = img.data[i * ch], gr = img.data[i * ch + 1], b = img.data[i * ch + 2];
                // The three weights sum to 65536, and 32768 is half of that, so this rounds to
                // nearest. White gives (255*65536 + 32768) >> 16 = 255, never 256.
                const auto expected = uint8_t((r * 13933 + gr * 46871 + b * 4732 + 32768) >> 16);
                ASSERT_EQ(g.pixels[i], expected) << "layout " << int(layout) << " width " << w << " pixel " << i;
            }
        }
    }
}

// Every length from 1 to past two blocks of the widest loop, so that each remainder is taken,
// and a long row; the last pixel ends the buffer, so the sanitizers would see a load past it.
TEST_P(LumaAtLevel, ResultsAreThePlainLoopsToTheBit) {
    std::mt19937 rng(12);
    for (PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::Rgba8}) {
        std::vector<uint32_t> widths;
        for (uint32_t w = 1; w <= 70; ++w) widths.push_back(w);
        // A long row with an odd width, so a remainder is also left after many full blocks.
        widths.push_back(100003);
        for (uint32_t w : widths) {
            Image img{w, 1, layout, PixelBuffer(size_t(w) * channel_count(layout))};
            for (uint8_t& b : img.data) b = uint8_t(rng());
            // at_plain runs the conversion on the plain loops, giving the reference that the
            // current level must match byte for byte.
            const GrayImage expected = at_plain([&] { return to_luma8(img); });
            ASSERT_EQ(to_luma8(img).pixels, expected.pixels) << "layout " << int(layout) << " width " << w;
        }
    }
}

}  // namespace
