// A slow or stuck volume for the tests: a FUSE pass-through of a folder whose renames wait at a
// gate the test controls, a file outside the volume. Before each rename it appends "FROM TO" to
// GATE.log, then reads GATE: while it holds "hold" the rename waits; "hold-after N" lets the
// first N renames of the volume through and holds the rest alike; a number holds it that many
// milliseconds; absent or anything else lets it through. The looks at a file (its attributes, an
// open, the volume's statistics) wait alike at a second gate, GATE.looks, each first written to
// GATE.looks.log as "look PATH": a volume that stops answering a stat. Everything else passes
// straight on. With "uncached" the kernel keeps none of its answers (names, attributes, names
// not found): every look of a program reaches the gate, as on a share whose caches are off.
//
//   pel_gate_fs SOURCE MOUNTPOINT GATE [uncached]   (stays in the foreground; ends when unmounted)
#define FUSE_USE_VERSION 31
#include "test_support/fuse_passthrough/passthrough.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string source_root;

std::string resolve(const char* path) { return source_root + path; }

std::string gate_text(const std::string& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

struct Gate {
    std::string file;
    std::mutex log_mutex;
    unsigned long met = 0;
};

void wait_at(Gate& gate, const std::string& line) {
    unsigned long number = 0;
    {
        const std::lock_guard lock(gate.log_mutex);
        number = ++gate.met;
        std::ofstream(gate.file + ".log", std::ios::app) << line << "\n" << std::flush;
    }
    for (;;) {
        const std::string text = gate_text(gate.file);
        const bool held_after =
            text.starts_with("hold-after ") && number > std::strtoul(text.c_str() + 11, nullptr, 10);
        if (text == "hold" || held_after) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(text.c_str(), nullptr, 10)));
        return;
    }
}

Gate renames, looks;

decltype(fuse_operations::rename) pass_rename = nullptr;
decltype(fuse_operations::getattr) pass_getattr = nullptr;
decltype(fuse_operations::open) pass_open = nullptr;
decltype(fuse_operations::statfs) pass_statfs = nullptr;
decltype(fuse_operations::init) pass_init = nullptr;

void* uncached_init(fuse_conn_info* connection, fuse_config* config) {
    void* data = pass_init(connection, config);
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return data;
}

int gate_rename(const char* from, const char* to, unsigned int flags) {
    wait_at(renames, std::string(from) + " " + to);
    return pass_rename(from, to, flags);
}

int gate_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    wait_at(looks, std::string("look ") + path);
    return pass_getattr(path, st, fi);
}

int gate_open(const char* path, fuse_file_info* fi) {
    wait_at(looks, std::string("look ") + path);
    return pass_open(path, fi);
}

int gate_statfs(const char* path, struct statvfs* st) {
    wait_at(looks, std::string("look ") + path);
    return pass_statfs(path, st);
}

}  // namespace

int main(int argc, char** argv) {
    const bool uncached = argc == 5 && std::string(argv[4]) == "uncached";
    if (argc != 4 && !uncached) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT GATE [uncached]\n", argv[0]);
        return 2;
    }
    const std::optional<std::string> source = pel_passthrough::backing_folder(argv[1]);
    if (!source) return 1;
    source_root = *source;
    renames.file = argv[3];
    looks.file = std::string(argv[3]) + ".looks";
    fuse_operations ops = pel_passthrough::operations(resolve);
    pass_rename = ops.rename;
    ops.rename = gate_rename;
    pass_getattr = ops.getattr;
    ops.getattr = gate_getattr;
    pass_open = ops.open;
    ops.open = gate_open;
    pass_statfs = ops.statfs;
    ops.statfs = gate_statfs;
    if (uncached) {
        pass_init = ops.init;
        ops.init = uncached_init;
    }
    return pel_passthrough::serve(argv[0], argv[2], "pel_gate", ops);
}
