// Perceptual image hashes. Every function here is re-entrant: no state is kept between calls,
// so any number of pool workers may hash at once.
//
// Bits are produced in a fixed sequence per algorithm and packed into bytes, least significant
// bit first (bit k is bit k % 8 of byte k / 8) or most significant bit first. A hash of a grid
// of W x H cells holds W * H bits; an empty image or an empty grid gives an empty hash.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/image.h"
#include "imaging/resize.h"
#include "platform/expected.h"

namespace quillet_core::phash {

enum class Algorithm : uint8_t { Mean, Median, Gradient, VertGradient, DoubleGradient, Blockhash };

struct HasherSettings {
    uint32_t grid_width = 8;
    uint32_t grid_height = 8;
    pel_imaging::Filter filter = pel_imaging::Filter::Lanczos3;
    Algorithm algorithm = Algorithm::Gradient;
    bool lsb_first = true;
};

// The grey levels are the luminance of to_luma8; alpha is ignored.
//
// Mean / Median: grid resized to W x H; a bit is 1 when its cell is brighter than the mean /
//   median of all cells. Row-major order.
// Gradient: grid resized to (W + 1) x H; per row, left to right, a bit is 1 when the right cell
//   of a neighbouring pair is strictly brighter than the left one.
// VertGradient: grid resized to W x (H + 1); a bit is 1 when the lower cell of a vertical pair is
//   strictly brighter than the upper one. Row-major order over the W x H pairs.
// DoubleGradient: W and H rounded up to even numbers; the horizontal gradients of a
//   (W + 1) x (H / 2) grid followed by the vertical gradients of a (W / 2) x (H + 1) grid:
//   W * H bits in all.
// Blockhash: the image is cut into W x H blocks with fractional edges (no resampling filter);
//   the blocks in row-major order form four equal bands, and a bit is 1 when its block's sum
//   exceeds the median of its band by a grey level (a tie counts as 1 in a bright band).
std::vector<uint8_t> hash_luma(const pel_imaging::GrayImage& luma, const HasherSettings& settings);
std::vector<uint8_t> hash_image(const pel_imaging::Image& image, const HasherSettings& settings);

// The length in bytes of every non-empty hash these settings give.
size_t hash_byte_count(const HasherSettings& settings);

// The largest grid an algorithm resizes the image to (Blockhash: its blocks).
struct GridExtent {
    uint32_t width = 0;
    uint32_t height = 0;
};
GridExtent grid_extent(const HasherSettings& settings);

// Source pixels per grid cell that a reduced JPEG decode must keep on each side so that the hash
// stays within the bound the search keeps against the full decode: on the benchmark photos
// (test_support/corpus.h, Gradient with Lanczos3) at most 2 % of the hashes differ, and none by more
// than max(2, default similarity / 8) bits, that is 2, 2, 6 and 25 bits at sizes 8, 16, 32 and
// 64. 0 means the full decode: measured against it, every reduced scale changes 11 % or more of
// the hashes at size 16 (up to 3 bits at 1/2), over half of them at 32 and all of them at 64.
// At size 8 the 1/4 and 1/2 scales each change under 2 % by at most 2 bits; with 96 pixels per
// cell 0.8 % differ, by 1 bit.
uint32_t reduced_pixels_per_cell(const HasherSettings& settings);

}  // namespace quillet_core::phash
