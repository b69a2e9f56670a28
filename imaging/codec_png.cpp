#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <png.h>

#include "imaging/codec_internal.h"

namespace pel_imaging::detail {
namespace {

// Kept on the heap: locals changed between setjmp and longjmp would be indeterminate.
struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Bytes bytes;
    size_t pos = 0;
    Image image;
    std::string failure;
    std::string warning;  // the first one; it says why a header was found invalid
    ~PngDecode() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void on_error(png_structp png, png_const_charp message) {
    auto* d = static_cast<PngDecode*>(png_get_error_ptr(png));
    const bool header = std::string_view(message) == "Invalid IHDR data" && !d->warning.empty();
    d->failure = codec_error("png", header ? d->warning : std::string(message));
    png_longjmp(png, 1);
}

// Otherwise benign (unknown chunks, bad gamma values).
void on_warning(png_structp png, png_const_charp message) {
    auto* d = static_cast<PngDecode*>(png_get_error_ptr(png));
    if (d->warning.empty()) d->warning = message;
}

void on_read(png_structp png, png_bytep out, size_t n) {
    auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
    if (n > d->bytes.size() - d->pos) png_error(png, "file is truncated");
    if (n == 0) return;
    std::memcpy(out, d->bytes.data() + d->pos, n);
    d->pos += n;
}

// The layout the transforms below turn the file's pixels into, known from the header alone.
PixelLayout output_layout(png_structp png, png_infop info) {
    const int color = png_get_color_type(png, info);
    unsigned channels = color == PNG_COLOR_TYPE_GRAY ? 1 : color == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                      : color == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;  // RGB and palette
    if (png_get_valid(png, info, PNG_INFO_tRNS) && (channels == 1 || channels == 3)) ++channels;
    static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    static constexpr PixelLayout k16[] = {PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16};
    return (png_get_bit_depth(png, info) == 16 ? k16 : k8)[channels - 1];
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
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, &d, on_read);
    // libpng sizes its row buffers from the header's width, and allocates and clears them before
    // the first row: a side longer than the limit in bytes can never fit, so libpng refuses it
    // itself. The header probe reads any size.
    const uint64_t limit = options ? options->allocation_limit : UINT64_MAX;
    const uint32_t side_cap = uint32_t(std::min<uint64_t>(PNG_UINT_31_MAX, std::max<uint64_t>(limit, 1)));
    png_set_user_limits(d.png, side_cap, side_cap);
    png_set_chunk_malloc_max(d.png, size_t(std::min<uint64_t>(64u << 20, std::max<uint64_t>(limit, 1))));
    png_set_chunk_cache_max(d.png, 128);
    // Text, colour profiles and suggested palettes are never used; skipping them keeps their
    // decompression out of the memory a file can ask for.
    static constexpr png_byte kIgnored[] = {'i', 'C', 'C', 'P', '\0', 'i', 'T', 'X', 't', '\0', 's', 'P', 'L', 'T', '\0',
                                            't', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0'};
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 5);
    png_read_info(d.png, d.info);
    const uint32_t w = png_get_image_width(d.png, d.info), h = png_get_image_height(d.png, d.info);
    if (!options) {
        d.image.width = w;
        d.image.height = h;
        return true;
    }
    // Our buffer, and with it the limit, comes before libpng's row buffers.
    const PixelLayout layout = output_layout(d.png, d.info);
    auto image = allocate_image("png", w, h, layout, *options);
    if (!image) {
        d.failure = image.error();
        return false;
    }
    d.image = std::move(*image);
    const int depth = png_get_bit_depth(d.png, d.info);
    const int color = png_get_color_type(d.png, d.info);
    // Palette and low-bit grey become 8-bit; tRNS becomes an alpha channel; 16-bit stays.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d.png);
    if (depth == 16) png_set_swap(d.png);  // to native little-endian
    const int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    if (png_get_channels(d.png, d.info) != channel_count(layout) || png_get_rowbytes(d.png, d.info) != d.image.row_bytes()) {
        d.failure = codec_error("png", "unexpected row size");
        return false;
    }
    // Row by row (each pass of an interlaced file fills in its pixels of every row), without a
    // table of row pointers as long as the image is tall.
    const size_t stride = d.image.row_bytes();
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < h; ++y) png_read_row(d.png, d.image.data.data() + size_t(y) * stride, nullptr);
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

}  // namespace pel_imaging::detail
