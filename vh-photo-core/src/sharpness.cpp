#include "vh-photo-core/src/sharpness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vh_photo_core {
namespace {

constexpr int kMaxWalk = 40;      // steps per side of an edge walk
constexpr int kMinContrast = 40;  // levels between the ends of a counted edge
constexpr size_t kMinEdgeWidths = 24;

// Index into the sorted values: (n - 1) * 0.5 rounded half away from zero, which is n / 2
// (the upper middle for an even count).
constexpr size_t median_index(size_t n) { return n == 0 ? 0 : std::min(n - 1, n / 2); }

// The value (bin index) holding the element of the given rank (0-based) in the sorted list
// that the histogram counts; the last bin when the rank lies beyond the total.
inline size_t value_at_rank(const uint64_t* counts, size_t bins, uint64_t rank) {
    uint64_t seen = 0;
    for (size_t v = 0; v < bins; ++v) {
        seen += counts[v];
        if (seen > rank) return v;
    }
    return bins - 1;
}

inline int absdiff(int a, int b) { return a < b ? b - a : a - b; }

// Calls sink(width) for every strong edge of the line; shared by the public list form and the
// histogram form that the full-image pass uses.
template <class Sink>
inline void scan_edges(const uint8_t* x, size_t n, Sink&& sink) {
    if (n < 5) return;
    const size_t last = n - 1;
    for (size_t j = 2; j + 3 <= n; ++j) {
        const int d = int(x[j + 1]) - int(x[j - 1]);
        const int ad = d < 0 ? -d : d;
        if (ad < 3) continue;
        if (ad <= absdiff(x[j], x[j - 2]) || ad < absdiff(x[j + 2], x[j])) continue;
        size_t left = j, right = j;
        if (d > 0) {
            for (int s = 0; s < kMaxWalk && left > 0 && x[left - 1] < x[left]; ++s) --left;
            for (int s = 0; s < kMaxWalk && right < last && x[right + 1] > x[right]; ++s) ++right;
        } else {
            for (int s = 0; s < kMaxWalk && left > 0 && x[left - 1] > x[left]; ++s) --left;
            for (int s = 0; s < kMaxWalk && right < last && x[right + 1] < x[right]; ++s) ++right;
        }
        if (absdiff(x[right], x[left]) >= kMinContrast) sink(right - left);
    }
}

// The full-image form of scan_edges: the same widths, counted into a histogram. Sixteen
// positions at a time are tested as edge centres in registers and only the centres are
// visited; the walks are read from two bit arrays, "rises into k" and "falls into k", as the
// length of a run of set bits, so an edge costs a few instructions and no unpredictable branch.
// A walk never leaves 40 pixels around its centre, so a block of centres whose surroundings
// span fewer than kMinContrast levels cannot hold a counted edge and is skipped; that is most
// of a photo's plain areas, where noise alone makes centres.
class EdgeScanner {
public:
    // Counts the widths of one line.
    void scan(const uint8_t* x, size_t n) {
        if (n < 5) return;
        build_step_bits(x, n);
        const uint8_t* rises = rises_.data() + kPad;
        const uint8_t* falls = falls_.data() + kPad;
        size_t j0 = 2, spare = 0;
#if defined(__SSE2__)
        // Blocks of positions j0 .. j0 + kBlock - 1 whose loads (up to x[j0 + kBlock + 1]) stay
        // on the line.
        for (; j0 + kBlock + 2 <= n; j0 += kBlock) {
            if (!spans_contrast(x, n, j0)) continue;
            uint32_t up, down;
            centre_masks(x + j0, up, down);
            // One loop over both kinds: a block costs one mispredicted loop exit, not two.
            const uint8_t* steps[2] = {falls, rises};
            for (uint32_t all = up | down; all != 0; all &= all - 1) {
                const unsigned i = unsigned(__builtin_ctz(all));
                walk(x, j0 + i, steps[(up >> i) & 1], spare);
            }
        }
#endif
        for (size_t j = j0; j + 3 <= n; ++j) {
            const uint8_t ad = absdiff8(x[j + 1], x[j - 1]);
            if (ad >= 3 && ad > absdiff8(x[j], x[j - 2]) && ad >= absdiff8(x[j + 2], x[j]))
                walk(x, j, x[j + 1] > x[j - 1] ? rises : falls, spare);
        }
    }

