/*
 * Reads farbfeld images into a 16-bit RGBA image; decode_farbfeld relies on dimensions_farbfeld to
 * check the 16-byte header first.
 */
#include <cstring>

#include "imaging/codec_internal.h"

namespace pel_imaging::detail {

// "farbfeld", width and height big-endian, then 16-bit big-endian RGBA rows.
Expected<Size> dimensions_farbfeld(Bytes b) {
    if (b.size() < 16 || std::memcmp(b.data(), "farbfeld", 8) != 0)
        return unexpected(codec_error("farbfeld", "not a farbfeld file"));
    return Size{read_be32(b.data() + 8), read_be32(b.data() + 12)};
}

Expected<Image> decode_farbfeld(Bytes b, const DecodeOptions& options) {
    auto size = dimensions_farbfeld(b);
    if (!size) return unexpected(std::move(size).error());
    auto image = allocate_image("farbfeld", size->first, size->second, PixelLayout::Rgba16, options);
    if (!image) return image;
    const size_t n = image->data.size();
    // The header check guarantees at least 16 bytes, so this cannot wrap; bytes after the pixel
    // data are ignored.
    if (b.size() - 16 < n) return unexpected(codec_error("farbfeld", "file is truncated"));
    const uint8_t* src = b.data() + 16;
    uint8_t* dst = image->data.data();
    for (size_t i = 0; i < n; i += 2) {
        // Converts to host order, so bytes 0x12 0x34 become the value 0x1234.
        const uint16_t v = uint16_t(src[i] << 8 | src[i + 1]);
        std::memcpy(dst + i, &v, 2);
    }
    return image;
}

}  // namespace pel_imaging::detail
