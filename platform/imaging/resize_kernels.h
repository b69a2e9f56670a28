// Resampling kernels and the contributions of input samples to one output sample, shared by
// the fast resampler and its reference version.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/imaging/resize.h"

namespace pel_platform::imaging::detail {

struct Contribution {
    uint32_t start = 0;            // first input index
    std::vector<double> weights;   // normalised, summing to 1
};

// Output index i of a resampling from in_size to out_size samples (both > 0).
Contribution contribution(uint32_t i, uint32_t in_size, uint32_t out_size, Filter filter);

}  // namespace pel_platform::imaging::detail
