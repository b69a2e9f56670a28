/*
 * Decides whether a picture is flat content by sampling neighbour differences on every second row
 * and column. plain_share takes the row kernel for the level currently set in plain_share_simd.
 * That kernel covers what it can of each sampled row, and the scalar loop finishes the rest, so
 * every level counts the same pixels.
 */
#include "vh-photo-core/src/content.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "vh-photo-core/src/content_levels.h"

namespace vh_photo_core {

using pel_imaging::SimdDispatch;
using pel_imaging::SimdLevel;

#if defined(__x86_64__)
// On x86-64 the dispatch is constructed with Sse2, since SSE2 is part of that baseline; elsewhere
// only the plain loop exists.
constinit SimdDispatch detail::plain_share_simd{SimdLevel::Sse2};
#else
constinit SimdDispatch detail::plain_share_simd;
#endif

namespace {

// The plain level tests no columns itself: returning 1 hands the whole row, from x = 1 on, to the
// scalar loop in plain_share.
size_t plain_columns_plain(const uint8_t*, const uint8_t*, size_t, uint64_t&, uint64_t&) { return 1; }

// Any level other than Sse2 gets the plain kernel.
detail::PlainColumns plain_columns_at(SimdLevel level) {
#if defined(__x86_64__)
    if (level == SimdLevel::Sse2) return detail::plain_columns_sse2;
#endif
    (void)level;
    return plain_columns_plain;
}

}  // namespace

double plain_share(const GrayImage& luma) {
    const size_t w = luma.width, h = luma.height;
    // A picture smaller than 3 x 3 has no interior pixel with both a right and a lower neighbour.
    if (w < 3 || h < 3) return 0;
    uint64_t plain = 0, visited = 0;
    const detail::PlainColumns columns = plain_columns_at(detail::plain_share_simd.current());
    const uint8_t* px = luma.pixels.data();
    // Rows 1, 3, ... while a row below exists. For example, h = 6 samples rows 1 and 3, because
    // row 5 has no row below it.
    for (size_t y = 1; y + 1 < h; y += 2) {
        const uint8_t* row = px + y * w;
        const uint8_t* below = row + w;
        // The kernel returns the first x it did not test, which is odd for both levels, so the
        // scalar loop carries on over the same odd columns.
        size_t x = columns(row, below, w, plain, visited);
        for (; x + 1 < w; x += 2) {
            const int v = row[x];
            const int d = std::max(std::abs(v - int(row[x + 1])), std::abs(v - int(below[x])));
            plain += d < 2;
            ++visited;
        }
    }
    return double(plain) / double(std::max<uint64_t>(1, visited));
}

bool is_flat_content(const GrayImage& luma, bool names_camera) {
    if (names_camera || luma.width < 3 || luma.height < 3) return false;
    return plain_share(luma) >= 0.6;
}

}  // namespace vh_photo_core
