#include "vh-photo-core/src/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "test_support/measure_images.h"

namespace vh_photo_core {
namespace {

using namespace pel_test;

uint8_t stripe(uint32_t t) {
    return uint8_t(std::lround(127.5 + 100 * std::sin(2 * std::numbers::pi * t / 8.0)));
}

TEST(MotionEstimate, DegenerateImagesHaveNoAnisotropy) {
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 0}, {5, 0}, {256, 256}, {1, 1}, {300, 2}}) {
        const MotionEstimate m = motion_estimate(gray(w, h, [](uint32_t, uint32_t) { return 0; }));
        EXPECT_EQ(m.anisotropy, 0.0) << w << "x" << h;
        EXPECT_FALSE(m.direction.has_value()) << w << "x" << h;
    }
}

TEST(MotionEstimate, StripesConcentrateThePowerInOneDirection) {
    // Brightness varying along x only: the power lies on the fx axis, bins 0 and 35.
    const MotionEstimate vertical = motion_estimate(gray(256, 256, [](uint32_t x, uint32_t) { return stripe(x); }));
    EXPECT_GT(vertical.anisotropy, 0.95);
    ASSERT_TRUE(vertical.direction.has_value());
    EXPECT_GT(*vertical.direction, 2.5);
    EXPECT_LT(*vertical.direction, 177.5);

    const MotionEstimate horizontal = motion_estimate(gray(256, 256, [](uint32_t, uint32_t y) { return stripe(y); }));
    EXPECT_GT(horizontal.anisotropy, 0.95);
    ASSERT_TRUE(horizontal.direction.has_value());
}

TEST(MotionEstimate, NoiseSpreadsThePowerEvenly) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> value(0, 255);
    const MotionEstimate m = motion_estimate(gray(256, 256, [&](uint32_t, uint32_t) { return value(rng); }));
    EXPECT_LT(m.anisotropy, 0.2);
    EXPECT_FALSE(m.direction.has_value());
}

TEST(MotionEstimate, HorizontalSmearIsDetectedAcrossItsDirection) {
    // Noise averaged along x over 15 pixels: detail survives only across the smear, so the
    // weakest direction is that of the x frequencies, near 0 or 180 degrees.
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> value(0, 255);
    const GrayImage noise = gray(300, 256, [&](uint32_t, uint32_t) { return value(rng); });
    const GrayImage smeared = gray(256, 256, [&](uint32_t x, uint32_t y) {
        int sum = 0;
        for (uint32_t k = 0; k < 15; ++k) sum += noise.at(x + k, y);
        return sum / 15;
    });
    const MotionEstimate m = motion_estimate(smeared);
    EXPECT_GT(m.anisotropy, 0.5);
    ASSERT_TRUE(m.direction.has_value());
    EXPECT_TRUE(*m.direction < 30 || *m.direction > 150) << *m.direction;
}

TEST(MotionSquare, CutsTheCentreSquare) {
    struct Case { uint32_t w, h, first, last; bool columns; };
    // Outside the centre square the image is white; inside it is black.
    const Case cases[] = {{4000, 3000, 500, 3499, true}, {100, 80, 10, 89, true}, {80, 100, 10, 89, false},
                          {257, 256, 0, 255, true}};
    for (const auto& c : cases) {
        const GrayImage img = gray(c.w, c.h, [&](uint32_t x, uint32_t y) {
            const uint32_t t = c.columns ? x : y;
            return t >= c.first && t <= c.last ? 0 : 255;
        });
        const GrayImage square = motion_square(img);
        ASSERT_EQ(square.width, kMotionSquare);
        ASSERT_EQ(square.height, kMotionSquare);
        EXPECT_EQ(*std::max_element(square.pixels.begin(), square.pixels.end()), 0) << c.w << "x" << c.h;
    }
    // A square of the right size is used as it is.
    const GrayImage exact = gray(256, 256, [](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % 256; });
    EXPECT_EQ(motion_square(exact).pixels, exact.pixels);
}

TEST(MotionFromBinMeans, ThresholdAndTies) {
    std::array<double, 36> means;
    means.fill(1.5);
    for (size_t b : {7, 3, 20, 30, 11}) means[b] = 1.0;  // five weakest: the fifth smallest is 1.0
    // (1.5 - 1) / (1.5 + 1) = 0.2 exactly: no direction.
    MotionEstimate m = motion_from_bin_means(means);
    EXPECT_DOUBLE_EQ(m.anisotropy, 0.2);
    EXPECT_FALSE(m.direction.has_value());

    means.fill(1.6);
    for (size_t b : {7, 3, 20, 30, 11}) means[b] = 1.0;
    means[20] = 0.5;
    means[3] = 0.5;  // ties for the weakest go to the lowest bin
    m = motion_from_bin_means(means);
    EXPECT_GT(m.anisotropy, 0.2);
    ASSERT_TRUE(m.direction.has_value());
    EXPECT_DOUBLE_EQ(*m.direction, 17.5);

    means.fill(0.0);
    m = motion_from_bin_means(means);
    EXPECT_EQ(m.anisotropy, 0.0);
    EXPECT_FALSE(m.direction.has_value());

    // One strong bin: the fifth largest is still 0. Five strong bins: anisotropy 1, and the
    // weakest bin is the first empty one.
    means[10] = 5;
    m = motion_from_bin_means(means);
    EXPECT_EQ(m.anisotropy, 0.0);  // hi = the fifth largest = 0 too
    means[0] = means[1] = means[2] = means[3] = 5;
    m = motion_from_bin_means(means);
    EXPECT_EQ(m.anisotropy, 1.0);
    EXPECT_DOUBLE_EQ(*m.direction, 22.5);
}

}  // namespace
}  // namespace vh_photo_core
