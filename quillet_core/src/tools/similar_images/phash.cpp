/*
 * Computes perceptual hashes from an 8-bit grey plane. hash_image turns any image into that plane
 * and hands it to hash_luma, which chooses the algorithm: the resize-based ones bring the plane to
 * a grid and compare cells, while Blockhash sums fractional blocks of the plane itself. Every
 * algorithm emits its bits in a fixed order through a BitWriter. hash_byte_count and grid_extent
 * repeat the sizes hash_luma uses, so callers learn the hash length and largest grid without
 * hashing.
 */
#include "quillet_core/src/tools/similar_images/phash.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "imaging/convert.h"

namespace quillet_core::phash {
namespace {

using pel_imaging::GrayImage;

// Packs pushed bits into zeroed bytes, ceil(bit_count / 8) of them; at most bit_count bits may be
// pushed. Bit 10 lands in byte 1 as mask 0x04 least significant first, or as 0x20 most significant
// first.
class BitWriter {
public:
    BitWriter(size_t bit_count, bool lsb_first) : bytes_((bit_count + 7) / 8, 0), lsb_first_(lsb_first) {}

    void push(bool bit) {
        if (bit) {
            const unsigned shift = lsb_first_ ? next_ % 8 : 7 - next_ % 8;
            bytes_[next_ / 8] |= uint8_t(1u << shift);
        }
        ++next_;
    }

    // Moves the buffer out; the writer is not used after this.
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
    bool lsb_first_;
    size_t next_ = 0;
};

GrayImage grid(const GrayImage& luma, uint32_t w, uint32_t h, pel_imaging::Filter filter) {
    // A plane already at the grid size is copied rather than resampled.
    if (luma.width == w && luma.height == h) return luma;
    return pel_imaging::resize(luma, w, h, filter);
}

void horizontal_gradients(const GrayImage& g, BitWriter& out) {
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x + 1 < g.width; ++x) out.push(g.at(x + 1, y) > g.at(x, y));
}

void vertical_gradients(const GrayImage& g, BitWriter& out) {
    for (uint32_t y = 0; y + 1 < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x) out.push(g.at(x, y + 1) > g.at(x, y));
}

// Median of an even count is the mean of the two middle values.
double median_of(std::vector<double> values) {
    const size_t n = values.size();
    const size_t mid = n / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    const double upper = values[mid];
    if (n % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + mid);
    return (lower + upper) / 2.0;
}

// Source pixel i covers [i, i + 1); a block boundary may cut it in two. Blocks are never
// narrower than one pixel, so a pixel touches at most two blocks.
struct Split {
    uint32_t first, second;
    double first_weight, second_weight;
};

// A block is pixels / blocks wide, at least one pixel here. The first block is floor(i / block),
// clamped to the last; the pixel splits when the next boundary falls inside it. With 10 pixels and
// 4 blocks (2.5 each), pixel 2 gives blocks 0 and 1 at 0.5 each, while pixel 3 lies wholly in
// block 1.
Split block_split(uint32_t i, uint32_t pixels, uint32_t blocks) {
    const double block = double(pixels) / blocks;
    const uint32_t first = std::min(blocks - 1, uint32_t(i / block));
    const double boundary = (first + 1) * block;
    if (first + 1 < blocks && boundary < i + 1.0) {
        const double before = boundary - i;
        return {first, first + 1, before, 1.0 - before};
    }
    return {first, first, 1.0, 0.0};
}

// The splits of every column, for rows of ordinary width; a row of many millions of pixels
// computes them as it goes rather than keeping a table as long as itself.
constexpr uint32_t kSplitTableWidth = 1u << 16;

std::vector<Split> block_splits(uint32_t pixels, uint32_t blocks) {
    std::vector<Split> splits(pixels);
    for (uint32_t i = 0; i < pixels; ++i) splits[i] = block_split(i, pixels, blocks);
    return splits;
}

std::vector<uint8_t> blockhash(const GrayImage& source, const HasherSettings& s) {
    // Blocks of less than a pixel have no meaning; tiny images are enlarged first.
    const GrayImage* image = &source;
    GrayImage enlarged;
    // Only a side shorter than the grid is enlarged, and only up to the grid; the other side keeps
    // its size.
    if (source.width < s.grid_width || source.height < s.grid_height) {
        enlarged = pel_imaging::resize(source, std::max(source.width, s.grid_width),
                                   std::max(source.height, s.grid_height), s.filter);
        image = &enlarged;
    }
    const uint32_t bw = s.grid_width, bh = s.grid_height;
    const bool col_table = image->width <= kSplitTableWidth;
    const std::vector<Split> cols = col_table ? block_splits(image->width, bw) : std::vector<Split>{};

    std::vector<double> blocks(size_t(bw) * bh, 0.0);
    std::vector<double> row_bins(bw);
    // Each row is first spread over the column bins, then the bins are added to one or two block
    // rows by the row's own split. An unsplit pixel has second equal to first with weight 0, which
    // adds nothing.
    for (uint32_t y = 0; y < image->height; ++y) {
        std::fill(row_bins.begin(), row_bins.end(), 0.0);
        const uint8_t* px = image->pixels.data() + size_t(y) * image->width;
        for (uint32_t x = 0; x < image->width; ++x) {
            const Split c = col_table ? cols[x] : block_split(x, image->width, bw);
            row_bins[c.first] += px[x] * c.first_weight;
            row_bins[c.second] += px[x] * c.second_weight;
        }
        const Split r = block_split(y, image->height, bh);
        double* top = blocks.data() + size_t(r.first) * bw;
        double* bottom = blocks.data() + size_t(r.second) * bw;
        for (uint32_t b = 0; b < bw; ++b) {
            top[b] += row_bins[b] * r.first_weight;
            bottom[b] += row_bins[b] * r.second_weight;
        }
    }

    // Half the sum a block of pure white would reach: a 64 x 64 plane on an 8 x 8 grid has 64
    // pixels per block, giving 64 * 255 / 2 = 8160.
    const double half_block_value =
        double(image->width) * image->height / (double(bw) * bh) * 255.0 / 2.0;
    BitWriter out(blocks.size(), s.lsb_first);
    // A band is a quarter of the blocks, at least one; a band whose remaining length is under
    // twice the band size takes everything left. For 64 blocks that is four bands of 16.
    const size_t band = std::max<size_t>(1, blocks.size() / 4);
    for (size_t start = 0; start < blocks.size(); start += band) {
        const size_t end = blocks.size() - start < 2 * band ? blocks.size() : start + band;
        const std::vector<double> values(blocks.begin() + start, blocks.begin() + end);
        const double m = median_of(values);
        // Sums within one grey level of the median count as ties; rounding of the fractional
        // weights must not decide a bit.
        for (double v : values) out.push(std::abs(v - m) < 1.0 ? m > half_block_value : v > m);
        if (end == blocks.size()) break;
    }
    return out.take();
}

template <class Above>
std::vector<uint8_t> threshold_hash(const GrayImage& g, bool lsb_first, Above above) {
    // One bit per grid cell, row-major.
    BitWriter out(g.pixels.size(), lsb_first);
    for (uint8_t p : g.pixels) out.push(above(p));
    return out.take();
}

}  // namespace

