// EXIF read cost of camera-sized JPEGs: the reader walks only the framing up to the block, so
// the cost should not grow with the picture. Files are written once per size, here.
#include "imaging/exif.h"
#include "imaging/jpeg_writer.h"
#include "test_support/corpus.h"
#include "test_support/exif_block.h"
#include "test_support/files.h"
#include "vh-photo-core/src/meta.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>

namespace {

using pel_test::Dir;

// The fields a camera writes, plus a 32 KiB maker note as real blocks carry.
pel_test::Bytes camera_block() {
    // The maker note of the header comment is the 32 << 10 = 32768 bytes of 0x55 below. Each call
    // on the builder returns the builder, so the fields chain.
    pel_test::TiffBlock b(false);
    b.ascii(Dir::Ifd0, 271, "Canon")
        .ascii(Dir::Ifd0, 272, "Canon EOS R5")
        .shorts(Dir::Ifd0, 274, {6})
        .rationals(Dir::Ifd0, 282, {{300, 1}})
        .rationals(Dir::Ifd0, 283, {{300, 1}})
        .ascii(Dir::Ifd0, 306, "2023:07:14 18:05:09")
        .rationals(Dir::Exif, 33434, {{1, 250}})
        .rationals(Dir::Exif, 33437, {{28, 10}})
        .shorts(Dir::Exif, 34855, {100})
        .ascii(Dir::Exif, 36867, "2023:07:14 18:05:09")
        .ascii(Dir::Exif, 37521, "42")
        .rationals(Dir::Exif, 37380, {{uint32_t(-1), 3}}, 10)
        .rationals(Dir::Exif, 37386, {{50, 1}})
        .bytes(Dir::Exif, 37500, 7, pel_test::Bytes(32 << 10, 0x55))
        .ascii(Dir::Gps, 1, "N")
        .rationals(Dir::Gps, 2, {{48, 1}, {51, 1}, {2982, 100}})
        .ascii(Dir::Gps, 3, "E")
        .rationals(Dir::Gps, 4, {{2, 1}, {17, 1}, {4020, 100}})
        .longs(Dir::Ifd1, 513, {0});
    return b.build();
}

// Deletes every file written by jpeg_file when the function-static owner is destroyed at exit.
struct TempFiles {
    std::map<int, std::filesystem::path> paths;
    ~TempFiles() {
        for (const auto& [mp, path] : paths) std::filesystem::remove(path);
    }
};

// An empty path means that size has not been written yet. Only 12 gives 4000x3000; any other
// value, 24 included, gives 6000x4000. A failed encode aborts the whole run. The process id in the
// name keeps concurrent runs apart.
const std::filesystem::path& jpeg_file(int megapixels) {
    static TempFiles files;
    // The first lookup of a size inserts an empty path, which the check below then fills.
    auto& path = files.paths[megapixels];
    if (path.empty()) {
        const uint32_t w = megapixels == 12 ? 4000 : 6000, h = megapixels == 12 ? 3000 : 4000;
        auto jpeg = pel_imaging::encode_jpeg(pel_test::synthetic_photo(7, w, h), 90);
        if (!jpeg) std::abort();
        path = std::filesystem::temp_directory_path() /
               ("exif_bench_" + std::to_string(::getpid()) + "_" + std::to_string(megapixels) + ".jpg");
        pel_test::write_file(path, pel_test::jpeg_with_exif(*jpeg, camera_block()));
    }
    return path;
}

void BM_ExifReadJpeg(benchmark::State& state) {
    const auto& path = jpeg_file(int(state.range(0)));
    for (auto _ : state) {
        auto data = pel_imaging::exif::read_exif_file(path);
        if (!data) state.SkipWithError(data.error().c_str());
        benchmark::DoNotOptimize(data);
    }
    // Measured after the loop, in decimal megabytes, so that the time can be set against the
    // file's size.
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_ExifReadJpeg)->Arg(12)->Arg(24)->Unit(benchmark::kMicrosecond);

// The whole metadata step of the photo library: read, look up, format.
void BM_PhotoMetadataJpeg(benchmark::State& state) {
    const auto& path = jpeg_file(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vh_photo_core::read_photo_metadata(path, std::nullopt));
}
BENCHMARK(BM_PhotoMetadataJpeg)->Arg(12)->Arg(24)->Unit(benchmark::kMicrosecond);

// The block is built once, outside the timed loop, so only parse_tiff is measured, with no file
// read.
void BM_ParseBlock(benchmark::State& state) {
    const auto block = camera_block();
    for (auto _ : state) benchmark::DoNotOptimize(pel_imaging::exif::parse_tiff(block));
}
BENCHMARK(BM_ParseBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
