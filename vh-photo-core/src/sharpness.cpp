#include "vh-photo-core/src/sharpness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "vh-photo-core/src/sharpness_levels.h"

namespace vh_photo_core {

using pel_imaging::SimdDispatch;
using pel_imaging::SimdLevel;

#if defined(__x86_64__)
constinit SimdDispatch detail::edge_simd{SimdLevel::Sse2, SimdLevel::Avx2};
#else
constinit SimdDispatch detail::edge_simd;
#endif

namespace detail {
namespace {
size_t step_bits_plain(const uint8_t*, size_t, uint8_t*, uint8_t*) { return 1; }
size_t centres_plain(EdgeScanner&, const uint8_t*, size_t) { return 2; }
size_t gather_columns_plain(const uint8_t*, size_t, size_t, size_t, uint8_t*) { return 0; }
}  // namespace

const EdgeLoops& plain_edge_loops() {
    static constexpr EdgeLoops loops{step_bits_plain, centres_plain, gather_columns_plain};
    return loops;
}
}  // namespace detail

namespace {

using detail::absdiff;
using detail::EdgeLoops;
using detail::EdgeScanner;
using detail::kMaxWalk;
using detail::kMinContrast;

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

const EdgeLoops& edge_loops_at(SimdLevel level) {
#if defined(__x86_64__)
    if (level == SimdLevel::Avx2) return detail::avx2_edge_loops();
    if (level == SimdLevel::Sse2) return detail::sse2_edge_loops();
#endif
    (void)level;
    return detail::plain_edge_loops();
}

// Cell of each coordinate along one axis: min(7, 8 * i / extent).
std::vector<uint8_t> cell_of(uint32_t extent) {
    std::vector<uint8_t> cells(extent);
    for (uint32_t i = 0; i < extent; ++i)
        cells[i] = uint8_t(std::min<uint64_t>(7, uint64_t(8) * i / extent));
    return cells;
}

// Copies `count` columns starting at `src` (rows `stride` apart, `h` rows) into `dst`, column
// b at dst + b * h.
void gather_columns(const EdgeLoops& loops, const uint8_t* src, size_t stride, size_t h, size_t count, uint8_t* dst) {
    const size_t b0 = loops.gather_columns(src, stride, h, count, dst);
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
    const EdgeLoops& loops = edge_loops_at(detail::edge_simd.current());
    EdgeScanner scanner;
    for (size_t y = 0; y < h; ++y) scanner.scan(px + y * w, w, loops);

    // Columns are gathered a block at a time: one pass over the rows fills kBlock contiguous
    // column buffers, which keeps the reads sequential.
    constexpr size_t kBlock = 64;
    std::vector<uint8_t> columns(kBlock * h);
    for (size_t x0 = 0; x0 < w; x0 += kBlock) {
        const size_t nb = std::min(kBlock, w - x0);
        gather_columns(loops, px + x0, w, h, nb, columns.data());
        for (size_t b = 0; b < nb; ++b) scanner.scan(columns.data() + b * h, h, loops);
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