    // The widths counted so far (index 0 is never a width and stays 0).
    EdgeWidthCounts counts() const {
        EdgeWidthCounts c{};
        std::copy_n(tally_.begin(), c.size(), c.begin());
        return c;
    }

private:
    static constexpr size_t kPad = 8;  // zero bytes before and after each bit array
    static constexpr size_t kReach = kMaxWalk;  // pixels a walk can go from its centre

    static uint8_t absdiff8(uint8_t a, uint8_t b) { return uint8_t(std::max(a, b) - std::min(a, b)); }

    // Walks from the centre j along the set bits of `steps` (left: j, j - 1, ...; right: j + 1,
    // j + 2, ...) and counts the edge.
    void walk(const uint8_t* x, size_t j, const uint8_t* steps, size_t& spare) {
        const uint64_t below = bits_ending_at(steps, j);
        const uint64_t above = bits_starting_at(steps, j + 1);
        const size_t left_steps = std::min<size_t>(kMaxWalk, size_t(__builtin_clzll(~below | 1)));
        const size_t right_steps = std::min<size_t>(kMaxWalk, size_t(__builtin_ctzll(~above | (1ull << 63))));
        const size_t left = j - left_steps, right = j + right_steps;
        // Weak edges go to eight spare slots in turn rather than one, so that
        // consecutive increments do not wait on each other.
        const bool strong = absdiff(x[right], x[left]) >= kMinContrast;
        ++tally_[strong ? right - left : kSpare + (spare++ & 7)];
    }

#if defined(__SSE2__)
    static __m128i absdiff16(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

    static constexpr size_t kBlock = 32;  // positions tested together

    // Whether the pixels within kReach of the block j0 .. j0 + kBlock - 1 span kMinContrast
    // levels.
    static bool spans_contrast(const uint8_t* x, size_t n, size_t j0) {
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
    static void centre_masks16(const uint8_t* x, uint32_t& up, uint32_t& down) {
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
    static void centre_masks(const uint8_t* x, uint32_t& up, uint32_t& down) {
        uint32_t up_hi, down_hi;
        centre_masks16(x, up, down);
        centre_masks16(x + 16, up_hi, down_hi);
        up |= up_hi << 16;
        down |= down_hi << 16;
    }
#endif

    static constexpr size_t kSpare = std::tuple_size_v<EdgeWidthCounts>;
    std::array<uint64_t, kSpare + 8> tally_{};

    // Bit k of rises is x[k - 1] < x[k], of falls x[k - 1] > x[k]; bit 0 and every bit at n or
    // beyond are 0, which stops the walks at the line's ends.
    void build_step_bits(const uint8_t* x, size_t n) {
        const size_t bytes = (n + 7) / 8;
        rises_.assign(bytes + 2 * kPad, 0);
        falls_.assign(bytes + 2 * kPad, 0);
        uint8_t* r = rises_.data() + kPad;
        uint8_t* f = falls_.data() + kPad;
        size_t k = 1;
#if defined(__SSE2__)
        // Sixteen positions at a time from k = 16 on: unsigned order through a sign flip.
        const __m128i flip = _mm_set1_epi8(char(0x80));
        for (k = 16; k + 16 <= n; k += 16) {
            const __m128i prev = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k - 1)), flip);
            const __m128i cur = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)), flip);
            const auto up = uint16_t(_mm_movemask_epi8(_mm_cmplt_epi8(prev, cur)));
            const auto down = uint16_t(_mm_movemask_epi8(_mm_cmpgt_epi8(prev, cur)));
            std::memcpy(r + k / 8, &up, 2);
            std::memcpy(f + k / 8, &down, 2);
        }
        for (size_t i = 1; i < std::min<size_t>(16, n); ++i) set_step_bits(x, i, r, f);
