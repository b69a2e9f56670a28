#include "vh-photo-core/src/sharpness.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support/measure_images.h"
#include "test_support/simd_levels.h"
#include "vh-photo-core/src/sharpness_levels.h"

namespace vh_photo_core {
namespace {

using namespace pel_test;

// The tests of the full-image edge scan run at every level of its loops.
class EdgesAtLevel : public AtEachLevel<&detail::edge_simd> {};
PEL_AT_EACH_LEVEL(EdgesAtLevel, detail::edge_simd);

std::vector<uint8_t> line_of(std::initializer_list<std::vector<int>> parts) {
    std::vector<uint8_t> line;
    for (const auto& part : parts)
        for (int v : part) line.push_back(uint8_t(v));
    return line;
}

std::vector<int> repeat(int value, int count) { return std::vector<int>(size_t(count), value); }

std::vector<int> ramp(int from, int to, int step) {
    std::vector<int> r;
    for (int v = from; step > 0 ? v <= to : v >= to; v += step) r.push_back(v);
    return r;
}

std::vector<double> widths_of(const std::vector<uint8_t>& line) {
    std::vector<double> widths;
    edge_widths(line.data(), line.size(), widths);
    return widths;
}

struct LineCase {
    std::string name;
    std::vector<uint8_t> line;
    std::vector<double> widths;
};

TEST(EdgeWidths, LinesGiveTheirWidthsInOrder) {
    const std::vector<LineCase> cases = {
        {"length 4 is too short", line_of({{0, 0, 255, 255}}), {}},
        {"length 5 tests j = 2 only", line_of({{0, 0, 0, 0, 255}}), {}},
        {"length 5 edge at j = 2", line_of({{0, 0, 0, 255, 255}}), {1}},
        {"sharp step found once", line_of({repeat(0, 4), repeat(255, 4)}), {1}},
        {"falling step", line_of({repeat(255, 4), repeat(0, 4)}), {1}},
        {"straight ramp found at its first pixel", line_of({repeat(0, 5), ramp(20, 200, 20), repeat(200, 5)}), {10}},
        {"contrast 30 is too weak", line_of({repeat(100, 5), repeat(130, 5)}), {}},
        {"contrast exactly 40 counts", line_of({repeat(100, 5), repeat(140, 5)}), {1}},
        {"two maxima on one ramp give two widths",
         line_of({repeat(0, 5), {10, 30, 50, 60, 70, 90, 110, 120}, repeat(120, 5)}), {8, 8}},
        {"walk stops after 40 steps", line_of({repeat(0, 5), ramp(2, 200, 2), repeat(200, 5)}), {41}},
        {"falling walk stops after 40 steps", line_of({repeat(200, 5), ramp(198, 0, -2), repeat(0, 5)}), {41}},
        {"difference under 3 is no edge", line_of({{0, 0, 0, 1, 2, 3, 4, 5, 5, 5}}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(widths_of(c.line), c.widths) << c.name;
}

TEST(EdgeWidths, AppendsToTheGivenList) {
    std::vector<double> widths = {7};
    const auto line = line_of({repeat(0, 4), repeat(255, 4)});
    edge_widths(line.data(), line.size(), widths);
    EXPECT_EQ(widths, (std::vector<double>{7, 1}));
}

TEST(MedianOf, TakesTheUpperMiddleAndLeavesTheListAlone) {
    const std::vector<std::pair<std::vector<double>, double>> cases = {
        {{5}, 5}, {{1, 2, 3, 4}, 3}, {{4, 1, 3, 2}, 3}, {{3, 1, 2}, 2}, {{2, 2, 9, 9, 9, 1}, 9}};
    for (const auto& [values, expected] : cases) {
        const std::vector<double> before = values;
        EXPECT_EQ(median_of(values), expected);
        EXPECT_EQ(values, before);
    }
}

TEST_P(EdgesAtLevel, MedianNeedsTwentyFourWidthsAndFiveByFive) {
    // Each row holds one sharp step; the columns are constant and add nothing.
    auto rows_with_step = [](uint32_t h) {
        return gray(8, h, [](uint32_t x, uint32_t) { return x < 4 ? 0 : 255; });
    };
    EXPECT_FALSE(edge_width_median(rows_with_step(23)).has_value());
    EXPECT_EQ(edge_width_median(rows_with_step(24)), 1.0);
    EXPECT_FALSE(edge_width_median(gray(4, 400, [](uint32_t, uint32_t y) { return y % 8 < 4 ? 0 : 255; })));
    EXPECT_FALSE(edge_width_median(gray(400, 4, [](uint32_t x, uint32_t) { return x % 8 < 4 ? 0 : 255; })));
    EXPECT_FALSE(edge_width_median(GrayImage{}));
}

// The full-image pass must count exactly what edge_widths finds on every row and column.
void expect_counts_of_every_line(const GrayImage& img, const std::string& name) {
    std::vector<double> widths;
    for (uint32_t y = 0; y < img.height; ++y) edge_widths(img.pixels.data() + size_t(y) * img.width, img.width, widths);
    std::vector<uint8_t> column(img.height);
    for (uint32_t x = 0; x < img.width; ++x) {
        for (uint32_t y = 0; y < img.height; ++y) column[y] = img.at(x, y);
        edge_widths(column.data(), column.size(), widths);
    }
    EdgeWidthCounts expected{};
    for (double width : widths) ++expected[size_t(width)];
    EXPECT_EQ(edge_width_counts(img), expected) << name;
    EXPECT_EQ(edge_width_median(img), widths.size() >= 24 ? std::optional<double>(median_of(widths)) : std::nullopt)
        << name;
}

TEST_P(EdgesAtLevel, CountsHoldTheWidthsOfEveryRowAndColumn) {
    // Blurred blobs and ramps of several slopes over noise of several strengths; sizes around
    // the column block of 64 and the 16-pixel step chunks, and lines shorter than the walk.
    struct Shape { uint32_t w, h; double noise; };
    const Shape shapes[] = {{150, 97, 4}, {64, 64, 0}, {65, 130, 1}, {300, 7, 2.5}, {17, 200, 8},
                            {5, 5, 0}, {31, 33, 30}, {1000, 40, 1.5}};
    unsigned seed = 1;
    for (const auto& s : shapes) {
        std::mt19937 rng(seed++);
        std::normal_distribution<double> noise(0, s.noise);
        const GrayImage img = gray(s.w, s.h, [&](uint32_t x, uint32_t y) {
            const double r = std::hypot(double(x) - s.w / 2.0, double(y) - s.h / 2.0);
            const double blob = 200.0 / (1.0 + std::exp((r - s.w / 4.0) / (1.0 + (x + y) % 7)));
            const double ramp = (x % 90 < 45 ? x % 90 : 90 - x % 90) * (1 + y % 4);
            return std::clamp(blob + 0.5 * ramp + 20 + noise(rng), 0.0, 255.0);
        });
        expect_counts_of_every_line(img, std::to_string(s.w) + "x" + std::to_string(s.h));
    }
}

TEST_P(EdgesAtLevel, CountsEdgesAtTheContrastLimitInPlainSurroundings) {
    // Plain areas are passed over when they cannot hold a counted edge, so edges of just 40
    // levels (counted) and 39 (not) in flat surroundings, at every position of a line and up to
    // its ends, must still be found exactly.
    const GrayImage steps = gray(203, 170, [](uint32_t x, uint32_t y) {
        return 100.0 + (x >= y ? (y % 2 ? 40 : 39) : 0);
    });
    expect_counts_of_every_line(steps, "steps of 39 and 40 levels");
    // Ramps of one level per pixel, longer than a walk, that end in a kink: the centre sits at
    // the kink and its walk goes the full 40 pixels down the ramp, whose far end alone makes
    // the contrast.
    const GrayImage ramps = gray(260, 90, [](uint32_t x, uint32_t y) {
        const uint32_t k = (x + 7 * y) % 130;
        return 30.0 + (k <= 60 ? k : 63);
    });
    expect_counts_of_every_line(ramps, "ramps of one level per pixel");
}

// Every level counts what the plain loops count: lines shorter than a block, a pixel past one,
// columns around the 16-column tiles, photo-like content and pure noise.
TEST_P(EdgesAtLevel, CountsAreThePlainLoopsToTheBit) {
    struct Shape { uint32_t w, h; double noise; };
    const Shape shapes[] = {{5, 5, 3}, {5, 300, 2}, {300, 5, 2}, {33, 35, 6}, {34, 16, 1}, {36, 17, 40},
                            {64, 64, 0}, {66, 34, 25}, {79, 81, 4}, {97, 98, 8}, {128, 47, 12}, {257, 130, 2}};
    unsigned seed = 30;
    for (const auto& s : shapes) {
        std::mt19937 rng(seed++);
        std::normal_distribution<double> noise(0, s.noise);
        const GrayImage img = gray(s.w, s.h, [&](uint32_t x, uint32_t y) {
            const double steps = ((x / 9 + y / 13) % 3) * 60.0;
            const double ramp = (x + 2 * y) % 50 < 25 ? ((x + 2 * y) % 50) * 4.0 : 0.0;
            return std::clamp(40.0 + steps + ramp + noise(rng), 0.0, 255.0);
        });
        const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h);
        const EdgeWidthCounts expected = at_plain([&] { return edge_width_counts(img); });
        EXPECT_EQ(edge_width_counts(img), expected) << name;
        EXPECT_EQ(edge_width_median(img), at_plain([&] { return edge_width_median(img); })) << name;
    }
}

TEST(GridGradientEnergy, StepEdgeFillsTwoCellColumns) {
    // A vertical step at x = 32 of a 64 x 64 image: columns 31 and 32 carry Gx = 4 * 255 in
    // cell columns 3 and 4; each of those cells has one energetic column out of eight.
    const GrayImage img = gray(64, 64, [](uint32_t x, uint32_t) { return x < 32 ? 0 : 255; });
    const GridEnergy grid = grid_gradient_energy(img);
    ASSERT_EQ(grid.cell_means.size(), 64u);
    const double energetic = 1020.0 * 1020.0 / 8.0;
    for (size_t cell = 0; cell < 64; ++cell)
        EXPECT_DOUBLE_EQ(grid.cell_means[cell], (cell % 8 == 3 || cell % 8 == 4) ? energetic : 0.0) << cell;
    EXPECT_DOUBLE_EQ(grid.top_cell_energy, energetic);
    EXPECT_DOUBLE_EQ(active_cell_share(grid), 16.0 / 64.0);
}

TEST(GridGradientEnergy, CellMeansOfEveryPixelAtAwkwardSizes) {
    // Every interior pixel's squared Sobel gradient into the cell min(7, 8x / w), min(7, 8y / h):
    // sizes that leave cells empty, uneven or one pixel wide.
    std::mt19937 rng(5);
    for (auto [w, h] : {std::pair{3u, 9u}, {9u, 3u}, {10u, 10u}, {17u, 23u}, {100u, 6u}, {1024u, 11u}, {1023u, 9u}}) {
        const GrayImage img = gray(w, h, [&](uint32_t, uint32_t) { return double(rng() % 256); });
        std::array<double, 64> sums{}, counts{};
        for (uint32_t y = 1; y + 1 < h; ++y)
            for (uint32_t x = 1; x + 1 < w; ++x) {
                auto at = [&](int dx, int dy) { return double(img.at(x + dx, y + dy)); };
                const double gx = (at(1, -1) + 2 * at(1, 0) + at(1, 1)) - (at(-1, -1) + 2 * at(-1, 0) + at(-1, 1));
                const double gy = (at(-1, 1) + 2 * at(0, 1) + at(1, 1)) - (at(-1, -1) + 2 * at(0, -1) + at(1, -1));
                const size_t cell = std::min<size_t>(7, 8 * y / h) * 8 + std::min<size_t>(7, 8 * x / w);
                sums[cell] += gx * gx + gy * gy;
                ++counts[cell];
            }
        std::vector<double> expected;
        for (size_t cell = 0; cell < 64; ++cell)
            if (counts[cell] > 0) expected.push_back(sums[cell] / counts[cell]);
        EXPECT_EQ(grid_gradient_energy(img).cell_means, expected) << w << "x" << h;
    }
}

TEST(GridGradientEnergy, ThreeByThreeHasOneCellAndOneResponse) {
    const GrayImage img = gray(3, 3, [](uint32_t x, uint32_t y) { return 10 * x + 40 * y; });
    const GridEnergy grid = grid_gradient_energy(img);
    ASSERT_EQ(grid.cell_means.size(), 1u);
    // Gx = 4 * 20 = 80, Gy = 4 * 80 = 320.
    EXPECT_DOUBLE_EQ(grid.top_cell_energy, 80.0 * 80.0 + 320.0 * 320.0);
    EXPECT_DOUBLE_EQ(active_cell_share(grid), 1.0);
    // A plane has no second derivative.
    EXPECT_DOUBLE_EQ(estimate_noise_sigma(img), 0.0);
    const GrayImage dot = gray(3, 3, [](uint32_t x, uint32_t y) { return x == 1 && y == 1 ? 6 : 0; });
    EXPECT_DOUBLE_EQ(estimate_noise_sigma(dot), 24 * 1.4826 / 6.0);
}

TEST(GridGradientEnergy, TopEnergyAveragesTheFourStrongestCells) {
    // Cells with one bright dot each, of rising brightness; the four brightest dominate.
    const GrayImage img = gray(64, 64, [](uint32_t x, uint32_t y) {
        if (x % 8 == 4 && y % 8 == 4) return int(((y / 8) * 8 + x / 8) * 4);
        return 0;
    });
    const GridEnergy grid = grid_gradient_energy(img);
    std::vector<double> sorted = grid.cell_means;
    std::sort(sorted.rbegin(), sorted.rend());
    EXPECT_DOUBLE_EQ(grid.top_cell_energy, (sorted[0] + sorted[1] + sorted[2] + sorted[3]) / 4);
    EXPECT_GT(sorted[3], sorted[4]);
}

TEST(SharpnessEnergy, NoiseAllowanceTakesAtMostHalf) {
    struct Case { double dn, sigma, expected; };
    const std::vector<Case> cases = {
        {0, 0, 0},
        {100, 0, std::log(101.0)},
        {100, 1, std::log(1.0 + 76.0)},
        {100, 10, std::log(51.0)},
        {1e6, 100, std::log(1.0 + 1e6 - 24e4)},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(sharpness_energy(c.dn, c.sigma), c.expected) << c.dn << " " << c.sigma;
}

TEST(MeasureSharpness, UniformAndTinyImages) {
    const SharpnessMeasures uniform = measure_sharpness(gray(40, 30, [](uint32_t, uint32_t) { return 77; }));
    EXPECT_EQ(uniform.top_cell_energy, 0);
    EXPECT_EQ(uniform.noise_sigma, 0);
    EXPECT_EQ(uniform.sharpness_energy, 0);
    EXPECT_EQ(uniform.active_cell_share, 1);
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{2, 100}, {100, 2}, {1, 1}, {0, 0}}) {
        const SharpnessMeasures m = measure_sharpness(gray(w, h, [](uint32_t x, uint32_t) { return x * 50; }));
        EXPECT_EQ(m.sharpness_energy, 0);
        EXPECT_EQ(m.top_cell_energy, 0);
        EXPECT_EQ(m.noise_sigma, 0);
        EXPECT_EQ(m.active_cell_share, 0);
    }
}

TEST(EstimateNoiseSigma, RecoversTheSigmaOfGaussianNoise) {
    for (double sigma : {3.0, 8.0, 15.0}) {
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(128, sigma);
        const GrayImage img = gray(1024, 768, [&](uint32_t, uint32_t) { return std::clamp(std::round(noise(rng)), 0.0, 255.0); });
        EXPECT_NEAR(estimate_noise_sigma(img), sigma, 0.05 * sigma + 0.3) << sigma;
        // Pure noise: the allowance reaches its cap, half of the energy.
        const SharpnessMeasures m = measure_sharpness(img);
        EXPECT_DOUBLE_EQ(m.sharpness_energy, std::log(1.0 + 0.5 * m.top_cell_energy)) << sigma;
    }
}

TEST(EstimateNoiseSigma, EqualsTheMedianOfTheResponseList) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(0, 255);
    const GrayImage img = gray(37, 23, [&](uint32_t, uint32_t) { return value(rng); });
    std::vector<double> responses;
    for (uint32_t y = 1; y + 1 < img.height; ++y)
        for (uint32_t x = 1; x + 1 < img.width; ++x) {
            const int r = img.at(x - 1, y - 1) - 2 * img.at(x, y - 1) + img.at(x + 1, y - 1) -
                          2 * img.at(x - 1, y) + 4 * img.at(x, y) - 2 * img.at(x + 1, y) +
                          img.at(x - 1, y + 1) - 2 * img.at(x, y + 1) + img.at(x + 1, y + 1);
            responses.push_back(std::abs(r));
        }
    EXPECT_DOUBLE_EQ(estimate_noise_sigma(img), median_of(responses) * 1.4826 / 6.0);
}

}  // namespace
}  // namespace vh_photo_core
