#include "vh-photo-core/src/lib.h"

#include <algorithm>
#include <cmath>

namespace vh_photo_core {
namespace {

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
    in.sharpness_energy = c.sharpness_energy;
    in.top_cell_energy = c.top_cell_energy;
    in.noise_sigma = c.noise_sigma;
    in.active_cell_share = c.active_cell_share;
    in.motion_direction = c.motion_direction;
    in.motion_anisotropy = c.motion_anisotropy;
    in.clip_high_share = c.clip_high_share;
    in.clip_low_share = c.clip_low_share;
    in.mean_luma = c.mean_luma;
    in.luma_entropy = c.luma_entropy;
    in.median_luma = c.median_luma;
    in.p99_luma = c.p99_luma;
    in.bright_share = c.bright_share;
    in.clipped_share = c.clipped_share;
    in.partly_clipped_share = c.partly_clipped_share;
    in.near_white_share = c.near_white_share;
    in.blown_share = c.blown_share;
    in.largest_blown_share = c.largest_blown_share;
    in.long_side = std::max(c.width, c.height);
    in.decode_failed = c.decode_failed;
    return in;
}

DefectScores defect_scores(const ScoreInputs& in) {
    DefectScores s;
    if (in.decode_failed) return s;

    // Edge-width thresholds scale with the photo's size, 26..50 pixels at 4032 on the long side.
    double lo = 26, hi = 50;
    if (in.long_side > 0) {
        const double scale = double(in.long_side) / 4032.0;
        lo = 26 * scale;
        hi = 50 * scale;
    }
    const double a = width_score(in.edge_width_median, lo, hi);
    const double a2 = width_score(in.edge_width_median_alt, lo, hi);
    const double c = clamp01((7.5 - in.sharpness_energy) / 1.5);
    const double blur = std::fmin(1.0, max_of(max_of(a, c), a2));

    const double m = clamp01(in.motion_anisotropy);
    s.motion_blur = clamp01(blur * m);
    s.defocus_blur = clamp01(blur * (1 - m));

    double r = 0;
    if (in.aux_highlight && in.aux_content && in.aux_highlight->gate_value >= 0.006)
        r = clamp01((in.aux_highlight->ramp_value - 0.07) / (0.12 - 0.07));
    double u = 0;
    if (!in.aux_content || r >= 0.5) u = clamp01((in.blown_share - 0.45) / 0.2);
    s.highlights = max_of(r, u);

    s.underexposure = max_of(clamp01((0.15 - in.mean_luma) / 0.09),
                             clamp01((in.clip_low_share - 0.55) / (1 - 0.55)));
    s.low_detail = clamp01((2.5 - in.luma_entropy) / 2.5);

    if (in.aux_content && !in.aux_content->flag && in.aux_content->share >= 0.15 &&
        double(in.aux_content->level) <= 0.88)
        s.sixth = 1;
    return s;
}

double quality_score(const PhotoCandidate& candidate) {
    if (candidate.decode_failed) return 0;
    const DefectScores s = defect_scores(score_inputs(candidate));
    double p = 1 - 0.75 * s.motion_blur;
    p *= 1 - 0.75 * s.defocus_blur;
    p *= 1 - 0.85 * max_of(s.highlights, s.underexposure);
    p *= 1 - 0.9 * s.low_detail;
    p *= 1 - 0.9 * s.sixth;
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
            if (std::fabs(qc - qb) > 0.05) {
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
