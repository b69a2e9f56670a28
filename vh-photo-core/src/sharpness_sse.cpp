// The edge scanner's loops in SSE2, sixteen positions at a time.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "vh-photo-core/src/sharpness_levels.h"

namespace vh_photo_core::detail {
namespace {

__m128i absdiff16(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// Sixteen positions at a time from k = 16 on: unsigned order through a sign flip.
size_t step_bits_sse2(const uint8_t* x, size_t n, uint8_t* r, uint8_t* f) {
    const __m128i flip = _mm_set1_epi8(char(0x80));
    size_t k = 16;
    for (; k + 16 <= n; k += 16) {
        const __m128i prev = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k - 1)), flip);
        const __m128i cur = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)), flip);
        const auto up = uint16_t(_mm_movemask_epi8(_mm_cmplt_epi8(prev, cur)));
        const auto down = uint16_t(_mm_movemask_epi8(_mm_cmpgt_epi8(prev, cur)));
        std::memcpy(r + k / 8, &up, 2);
        std::memcpy(f + k / 8, &down, 2);
    }
    for (size_t i = 1; i < std::min<size_t>(16, n); ++i) EdgeScanner::set_step_bits(x, i, r, f);
    return k;
}

constexpr size_t kBlock = 32;  // positions tested together
constexpr size_t kReach = EdgeScanner::kReach;

// Whether the pixels within kReach of the block j0 .. j0 + kBlock - 1 span kMinContrast
// levels. A walk never leaves kReach pixels around its centre, so a block of centres whose
// surroundings span fewer cannot hold a counted edge and is skipped; that is most of a photo's
// plain areas, where noise alone makes centres.
bool spans_contrast(const uint8_t* x, size_t n, size_t j0) {
    const size_t lo = j0 > kReach ? j0 - kReach : 0, hi = std::min(n, j0 + kBlock + kReach);
    __m128i mx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + lo)), mn = mx;
    auto take = [&](size_t p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + p));
        mx = _mm_max_epu8(mx, v);
        mn = _mm_min_epu8(mn, v);
    };
    constexpr size_t kWindow = kBlock + 2 * kReach;  // 112 bytes: seven loads
    static_assert(kWindow % 16 == 0);
    if (hi - lo == kWindow) {
        for (size_t k = 1; k < kWindow / 16; ++k) take(lo + 16 * k);
    } else {
        for (size_t p = lo + 16; p < hi; p += 16) take(std::min(p, hi - 16));
    }
    // The largest byte of mx and of ~mn (255 - the smallest), folded side by side.
    const __m128i inv = _mm_xor_si128(mn, _mm_set1_epi8(char(0xff)));
    __m128i both = _mm_unpacklo_epi64(_mm_max_epu8(mx, _mm_srli_si128(mx, 8)), _mm_max_epu8(inv, _mm_srli_si128(inv, 8)));
    both = _mm_max_epu8(both, _mm_srli_epi64(both, 32));
    both = _mm_max_epu8(both, _mm_srli_epi64(both, 16));
    both = _mm_max_epu8(both, _mm_srli_epi64(both, 8));
    const int largest = _mm_extract_epi16(both, 0) & 0xff, smallest = 255 - (_mm_extract_epi16(both, 4) & 0xff);
    return largest - smallest >= kMinContrast;
}

// Edge centres among x[0 .. 15] (x points at the first position), split by the sign of the
// centred difference: bit i set in `up` for a rising centre at i.
void centre_masks16(const uint8_t* x, uint32_t& up, uint32_t& down) {
    auto at = [&](ptrdiff_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)); };
    const __m128i xm2 = at(-2), xm1 = at(-1), x0 = at(0), xp1 = at(1), xp2 = at(2);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ad = absdiff16(xp1, xm1);
    // All ones where a test fails: ad < 3, or ad <= |x[j] - x[j - 2]|; and where ad >= |x[j + 2] - x[j]| holds.
    const __m128i small = _mm_cmpeq_epi8(_mm_subs_epu8(ad, _mm_set1_epi8(2)), zero);
    const __m128i not_above_left = _mm_cmpeq_epi8(_mm_subs_epu8(ad, absdiff16(x0, xm2)), zero);
    const __m128i above_right = _mm_cmpeq_epi8(_mm_subs_epu8(absdiff16(xp2, x0), ad), zero);
    const uint32_t centres =
        uint32_t(_mm_movemask_epi8(above_right)) & ~uint32_t(_mm_movemask_epi8(_mm_or_si128(small, not_above_left)));
    const uint32_t falling = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(xp1, xm1), zero)));
    up = centres & ~falling & 0xffff;
    down = centres & falling;
}

