/*
 * Tests defect_scores, quality_score and score_inputs on worked numbers. clean() builds inputs
 * that score 0 on every defect, and each case changes a field or two, so each result traces back
 * to one rule. score_inputs carries a PhotoCandidate's measures into ScoreInputs, and
 * quality_score weighs the sharpness energy down by the defect scores.
 */
#include "vh-photo-core/src/lib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vh_photo_core {
namespace {

// A sharp, well exposed photo with every score at 0.
ScoreInputs clean() {
    // Energy 9, mean luma 0.5 and entropy 7 are past every threshold; the other fields keep
    // defaults, which the clean case shows score 0.
    ScoreInputs in;
    in.sharpness_energy = 9;
    in.mean_luma = 0.5;
    in.luma_entropy = 7;
    in.long_side = 4032;
    return in;
}

TEST(DefectScores, WorkedExamples) {
    struct Case {
        std::string name;
        ScoreInputs inputs;
        DefectScores expected;
    };
    std::vector<Case> cases;
    // Each case starts from clean(), so only the lambda's changes count.
    auto add = [&](std::string name, auto&& change, DefectScores expected) {
        ScoreInputs in = clean();
        change(in);
        cases.push_back({std::move(name), in, expected});
    };
    add("clean photo", [](ScoreInputs&) {}, {});
    // At a long side of 4032, a width of 26 scores 0 and 50 scores 1: (38 - 26) / 24 = 0.5.
    add("width 38 at 4032: a = 0.5, all defocus", [](ScoreInputs& in) { in.edge_width_median = 38; }, {0, 0.5, 0, 0, 0, 0});
    // At 2016 the limits halve to 13 and 25: (19 - 13) / 12 = 0.5.
    add("width 19 at 2016: thresholds halved", [](ScoreInputs& in) { in.edge_width_median = 19; in.long_side = 2016; }, {0, 0.5, 0, 0, 0, 0});
    add("long side 0 keeps 26..50", [](ScoreInputs& in) { in.edge_width_median = 38; in.long_side = 0; }, {0, 0.5, 0, 0, 0, 0});
    add("width 60 saturates", [](ScoreInputs& in) { in.edge_width_median = 60; }, {0, 1, 0, 0, 0, 0});
    add("width 20 is sharp", [](ScoreInputs& in) { in.edge_width_median = 20; }, {});
    // Energy 6.75 gives a blur of 0.5, split by anisotropy: 0.4 × 0.5 = 0.2 is motion and the
    // remaining 0.3 is defocus.
    add("energy 6.75 with anisotropy 0.4", [](ScoreInputs& in) { in.sharpness_energy = 6.75; in.motion_anisotropy = 0.4; },
        {0.2, 0.3, 0, 0, 0, 0});
    add("energy 6 or less counts fully", [](ScoreInputs& in) { in.sharpness_energy = 5; }, {0, 1, 0, 0, 0, 0});
    // Width 44 gives (44 - 26) / 24 = 0.75, above the energy's 0.5, so 0.75 is used.
    add("the larger of width and energy", [](ScoreInputs& in) { in.sharpness_energy = 6.75; in.edge_width_median = 44; },
        {0, 0.75, 0, 0, 0, 0});
    // Anisotropy 3 counts as 1, so the whole blur of energy 6 goes to motion.
    add("anisotropy above 1 is limited", [](ScoreInputs& in) { in.sharpness_energy = 6; in.motion_anisotropy = 3; },
        {1, 0, 0, 0, 0, 0});
    // A blown share of 0.55 scores 0.5, 0.65 scores 1 and 0.45 scores 0.
    add("blown 0.55", [](ScoreInputs& in) { in.blown_share = 0.55; }, {0, 0, 0.5, 0, 0, 0});
    add("blown 0.65", [](ScoreInputs& in) { in.blown_share = 0.65; }, {0, 0, 1, 0, 0, 0});
    add("blown 0.45", [](ScoreInputs& in) { in.blown_share = 0.45; }, {});
    // Mean luma 0.06 scores 1 and 0.105 scores 0.5; a crushed share of 0.775 also gives 0.5.
    add("mean 0.06", [](ScoreInputs& in) { in.mean_luma = 0.06; }, {0, 0, 0, 1, 0, 0});
    add("mean 0.105", [](ScoreInputs& in) { in.mean_luma = 0.105; }, {0, 0, 0, 0.5, 0, 0});
    add("crushed 0.775", [](ScoreInputs& in) { in.clip_low_share = 0.775; }, {0, 0, 0, 0.5, 0, 0});
    add("entropy 0", [](ScoreInputs& in) { in.luma_entropy = 0; }, {0, 0, 0, 0, 1, 0});
    add("entropy 1.25", [](ScoreInputs& in) { in.luma_entropy = 1.25; }, {0, 0, 0, 0, 0.5, 0});
    add("entropy 2.5", [](ScoreInputs& in) { in.luma_entropy = 2.5; }, {});
    // A failed decode zeroes every score, even with inputs that would otherwise score high.
    add("decode failed: all 0", [](ScoreInputs& in) {
            in.decode_failed = true; in.sharpness_energy = 0; in.mean_luma = 0; in.luma_entropy = 0; in.blown_share = 1;
        }, {});
    // sixth is compared exactly and the others within 1e-12.
    for (const auto& c : cases) {
        const DefectScores s = defect_scores(c.inputs);
        EXPECT_NEAR(s.motion_blur, c.expected.motion_blur, 1e-12) << c.name;
        EXPECT_NEAR(s.defocus_blur, c.expected.defocus_blur, 1e-12) << c.name;
        EXPECT_NEAR(s.highlights, c.expected.highlights, 1e-12) << c.name;
        EXPECT_NEAR(s.underexposure, c.expected.underexposure, 1e-12) << c.name;
        EXPECT_NEAR(s.low_detail, c.expected.low_detail, 1e-12) << c.name;
        EXPECT_EQ(s.sixth, c.expected.sixth) << c.name;
    }
}

TEST(DefectScores, AuxiliaryInputsWhenSupplied) {
    ScoreInputs in = clean();
    in.blown_share = 0.55;
    // Content present but no highlight record: the blown share no longer counts.
    in.aux_content = AuxContent{0.1, 0.9f, false};
    EXPECT_EQ(defect_scores(in).highlights, 0);
    // A strong ramp lets it count again.
    in.aux_highlight = AuxHighlight{0.12, 0.006};
    EXPECT_EQ(defect_scores(in).highlights, 1);
    in.aux_highlight = AuxHighlight{0.09, 0.006};  // r = 0.4: below 0.5, blown share ignored
    EXPECT_NEAR(defect_scores(in).highlights, 0.4, 1e-12);
    in.aux_highlight = AuxHighlight{0.12, 0.005};  // gate closed
    EXPECT_EQ(defect_scores(in).highlights, 0);

    in = clean();
    // This content record gives 1. The score drops to 0 when the flag is set, when the first value
    // is 0.149, or at 0.5 with 0.89.
    in.aux_content = AuxContent{0.15, 0.88f, false};
    EXPECT_EQ(defect_scores(in).sixth, 1);
    in.aux_content = AuxContent{0.15, 0.88f, true};
    EXPECT_EQ(defect_scores(in).sixth, 0);
    in.aux_content = AuxContent{0.149, 0.5f, false};
    EXPECT_EQ(defect_scores(in).sixth, 0);
    in.aux_content = AuxContent{0.5, 0.89f, false};
    EXPECT_EQ(defect_scores(in).sixth, 0);

    // The second width median blurs as the first does.
    in = clean();
    // The second median alone reaches 1 at 50.
    in.edge_width_median_alt = 50;
    EXPECT_EQ(defect_scores(in).defocus_blur, 1);
}

TEST(DefectScores, NotANumberIsIgnoredByTheBlurMaximum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ScoreInputs in = clean();
    in.edge_width_median = nan;
    in.sharpness_energy = 6.75;
    // The NaN width neither wins nor spoils the maximum, so the energy's 0.5 stands.
    EXPECT_DOUBLE_EQ(defect_scores(in).defocus_blur, 0.5);
}

// At energy 9 this 4032 × 3024 candidate scores 0 on every defect.
PhotoCandidate candidate(double energy) {
    PhotoCandidate c;
    c.width = 4032;
    c.height = 3024;
    c.sharpness_energy = energy;
    c.mean_luma = 0.5;
    c.luma_entropy = 7;
    return c;
}

TEST(QualityScore, IsTheEnergyWeighedDownByTheDefects) {
    EXPECT_DOUBLE_EQ(quality_score(candidate(9)), 9);  // all scores 0
    PhotoCandidate dull = candidate(9);
    dull.luma_entropy = 0;  // low_detail 1
    // low_detail 1 leaves a tenth of the energy: 9 × 0.1 = 0.9.
    EXPECT_NEAR(quality_score(dull), 0.9, 1e-12);
    PhotoCandidate dark = candidate(9);
    dark.mean_luma = 0;  // underexposure 1
    dark.blown_share = 0.55;  // highlights 0.5: only the larger of the two counts
    // Underexposure 1 leaves 0.15 of the energy; the highlights score of 0.5 adds nothing.
    EXPECT_NEAR(quality_score(dark), 9 * 0.15, 1e-12);
    PhotoCandidate blurred = candidate(6.75);  // c = 0.5, anisotropy 0.4: 0.2 motion, 0.3 defocus
    blurred.motion_anisotropy = 0.4;
    // Each blur score s multiplies the energy by 1 - 0.75 s.
    EXPECT_NEAR(quality_score(blurred), 6.75 * (1 - 0.75 * 0.2) * (1 - 0.75 * 0.3), 1e-12);
    PhotoCandidate failed = candidate(9);
    failed.decode_failed = true;
    // A failed decode, negative energy or NaN energy all score 0.
    EXPECT_EQ(quality_score(failed), 0);
    EXPECT_EQ(quality_score(candidate(-1)), 0);
    EXPECT_EQ(quality_score(candidate(std::numeric_limits<double>::quiet_NaN())), 0);
    PhotoCandidate odd = candidate(9);
    odd.motion_anisotropy = std::numeric_limits<double>::quiet_NaN();
    odd.sharpness_energy = 6;
    // NaN anisotropy with a blur-worthy energy of 6 also gives 0.
    EXPECT_EQ(quality_score(odd), 0);
}

TEST(ScoreInputsFromCandidate, CarriesTheMeasuresAndTheLongSide) {
    PhotoCandidate c = candidate(7);
    c.width = 3000;
    c.height = 4000;
    c.edge_width_median = 12;
    c.clip_low_share = 0.25;
    c.decode_failed = true;
    const ScoreInputs in = score_inputs(c);
    // long_side is the larger of width and height.
    EXPECT_EQ(in.long_side, 4000u);
    EXPECT_EQ(in.edge_width_median, 12);
    EXPECT_EQ(in.clip_low_share, 0.25);
    EXPECT_TRUE(in.decode_failed);
    // The auxiliary records and the second width median are left empty.
    EXPECT_FALSE(in.aux_highlight || in.aux_content || in.edge_width_median_alt);
}

}  // namespace
}  // namespace vh_photo_core
