// What the decoders of the codec files share: one decode and one header probe per format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "imaging/codecs.h"
#include "imaging/result.h"

namespace pel_imaging::detail {

using Bytes = std::span<const uint8_t>;
using Size = std::pair<uint32_t, uint32_t>;

// Allocates a w x h image of the layout, or the allocation-limit text prefixed by the codec.
Expected<Image> allocate_image(std::string_view codec, uint32_t w, uint32_t h, PixelLayout layout,
                               const DecodeOptions& options);

// "<codec>: <what>"
std::string codec_error(std::string_view codec, std::string_view what);

#define PEL_DECLARE_CODEC(name)                                               \
    Expected<Image> decode_##name(Bytes bytes, const DecodeOptions& options); \
    Expected<Size> dimensions_##name(Bytes bytes);

PEL_DECLARE_CODEC(jpeg)
PEL_DECLARE_CODEC(png)
PEL_DECLARE_CODEC(gif)
PEL_DECLARE_CODEC(tiff)
PEL_DECLARE_CODEC(webp)
PEL_DECLARE_CODEC(exr)
PEL_DECLARE_CODEC(jxl)
PEL_DECLARE_CODEC(qoi)
PEL_DECLARE_CODEC(bmp)
PEL_DECLARE_CODEC(tga)
PEL_DECLARE_CODEC(farbfeld)

#undef PEL_DECLARE_CODEC

inline uint32_t read_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace pel_imaging::detail
