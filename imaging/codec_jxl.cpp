/*
 * Decodes JPEG XL from an in-memory buffer by driving the library's event loop in run.
 * dimensions_jxl asks only for the basic info and returns as soon as it arrives. decode_jxl also
 * asks for the full image: on the basic info it picks a layout and allocates the image, which
 * enforces the allocation limit. It then hands that same buffer to the decoder when one is
 * requested, and stops after the first frame. The image must therefore exist before the decoder
 * asks for an output buffer.
 */
#include <memory>

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>

#include "imaging/codec_internal.h"

namespace pel_imaging::detail {
namespace {

// The header's basic info; `have` is set once it has been read.
struct Info {
    JxlBasicInfo basic{};
    bool have = false;
};

// Runs the decoder over the whole buffer; with options it decodes the first frame into image.
Expected<Info> run(Bytes b, const DecodeOptions* options, Image* image) {
    // Checked first: the library writes a line to stderr for every file it refuses.
    const JxlSignature sig = JxlSignatureCheck(b.data(), b.size());
    if (sig != JXL_SIG_CODESTREAM && sig != JXL_SIG_CONTAINER) return unexpected(codec_error("jxl", "not a JPEG XL file"));
    JxlDecoderPtr dec = JxlDecoderMake(nullptr);
    if (!dec) return unexpected(codec_error("jxl", "out of memory"));
    const int events = JXL_DEC_BASIC_INFO | (options ? JXL_DEC_FULL_IMAGE : 0);
    if (JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS)
        return unexpected(codec_error("jxl", "decoder set-up failed"));
    JxlDecoderSetInput(dec.get(), b.data(), b.size());
    // With the input closed, a stream that ends early reports NEED_MORE_INPUT instead of waiting
    // for more bytes, so it is returned as truncated.
    JxlDecoderCloseInput(dec.get());
    Info info;
    JxlPixelFormat format{};
    for (;;) {
        const JxlDecoderStatus st = JxlDecoderProcessInput(dec.get());
        switch (st) {
            case JXL_DEC_ERROR: return unexpected(codec_error("jxl", "corrupt data"));
            case JXL_DEC_NEED_MORE_INPUT: return unexpected(codec_error("jxl", "file is truncated"));
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(dec.get(), &info.basic) != JXL_DEC_SUCCESS)
                    return unexpected(codec_error("jxl", "bad header"));
                info.have = true;
                if (!options) return info;
                const auto& bi = info.basic;
                const bool alpha = bi.alpha_bits > 0;
                const bool gray = bi.num_color_channels == 1;
                // Float output is chosen only for colour images; a grey float image takes the
                // integer branches by bit depth. For example, 32-bit float grey has 32 > 8 bits,
                // so it becomes L16.
                const bool is_float = bi.exponent_bits_per_sample > 0 && !gray;
                const bool wide = bi.bits_per_sample > 8;
                PixelLayout layout;
                if (is_float) {
                    layout = alpha ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
                    format.data_type = JXL_TYPE_FLOAT;
                } else if (wide) {
                    layout = gray ? (alpha ? PixelLayout::La16 : PixelLayout::L16) : (alpha ? PixelLayout::Rgba16 : PixelLayout::Rgb16);
                    format.data_type = JXL_TYPE_UINT16;
                } else {
                    layout = gray ? (alpha ? PixelLayout::La8 : PixelLayout::L8) : (alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
                    format.data_type = JXL_TYPE_UINT8;
                }
                // The channel count comes from the layout, so the decoder's format and the
                // allocated image agree, e.g. four channels for Rgba16.
                format.num_channels = channel_count(layout);
                format.endianness = JXL_NATIVE_ENDIAN;
                format.align = 0;
                auto img = allocate_image("jxl", bi.xsize, bi.ysize, layout, *options);
                if (!img) return unexpected(std::move(img).error());
                *image = std::move(*img);
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                size_t need = 0;
                // With align 0 the decoder counts packed rows, so its size must match the
                // allocated buffer, e.g. 100 x 50 x 3 = 15000 bytes for Rgb8.
                if (JxlDecoderImageOutBufferSize(dec.get(), &format, &need) != JXL_DEC_SUCCESS || need != image->data.size())
                    return unexpected(codec_error("jxl", "unexpected image buffer size"));
                if (JxlDecoderSetImageOutBuffer(dec.get(), &format, image->data.data(), image->data.size()) != JXL_DEC_SUCCESS)
                    return unexpected(codec_error("jxl", "decoder refused the image buffer"));
                break;
            }
            case JXL_DEC_FULL_IMAGE: return info;  // the first frame is all we need
            case JXL_DEC_SUCCESS: return unexpected(codec_error("jxl", "the file holds no image"));
            // Any other status is not handled, and the loop asks the decoder for its next event.
            default: break;
        }
    }
}

}  // namespace

Expected<Size> dimensions_jxl(Bytes b) {
    // With no options, run returns on the basic info and never writes to this image.
    Image unused;
    auto info = run(b, nullptr, &unused);
    if (!info) return unexpected(std::move(info).error());
    return Size{info->basic.xsize, info->basic.ysize};
}

Expected<Image> decode_jxl(Bytes b, const DecodeOptions& options) {
    Image image;
    auto info = run(b, &options, &image);
    if (!info) return unexpected(std::move(info).error());
    return image;
}

}  // namespace pel_imaging::detail
