// What analyze_photo adds to the photo library's analyze_file on a 12-megapixel JPEG: with a
// thumbnail to make and store, and with the thumbnail already cached. The three are run in turn,
// round after round, so that the machine's changing load falls on all of them alike; medians and
// their ratios are printed, with the thumbnail's own steps for where the time goes. Freed image
// buffers are kept for reuse, as in the application.
//
//   analysis_photo_driver [rounds]   (default 9; the folder is $TMPDIR or /tmp)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "timing.h"
#include "imaging/jpeg_writer.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "src/engine/analysis.h"
#include "src/engine/thumbnail.h"
#include "test_support/corpus.h"
#include "vh-photo-core/src/lib.h"

using pel_bench::ms_of;
using pel_bench::cpu_ms_of;
using pel_bench::median;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    pel_platform::keep_freed_memory_for_reuse();  // as the application runs
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("analysis_photo_driver_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path photo = dir / "photo.jpg";
    if (auto written = pel_imaging::write_jpeg(photo, pel_test::synthetic_photo(3, 4000, 3000), 90); !written)
        fail("cannot write the photo: " + written.error());
    const fs::path fresh_folder = dir / "fresh";    // emptied before each analysis
    const fs::path thumbnails = dir / "thumbnails";  // holds the photo's thumbnail throughout

    // One of each first, so that the file is in the page cache and the code is warm for all three.
    if (!vh_photo_core::analyze_file(photo)) fail("the photo does not analyse");
    {
        pel_app_lib::ThumbnailCache cache(thumbnails);
        auto got = pel_app_lib::analyze_photo(photo, cache);
        if (!got || got->thumbnail_path.empty()) fail("no thumbnail");
    }

    const std::function<void()> runs[3] = {
        [&] {
            if (!vh_photo_core::analyze_file(photo)) fail("analyze_file failed");
        },
        [&] {
            pel_app_lib::ThumbnailCache cache(fresh_folder);
            auto got = pel_app_lib::analyze_photo(photo, cache);
            if (!got || got->thumbnail_path.empty()) fail("analyze_photo stored no thumbnail");
        },
        [&] {
            pel_app_lib::ThumbnailCache cache(thumbnails);
            auto got = pel_app_lib::analyze_photo(photo, cache);
            if (!got || got->thumbnail_path.empty()) fail("analyze_photo found no thumbnail");
        },
    };
    // Each round runs the three in another order, so that none always follows the same one.
    std::vector<double> times[3], cpu[3];
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 3; ++k) {
            const int which = (r + k) % 3;
            if (which == 1) fs::remove_all(fresh_folder);  // made anew with the thumbnail
            double cpu_ms = 0;
            times[which].push_back(ms_of([&] { cpu_ms = cpu_ms_of(runs[which]); }));
            cpu[which].push_back(cpu_ms);
        }
    }
    const std::vector<double>& library = times[0];
    const std::vector<double>& fresh = times[1];
    const std::vector<double>& cached = times[2];
    // Ratios within a round see the same load, which drifts on a shared machine.
    std::vector<double> fresh_ratio, cached_ratio;
    for (int r = 0; r < rounds; ++r) {
        fresh_ratio.push_back(fresh[size_t(r)] / library[size_t(r)]);
        cached_ratio.push_back(cached[size_t(r)] / library[size_t(r)]);
    }

    // The thumbnail's steps on the decoded photo alone.
    auto analysis = vh_photo_core::analyze_file(photo);
    if (!analysis) fail("analyze_file failed");
    std::vector<double> reduce, encode, store, lookup;
    for (int r = 0; r < rounds; ++r) {
        pel_imaging::Image small;
        reduce.push_back(ms_of([&] { small = pel_app_lib::make_thumbnail(analysis->image); }));
        std::vector<uint8_t> jpeg;
        encode.push_back(ms_of([&] { jpeg = *pel_app_lib::encode_thumbnail(small); }));
        const fs::path target = dir / "stored.jpg";
        fs::remove(target);
        store.push_back(ms_of([&] {
            if (!pel_platform::files::replace_file(target, jpeg)) fail("cannot store");
        }));
        // What a cached thumbnail costs beside the analysis: the file's metadata, the name, the
        // existence test.
        lookup.push_back(ms_of([&] {
            auto stat = pel_platform::files::stat_path(photo, true);
            if (!stat) fail("cannot stat");
            const int64_t ms = pel_app_lib::mtime_ms_from_filetime(stat->filetime);
            if (!fs::exists(thumbnails / pel_app_lib::thumbnail_name(photo, ms))) fail("no cached thumbnail");
        }));
    }

    const double base = median(library);
    std::printf("%d rounds, medians (ms):\n", rounds);
    std::printf("  analyze_file                      %8.2f\n", base);
    std::printf("  analyze_photo, new thumbnail      %8.2f   ratio of medians %.3f, median ratio %.3f (target <= 1.15)\n",
                median(fresh), median(fresh) / base, median(fresh_ratio));
    std::printf("  analyze_photo, cached thumbnail   %8.2f   ratio of medians %.3f, median ratio %.3f (target <= 1.02)\n",
                median(cached), median(cached) / base, median(cached_ratio));
    std::printf("thumbnail steps (ms): reduce+convert %.2f, encode %.2f, store (temporary, fsync, rename) %.2f;"
                " cached lookup (stat, name, exists) %.4f\n",
                median(reduce), median(encode), median(store), median(lookup));
    const double cpu_base = median(cpu[0]);
    std::printf("processor time of the thread, medians (ms): analyze_file %.2f, new thumbnail %.2f (ratio %.3f),"
                " cached %.2f (ratio %.3f)\n",
                cpu_base, median(cpu[1]), median(cpu[1]) / cpu_base, median(cpu[2]), median(cpu[2]) / cpu_base);
    fs::remove_all(dir);
    return 0;
}
