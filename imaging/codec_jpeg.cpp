#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <turbojpeg.h>

#include "imaging/codec_internal.h"
#include "imaging/convert.h"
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
namespace {

// What the reduced decoders agree on before any pixel is decoded: the full size, whether the
// image is grey, and the scale taken.
struct ReducedPlan {
    int width = 0, height = 0;
    bool grey = false;
    int scale_denom = 1;
    int out_width = 0, out_height = 0;
};

// The library takes non-const input in this version but does not write to it.
unsigned char* jpeg_input(std::span<const uint8_t> bytes) { return const_cast<unsigned char*>(bytes.data()); }

Expected<ReducedPlan> plan_reduced(tjhandle handle, std::span<const uint8_t> bytes, uint32_t min_width,
                                   uint32_t min_height, uint64_t allocation_limit, bool eighth) {
    ReducedPlan plan;
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, jpeg_input(bytes), bytes.size(), &plan.width, &plan.height, &subsampling,
                            &colourspace) != 0)
        return unexpected(std::string("jpeg: ") + tjGetErrorStr2(handle));
    if (plan.width <= 0 || plan.height <= 0) return unexpected(std::string("jpeg: empty image"));
    plan.grey = colourspace == TJCS_GRAY;
    if (!plan.grey && colourspace != TJCS_YCbCr && colourspace != TJCS_RGB)
        return unexpected(std::string("jpeg: colour space left to the full decoder"));
    const unsigned channels = plan.grey ? 1 : 3;
    if (uint64_t(plan.width) * uint64_t(plan.height) * channels > allocation_limit)
        return unexpected(std::string("jpeg: over the allocation limit"));

    plan.out_width = plan.width, plan.out_height = plan.height;
    for (const tjscalingfactor f : {tjscalingfactor{1, 2}, tjscalingfactor{1, 4}, tjscalingfactor{1, 8}}) {
        if (f.denom == 8 && !eighth) break;
        const int sw = TJSCALED(plan.width, f), sh = TJSCALED(plan.height, f);
        if (uint32_t(sw) < min_width || uint32_t(sh) < min_height) break;
        plan.out_width = sw;
        plan.out_height = sh;
        plan.scale_denom = f.denom;
    }
    return plan;
}

using TjHandle = std::unique_ptr<void, int (*)(tjhandle)>;

// After a warning of the data stopped a reduced decode: whether the full decode fails on that
// first warning too, with the library's text under the same prefix, because its checks before
// decoding pass: the output buffer (checked by the plan) and, for a multi-scan file, the
// coefficients (at most 2 bytes per sample of 3 components, on sides rounded up to whole MCUs).
bool full_decode_reads_as_far(const ReducedPlan& plan, uint64_t allocation_limit) {
    const auto mcu_side = [](int side) { return (uint64_t(side) + 31) / 32 * 32; };
    return 6 * mcu_side(plan.width) * mcu_side(plan.height) <= allocation_limit;
}

