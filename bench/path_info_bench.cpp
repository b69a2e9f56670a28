// The cost of `inspect_paths` for one large drop: 10,000 paths (files, folders and some that are
// gone) read from the argument object, inspected on the job's thread and written as the answer's
// JSON. The page waits for this before it shows what was dropped.
#include "src/commands/path_info.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pel_app_lib;

constexpr int kPaths = 10'000;

// Made once: 9,000 photos and text files in 100 folders, the 100 folders themselves, 900 paths
// that do not exist.
struct Drop {
    pel_test::TempDir dir{"path_info_bench_"};
    nlohmann::json args;

    Drop() {
        nlohmann::json paths = nlohmann::json::array();
        for (int f = 0; f < 100; ++f) {
            const auto folder = dir / ("folder " + std::to_string(f));
            std::filesystem::create_directory(folder);
            paths.push_back(folder.native() + "/");
            for (int i = 0; i < 90; ++i) {
                const auto file = folder / ("IMG_" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".JPG"));
                pel_test::write_text(file, "x");
                paths.push_back(file.native());
            }
            for (int i = 0; i < 9; ++i) paths.push_back((folder / ("gone_" + std::to_string(i) + ".jpg")).native());
        }
        args = {{"paths", std::move(paths)}, {"fileScope", "photos"}};
    }
};

void BM_InspectPaths10k(benchmark::State& state) {
    static Drop drop;
    size_t answered = 0;
    for (auto _ : state) {
        auto infos = inspect_paths(drop.args);
        std::string json;
        serialize_path_infos(*infos, json);
        answered = infos->size();
        benchmark::DoNotOptimize(json.data());
    }
    state.counters["answered"] = double(answered);
    state.SetItemsProcessed(state.iterations() * kPaths);
}
// The work runs on the job's thread: wall time is what the page waits.
BENCHMARK(BM_InspectPaths10k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