#endif
        for (; k < n; ++k) set_step_bits(x, k, r, f);
    }

    static void set_step_bits(const uint8_t* x, size_t k, uint8_t* r, uint8_t* f) {
        r[k / 8] |= uint8_t((x[k - 1] < x[k]) << (k % 8));
        f[k / 8] |= uint8_t((x[k - 1] > x[k]) << (k % 8));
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

// Cell of each coordinate along one axis: min(7, 8 * i / extent).
std::vector<uint8_t> cell_of(uint32_t extent) {
    std::vector<uint8_t> cells(extent);
    for (uint32_t i = 0; i < extent; ++i)
        cells[i] = uint8_t(std::min<uint64_t>(7, uint64_t(8) * i / extent));
    return cells;
}

// Copies `count` columns starting at `src` (rows `stride` apart, `h` rows) into `dst`, column
// b at dst + b * h.
void gather_columns(const uint8_t* src, size_t stride, size_t h, size_t count, uint8_t* dst) {
    size_t b0 = 0;
#if defined(__SSE2__)
    // 16 x 16 tiles transposed in registers: four rounds of interleaving.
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
#endif
    for (size_t y = 0; y < h; ++y)
        for (size_t b = b0; b < count; ++b) dst[b * h + y] = src[y * stride + b];
}

}  // namespace

void edge_widths(const uint8_t* line, size_t n, std::vector<double>& widths) {
    scan_edges(line, n, [&](size_t w) { widths.push_back(double(w)); });
}

double median_of(const std::vector<double>& values) {
    if (values.empty()) return 0;
    std::vector<double> copy = values;
    const size_t k = median_index(copy.size());
    std::nth_element(copy.begin(), copy.begin() + ptrdiff_t(k), copy.end());
    return copy[k];
}

EdgeWidthCounts edge_width_counts(const GrayImage& luma) {
    const size_t w = luma.width, h = luma.height;
    if (w < 5 || h < 5) return {};
    const uint8_t* px = luma.pixels.data();
    EdgeScanner scanner;
    for (size_t y = 0; y < h; ++y) scanner.scan(px + y * w, w);

    // Columns are gathered a block at a time: one pass over the rows fills kBlock contiguous
    // column buffers, which keeps the reads sequential.
    constexpr size_t kBlock = 64;
    std::vector<uint8_t> columns(kBlock * h);
    for (size_t x0 = 0; x0 < w; x0 += kBlock) {
        const size_t nb = std::min(kBlock, w - x0);
        gather_columns(px + x0, w, h, nb, columns.data());
        for (size_t b = 0; b < nb; ++b) scanner.scan(columns.data() + b * h, h);
    }
    return scanner.counts();
}

std::optional<double> edge_width_median(const GrayImage& luma) {
    const EdgeWidthCounts counts = edge_width_counts(luma);
    uint64_t total = 0;
    for (uint64_t c : counts) total += c;
    if (total < kMinEdgeWidths) return std::nullopt;
    return double(value_at_rank(counts.data(), counts.size(), median_index(total)));
}

