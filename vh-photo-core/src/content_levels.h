// plain_share's row loop by instruction-set level: the plain one in content.cpp, SSE2 in
// content_sse.cpp. Every level counts the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/simd_level.h"

namespace vh_photo_core::detail {

// The level of plain_share and is_flat_content: Plain or Sse2.
extern pel_imaging::SimdDispatch plain_share_simd;

// Tests the visited pixels x = 1, 3, ... of a row (w pixels, `below` the next row) from x = 1
// on, as far as the level goes, adding to the counts; returns the first x left to test.
using PlainColumns = size_t (*)(const uint8_t* row, const uint8_t* below, size_t w, uint64_t& plain, uint64_t& visited);

#if defined(__x86_64__)
size_t plain_columns_sse2(const uint8_t* row, const uint8_t* below, size_t w, uint64_t& plain, uint64_t& visited);
#endif

}  // namespace vh_photo_core::detail
