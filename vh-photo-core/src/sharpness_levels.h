// The edge scanner behind edge_width_counts, and its loops by instruction-set level: the plain
// ones in sharpness.cpp, SSE2 in sharpness_sse.cpp, AVX2 in sharpness_avx2.cpp. Every level counts
// the same widths.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/simd_level.h"
#include "vh-photo-core/src/sharpness.h"

namespace vh_photo_core::detail {

// The level of edge_width_counts and edge_width_median: Plain, Sse2 or Avx2.
extern pel_imaging::SimdDispatch edge_simd;

inline constexpr int kMaxWalk = 40;      // steps per side of an edge walk
inline constexpr int kMinContrast = 40;  // levels between the ends of a counted edge

inline int absdiff(int a, int b) { return a < b ? b - a : a - b; }
inline uint8_t absdiff8(uint8_t a, uint8_t b) { return uint8_t(std::max(a, b) - std::min(a, b)); }

class EdgeScanner;

// The loops of one level. Each does a first part of its job and returns where the plain loop
// that finishes it starts.
struct EdgeLoops {
    // Sets bits 1 .. k - 1 of the step arrays of the line x[0 .. n - 1]; returns k.
    size_t (*step_bits)(const uint8_t* x, size_t n, uint8_t* rises, uint8_t* falls);
    // Walks the edge centres among positions 2 .. j - 1 of the line; returns j.
    size_t (*centres)(EdgeScanner& scanner, const uint8_t* x, size_t n);
    // Copies columns 0 .. b - 1 of `count` (rows `stride` apart, h rows) to dst, column b at
    // dst + b * h; returns b.
    size_t (*gather_columns)(const uint8_t* src, size_t stride, size_t h, size_t count, uint8_t* dst);
};

const EdgeLoops& plain_edge_loops();
#if defined(__x86_64__)
const EdgeLoops& sse2_edge_loops();
const EdgeLoops& avx2_edge_loops();
#endif

// The full-image form of the edge scan: the widths of edge_widths, counted into a histogram.
// The walks are read from two bit arrays, "rises into k" and "falls into k", as the length of a
// run of set bits, so an edge costs a few instructions and no unpredictable branch.
class EdgeScanner {
public:
    static constexpr size_t kPad = 8;           // zero bytes before and after each bit array
    static constexpr size_t kReach = kMaxWalk;  // pixels a walk can go from its centre

    // Counts the widths of one line.
    void scan(const uint8_t* x, size_t n, const EdgeLoops& loops) {
        if (n < 5) return;
        build_step_bits(x, n, loops);
        for (size_t j = loops.centres(*this, x, n); j + 3 <= n; ++j) {
            const uint8_t ad = absdiff8(x[j + 1], x[j - 1]);
            if (ad >= 3 && ad > absdiff8(x[j], x[j - 2]) && ad >= absdiff8(x[j + 2], x[j]))
                walk(x, j, x[j + 1] > x[j - 1] ? rises() : falls());
        }
    }

    // The widths counted so far (index 0 is never a width and stays 0).
    EdgeWidthCounts counts() const {
        EdgeWidthCounts c{};
        std::copy(tally_.begin(), tally_.end(), c.begin());
        return c;
    }

    // The bit arrays of the line being scanned.
    const uint8_t* rises() const { return rises_.data() + kPad; }
    const uint8_t* falls() const { return falls_.data() + kPad; }

    // Walks from the centre j along the set bits of `steps` (left: j, j - 1, ...; right: j + 1,
    // j + 2, ...) and counts the edge.
    void walk(const uint8_t* x, size_t j, const uint8_t* steps) {
        const uint64_t below = bits_ending_at(steps, j);
        const uint64_t above = bits_starting_at(steps, j + 1);
        const size_t left_steps = std::min<size_t>(kMaxWalk, size_t(__builtin_clzll(~below | 1)));
        const size_t right_steps = std::min<size_t>(kMaxWalk, size_t(__builtin_ctzll(~above | (1ull << 63))));
        const size_t left = j - left_steps, right = j + right_steps;
        // Strong edges are a few in a hundred walks: the branch is all but always predicted,
        // and a weak edge costs no store at all.
        if (absdiff(x[right], x[left]) >= kMinContrast) [[unlikely]]
            ++tally_[right - left];
    }

    // Bit k of rises is x[k - 1] < x[k], of falls x[k - 1] > x[k]; bit 0 and every bit at n or
    // beyond are 0, which stops the walks at the line's ends.
    static void set_step_bits(const uint8_t* x, size_t k, uint8_t* r, uint8_t* f) {
        r[k / 8] |= uint8_t((x[k - 1] < x[k]) << (k % 8));
        f[k / 8] |= uint8_t((x[k - 1] > x[k]) << (k % 8));
    }

private:
    std::array<uint64_t, std::tuple_size_v<EdgeWidthCounts>> tally_{};

    void build_step_bits(const uint8_t* x, size_t n, const EdgeLoops& loops) {
        const size_t bytes = (n + 7) / 8;
        rises_.assign(bytes + 2 * kPad, 0);
        falls_.assign(bytes + 2 * kPad, 0);
        uint8_t* r = rises_.data() + kPad;
        uint8_t* f = falls_.data() + kPad;
        for (size_t k = loops.step_bits(x, n, r, f); k < n; ++k) set_step_bits(x, k, r, f);
    }

    // 64 bits with bit j on top and j - 1, j - 2, ... below it (at least 56 of them valid).
    static uint64_t bits_ending_at(const uint8_t* bits, size_t j) {
        uint64_t w;
        std::memcpy(&w, bits + ptrdiff_t(j / 8) - 7, 8);
        return w << (7 - j % 8);
    }

    // 64 bits with bit j at the bottom and j + 1, j + 2, ... above it (at least 57 valid).
    static uint64_t bits_starting_at(const uint8_t* bits, size_t j) {
        uint64_t w;
        std::memcpy(&w, bits + j / 8, 8);
        return w >> (j % 8);
    }

    std::vector<uint8_t> rises_, falls_;
};

}  // namespace vh_photo_core::detail
