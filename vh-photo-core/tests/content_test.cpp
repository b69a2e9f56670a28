#include "vh-photo-core/src/content.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support/measure_images.h"
#include "test_support/simd_levels.h"
#include "vh-photo-core/src/content_levels.h"

namespace vh_photo_core {
namespace {

using namespace pel_test;

// The tests of the plain share run at every level of its row loop.
class FlatContentAtLevel : public AtEachLevel<&detail::plain_share_simd> {};
PEL_AT_EACH_LEVEL(FlatContentAtLevel, detail::plain_share_simd);

TEST_P(FlatContentAtLevel, PlainShareAndThreshold) {
    struct Case {
        std::string name;
        GrayImage image;
        double share;
        bool flat;
    };
    // 11 x 3 samples x = 1, 3, 5, 7, 9 of row 1; a bright right neighbour spoils a sample.
    auto spoiled = [](std::initializer_list<uint32_t> xs) {
        return gray(11, 3, [=](uint32_t x, uint32_t y) {
            for (uint32_t s : xs)
                if (y == 1 && x == s + 1) return 50;
            return 0;
        });
    };
    const Case cases[] = {
        {"uniform grey", gray(64, 48, [](uint32_t, uint32_t) { return 128; }), 1.0, true},
        {"steps of 1 are plain", gray(64, 48, [](uint32_t x, uint32_t y) { return (x + y) % 2; }), 1.0, true},
        {"steps of 2 are not", gray(64, 48, [](uint32_t x, uint32_t) { return 2 * (x % 2); }), 0.0, false},
        {"downward step counts", gray(64, 48, [](uint32_t, uint32_t y) { return 9 * (y % 2); }), 0.0, false},
        {"3 of 5 plain is flat", spoiled({1, 3}), 0.6, true},
        {"2 of 5 plain is not", spoiled({1, 3, 5}), 0.4, false},
        {"the first row and column are never sampled", gray(5, 5, [](uint32_t x, uint32_t y) {
             return x == 0 || y == 0 ? 200 : 0; }), 1.0, true},
        {"the last column is a neighbour", gray(5, 5, [](uint32_t x, uint32_t) { return x == 4 ? 200 : 0; }), 0.5, false},
        {"3 x 3 has one sample", gray(3, 3, [](uint32_t, uint32_t) { return 0; }), 1.0, true},
        {"2 x 100 is too narrow", gray(2, 100, [](uint32_t, uint32_t) { return 0; }), 0.0, false},
        {"100 x 2 is too low", gray(100, 2, [](uint32_t, uint32_t) { return 0; }), 0.0, false},
        {"empty", GrayImage{}, 0.0, false},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(plain_share(c.image), c.share) << c.name;
        EXPECT_EQ(is_flat_content(c.image, false), c.flat) << c.name;
    }
}

TEST_P(FlatContentAtLevel, PlainShareCountsEveryVisitedPixelAtEveryWidth) {
    // Wide rows go through a sixteen-column path with a remainder; small random steps of 0 to 3
    // make about half the pixels plain, and each width must give the per-pixel count exactly.
    std::mt19937 rng(4);
    for (uint32_t w : {3u, 16u, 17u, 18u, 19u, 33u, 34u, 35u, 50u, 1001u}) {
        const GrayImage img = gray(w, 9, [&](uint32_t, uint32_t) { return double(100 + rng() % 4); });
        uint64_t plain = 0, visited = 0;
        for (uint32_t y = 1; y + 1 < img.height; y += 2)
            for (uint32_t x = 1; x + 1 < w; x += 2) {
                const int v = img.at(x, y);
                plain += std::abs(v - img.at(x + 1, y)) < 2 && std::abs(v - img.at(x, y + 1)) < 2;
                ++visited;
            }
        EXPECT_DOUBLE_EQ(plain_share(img), double(plain) / double(visited)) << "width " << w;
    }
}

// Every level gives the plain loop's share: every width up to past four blocks, odd and even
// heights, and a wide image of plain and busy stripes.
TEST_P(FlatContentAtLevel, ShareIsThePlainLoopsToTheBit) {
    std::mt19937 rng(8);
    for (uint32_t h : {3u, 4u, 9u})
        for (uint32_t w = 3; w <= 70; ++w) {
            const GrayImage img = gray(w, h, [&](uint32_t, uint32_t) { return double(100 + rng() % 3); });
            EXPECT_EQ(plain_share(img), at_plain([&] { return plain_share(img); })) << w << "x" << h;
        }
    const GrayImage stripes = gray(1999, 41, [&](uint32_t x, uint32_t) { return x % 200 < 120 ? 50.0 : double(rng() % 256); });
    EXPECT_EQ(plain_share(stripes), at_plain([&] { return plain_share(stripes); }));
    EXPECT_EQ(is_flat_content(stripes, false), at_plain([&] { return is_flat_content(stripes, false); }));
}

TEST(FlatContent, APhotoNamingACameraIsNeverFlat) {
    const GrayImage grey = gray(64, 48, [](uint32_t, uint32_t) { return 128; });
    EXPECT_TRUE(is_flat_content(grey, false));
    EXPECT_FALSE(is_flat_content(grey, true));
}

}  // namespace
}  // namespace vh_photo_core
