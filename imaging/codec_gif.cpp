/*
 * Decodes GIF files from memory through giflib, whose read callback on_read takes bytes from a
 * Reader cursor. GifPtr closes the handle on every return path. dimensions_gif reads only the
 * logical screen size. decode_gif walks the records up to the first image, remembering the
 * transparent index from a graphics control extension, then paints that frame onto a canvas.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "imaging/codec_internal.h"

namespace pel_imaging::detail {
namespace {

struct Reader {
    Bytes bytes;
    size_t pos = 0;
};

int on_read(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    // Negative requests count as zero, and a request is cut to the bytes left. Returning less than
    // asked lets giflib see the end of the data.
    const size_t k = std::min<size_t>(size_t(std::max(n, 0)), r->bytes.size() - r->pos);
    if (k == 0) return 0;  // an empty file's bytes have no address to copy from
    std::memcpy(out, r->bytes.data() + r->pos, k);
    r->pos += k;
    return int(k);
}

struct GifCloser {
    void operator()(GifFileType* g) const {
        int err = 0;
        // The close status is discarded because a destructor has no way to report it.
        DGifCloseFile(g, &err);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

std::string gif_error(int code) {
    const char* s = GifErrorString(code);
    return codec_error("gif", s ? s : "decoding failed");
}

Expected<GifPtr> open(Reader& r) {
    int err = 0;
    GifFileType* g = DGifOpen(&r, on_read, &err);
    if (!g) return unexpected(gif_error(err));
    return GifPtr(g);
}

}  // namespace

Expected<Size> dimensions_gif(Bytes b) {
    Reader r{b};
    auto g = open(r);
    if (!g) return unexpected(std::move(g).error());
    return Size{uint32_t((*g)->SWidth), uint32_t((*g)->SHeight)};
}

// The first frame on its logical screen, as RGBA8; pixels it does not cover are transparent.
Expected<Image> decode_gif(Bytes b, const DecodeOptions& options) {
    Reader r{b};
    auto opened = open(r);
    if (!opened) return unexpected(std::move(opened).error());
    GifFileType* g = opened->get();
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(g, &type) == GIF_ERROR) return unexpected(gif_error(g->Error));
        if (type == TERMINATE_RECORD_TYPE) return unexpected(codec_error("gif", "the file holds no image"));
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return unexpected(gif_error(g->Error));
            // Byte 0 is the block length, and bit 0 of the packed byte flags transparency; index 4
            // holds the transparent colour. A later extension overrides an earlier one.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
            // Remaining sub-blocks must be consumed before the next record can be read.
            while (ext) {
                if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return unexpected(gif_error(g->Error));
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(g) == GIF_ERROR) return unexpected(gif_error(g->Error));
        const GifImageDesc& d = g->Image;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
        if (!map) return unexpected(codec_error("gif", "no colour table"));
        if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) return unexpected(codec_error("gif", "bad frame size"));
        // The canvas grows when the frame reaches past the logical screen. For example, a screen
        // 10 wide with a frame at Left 8 and Width 5 gives a canvas 13 wide.
        const uint32_t cw = std::max<uint32_t>(uint32_t(g->SWidth), uint32_t(d.Left + d.Width));
        const uint32_t ch = std::max<uint32_t>(uint32_t(g->SHeight), uint32_t(d.Top + d.Height));
        auto image = allocate_image("gif", cw, ch, PixelLayout::Rgba8, options);
        if (!image) return image;
        // Zeroing leaves every pixel the frame does not paint as transparent black.
        std::fill(image->data.begin(), image->data.end(), uint8_t(0));
        std::vector<GifPixelType> line(size_t(d.Width));
        auto put_row = [&](uint32_t y) {
            uint8_t* dst = image->data.data() + (size_t(d.Top + y) * cw + size_t(d.Left)) * 4;
            for (int x = 0; x < d.Width; ++x, dst += 4) {
                const int i = line[size_t(x)];
                // Colour indices beyond the table are left transparent rather than read out of
                // range.
                if (i == transparent || i >= map->ColorCount) continue;
                dst[0] = map->Colors[i].Red;
                dst[1] = map->Colors[i].Green;
                dst[2] = map->Colors[i].Blue;
                dst[3] = 255;
            }
        };
        // Interlaced rows arrive in four passes: every 8th row from 0, every 8th from 4, every 4th
        // from 2, then every 2nd from 1. Rows are placed in that order.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        for (int p = 0; p < passes; ++p)
            for (int y = d.Interlace ? kStart[p] : 0; y < d.Height; y += d.Interlace ? kStep[p] : 1) {
                if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR) return unexpected(gif_error(g->Error));
                put_row(uint32_t(y));
            }
        // Only the first image is decoded; later frames are never read.
        return image;
    }
}

}  // namespace pel_imaging::detail
