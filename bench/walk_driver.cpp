// Walk of a generated tree of nested folders (100,000 files by default) against
// `find TREE -printf '%s %T@\n'` on the same warm tree.
// Usage: walk_driver [files] [tree folder]; the tree is made when missing and kept for reruns.
#include "quillet_core/src/common/dir_traversal.h"

#include <tbb/info.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// 10 top folders, each with 10 sub-folders of 10 leaf folders of 100 files (by default).
void make_tree(const fs::path& root, size_t files) {
    const size_t per_leaf = 100;
    size_t made = 0;
    for (int a = 0; made < files; ++a) {
        for (int b = 0; b < 10 && made < files; ++b) {
            for (int c = 0; c < 10 && made < files; ++c) {
                const fs::path leaf = root / ("top" + std::to_string(a)) / ("mid" + std::to_string(b)) /
                                      ("leaf" + std::to_string(c));
                fs::create_directories(leaf);
                for (size_t f = 0; f < per_leaf && made < files; ++f, ++made) {
                    std::ofstream(leaf / ("photo_" + std::to_string(f) + ".jpg")) << "x";
                }
            }
        }
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double walk_once(const fs::path& root, size_t& collected) {
    quillet_core::FolderWalk walk;
    walk.included_folders = {root};
    walk.tool_type = quillet_core::ToolType::SimilarImages;
    walk.extension_filter.allowed_extensions.insert("jpg");
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = quillet_core::walk_folders(std::move(walk));
    const double elapsed = seconds_since(start);
    collected = outcome.grouped_files.empty() ? 0 : outcome.grouped_files.begin()->second.size();
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t files = argc > 1 ? std::stoul(argv[1]) : 100000;
    const fs::path root = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "pel_walk_tree";
    if (!fs::exists(root / ".complete")) {
        fs::remove_all(root);
        make_tree(root, files);
        std::ofstream(root / ".complete") << files;
    }
    const std::string find = "find '" + root.native() + "' -printf '%s %T@\\n' > /dev/null";
    (void)!std::system(find.c_str());  // warm the caches

    double best_find = 1e9;
    double best_walk = 1e9;
    size_t collected = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(find.c_str()) != 0) return 1;
        best_find = std::min(best_find, seconds_since(start));
        best_walk = std::min(best_walk, walk_once(root, collected));
    }
    std::printf("cores %d, files collected %zu\n", tbb::info::default_concurrency(), collected);
    std::printf("find -printf: %.3f s (best of 5)\n", best_find);
    std::printf("walk_folders: %.3f s (best of 5), %.2fx find\n", best_walk, best_walk / best_find);
    return 0;
}
