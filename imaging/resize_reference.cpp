/*
 * Resizes an image in two separable passes in double precision. Rows are resampled horizontally
 * into a buffer of output width by input height, and that buffer's columns are then resampled
 * vertically into the output. resize_reference lets resample_into allocate the zeroed output, skip
 * empty images and pick the sample type from the layout. reference does the work for that type,
 * recomputing contribution weights for every sample.
 */
#include <cstring>
#include <vector>

#include "imaging/resize.h"
#include "imaging/resize_kernels.h"
#include "imaging/resize_samples.h"

namespace pel_imaging {
namespace {

// Plain two-pass resampling in double precision, weights recomputed for every sample.
template <class S>
void reference(const Image& in, Image& out, Filter filter) {
    const unsigned ch = channel_count(in.layout);
    const uint32_t iw = in.width, ih = in.height, ow = out.width, oh = out.height;
    // Reads one sample by byte copy at its interleaved offset, so the byte buffer needs no
    // alignment for S.
    auto src = [&](size_t x, size_t y, unsigned c) {
        S v;
        std::memcpy(&v, in.data.data() + ((y * iw + x) * ch + c) * sizeof(S), sizeof(S));
        return double(v);
    };
    // Holds unrounded doubles; only the second pass rounds and clamps, so each stored sample is
    // rounded once.
    std::vector<double> mid(size_t(ow) * ih * ch);
    for (uint32_t y = 0; y < ih; ++y)
        for (uint32_t x = 0; x < ow; ++x)
            for (unsigned c = 0; c < ch; ++c) {
                double acc = 0.0;
                // An unchanged width copies the source sample instead of applying a kernel.
                if (ow == iw) {
                    acc = src(x, y, c);
                } else {
                    const auto k = detail::contribution(x, iw, ow, filter);
                    for (size_t t = 0; t < k.weights.size(); ++t) acc += k.weights[t] * src(k.start + t, y, c);
                }
                mid[(size_t(y) * ow + x) * ch + c] = acc;
            }
    for (uint32_t y = 0; y < oh; ++y)
        for (uint32_t x = 0; x < ow; ++x)
            for (unsigned c = 0; c < ch; ++c) {
                double acc = 0.0;
                if (oh == ih) {
                    acc = mid[(size_t(y) * ow + x) * ch + c];
                } else {
                    const auto k = detail::contribution(y, ih, oh, filter);
                    for (size_t t = 0; t < k.weights.size(); ++t)
                        acc += k.weights[t] * mid[((k.start + t) * ow + x) * ch + c];
                }
                const S v = detail::store_sample<S>(acc);
                std::memcpy(out.data.data() + ((size_t(y) * ow + x) * ch + c) * sizeof(S), &v, sizeof(S));
            }
}

}  // namespace

Image resize_reference(const Image& image, uint32_t width, uint32_t height, Filter filter) {
    return detail::resample_into(image, width, height, [&](Image& out, auto sample) {
        // The type of the sample value resample_into passes in selects S.
        reference<decltype(sample)>(image, out, filter);
    });
}

}  // namespace pel_imaging