std::vector<uint8_t> hash_luma(const GrayImage& luma, const HasherSettings& s) {
    uint32_t w = s.grid_width, h = s.grid_height;
    // An empty grid or an empty plane gives an empty hash before any resampling.
    if (w == 0 || h == 0 || luma.width == 0 || luma.height == 0) return {};

    switch (s.algorithm) {
        case Algorithm::Mean: {
            const GrayImage g = grid(luma, w, h, s.filter);
            uint64_t sum = 0;
            for (uint8_t p : g.pixels) sum += p;
            const uint64_t count = g.pixels.size();
            // p * count > sum is p above the mean without division or rounding: with 4 cells
            // summing 10, a cell of 3 gives 12 > 10, a 1-bit, and a cell of 2 gives 8, a 0-bit.
            return threshold_hash(g, s.lsb_first, [&](uint8_t p) { return p * count > sum; });
        }
        case Algorithm::Median: {
            const GrayImage g = grid(luma, w, h, s.filter);
            const double m = median_of(std::vector<double>(g.pixels.begin(), g.pixels.end()));
            // Strictly greater, so cells equal to the median are 0-bits.
            return threshold_hash(g, s.lsb_first, [&](uint8_t p) { return p > m; });
        }
        case Algorithm::Gradient: {
            BitWriter out(size_t(w) * h, s.lsb_first);
            horizontal_gradients(grid(luma, w + 1, h, s.filter), out);
            return out.take();
        }
        case Algorithm::VertGradient: {
            BitWriter out(size_t(w) * h, s.lsb_first);
            vertical_gradients(grid(luma, w, h + 1, s.filter), out);
            return out.take();
        }
        case Algorithm::DoubleGradient: {
            // Odd sides round up, 7 to 8. For 8 x 8, a 9 x 4 grid gives 32 horizontal bits and a 4
            // x 9 grid 32 vertical ones, 64 in all.
            w += w % 2;
            h += h % 2;
            BitWriter out(size_t(w) * h, s.lsb_first);
            horizontal_gradients(grid(luma, w + 1, h / 2, s.filter), out);
            vertical_gradients(grid(luma, w / 2, h + 1, s.filter), out);
            return out.take();
        }
        case Algorithm::Blockhash:
            return blockhash(luma, s);
    }
    // Reached only for a value outside the listed algorithms.
    return {};
}

std::vector<uint8_t> hash_image(const pel_imaging::Image& image, const HasherSettings& settings) {
    // Checked here as well, so the L8 copy and to_luma8 never see an empty image.
    if (image.width == 0 || image.height == 0) return {};
    if (image.layout == pel_imaging::PixelLayout::L8) {
        // Borrowing would need a view type; a copy of an 8-bit plane is cheap next to the resize.
        GrayImage luma{image.width, image.height, image.data};
        return hash_luma(luma, settings);
    }
    return hash_luma(pel_imaging::to_luma8(image), settings);
}

size_t hash_byte_count(const HasherSettings& s) {
    size_t w = s.grid_width, h = s.grid_height;
    if (s.algorithm == Algorithm::DoubleGradient) {
        w += w % 2;
        h += h % 2;
    }
    // Mirrors hash_luma's rounding: 16 x 16 Gradient gives 32 bytes, DoubleGradient at 7 x 7
    // counts as 8 x 8 and gives 8 bytes.
    return (w * h + 7) / 8;
}

uint32_t reduced_pixels_per_cell(const HasherSettings& s) {
    // Only grids whose longer side is at most 8 allow a reduced decode; larger grids get 0, the
    // full decode.
    return std::max(s.grid_width, s.grid_height) <= 8 ? 96 : 0;
}

GridExtent grid_extent(const HasherSettings& s) {
    const uint32_t w = s.grid_width, h = s.grid_height;
    switch (s.algorithm) {
        case Algorithm::Gradient: return {w + 1, h};
        case Algorithm::VertGradient: return {w, h + 1};
        // For DoubleGradient the extent is the larger side of each of its two grids: 8 x 8 gives 9
        // x 9.
        case Algorithm::DoubleGradient: return {w + w % 2 + 1, h + h % 2 + 1};
        default: return {w, h};
    }
}

}  // namespace quillet_core::phash
