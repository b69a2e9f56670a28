// Costs of the per-file rules of the folder walk, and of counting progress from many threads.
#include "quillet_core/src/common/path_rules.h"
#include "quillet_core/src/common/progress_stop_handler.h"
#include "quillet_core/src/helpers/delayed_sender.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace quillet_core;

// Builds 1000 names that cycle through ten extensions, so each extension appears 100 times; for
// example i = 13 gives "IMG_13.png".
std::vector<std::string> names() {
    std::vector<std::string> out;
    const char* extensions[] = {"jpg", "JPG", "jpeg", "png", "cr2", "NEF", "txt", "mp4", "heic", "Tiff"};
    for (int i = 0; i < 1000; ++i) out.push_back("IMG_" + std::to_string(i) + "." + extensions[i % 10]);
    return out;
}

// The set holds lower-case spellings only, so names ending in "JPG", "NEF" or "Tiff" show how the
// lookup treats case.
ExtensionFilter photo_filter() {
    ExtensionFilter f;
    for (const char* e : {"jpg", "jpeg", "png", "bmp", "tiff", "tif", "tga", "ff", "jif", "jfi", "webp",
                          "gif", "ico", "exr", "qoi", "cr2", "nef", "arw", "dng", "orf", "raf", "rw2"}) {
        f.allowed_extensions.insert(e);
    }
    return f;
}

void BM_HasAllowedExtension(benchmark::State& state) {
    const auto filter = photo_filter();
    const auto all = names();
    for (auto _ : state) {
        // Each iteration checks all 1000 names, which is why items processed is iterations times
        // the name count.
        for (const auto& n : all) benchmark::DoNotOptimize(has_allowed_extension(filter, n));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_HasAllowedExtension);

void BM_WindowsNormalizePathForCompare(benchmark::State& state) {
    const std::string path = "C:/Users/Ann/Pictures/Holidays 2023/Day 04/IMG_20230704_1234.JPG";
    for (auto _ : state) benchmark::DoNotOptimize(windows::normalize_path_for_compare(path));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WindowsNormalizePathForCompare);

// The range argument sets how many excluded folders there are: 0, 1 or 16. None of them is an
// ancestor of the path, so every run measures a miss across the whole list.
void BM_IsInExcludedFolder(benchmark::State& state) {
    std::vector<std::filesystem::path> excluded;
    for (int i = 0; i < state.range(0); ++i) excluded.push_back("/home/ann/Pictures/skip" + std::to_string(i));
    const std::filesystem::path path = "/home/ann/Pictures/Holidays 2023/Day 04/IMG_20230704_1234.jpg";
    for (auto _ : state) benchmark::DoNotOptimize(is_in_excluded_folder(excluded, path));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsInExcludedFolder)->Arg(0)->Arg(1)->Arg(16);

// The path ends in ".jpg" and has no "thumbs" folder, so neither pattern matches it.
void BM_IsExcludedItem(benchmark::State& state) {
    const std::vector<ExcludedItem> items{{"*.tmp", {"", ".tmp"}, {".tmp"}},
                                          {"*/thumbs/*", {"", "/thumbs/", ""}, {"/thumbs/"}}};
    const std::filesystem::path path = "/home/ann/Pictures/Holidays 2023/Day 04/IMG_20230704_1234.jpg";
    for (auto _ : state) benchmark::DoNotOptimize(is_excluded_item(items, path));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsExcludedItem);

// Counting through the handle while the progress thread samples.
void BM_ProgressCount(benchmark::State& state) {
    // These are statics, so all of the benchmark's threads share one handle and receiver. Thread 0
    // creates them before the timed loop, which starts for every thread together. The receiver is
    // kept alive so the channel has a reading end.
    static std::optional<ProgressThreadHandle> handle;
    static std::optional<ProgressReceiver> receiver;
    if (state.thread_index() == 0) {
        auto [tx, rx] = pel_platform::make_channel<ProgressRecord>();
        receiver.emplace(std::move(rx));
        handle.emplace(start_progress_thread(std::optional<ProgressSender>(std::move(tx)),
                                             ScanStage::CollectingFiles, 0, ToolType::SimilarImages,
                                             CheckingMethod::None, 0));
    }
    // Every thread adds one entry per iteration through the same shared handle.
    for (auto _ : state) handle->add_entries(1);
    state.SetItemsProcessed(state.iterations());
    // The timed loop ends for all threads together, so thread 0 can stop the progress thread and
    // drop the statics without another thread still counting.
    if (state.thread_index() == 0) {
        stop_progress_thread(std::move(*handle));
        handle.reset();
        receiver.reset();
    }
}
BENCHMARK(BM_ProgressCount)->Threads(1)->Threads(8)->UseRealTime();

void BM_DelayedSend(benchmark::State& state) {
    // One sender with a 200 ms delay is shared by all threads, and thread 0 creates it before the
    // loop.
    static std::optional<DelayedSender<ProgressRecord>> sender;
    static std::optional<ProgressReceiver> receiver;
    if (state.thread_index() == 0) {
        auto [tx, rx] = pel_platform::make_channel<ProgressRecord>();
        receiver.emplace(std::move(rx));
        sender.emplace(std::move(tx), std::chrono::milliseconds(200));
    }
    // Each thread keeps its own record and raises its own count. Only the sender is shared.
    ProgressRecord r;
    for (auto _ : state) {
        ++r.entries_checked;
        sender->delayed_send(r);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        sender.reset();
        receiver.reset();
    }
}
BENCHMARK(BM_DelayedSend)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
