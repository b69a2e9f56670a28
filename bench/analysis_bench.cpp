// Cost of each step of analyze_file on a 12-megapixel JPEG, beside the decode itself, and the
// scaling of 200 analyses over all cores against one.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "imaging/convert.h"
#include "imaging/jpeg_writer.h"
#include "vh-photo-core/src/analysis.h"
#include "vh-photo-core/src/content.h"
#include "vh-photo-core/src/content_levels.h"
#include "vh-photo-core/src/decode.h"
#include "vh-photo-core/src/exposure.h"
#include "vh-photo-core/src/lib.h"
#include "vh-photo-core/src/motion.h"
#include "vh-photo-core/src/sharpness.h"
#include "vh-photo-core/src/sharpness_levels.h"

namespace {

namespace fs = std::filesystem;
using namespace vh_photo_core;
using pel_imaging::Image;
using pel_imaging::PixelLayout;

// The 4000 by 3000 size gives 12,000,000 pixels, the 12-megapixel photo; as Rgb8 at three bytes a
// pixel, that is 36,000,000 bytes of image.
constexpr uint32_t kWidth = 4000, kHeight = 3000;
// BM_Analyze200 cycles its 200 analyses through these files with i modulo 4, so each file is
// analysed 50 times.
constexpr int kDistinctPhotos = 4;

// A photo-like scene: soft gradients, textured areas, hard-edged shapes, a bright window and
// sensor noise, so that the edge walks and regions see realistic work.
Image make_scene(unsigned seed) {
    Image img;
    img.width = kWidth;
    img.height = kHeight;
    img.layout = PixelLayout::Rgb8;
    img.data.resize(img.byte_size());
    // Seeded from the argument, so a given seed makes the same scene on every run; the corpus uses
    // seeds 1 to 4.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0, 3);
    const float phase = float(seed);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            // A base level of 90, swinging by up to 50 over slow waves along x and y; the seed
            // shifts the phase along x, so the four photos differ.
            float v = 90 + 50 * std::sin(x * 0.002f + phase) * std::cos(y * 0.003f);
            // Cells of 173 by 131 pixels whose diagonal index is a multiple of 5 get a fast ripple
            // of up to 40, the textured areas.
            if (((x / 173) + (y / 131)) % 5 == 0) v += 40 * std::sin(x * 0.4f) * std::sin(y * 0.35f);
            // Blocks of 500 by 400 whose index sum leaves 1 modulo 3 are lifted by 60, making hard
            // edges at the block borders.
            if ((x / 500 + y / 400) % 3 == 1) v += 60;
            const bool window = x > 2900 && x < 3500 && y > 300 && y < 900;
            const float n = noise(rng);
            // Row-major with three bytes a pixel, so pixel (1, 1) starts at (4000 + 1) * 3 =
            // 12003.
            uint8_t* p = img.data.data() + (size_t(y) * kWidth + x) * 3;
            for (int c = 0; c < 3; ++c) {
                // Each channel scales v differently, 0.85, 0.95 and 1.05, and all three share the
                // pixel's noise: v = 100 with no noise gives 85, 95 and 105. The window is pure
                // white.
                const float tint = window ? 255.f : v * (0.85f + 0.1f * c) + n;
                // The sum can pass 255 (90 + 50 + 40 + 60 = 240, times 1.05, plus noise) or drop
                // below 0, so it is clamped before the narrowing cast.
                p[c] = uint8_t(std::clamp(tint, 0.f, 255.f));
            }
        }
    }
    return img;
}

// The written photos, built once and shared by every benchmark; the destructor deletes the whole
// folder.
struct Corpus {
    fs::path dir;
    std::vector<fs::path> files;
    Image decoded;  // the first file, decoded
    pel_imaging::GrayImage luma;

    Corpus() {
        // The process id in the name keeps runs made at the same time from sharing a folder.
        dir = fs::temp_directory_path() / ("analysis_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        for (int i = 0; i < kDistinctPhotos; ++i) {
            const fs::path path = dir / ("photo" + std::to_string(i) + ".jpg");
            const auto written = pel_imaging::write_jpeg(path, make_scene(unsigned(i + 1)), 92);
            if (!written) {
                std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), written.error().c_str());
                std::exit(1);
            }
            files.push_back(path);
        }
        // The measures work on the first file decoded back from the JPEG, not on the generated
        // scene, so they see the pixels a real decode gives.
        auto first = decode_image(files.front());
        if (!first) {
            std::fprintf(stderr, "cannot decode: %s\n", first.error().c_str());
            std::exit(1);
        }
        decoded = std::move(first->image);
        luma = pel_imaging::to_luma8(decoded);
    }
    ~Corpus() { fs::remove_all(dir); }
};

