// Resampling kernels and the contributions of input samples to one output sample, shared by
// the fast resampler and its reference version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/resize.h"

namespace pel_imaging::detail {

struct Contribution {
    uint32_t start = 0;            // first input index
    std::vector<double> weights;   // normalised, summing to 1
};

// Output index i of a resampling from in_size to out_size samples (both > 0).
Contribution contribution(uint32_t i, uint32_t in_size, uint32_t out_size, Filter filter);

// The same contribution without its weights, for axes whose weights would not fit in memory:
// tap t's weight is computed when it is needed, equal to contribution's weights[t].
struct Span {
    uint32_t start = 0, count = 1;
    double sum = 0.0;  // what the weights are divided by; 0 for the single weight 1 of Nearest
};
Span span(uint32_t i, uint32_t in_size, uint32_t out_size, Filter filter);
double span_weight(const Span& s, uint32_t i, uint32_t t, uint32_t in_size, uint32_t out_size, Filter filter);

// The resampler with its bound on working memory given (tests force the bounded paths with a
// small one); resize() uses kResizeWorkingBytes.
inline constexpr size_t kResizeWorkingBytes = 16u << 20;
Image resize_within(const Image& image, uint32_t width, uint32_t height, Filter filter, size_t working_bytes);

}  // namespace pel_imaging::detail
