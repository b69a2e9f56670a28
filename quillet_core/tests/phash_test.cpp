#include "quillet_core/src/tools/similar_images/phash.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <iterator>
#include <map>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "imaging/codecs.h"
#include "imaging/convert.h"
#include "imaging/jpeg_writer.h"
#include "imaging/resize.h"
#include "platform/sanitizer.h"
#include "test_support/bounded_child.h"
#include "test_support/corpus.h"

namespace quillet_core::phash {
namespace {

using pel_imaging::Filter;
using pel_imaging::GrayImage;
using pel_imaging::Image;
using pel_imaging::PixelLayout;

GrayImage gray(uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
    GrayImage g{w, h, {}};
    g.pixels.assign(px.begin(), px.end());
    return g;
}

uint32_t distance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    uint32_t d = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) d += std::popcount(uint8_t(a[i] ^ b[i]));
    return d;
}

// A 9 x 8 image is already the Gradient grid of hash size 8, so every bit is known by hand.
GrayImage gradient_fixture() {
    const std::vector<std::vector<uint8_t>> rows = {
        {10, 20, 30, 40, 50, 60, 70, 80, 90},      // all rising: 0xFF
        {90, 80, 70, 60, 50, 40, 30, 20, 10},      // all falling: 0x00
        {10, 50, 20, 60, 30, 70, 40, 80, 50},      // up, down, ...: bits 0, 2, 4, 6
        {77, 77, 77, 77, 77, 77, 77, 77, 77},      // equal is not brighter: 0x00
        {90, 80, 70, 60, 50, 40, 30, 20, 200},     // only the last pair rises: bit 7
        {10, 200, 190, 180, 170, 160, 150, 140, 130},  // only the first pair rises: bit 0
        {0, 1, 2, 3, 4, 3, 2, 1, 0},               // four up, four down
        {255, 0, 255, 0, 255, 0, 255, 0, 255},     // down, up, ...: bits 1, 3, 5, 7
    };
    std::vector<uint8_t> px;
    for (const auto& r : rows) px.insert(px.end(), r.begin(), r.end());
    return gray(9, 8, px);
}

TEST(GradientHash, BitLayoutOfAHandMadeGrid) {
    const HasherSettings lsb{8, 8, Filter::Lanczos3, Algorithm::Gradient, true};
    EXPECT_EQ(hash_luma(gradient_fixture(), lsb),
              (std::vector<uint8_t>{0xFF, 0x00, 0x55, 0x00, 0x80, 0x01, 0x0F, 0xAA}));
    HasherSettings msb = lsb;
    msb.lsb_first = false;
    EXPECT_EQ(hash_luma(gradient_fixture(), msb),
              (std::vector<uint8_t>{0xFF, 0x00, 0xAA, 0x00, 0x01, 0x80, 0xF0, 0x55}));
}

TEST(GradientHash, ColourImageHashesItsLuminance) {
    const GrayImage g = gradient_fixture();
    Image rgb{g.width, g.height, PixelLayout::Rgb8, {}};
    for (uint8_t v : g.pixels) rgb.data.insert(rgb.data.end(), {v, v, v});
    const HasherSettings s{8, 8, Filter::Lanczos3, Algorithm::Gradient, true};
    EXPECT_EQ(hash_image(rgb, s), hash_luma(g, s));
    EXPECT_EQ(hash_image(pel_imaging::to_image(g), s), hash_luma(g, s));
}

TEST(PerceptualHash, LengthIsOneBitPerCellForEveryAlgorithm) {
    const Image photo = pel_test::synthetic_photo(1, 320, 240);
    for (Algorithm a : {Algorithm::Mean, Algorithm::Median, Algorithm::Gradient, Algorithm::VertGradient,
                        Algorithm::DoubleGradient, Algorithm::Blockhash}) {
        for (uint32_t side : {8u, 16u, 32u, 64u}) {
            const auto h = hash_image(photo, {side, side, Filter::Lanczos3, a, true});
            EXPECT_EQ(h.size(), side * side / 8) << int(a) << " side " << side;
        }
        // The length known before any image is hashed, odd grids included.
        for (uint32_t side : {5u, 7u, 8u, 16u, 64u}) {
            const HasherSettings s{side, side, Filter::Lanczos3, a, true};
            EXPECT_EQ(hash_image(photo, s).size(), hash_byte_count(s)) << int(a) << " side " << side;
        }
    }
}