// A function-local static: built on the first call, and destroyed at exit, which removes the
// folder.
Corpus& corpus() {
    static Corpus c;
    return c;
}

// Built before the first benchmark so that no timing includes it.
const bool corpus_ready = (corpus(), true);

void BM_Decode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(decode_image(corpus().files.front()));
}

void BM_Luma(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pel_imaging::to_luma8(corpus().decoded));
}

void BM_EdgeWidths(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(edge_width_median(corpus().luma));
}

void BM_DetailImageAndSharpness(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(measure_sharpness(shrink_to_long_side(corpus().luma, kDetailLongSide)));
}

void BM_ExposureImageAndStats(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(exposure_stats(shrink_to_long_side(corpus().luma, kExposureLongSide)));
}

void BM_HighlightImageAndStats(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(highlight_stats(
            pel_imaging::to_rgb8(shrink_to_long_side(corpus().decoded, kExposureLongSide))));
}

void BM_Motion(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(motion_estimate(corpus().luma));
}

void BM_FlatContent(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plain_share(corpus().luma));
}

// The two at each level of their loops (0 plain, 1 SSE2, 3 AVX2 for the edge widths); a level
// beyond this processor is skipped.
void BM_EdgeWidthsAtLevel(benchmark::State& state) {
    const pel_imaging::ScopedSimdLevel level(detail::edge_simd, pel_imaging::SimdLevel(state.range(0)));
    // When this processor cannot run the level, the benchmark is reported as skipped and its loop
    // never runs.
    if (!level.ok()) return state.SkipWithError("this level does not run here");
    for (auto _ : state) benchmark::DoNotOptimize(edge_width_median(corpus().luma));
}

void BM_FlatContentAtLevel(benchmark::State& state) {
    const pel_imaging::ScopedSimdLevel level(detail::plain_share_simd, pel_imaging::SimdLevel(state.range(0)));
    if (!level.ok()) return state.SkipWithError("this level does not run here");
    for (auto _ : state) benchmark::DoNotOptimize(plain_share(corpus().luma));
}

// Every measure together, without the decode (the image copy is outside the timing).
void BM_AllMeasures(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // analyze_image takes the image by value and it is moved in, so each iteration needs a
        // fresh copy.
        Image copy = corpus().decoded;
        state.ResumeTiming();
        benchmark::DoNotOptimize(analyze_image(std::move(copy), PhotoMetadata{}));
    }
}

void BM_AnalyzeFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(analyze_file(corpus().files.front()));
}

// 200 analyses, on one thread (arg 1) or on every core (arg 0).
void BM_Analyze200(benchmark::State& state) {
    // Argument 0 means one thread for each hardware thread; any other argument is the thread count
    // itself, so Arg(4) gives 4.
    const int threads = state.range(0) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(0));
    const auto& files = corpus().files;
    // The arena caps the parallel_for at this many threads.
    tbb::task_arena arena(threads);
    for (auto _ : state) {
        arena.execute([&] {
            tbb::parallel_for(0, 200, [&](int i) {
                auto a = analyze_file(files[size_t(i) % files.size()]);
                benchmark::DoNotOptimize(a);
            });
        });
    }
    state.counters["threads"] = threads;
    // kIsRate divides by the elapsed time, so with a single iteration this is 200 photos over the
    // run's time.
    state.counters["photos_per_s"] = benchmark::Counter(200.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Luma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeWidths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailImageAndSharpness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExposureImageAndStats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighlightImageAndStats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Motion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatContent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeWidthsAtLevel)->ArgName("level")->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatContentAtLevel)->ArgName("level")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllMeasures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeFile)->Unit(benchmark::kMillisecond);
// Each thread count runs once, and on real time, since the main thread's processor time would
// leave out the worker threads.
BENCHMARK(BM_Analyze200)->Arg(1)->Arg(4)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
