#include "imaging/resize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imaging/resize_kernels.h"
#include "imaging/resize_levels.h"
#include "test_support/bounded_child.h"
#include "test_support/images.h"
#include "test_support/simd_levels.h"

namespace {

using namespace pel_imaging;

constexpr Filter kFilters[] = {Filter::Nearest, Filter::Triangle, Filter::CatmullRom, Filter::Gaussian, Filter::Lanczos3};

Image random_image(uint32_t w, uint32_t h, PixelLayout layout, unsigned seed) {
    std::mt19937 rng(seed);
    Image img = pel_test::pattern(w, h, layout);
    const unsigned bps = bytes_per_sample(layout);
    for (size_t i = 0; i < img.data.size() / bps; ++i) {
        if (bps == 4) {
            const float f = float(rng() % 1000) / 999.0f;
            std::memcpy(&img.data[i * 4], &f, 4);
        } else if (bps == 2) {
            const uint16_t v = uint16_t(rng());
            std::memcpy(&img.data[i * 2], &v, 2);
        } else {
            img.data[i] = uint8_t(rng());
        }
    }
    return img;
}

double sample(const Image& img, size_t i) {
    switch (bytes_per_sample(img.layout)) {
        case 1: return img.data[i];
        case 2: { uint16_t v; std::memcpy(&v, &img.data[i * 2], 2); return v; }
        default: { float v; std::memcpy(&v, &img.data[i * 4], 4); return v; }
    }
}

// The tests of results run at every level of the resampler's row loops.
class ResizeAtLevel : public pel_test::AtEachLevel<&detail::resize_simd> {};
PEL_AT_EACH_LEVEL(ResizeAtLevel, detail::resize_simd);

TEST_P(ResizeAtLevel, FastVersionMatchesTheReference) {
    struct Size { uint32_t w, h; };
    const Size sizes[] = {{9, 8}, {17, 16}, {1, 1}, {64, 3}, {200, 150}, {301, 7}, {57, 57}};
    for (PixelLayout layout : {PixelLayout::L8, PixelLayout::Rgb8, PixelLayout::Rgba8, PixelLayout::La16,
                               PixelLayout::Rgb16, PixelLayout::Rgb32F}) {
        const Image src = random_image(113, 71, layout, unsigned(layout));
        for (Filter f : kFilters)
            for (Size s : sizes) {
                SCOPED_TRACE(testing::Message() << "layout " << int(layout) << " filter " << int(f) << " to " << s.w << "x" << s.h);
                const Image fast = resize(src, s.w, s.h, f);
                const Image ref = resize_reference(src, s.w, s.h, f);
                ASSERT_EQ(fast.data.size(), ref.data.size());
                ASSERT_EQ(fast.layout, layout);
                // Float accumulation against double: at most one step of rounding apart.
                const double step = bytes_per_sample(layout) == 4 ? 1e-4 : 1.0;
                double worst = 0;
                for (size_t i = 0; i < fast.data.size() / bytes_per_sample(layout); ++i)
                    worst = std::max(worst, std::fabs(sample(fast, i) - sample(ref, i)));
                EXPECT_LE(worst, step);
            }
    }
}

TEST_P(ResizeAtLevel, ConstantImagesStayConstant) {
    for (Filter f : kFilters)
        for (uint8_t v : {uint8_t(0), uint8_t(1), uint8_t(128), uint8_t(255)}) {
            GrayImage g{300, 200, PixelBuffer(300 * 200, v)};
            for (auto [w, h] : {std::pair{9u, 8u}, {17u, 16u}, {640u, 480u}, {300u, 57u}, {1u, 1u}}) {
                const GrayImage out = resize(g, w, h, f);
                ASSERT_EQ(out.pixels.size(), size_t(w) * h);
                for (uint8_t p : out.pixels) ASSERT_EQ(p, v) << "filter " << int(f) << " to " << w << "x" << h;
            }
        }
}

TEST_P(ResizeAtLevel, KnownValues) {
    // Halving widens the triangle to support 2. Output 0 is centred at 1.0: samples 0, 1, 2 sit
    // 0.5, 0.5 and 1.5 away, weights 0.75, 0.75, 0.25, so (0*.75 + 80*.75 + 160*.25) / 1.75 = 57.1.
    GrayImage row{4, 1, PixelBuffer{0, 80, 160, 240}};
    const GrayImage half = resize(row, 2, 1, Filter::Triangle);
    EXPECT_EQ(half.pixels[0], 57);
    EXPECT_EQ(half.pixels[1], 183);

    // Nearest picks samples, never blends.
    const GrayImage nearest = resize(row, 2, 1, Filter::Nearest);
    EXPECT_EQ(nearest.pixels, (PixelBuffer{80, 240}));
    const GrayImage up = resize(GrayImage{2, 1, PixelBuffer{10, 20}}, 4, 1, Filter::Nearest);
    EXPECT_EQ(up.pixels, (PixelBuffer{10, 10, 20, 20}));

    // Lanczos overshoots at a hard edge; 8-bit results are clamped, not wrapped.
    GrayImage edge{8, 1, PixelBuffer{0, 0, 0, 0, 255, 255, 255, 255}};
    const GrayImage big = resize(edge, 32, 1, Filter::Lanczos3);
    EXPECT_EQ(big.pixels.front(), 0);
    EXPECT_EQ(big.pixels.back(), 255);
}

TEST(Resize, SameSizeIsACopyAndEmptyTargetsAreEmpty) {
    const Image src = random_image(31, 17, PixelLayout::Rgb8, 7);
    for (Filter f : kFilters) EXPECT_EQ(resize(src, 31, 17, f).data, src.data);  // also Gaussian, which would blur
    const Image none = resize(src, 0, 5, Filter::Lanczos3);
    EXPECT_EQ(none.width, 0u);
    EXPECT_TRUE(none.data.empty());
    const Image from_empty = resize(Image{0, 0, PixelLayout::Rgb8, {}}, 4, 4, Filter::Triangle);
    EXPECT_EQ(from_empty.data.size(), 4u * 4 * 3);
}

TEST_P(ResizeAtLevel, OneAxisOnly) {
    // A vertical gradient resized horizontally keeps every row constant.
    GrayImage g{50, 10, PixelBuffer(500)};
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 50; ++x) g.pixels[y * 50 + x] = uint8_t(y * 20);
    const GrayImage out = resize(g, 7, 10, Filter::CatmullRom);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 7; ++x) EXPECT_EQ(out.at(x, y), y * 20);
}

