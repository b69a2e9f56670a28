/*
 * Decodes QOI images. The 14-byte header gives the big-endian width and height and the channel
 * count. The chunk stream is walked once to prove that it covers every pixel, and only then does
 * the qoi library decode into a malloc'd buffer, which is copied into an image sized by
 * allocate_image.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include "imaging/codec_internal.h"

namespace pel_imaging::detail {

Expected<Size> dimensions_qoi(Bytes b) {
    if (b.size() < 14 || std::memcmp(b.data(), "qoif", 4) != 0) return unexpected(codec_error("qoi", "not a QOI file"));
    return Size{read_be32(b.data() + 4), read_be32(b.data() + 8)};
}

namespace {

// qoi_decode repeats the last pixel when the data runs out; walk the chunks to catch that.
bool chunks_complete(Bytes b, uint64_t pixels) {
    size_t p = 14;
    // With a 1x1 RGB file of 26 bytes, end is 18: the 4-byte 0xfe chunk moves p from 14 to 18 and
    // seen reaches 1, so the walk succeeds.
    const size_t end = b.size() >= 8 ? b.size() - 8 : 0;  // the 8-byte end marker
    uint64_t seen = 0;
    while (seen < pixels) {
        if (p >= end) return false;
        const uint8_t op = b[p];
        if (op == 0xfe) p += 4;
        else if (op == 0xff) p += 5;
        else if ((op & 0xc0) == 0x80) p += 2;
        else p += 1;
        // Run chunks (0xc0 to 0xfd) stand for 1 to 62 pixels; every other chunk is one pixel.
        seen += (op & 0xc0) == 0xc0 && op < 0xfe ? (op & 0x3f) + 1 : 1;
        if (p > end) return false;
    }
    return true;
}

}  // namespace

Expected<Image> decode_qoi(Bytes b, const DecodeOptions& options) {
    auto size = dimensions_qoi(b);
    if (!size) return unexpected(std::move(size).error());
    const uint8_t channels = b[12];
    if (channels != 3 && channels != 4) return unexpected(codec_error("qoi", "bad channel count"));
    // qoi_decode takes its length as an int.
    if (b.size() > size_t(INT32_MAX)) return unexpected(codec_error("qoi", "file too large"));
    auto image = allocate_image("qoi", size->first, size->second, channels == 3 ? PixelLayout::Rgb8 : PixelLayout::Rgba8, options);
    if (!image) return image;
    if (!chunks_complete(b, uint64_t(size->first) * size->second))
        return unexpected(codec_error("qoi", "file is truncated"));
    qoi_desc desc{};
    std::unique_ptr<void, void (*)(void*)> pixels(qoi_decode(b.data(), int(b.size()), &desc, channels), std::free);
    if (!pixels) return unexpected(codec_error("qoi", "invalid or truncated data"));
    std::memcpy(image->data.data(), pixels.get(), image->data.size());
    return image;
}

}  // namespace pel_imaging::detail
