/*
 * Encodes an Rgb8 or L8 image to an in-memory JPEG through libjpeg, converting any other layout to
 * Rgb8 first, and can write the result to a file. encode_jpeg checks the image, run drives libjpeg
 * through create, settings, scanlines and finish, and JpegEncode owns the libjpeg object and
 * output buffer across an error jump. When frame_before_tables is set, the finished bytes are
 * reordered so that SOF0 comes ahead of the DQT segments.
 */
#include "imaging/jpeg_writer.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "imaging/convert.h"
#include "imaging/jpeg_common.h"

namespace pel_imaging {
namespace {

struct JpegEncode {
    jpeg_compress_struct cinfo{};
    detail::JpegErrors errors{};
    bool created = false;
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    std::string failure;
    // Destroys the compressor only if jpeg_create_compress ran, and frees the buffer that
    // jpeg_mem_dest allocated with malloc.
    ~JpegEncode() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
};

bool run(JpegEncode& e, const Image& image, const JpegSettings& settings) {
    // setjmp returns nonzero only when a longjmp comes back to this point; the message left in
    // errors is then reported.
    if (setjmp(e.errors.jump)) {
        e.failure = fmt::format("jpeg: {}", e.errors.message);
        return false;
    }
    detail::install_jpeg_errors(e.errors);
    e.cinfo.err = &e.errors.pub;
    jpeg_create_compress(&e.cinfo);
    e.created = true;
    jpeg_mem_dest(&e.cinfo, &e.out, &e.out_size);
    e.cinfo.image_width = image.width;
    e.cinfo.image_height = image.height;
    const bool gray = image.layout == PixelLayout::L8;
    e.cinfo.input_components = gray ? 1 : 3;
    e.cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour fields must be set before this call.
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, std::clamp(settings.quality, 1, 100), TRUE);
    e.cinfo.JFIF_minor_version = settings.jfif_minor_version;
    // Sampling factors are overwritten after jpeg_set_defaults, which sets them; all 1 × 1 gives
    // 4:4:4.
    if (!settings.subsample_chroma) {
        for (int c = 0; c < e.cinfo.num_components; ++c) {
            e.cinfo.comp_info[c].h_samp_factor = 1;
            e.cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&e.cinfo, TRUE);
    const size_t stride = image.row_bytes();
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        // JSAMPROW is non-const, hence the cast; libjpeg only reads the row.
        JSAMPROW row = const_cast<uint8_t*>(image.data.data() + size_t(e.cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

// libjpeg writes the DQT segments ahead of SOF0; moves SOF0 in front of the first of them. The
// segments keep their bytes; only their order changes.
void move_frame_before_tables(std::vector<uint8_t>& jpeg) {
    size_t at = 2;  // after SOI
    size_t first_dqt = 0;
    // Stops at any byte that does not start a marker, or when fewer than four bytes (marker plus
    // length) remain.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA) return;  // SOS: the tables and the frame are behind
        // The big-endian length counts itself but not the two marker bytes.
        const size_t end = at + 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        if (end > jpeg.size()) return;
        // Offset 0 is SOI and never a DQT, so 0 means that no DQT has been seen yet.
        if (marker == 0xDB && first_dqt == 0) first_dqt = at;
        if (marker == 0xC0) {
            // With the first DQT at 20 and SOF0 at 158..177, the rotation puts SOF0 at 20..39 and
            // the tables at 39..177.
            if (first_dqt != 0)
                std::rotate(jpeg.begin() + ptrdiff_t(first_dqt), jpeg.begin() + ptrdiff_t(at),
                            jpeg.begin() + ptrdiff_t(end));
            return;
        }
        at = end;
    }
}

}  // namespace

Expected<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality) {
    JpegSettings settings;
    settings.quality = quality;
    return encode_jpeg(image, settings);
}

Expected<std::vector<uint8_t>> encode_jpeg(const Image& image, const JpegSettings& settings) {
    if (image.width == 0 || image.height == 0) return unexpected(std::string("jpeg: cannot encode an empty image"));
    // 65500 is libjpeg's largest allowed dimension.
    if (image.width > 65500 || image.height > 65500)
        return unexpected(fmt::format("jpeg: {}x{} is larger than JPEG allows", image.width, image.height));
    if (image.data.size() < image.byte_size()) return unexpected(std::string("jpeg: pixel buffer shorter than the image"));
    // to_rgb8 yields Rgb8, so the recursive call reaches the encoder directly.
    if (image.layout != PixelLayout::Rgb8 && image.layout != PixelLayout::L8)
        return encode_jpeg(to_rgb8(image), settings);
    auto e = std::make_unique<JpegEncode>();
    if (!run(*e, image, settings)) return unexpected(std::move(e->failure));
    std::vector<uint8_t> jpeg(e->out, e->out + e->out_size);
    if (settings.frame_before_tables) move_frame_before_tables(jpeg);
    return jpeg;
}

Status write_jpeg(const std::filesystem::path& path, const Image& image, int quality) {
    auto bytes = encode_jpeg(image, quality);
    if (!bytes) return unexpected(std::move(bytes).error());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return unexpected(fmt::format("jpeg: cannot create the file: {}", std::strerror(errno)));
    out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    // Closing flushes the stream, so a failed write shows up in the state check below.
    out.close();
    if (!out) return unexpected(std::string("jpeg: writing the file failed"));
    return {};
}

}  // namespace pel_imaging