// The scaled decode of the plan, rows handed to `band(first_row, rows, count)` a few at a
// time: the same settings as the TurboJPEG decode (integer DCT, smooth upsampling, warnings
// stop it), so the same pixels.
struct BandDecode {
    jpeg_decompress_struct cinfo{};
    detail::JpegErrors errors{};
    bool created = false;
    std::vector<uint8_t> rows;
    std::string failure;
    ~BandDecode() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

template <class Band>
bool decode_bands(BandDecode& d, std::span<const uint8_t> bytes, const ReducedPlan& plan, Band&& band) {
    if (setjmp(d.errors.jump)) {
        d.failure = std::string("jpeg: ") + d.errors.message;
        return false;
    }
    detail::install_jpeg_errors(d.errors);
    d.cinfo.err = &d.errors.pub;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    d.cinfo.out_color_space = plan.grey ? JCS_GRAYSCALE : JCS_RGB;
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = unsigned(plan.scale_denom);
    jpeg_start_decompress(&d.cinfo);
    if (int(d.cinfo.output_width) != plan.out_width || int(d.cinfo.output_height) != plan.out_height) {
        d.failure = "jpeg: the scaled size differs from the header's";
        return false;
    }
    constexpr unsigned kBand = 16;
    const size_t stride = size_t(d.cinfo.output_width) * unsigned(d.cinfo.output_components);
    d.rows.resize(stride * kBand);
    JSAMPROW pointers[kBand];
    for (unsigned i = 0; i < kBand; ++i) pointers[i] = d.rows.data() + i * stride;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const JDIMENSION first = d.cinfo.output_scanline;
        const JDIMENSION want = std::min<JDIMENSION>(kBand, d.cinfo.output_height - first);
        JDIMENSION got = 0;
        while (got < want) {
            const JDIMENSION n = jpeg_read_scanlines(&d.cinfo, pointers + got, want - got);
            if (n == 0) {
                d.failure = "jpeg: decoder stopped before the last row";
                return false;
            }
            got += n;
        }
        band(first, got, d.rows.data(), stride);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

}  // namespace

Expected<ReducedJpeg> decode_jpeg_reduced(std::span<const uint8_t> bytes, uint32_t min_width,
                                          uint32_t min_height, uint64_t allocation_limit, bool* damaged,
                                          bool eighth) {
    if (damaged) *damaged = false;
    TjHandle handle(tjInitDecompress(), tjDestroy);
    if (!handle) return unexpected(std::string("jpeg: cannot start the decoder"));
    auto plan = plan_reduced(handle.get(), bytes, min_width, min_height, allocation_limit, eighth);
    if (!plan) return unexpected(std::move(plan).error());

    ReducedJpeg out;
    out.full_width = uint32_t(plan->width);
    out.full_height = uint32_t(plan->height);
    out.image.width = uint32_t(plan->out_width);
    out.image.height = uint32_t(plan->out_height);
    out.image.layout = plan->grey ? PixelLayout::L8 : PixelLayout::Rgb8;
    out.image.data.resize(out.image.byte_size());
    // Warnings (a truncated file among them) stop the decode: such a file takes the full road,
    // which reports it, unless `damaged` tells that road would stop the same way.
    if (tjDecompress2(handle.get(), jpeg_input(bytes), bytes.size(), out.image.data.data(), plan->out_width, 0,
                      plan->out_height, plan->grey ? TJPF_GRAY : TJPF_RGB, TJFLAG_STOPONWARNING) != 0) {
        if (damaged && tjGetErrorCode(handle.get()) == TJERR_WARNING)
            *damaged = full_decode_reads_as_far(*plan, allocation_limit);
        return unexpected(std::string("jpeg: ") + tjGetErrorStr2(handle.get()));
    }
    return out;
}

Expected<ReducedJpeg> decode_jpeg_reduced_luma(std::span<const uint8_t> bytes, uint32_t min_width,
                                               uint32_t min_height, uint64_t allocation_limit, bool* damaged,
                                               bool eighth) {
    if (damaged) *damaged = false;
    TjHandle handle(tjInitDecompress(), tjDestroy);
    if (!handle) return unexpected(std::string("jpeg: cannot start the decoder"));
    auto plan = plan_reduced(handle.get(), bytes, min_width, min_height, allocation_limit, eighth);
    if (!plan) return unexpected(std::move(plan).error());
    handle.reset();

    ReducedJpeg out;
    out.full_width = uint32_t(plan->width);
    out.full_height = uint32_t(plan->height);
    out.image.width = uint32_t(plan->out_width);
    out.image.height = uint32_t(plan->out_height);
    out.image.layout = PixelLayout::L8;
    out.image.data.resize(out.image.byte_size());
    // Colour rows are turned to luminance while they are still in the cache; the whole colour
    // image is never stored.
    const size_t width = out.image.width;
    uint8_t* dst = out.image.data.data();
    auto d = std::make_unique<BandDecode>();
    const bool grey = plan->grey;
    const bool done = decode_bands(*d, bytes, *plan, [&](size_t first, size_t count, const uint8_t* rows, size_t stride) {
        for (size_t r = 0; r < count; ++r) {
            uint8_t* line = dst + (first + r) * width;
            if (grey) std::memcpy(line, rows + r * stride, width);
            else rgb8_to_luma8(rows + r * stride, width, line);
        }
    });
    if (!done) {
        if (damaged && d->errors.warning) *damaged = full_decode_reads_as_far(*plan, allocation_limit);
        return unexpected(std::move(d->failure));
    }
    return out;
}

}  // namespace pel_imaging