TEST_P(ResizeAtLevel, RegionIsTheRectangleCutOutThenResized) {
    const GrayImage src{130, 90, random_image(130, 90, PixelLayout::L8, 3).data};
    auto cut = [&](Region r) {
        GrayImage out{r.width, r.height, PixelBuffer(size_t(r.width) * r.height)};
        for (uint32_t y = 0; y < r.height; ++y)
            for (uint32_t x = 0; x < r.width; ++x) out.pixels[size_t(y) * r.width + x] = src.at(r.left + x, r.top + y);
        return out;
    };
    const struct {
        Region region, cut;  // what is asked, and the rectangle it stands for once clipped
        uint32_t w, h;
    } cases[] = {
        {{20, 5, 80, 80}, {20, 5, 80, 80}, 17, 17},      // reduced
        {{20, 5, 80, 80}, {20, 5, 80, 80}, 256, 256},    // enlarged
        {{50, 10, 80, 80}, {50, 10, 80, 80}, 31, 9},     // touching the right edge
        {{0, 0, 130, 90}, {0, 0, 130, 90}, 64, 45},      // the whole image
        {{7, 3, 40, 30}, {7, 3, 40, 30}, 40, 30},        // no resampling: a plain cut
        {{100, 60, 80, 80}, {100, 60, 30, 30}, 16, 16},  // clipped to the image
    };
    for (const auto& c : cases)
        for (Filter f : kFilters) {
            SCOPED_TRACE(testing::Message() << "region at " << c.region.left << "," << c.region.top << " filter " << int(f));
            const GrayImage got = resize_region(src, c.region, c.w, c.h, f);
            EXPECT_EQ(got.pixels, resize(cut(c.cut), c.w, c.h, f).pixels);
        }
}

