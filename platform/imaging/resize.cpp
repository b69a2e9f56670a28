#include "platform/imaging/resize.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/imaging/resize_kernels.h"
#include "platform/imaging/resize_samples.h"

namespace pel_platform::imaging {
namespace {

constexpr size_t kLanes = 4;
typedef float vf __attribute__((vector_size(16)));

inline vf load4(const float* p) {
    vf v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float hsum(vf v) { return (v[0] + v[2]) + (v[1] + v[3]); }

// Precomputed weights of one axis: per output index a start and a run of weights, stored in
// rows of `stride` floats padded with zeros to a multiple of the vector width.
struct Weights {
    std::vector<uint32_t> start, count;
    std::vector<float> w;
    size_t stride = 0;
    const float* at(size_t i) const { return w.data() + i * stride; }
    double taps() const {
        double n = 0;
        for (uint32_t c : count) n += c;
        return n;
    }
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

// Groups the output rows 0..rows-1 by an input row key(r): rows of input row y are
// rows[first[y] .. first[y + 1]), in ascending order.
template <class Key>
void bucket(size_t rows, uint32_t in_rows, Key key, std::vector<uint32_t>& first, std::vector<uint32_t>& sorted) {
    first.assign(size_t(in_rows) + 1, 0);
    for (size_t r = 0; r < rows; ++r) ++first[key(r) + 1];
    for (uint32_t y = 0; y < in_rows; ++y) first[y + 1] += first[y];
    sorted.resize(rows);
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t r = 0; r < rows; ++r) sorted[fill[key(r)]++] = uint32_t(r);
}

// The vertical axis as a stream over the input rows: each input row is added into the output
// rows that use it, and an output row is finished once its last input row is in. Only the rows
// in progress hold an accumulator (a slot), so a few rows are buffered instead of the image.
struct RowStream {
    struct Use {
        uint32_t slot;
        float weight;
    };
    std::vector<uint32_t> use_first;  // uses of input row y: uses[use_first[y] .. use_first[y + 1])
    std::vector<Use> uses;
    std::vector<uint32_t> starting_first, starting;  // output rows whose first input row is y
    std::vector<uint32_t> ending_first, ending;      // output rows whose last input row is y
    std::vector<uint32_t> slot_of;                   // per output row
    size_t slots = 0;
};

RowStream make_row_stream(const Weights& wy, uint32_t in_rows) {
    const size_t out_rows = wy.start.size();
    RowStream s;
    bucket(out_rows, in_rows, [&](size_t r) { return wy.start[r]; }, s.starting_first, s.starting);
    bucket(out_rows, in_rows, [&](size_t r) { return wy.start[r] + wy.count[r] - 1; }, s.ending_first, s.ending);
    s.slot_of.resize(out_rows);
    std::vector<uint32_t> free_slots;
    for (uint32_t y = 0; y < in_rows; ++y) {
        for (uint32_t k = s.starting_first[y]; k < s.starting_first[y + 1]; ++k) {
            if (free_slots.empty()) free_slots.push_back(uint32_t(s.slots++));
            s.slot_of[s.starting[k]] = free_slots.back();
            free_slots.pop_back();
        }
        for (uint32_t k = s.ending_first[y]; k < s.ending_first[y + 1]; ++k) free_slots.push_back(s.slot_of[s.ending[k]]);
    }
    s.use_first.assign(size_t(in_rows) + 1, 0);
    for (size_t r = 0; r < out_rows; ++r)
        for (uint32_t t = 0; t < wy.count[r]; ++t) ++s.use_first[wy.start[r] + t + 1];
    for (uint32_t y = 0; y < in_rows; ++y) s.use_first[y + 1] += s.use_first[y];
    s.uses.resize(s.use_first.back());
    std::vector<uint32_t> fill(s.use_first.begin(), s.use_first.end() - 1);
    for (size_t r = 0; r < out_rows; ++r)
        for (uint32_t t = 0; t < wy.count[r]; ++t)
            s.uses[fill[wy.start[r] + t]++] = RowStream::Use{s.slot_of[r], wy.at(r)[t]};
    return s;
}

// The row loops that carry the work are built twice, for AVX2 and for the baseline, and picked
// when the program loads. AVX2 brings no fused multiply-add, so both give the same floats.
#if defined(__x86_64__) && !defined(__clang__)
#define PEL_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define PEL_ROW_KERNEL
#endif

PEL_ROW_KERNEL void accumulate_row(float* __restrict dst, const float* __restrict src, float w, size_t n) {
    for (size_t x = 0; x < n; ++x) dst[x] += w * src[x];
}

template <class S>
[[gnu::always_inline]] inline void widen_loop(const S* __restrict src, size_t n, float* __restrict dst) {
    for (size_t i = 0; i < n; ++i) dst[i] = float(src[i]);
}
PEL_ROW_KERNEL void widen(const uint8_t* src, size_t n, float* dst) { widen_loop(src, n, dst); }
PEL_ROW_KERNEL void widen(const uint16_t* src, size_t n, float* dst) { widen_loop(src, n, dst); }
inline void widen(const float* src, size_t n, float* dst) { std::copy_n(src, n, dst); }

// detail::store_sample for whole rows: for integers, floor(v + 0.5) clamped is the truncation
// of v + 0.5 clamped to [0, max + 0.5], which vectorises.
template <class S>
[[gnu::always_inline]] inline void store_loop(const float* __restrict src, size_t n, S* __restrict dst) {
    constexpr double hi = std::is_same_v<S, uint8_t> ? 255.5 : 65535.5;
    for (size_t i = 0; i < n; ++i) dst[i] = S(int32_t(std::min(std::max(double(src[i]) + 0.5, 0.0), hi)));
}
PEL_ROW_KERNEL void store_row(const float* src, size_t n, uint8_t* dst) { store_loop(src, n, dst); }
PEL_ROW_KERNEL void store_row(const float* src, size_t n, uint16_t* dst) { store_loop(src, n, dst); }
inline void store_row(const float* src, size_t n, float* dst) { std::copy_n(src, n, dst); }

// One output row of a vertical pass that reads its input rows directly: dst[x] is the sum of
// w[t] * row t at x, the taps in order, from zero. A chunk of sums stays in registers (or L1)
// across all taps, so no row of sums goes back and forth through the cache per input row.
constexpr size_t kChunk = 64;

template <class S>
[[gnu::always_inline]] inline void pull_chunk(const S* __restrict src, size_t stride, const float* __restrict w,
                                              uint32_t count, size_t m, float* __restrict dst) {
    float acc[kChunk] = {};
    for (uint32_t t = 0; t < count; ++t) {
        const S* s = src + t * stride;
        const float wt = w[t];
        for (size_t i = 0; i < m; ++i) acc[i] += wt * float(s[i]);
    }
    std::copy_n(acc, m, dst);
}

template <class S>
[[gnu::always_inline]] inline void pull_loop(const S* src, size_t stride, const float* w, uint32_t count, size_t n,
                                             float* dst) {
    size_t x0 = 0;
    for (; x0 + kChunk <= n; x0 += kChunk) pull_chunk(src + x0, stride, w, count, kChunk, dst + x0);
    if (x0 < n) pull_chunk(src + x0, stride, w, count, n - x0, dst + x0);
}

#if defined(__x86_64__)
// The input rows of one output row are read side by side, more streams than the hardware
// prefetcher follows well: each row's data a few chunks ahead is asked for explicitly.
constexpr size_t kPrefetch = 512;

// pull_loop for 8-bit rows in AVX2, with each byte widened straight from memory: 32 sums in
// four registers per chunk. The compiler's own widening costs twice the shuffles.
__attribute__((target("avx2"))) void pull_u8_avx2(const uint8_t* src, size_t stride, const float* w, uint32_t count,
                                                  size_t n, float* dst) {
    size_t x0 = 0;
    for (; x0 + 32 <= n; x0 += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        const uint8_t* s = src + x0;
        for (uint32_t t = 0; t < count; ++t, s += stride) {
            const __m256 wt = _mm256_set1_ps(w[t]);
            _mm_prefetch(reinterpret_cast<const char*>(s + kPrefetch), _MM_HINT_T0);
            const auto bytes = [&](size_t k) { return reinterpret_cast<const __m128i*>(s + 8 * k); };
            const __m256 v0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(bytes(0))));
            const __m256 v1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(bytes(1))));
            const __m256 v2 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(bytes(2))));
            const __m256 v3 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(bytes(3))));
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(wt, v0));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(wt, v1));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(wt, v2));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(wt, v3));
        }
        _mm256_storeu_ps(dst + x0, a0);
        _mm256_storeu_ps(dst + x0 + 8, a1);
        _mm256_storeu_ps(dst + x0 + 16, a2);
        _mm256_storeu_ps(dst + x0 + 24, a3);
    }
    if (x0 < n) pull_loop(src + x0, stride, w, count, n - x0, dst + x0);
}

