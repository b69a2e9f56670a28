// The tests' gated volume (gate_fs/) over a folder of the test's own: its renames wait at one
// gate, its looks at files (a stat, an open, the volume's statistics) at another. Every gate of
// every such volume opens as soon as a test fails: what waits on the volume then comes back, and
// the failing case ends instead of holding its binary (a future's destructor waits for the job
// it ran, and that job for the volume).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support/files.h"
#include "test_support/mount_namespace.h"

namespace pel_test {

namespace gated_detail {

// The gate files of the volumes mounted now.
struct LiveGates {
    std::mutex mutex;
    std::vector<std::filesystem::path> gates;
};

inline LiveGates& live_gates() {
    static LiveGates live;
    return live;
}

inline void open_gate(const std::filesystem::path& gate) {
    std::error_code ec;
    std::filesystem::remove(gate, ec);
    std::filesystem::remove(gate.native() + ".looks", ec);
}

inline void open_every_gate() {
    LiveGates& live = live_gates();
    const std::lock_guard lock(live.mutex);
    for (const auto& gate : live.gates) open_gate(gate);
}

class OpenGatesOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed()) open_every_gate();
    }
};

// Once a process, before its first gate holds anything.
inline void listen_for_failures() {
    static const bool added = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new OpenGatesOnFailure);
        return true;
    }();
    (void)added;
}

inline size_t lines_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

}  // namespace gated_detail

class GatedVolume {
public:
    enum class Cache { Kept, None };

    // Mounted by `tool` (the tests' pel_gate_fs; empty where it was not built) over
    // `dir`/gated-source at `dir`/gated, its gate `dir`/gate holding `gate_text`. With
    // Cache::None every look at the volume reaches its gate.
    GatedVolume(const std::filesystem::path& dir, const std::string& gate_text, const std::string& tool,
                Cache cache = Cache::Kept)
        : source_(dir / "gated-source"), volume_(dir / "gated"), gate_(dir / "gate") {
        gated_detail::listen_for_failures();
        {
            gated_detail::LiveGates& live = gated_detail::live_gates();
            const std::lock_guard lock(live.mutex);
            live.gates.push_back(gate_);
        }
        std::filesystem::create_directories(source_);
        set(gate_text);
        if (tool.empty()) {
            error_ = "the gated test volume needs libfuse3-dev (scripts/install-deps.sh)";
            return;
        }
        std::vector<std::string> command{tool, source_.native(), volume_.native(), gate_.native()};
        if (cache == Cache::None) command.push_back("uncached");
        mounted_.emplace(command, volume_);
        error_ = mounted_->error();
    }
    ~GatedVolume() {
        open();
        mounted_.reset();
        gated_detail::LiveGates& live = gated_detail::live_gates();
        const std::lock_guard lock(live.mutex);
        std::erase(live.gates, gate_);
    }
    GatedVolume(const GatedVolume&) = delete;
    GatedVolume& operator=(const GatedVolume&) = delete;

    void set(const std::string& text) { write_text(gate_, text); }
    // The looks at files (stat, open) wait while it holds "hold".
    void set_looks(const std::string& text) { write_text(gate_.native() + ".looks", text); }
    void open() { gated_detail::open_gate(gate_); }
    // The renames that came to the gate so far, each "FROM TO" as the volume names them.
    size_t renames_met() const { return gated_detail::lines_of(gate_.native() + ".log"); }
    void wait_for_renames(size_t n) const {
        while (renames_met() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The looks that came to their gate so far, each "look PATH".
    size_t looks_met() const { return gated_detail::lines_of(gate_.native() + ".looks.log"); }
    void wait_for_looks(size_t n) const {
        while (looks_met() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Where the files lie, beside the volume: a file made here was never seen through it, so no
    // cache of the kernel's answers its first look there.
    const std::filesystem::path& source() const { return source_; }
    const std::filesystem::path& volume() const { return volume_; }
    const std::filesystem::path& gate() const { return gate_; }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path source_, volume_, gate_;
    std::optional<FuseMount> mounted_;
    std::string error_;
};

}  // namespace pel_test
