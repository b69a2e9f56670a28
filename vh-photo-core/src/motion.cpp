/*
 * Measures how unevenly a photo's mid-band spectral power spreads over direction. motion_estimate
 * takes the centre square from motion_square, and motion_from_square then windows it and runs a
 * 2-D FFT (row transforms, then column transforms). It averages squared magnitudes into 36 angle
 * bins, and motion_from_bin_means turns those means into an anisotropy and an optional direction.
 * The bin table and the set of columns to transform are built once, on first use, and shared by
 * every later call.
 */
#include "vh-photo-core/src/motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "imaging/resize.h"
#include "vh-photo-core/src/fft.h"

namespace vh_photo_core {
namespace {

constexpr size_t kN = kMotionSquare;
constexpr int kBins = 36;
constexpr double kMinRadius = 19.2;  // the band of middle frequencies, in cycles per square
constexpr double kMaxRadius = 76.8;
constexpr double kDirectionThreshold = 0.2;

// Direction bin of every spectrum point, or -1 outside the band. Depends on nothing but the
// constants above, so it is built once for the process.
const std::array<int8_t, kN * kN>& bin_table() {
    static const std::array<int8_t, kN * kN> table = [] {
        std::array<int8_t, kN * kN> t{};
        for (size_t v = 0; v < kN; ++v) {
            // Indices above kN / 2 stand for negative frequencies: v = 250 gives fy = -6.
            const double fy = v <= kN / 2 ? double(v) : double(v) - double(kN);
            for (size_t u = 0; u < kN; ++u) {
                const double fx = u <= kN / 2 ? double(u) : double(u) - double(kN);
                const double r = std::sqrt(fx * fx + fy * fy);
                int8_t bin = -1;
                if (r >= kMinRadius && r <= kMaxRadius) {
                    double theta = std::atan2(fy, fx);
                    // For example fx = 0, fy = 20 gives r = 20 and theta = pi / 2, so bin 18.
                    if (theta < 0) theta += std::numbers::pi;  // opposite frequencies share a bin
                    // The min keeps theta = pi (fy = 0, fx < 0) in bin 35 rather than an
                    // out-of-range 36.
                    bin = int8_t(std::min(35.0, std::floor(36.0 * theta / std::numbers::pi)));
                }
                t[v * kN + u] = bin;
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

GrayImage motion_square(const GrayImage& luma) {
    const uint32_t side = std::min(luma.width, luma.height);
    if (side == 0) return {};
    // The centre square is resampled in place rather than cut out first.
    const pel_imaging::Region centre{(luma.width - side) / 2, (luma.height - side) / 2, side, side};
    return pel_imaging::resize_region(luma, centre, kN, kN, pel_imaging::Filter::Triangle);
}

MotionEstimate motion_from_square(const GrayImage& square) {
    if (square.width != kN || square.height != kN) return {};

    // A Hann window, zero at both ends, tapers the square so its borders add no spurious power
    // along the axes.
    std::array<double, kN> window;
    for (size_t k = 0; k < kN; ++k)
        window[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(k) / double(kN - 1));

    std::vector<std::complex<double>> spectrum(kN * kN);
    for (size_t y = 0; y < kN; ++y)
        for (size_t x = 0; x < kN; ++x)
            spectrum[y * kN + x] = {double(square.pixels[y * kN + x]) * (window[x] * window[y]), 0.0};

    const Fft256 fft;
    // Rows are transformed in place first, and the column pass below completes the 2-D transform.
    for (size_t y = 0; y < kN; ++y) fft.forward(spectrum.data() + y * kN);
    // Columns whose frequency lies outside the band in every row are never binned: their
    // transforms would change nothing in the result.
    static const std::array<bool, kN> binned_columns = [] {
        std::array<bool, kN> used{};
        // A column is used when any row gives it a bin; columns with |fx| above 76.8 never get
        // one.
        for (size_t i = 0; i < kN * kN; ++i) used[i % kN] = used[i % kN] || bin_table()[i] >= 0;
        return used;
    }();
    std::array<std::complex<double>, kN> column;
    for (size_t x = 0; x < kN; ++x) {
        if (!binned_columns[x]) continue;
        for (size_t y = 0; y < kN; ++y) column[y] = spectrum[y * kN + x];
        fft.forward(column.data());
        for (size_t y = 0; y < kN; ++y) spectrum[y * kN + x] = column[y];
    }

    std::array<double, kBins> sums{};
    std::array<uint64_t, kBins> counts{};
    const auto& bins = bin_table();
    for (size_t i = 0; i < kN * kN; ++i) {
        const int bin = bins[i];
        if (bin < 0) continue;
        const std::complex<double> z = spectrum[i];
        sums[size_t(bin)] += z.real() * z.real() + z.imag() * z.imag();
        ++counts[size_t(bin)];
    }
    std::array<double, kBins> means{};
    for (int b = 0; b < kBins; ++b) means[b] = counts[b] ? sums[b] / double(counts[b]) : 0.0;
    return motion_from_bin_means(means);
}

MotionEstimate motion_from_bin_means(const std::array<double, 36>& means) {
    MotionEstimate result;
    double total = 0;
    for (double m : means) total += m;
    // A zero, negative or NaN total gives anisotropy 0 and no direction.
    if (!(total > 0)) return result;

    std::array<double, kBins> sorted = means;
    std::sort(sorted.begin(), sorted.end());
    // For example hi = 3 and lo = 1 give anisotropy 0.5, which is above 0.2; a weakest bin of 18
    // then yields direction 92.5 degrees.
    const double hi = sorted[32], lo = sorted[4];  // fifth largest, fifth smallest
    if (hi + lo > 0) result.anisotropy = std::clamp((hi - lo) / (hi + lo), 0.0, 1.0);

    // min_element returns the first of equal minima, so ties go to the lowest bin.
    const size_t weakest = size_t(std::min_element(means.begin(), means.end()) - means.begin());
    if (result.anisotropy > kDirectionThreshold) result.direction = (double(weakest) + 0.5) * 5.0;
    return result;
}

MotionEstimate motion_estimate(const GrayImage& luma) {
    // Rejects an empty image before any resampling, returning anisotropy 0 and no direction.
    if (std::min(luma.width, luma.height) == 0) return {};
    return motion_from_square(motion_square(luma));
}

}  // namespace vh_photo_core
