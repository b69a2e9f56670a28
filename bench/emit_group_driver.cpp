// emit_group over one group of 16 photos with the pool limited to one worker and to all of them,
// in turn, round after round, so that the machine's changing load falls on both alike. Each call
// makes its thumbnails anew (an empty folder per call). Prints the medians and their ratio.
// The program keeps freed image buffers for reuse, as the application does; --system-allocator
// leaves the allocator as it starts, to show what that costs.
//
//   emit_group_driver [rounds] [megapixels] [--system-allocator]
//   (defaults 5 and 4; the folder is $TMPDIR or /tmp)
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "timing.h"
#include "imaging/jpeg_writer.h"
#include "platform/memory.h"
#include "src/engine/mod.h"
#include "test_support/corpus.h"

using pel_bench::median;

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;

struct NoEvents : EventSink {
    void emit(std::string_view, std::string) override {}
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const double megapixels = argc > 2 ? std::atof(argv[2]) : 4.0;
    const bool system_allocator = argc > 3 && std::string(argv[3]) == "--system-allocator";
    if (!system_allocator) pel_platform::keep_freed_memory_for_reuse();
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = fs::path(tmp ? tmp : "/tmp") / ("emit_group_driver_" + std::to_string(::getpid()));
    fs::create_directories(root);

    const uint32_t w = uint32_t(std::sqrt(megapixels * 1e6 * 4 / 3)), h = w * 3 / 4;
    std::vector<fs::path> photos;
    for (uint32_t i = 0; i < 16; ++i) {
        const fs::path path = root / ("photo" + std::to_string(i) + ".jpg");
        if (!pel_imaging::write_jpeg(path, pel_test::synthetic_photo(i, w, h), 90)) return 1;
        photos.push_back(path);
    }

    const int all = tbb::info::default_concurrency();
    std::vector<double> one, many;
    int call = 0;
    auto time_call = [&](int workers) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(workers));
        std::atomic<bool> cancel{false};
        std::atomic<uint64_t> counter{0};
        ThumbnailCache thumbnails(root / ("thumbnails" + std::to_string(call++)));
        NoEvents events;
        FinishedGroups groups;
        GroupSink sink{cancel, counter, thumbnails, events, groups};
        const auto start = std::chrono::steady_clock::now();
        emit_group(sink, photos);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (groups.groups.size() != 1 || groups.groups[0].files.size() != 16) std::exit(2);
        return s;
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            one.push_back(time_call(1));
            many.push_back(time_call(all));
        } else {
            many.push_back(time_call(all));
            one.push_back(time_call(1));
        }
    }
    std::printf("%s allocator, 16 photos of %ux%u, %d rounds: 1 worker %.3f s, %d workers %.3f s, speed-up %.2fx\n",
                system_allocator ? "system" : "reusing", w, h,
                rounds, median(one), all, median(many), median(one) / median(many));
    fs::remove_all(root);
    return 0;
}
