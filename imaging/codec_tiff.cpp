/*
 * Decodes TIFF files held in memory by handing libtiff client callbacks over a Source, which also
 * keeps the first libtiff error for the messages that failure builds. open attaches the handlers
 * and a cap on libtiff's single allocations, and read_layout reads the tags of the first
 * directory. direct_layout then picks the path. Interleaved grey or RGB in 8 or 16-bit integers or
 * 32-bit floats is copied strip by strip or tile by tile through copy_row at its own depth, and
 * everything else goes through libtiff's RGBA reader to 8 bits. Image buffers come from
 * allocate_image, so the caller's limit applies before any pixels are read.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <tiffio.h>

#include "imaging/codec_internal.h"

namespace pel_imaging::detail {
namespace {

// The file in memory behind libtiff's client callbacks; errors go to this object, not to
// libtiff's process-wide handler.
struct Source {
    Bytes bytes;
    // Read position; a seek may leave it past the end, and reads from there return 0 bytes.
    toff_t pos = 0;
    // Holds only the first error libtiff reports; later ones are dropped.
    std::string error;
};

tmsize_t on_read(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<Source*>(h);
    if (n <= 0 || s->pos >= s->bytes.size()) return 0;
    // When fewer than n bytes remain, whatever is left is copied, so a short file gives a short
    // read rather than an error here.
    const size_t k = std::min<size_t>(size_t(n), s->bytes.size() - size_t(s->pos));
    std::memcpy(buf, s->bytes.data() + s->pos, k);
    s->pos += k;
    return tmsize_t(k);
}
tmsize_t on_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t on_seek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<Source*>(h);
    const toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->bytes.size() : 0;
    s->pos = base + off;
    return s->pos;
}
int on_close(thandle_t) { return 0; }
toff_t on_size(thandle_t h) { return static_cast<Source*>(h)->bytes.size(); }
// Returning 0 reports that the file cannot be mapped, so libtiff reads through on_read.
int on_map(thandle_t, void**, toff_t*) { return 0; }
void on_unmap(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* s = static_cast<Source*>(user);
    if (s->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        s->error = module && *module ? std::string(module) + ": " + text : text;
    }
    return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }  // unknown tags etc.

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

std::string failure(const Source& s, const char* what) {
    return codec_error("tiff", s.error.empty() ? std::string(what) : what + std::string(": ") + s.error);
}

Expected<TiffPtr> open(Source& s, uint64_t max_alloc) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, &s);
    // tmsize_t is signed, so a limit above INT64_MAX is clamped to it.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(std::min<uint64_t>(max_alloc, INT64_MAX)));
    // Mode r reads and m turns off memory mapping; s must outlive the returned handle, since every
    // callback works through it.
    TIFF* t = TIFFClientOpenExt("memory", "rm", &s, on_read, on_write, on_seek, on_close, on_size, on_map, on_unmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!t) return unexpected(failure(s, "not a readable TIFF file"));
    return TiffPtr(t);
}

struct Layout {
    uint32_t w = 0, h = 0;
    // w and h stay 0 when their tags are missing, and decode_tiff refuses that.
    uint16_t spp = 1, bps = 1, photometric = 0, planar = 1, format = SAMPLEFORMAT_UINT, orientation = 1;
};

Layout read_layout(TIFF* t) {
    Layout l;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &l.orientation);
    // Without a photometric tag, 3 or more samples are read as RGB and fewer as grey with black at
    // zero.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric)) l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    return l;
}

// Grey or RGB, interleaved, 8/16-bit unsigned or 32-bit float: copied as stored, keeping depth.
std::optional<PixelLayout> direct_layout(const Layout& l) {
    if (l.planar != PLANARCONFIG_CONTIG) return std::nullopt;
    const bool gray = l.photometric == PHOTOMETRIC_MINISBLACK && (l.spp == 1 || l.spp == 2);
    const bool rgb = l.photometric == PHOTOMETRIC_RGB && (l.spp == 3 || l.spp == 4);
    if (!gray && !rgb) return std::nullopt;
    const unsigned c = l.spp;
    // c is 1 to 4 here, because the checks above allow only 1 or 2 grey samples and 3 or 4 RGB
    // ones.
    if (l.format == SAMPLEFORMAT_UINT && l.bps == 8)
        return std::array{PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8}[c - 1];
    if (l.format == SAMPLEFORMAT_UINT && l.bps == 16)
        return std::array{PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16}[c - 1];
    // Odd counts have no alpha, so 1 or 3 samples give Rgb32F, and 2 or 4 give Rgba32F.
    if (l.format == SAMPLEFORMAT_IEEEFP && l.bps == 32)  // grey floats are widened to RGB
        return c % 2 ? PixelLayout::Rgb32F : PixelLayout::Rgba32F;
    return std::nullopt;
}

void copy_row(const uint8_t* src, uint8_t* dst, uint32_t w, const Layout& l, PixelLayout out) {
    // Equal channel counts mean stored and output pixels are the same size, since direct_layout
    // keeps the bit depth.
    if (channel_count(out) == l.spp) {
        std::memcpy(dst, src, size_t(w) * bytes_per_pixel(out));
        return;
    }
    // Float grey (+alpha) to RGB(A).
    const float* s = reinterpret_cast<const float*>(src);
    for (uint32_t x = 0; x < w; ++x) {
        // Grey is copied into R, G and B, and alpha is the second sample or 1.0 when there is
        // none; for Rgb32F only the first 12 bytes of px are kept.
        float px[4] = {s[x * l.spp], s[x * l.spp], s[x * l.spp], l.spp == 2 ? s[x * 2 + 1] : 1.0f};
        std::memcpy(dst + size_t(x) * bytes_per_pixel(out), px, bytes_per_pixel(out));
    }
}

Expected<Image> read_direct(TIFF* t, Source& s, const Layout& l, PixelLayout layout, const DecodeOptions& o) {
    auto image = allocate_image("tiff", l.w, l.h, layout, o);
    if (!image) return image;
    // Bytes per stored pixel: 3 samples at 16 bits make 6.
    const size_t src_px = size_t(l.spp) * l.bps / 8;
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0) return unexpected(codec_error("tiff", "bad tile size"));
        // A tile is decoded whole, however far it reaches past the image.
        const uint64_t tile_bytes = TIFFTileSize64(t);
        if (tile_bytes > o.allocation_limit)
            return unexpected(codec_error("tiff", fmt::format("a {}x{} tile needs {} bytes, more than the allocation limit of {} bytes",
                                                              tw, th, tile_bytes, o.allocation_limit)));
        // Tile rows are read tw * src_px bytes apart, so a tile buffer smaller than that would
        // send copy_row past its end.
        if (tile_bytes < uint64_t(tw) * th * src_px) return unexpected(codec_error("tiff", "bad tile size"));
        std::vector<uint8_t> tile(static_cast<size_t>(tile_bytes));
        for (uint32_t ty = 0; ty < l.h; ty += th)
            for (uint32_t tx = 0; tx < l.w; tx += tw) {
                if (TIFFReadTile(t, tile.data(), tx, ty, 0, 0) < 0) return unexpected(failure(s, "reading a tile failed"));
                // Edge tiles are clipped: a 100-pixel-wide image with 64-pixel tiles gives one
                // tile of 64 columns and one of 36.
                const uint32_t cols = std::min(tw, l.w - tx), rows = std::min(th, l.h - ty);
                for (uint32_t y = 0; y < rows; ++y)
                    copy_row(tile.data() + size_t(y) * tw * src_px,
                             image->data.data() + (size_t(ty + y) * l.w + tx) * bytes_per_pixel(layout), cols, l, layout);
            }
        return image;
    }
    uint32_t rps = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
    // Clamping keeps at least one row per strip and keeps the strip buffer no larger than the
    // image's stored rows.
    rps = std::clamp<uint32_t>(rps, 1, l.h);
    const size_t row_src = size_t(l.w) * src_px;
    std::vector<uint8_t> strip(row_src * rps);
    for (uint32_t y0 = 0, s_index = 0; y0 < l.h; y0 += rps, ++s_index) {
        const uint32_t rows = std::min(rps, l.h - y0);
        // Every strip holds rps rows except the last, so 10 rows at 4 per strip read 4, 4 and then
        // 2 rows.
        const tmsize_t got = TIFFReadEncodedStrip(t, s_index, strip.data(), tmsize_t(row_src * rows));
        if (got < tmsize_t(row_src * rows)) return unexpected(failure(s, "reading a strip failed"));
        for (uint32_t y = 0; y < rows; ++y)
            copy_row(strip.data() + y * row_src, image->data.data() + size_t(y0 + y) * image->row_bytes(), l.w, l, layout);
    }
    return image;
}

// Everything else through libtiff's RGBA reader, in stored row order (the orientation tag is
// the caller's to apply).
Expected<Image> read_rgba(TIFF* t, Source& s, const Layout& l, const DecodeOptions& o) {
    auto image = allocate_image("tiff", l.w, l.h, PixelLayout::Rgba8, o);
    if (!image) return image;
    // Values outside 1 to 8 are treated as top-left.
    const int orientation = l.orientation >= 1 && l.orientation <= 8 ? l.orientation : ORIENTATION_TOPLEFT;
    // Writes 4 bytes per pixel into the image and stops at the first error.
    if (!TIFFReadRGBAImageOriented(t, l.w, l.h, reinterpret_cast<uint32_t*>(image->data.data()), orientation, 1))
        return unexpected(failure(s, "decoding failed"));
    uint16_t extra = 0;
    uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
    if (extra > 0) return image;
    // No alpha in the file: drop the opaque channel (grey files keep one channel).
    const bool gray = l.spp == 1 && (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE);
    Image out;
    out.width = l.w;
    out.height = l.h;
    out.layout = gray ? PixelLayout::L8 : PixelLayout::Rgb8;
    const unsigned c = channel_count(out.layout);
    // Byte k of each 4-byte pixel is taken as channel k; out needs 1 or 3 bytes a pixel, which is
    // less than the buffer allocate_image already allowed.
    const size_t n = size_t(l.w) * l.h;
    out.data.resize(n * c);
    for (size_t i = 0; i < n; ++i)
        for (unsigned k = 0; k < c; ++k) out.data[i * c + k] = image->data[i * 4 + k];
    return out;
}

}  // namespace

Expected<Size> dimensions_tiff(Bytes b) {
    Source s;
    s.bytes = b;
    // 64 MiB caps libtiff's own allocations when only the header is wanted.
    auto t = open(s, 64u << 20);
    if (!t) return unexpected(std::move(t).error());
    const Layout l = read_layout(t->get());
    return Size{l.w, l.h};
}

Expected<Image> decode_tiff(Bytes b, const DecodeOptions& options) {
    Source s;
    s.bytes = b;
    auto t = open(s, std::max<uint64_t>(options.allocation_limit, 64u << 20));  // libtiff's own tables; the image is ours to check
    if (!t) return unexpected(std::move(t).error());
    const Layout l = read_layout(t->get());
    if (l.w == 0 || l.h == 0) return unexpected(codec_error("tiff", "image has no size"));
    if (auto layout = direct_layout(l)) return read_direct(t->get(), s, l, *layout, options);
    return read_rgba(t->get(), s, l, options);
}

}  // namespace pel_imaging::detail
