/*
 * Decodes WebP. WebPGetFeatures reads the header, and a still image is decoded by libwebp straight
 * into an image from allocate_image, as RGB or RGBA according to its alpha flag. An animation is
 * demuxed for its canvas size, and only its first frame is decoded, as RGBA. libwebp status codes
 * become messages through status_text.
 */
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "imaging/codec_internal.h"

namespace pel_imaging::detail {
namespace {

std::string status_text(VP8StatusCode s) {
    switch (s) {
        case VP8_STATUS_OUT_OF_MEMORY: return codec_error("webp", "out of memory");
        case VP8_STATUS_INVALID_PARAM: return codec_error("webp", "invalid parameter");
        case VP8_STATUS_BITSTREAM_ERROR: return codec_error("webp", "corrupt bitstream");
        case VP8_STATUS_UNSUPPORTED_FEATURE: return codec_error("webp", "unsupported feature");
        case VP8_STATUS_SUSPENDED: return codec_error("webp", "suspended");
        case VP8_STATUS_USER_ABORT: return codec_error("webp", "aborted");
        case VP8_STATUS_NOT_ENOUGH_DATA: return codec_error("webp", "file is truncated");
        default: return codec_error("webp", "decoding failed");
    }
}

Expected<Image> first_frame(Bytes b, const WebPBitstreamFeatures& f, const DecodeOptions& options) {
    WebPData data{b.data(), b.size()};
    // The demuxer is used only to read the canvas size before anything large is allocated.
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux) return unexpected(codec_error("webp", "corrupt animation"));
    const uint32_t w = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH), h = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    auto image = allocate_image("webp", w, h, PixelLayout::Rgba8, options);
    if (!image) return image;
    (void)f;
    WebPAnimDecoderOptions o;
    if (!WebPAnimDecoderOptionsInit(&o)) return unexpected(codec_error("webp", "library version mismatch"));
    o.color_mode = MODE_RGBA;
    // Frames are decoded on the calling thread.
    o.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> dec(WebPAnimDecoderNew(&data, &o), WebPAnimDecoderDelete);
    if (!dec) return unexpected(codec_error("webp", "corrupt animation"));
    uint8_t* frame = nullptr;
    int timestamp = 0;
    // The first GetNext gives the first frame drawn on the whole canvas, canvas width times height
    // times 4 bytes, which is the size allocated above.
    if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || !frame)
        return unexpected(codec_error("webp", "corrupt animation frame"));
    std::memcpy(image->data.data(), frame, image->data.size());
    return image;
}

}  // namespace

Expected<Size> dimensions_webp(Bytes b) {
    WebPBitstreamFeatures f;
    const VP8StatusCode s = WebPGetFeatures(b.data(), b.size(), &f);
    if (s != VP8_STATUS_OK) return unexpected(status_text(s));
    return Size{uint32_t(f.width), uint32_t(f.height)};
}

Expected<Image> decode_webp(Bytes b, const DecodeOptions& options) {
    WebPBitstreamFeatures f;
    const VP8StatusCode s = WebPGetFeatures(b.data(), b.size(), &f);
    if (s != VP8_STATUS_OK) return unexpected(status_text(s));
    if (f.has_animation) return first_frame(b, f, options);
    // A non-positive size is refused before it reaches the unsigned casts below.
    if (f.width <= 0 || f.height <= 0) return unexpected(codec_error("webp", "image has no size"));
    auto image = allocate_image("webp", uint32_t(f.width), uint32_t(f.height),
                                f.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, options);
    if (!image) return image;
    // row_bytes is the stride libwebp writes at; passing the buffer size with it lets libwebp
    // refuse output that would not fit.
    const int stride = int(image->row_bytes());
    const uint8_t* ok = f.has_alpha ? WebPDecodeRGBAInto(b.data(), b.size(), image->data.data(), image->data.size(), stride)
                                    : WebPDecodeRGBInto(b.data(), b.size(), image->data.data(), image->data.size(), stride);
    // These calls return null on any failure without a status, so one message covers them all.
    if (!ok) return unexpected(codec_error("webp", "corrupt or truncated data"));
    return image;
}

}  // namespace pel_imaging::detail
