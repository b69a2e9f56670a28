// The resampler's row loops, written once here and built once per instruction-set level: the
// plain build in resize.cpp, the AVX2 build in resize_avx2.cpp (which adds its own 8-bit
// vertical pass) and the AVX-512 one in resize_avx512.cpp. Every build gives the same floats:
// none of them fuses a multiply with an add.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "imaging/resize_kernels.h"
#include "imaging/simd_level.h"

namespace pel_imaging::detail {

// The level of resize() and resize_region(): Plain, Avx2 (the row loops built for AVX2 and an
// 8-bit vertical pass of its own) or Avx512 (those, with an AVX-512 8-bit vertical pass).
extern SimdDispatch resize_simd;

inline constexpr size_t kLanes = 4;
typedef float vf __attribute__((vector_size(16)));

inline vf load4(const float* p) {
    vf v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float hsum(vf v) { return (v[0] + v[2]) + (v[1] + v[3]); }

// The weights of one axis: per output index a start and a run of weights. When the table fits
// the working memory they are precomputed in rows of `stride` floats padded with zeros to a
// multiple of the vector width; otherwise (an axis of many millions of samples) only the spans
// are kept and each weight is computed when it is needed, equal to the table's.
struct Weights {
    std::vector<uint32_t> start, count;
    std::vector<float> w;
    size_t stride = 0;
    bool streamed = false;
    std::vector<double> sums;  // streamed only
    uint32_t in = 0, out = 0;
    Filter filter = Filter::Nearest;

    const float* at(size_t i) const { return w.data() + i * stride; }
    float weight(uint32_t i, uint32_t t) const {
        if (!streamed) return at(i)[t];
        return float(span_weight(Span{start[i], count[i], sums[i]}, i, t, in, out, filter));
    }
    // Taps t0 .. t0 + n - 1 of output i.
    void fill(uint32_t i, uint32_t t0, uint32_t n, float* dst) const {
        if (!streamed) {
            std::copy_n(at(i) + t0, n, dst);
            return;
        }
        for (uint32_t t = 0; t < n; ++t) dst[t] = weight(i, t0 + t);
    }
    double taps() const {
        double n = 0;
        for (uint32_t c : count) n += c;
        return n;
    }
};

// The row loops of one level.
struct ResizeRows {
    // dst[x] += w * src[x].
    void (*accumulate)(float* __restrict dst, const float* __restrict src, float w, size_t n);
    void (*widen_u8)(const uint8_t* src, size_t n, float* dst);
    void (*widen_u16)(const uint16_t* src, size_t n, float* dst);
    // Rounded and clamped as detail::store_sample does.
    void (*store_u8)(const float* src, size_t n, uint8_t* dst);
    void (*store_u16)(const float* src, size_t n, uint16_t* dst);
    // The vertical pass of one output row: dst[x] is the sum of w[t] * (row t at x), rows
    // `stride` samples apart, the taps in order, from zero or with `more` from dst.
    void (*pull_u8)(const uint8_t* src, size_t stride, const float* w, uint32_t count, size_t n, float* dst, bool more);
    void (*pull_u16)(const uint16_t* src, size_t stride, const float* w, uint32_t count, size_t n, float* dst, bool more);
    void (*pull_f32)(const float* src, size_t stride, const float* w, uint32_t count, size_t n, float* dst, bool more);
    // The horizontal pass of one row of `ch` interleaved channels, padded with zeros (at least
    // kLanes floats), through a precomputed weight table.
    void (*horizontal)(const float* row, unsigned ch, const Weights& wx, uint32_t out_w, float* d);
};

const ResizeRows& plain_resize_rows();
#if defined(__x86_64__)
const ResizeRows& avx2_resize_rows();
const ResizeRows& avx512_resize_rows();

// The vector 8-bit vertical passes read the input rows of one output row side by side, more
// streams than the hardware prefetcher follows well: each row's data this far ahead is asked
// for explicitly.
inline constexpr size_t kPrefetch = 512;
#endif

// The loops themselves, inlined into each level's functions.

[[gnu::always_inline]] inline void accumulate_loop(float* __restrict dst, const float* __restrict src, float w, size_t n) {
    for (size_t x = 0; x < n; ++x) dst[x] += w * src[x];
}

template <class S>
[[gnu::always_inline]] inline void widen_loop(const S* __restrict src, size_t n, float* __restrict dst) {
    for (size_t i = 0; i < n; ++i) dst[i] = float(src[i]);
}

// store_sample for whole rows: for integers, floor(v + 0.5) clamped is the truncation of v + 0.5
// clamped to [0, max + 0.5], which vectorises.
template <class S>
[[gnu::always_inline]] inline void store_loop(const float* __restrict src, size_t n, S* __restrict dst) {
    constexpr double hi = std::is_same_v<S, uint8_t> ? 255.5 : 65535.5;
    for (size_t i = 0; i < n; ++i) dst[i] = S(int32_t(std::min(std::max(double(src[i]) + 0.5, 0.0), hi)));
}

// A chunk of sums stays in registers (or L1) across all taps, so no row of sums goes back and
// forth through the cache per input row.
inline constexpr size_t kChunk = 64;

// With `more`, the sums go on from those in dst (a run of taps split in parts); adding to a
// zero that was stored is the same as starting from zero.
template <class S>
[[gnu::always_inline]] inline void pull_chunk(const S* __restrict src, size_t stride, const float* __restrict w,
                                              uint32_t count, size_t m, float* __restrict dst, bool more) {
    float acc[kChunk] = {};
    if (more) std::copy_n(dst, m, acc);
    for (uint32_t t = 0; t < count; ++t) {
        const S* s = src + t * stride;
        const float wt = w[t];
        for (size_t i = 0; i < m; ++i) acc[i] += wt * float(s[i]);
    }
    std::copy_n(acc, m, dst);
}

template <class S>
[[gnu::always_inline]] inline void pull_loop(const S* src, size_t stride, const float* w, uint32_t count, size_t n,
                                             float* dst, bool more) {
    size_t x0 = 0;
    for (; x0 + kChunk <= n; x0 += kChunk) pull_chunk(src + x0, stride, w, count, kChunk, dst + x0, more);
    if (x0 < n) pull_chunk(src + x0, stride, w, count, n - x0, dst + x0, more);
}

// One channel: each output sample is a dot product over padded weights in four lanes.
[[gnu::always_inline]] inline void horizontal_gray(const float* row, const Weights& wx, uint32_t out_w, float* d) {
    for (uint32_t ox = 0; ox < out_w; ++ox) {
        const float* w = wx.at(ox);
        const float* p = row + wx.start[ox];
        vf acc = {};
        for (size_t t = 0; t < wx.count[ox]; t += kLanes) acc += load4(w + t) * load4(p + t);
        d[ox] = hsum(acc);
    }
}

// Two to four interleaved channels: one tap adds weight x (the pixel's channels and what
// follows) into four lanes, of which the first CH are kept. Each channel thus sums its taps in
// order, as a scalar loop would.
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

[[gnu::always_inline]] inline void horizontal_loop(const float* row, unsigned ch, const Weights& wx, uint32_t out_w,
                                                   float* d) {
    switch (ch) {
        case 1: return horizontal_gray(row, wx, out_w, d);
        case 2: return horizontal_interleaved<2>(row, wx, out_w, d);
        case 3: return horizontal_interleaved<3>(row, wx, out_w, d);
        default: return horizontal_interleaved<4>(row, wx, out_w, d);
    }
}

// The table of one level made of the loops above, each function built with the attributes
// ATTR (a target, or nothing for the plain build).
#define PEL_RESIZE_ROWS(ATTR)                                                                                       \
    ATTR void accumulate_row(float* __restrict dst, const float* __restrict src, float w, size_t n) {              \
        accumulate_loop(dst, src, w, n);                                                                            \
    }                                                                                                               \
    ATTR void widen_u8(const uint8_t* src, size_t n, float* dst) { widen_loop(src, n, dst); }                       \
    ATTR void widen_u16(const uint16_t* src, size_t n, float* dst) { widen_loop(src, n, dst); }                     \
    ATTR void store_u8(const float* src, size_t n, uint8_t* dst) { store_loop(src, n, dst); }                       \
    ATTR void store_u16(const float* src, size_t n, uint16_t* dst) { store_loop(src, n, dst); }                     \
    ATTR void pull_u8_loop(const uint8_t* src, size_t stride, const float* w, uint32_t count, size_t n, float* dst, \
                           bool more) {                                                                             \
        pull_loop(src, stride, w, count, n, dst, more);                                                             \
    }                                                                                                               \
    ATTR void pull_u16(const uint16_t* src, size_t stride, const float* w, uint32_t count, size_t n, float* dst,    \
                       bool more) {                                                                                 \
        pull_loop(src, stride, w, count, n, dst, more);                                                             \
    }                                                                                                               \
    ATTR void pull_f32(const float* src, size_t stride, const float* w, uint32_t count, size_t n, float* dst,       \
                       bool more) {                                                                                 \
        pull_loop(src, stride, w, count, n, dst, more);                                                             \
    }                                                                                                               \
    ATTR void horizontal(const float* row, unsigned ch, const Weights& wx, uint32_t out_w, float* d) {              \
        horizontal_loop(row, ch, wx, out_w, d);                                                                     \
    }

}  // namespace pel_imaging::detail
