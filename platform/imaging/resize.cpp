#include "platform/imaging/resize.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/imaging/resize_kernels.h"
#include "platform/imaging/resize_samples.h"

namespace pel_platform::imaging {
namespace {

constexpr size_t kLanes = 4;
typedef float vf __attribute__((vector_size(16)));

template <class S>
inline vf load8(const S* p) {
    if constexpr (std::is_same_v<S, float>) {
        vf v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        typedef S vs __attribute__((vector_size(kLanes * sizeof(S))));
        typedef int32_t v8i __attribute__((vector_size(16)));
        vs v;
        std::memcpy(&v, p, sizeof v);
        return __builtin_convertvector(__builtin_convertvector(v, v8i), vf);
    }
}

inline float hsum(vf v) { return (v[0] + v[2]) + (v[1] + v[3]); }

// Precomputed weights of one axis: per output index a start and a run of weights, stored in
// rows of `stride` floats padded with zeros to a multiple of the vector width.
struct Weights {
    std::vector<uint32_t> start, count;
    std::vector<float> w;
    size_t stride = 0;
    const float* at(size_t i) const { return w.data() + i * stride; }
};

Weights make_weights(uint32_t in, uint32_t out, Filter filter) {
    std::vector<detail::Contribution> cs(out);
    size_t widest = 1;
    for (uint32_t i = 0; i < out; ++i) {
        cs[i] = detail::contribution(i, in, out, filter);
        widest = std::max(widest, cs[i].weights.size());
    }
    Weights w;
    w.stride = (widest + kLanes - 1) / kLanes * kLanes;
    w.start.resize(out);
    w.count.resize(out);
    w.w.assign(w.stride * out, 0.0f);
    for (uint32_t i = 0; i < out; ++i) {
        w.start[i] = cs[i].start;
        w.count[i] = uint32_t(cs[i].weights.size());
        std::copy(cs[i].weights.begin(), cs[i].weights.end(), w.w.begin() + ptrdiff_t(i * w.stride));
    }
    return w;
}

void accumulate_row(float* __restrict dst, const float* __restrict src, float w, size_t n) {
    for (size_t x = 0; x < n; ++x) dst[x] += w * src[x];
}

template <class S>
void widen(const S* __restrict src, size_t n, float* __restrict dst) {
    for (size_t i = 0; i < n; ++i) dst[i] = float(src[i]);
}

// Vertical pass: out_rows rows of row_len samples, each a weighted sum of input rows. Each
// input row is widened to float once and added into every output row that uses it, so a large
// reduction touches every input sample once instead of once per overlapping kernel.
template <class S>
void vertical(const S* src, size_t row_len, uint32_t in_rows, const Weights& wy, size_t out_rows, float* dst) {
    std::vector<uint32_t> first(size_t(in_rows) + 1, 0);
    for (size_t r = 0; r < out_rows; ++r)
        for (uint32_t t = 0; t < wy.count[r]; ++t) ++first[wy.start[r] + t + 1];
    for (uint32_t y = 0; y < in_rows; ++y) first[y + 1] += first[y];
    struct Use {
        uint32_t out_row;
        float weight;
    };
    std::vector<Use> uses(first.back());
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t r = 0; r < out_rows; ++r)
        for (uint32_t t = 0; t < wy.count[r]; ++t) uses[fill[wy.start[r] + t]++] = Use{uint32_t(r), wy.at(r)[t]};

