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
    ~JpegEncode() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
};

bool run(JpegEncode& e, const Image& image, int quality) {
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
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&e.cinfo, TRUE);
    const size_t stride = image.row_bytes();
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(image.data.data() + size_t(e.cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

}  // namespace

Expected<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality) {
    if (image.width == 0 || image.height == 0) return unexpected(std::string("jpeg: cannot encode an empty image"));
    if (image.width > 65500 || image.height > 65500)
        return unexpected(fmt::format("jpeg: {}x{} is larger than JPEG allows", image.width, image.height));
    if (image.data.size() < image.byte_size()) return unexpected(std::string("jpeg: pixel buffer shorter than the image"));
    if (image.layout != PixelLayout::Rgb8 && image.layout != PixelLayout::L8)
        return encode_jpeg(to_rgb8(image), quality);
    auto e = std::make_unique<JpegEncode>();
    if (!run(*e, image, quality)) return unexpected(std::move(e->failure));
    return std::vector<uint8_t>(e->out, e->out + e->out_size);
}

Status write_jpeg(const std::filesystem::path& path, const Image& image, int quality) {
    auto bytes = encode_jpeg(image, quality);
    if (!bytes) return unexpected(std::move(bytes).error());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return unexpected(fmt::format("jpeg: cannot create the file: {}", std::strerror(errno)));
    out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    out.close();
    if (!out) return unexpected(std::string("jpeg: writing the file failed"));
    return {};
}

}  // namespace pel_imaging
