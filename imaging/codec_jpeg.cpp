#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <turbojpeg.h>

#include "imaging/codec_internal.h"
#include "imaging/jpeg_common.h"

namespace pel_imaging::detail {
namespace {

// Kept on the heap: locals changed between setjmp and longjmp would be indeterminate.
struct JpegDecode {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    bool created = false;
    Image image;
    std::vector<uint8_t> cmyk_row;
    std::string failure;
    ~JpegDecode() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

void cmyk_to_rgb(const uint8_t* src, uint8_t* dst, uint32_t w, bool inverted) {
    for (uint32_t x = 0; x < w; ++x, src += 4, dst += 3) {
        uint32_t c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        dst[0] = uint8_t((c * k + 127) / 255);
        dst[1] = uint8_t((m * k + 127) / 255);
        dst[2] = uint8_t((y * k + 127) / 255);
    }
}

// Runs the decode; false with d.failure set on error.
bool run(JpegDecode& d, Bytes bytes, const DecodeOptions* options) {
    if (setjmp(d.errors.jump)) {
        d.failure = codec_error("jpeg", d.errors.message);
        return false;
    }
    install_jpeg_errors(d.errors);
    d.cinfo.err = &d.errors.pub;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // The library's own buffers answer to the limit too: without this a progressive file of a
    // few hundred bytes has it allocate the coefficients of the whole image it claims.
    if (options) d.cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(options->allocation_limit, LONG_MAX));
    jpeg_read_header(&d.cinfo, TRUE);
    if (!options) {
        d.image.width = d.cinfo.image_width;
        d.image.height = d.cinfo.image_height;
        return true;
    }
    PixelLayout layout = PixelLayout::Rgb8;
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    if (d.cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        d.cinfo.out_color_space = JCS_GRAYSCALE;
        layout = PixelLayout::L8;
    } else if (cmyk) {
        d.cinfo.out_color_space = JCS_CMYK;
    } else {
        d.cinfo.out_color_space = JCS_RGB;
    }
    jpeg_calc_output_dimensions(&d.cinfo);
    if (jpeg_has_multiple_scans(&d.cinfo)) {
        // Every scan refines the whole image, so all its coefficients are kept: 64 of 2 bytes
        // per 8x8 block of each component. Checked here for a clear text; the memory cap above
        // is the backstop.
        uint64_t coefficients = 0;
        for (int c = 0; c < d.cinfo.num_components; ++c) {
            const jpeg_component_info& comp = d.cinfo.comp_info[c];
            const uint64_t across = (uint64_t(comp.width_in_blocks) + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
            const uint64_t down = (uint64_t(comp.height_in_blocks) + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
            coefficients += across * down * sizeof(JBLOCK);
        }
        if (coefficients > options->allocation_limit) {
            d.failure = codec_error("jpeg", fmt::format("the coefficients of a {}x{} multi-scan image need {} bytes, more "
                                                        "than the allocation limit of {} bytes",
                                                        d.cinfo.image_width, d.cinfo.image_height, coefficients,
                                                        options->allocation_limit));
            return false;
        }
    }
    auto image = allocate_image("jpeg", d.cinfo.output_width, d.cinfo.output_height, layout, *options);
    if (!image) {
        d.failure = image.error();
        return false;
    }
    d.image = std::move(*image);
    if (cmyk) d.cmyk_row.resize(size_t(d.image.width) * 4);
    jpeg_start_decompress(&d.cinfo);
    const size_t stride = d.image.row_bytes();
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const size_t y = d.cinfo.output_scanline;
        JSAMPROW row = cmyk ? d.cmyk_row.data() : d.image.data.data() + y * stride;
        if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) {
            d.failure = codec_error("jpeg", "decoder stopped before the last row");
            return false;
        }
        if (cmyk) cmyk_to_rgb(d.cmyk_row.data(), d.image.data.data() + y * stride, d.image.width, d.cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

}  // namespace

Expected<Image> decode_jpeg(Bytes bytes, const DecodeOptions& options) {
    if (bytes.empty()) return unexpected(codec_error("jpeg", "empty file"));
    auto d = std::make_unique<JpegDecode>();
    if (!run(*d, bytes, &options)) return unexpected(std::move(d->failure));
    return std::move(d->image);
}

Expected<Size> dimensions_jpeg(Bytes bytes) {
    if (bytes.empty()) return unexpected(codec_error("jpeg", "empty file"));
    auto d = std::make_unique<JpegDecode>();
    if (!run(*d, bytes, nullptr)) return unexpected(std::move(d->failure));
    return Size{d->image.width, d->image.height};
}

}  // namespace pel_imaging::detail

namespace pel_imaging {

Expected<ReducedJpeg> decode_jpeg_reduced(std::span<const uint8_t> bytes, uint32_t min_width,
                                          uint32_t min_height, uint64_t allocation_limit, bool* damaged) {
    if (damaged) *damaged = false;
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle) return unexpected(std::string("jpeg: cannot start the decoder"));
    // The library takes non-const input in this version but does not write to it.
    auto* data = const_cast<unsigned char*>(bytes.data());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), data, bytes.size(), &width, &height, &subsampling,
                            &colourspace) != 0)
        return unexpected(std::string("jpeg: ") + tjGetErrorStr2(handle.get()));
    if (width <= 0 || height <= 0) return unexpected(std::string("jpeg: empty image"));
    const bool grey = colourspace == TJCS_GRAY;
    if (!grey && colourspace != TJCS_YCbCr && colourspace != TJCS_RGB)
        return unexpected(std::string("jpeg: colour space left to the full decoder"));
    const unsigned channels = grey ? 1 : 3;
    if (uint64_t(width) * uint64_t(height) * channels > allocation_limit)
        return unexpected(std::string("jpeg: over the allocation limit"));

    int best_w = width, best_h = height;
    for (const tjscalingfactor f : {tjscalingfactor{1, 2}, tjscalingfactor{1, 4}}) {
        const int sw = TJSCALED(width, f), sh = TJSCALED(height, f);
        if (uint32_t(sw) < min_width || uint32_t(sh) < min_height) break;
        best_w = sw;
        best_h = sh;
    }

    ReducedJpeg out;
    out.full_width = uint32_t(width);
    out.full_height = uint32_t(height);
    out.image.width = uint32_t(best_w);
    out.image.height = uint32_t(best_h);
    out.image.layout = grey ? PixelLayout::L8 : PixelLayout::Rgb8;
    out.image.data.resize(out.image.byte_size());
    // Warnings (a truncated file among them) stop the decode: such a file takes the full road,
    // which reports it.
    if (tjDecompress2(handle.get(), data, bytes.size(), out.image.data.data(), best_w, 0, best_h,
                      grey ? TJPF_GRAY : TJPF_RGB, TJFLAG_STOPONWARNING) != 0) {
        // The full decode fails on the first warning as well, with the library's text under the
        // same prefix, once its checks before decoding pass: the output buffer (checked above)
        // and, for a multi-scan file, the coefficients (at most 2 bytes per sample of 3
        // components, on sides rounded up to whole MCUs).
        const auto mcu_side = [](int side) { return (uint64_t(side) + 31) / 32 * 32; };
        if (damaged && tjGetErrorCode(handle.get()) == TJERR_WARNING &&
            6 * mcu_side(width) * mcu_side(height) <= allocation_limit)
            *damaged = true;
        return unexpected(std::string("jpeg: ") + tjGetErrorStr2(handle.get()));
    }
    return out;
}

}  // namespace pel_imaging
