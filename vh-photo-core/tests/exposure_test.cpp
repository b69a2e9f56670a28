/*
 * Checks the exposure measures on small synthetic images. exposure_stats turns a grey image's
 * histogram into clip shares, mean, median, 99th percentile, entropy and bright share, with each
 * luma scaled by 255. highlight_stats sorts RGB pixels by how clipped they are and adds up blown
 * regions. blown_regions finds 8-connected clipped regions with their area, fill and the gradient
 * of the ring around them, and is_small_bright_spot uses these to leave small sharp spots out of
 * the blown share.
 */
#include "vh-photo-core/src/exposure.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "test_support/measure_images.h"

namespace vh_photo_core {
namespace {

using namespace pel_test;


// Makes a single row of the given values; an empty list gives a 0 × 0 image.
GrayImage gray_of(const std::vector<uint8_t>& values) {
    GrayImage img;
    img.width = uint32_t(values.size());
    img.height = values.empty() ? 0 : 1;
    img.pixels.assign(values.begin(), values.end());
    return img;
}

// kWhite is fully clipped, and kDark sits well below every highlight threshold the cases use.
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kDark{20, 20, 20};

TEST(ExposureStats, HistogramCases) {
    struct Case {
        std::string name;
        std::vector<uint8_t> pixels;
        ExposureStats expected;
    };
    std::vector<uint8_t> half(100, 0);
    std::fill(half.begin() + 50, half.end(), 255);
    std::vector<uint8_t> levels(256);
    for (int i = 0; i < 256; ++i) levels[size_t(i)] = uint8_t(i);
    // The field order is clip high, clip low, mean, entropy, median, p99, bright. The cases show
    // levels 250–255 as clipped high and 0–5 as clipped low (6 of 256 each), and 102 of the 256
    // levels as bright. Entropy is in bits: two equal halves give 1 and 256 levels give 8. The
    // median of {10, 20} is 10, the lowest level whose running count reaches ceil(0.5 × 2) = 1. An
    // empty image gives all zeros.
    const std::vector<Case> cases = {
        {"black", std::vector<uint8_t>(64, 0), {0, 1, 0, 0, 0, 0, 0}},
        {"two pixels", {10, 20}, {0, 0, 15.0 / 255, 1, 10.0 / 255, 20.0 / 255, 0}},
        {"half black, half white", half, {0.5, 0.5, 127.5 / 255, 1, 0, 1, 0.5}},
        // ceil(0.5 * 256) = 128 reached at level 127; ceil(0.99 * 256) = 254 at level 253.
        {"every level once", levels, {6.0 / 256, 6.0 / 256, 127.5 / 255, 8, 127.0 / 255, 253.0 / 255, 102.0 / 256}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        const ExposureStats s = exposure_stats(gray_of(c.pixels));
        EXPECT_DOUBLE_EQ(s.clip_high_share, c.expected.clip_high_share) << c.name;
        EXPECT_DOUBLE_EQ(s.clip_low_share, c.expected.clip_low_share) << c.name;
        EXPECT_DOUBLE_EQ(s.mean_luma, c.expected.mean_luma) << c.name;
        EXPECT_DOUBLE_EQ(s.luma_entropy, c.expected.luma_entropy) << c.name;
        EXPECT_DOUBLE_EQ(s.median_luma, c.expected.median_luma) << c.name;
        EXPECT_DOUBLE_EQ(s.p99_luma, c.expected.p99_luma) << c.name;
        EXPECT_DOUBLE_EQ(s.bright_share, c.expected.bright_share) << c.name;
    }
}

TEST(HighlightStats, ClassifiesEachPixelOnce) {
    struct Case {
        Rgb colour;
        double clipped, partly, near_white;
    };
    // The cases put the edges at 250 and 235. A pixel with every channel at least 250 is clipped,
    // and one with only some channels there is partly clipped. Otherwise a lowest channel of at
    // least 235 makes it near white (236 counts, 234 does not), so a pixel lands in at most one
    // share.
    const std::vector<Case> cases = {
        {{255, 255, 249}, 0, 1, 0}, {{250, 250, 250}, 1, 0, 0}, {{249, 250, 251}, 0, 1, 0},
        {{240, 236, 249}, 0, 0, 1}, {{240, 234, 249}, 0, 0, 0}, {{235, 235, 235}, 0, 0, 1},
        {{0, 0, 0}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const HighlightStats s = highlight_stats(rgb(4, 3, [&](uint32_t, uint32_t) { return c.colour; }));
        const std::string name = std::to_string(c.colour[0]) + "," + std::to_string(c.colour[1]) + "," +
                                 std::to_string(c.colour[2]);
        EXPECT_EQ(s.clipped_share, c.clipped) << name;
        EXPECT_EQ(s.partly_clipped_share, c.partly) << name;
        EXPECT_EQ(s.near_white_share, c.near_white) << name;
    }
}

TEST(HighlightStats, WhiteSkyIsOneBlownRegion) {
    // The top half of a 512 × 384 frame is white: one region that fills its bounding box and
    // covers 0.5 of the frame.
    const Image sky = rgb(512, 384, [](uint32_t, uint32_t y) { return y < 192 ? kWhite : kDark; });
    const auto regions = blown_regions(sky);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_DOUBLE_EQ(regions[0].area_share, 0.5);
    EXPECT_DOUBLE_EQ(regions[0].fill, 1.0);
    const HighlightStats s = highlight_stats(sky);
    EXPECT_DOUBLE_EQ(s.blown_share, 0.5);
    EXPECT_DOUBLE_EQ(s.largest_blown_share, 0.5);
    EXPECT_DOUBLE_EQ(s.clipped_share, 0.5);
}

TEST(HighlightStats, SmallSharpSpotIsLeftOutOfTheBlownShare) {
    auto square_on = [](Rgb background) {
        return rgb(512, 384, [=](uint32_t x, uint32_t y) {
            return (x >= 100 && x < 105 && y >= 200 && y < 205) ? kWhite : background;
        });
    };
    // A 5 × 5 white square covers 25 / 196608 ≈ 0.000127 of the frame with fill 1, and its sharp
    // edge against dark gives a ring gradient above 8. It is therefore a spot: it counts in
    // largest_blown_share but not in blown_share.
    const Image spot = square_on(kDark);
    const auto regions = blown_regions(spot);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_NEAR(regions[0].area_share, 0.000127, 1e-6);
    EXPECT_DOUBLE_EQ(regions[0].fill, 1.0);
    EXPECT_GT(regions[0].ring_gradient, 8.0);
    EXPECT_TRUE(is_small_bright_spot(regions[0]));
    HighlightStats s = highlight_stats(spot);
    EXPECT_EQ(s.blown_share, 0.0);
    EXPECT_DOUBLE_EQ(s.largest_blown_share, 25.0 / (512 * 384));

    // The same square on a bright, almost clipped surround has a soft ring: it is blown.
    const Image soft = square_on({249, 249, 249});
    ASSERT_EQ(blown_regions(soft).size(), 1u);
    EXPECT_LE(blown_regions(soft)[0].ring_gradient, 8.0);
    s = highlight_stats(soft);
    EXPECT_DOUBLE_EQ(s.blown_share, 25.0 / (512 * 384));

    // With a spot beside a sky, only the sky counts as blown.
    const Image both = rgb(512, 384, [](uint32_t x, uint32_t y) {
        return (y < 192 || (x >= 100 && x < 105 && y >= 300 && y < 305)) ? kWhite : kDark;
    });
    s = highlight_stats(both);
    EXPECT_DOUBLE_EQ(s.blown_share, 0.5);
    EXPECT_DOUBLE_EQ(s.largest_blown_share, 0.5);
}

TEST(HighlightStats, SpotRuleNeedsAllThreeConditions) {
    struct Case { BlownRegion region; bool spot; };
    // The thresholds, as the cases show them, are area_share below 0.0005, fill above 0.6 and
    // ring_gradient above 8, each strict. Failing any one of them makes the region count as blown.
    const std::vector<Case> cases = {
        {{0.0004, 0.7, 9}, true},  {{0.0005, 0.7, 9}, false}, {{0.0004, 0.6, 9}, false},
        {{0.0004, 0.7, 8}, false}, {{0.0004, 1.0, 100}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_small_bright_spot(c.region), c.spot)
            << c.region.area_share << " " << c.region.fill << " " << c.region.ring_gradient;
}

TEST(HighlightStats, RegionsAreEightConnectedInScanOrder) {
    // A diagonal line is one region of fill 1/10: sparse, so never a spot.
    const Image diagonal = rgb(40, 30, [](uint32_t x, uint32_t y) { return x == y + 5 && y < 10 ? kWhite : kDark; });
    auto regions = blown_regions(diagonal);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_DOUBLE_EQ(regions[0].fill, 0.1);
    EXPECT_DOUBLE_EQ(highlight_stats(diagonal).blown_share, 10.0 / 1200);

    // Two pixels apart are two regions, found top row first.
    const Image two = rgb(20, 20, [](uint32_t x, uint32_t y) {
        return (x == 15 && y == 2) || (x >= 2 && x < 6 && y >= 10 && y < 12) ? kWhite : kDark;
    });
    regions = blown_regions(two);
    ASSERT_EQ(regions.size(), 2u);
    // The single pixel on row 2 is found first (1 / 400), then the 4 × 2 block on rows 10–11 (8 /
    // 400).
    EXPECT_DOUBLE_EQ(regions[0].area_share, 1.0 / 400);
    EXPECT_DOUBLE_EQ(regions[1].area_share, 8.0 / 400);
}

TEST(HighlightStats, RingNeverUsesTheOutermostRowsAndColumns) {
    // A clipped corner pixel; its ring is (1..3, 1..3). A grey pixel at (2, 2) gives four ring
    // pixels a gradient of 50: 200 / 9.
    const Image corner = rgb(10, 10, [](uint32_t x, uint32_t y) {
        if (x == 0 && y == 0) return kWhite;
        if (x == 2 && y == 2) return Rgb{100, 100, 100};
        return Rgb{0, 0, 0};
    });
    // The 50 at each neighbour is half the step of 100 across it. (2, 2) itself, with equal
    // neighbours on every side, adds nothing.
    const auto regions = blown_regions(corner);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_DOUBLE_EQ(regions[0].ring_gradient, 200.0 / 9);

    // A one-pixel-high image has no ring row at all.
    const auto strip = blown_regions(rgb(50, 1, [](uint32_t x, uint32_t) { return x < 3 ? kWhite : kDark; }));
    ASSERT_EQ(strip.size(), 1u);
    // With no ring pixels the gradient is 0, not the result of dividing by zero.
    EXPECT_EQ(strip[0].ring_gradient, 0.0);
}

TEST(HighlightStats, NoClippedPixelsAndEmptyImages) {
    // An all-dark frame has no regions, so both blown shares are 0. A 0 × 0 frame gives zero
    // shares rather than dividing by zero.
    const HighlightStats dark = highlight_stats(rgb(30, 20, [](uint32_t, uint32_t) { return kDark; }));
    EXPECT_EQ(dark.blown_share, 0.0);
    EXPECT_EQ(dark.largest_blown_share, 0.0);
    const HighlightStats empty = highlight_stats(rgb(0, 0, [](uint32_t, uint32_t) { return kDark; }));
    EXPECT_EQ(empty.clipped_share, 0.0);
    EXPECT_EQ(empty.near_white_share, 0.0);
    // A whole white image is one region touching every border.
    const HighlightStats white = highlight_stats(rgb(7, 5, [](uint32_t, uint32_t) { return kWhite; }));
    EXPECT_EQ(white.blown_share, 1.0);
    EXPECT_EQ(white.largest_blown_share, 1.0);
}

}  // namespace
}  // namespace vh_photo_core
