// The edge scanner's loops in AVX2, thirty-two positions at a time; the column gathering is
// the SSE2 one.
#if defined(__x86_64__)

#include <immintrin.h>

#include "vh-photo-core/src/sharpness_levels.h"

#define PEL_AVX2 __attribute__((target("avx2")))

namespace vh_photo_core::detail {
namespace {

PEL_AVX2 inline __m256i load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

PEL_AVX2 inline __m256i absdiff32(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// Thirty-two positions at a time from k = 32 on: unsigned order through a sign flip.
PEL_AVX2 size_t step_bits_avx2(const uint8_t* x, size_t n, uint8_t* r, uint8_t* f) {
    const __m256i flip = _mm256_set1_epi8(char(0x80));
    size_t k = 32;
    for (; k + 32 <= n; k += 32) {
        const __m256i prev = _mm256_xor_si256(load32(x + k - 1), flip);
        const __m256i cur = _mm256_xor_si256(load32(x + k), flip);
        const auto up = uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi8(cur, prev)));
        const auto down = uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi8(prev, cur)));
        std::memcpy(r + k / 8, &up, 4);
        std::memcpy(f + k / 8, &down, 4);
    }
    for (size_t i = 1; i < std::min<size_t>(32, n); ++i) EdgeScanner::set_step_bits(x, i, r, f);
    return k;
}

constexpr size_t kBlock = 32;  // positions tested together
constexpr size_t kReach = EdgeScanner::kReach;

// Whether the pixels within kReach of the block j0 .. j0 + kBlock - 1 span kMinContrast levels
// (see the SSE2 loops): a block that does not cannot hold a counted edge.
PEL_AVX2 bool spans_contrast(const uint8_t* x, size_t n, size_t j0) {
    const size_t lo = j0 > kReach ? j0 - kReach : 0, hi = std::min(n, j0 + kBlock + kReach);
    // At least 34 pixels: the caller's blocks end two before the line does.
    __m256i mx = load32(x + lo), mn = mx;
    for (size_t p = lo + 32; p < hi; p += 32) {
        const __m256i v = load32(x + std::min(p, hi - 32));
        mx = _mm256_max_epu8(mx, v);
        mn = _mm256_min_epu8(mn, v);
    }
    __m128i mx16 = _mm_max_epu8(_mm256_castsi256_si128(mx), _mm256_extracti128_si256(mx, 1));
    __m128i mn16 = _mm_min_epu8(_mm256_castsi256_si128(mn), _mm256_extracti128_si256(mn, 1));
    // The largest byte of mx16 and of ~mn16 (255 - the smallest), folded side by side.
    const __m128i inv = _mm_xor_si128(mn16, _mm_set1_epi8(char(0xff)));
    __m128i both = _mm_unpacklo_epi64(_mm_max_epu8(mx16, _mm_srli_si128(mx16, 8)), _mm_max_epu8(inv, _mm_srli_si128(inv, 8)));
    both = _mm_max_epu8(both, _mm_srli_epi64(both, 32));
    both = _mm_max_epu8(both, _mm_srli_epi64(both, 16));
    both = _mm_max_epu8(both, _mm_srli_epi64(both, 8));
    const int largest = _mm_extract_epi16(both, 0) & 0xff, smallest = 255 - (_mm_extract_epi16(both, 4) & 0xff);
    return largest - smallest >= kMinContrast;
}

// Edge centres among x[0 .. 31] (x points at the first position), split by the sign of the
// centred difference: bit i set in `up` for a rising centre at i.
PEL_AVX2 void centre_masks(const uint8_t* x, uint32_t& up, uint32_t& down) {
    const __m256i xm2 = load32(x - 2), xm1 = load32(x - 1), x0 = load32(x), xp1 = load32(x + 1), xp2 = load32(x + 2);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ad = absdiff32(xp1, xm1);
    // All ones where a test fails: ad < 3, or ad <= |x[j] - x[j - 2]|; and where ad >= |x[j + 2] - x[j]| holds.
    const __m256i small = _mm256_cmpeq_epi8(_mm256_subs_epu8(ad, _mm256_set1_epi8(2)), zero);
    const __m256i not_above_left = _mm256_cmpeq_epi8(_mm256_subs_epu8(ad, absdiff32(x0, xm2)), zero);
    const __m256i above_right = _mm256_cmpeq_epi8(_mm256_subs_epu8(absdiff32(xp2, x0), ad), zero);
    const uint32_t centres = uint32_t(_mm256_movemask_epi8(above_right)) &
                             ~uint32_t(_mm256_movemask_epi8(_mm256_or_si256(small, not_above_left)));
    const uint32_t falling = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_subs_epu8(xp1, xm1), zero)));
    up = centres & ~falling;
    down = centres & falling;
}

// Blocks of positions j0 .. j0 + kBlock - 1 whose loads (up to x[j0 + kBlock + 1]) stay on the
// line: the centres are tested in registers and only they are visited.
PEL_AVX2 size_t centres_avx2(EdgeScanner& scanner, const uint8_t* x, size_t n) {
    const uint8_t* rises = scanner.rises();
    const uint8_t* falls = scanner.falls();
    size_t j0 = 2;
    for (; j0 + kBlock + 2 <= n; j0 += kBlock) {
        if (!spans_contrast(x, n, j0)) continue;
        uint32_t up, down;
        centre_masks(x + j0, up, down);
        const uint8_t* steps[2] = {falls, rises};
        for (uint32_t all = up | down; all != 0; all &= all - 1) {
            const unsigned i = unsigned(__builtin_ctz(all));
            scanner.walk(x, j0 + i, steps[(up >> i) & 1]);
        }
    }
    return j0;
}

}  // namespace

const EdgeLoops& avx2_edge_loops() {
    static const EdgeLoops loops{step_bits_avx2, centres_avx2, sse2_edge_loops().gather_columns};
    return loops;
}

}  // namespace vh_photo_core::detail

#endif
