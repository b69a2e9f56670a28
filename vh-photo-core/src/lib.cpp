#include "vh-photo-core/src/lib.h"

#include <algorithm>
#include <cmath>

#include "vh-photo-core/src/measure_fields.h"

namespace vh_photo_core {
namespace {

// Blur: the edge-width thresholds hold at this long side and scale with it; the median blurs
// from the start width on and fully at the full width.
constexpr double kReferenceLongSide = 4032;
constexpr double kBlurWidthStart = 26;
constexpr double kBlurWidthFull = 50;
// Blur by gradient energy: sharp from this energy on, fully blurred at or below the other.
constexpr double kSharpEnergy = 7.5;
constexpr double kBlurredEnergy = 6.0;

// Highlights from the auxiliary record: its ramp value scores from start to full, read only
// when its gate value reaches the minimum; a ramp score from the trust level on lets the blown
// share count beside a content record.
constexpr double kRampStart = 0.07;
constexpr double kRampFull = 0.12;
constexpr double kGateMin = 0.006;
constexpr double kRampTrustsBlownShare = 0.5;
// Highlights from the blown share: from the start share on, fully one span above it.
constexpr double kBlownShareStart = 0.45;
constexpr double kBlownShareSpan = 0.2;

// Underexposure: a mean luminance below the dark mean, fully one span below it; or a share of
// crushed shadows above the start share, fully at 1.
constexpr double kDarkMeanLuma = 0.15;
constexpr double kDarkMeanSpan = 0.09;
constexpr double kCrushedShareStart = 0.55;

// Low detail: a luminance entropy (bits) below this, fully at 0.
constexpr double kLowDetailEntropy = 2.5;

// The sixth defect: an unflagged content record with at least this share and at most this level.
constexpr double kSixthMinShare = 0.15;
constexpr double kSixthMaxLevel = 0.88;

// How far each defect at full strength lowers the quality; highlights and underexposure share one
// weight, the larger of the two counting.
constexpr double kMotionBlurWeight = 0.75;
constexpr double kDefocusBlurWeight = 0.75;
constexpr double kExposureWeight = 0.85;
constexpr double kLowDetailWeight = 0.9;
constexpr double kSixthWeight = 0.9;

// Qualities of photos with the group's largest pixel count that differ by no more than this
// are a tie, left to file size and date.
constexpr double kQualityTieMargin = 0.05;

// Limits to 0..1; a NaN stays NaN, so that the maxima below can ignore it.
double clamp01(double x) {
    if (x < 0) return 0;
    if (x > 1) return 1;
    return x;
}

// std::fmax/fmin return the other operand when one is NaN.
double max_of(double a, double b) { return std::fmax(a, b); }

double width_score(std::optional<double> median, double lo, double hi) {
    return median ? clamp01((*median - lo) / (hi - lo)) : 0.0;
}

uint64_t pixel_count(const PhotoCandidate& c) { return uint64_t(c.width) * c.height; }

}  // namespace

ScoreInputs score_inputs(const PhotoCandidate& c) {
    ScoreInputs in;
    in.edge_width_median = c.edge_width_median;
    in.motion_direction = c.motion_direction;
    in.motion_anisotropy = c.motion_anisotropy;
    set_measures(in, c, c, c);
    in.long_side = std::max(c.width, c.height);
    in.decode_failed = c.decode_failed;
    return in;
}

DefectScores defect_scores(const ScoreInputs& in) {
    DefectScores s;
    if (in.decode_failed) return s;

    double lo = kBlurWidthStart, hi = kBlurWidthFull;
    if (in.long_side > 0) {
        const double scale = double(in.long_side) / kReferenceLongSide;
        lo = kBlurWidthStart * scale;
        hi = kBlurWidthFull * scale;
    }
    const double a = width_score(in.edge_width_median, lo, hi);
    const double a2 = width_score(in.edge_width_median_alt, lo, hi);
    const double c = clamp01((kSharpEnergy - in.sharpness_energy) / (kSharpEnergy - kBlurredEnergy));
    const double blur = std::fmin(1.0, max_of(max_of(a, c), a2));

    const double m = clamp01(in.motion_anisotropy);
    s.motion_blur = clamp01(blur * m);
    s.defocus_blur = clamp01(blur * (1 - m));

    double r = 0;
    if (in.aux_highlight && in.aux_content && in.aux_highlight->gate_value >= kGateMin)
        r = clamp01((in.aux_highlight->ramp_value - kRampStart) / (kRampFull - kRampStart));
    double u = 0;
    if (!in.aux_content || r >= kRampTrustsBlownShare)
        u = clamp01((in.blown_share - kBlownShareStart) / kBlownShareSpan);
    s.highlights = max_of(r, u);

    s.underexposure =
        max_of(clamp01((kDarkMeanLuma - in.mean_luma) / kDarkMeanSpan),
               clamp01((in.clip_low_share - kCrushedShareStart) / (1 - kCrushedShareStart)));
    s.low_detail = clamp01((kLowDetailEntropy - in.luma_entropy) / kLowDetailEntropy);

    if (in.aux_content && !in.aux_content->flag && in.aux_content->share >= kSixthMinShare &&
        double(in.aux_content->level) <= kSixthMaxLevel)
        s.sixth = 1;
    return s;
}

double quality_score(const PhotoCandidate& candidate) {
    if (candidate.decode_failed) return 0;
    const DefectScores s = defect_scores(score_inputs(candidate));
    double p = 1 - kMotionBlurWeight * s.motion_blur;
    p *= 1 - kDefocusBlurWeight * s.defocus_blur;
    p *= 1 - kExposureWeight * max_of(s.highlights, s.underexposure);
    p *= 1 - kLowDetailWeight * s.low_detail;
    p *= 1 - kSixthWeight * s.sixth;
    // fmax turns a NaN into the 0 beside it.
    return std::fmax(0.0, candidate.sharpness_energy) * std::fmax(0.0, p);
}

size_t pick_best_photo(const std::vector<PhotoCandidate>& candidates) {
    std::vector<size_t> pool;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!candidates[i].decode_failed) pool.push_back(i);
    if (pool.empty())
        for (size_t i = 0; i < candidates.size(); ++i) pool.push_back(i);
    if (pool.empty()) return 0;

    uint64_t max_pixels = 0;
    for (size_t i : pool) max_pixels = std::max(max_pixels, pixel_count(candidates[i]));

    size_t best = pool.front();
    for (size_t i : pool) {
        const PhotoCandidate& c = candidates[i];
        const PhotoCandidate& b = candidates[best];
        const uint64_t pc = pixel_count(c), pb = pixel_count(b);
        if (pc != pb) {
            if (pc > pb) best = i;
            continue;
        }
        if (pc == max_pixels) {
            const double qc = quality_score(c), qb = quality_score(b);
            if (std::fabs(qc - qb) > kQualityTieMargin) {
                if (qc > qb) best = i;
                continue;
            }
        }
        if (c.size != b.size) {
            if (c.size > b.size) best = i;
        } else if (c.mtime_ms > b.mtime_ms) {
            best = i;
        }
    }
    return best;
}

}  // namespace vh_photo_core
