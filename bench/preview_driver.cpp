// The delete dialog's check (delete_preview) of many marked files on a slow share: the tests' gated
// volume, each look at a file there (a stat, an open, the volume's statistics) held a given time,
// listed as an sshfs share. Runs in a mount namespace of its own (as root), its files in a
// temporary folder that goes with it. Prints each round's time, and the median.
//
//   preview_driver [files] [folders] [look-ms] [rounds] [--uncached] [--per-file] [--gate-fs PATH]
//   (defaults 1000, 10, 500 and 1; --uncached keeps no answer of the volume in the kernel's
//   caches; --per-file runs the check as it was, one look per file, for comparison)
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/bounded_room.h"
#include "src/commands/delete_preview.h"
#include "src/commands/volumes.h"
#include "test_support/files.h"
#include "test_support/mount_namespace.h"
#include "test_support/temp_dir.h"
#include "timing.h"

#ifndef PEL_GATE_FS
#define PEL_GATE_FS ""
#endif

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;

// Taken while the process has one thread.
const std::string& refusal = pel_test::mount_namespace_refusal();

// The check as it was: the folder of every path made canonical, one path after another.
DeletePreview per_file(const std::vector<std::string>& paths, const MountTable& mounts) {
    VolumeCache volumes(mounts);
    DeletePreview preview;
    for (const std::string& path : paths) {
        auto root = network_volume_root(path, volumes);
        if (!root) continue;
        ++preview.permanent_count;
        if (preview.permanent_volumes.empty()) preview.permanent_volumes.push_back(*root);
    }
    return preview;
}

}  // namespace

int main(int argc, char** argv) {
    size_t files = 1000, folders = 10;
    unsigned look_ms = 500;
    int rounds = 1;
    bool uncached = false, old_way = false;
    std::string tool = PEL_GATE_FS;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--uncached") == 0) uncached = true;
        else if (std::strcmp(argv[i], "--per-file") == 0) old_way = true;
        else if (std::strcmp(argv[i], "--gate-fs") == 0 && i + 1 < argc) tool = argv[++i];
        else positional.push_back(argv[i]);
    }
    if (positional.size() > 0) files = std::strtoull(positional[0], nullptr, 10);
    if (positional.size() > 1) folders = std::max<size_t>(1, std::strtoull(positional[1], nullptr, 10));
    if (positional.size() > 2) look_ms = unsigned(std::strtoul(positional[2], nullptr, 10));
    if (positional.size() > 3) rounds = std::atoi(positional[3]);
    if (!refusal.empty()) {
        std::fprintf(stderr, "needs %s\n", refusal.c_str());
        return 1;
    }
    if (tool.empty()) {
        std::fprintf(stderr, "needs the tests' pel_gate_fs (libfuse3-dev): --gate-fs PATH\n");
        return 1;
    }

    const pel_test::TempDir tree("pel_preview_driver_");
    const fs::path source = tree / "source", share = tree / "share", gate = tree / "gate";
    fs::create_directories(share);
    std::vector<std::string> paths;
    for (size_t i = 0; i < files; ++i) {
        const fs::path folder = fmt::format("album {:02}", i % folders);
        const fs::path name = fmt::format("IMG_{:05}.JPG", i);
        fs::create_directories(source / folder);
        pel_test::write_text(source / folder / name, "a photo");
        paths.push_back((share / folder / name).native());
    }
    std::vector<std::string> command = {tool, source.native(), share.native(), gate.native()};
    if (uncached) command.push_back("uncached");
    std::optional<pel_test::FuseMount> mounted;
    mounted.emplace(command, share);
    if (!mounted->error().empty()) {
        std::fprintf(stderr, "%s\n", mounted->error().c_str());
        return 1;
    }
    const MountTable mounts = parse_mount_table("1 0 0:1 / / rw - ext4 /dev/vda rw\n2 1 0:2 / " + share.native() +
                                                " rw - fuse.sshfs user@host:/photos rw\n");
    std::printf("%zu files in %zu folders, %u ms a look%s, %s\n", files, folders, look_ms,
                uncached ? ", no kernel cache" : "", old_way ? "one look per file (as it was)" : "per folder");
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        pel_test::write_text(gate.native() + ".looks", std::to_string(look_ms));
        const auto start = std::chrono::steady_clock::now();
        DeletePreview preview;
        if (old_way) {
            preview = per_file(paths, mounts);
        } else {
            pel_platform::BoundedRoom room;
            const std::atomic<bool> never{false};
            preview = delete_preview_job(paths, mounts, PreviewLooks{room, std::chrono::seconds(10), never});
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fs::remove(gate.native() + ".looks");
        seconds.push_back(s);
        std::printf("round %d: %.2f s, %llu permanent, %llu unanswered\n", round + 1, s,
                    static_cast<unsigned long long>(preview.permanent_count),
                    static_cast<unsigned long long>(preview.unanswered_count));
        // The kernel's cached answers of one round are not the next one's.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    std::printf("median %.2f s\n", pel_bench::median(seconds));
    return 0;
}
