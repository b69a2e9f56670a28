// Where the time of one photo's analysis for the scans goes, step by step, on real photos: the
// decode, the metadata, each measure of the photo library, and the thumbnail (reduce, encode,
// store). Runs on one thread and reads the thread's processor time, which a shared machine
// disturbs far less than the wall clock; every photo is read once first, so the page cache
// serves the timed reads. Prints each step's total and share over the photos, and the sum
// against analyze_photo itself timed the same way.
//
//   analysis_stages_driver [--count N] [--rounds R] LIST|FOLDER
//     LIST     a file of NUL-separated paths (as find -print0 writes)
//     FOLDER   every .jpg below it
//     --count  photos taken, spread evenly over the list          (48)
//     --rounds each photo's steps are timed R times, medians kept  (3)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "timing.h"
#include "imaging/convert.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "src/engine/analysis.h"
#include "src/engine/thumbnail.h"
#include "vh-photo-core/src/analysis.h"
#include "vh-photo-core/src/content.h"
#include "vh-photo-core/src/decode.h"
#include "vh-photo-core/src/exposure.h"
#include "vh-photo-core/src/meta.h"
#include "vh-photo-core/src/motion.h"
#include "vh-photo-core/src/sharpness.h"

using pel_bench::cpu_ms_of;
using pel_bench::median;

namespace {

namespace fs = std::filesystem;
namespace vh = vh_photo_core;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "analysis_stages_driver: %s\n", what.c_str());
    std::exit(1);
}

std::vector<fs::path> photos_of(const fs::path& source) {
    std::vector<fs::path> paths;
    if (fs::is_directory(source)) {
        for (const auto& entry : fs::recursive_directory_iterator(source))
            if (entry.is_regular_file() && entry.path().extension() == ".jpg") paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::ifstream in(source, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    while (at < all.size()) {
        const size_t end = std::min(all.find('\0', at), all.size());
        if (end > at) paths.emplace_back(all.substr(at, end - at));
        at = end + 1;
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    size_t count = 48;
    int rounds = 3;
    fs::path source;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--count" && i + 1 < argc) count = std::stoul(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (a.starts_with("--")) fail("unknown option " + a);
        else source = a;
    }
    if (source.empty()) fail("usage: analysis_stages_driver [--count N] [--rounds R] LIST|FOLDER");
    pel_platform::keep_freed_memory_for_reuse();  // as the application runs

    const std::vector<fs::path> all = photos_of(source);
    std::vector<fs::path> photos;
    for (size_t k = 0; k < count && !all.empty(); ++k) {
        const fs::path& p = all[k * all.size() / count];
        if (vh::analyze_file(p)) photos.push_back(p);  // also brings the file into the page cache
    }
    if (photos.empty()) fail("no photo that analyses");

    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("analysis_stages_" + std::to_string(::getpid()));
    fs::create_directories(dir);

    static constexpr const char* kSteps[] = {
        "decode (file read, header, pixels, orientation)", "metadata (EXIF)", "luma", "edge widths",
        "detail image + sharpness", "exposure image + stats", "highlight image + stats", "motion", "flat content",
        "thumbnail reduce + convert", "thumbnail encode", "thumbnail store"};
    constexpr size_t kCount = std::size(kSteps);
    std::vector<double> totals(kCount, 0);
    double whole = 0, megapixels = 0;

    for (const fs::path& path : photos) {
        std::vector<std::vector<double>> times(kCount);
        std::vector<double> photo_times;
        for (int r = 0; r < rounds; ++r) {
            size_t s = 0;
            pel_platform::Expected<vh::DecodedImage> decoded = pel_platform::unexpected(std::string());
            times[s++].push_back(cpu_ms_of([&] { decoded = vh::decode_image(path); }));
            if (!decoded) fail("cannot decode " + path.string());
            const vh::Image& image = decoded->image;
            vh::PhotoMetadata metadata;
            times[s++].push_back(cpu_ms_of([&] { metadata = vh::read_photo_metadata(path, decoded->raw_metadata); }));
            vh::GrayImage luma;
            times[s++].push_back(cpu_ms_of([&] { luma = pel_imaging::to_luma8(image); }));
            times[s++].push_back(cpu_ms_of([&] { (void)vh::edge_width_median(luma); }));
            times[s++].push_back(cpu_ms_of(
                [&] { (void)vh::measure_sharpness(vh::shrink_to_long_side(luma, vh::kDetailLongSide)); }));
            times[s++].push_back(cpu_ms_of(
                [&] { (void)vh::exposure_stats(vh::shrink_to_long_side(luma, vh::kExposureLongSide)); }));
            times[s++].push_back(cpu_ms_of([&] {
                (void)vh::highlight_stats(pel_imaging::to_rgb8(vh::shrink_to_long_side(image, vh::kExposureLongSide)));
            }));
            times[s++].push_back(cpu_ms_of([&] { (void)vh::motion_estimate(luma); }));
            times[s++].push_back(cpu_ms_of([&] { (void)vh::is_flat_content(luma, false); }));
            pel_imaging::Image small;
            times[s++].push_back(cpu_ms_of([&] { small = pel_app_lib::make_thumbnail(image); }));
            std::vector<uint8_t> jpeg;
            times[s++].push_back(cpu_ms_of([&] { jpeg = *pel_app_lib::encode_thumbnail(small); }));
            times[s++].push_back(cpu_ms_of([&] {
                if (!pel_platform::files::replace_file(dir / "thumb.jpg", jpeg)) fail("cannot store a thumbnail");
            }));
            if (r == 0) megapixels += double(image.width) * image.height / 1e6;

            // The whole of it, as the scans call it, with a thumbnail to make each time.
            fs::remove_all(dir / "cache");
            pel_app_lib::ThumbnailCache cache(dir / "cache");
            photo_times.push_back(cpu_ms_of([&] {
                auto got = pel_app_lib::analyze_photo(path, cache);
                if (!got || got->thumbnail_path.empty()) fail("analyze_photo made no thumbnail");
            }));
        }
        for (size_t s = 0; s < kCount; ++s) totals[s] += median(times[s]);
        whole += median(photo_times);
    }
    fs::remove_all(dir);

    double sum = 0;
    for (double t : totals) sum += t;
    std::printf("%zu photos, %.1f megapixels; processor time of one thread, sum of per-photo medians of %d rounds\n",
                photos.size(), megapixels, rounds);
    for (size_t s = 0; s < kCount; ++s)
        std::printf("  %-48s %9.1f ms  %5.1f %%  %6.2f ms/MP\n", kSteps[s], totals[s], 100 * totals[s] / sum,
                    totals[s] / megapixels);
    std::printf("  %-48s %9.1f ms\n", "sum of the steps", sum);
    std::printf("  %-48s %9.1f ms  (%.2f ms/MP)\n", "analyze_photo, new thumbnail", whole, whole / megapixels);
    return 0;
}
