#include "vh-photo-core/src/lib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vh_photo_core {
namespace {

// With every defect score at 0 the quality equals the sharpness energy; an energy of 7.5 or
// more keeps the blur score at 0, so the quality here is 8 + q.
PhotoCandidate photo(uint32_t w, uint32_t h, double q, uint64_t size, int64_t mtime = 0) {
    PhotoCandidate c;
    c.width = w;
    c.height = h;
    c.sharpness_energy = 8 + q;
    c.mean_luma = 0.5;
    c.luma_entropy = 7;
    c.size = size;
    c.mtime_ms = mtime;
    return c;
}

PhotoCandidate failed(uint32_t w, uint32_t h, uint64_t size, int64_t mtime = 0) {
    PhotoCandidate c;
    c.width = w;
    c.height = h;
    c.size = size;
    c.mtime_ms = mtime;
    c.decode_failed = true;
    return c;
}

TEST(PickBestPhoto, Rules) {
    struct Case {
        std::string name;
        std::vector<PhotoCandidate> group;
        size_t best;
    };
    const std::vector<Case> cases = {
        {"single photo", {photo(100, 100, 8, 10)}, 0},
        {"more pixels win whatever the quality",
         {photo(4000, 3000, 9.5, 900), photo(6000, 4000, 8, 800)}, 1},
        {"more pixels win, larger first", {photo(6000, 4000, 8, 800), photo(4000, 3000, 9.5, 900)}, 0},
        {"pixel count, not shape", {photo(3000, 4000, 8, 1), photo(4000, 3000, 8, 1), photo(2000, 6001, 8, 1)}, 2},
        {"quality 2.0 then 2.1", {photo(800, 600, 2.0, 500), photo(800, 600, 2.1, 100)}, 1},
        {"quality 2.1 then 2.0", {photo(800, 600, 2.1, 100), photo(800, 600, 2.0, 500)}, 0},
        {"within 0.05 the larger file wins", {photo(800, 600, 2.0, 100), photo(800, 600, 2.04, 50), photo(800, 600, 1.97, 300)}, 2},
        {"equal sizes: the later time wins", {photo(800, 600, 2.0, 100, 5), photo(800, 600, 2.0, 100, 9)}, 1},
        {"equal sizes and times: the first stays", {photo(800, 600, 2.0, 100, 5), photo(800, 600, 2.0, 100, 5)}, 0},
        {"the one pass is not transitive",
         {photo(800, 600, 1.00, 100), photo(800, 600, 1.04, 200), photo(800, 600, 1.08, 150)}, 1},
        // Below the largest pixel count qualities are not compared: the larger file wins there.
        {"no quality below the largest count",
         {photo(400, 300, 9, 10), photo(400, 300, 1, 20), photo(800, 600, 5, 1)}, 2},
        {"a failed photo loses to any decoded one",
         {failed(8000, 6000, 999999, 99), photo(800, 600, 1, 10, 1)}, 1},
        {"every photo failed: pixels, then size, then time",
         {failed(0, 0, 10, 1), failed(0, 0, 30, 1), failed(0, 0, 30, 2), failed(0, 0, 20, 3)}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_best_photo(c.group), c.best) << c.name;
}

TEST(PickBestPhoto, QualityComesFromTheDefectScores) {
    // Equal energy, but one is underexposed: its quality drops to 15% and it loses despite the
    // larger file.
    PhotoCandidate dark = photo(800, 600, 0, 1000);
    dark.mean_luma = 0.01;
    EXPECT_EQ(pick_best_photo({dark, photo(800, 600, 0, 10)}), 1u);
    EXPECT_NEAR(quality_score(dark), 8 * 0.15, 1e-12);
}

}  // namespace
}  // namespace vh_photo_core
