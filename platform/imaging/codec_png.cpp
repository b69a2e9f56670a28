/*
 * Decodes PNG from an in-memory byte span through libpng and turns every libpng error into a text
 * value. Both entry points put a PngDecode on the heap and pass it to run. libpng calls back into
 * on_read for bytes and into on_error on failure. on_error stores the text and jumps back to the
 * setjmp in run, which then returns false. Without options, run stops after the header and yields
 * only the size. With options, it converts the pixels to one of eight layouts and reads the rows
 * straight into the allocated image.
 */
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

#include "platform/imaging/codec_internal.h"

namespace pel_platform::imaging::detail {
namespace {

// Kept on the heap: locals changed between setjmp and longjmp would be indeterminate.
struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Bytes bytes;
    size_t pos = 0;
    Image image;
    std::vector<png_bytep> rows;
    std::string failure;
    ~PngDecode() {
        // Destroying the read struct also frees the info struct. It runs when the caller's
        // unique_ptr ends, including after a longjmp.
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void on_error(png_structp png, png_const_charp message) {
    auto* d = static_cast<PngDecode*>(png_get_error_ptr(png));
    d->failure = codec_error("png", message);
    // png_longjmp does not return: run's setjmp yields 1.
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}  // benign (unknown chunks, bad gamma values)

void on_read(png_structp png, png_bytep out, size_t n) {
    auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
    // Comparing against the bytes left cannot wrap, since pos never exceeds the size. With 100
    // bytes, pos 96 and a request for 8, 8 > 4 fails.
    if (n > d->bytes.size() - d->pos) png_error(png, "file is truncated");
    std::memcpy(out, d->bytes.data() + d->pos, n);
    d->pos += n;
}

bool run(PngDecode& d, const DecodeOptions* options) {
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_error, on_warning);
    if (!d.png) {
        d.failure = codec_error("png", "out of memory");
        return false;
    }
    d.info = png_create_info_struct(d.png);
    if (!d.info) {
        d.failure = codec_error("png", "out of memory");
        return false;
    }
    // The jump target must be armed before any libpng call that can fail. A nonzero return means
    // on_error has already set failure.
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, &d, on_read);
    png_set_user_limits(d.png, 0x7fffffff, 0x7fffffff);  // no width or height cap of our own
    // Each ancillary chunk may take at most 64 MiB (67108864 bytes).
    png_set_chunk_malloc_max(d.png, 64u << 20);
    png_read_info(d.png, d.info);
    const uint32_t w = png_get_image_width(d.png, d.info), h = png_get_image_height(d.png, d.info);
    if (!options) {
        d.image.width = w;
        d.image.height = h;
        return true;
    }
    const int depth = png_get_bit_depth(d.png, d.info);
    const int color = png_get_color_type(d.png, d.info);
    // Palette and low-bit grey become 8-bit; tRNS becomes an alpha channel; 16-bit stays.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d.png);
    if (depth == 16) png_set_swap(d.png);  // to native little-endian
    png_set_interlace_handling(d.png);
    // The transforms take effect here, so the channel count, depth and row size read below
    // describe the output.
    png_read_update_info(d.png, d.info);
    const int channels = png_get_channels(d.png, d.info);
    const bool wide = png_get_bit_depth(d.png, d.info) == 16;
    static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    static constexpr PixelLayout k16[] = {PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16};
    if (channels < 1 || channels > 4) {
        d.failure = codec_error("png", "unsupported channel count");
        return false;
    }
    // The layout is indexed by channels - 1: an 8-bit RGB image with tRNS has 4 channels and gives
    // Rgba8, and 16-bit grey gives L16.
    auto image = allocate_image("png", w, h, (wide ? k16 : k8)[channels - 1], *options);
    if (!image) {
        d.failure = image.error();
        return false;
    }
    d.image = std::move(*image);
    // Rows point straight into the image buffer, so libpng's row size must equal the image's
    // stride, or the rows would overlap or overrun.
    if (png_get_rowbytes(d.png, d.info) != d.image.row_bytes()) {
        d.failure = codec_error("png", "unexpected row size");
        return false;
    }
    d.rows.resize(h);
    for (uint32_t y = 0; y < h; ++y) d.rows[y] = d.image.data.data() + size_t(y) * d.image.row_bytes();
    png_read_image(d.png, d.rows.data());
    // Reading the trailing chunks means a file cut after the pixel data still fails through
    // on_read.
    png_read_end(d.png, nullptr);
    return true;
}

}  // namespace

Expected<Image> decode_png(Bytes bytes, const DecodeOptions& options) {
    auto d = std::make_unique<PngDecode>();
    d->bytes = bytes;
    if (!run(*d, &options)) return unexpected(std::move(d->failure));
    return std::move(d->image);
}

Expected<Size> dimensions_png(Bytes bytes) {
    auto d = std::make_unique<PngDecode>();
    d->bytes = bytes;
    if (!run(*d, nullptr)) return unexpected(std::move(d->failure));
    return Size{d->image.width, d->image.height};
}

}  // namespace pel_platform::imaging::detail
