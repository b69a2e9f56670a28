/*
 * Works out which input samples feed each output sample of one axis, and with what weights.
 * contribution() returns the trimmed, normalised weights; span() repeats the same arithmetic but
 * keeps only the start, count and sum; span_weight() recomputes one of those weights on demand.
 * Because the three use identical centre, scale and reach formulas, a streamed weight equals the
 * stored one.
 */
#include "imaging/resize_kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pel_imaging::detail {
namespace {

// Normalised sinc; the zero case avoids 0/0 at the kernel's centre.
double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

// The kernels are symmetric, so only |x| matters. Nearest falls through to 0, but every caller
// returns its single weight before reaching the kernel.
double kernel(Filter f, double x) {
    x = std::fabs(x);
    switch (f) {
        case Filter::Triangle: return x < 1.0 ? 1.0 - x : 0.0;
        case Filter::CatmullRom:  // Mitchell-Netravali with B = 0, C = 0.5
            if (x < 1.0) return (9.0 * x * x * x - 15.0 * x * x + 6.0) / 6.0;
            if (x < 2.0) return (-3.0 * x * x * x + 15.0 * x * x - 24.0 * x + 12.0) / 6.0;
            return 0.0;
        case Filter::Gaussian: {
            constexpr double sigma = 0.5;
            return x < 3.0 ? std::exp(-x * x / (2.0 * sigma * sigma)) : 0.0;
        }
        case Filter::Lanczos3: return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
        case Filter::Nearest: break;
    }
    return 0.0;
}

double support(Filter f) {
    switch (f) {
        case Filter::Triangle: return 1.0;
        case Filter::CatmullRom: return 2.0;
        case Filter::Gaussian: case Filter::Lanczos3: return 3.0;
        case Filter::Nearest: break;
    }
    return 0.0;
}

}  // namespace

// Example, 10 to 5 with Triangle: ratio 2 and i = 1 give centre 3, scale 2, reach 2, taps 1..4 at
// distances ±0.75 and ±0.25. Their values 0.25, 0.75, 0.75, 0.25 sum to 2 and normalise to 0.125,
// 0.375, 0.375, 0.125.
Contribution contribution(uint32_t i, uint32_t in_size, uint32_t out_size, Filter filter) {
    const double ratio = double(in_size) / double(out_size);
    const double center = (double(i) + 0.5) * ratio;
    Contribution c;
    auto nearest = [&] {
        // The clamp keeps the start inside the axis even if the centre lands on in_size.
        c.start = std::min<uint32_t>(in_size - 1, uint32_t(std::floor(center)));
        c.weights.assign(1, 1.0);
        return c;
    };
    if (filter == Filter::Nearest) return nearest();
    // Enlarging keeps the kernel's own width, while shrinking stretches it by the ratio so every
    // input sample contributes.
    const double scale = std::max(ratio, 1.0);
    const double reach = support(filter) * scale;
    const int64_t left = std::max<int64_t>(0, int64_t(std::floor(center - reach)));
    const int64_t right = std::min<int64_t>(in_size, int64_t(std::ceil(center + reach)));
    std::vector<double> w;
    w.reserve(size_t(right - left));
    double sum = 0.0;
    for (int64_t j = left; j < right; ++j) {
        const double v = kernel(filter, (double(j) + 0.5 - center) / scale);
        w.push_back(v);
        sum += v;
    }
    // Drop zero weights at both ends so the loops touch only samples that count.
    size_t first = 0, last = w.size();
    while (first < last && w[first] == 0.0) ++first;
    while (last > first && w[last - 1] == 0.0) --last;
    // With no nonzero weight, dividing by sum would fail, so the nearest sample is used instead.
    if (first == last || sum == 0.0) return nearest();
    c.start = uint32_t(left + int64_t(first));
    c.weights.assign(w.begin() + first, w.begin() + last);
    for (double& v : c.weights) v /= sum;
    return c;
}

// contribution() step by step, keeping only the sum and the trimmed ends.
Span span(uint32_t i, uint32_t in_size, uint32_t out_size, Filter filter) {
    const double ratio = double(in_size) / double(out_size);
    const double center = (double(i) + 0.5) * ratio;
    auto nearest = [&] { return Span{std::min<uint32_t>(in_size - 1, uint32_t(std::floor(center))), 1, 0.0}; };
    if (filter == Filter::Nearest) return nearest();
    const double scale = std::max(ratio, 1.0);
    const double reach = support(filter) * scale;
    const int64_t left = std::max<int64_t>(0, int64_t(std::floor(center - reach)));
    const int64_t right = std::min<int64_t>(in_size, int64_t(std::ceil(center + reach)));
    double sum = 0.0;
    int64_t first = -1, last = -1;
    for (int64_t j = left; j < right; ++j) {
        const double v = kernel(filter, (double(j) + 0.5 - center) / scale);
        sum += v;
        if (v != 0.0) {
            if (first < 0) first = j;
            last = j + 1;
        }
    }
    // Same fallback as contribution(); sum 0 marks it, and span_weight() then answers 1.
    if (first < 0 || sum == 0.0) return nearest();
    return Span{uint32_t(first), uint32_t(last - first), sum};
}

double span_weight(const Span& s, uint32_t i, uint32_t t, uint32_t in_size, uint32_t out_size, Filter filter) {
    if (s.sum == 0.0) return 1.0;
    const double ratio = double(in_size) / double(out_size);
    const double center = (double(i) + 0.5) * ratio;
    const double scale = std::max(ratio, 1.0);
    return kernel(filter, (double(s.start + t) + 0.5 - center) / scale) / s.sum;
}

}  // namespace pel_imaging::detail
