// Separable resampling with precomputed weights, accumulated in float, rounded and clamped to
// the layout's range. When shrinking, each kernel's support is widened by the reduction ratio.
// Kernels: Nearest (the nearest sample), Triangle (1 - |x|, support 1), CatmullRom (cubic
// B=0 C=0.5, support 2), Gaussian (sigma 0.5, support 3), Lanczos3 (support 3).
// A target width or height of 0 gives an empty image; resizing to the same size is a copy.
#pragma once

#include <cstdint>

#include "imaging/image.h"

namespace pel_imaging {

enum class Filter { Nearest, Triangle, CatmullRom, Gaussian, Lanczos3 };

GrayImage resize(const GrayImage& image, uint32_t width, uint32_t height, Filter filter);
// Any layout; the result keeps the layout.
Image resize(const Image& image, uint32_t width, uint32_t height, Filter filter);

// A rectangle of the image resampled as if it had been cut out first, without the copy. The
// rectangle is clipped to the image.
struct Region {
    uint32_t left = 0, top = 0, width = 0, height = 0;
};
GrayImage resize_region(const GrayImage& image, Region region, uint32_t width, uint32_t height, Filter filter);

// Averages boxes of whole samples along each side longer than max_side, so that no side is
// longer: such a side of n samples is cut into boxes of k = ceil(n / max_side) samples, the last
// one shorter, and becomes ceil(n / k) samples, each the rounded mean of its box (sums kept
// exact). Other sides are kept; an image with no such side is returned as it is. Far cheaper
// than resampling an axis of many millions of samples, whose weights are computed per tap.
GrayImage box_shrink(const GrayImage& image, uint32_t max_side);

// The plain version the fast one is tested and benchmarked against (double precision,
// weights computed per pixel). Not for production use.
Image resize_reference(const Image& image, uint32_t width, uint32_t height, Filter filter);

}  // namespace pel_imaging
