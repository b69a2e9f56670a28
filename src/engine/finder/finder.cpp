#include "src/engine/finder/finder.h"

#include "src/engine/collect.h"
#include "src/engine/finder/similar.h"

namespace pel_app_lib {

pel_platform::Status find_groups(const ScanParams& params, const std::atomic<bool>& cancel,
                                 const ProgressCallback& progress, GroupSink& sink) {
    if (params.file_scope == FileScope::Photos && params.comparison_method == ComparisonMethod::Similar)
        return find_similar_groups(params, cancel, progress, sink);
    hash_exact_groups(collect_exact_files(params, cancel, progress), progress, cancel, sink);
    return {};
}

std::vector<std::filesystem::path> collect_exact_files(const ScanParams& params, const std::atomic<bool>& cancel,
                                                       const ProgressCallback& progress) {
    auto files = collect_scan_files(params, cancel);
    progress("collecting", files.size(), files.size());
    return files;
}

void hash_exact_groups(std::vector<std::filesystem::path>, const ProgressCallback&, const std::atomic<bool>&,
                       GroupSink&) {}

}  // namespace pel_app_lib
