/*
 * Computes the exposure and highlight measures. exposure_stats builds one 256-level histogram of
 * the gray exposure image and reads its mean, entropy, median, 99th percentile and band shares
 * from it. For the RGB image, classify makes one pass that sorts each pixel into fully clipped,
 * partly clipped or near white and stores its rounded Rec. 709 luma. grow_regions then floods the
 * 8-connected fully clipped regions and measures each one's area, bounding-box fill and the mean
 * luma gradient just outside it. blown_regions returns those regions, and highlight_stats adds
 * them up beside the classify counts.
 */
#include "vh-photo-core/src/exposure.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vh_photo_core {
namespace {

using pel_imaging::PixelLayout;

// Level at which the running count first reaches ceil(fraction * n).
double level_reaching(const std::array<uint64_t, 256>& hist, uint64_t n, double fraction) {
    // With counts summing to n, a fraction of at most 1 always ends the loop, and 1.0 is left for
    // a target above the total. Example: n = 10 with 3 pixels at level 0 and 7 at level 10 and
    // fraction 0.5 gives a target of 5. The running count is 3, then 10, so the result is 10/255.
    const uint64_t target = uint64_t(std::ceil(fraction * double(n)));
    uint64_t running = 0;
    for (size_t level = 0; level < 256; ++level) {
        running += hist[level];
        if (running >= target) return double(level) / 255.0;
    }
    return 1.0;
}

// Both ends are inclusive, so hi must be at most 255.
uint64_t count_levels(const std::array<uint64_t, 256>& hist, size_t lo, size_t hi) {
    uint64_t c = 0;
    for (size_t level = lo; level <= hi; ++level) c += hist[level];
    return c;
}

// One pass of per-pixel results, used by both grow_regions and highlight_stats.
struct Classified {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> clipped;  // 1 for a fully clipped pixel
    std::vector<uint8_t> luma;
    uint64_t clipped_count = 0, partly_count = 0, near_white_count = 0;
};

// Reads 3 bytes per pixel for width × height pixels, so callers check for Rgb8 and a non-zero size
// first. The tests run in order, so each pixel lands in at most one class.
Classified classify(const Image& rgb) {
    Classified c;
    c.w = rgb.width;
    c.h = rgb.height;
    const size_t n = size_t(c.w) * c.h;
    c.clipped.assign(n, 0);
    c.luma.resize(n);
    const uint8_t* p = rgb.data.data();
    for (size_t i = 0; i < n; ++i, p += 3) {
        const uint8_t r = p[0], g = p[1], b = p[2];
        const uint8_t mn = std::min({r, g, b}), mx = std::max({r, g, b});
        // mn > 249 means all three channels are at 250 or more.
        if (mn > 249) {
            c.clipped[i] = 1;
            ++c.clipped_count;
        } else if (mx >= 250) {
            ++c.partly_count;
        } else if (mn >= 235) {
            ++c.near_white_count;
        }
        // Rounded half away from zero; y is never negative, so that is the whole part plus
        // one when the (exact) remainder is at least a half, without a call to round.
        const double y = std::clamp(0.2126 * r + 0.7152 * g + 0.0722 * b, 0.0, 255.0);
        const int whole = int(y);
        // Example: y = 127.5 gives whole = 127 and a remainder of 0.5, so the stored value is 128.
        // The clamp keeps the result within uint8_t.
        c.luma[i] = uint8_t(whole + (y - double(whole) >= 0.5));
    }
    return c;
}

// Grows every 8-connected clipped region depth-first with an explicit stack and measures it.
std::vector<BlownRegion> grow_regions(const Classified& c) {
    std::vector<BlownRegion> regions;
    const int64_t w = c.w, h = c.h;
    // Signed 64-bit sizes let clipped_at take x or y of -1 at the image edge.
    const size_t n = size_t(w * h);
    // A pixel is marked when pushed, so each clipped pixel enters the stack once and starts at
    // most one region.
    std::vector<uint8_t> visited(n, 0);
    // Region id that last put a pixel in its ring: the per-region ring set, without clearing.
    std::vector<uint32_t> ring_stamp;
    std::vector<size_t> stack, members, boundary;
    // Pre-incremented before each region, so the first id is 1 and never matches ring_stamp's
    // initial 0.
    uint32_t region_id = 0;

    // Pixels outside the image count as unclipped, so region pixels on the image border are
    // boundary pixels.
    auto clipped_at = [&](int64_t x, int64_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && c.clipped[size_t(y * w + x)] != 0;
    };

    for (size_t start = 0; start < n; ++start) {
        // The row-major scan starts each region at its first pixel in that order.
        if (!c.clipped[start] || visited[start]) continue;
        ++region_id;
        members.clear();
        stack.clear();
        visited[start] = 1;
        stack.push_back(start);
        // The bounds start inverted, so the first member sets them.
        int64_t min_x = w, max_x = -1, min_y = h, max_y = -1;
        while (!stack.empty()) {
            const size_t idx = stack.back();
            stack.pop_back();
            members.push_back(idx);
            const int64_t x = int64_t(idx) % w, y = int64_t(idx) / w;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
            for (int64_t dy = -1; dy <= 1; ++dy) {
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    const int64_t nx = x + dx, ny = y + dy;
                    if (!clipped_at(nx, ny)) continue;
                    const size_t ni = size_t(ny * w + nx);
                    if (visited[ni]) continue;
                    visited[ni] = 1;
                    stack.push_back(ni);
                }
            }
        }

        // A boundary pixel is a member with an unclipped or missing neighbour among its four side
        // neighbours.
        boundary.clear();
        for (size_t idx : members) {
            const int64_t x = int64_t(idx) % w, y = int64_t(idx) / w;
            if (!clipped_at(x - 1, y) || !clipped_at(x + 1, y) || !clipped_at(x, y - 1) ||
                !clipped_at(x, y + 1))
                boundary.push_back(idx);
        }

        // Allocated only once a region exists and never cleared: a new region_id makes old stamps
        // stale.
        if (ring_stamp.empty()) ring_stamp.assign(n, 0);
        double gradient_sum = 0;
        uint64_t ring_count = 0;
        // A 7×7 window around each boundary pixel is clamped to 1..w-2 and 1..h-2, so the central
        // differences at i±1 and i±w stay inside the image. On images narrower or shorter than 3
        // pixels the window is empty.
        for (size_t idx : boundary) {
            const int64_t bx = int64_t(idx) % w, by = int64_t(idx) / w;
            const int64_t x0 = std::max<int64_t>(1, bx - 3), x1 = std::min<int64_t>(w - 2, bx + 3);
            const int64_t y0 = std::max<int64_t>(1, by - 3), y1 = std::min<int64_t>(h - 2, by + 3);
            for (int64_t y = y0; y <= y1; ++y) {
                for (int64_t x = x0; x <= x1; ++x) {
                    const size_t i = size_t(y * w + x);
                    if (c.clipped[i] || ring_stamp[i] == region_id) continue;
                    ring_stamp[i] = region_id;
                    // Central differences of luma. Example: left 100, right 140, and equal values
                    // above and below give gx = 20 and gy = 0, so the magnitude is 20.
                    const double gx = (double(c.luma[i + 1]) - double(c.luma[i - 1])) / 2.0;
                    const double gy =
                        (double(c.luma[i + size_t(w)]) - double(c.luma[i - size_t(w)])) / 2.0;
                    gradient_sum += std::sqrt(gx * gx + gy * gy);
                    ++ring_count;
                }
            }
        }

        BlownRegion region;
        region.area_share = double(members.size()) / double(n);
        // Example: a filled 3×3 square gives 1, and a diagonal of 4 pixels gives 4/16 = 0.25.
        region.fill = double(members.size()) / double((max_x - min_x + 1) * (max_y - min_y + 1));
        // No ring pixel at all, as in a fully clipped image, gives 0.
        region.ring_gradient = ring_count ? gradient_sum / double(ring_count) : 0.0;
        regions.push_back(region);
    }
    return regions;
}

}  // namespace

