// Decode, luminance and resampling costs on camera-sized JPEGs made here, plus decode
// throughput with one thread against all cores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "imaging/codecs.h"
#include "imaging/convert.h"
#include "imaging/convert_levels.h"
#include "imaging/jpeg_writer.h"
#include "imaging/resize.h"
#include "imaging/resize_levels.h"

namespace {

using namespace pel_imaging;

// A photo-like picture: smooth gradients with fine noise, so the JPEG is of realistic size.
const std::vector<uint8_t>& jpeg_of(int megapixels) {
    static std::map<int, std::vector<uint8_t>> cache;
    static std::mutex mutex;  // the throughput benchmark asks from many threads
    std::lock_guard lock(mutex);
    auto it = cache.find(megapixels);
    if (it != cache.end()) return it->second;
    const uint32_t w = megapixels == 12 ? 4000 : 6000, h = megapixels == 12 ? 3000 : 4000;
    Image img{w, h, PixelLayout::Rgb8, PixelBuffer(size_t(w) * h * 3)};
    std::mt19937 rng(1);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.data[(size_t(y) * w + x) * 3];
            const int n = int(rng() % 24);
            p[0] = uint8_t((x * 200 / w + n) % 256);
            p[1] = uint8_t((y * 200 / h + n) % 256);
            p[2] = uint8_t(((x + y) * 100 / (w + h) + n * 2) % 256);
        }
    return cache[megapixels] = *encode_jpeg(img, 90);
}

const GrayImage& luma_of(int megapixels) {
    static std::map<int, GrayImage> cache;
    auto it = cache.find(megapixels);
    if (it != cache.end()) return it->second;
    return cache[megapixels] = to_luma8(*decode_memory(jpeg_of(megapixels), ImageFormat::Jpeg));
}

void BM_Decode(benchmark::State& state) {
    const auto& jpeg = jpeg_of(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(decode_memory(jpeg, ImageFormat::Jpeg));
}
BENCHMARK(BM_Decode)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_Luma(benchmark::State& state) {
    const Image img = *decode_memory(jpeg_of(int(state.range(0))), ImageFormat::Jpeg);
    for (auto _ : state) benchmark::DoNotOptimize(to_luma8(img));
}
BENCHMARK(BM_Luma)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_Lanczos3(benchmark::State& state) {
    const GrayImage& luma = luma_of(int(state.range(0)));
    const auto w = uint32_t(state.range(1)), h = uint32_t(state.range(2));
    for (auto _ : state) benchmark::DoNotOptimize(resize(luma, w, h, Filter::Lanczos3));
}
BENCHMARK(BM_Lanczos3)->Args({12, 9, 8})->Args({12, 17, 16})->Args({24, 9, 8})->Args({24, 17, 16})->Unit(benchmark::kMillisecond);

// The measures' working image: long side 512 with a triangle filter, from RGB.
void BM_TriangleTo512(benchmark::State& state) {
    const Image img = *decode_memory(jpeg_of(int(state.range(0))), ImageFormat::Jpeg);
    const uint32_t w = 512, h = uint32_t(uint64_t(img.height) * 512 / img.width);
    for (auto _ : state) benchmark::DoNotOptimize(resize(img, w, h, Filter::Triangle));
}
BENCHMARK(BM_TriangleTo512)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

// The detail image of the photo analysis: luminance to long side 1024. A landscape photo runs
// the vertical pass first, a portrait one (arg 1, the transposed picture) the horizontal pass.
void BM_TriangleLumaTo1024(benchmark::State& state) {
    const GrayImage& landscape = luma_of(12);
    GrayImage src = landscape;
    if (state.range(0) == 1) {
        src = GrayImage{landscape.height, landscape.width, PixelBuffer(landscape.pixels.size())};
        for (uint32_t y = 0; y < landscape.height; ++y)
            for (uint32_t x = 0; x < landscape.width; ++x) src.pixels[size_t(x) * src.width + y] = landscape.at(x, y);
    }
    const uint32_t long_side = std::max(src.width, src.height);
    const uint32_t w = uint32_t(uint64_t(src.width) * 1024 / long_side), h = uint32_t(uint64_t(src.height) * 1024 / long_side);
    for (auto _ : state) benchmark::DoNotOptimize(resize(src, w, h, Filter::Triangle));
}
BENCHMARK(BM_TriangleLumaTo1024)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Lanczos3Reference(benchmark::State& state) {
    const GrayImage& luma = luma_of(12);
    const Image img{luma.width, luma.height, PixelLayout::L8, luma.pixels};
    for (auto _ : state) benchmark::DoNotOptimize(resize_reference(img, 17, 16, Filter::Lanczos3));
}
BENCHMARK(BM_Lanczos3Reference)->Unit(benchmark::kMillisecond)->Iterations(3);

// The luminance and the resampler at each level of their loops (arg 1: 0 plain, 2 SSSE3,
// 3 AVX2, 4 AVX-512); a level without kernels or beyond this processor is skipped.
void BM_LumaAtLevel(benchmark::State& state) {
    const ScopedSimdLevel level(detail::luma_simd, SimdLevel(state.range(1)));
    if (!level.ok()) return state.SkipWithError("this level does not run here");
    const Image img = *decode_memory(jpeg_of(int(state.range(0))), ImageFormat::Jpeg);
    for (auto _ : state) benchmark::DoNotOptimize(to_luma8(img));
}
BENCHMARK(BM_LumaAtLevel)->ArgNames({"mp", "level"})->Args({12, 0})->Args({12, 2})->Args({12, 3})->Unit(benchmark::kMillisecond);

// Arg 0: the 12-megapixel luminance to long side 1024 (one channel, the vertical pass first), or
// the RGB photo to long side 512 (three channels).
void BM_TriangleAtLevel(benchmark::State& state) {
    const ScopedSimdLevel level(detail::resize_simd, SimdLevel(state.range(1)));
    if (!level.ok()) return state.SkipWithError("this level does not run here");
    if (state.range(0) == 1) {
        const GrayImage& luma = luma_of(12);
        for (auto _ : state) benchmark::DoNotOptimize(resize(luma, 1024, 768, Filter::Triangle));
        return;
    }
    const Image img = *decode_memory(jpeg_of(12), ImageFormat::Jpeg);
    for (auto _ : state) benchmark::DoNotOptimize(resize(img, 512, 384, Filter::Triangle));
}
BENCHMARK(BM_TriangleAtLevel)->ArgNames({"channels", "level"})->ArgsProduct({{1, 3}, {0, 3, 4}})->Unit(benchmark::kMillisecond);

// Every thread decodes on its own; images per second across threads is the throughput.
void BM_DecodeThroughput(benchmark::State& state) {
    const auto& jpeg = jpeg_of(12);
    for (auto _ : state) benchmark::DoNotOptimize(decode_memory(jpeg, ImageFormat::Jpeg));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DecodeThroughput)->Threads(1)->Threads(int(std::max(1u, std::thread::hardware_concurrency())))->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