// The bounded paths (weights computed per tap, rows in pieces, output rows in bands) keep to
// the fast path's float operations: forced on with tiny working memories, every result is
// the same to the bit.
TEST_P(ResizeAtLevel, BoundedWorkingMemoryGivesTheSameResults) {
    struct Size { uint32_t w, h; };
    const struct {
        Size from;
        std::vector<Size> to;
    } cases[] = {
        {{113, 71}, {{9, 8}, {200, 150}, {301, 7}, {1, 1}, {113, 20}, {30, 71}, {500, 300}, {7, 400}}},
        {{5000, 3}, {{9, 8}, {9, 3}, {6000, 2}, {5000, 1}}},  // rows longer than a piece, runs longer than a tap chunk
        {{3, 5000}, {{8, 9}, {3, 9}, {2, 6000}}},
    };
    for (PixelLayout layout : {PixelLayout::L8, PixelLayout::Rgb8, PixelLayout::Rgba8, PixelLayout::La16, PixelLayout::Rgb32F})
        for (const auto& c : cases) {
            const Image src = random_image(c.from.w, c.from.h, layout, unsigned(layout) + c.from.w);
            for (Filter f : kFilters)
                for (Size s : c.to) {
                    const Image fast = resize(src, s.w, s.h, f);
                    for (size_t budget : {size_t(64), size_t(4096), size_t(1) << 16}) {
                        SCOPED_TRACE(testing::Message() << "layout " << int(layout) << " " << c.from.w << "x" << c.from.h
                                                        << " to " << s.w << "x" << s.h << " filter " << int(f) << " budget " << budget);
                        const Image bounded = detail::resize_within(src, s.w, s.h, f, budget);
                        ASSERT_EQ(bounded.data, fast.data);
                    }
                }
        }
}

// Every level gives the plain loops' results to the bit: sources a pixel wide or tall, shorter
// than a vector or not a multiple of one, in every channel count and sample type, reduced and
// enlarged along either axis or both, so that either pass goes first.
TEST_P(ResizeAtLevel, ResultsAreThePlainLoopsToTheBit) {
    struct Size { uint32_t w, h; };
    const Size sources[] = {{1, 1}, {1, 97}, {97, 1}, {3, 200}, {200, 3}, {31, 33}, {64, 64}, {65, 17}, {129, 40}, {300, 7}};
    for (PixelLayout layout : {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8, PixelLayout::L16,
                               PixelLayout::Rgb16, PixelLayout::Rgba32F})
        for (Size from : sources) {
            const Image src = random_image(from.w, from.h, layout, from.w * 7 + from.h + unsigned(layout));
            const Size targets[] = {{1, 1},
                                    {from.w / 2 + 1, from.h},
                                    {from.w, from.h / 3 + 1},
                                    {from.w * 2 + 1, from.h * 2 + 3},
                                    {from.w / 3 + 1, from.h * 3 + 1},
                                    {from.w * 2 + 5, from.h / 2 + 1},
                                    {7, 300},
                                    {300, 7}};
            for (Filter f : kFilters)
                for (Size to : targets) {
                    SCOPED_TRACE(testing::Message() << "layout " << int(layout) << " " << from.w << "x" << from.h << " to "
                                                    << to.w << "x" << to.h << " filter " << int(f));
                    const Image expected = at_plain([&] { return resize(src, to.w, to.h, f); });
                    ASSERT_EQ(resize(src, to.w, to.h, f).data, expected.data);
                }
        }
    // A rectangle of a gray image: rows that do not start at a vector boundary.
    const GrayImage gray{203, 101, random_image(203, 101, PixelLayout::L8, 9).data};
    const struct {
        Region region;
        uint32_t w, h;
    } cases[] = {{{3, 2, 161, 45}, 17, 90}, {{1, 1, 200, 99}, 401, 33}, {{50, 7, 1, 90}, 3, 9}, {{5, 100, 190, 1}, 61, 2}};
    for (Filter f : kFilters)
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "region at " << c.region.left << "," << c.region.top << " filter " << int(f));
            const GrayImage expected = at_plain([&] { return resize_region(gray, c.region, c.w, c.h, f); });
            ASSERT_EQ(resize_region(gray, c.region, c.w, c.h, f).pixels, expected.pixels);
        }
}