// Reads width × height 8-bit values from pixels. An empty image returns all zeros.
ExposureStats exposure_stats(const GrayImage& exposure) {
    ExposureStats s;
    const uint64_t n = uint64_t(exposure.width) * exposure.height;
    if (n == 0) return s;
    std::array<uint64_t, 256> hist{};
    uint64_t sum = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t v = exposure.pixels[i];
        ++hist[v];
        sum += v;
    }
    const double nd = double(n);
    s.mean_luma = double(sum) / nd / 255.0;
    double entropy = 0;
    // Shannon entropy: the sum of -p·log2 p over filled levels. It is 0 for one level and 8 when
    // all 256 levels hold equal counts.
    for (uint64_t count : hist) {
        if (count == 0) continue;
        const double p = double(count) / nd;
        entropy -= p * std::log2(p);
    }
    s.luma_entropy = entropy;
    s.median_luma = level_reaching(hist, n, 0.5);
    s.p99_luma = level_reaching(hist, n, 0.99);
    s.clip_high_share = double(count_levels(hist, 250, 255)) / nd;
    s.clip_low_share = double(count_levels(hist, 0, 5)) / nd;
    s.bright_share = double(count_levels(hist, 154, 255)) / nd;
    return s;
}

std::vector<BlownRegion> blown_regions(const Image& rgb) {
    // Any other layout or an empty image gives no regions, which also guards classify's 3-byte
    // stride.
    if (rgb.layout != PixelLayout::Rgb8 || rgb.width == 0 || rgb.height == 0) return {};
    return grow_regions(classify(rgb));
}

bool is_small_bright_spot(const BlownRegion& region) {
    // All three must hold. On a 4000×3000 image, the area share means fewer than 6000 pixels.
    return region.area_share < 0.0005 && region.fill > 0.6 && region.ring_gradient > 8.0;
}

HighlightStats highlight_stats(const Image& rgb) {
    HighlightStats s;
    if (rgb.layout != PixelLayout::Rgb8 || rgb.width == 0 || rgb.height == 0) return s;
    const Classified c = classify(rgb);
    const double n = double(uint64_t(c.w) * c.h);
    for (const BlownRegion& region : grow_regions(c)) {
        // Spots are left out of blown_share but can still be the largest region.
        if (!is_small_bright_spot(region)) s.blown_share += region.area_share;
        s.largest_blown_share = std::max(s.largest_blown_share, region.area_share);
    }
    s.clipped_share = double(c.clipped_count) / n;
    s.partly_clipped_share = double(c.partly_count) / n;
    s.near_white_share = double(c.near_white_count) / n;
    return s;
}

}  // namespace vh_photo_core