TEST(PerceptualHash, EmptyInputGivesEmptyHash) {
    EXPECT_TRUE(hash_luma(GrayImage{}, {}).empty());
    EXPECT_TRUE(hash_luma(gradient_fixture(), {0, 8, Filter::Nearest, Algorithm::Mean, true}).empty());
    EXPECT_TRUE(hash_image(Image{0, 5, PixelLayout::Rgb8, {}}, {}).empty());
}

// Flat images must come out degenerate (all 0 or all 1 bits) so the search can leave them out.
TEST(PerceptualHash, FlatImagesGiveDegenerateHashes) {
    struct Case {
        Algorithm algorithm;
        uint8_t level;
        uint8_t expected_byte;
    };
    const Case cases[] = {
        {Algorithm::Mean, 128, 0x00},         {Algorithm::Median, 128, 0x00},
        {Algorithm::Gradient, 128, 0x00},     {Algorithm::VertGradient, 128, 0x00},
        {Algorithm::DoubleGradient, 128, 0x00}, {Algorithm::Blockhash, 40, 0x00},
        {Algorithm::Blockhash, 220, 0xFF},
    };
    for (const Case& c : cases) {
        const GrayImage flat = gray(300, 200, std::vector<uint8_t>(300 * 200, c.level));
        const auto h = hash_luma(flat, {8, 8, Filter::Lanczos3, c.algorithm, true});
        EXPECT_EQ(h, std::vector<uint8_t>(8, c.expected_byte)) << int(c.algorithm) << " level " << int(c.level);
    }
}

TEST(Blockhash, BrightLeftHalfSetsTheLeftBlocks) {
    // 4 x 4 blocks on a 10 x 6 image: block edges fall inside pixels on both axes.
    std::vector<uint8_t> px(60);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 10; ++x) px[y * 10 + x] = x < 5 ? 200 : 10;
    const auto h = hash_luma(gray(10, 6, px), {4, 4, Filter::Nearest, Algorithm::Blockhash, true});
    // Each row of 4 blocks is one band; its two left blocks are above the band's median.
    EXPECT_EQ(h, (std::vector<uint8_t>{0x33, 0x33}));
}

// Block edges of a side of millions of pixels are computed per pixel, not kept in tables as
// long as the side (24 bytes a pixel): same bits, small peak.
TEST(Blockhash, ExtremeProportionsKeepTheirBitsAndASmallPeak) {
    constexpr uint32_t kLong = 4'000'000, kShort = 16;
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "tall");
        const uint32_t w = wide ? kLong : kShort, h = wide ? kShort : kLong;
        GrayImage g{w, h, pel_imaging::PixelBuffer(size_t(w) * h)};
        for (uint32_t y = 0; y < h; ++y)
            std::fill_n(g.pixels.data() + size_t(y) * w, w, uint8_t(0)), std::fill_n(g.pixels.data() + size_t(y) * w, w / 2, uint8_t(200));
        const auto o = pel_test::run_bounded([&] {
            const auto bits = hash_luma(g, {4, 4, Filter::Nearest, Algorithm::Blockhash, true});
            std::string hex;
            for (uint8_t b : bits) hex += fmt::format("{:02x}", b);
            return hex;
        });
        ASSERT_TRUE(o.finished) << o.wait_status;
        EXPECT_EQ(o.text, "3333");
        EXPECT_LT(o.peak_bytes, 32ull << 20);
    }
}

// The hash must survive what photos go through (re-encoding, another size) and tell scenes apart.
TEST(PerceptualHash, SimilarPhotosAreCloseAndDifferentScenesFar) {
    struct Algo {
        Algorithm algorithm;
        uint32_t close_at_most;  // of 256 bits (hash size 16)
        uint32_t far_at_least;
    };
    const Algo algos[] = {{Algorithm::Mean, 26, 50},        {Algorithm::Median, 26, 50},
                          {Algorithm::Gradient, 26, 50},    {Algorithm::VertGradient, 26, 50},
                          {Algorithm::DoubleGradient, 26, 50}, {Algorithm::Blockhash, 26, 50}};
    const Image original = pel_test::synthetic_photo(3, 1200, 900);
    auto jpeg = pel_imaging::encode_jpeg(pel_imaging::resize(original, 600, 450, Filter::Triangle), 60);
    ASSERT_TRUE(jpeg);
    auto variant = pel_imaging::decode_memory(*jpeg, pel_imaging::ImageFormat::Jpeg);
    ASSERT_TRUE(variant) << variant.error();
    for (const Algo& a : algos) {
        const HasherSettings s{16, 16, Filter::Lanczos3, a.algorithm, true};
        const auto base = hash_image(original, s);
        EXPECT_LE(distance(base, hash_image(*variant, s)), a.close_at_most) << int(a.algorithm);
        for (uint32_t other : {4u, 5u, 6u}) {
            EXPECT_GE(distance(base, hash_image(pel_test::synthetic_photo(other, 1200, 900), s)), a.far_at_least)
                << int(a.algorithm) << " scene " << other;
        }
    }
}