GridEnergy grid_gradient_energy(const GrayImage& detail) {
    GridEnergy result;
    const uint32_t w = detail.width, h = detail.height;
    if (w < 3 || h < 3) return result;
    const std::vector<uint8_t> cell_y = cell_of(h);
    // Interior columns 1 .. w - 2 split at the cell boundaries: run c is columns
    // [column_start[c], column_start[c + 1]), all in cell column c.
    std::array<uint32_t, 9> column_start{};
    for (uint32_t c = 0; c <= 8; ++c) {
        uint32_t x = 1;
        while (x < w - 1 && uint64_t(8) * x / w < c) ++x;  // first x with cell column >= c
        column_start[c] = c == 8 ? w - 1 : x;
    }
    // Integer sums are exact and equal to the f64 sums: a cell's total stays far below 2^53.
    std::array<uint64_t, 64> sums{};
    std::array<uint64_t, 64> counts{};
    const uint8_t* px = detail.pixels.data();
    for (uint32_t y = 1; y + 1 < h; ++y) {
        const uint8_t* up = px + size_t(y - 1) * w;
        const uint8_t* mid = up + w;
        const uint8_t* down = mid + w;
        const size_t row_cell = size_t(cell_y[y]) * 8;
        for (size_t c = 0; c < 8; ++c) {
            // Each run is summed in 32 bits, in pieces short enough not to overflow (one
            // squared gradient is below 2^21), which lets the loop vectorise.
            for (uint32_t x0 = column_start[c]; x0 < column_start[c + 1]; x0 += 2048) {
                const uint32_t x1 = std::min(column_start[c + 1], x0 + 2048);
                uint32_t run = 0;
                for (uint32_t x = x0; x < x1; ++x) {
                    const int a = up[x - 1], b = up[x], cc = up[x + 1];
                    const int d = mid[x - 1], f = mid[x + 1];
                    const int g = down[x - 1], hh = down[x], i = down[x + 1];
                    const int gx = (cc + 2 * f + i) - (a + 2 * d + g);
                    const int gy = (g + 2 * hh + i) - (a + 2 * b + cc);
                    run += uint32_t(gx * gx + gy * gy);
                }
                sums[row_cell + c] += run;
                counts[row_cell + c] += x1 - x0;
            }
        }
    }
    for (size_t cell = 0; cell < 64; ++cell)
        if (counts[cell] > 0) result.cell_means.push_back(double(sums[cell]) / double(counts[cell]));
    if (result.cell_means.empty()) return result;
    std::vector<double> sorted = result.cell_means;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    const size_t k = std::min<size_t>(4, sorted.size());
    double top = 0;
    for (size_t i = 0; i < k; ++i) top += sorted[i];
    result.top_cell_energy = top / double(k);
    return result;
}

double active_cell_share(const GridEnergy& grid) {
    if (grid.cell_means.empty()) return 0;
    const double dq = 0.5 * grid.top_cell_energy;
    const auto active = std::count_if(grid.cell_means.begin(), grid.cell_means.end(),
                                      [&](double m) { return m >= dq; });
    return double(active) / double(grid.cell_means.size());
}

double estimate_noise_sigma(const GrayImage& detail) {
    const uint32_t w = detail.width, h = detail.height;
    if (w < 3 || h < 3) return 0;
    // Responses are whole numbers 0..16*255: a histogram gives the median of the full list.
    // A row's responses are computed first (a loop that vectorises), then counted into two
    // histograms in turn, so that equal neighbouring responses do not wait on each other.
    constexpr size_t kBins = 16 * 255 + 1;
    std::vector<uint64_t> counts(2 * kBins, 0);
    std::vector<uint16_t> responses(w);
    const uint8_t* px = detail.pixels.data();
    for (uint32_t y = 1; y + 1 < h; ++y) {
        const uint8_t* up = px + size_t(y - 1) * w;
        const uint8_t* mid = up + w;
        const uint8_t* down = mid + w;
        for (uint32_t x = 1; x + 1 < w; ++x) {
            const int r = (up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1]) -
                          2 * (up[x] + mid[x - 1] + mid[x + 1] + down[x]) + 4 * mid[x];
            responses[x] = uint16_t(r < 0 ? -r : r);
        }
        for (uint32_t x = 1; x + 1 < w; ++x) ++counts[(x & 1) * kBins + responses[x]];
    }
    for (size_t v = 0; v < kBins; ++v) counts[v] += counts[kBins + v];
    const uint64_t total = uint64_t(w - 2) * (h - 2);
    const double median = double(value_at_rank(counts.data(), kBins, median_index(total)));
    return median * 1.4826 / 6.0;
}

double sharpness_energy(double top_cell_energy, double noise_sigma) {
    const double dq = 0.5 * top_cell_energy;
    const double corrected =
        std::max(0.0, top_cell_energy - std::min(dq, 24.0 * noise_sigma * noise_sigma));
    return std::log(1.0 + corrected);
}

SharpnessMeasures measure_sharpness(const GrayImage& detail) {
    SharpnessMeasures m;
    if (detail.width < 3 || detail.height < 3) return m;
    const GridEnergy grid = grid_gradient_energy(detail);
    m.top_cell_energy = grid.top_cell_energy;
    m.active_cell_share = active_cell_share(grid);
    m.noise_sigma = estimate_noise_sigma(detail);
    m.sharpness_energy = sharpness_energy(m.top_cell_energy, m.noise_sigma);
    return m;
}

}  // namespace vh_photo_core