    std::fill(dst, dst + out_rows * row_len, 0.0f);
    std::vector<float> widened(std::is_same_v<S, float> ? 0 : row_len);
    for (uint32_t y = 0; y < in_rows; ++y) {
        if (first[y] == first[y + 1]) continue;
        const float* row;
        if constexpr (std::is_same_v<S, float>) {
            row = src + size_t(y) * row_len;
        } else {
            widen(src + size_t(y) * row_len, row_len, widened.data());
            row = widened.data();
        }
        for (uint32_t u = first[y]; u < first[y + 1]; ++u)
            accumulate_row(dst + size_t(uses[u].out_row) * row_len, row, uses[u].weight, row_len);
    }
}

// Horizontal pass, one channel: the row is widened to float once, then each output sample is a
// dot product over padded weights.
template <class S>
void horizontal_gray(const S* src, uint32_t in_w, size_t rows, const Weights& wx, uint32_t out_w, float* dst) {
    std::vector<float> row(in_w + wx.stride + kLanes, 0.0f);
    for (size_t y = 0; y < rows; ++y) {
        const S* s = src + y * in_w;
        for (uint32_t x = 0; x < in_w; ++x) row[x] = float(s[x]);
        float* d = dst + y * out_w;
        for (uint32_t ox = 0; ox < out_w; ++ox) {
            const float* w = wx.at(ox);
            const float* p = row.data() + wx.start[ox];
            vf acc = {};
            for (size_t t = 0; t < wx.count[ox]; t += kLanes) acc += load8(w + t) * load8(p + t);
            d[ox] = hsum(acc);
        }
    }
}

template <class S, unsigned CH>
void horizontal_interleaved(const S* src, uint32_t in_w, size_t rows, const Weights& wx, uint32_t out_w, float* dst) {
    for (size_t y = 0; y < rows; ++y) {
        const S* s = src + y * in_w * CH;
        float* d = dst + y * out_w * CH;
        for (uint32_t ox = 0; ox < out_w; ++ox) {
            const float* w = wx.at(ox);
            const S* p = s + size_t(wx.start[ox]) * CH;
            float acc[CH] = {};
            for (uint32_t t = 0; t < wx.count[ox]; ++t)
                for (unsigned c = 0; c < CH; ++c) acc[c] += w[t] * float(p[t * CH + c]);
            for (unsigned c = 0; c < CH; ++c) d[ox * CH + c] = acc[c];
        }
    }
}

template <class S>
void horizontal(const S* src, uint32_t in_w, unsigned ch, size_t rows, const Weights& wx, uint32_t out_w, float* dst) {
    switch (ch) {
        case 1: return horizontal_gray(src, in_w, rows, wx, out_w, dst);
        case 2: return horizontal_interleaved<S, 2>(src, in_w, rows, wx, out_w, dst);
        case 3: return horizontal_interleaved<S, 3>(src, in_w, rows, wx, out_w, dst);
        default: return horizontal_interleaved<S, 4>(src, in_w, rows, wx, out_w, dst);
    }
}

template <class S>
void resize_typed(const Image& in, Image& out, Filter filter) {
    const unsigned ch = channel_count(in.layout);
    const uint32_t iw = in.width, ih = in.height, ow = out.width, oh = out.height;
    const S* src = reinterpret_cast<const S*>(in.data.data());
    const bool hx = iw != ow, vy = ih != oh;
    const Weights wx = hx ? make_weights(iw, ow, filter) : Weights{};
    const Weights wy = vy ? make_weights(ih, oh, filter) : Weights{};
    auto taps = [](const Weights& w) {
        double n = 0;
        for (uint32_t c : w.count) n += c;
        return n;
    };
    // Pick the pass order that does fewer multiply-adds.
    const double tx = hx ? taps(wx) : 0.0, ty = vy ? taps(wy) : 0.0;
    const bool vertical_first = double(iw) * ty + double(oh) * tx <= double(ih) * tx + double(ow) * ty;

    std::vector<float> result(size_t(ow) * oh * ch);
    if (vertical_first) {
        std::vector<float> mid;
        const float* vsrc = nullptr;
        if (vy) {
            mid.resize(size_t(iw) * oh * ch);
            vertical(src, size_t(iw) * ch, ih, wy, oh, mid.data());
            vsrc = mid.data();
        }
        if (hx && vy) horizontal(vsrc, iw, ch, oh, wx, ow, result.data());
        else if (hx) horizontal(src, iw, ch, oh, wx, ow, result.data());
        else std::copy(mid.begin(), mid.end(), result.begin());
    } else {
        std::vector<float> mid;
        if (hx) {
            mid.resize(size_t(ow) * ih * ch);
            horizontal(src, iw, ch, ih, wx, ow, mid.data());
        } else {
            mid.resize(size_t(iw) * ih * ch);
            widen(src, mid.size(), mid.data());
        }
        if (vy) vertical(mid.data(), size_t(ow) * ch, ih, wy, oh, result.data());
        else result = std::move(mid);
    }
    S* dst = reinterpret_cast<S*>(out.data.data());
    for (size_t i = 0; i < result.size(); ++i) dst[i] = detail::store_sample<S>(result[i]);
}

}  // namespace

Image resize(const Image& image, uint32_t width, uint32_t height, Filter filter) {
    if (width == image.width && height == image.height) return image;
    return detail::resample_into(image, width, height, [&](Image& out, auto sample) {
        resize_typed<decltype(sample)>(image, out, filter);
    });
}

GrayImage resize(const GrayImage& image, uint32_t width, uint32_t height, Filter filter) {
    // Borrowing the pixels would need a view type; the copy is small next to the resampling.
    Image in{image.width, image.height, PixelLayout::L8, image.pixels};
    Image out = resize(in, width, height, filter);
    return GrayImage{out.width, out.height, std::move(out.data)};
}

}  // namespace pel_platform::imaging