// The weights of one output, one tap at a time, are contribution()'s.
TEST(Resize, SpanWeightsAreTheContributionsWeights) {
    for (Filter f : kFilters)
        for (auto [in, out] : {std::pair{1u, 9u}, {113u, 9u}, {9u, 113u}, {100000u, 7u}, {64u, 64u}, {3u, 1u}})
            for (uint32_t i = 0; i < out; ++i) {
                const auto c = detail::contribution(i, in, out, f);
                const auto s = detail::span(i, in, out, f);
                ASSERT_EQ(s.start, c.start);
                ASSERT_EQ(s.count, c.weights.size());
                for (uint32_t t = 0; t < s.count; ++t) ASSERT_EQ(detail::span_weight(s, i, t, in, out, f), c.weights[t]);
            }
}

// An image a pixel wide and millions tall (or the other way round) resized to a hash grid: the
// working memory does not grow with the long side (the weights of the long axis alone once
// took hundreds of megabytes). The source is made before the measured child starts.
TEST(Resize, ExtremeProportionsStayWithinTheWorkingMemory) {
    constexpr uint32_t kLong = 8'000'000;
    const GrayImage tall{1, kLong, PixelBuffer(kLong, 77)}, wide{kLong, 1, PixelBuffer(kLong, 77)};
    for (const GrayImage* g : {&tall, &wide}) {
        SCOPED_TRACE(g == &tall ? "tall" : "wide");
        const auto o = pel_test::run_bounded([&] {
            const GrayImage out = resize(*g, 9, 8, Filter::Lanczos3);
            return std::to_string(out.width) + "x" + std::to_string(out.height);
        });
        ASSERT_TRUE(o.finished) << "the child died, wait status " << o.wait_status;
        EXPECT_EQ(o.text, "9x8");
        EXPECT_LT(o.peak_bytes, 64ull << 20);
        std::printf("  %s: %.1f MiB\n", g == &tall ? "tall" : "wide", double(o.peak_bytes) / (1 << 20));
    }
}

// Boxes of whole samples along the long sides only: k = ceil(n / max) a box, the last box
// shorter, each output the rounded mean of its box.
TEST(Resize, BoxShrinkAveragesWholeBoxesOfTheLongSides) {
    const auto gray = [](uint32_t w, uint32_t h, std::vector<uint8_t> v) {
        return GrayImage{w, h, PixelBuffer(v.begin(), v.end())};
    };
    const struct {
        const char* what;
        GrayImage in;
        uint32_t max_side;
        GrayImage out;
    } cases[] = {
        {"a column of 7 in boxes of 3, the last of 1", gray(1, 7, {0, 1, 2, 10, 10, 11, 200}), 3, gray(1, 3, {1, 10, 200})},
        {"a row: means round half up", gray(5, 1, {0, 1, 2, 254, 255}), 2, gray(2, 1, {1, 255})},
        {"both sides", gray(4, 4, {0, 0, 8, 8, 0, 1, 8, 8, 100, 100, 7, 7, 100, 100, 7, 8}), 2, gray(2, 2, {0, 8, 100, 7})},
        {"only the long side", gray(2, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 3, gray(2, 3, {2, 3, 6, 7, 10, 11})},
        {"nothing longer than the bound", gray(3, 2, {1, 2, 3, 4, 5, 6}), 3, gray(3, 2, {1, 2, 3, 4, 5, 6})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GrayImage got = box_shrink(c.in, c.max_side);
        EXPECT_EQ(got.width, c.out.width);
        EXPECT_EQ(got.height, c.out.height);
        EXPECT_EQ(std::vector<uint8_t>(got.pixels.begin(), got.pixels.end()),
                  std::vector<uint8_t>(c.out.pixels.begin(), c.out.pixels.end()));
    }
    // 3,000,001 samples in boxes of 3: 1,000,001 of them, the last one alone.
    GrayImage strip{1, 3'000'001, PixelBuffer(3'000'001)};
    for (uint32_t y = 0; y < strip.height; ++y) strip.pixels[y] = uint8_t(y / 3 % 251);
    const GrayImage shrunk = box_shrink(strip, 1'000'001);
    ASSERT_EQ(shrunk.height, 1'000'001u);
    for (uint32_t y = 0; y < shrunk.height; ++y) ASSERT_EQ(shrunk.pixels[y], uint8_t(y % 251)) << y;
}

}  // namespace