// The same in AVX-512, 64 sums in four registers. Its instruction set has fused multiply-adds,
// which round once and would change the sums: the empty asm keeps each product a value of its
// own, so that it is rounded before it is added.
// GCC 12 warns about the undefined upper half inside its own widening intrinsics.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) void pull_u8_avx512(const uint8_t* src, size_t stride, const float* w,
                                                      uint32_t count, size_t n, float* dst) {
    size_t x0 = 0;
    for (; x0 + 64 <= n; x0 += 64) {
        __m512 acc[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
        const uint8_t* s = src + x0;
        for (uint32_t t = 0; t < count; ++t, s += stride) {
            const __m512 wt = _mm512_set1_ps(w[t]);
            _mm_prefetch(reinterpret_cast<const char*>(s + kPrefetch), _MM_HINT_T0);
            for (int k = 0; k < 4; ++k) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
                __m512 product = _mm512_mul_ps(wt, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes)));
                asm("" : "+v"(product));
                acc[k] = _mm512_add_ps(acc[k], product);
            }
        }
        for (int k = 0; k < 4; ++k) _mm512_storeu_ps(dst + x0 + 16 * k, acc[k]);
    }
    if (x0 < n) pull_u8_avx2(src + x0, stride, w, count, n - x0, dst + x0);
}
#pragma GCC diagnostic pop
#endif