#if defined(PEL_ADDRESS_SANITIZED)
constexpr uint32_t kAgreementPhotos = 24;
#else
constexpr uint32_t kAgreementPhotos = 500;
#endif

// The decode the hashing stage chooses per hash size against the full decode, on the benchmark's
// photos: at every size at most 2 % of the hashes may differ, and none by more than
// max(2, default similarity / 8) bits. The default similarity is that of the matching level 60:
// (size² / 8) × 40 / 100, that is 3, 12, 51 and 204 bits. Each photo is decoded in full once.
TEST(ReducedJpeg, HashesAgreeWithTheFullDecodeOnTheBenchmarkSet) {
    constexpr uint32_t kSizes[] = {8, 16, 32, 64};
    constexpr size_t kCount = std::size(kSizes);
    struct Outcome {
        uint32_t distance = 0;
        uint32_t reduced_width = 0;  // of the decode the hashing stage used
        uint32_t full_width = 0;
    };
    std::vector<std::array<Outcome, kCount>> outcomes(kAgreementPhotos);
    std::vector<std::string> failures(kAgreementPhotos);
    tbb::parallel_for(uint32_t(0), kAgreementPhotos, [&](uint32_t i) {
        const auto size = pel_test::corpus_photo_size(i);
        auto jpeg = pel_imaging::encode_jpeg(pel_test::synthetic_photo(pel_test::corpus_scene(i), size.width, size.height), 90);
        if (!jpeg) { failures[i] = jpeg.error(); return; }
        auto full = pel_imaging::decode_memory(*jpeg, pel_imaging::ImageFormat::Jpeg);
        if (!full) { failures[i] = full.error(); return; }
        for (size_t k = 0; k < kCount; ++k) {
            const HasherSettings s{kSizes[k], kSizes[k], Filter::Lanczos3, Algorithm::Gradient, true};
            const std::vector<uint8_t> expected = hash_image(*full, s);
            Outcome& o = outcomes[i][k];
            o.full_width = full->width;
            o.reduced_width = full->width;
            if (const uint32_t per_cell = reduced_pixels_per_cell(s)) {
                const GridExtent grid = grid_extent(s);
                auto reduced = pel_imaging::decode_jpeg_reduced(*jpeg, grid.width * per_cell, grid.height * per_cell, 512ull << 20);
                if (!reduced) { failures[i] = reduced.error(); return; }
                o.reduced_width = reduced->image.width;
                o.distance = distance(expected, hash_image(reduced->image, s));
            }
        }
    });
    for (uint32_t i = 0; i < kAgreementPhotos; ++i) ASSERT_EQ(failures[i], "") << "photo " << i;

    for (size_t k = 0; k < kCount; ++k) {
        const uint32_t size = kSizes[k];
        const uint32_t similarity = size * size / 8 * 40 / 100;
        const uint32_t max_bits = std::max(2u, similarity / 8);
        uint32_t differing = 0, worst = 0;
        std::map<std::string, int> scales;  // the decode's scale ("1/4", "1/2", "1/1"): photos decoded at it
        for (const auto& photo : outcomes) {
            const Outcome& o = photo[k];
            differing += o.distance > 0;
            worst = std::max(worst, o.distance);
            const uint32_t eighths = (8 * o.reduced_width + o.full_width / 2) / o.full_width;
            const uint32_t common = std::gcd(eighths, 8u);
            ++scales[fmt::format("{}/{}", eighths / common, 8 / common)];
        }
        std::string used;
        for (const auto& [scale, n] : scales) used += fmt::format(" {}: {}", scale, n);
        std::printf("hash size %u: %u of %u hashes differ from the full decode, by at most %u bits "
                    "(allowed: 2 %%, %u bits); photos per scale:%s\n",
                    size, differing, kAgreementPhotos, worst, max_bits, used.c_str());
        EXPECT_LE(differing * 50, kAgreementPhotos) << "hash size " << size;
        EXPECT_LE(worst, max_bits) << "hash size " << size;
    }
}

}  // namespace
}  // namespace quillet_core::phash
