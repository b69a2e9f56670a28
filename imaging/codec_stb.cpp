// BMP and TGA through stb_image; stb's failure reason is thread-local.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
// stb refuses any image wider or taller than 2^26 pixels.
#define STBI_MAX_DIMENSIONS (1 << 26)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/codec_internal.h"

namespace pel_imaging::detail {
namespace {

// stb does not check which of its formats it decodes; we do, so a .tga holding a BMP fails.
bool is_bmp(Bytes b) { return b.size() >= 2 && b[0] == 'B' && b[1] == 'M'; }

// Little-endian reads with no bounds check; callers test the length first.
uint32_t le16(Bytes b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t le32(Bytes b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// stb reads zeros past the end of its input; an uncompressed or run-length file whose pixel
// data does not fit in the file is caught here instead of decoding to a grey-black picture.
bool bmp_truncated(Bytes b) {
    if (b.size() < 30) return true;
    // Offset 10 is where the pixel data starts, and offset 14 is the size of the header that
    // follows: 12 for the old core header with 16-bit dimensions, larger for the info header with
    // signed 32-bit ones.
    const uint32_t offset = le32(b, 10), header = le32(b, 14);
    uint64_t w = 0, h = 0, bpp = 0, compression = 0;
    if (header == 12) {
        w = le16(b, 18), h = le16(b, 20), bpp = le16(b, 24);
    } else {
        if (b.size() < 34) return true;
        // A negative height marks rows stored top-down, so only the magnitude counts toward the
        // size.
        w = uint64_t(std::abs(int64_t(int32_t(le32(b, 18)))));
        h = uint64_t(std::abs(int64_t(int32_t(le32(b, 22)))));
        bpp = le16(b, 28), compression = le32(b, 30);
    }
    if (compression != 0 && compression != 3 && compression != 6) return false;  // RLE, JPEG, PNG: stb checks
    // Rows are padded to 4 bytes, so a 3-pixel row at 24 bits takes (72 + 31) / 32 * 4 = 12 bytes.
    const uint64_t stride = (w * bpp + 31) / 32 * 4;
    return uint64_t(offset) + stride * h > b.size();
}

bool tga_truncated(Bytes b) {
    if (b.size() < 18) return true;
    // Header fields: ID length at 0, colour-map flag at 1, colour-map entry count at 5 and entry
    // bits at 7, width and height at 12 and 14, and bits per pixel at 16; pb rounds those bits up
    // to whole bytes.
    const uint32_t type = b[2], w = le16(b, 12), h = le16(b, 14), pb = (uint32_t(b[16]) + 7) / 8;
    const uint64_t cmap = b[1] ? uint64_t(le16(b, 5)) * ((uint32_t(b[7]) + 7) / 8) : 0;
    uint64_t p = 18 + uint64_t(b[0]) + cmap;
    const uint64_t pixels = uint64_t(w) * h;
    // Types 1 to 3 store pixels raw after the ID field and colour map, and 9 to 11 are their
    // run-length forms; any other type is left to stb.
    if (type >= 1 && type <= 3) return p + pixels * pb > b.size();
    if (type < 9 || type > 11) return false;
    for (uint64_t seen = 0; seen < pixels;) {
        if (p >= b.size()) return true;
        const uint8_t packet = b[size_t(p++)];
        const uint64_t n = (packet & 0x7f) + 1u;
        // A packet with the high bit set repeats one pixel n times, so 0x83 costs pb bytes for 4
        // pixels; without that bit, n pixels follow in full.
        p += packet & 0x80 ? pb : n * pb;
        seen += n;
    }
    return p > b.size();
}

Expected<Size> dimensions(const char* codec, Bytes b) {
    // stb takes its input length as an int.
    if (b.size() > size_t(INT32_MAX)) return unexpected(codec_error(codec, "file too large"));
    int w = 0, h = 0, c = 0;
    // A header that parses but gives a zero or negative size is refused too.
    if (!stbi_info_from_memory(b.data(), int(b.size()), &w, &h, &c) || w <= 0 || h <= 0)
        return unexpected(codec_error(codec, stbi_failure_reason() ? stbi_failure_reason() : "not a valid image"));
    return Size{uint32_t(w), uint32_t(h)};
}

Expected<Image> decode(const char* codec, Bytes b, const DecodeOptions& options) {
    auto size = dimensions(codec, b);
    if (!size) return unexpected(std::move(size).error());
    int w = 0, h = 0, c = 0;
    // Called again only to learn the channel count, which dimensions does not return.
    stbi_info_from_memory(b.data(), int(b.size()), &w, &h, &c);
    if (c < 1 || c > 4) return unexpected(codec_error(codec, "unsupported channel count"));
    // Any input that does not start with BM is checked as TGA.
    if (is_bmp(b) ? bmp_truncated(b) : tga_truncated(b)) return unexpected(codec_error(codec, "file is truncated"));
    static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    // Checked before stb allocates its own buffer of the same size.
    auto image = allocate_image(codec, uint32_t(w), uint32_t(h), k8[c - 1], options);
    if (!image) return image;
    // Asking for c channels makes stb's output match k8[c - 1] byte for byte, so one memcpy fills
    // the image.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(b.data(), int(b.size()), &w, &h, &c, c),
                                                    stbi_image_free);
    if (!pixels) return unexpected(codec_error(codec, stbi_failure_reason() ? stbi_failure_reason() : "decoding failed"));
    if (uint32_t(w) != image->width || uint32_t(h) != image->height)
        return unexpected(codec_error(codec, "header and pixel data disagree"));
    std::memcpy(image->data.data(), pixels.get(), image->data.size());
    return image;
}

}  // namespace

Expected<Image> decode_bmp(Bytes b, const DecodeOptions& o) {
    if (!is_bmp(b)) return unexpected(codec_error("bmp", "not a BMP file"));
    return decode("bmp", b, o);
}
Expected<Size> dimensions_bmp(Bytes b) {
    if (!is_bmp(b)) return unexpected(codec_error("bmp", "not a BMP file"));
    return dimensions("bmp", b);
}
Expected<Image> decode_tga(Bytes b, const DecodeOptions& o) {
    // A file starting with BM would be read by stb as a BMP, so it is refused under the TGA name.
    if (is_bmp(b)) return unexpected(codec_error("tga", "not a TGA file"));
    return decode("tga", b, o);
}
Expected<Size> dimensions_tga(Bytes b) {
    if (is_bmp(b)) return unexpected(codec_error("tga", "not a TGA file"));
    return dimensions("tga", b);
}

}  // namespace pel_imaging::detail
