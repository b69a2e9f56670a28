// Runs one road over an image of extreme proportions, for /usr/bin/time -v to measure:
//   extreme_image_driver write-png PATH WIDTH HEIGHT   a grey 8-bit PNG (rows of a gradient)
//   extreme_image_driver decode PATH                   the codecs alone
//   extreme_image_driver hash PATH                     loading for hashing and the default hash
//   extreme_image_driver analyze PATH                  the photo analysis of the file
//   extreme_image_driver search-hash PATH...           the similar search's road (hash_file) at
//                                                      hash sizes 8 and 16: per file its size,
//                                                      hashes and processor time
//   extreme_image_driver box-agreement N WIDTH HEIGHT [BOUND]
//                                                      scenes 0..N-1 of the synthetic photo set at
//                                                      that size: the hash of the whole image and
//                                                      that of its luminance box-averaged to BOUND
//                                                      (the loader's) a side, bits apart
#include <png.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "quillet_core/src/tools/similar_images/hashing.h"
#include "quillet_core/src/tools/similar_images/image_loader.h"
#include "imaging/convert.h"
#include "imaging/resize.h"
#include "quillet_core/src/tools/similar_images/phash.h"
#include "test_support/corpus.h"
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

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
    return out;
}

double cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One line per file and size: the path, the hash size, the upright size and the hash (or the
// error), and the processor time of that hash. The lines of two builds compare with diff once the
// times are cut off.
int search_hash(int count, char** paths) {
    using namespace quillet_core;
    for (int i = 0; i < count; ++i)
        for (uint8_t size : {uint8_t(8), uint8_t(16)}) {
            const double start = cpu_seconds();
            auto hashed = hash_file(paths[i], hasher_settings(size, HashAlgorithm::Gradient, ResizeFilter::Lanczos3));
            const double used = cpu_seconds() - start;
            const std::string what = hashed ? std::to_string(hashed->width) + "x" + std::to_string(hashed->height) + " " +
                                                  hex(hashed->hash)
                                            : "error " + hashed.error();
            std::printf("%s %u %s\t%.3f s\n", paths[i], unsigned(size), what.c_str(), used);
        }
    return 0;
}

int bits_apart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += __builtin_popcount(unsigned(a[i] ^ b[i]));
    return n;
}

int box_agreement(uint32_t count, uint32_t w, uint32_t h, uint32_t bound) {
    using namespace quillet_core;
    for (uint32_t scene = 0; scene < count; ++scene) {
        const pel_imaging::GrayImage luma = pel_imaging::to_luma8(pel_test::synthetic_photo(scene, w, h));
        const pel_imaging::GrayImage boxed = pel_imaging::box_shrink(luma, bound);
        std::printf("scene %u (%ux%u, boxes to %ux%u):", scene, w, h, boxed.width, boxed.height);
        for (uint8_t size : {uint8_t(8), uint8_t(16)}) {
            const auto settings = hasher_settings(size, HashAlgorithm::Gradient, ResizeFilter::Lanczos3);
            std::printf(" size %u %d bits", unsigned(size),
                        bits_apart(phash::hash_luma(luma, settings), phash::hash_luma(boxed, settings)));
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s write-png|decode|hash|analyze|search-hash|box-agreement PATH [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "search-hash") return search_hash(argc - 2, argv + 2);
    if (mode == "box-agreement" && (argc == 5 || argc == 6))
        return box_agreement(uint32_t(std::atoll(argv[2])), uint32_t(std::atoll(argv[3])), uint32_t(std::atoll(argv[4])),
                             argc == 6 ? uint32_t(std::atoll(argv[5])) : quillet_core::kBoxShrinkTo);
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
            outcome = hex(hash);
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
