// A slow or stuck volume for the tests: a FUSE pass-through of a folder whose renames wait at a
// gate the test controls, a file outside the volume. Before each rename it appends "FROM TO" to
// GATE.log, then reads GATE: while it holds "hold" the rename waits; "hold-after N" lets the
// first N renames of the volume through and holds the rest alike; a number holds it that many
// milliseconds; absent or anything else lets it through. While GATE holds "hold-looks", the
// looks at files wait instead (a stat, an open: a volume that stopped answering), each held one
// appended to GATE.looks first; renames pass. Everything else passes straight on.
//
//   pel_gate_fs SOURCE MOUNTPOINT GATE   (stays in the foreground; ends when unmounted)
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
std::string gate_file;

std::string resolve(const char* path) { return source_root + path; }

std::string gate_text() {
    std::ifstream in(gate_file);
    std::string text;
    std::getline(in, text);
    return text;
}

void wait_at_gate(const char* from, const char* to) {
    static std::mutex log_mutex;
    static unsigned long met = 0;
    unsigned long number = 0;
    {
        const std::lock_guard lock(log_mutex);
        number = ++met;
        std::ofstream(gate_file + ".log", std::ios::app) << from << " " << to << "\n" << std::flush;
    }
    for (;;) {
        const std::string text = gate_text();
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

decltype(fuse_operations::rename) pass_rename = nullptr;
decltype(fuse_operations::getattr) pass_getattr = nullptr;
decltype(fuse_operations::open) pass_open = nullptr;

void wait_while_looks_held(const char* path) {
    if (gate_text() != "hold-looks") return;
    {
        static std::mutex looks_mutex;
        const std::lock_guard lock(looks_mutex);
        std::ofstream(gate_file + ".looks", std::ios::app) << path << "\n" << std::flush;
    }
    while (gate_text() == "hold-looks") std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int gate_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    wait_while_looks_held(path);
    return pass_getattr(path, st, fi);
}

int gate_open(const char* path, fuse_file_info* fi) {
    wait_while_looks_held(path);
    return pass_open(path, fi);
}

int gate_rename(const char* from, const char* to, unsigned int flags) {
    wait_at_gate(from, to);
    return pass_rename(from, to, flags);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT GATE\n", argv[0]);
        return 2;
    }
    const std::optional<std::string> source = pel_passthrough::backing_folder(argv[1]);
    if (!source) return 1;
    source_root = *source;
    gate_file = argv[3];
    fuse_operations ops = pel_passthrough::operations(resolve);
    pass_rename = ops.rename;
    ops.rename = gate_rename;
    pass_getattr = ops.getattr;
    ops.getattr = gate_getattr;
    pass_open = ops.open;
    ops.open = gate_open;
    return pel_passthrough::serve(argv[0], argv[2], "pel_gate", ops);
}
