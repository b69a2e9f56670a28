// The scan's file collection over a generated tree of nested folders (100,000 photos by default)
// against `find TREE -type f` on the same warm tree, run alternately; medians and their ratio.
//
// Usage: collect_driver [--files N] [--runs R] [--tree DIR]   compare (the tree is made when
//                                                             missing and kept for reruns)
//        collect_driver --once DIR                           one collection, prints the count
#include "timing.h"
#include "src/engine/collect.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

using pel_bench::median;

namespace {

// Top folders of 10 sub-folders of 10 leaf folders of 100 files; a few files sit in the upper
// folders too, so that every level has files before its subfolders.
void make_tree(const fs::path& root, size_t files) {
    const size_t per_leaf = 100;
    size_t made = 0;
    for (int a = 0; made < files; ++a) {
        const fs::path top = root / ("top" + std::to_string(a));
        for (int b = 0; b < 10 && made < files; ++b) {
            const fs::path mid = top / ("mid" + std::to_string(b));
            for (int c = 0; c < 10 && made < files; ++c) {
                const fs::path leaf = mid / ("leaf" + std::to_string(c));
                fs::create_directories(leaf);
                for (size_t f = 0; f < per_leaf && made < files; ++f, ++made) {
                    std::ofstream(leaf / ("IMG_" + std::to_string(f) + ".jpg")) << "x";
                }
            }
            if (made < files) {
                std::ofstream(mid / "cover.jpg") << "x";
                ++made;
            }
        }
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

pel_app_lib::ScanParams params_for(const fs::path& root) {
    pel_app_lib::ScanParams params;
    params.folders.push_back({root.string(), true, true});
    params.file_scope = pel_app_lib::FileScope::Photos;
    return params;
}

size_t collect_once(const fs::path& root, double& seconds) {
    const auto params = params_for(root);
    const std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    const auto files = pel_app_lib::collect_scan_files(params, cancel);
    seconds = seconds_since(start);
    return files.size();
}

// `find ROOT -type f` with its output thrown away; false when it could not run or failed.
bool find_once(const fs::path& root, double& seconds) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string root_text = root.native();
    char find[] = "find";
    char type[] = "-type";
    char f[] = "f";
    char* argv[] = {find, root_text.data(), type, f, nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "find", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    seconds = seconds_since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    size_t files = 100000;
    int runs = 7;
    fs::path root = fs::temp_directory_path() / "pel_collect_tree";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--once" && i + 1 < argc) {
            double seconds = 0;
            const size_t n = collect_once(argv[i + 1], seconds);
            std::printf("%zu files, %.3f s\n", n, seconds);
            return 0;
        }
        if (arg == "--files" && i + 1 < argc) {
            files = std::stoul(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--tree" && i + 1 < argc) {
            root = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--files N] [--runs R] [--tree DIR] | --once DIR\n", argv[0]);
            return 2;
        }
    }
    if (!fs::exists(root / ".complete")) {
        fs::remove_all(root);
        make_tree(root, files);
        std::ofstream(root / ".complete") << files;
    }

    double seconds = 0;
    if (!find_once(root, seconds)) {  // warms the caches
        std::fprintf(stderr, "find failed\n");
        return 1;
    }
    size_t collected = collect_once(root, seconds);

    std::vector<double> find_times, collect_times;
    for (int run = 0; run < runs; ++run) {
        // Alternate which one goes first, so that neither always follows the other.
        for (int k = 0; k < 2; ++k) {
            if ((run + k) % 2 == 0) {
                if (!find_once(root, seconds)) return 1;
                find_times.push_back(seconds);
            } else {
                collected = collect_once(root, seconds);
                collect_times.push_back(seconds);
            }
        }
    }
    const double f = median(find_times);
    const double c = median(collect_times);
    std::printf("tree %s, files collected %zu, %d runs each, alternating\n", root.c_str(), collected, runs);
    std::printf("find -type f:       median %.3f s [%.3f..%.3f]\n", f,
                *std::min_element(find_times.begin(), find_times.end()),
                *std::max_element(find_times.begin(), find_times.end()));
    std::printf("collect_scan_files: median %.3f s [%.3f..%.3f], %.2fx find\n", c,
                *std::min_element(collect_times.begin(), collect_times.end()),
                *std::max_element(collect_times.begin(), collect_times.end()), c / f);
    return 0;
}
