// Runs one road over an image of extreme proportions, for /usr/bin/time -v to measure:
//   extreme_image_driver write-png PATH WIDTH HEIGHT   a grey 8-bit PNG (rows of a gradient)
//   extreme_image_driver decode PATH                   the codecs alone
//   extreme_image_driver hash PATH                     loading for hashing and the default hash
//   extreme_image_driver analyze PATH                  the photo analysis of the file
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "quillet_core/src/tools/similar_images/image_loader.h"
#include "quillet_core/src/tools/similar_images/phash.h"
#include "vh-photo-core/src/lib.h"

namespace {

int write_png(const char* path, uint32_t w, uint32_t h) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return 1;
    png_init_io(png, f);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(w);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) row[x] = uint8_t((x + uint64_t(y) * 256 / h) % 256);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s write-png|decode|hash|analyze PATH [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const char* path = argv[2];
    if (mode == "write-png" && argc == 5) return write_png(path, uint32_t(std::atoll(argv[3])), uint32_t(std::atoll(argv[4])));

    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    if (mode == "decode") {
        auto image = pel_imaging::decode_file_by_signature(path);
        outcome = image ? std::to_string(image->width) + "x" + std::to_string(image->height) : image.error();
    } else if (mode == "hash") {
        auto image = quillet_core::load_image_for_hashing(path);
        if (image) {
            const auto hash = quillet_core::phash::hash_image(*image, quillet_core::phash::HasherSettings{});
            for (uint8_t b : hash) outcome += "0123456789abcdef"[b >> 4], outcome += "0123456789abcdef"[b & 15];
        } else {
            outcome = image.error();
        }
    } else if (mode == "analyze") {
        auto a = vh_photo_core::analyze_file(path);
        outcome = a ? "sharpness " + std::to_string(a->sharpness_energy) + " noise " + std::to_string(a->noise_sigma)
                    : a.error();
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %s (%.2f s)\n", mode.c_str(), outcome.c_str(), seconds);
    return 0;
}