void pull(const uint8_t* src, size_t stride, const float* w, uint32_t count, size_t n, float* dst) {
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f"), avx2 = __builtin_cpu_supports("avx2");
    if (avx512) return pull_u8_avx512(src, stride, w, count, n, dst);
    if (avx2) return pull_u8_avx2(src, stride, w, count, n, dst);
#endif
    pull_loop(src, stride, w, count, n, dst);
}
PEL_ROW_KERNEL void pull(const uint16_t* src, size_t stride, const float* w, uint32_t count, size_t n, float* dst) {
    pull_loop(src, stride, w, count, n, dst);
}
PEL_ROW_KERNEL void pull(const float* src, size_t stride, const float* w, uint32_t count, size_t n, float* dst) {
    pull_loop(src, stride, w, count, n, dst);
}

// Horizontal pass, one channel, over a float row padded with zeros (at least stride + kLanes
// floats): each output sample is a dot product over padded weights in four lanes.
[[gnu::always_inline]] inline void horizontal_gray(const float* row, const Weights& wx, uint32_t out_w, float* d) {
    for (uint32_t ox = 0; ox < out_w; ++ox) {
        const float* w = wx.at(ox);
        const float* p = row + wx.start[ox];
        vf acc = {};
        for (size_t t = 0; t < wx.count[ox]; t += kLanes) acc += load4(w + t) * load4(p + t);
        d[ox] = hsum(acc);
    }
}

// Horizontal pass, two to four interleaved channels, over a float row padded with zeros (at
// least four floats): one tap adds weight x (the pixel's channels and what follows) into four
// lanes, of which the first CH are kept. Each channel thus sums its taps in order, as a scalar
// loop would.
template <unsigned CH>
[[gnu::always_inline]] inline void horizontal_interleaved(const float* row, const Weights& wx, uint32_t out_w, float* d) {
    for (uint32_t ox = 0; ox < out_w; ++ox) {
        const float* w = wx.at(ox);
        const float* p = row + size_t(wx.start[ox]) * CH;
        vf acc = {};
        for (uint32_t t = 0; t < wx.count[ox]; ++t) acc += w[t] * load4(p + size_t(t) * CH);
        for (unsigned c = 0; c < CH; ++c) d[size_t(ox) * CH + c] = acc[c];
    }
}

PEL_ROW_KERNEL void horizontal(const float* row, unsigned ch, const Weights& wx, uint32_t out_w, float* d) {
    switch (ch) {
        case 1: return horizontal_gray(row, wx, out_w, d);
        case 2: return horizontal_interleaved<2>(row, wx, out_w, d);
        case 3: return horizontal_interleaved<3>(row, wx, out_w, d);
        default: return horizontal_interleaved<4>(row, wx, out_w, d);
    }
}

// An input of interleaved samples whose rows lie `stride` samples apart: an image or a
// rectangle of one.
template <class S>
struct Plane {
    const S* data;
    size_t stride;
    uint32_t width, height;
    unsigned channels;
    const S* row(size_t y) const { return data + y * stride; }
};