// The same for x[0 .. kBlock - 1].
void centre_masks(const uint8_t* x, uint32_t& up, uint32_t& down) {
    uint32_t up_hi, down_hi;
    centre_masks16(x, up, down);
    centre_masks16(x + 16, up_hi, down_hi);
    up |= up_hi << 16;
    down |= down_hi << 16;
}

// Blocks of positions j0 .. j0 + kBlock - 1 whose loads (up to x[j0 + kBlock + 1]) stay on the
// line: the centres are tested in registers and only they are visited.
size_t centres_sse2(EdgeScanner& scanner, const uint8_t* x, size_t n) {
    const uint8_t* rises = scanner.rises();
    const uint8_t* falls = scanner.falls();
    size_t j0 = 2;
    for (; j0 + kBlock + 2 <= n; j0 += kBlock) {
        if (!spans_contrast(x, n, j0)) continue;
        uint32_t up, down;
        centre_masks(x + j0, up, down);
        // One loop over both kinds: a block costs one mispredicted loop exit, not two.
        const uint8_t* steps[2] = {falls, rises};
        for (uint32_t all = up | down; all != 0; all &= all - 1) {
            const unsigned i = unsigned(__builtin_ctz(all));
            scanner.walk(x, j0 + i, steps[(up >> i) & 1]);
        }
    }
    return j0;
}

// 16 x 16 tiles transposed in registers: four rounds of interleaving.
size_t gather_columns_sse2(const uint8_t* src, size_t stride, size_t h, size_t count, uint8_t* dst) {
    size_t b0 = 0;
    for (; b0 + 16 <= count; b0 += 16) {
        size_t y0 = 0;
        for (; y0 + 16 <= h; y0 += 16) {
            __m128i r[16];
            for (int i = 0; i < 16; ++i)
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (y0 + size_t(i)) * stride + b0));
            __m128i s[16];
            for (int i = 0; i < 8; ++i) {
                s[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
                s[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
            }
            for (int i = 0; i < 4; ++i)
                for (int k = 0; k < 2; ++k) {
                    r[4 * i + 2 * k] = _mm_unpacklo_epi16(s[4 * i + k], s[4 * i + k + 2]);
                    r[4 * i + 2 * k + 1] = _mm_unpackhi_epi16(s[4 * i + k], s[4 * i + k + 2]);
                }
            for (int i = 0; i < 2; ++i)
                for (int k = 0; k < 4; ++k) {
                    s[8 * i + 2 * k] = _mm_unpacklo_epi32(r[8 * i + k], r[8 * i + k + 4]);
                    s[8 * i + 2 * k + 1] = _mm_unpackhi_epi32(r[8 * i + k], r[8 * i + k + 4]);
                }
            for (int k = 0; k < 8; ++k) {
                r[2 * k] = _mm_unpacklo_epi64(s[k], s[k + 8]);
                r[2 * k + 1] = _mm_unpackhi_epi64(s[k], s[k + 8]);
            }
            for (int i = 0; i < 16; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (b0 + size_t(i)) * h + y0), r[i]);
        }
        for (size_t y = y0; y < h; ++y)
            for (size_t b = b0; b < b0 + 16; ++b) dst[b * h + y] = src[y * stride + b];
    }
    return b0;
}

}  // namespace

const EdgeLoops& sse2_edge_loops() {
    static constexpr EdgeLoops loops{step_bits_sse2, centres_sse2, gather_columns_sse2};
    return loops;
}

}  // namespace vh_photo_core::detail

#endif
