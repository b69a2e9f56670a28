/*
 * Finds the widest vector level this processor runs, once per process, and resolves for each
 * operation the level its kernels run at. current returns the level stored by set, or else the
 * widest level in kAll that both has kernels and passes cpu_runs. set stores a level only after
 * those same two checks.
 */
#include "imaging/simd_level.h"

#include <iterator>

namespace pel_imaging {
namespace {

SimdLevel detect() {
#if defined(__x86_64__)
    // Also before any constructor has run, when the features are not yet read in.
    __builtin_cpu_init();
    // Each check stops at the first missing feature and returns the level below it: avx2 without
    // avx512f gives Avx2.
    if (!__builtin_cpu_supports("ssse3")) return SimdLevel::Sse2;
    if (!__builtin_cpu_supports("avx2")) return SimdLevel::Ssse3;
    if (!__builtin_cpu_supports("avx512f")) return SimdLevel::Avx2;
    return SimdLevel::Avx512;
#else
    return SimdLevel::Plain;
#endif
}

constexpr SimdLevel kAll[] = {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Ssse3, SimdLevel::Avx2, SimdLevel::Avx512};

}  // namespace

const char* simd_level_name(SimdLevel level) {
    switch (level) {
        case SimdLevel::Plain: return "Plain";
        case SimdLevel::Sse2: return "Sse2";
        case SimdLevel::Ssse3: return "Ssse3";
        case SimdLevel::Avx2: return "Avx2";
        case SimdLevel::Avx512: return "Avx512";
    }
    return "?";
}

SimdLevel cpu_simd_level() {
    // A function-local static, so detect runs only on the first call.
    static const SimdLevel level = detect();
    return level;
}

std::vector<SimdLevel> SimdDispatch::levels() const {
    std::vector<SimdLevel> out;
    for (SimdLevel level : kAll)
        if (has_kernels(level)) out.push_back(level);
    return out;
}

SimdLevel SimdDispatch::current() const {
    const int8_t chosen = chosen_.load(std::memory_order_relaxed);
    if (chosen != kUnset) return SimdLevel(chosen);
    for (auto level = std::rbegin(kAll); level != std::rend(kAll); ++level)
        if (has_kernels(*level) && cpu_runs(*level)) return *level;
    return SimdLevel::Plain;
}

bool SimdDispatch::set(SimdLevel level) {
    if (!has_kernels(level) || !cpu_runs(level)) return false;
    chosen_.store(int8_t(level), std::memory_order_relaxed);
    return true;
}

}  // namespace pel_imaging