// Resamples the plane into dst (out_w x out_h, packed), row by row, so that only a few rows
// are ever buffered. With the vertical pass first, each output row sums its input rows and then
// goes through the horizontal pass; with the horizontal pass first, each input row is reduced
// and added into the output rows in progress. Either way every output sample sees the same
// float operations in the same order as with whole intermediate images.
template <class S>
void resize_plane(const Plane<S>& in, S* dst, uint32_t ow, uint32_t oh, Filter filter) {
    const unsigned ch = in.channels;
    const uint32_t iw = in.width, ih = in.height;
    const bool hx = iw != ow, vy = ih != oh;
    const Weights wx = hx ? make_weights(iw, ow, filter) : Weights{};
    const Weights wy = vy ? make_weights(ih, oh, filter) : Weights{};
    // Pick the pass order that does fewer multiply-adds.
    const double tx = hx ? wx.taps() : 0.0, ty = vy ? wy.taps() : 0.0;
    const bool vertical_first = double(iw) * ty + double(oh) * tx <= double(ih) * tx + double(ow) * ty;

    const size_t in_len = size_t(iw) * ch, out_len = size_t(ow) * ch;
    // Rows fed to the horizontal pass carry zero padding for its vector reads.
    const size_t pad = (hx ? wx.stride * ch : 0) + kLanes;
    std::vector<float> row(in_len + pad, 0.0f), reduced(out_len + kLanes, 0.0f);

    if (vy && vertical_first) {
        for (uint32_t r = 0; r < oh; ++r) {
            pull(in.row(wy.start[r]), in.stride, wy.at(r), wy.count[r], in_len, row.data());
            const float* done = row.data();
            if (hx) {
                horizontal(done, ch, wx, ow, reduced.data());
                done = reduced.data();
            }
            store_row(done, out_len, dst + size_t(r) * out_len);
        }
        return;
    }

    if (!vy) {
        for (uint32_t y = 0; y < ih; ++y) {
            widen(in.row(y), in_len, row.data());
            horizontal(row.data(), ch, wx, ow, reduced.data());
            store_row(reduced.data(), out_len, dst + size_t(y) * out_len);
        }
        return;
    }

    const RowStream stream = make_row_stream(wy, ih);
    const size_t acc_len = out_len;
    std::vector<float> acc(stream.slots * acc_len, 0.0f);
    for (uint32_t y = 0; y < ih; ++y) {
        if (stream.use_first[y] == stream.use_first[y + 1]) continue;
        for (uint32_t k = stream.starting_first[y]; k < stream.starting_first[y + 1]; ++k) {
            float* a = acc.data() + stream.slot_of[stream.starting[k]] * acc_len;
            std::fill(a, a + acc_len, 0.0f);
        }
        widen(in.row(y), in_len, row.data());
        horizontal(row.data(), ch, wx, ow, reduced.data());
        for (uint32_t u = stream.use_first[y]; u < stream.use_first[y + 1]; ++u)
            accumulate_row(acc.data() + stream.uses[u].slot * acc_len, reduced.data(), stream.uses[u].weight, out_len);
        for (uint32_t k = stream.ending_first[y]; k < stream.ending_first[y + 1]; ++k) {
            const uint32_t r = stream.ending[k];
            store_row(acc.data() + stream.slot_of[r] * acc_len, out_len, dst + size_t(r) * out_len);
        }
    }
}

template <class S>
Plane<S> plane_of(const Image& image) {
    const unsigned ch = channel_count(image.layout);
    return Plane<S>{reinterpret_cast<const S*>(image.data.data()), size_t(image.width) * ch, image.width,
                    image.height, ch};
}

}  // namespace

Image resize(const Image& image, uint32_t width, uint32_t height, Filter filter) {
    if (width == image.width && height == image.height) return image;
    return detail::resample_into(image, width, height, [&](Image& out, auto sample) {
        using S = decltype(sample);
        resize_plane(plane_of<S>(image), reinterpret_cast<S*>(out.data.data()), width, height, filter);
    });
}

GrayImage resize(const GrayImage& image, uint32_t width, uint32_t height, Filter filter) {
    return resize_region(image, Region{0, 0, image.width, image.height}, width, height, filter);
}

GrayImage resize_region(const GrayImage& image, Region region, uint32_t width, uint32_t height, Filter filter) {
    region.left = std::min(region.left, image.width);
    region.top = std::min(region.top, image.height);
    region.width = std::min(region.width, image.width - region.left);
    region.height = std::min(region.height, image.height - region.top);
    GrayImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height);
    const uint8_t* origin = image.pixels.data() + size_t(region.top) * image.width + region.left;
    if (width == region.width && height == region.height) {
        for (uint32_t y = 0; y < height; ++y)
            std::copy_n(origin + size_t(y) * image.width, width, out.pixels.data() + size_t(y) * width);
        return out;
    }
    if (out.pixels.empty()) return out;
    if (region.width == 0 || region.height == 0) {
        std::fill(out.pixels.begin(), out.pixels.end(), uint8_t(0));
        return out;
    }
    resize_plane(Plane<uint8_t>{origin, image.width, region.width, region.height, 1}, out.pixels.data(), width,
                 height, filter);
    return out;
}

}  // namespace pel_platform::imaging
