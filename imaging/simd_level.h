// Instruction-set levels of the vector kernels, what this processor runs, and the one switch per
// operation that picks its kernels. An operation reads its switch once per call; unset, the switch
// gives the widest level the operation has kernels for and the processor runs. Tests set each
// level in turn; a level the processor lacks is refused, so its kernels never run there.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace pel_imaging {

// In order: a processor that runs one level runs every level before it. Plain is the code the
// compiler makes for the baseline target; Sse2 is that baseline on x86-64 written out by hand.
enum class SimdLevel : uint8_t { Plain, Sse2, Ssse3, Avx2, Avx512 };

const char* simd_level_name(SimdLevel level);

// The widest level this processor runs (Plain off x86-64).
SimdLevel cpu_simd_level();
inline bool cpu_runs(SimdLevel level) { return level <= cpu_simd_level(); }

class SimdDispatch {
public:
    // The levels the operation has kernels for besides Plain, which every operation has.
    template <class... Levels>
    constexpr explicit SimdDispatch(Levels... levels) : kernels_(uint8_t(((1u << unsigned(levels)) | ... | 1u))) {}
    SimdDispatch(const SimdDispatch&) = delete;
    SimdDispatch& operator=(const SimdDispatch&) = delete;

    bool has_kernels(SimdLevel level) const { return (kernels_ >> unsigned(level)) & 1u; }
    // Every level with kernels, Plain first.
    std::vector<SimdLevel> levels() const;

    // The level to run now: the one set, or the widest with kernels that the processor runs.
    SimdLevel current() const;
    // False, and nothing changes, for a level the operation has no kernels for or the processor
    // does not run.
    bool set(SimdLevel level);
    // Back to the widest level.
    void reset() { chosen_.store(kUnset, std::memory_order_relaxed); }

private:
    friend class ScopedSimdLevel;
    static constexpr int8_t kUnset = -1;
    uint8_t kernels_;
    std::atomic<int8_t> chosen_{kUnset};
};

// Sets a dispatch for a scope (tests) and puts back what it had at the end.
class ScopedSimdLevel {
public:
    ScopedSimdLevel(SimdDispatch& dispatch, SimdLevel level)
        : dispatch_(dispatch), before_(dispatch.chosen_.load(std::memory_order_relaxed)), ok_(dispatch.set(level)) {}
    ~ScopedSimdLevel() { dispatch_.chosen_.store(before_, std::memory_order_relaxed); }
    ScopedSimdLevel(const ScopedSimdLevel&) = delete;
    ScopedSimdLevel& operator=(const ScopedSimdLevel&) = delete;
    // Whether the level was taken.
    bool ok() const { return ok_; }

private:
    SimdDispatch& dispatch_;
    int8_t before_;
    bool ok_;
};

}  // namespace pel_imaging
