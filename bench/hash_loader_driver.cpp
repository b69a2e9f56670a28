// Where the similar search's hashing time goes, one photo at a time on one thread: reading the
// file, its EXIF orientation, the reduced JPEG decode, the grey conversion and the resize to the
// hash grid, each timed apart, over the JPEGs of a folder (hash size 8, Gradient, Lanczos3).
// Reads the thread's processor time, which other work on a shared machine disturbs far less
// than the wall clock (but which does not see waits).
//
//   hash_loader_driver FOLDER [MAX_FILES]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/convert.h"
#include "imaging/resize.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "quillet_core/src/tools/similar_images/image_loader.h"
#include "quillet_core/src/tools/similar_images/phash.h"

namespace {

namespace fs = std::filesystem;

// The calling thread's processor time so far.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
};

double ms(double a, double b) { return b - a; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hash_loader_driver FOLDER [MAX_FILES]\n");
        return 2;
    }
    pel_platform::keep_freed_memory_for_reuse();  // as the application runs
    const size_t max_files = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(argv[1]))
        if (e.is_regular_file() && e.path().extension() == ".jpg") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.size() > max_files) files.resize(max_files);

    const quillet_core::phash::HasherSettings settings{8, 8, pel_imaging::Filter::Lanczos3,
                                                       quillet_core::phash::Algorithm::Gradient, true};
    const uint32_t per_cell = quillet_core::phash::reduced_pixels_per_cell(settings);
    const auto grid = quillet_core::phash::grid_extent(settings);
    double t_read = 0, t_exif = 0, t_decode = 0, t_luma = 0, t_resize = 0, t_whole = 0, t_banded = 0, mpx = 0;
    size_t done = 0, mismatches = 0;
    for (const fs::path& path : files) {
        const auto t0 = Clock::now();
        auto bytes = pel_platform::files::read_file_bounded(path, pel_imaging::kDefaultAllocationLimit);
        const auto t1 = Clock::now();
        (void)quillet_core::get_rotation_from_exif(path);
        const auto t2 = Clock::now();
        if (!bytes) continue;
        auto decoded = pel_imaging::decode_jpeg_reduced(*bytes, grid.width * per_cell, grid.height * per_cell,
                                                        pel_imaging::kDefaultAllocationLimit);
        const auto t3 = Clock::now();
        if (!decoded) continue;
        const pel_imaging::GrayImage luma = pel_imaging::to_luma8(decoded->image);
        const auto t4 = Clock::now();
        const auto small = pel_imaging::resize(luma, grid.width, grid.height, settings.filter);
        const auto t5 = Clock::now();
        // The loader's own road: the same decode turned to luminance band by band.
        auto banded = pel_imaging::decode_jpeg_reduced_luma(*bytes, grid.width * per_cell, grid.height * per_cell,
                                                            pel_imaging::kDefaultAllocationLimit);
        const auto t5b = Clock::now();
        if (!banded || banded->image.data.size() != luma.pixels.size() ||
            !std::equal(luma.pixels.begin(), luma.pixels.end(), banded->image.data.begin()))
            ++mismatches;
        (void)quillet_core::load_image_for_hashing(path, quillet_core::ReducedDecode{grid.width * per_cell,
                                                                                      grid.height * per_cell});
        const auto t6 = Clock::now();
        t_read += ms(t0, t1);
        t_exif += ms(t1, t2);
        t_decode += ms(t2, t3);
        t_luma += ms(t3, t4);
        t_resize += ms(t4, t5);
        t_banded += ms(t5, t5b);
        t_whole += ms(t5b, t6);
        mpx += double(decoded->image.width) * decoded->image.height / 1e6;
        ++done;
        (void)small;
    }
    if (done == 0) return 1;
    std::printf("%zu JPEGs, per photo: read %.2f ms, exif %.2f ms, reduced decode %.2f ms (%.2f Mpx), grey %.2f ms, "
                "resize %.2f ms; reduced decode to grey in bands %.2f ms (%zu differ from decode + grey); the loader as a "
                "whole %.2f ms\n",
                done, t_read / done, t_exif / done, t_decode / done, mpx / done, t_luma / done, t_resize / done,
                t_banded / done, mismatches, t_whole / done);
    return 0;
}
