/*
 * Checks that the detected SIMD level agrees with the processor's feature flags in /proc/cpuinfo,
 * and how SimdDispatch picks, sets, refuses and restores levels. An unset dispatch runs the widest
 * level that both has kernels and runs on the processor. Plain is listed among its levels even
 * where it is not named. A ScopedSimdLevel puts back on leaving its scope whatever was there
 * before, set or unset.
 */
#include "imaging/simd_level.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace pel_imaging;

constexpr SimdLevel kLevels[] = {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Ssse3, SimdLevel::Avx2, SimdLevel::Avx512};

// The feature flags the kernel lists for the first processor.
std::set<std::string> cpuinfo_flags() {
    // Yields an empty set where the file cannot be opened or has no "flags" line, and the test
    // then skips.
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            std::set<std::string> flags;
            for (std::string w; words >> w;) flags.insert(w);
            return flags;
        }
    return {};
}

TEST(SimdLevel, TheProcessorsLevelIsTheWidestWhoseFeaturesItAndEveryLevelBelowHave) {
#if defined(__x86_64__)
    const std::set<std::string> flags = cpuinfo_flags();
    if (flags.empty()) GTEST_SKIP() << "no feature flags in /proc/cpuinfo";
    SimdLevel expected = SimdLevel::Sse2;
    // The loop stops at the first missing flag, so each level counts only with every level below
    // it. For example, flags with ssse3 and avx512f but no avx2 expect Ssse3.
    for (auto [level, flag] : {std::pair{SimdLevel::Ssse3, "ssse3"}, {SimdLevel::Avx2, "avx2"}, {SimdLevel::Avx512, "avx512f"}}) {
        if (!flags.count(flag)) break;
        expected = level;
    }
    EXPECT_EQ(simd_level_name(cpu_simd_level()), std::string(simd_level_name(expected)));
#else
    EXPECT_EQ(cpu_simd_level(), SimdLevel::Plain);
#endif
    // Relies on the levels comparing in kLevels' order: every level up to the detected one runs,
    // and none above it.
    for (SimdLevel level : kLevels) EXPECT_EQ(cpu_runs(level), level <= cpu_simd_level()) << simd_level_name(level);
    std::printf("  this processor runs up to %s\n", simd_level_name(cpu_simd_level()));
}

TEST(SimdDispatch, UnsetItRunsTheWidestLevelWithKernelsThatTheProcessorRuns) {
    SimdDispatch plain_only;
    EXPECT_EQ(plain_only.levels(), std::vector<SimdLevel>{SimdLevel::Plain});
    EXPECT_EQ(plain_only.current(), SimdLevel::Plain);

    SimdDispatch some{SimdLevel::Ssse3, SimdLevel::Avx512};
    EXPECT_EQ(some.levels(), (std::vector<SimdLevel>{SimdLevel::Plain, SimdLevel::Ssse3, SimdLevel::Avx512}));
    const SimdLevel widest = cpu_runs(SimdLevel::Avx512) ? SimdLevel::Avx512
                             : cpu_runs(SimdLevel::Ssse3) ? SimdLevel::Ssse3
                                                          : SimdLevel::Plain;
    EXPECT_EQ(some.current(), widest);
}

TEST(SimdDispatch, ALevelWithoutKernelsOrBeyondTheProcessorIsRefused) {
    SimdDispatch dispatch{SimdLevel::Sse2, SimdLevel::Avx2};
    for (SimdLevel level : kLevels) {
        SCOPED_TRACE(simd_level_name(level));
        dispatch.reset();
        const SimdLevel before = dispatch.current();
        // A set succeeds only where the level has kernels and the processor runs it; after reset
        // the unset widest level is what a refusal leaves.
        const bool runs = dispatch.has_kernels(level) && cpu_runs(level);
        EXPECT_EQ(dispatch.set(level), runs);
        EXPECT_EQ(dispatch.current(), runs ? level : before);
    }
    // Ssse3 and Avx512 have no kernels here: refused on every processor.
    dispatch.reset();
    EXPECT_FALSE(dispatch.set(SimdLevel::Ssse3));
    EXPECT_FALSE(dispatch.set(SimdLevel::Avx512));
    ASSERT_TRUE(dispatch.set(SimdLevel::Plain));
    EXPECT_FALSE(dispatch.set(SimdLevel::Avx512));
    EXPECT_EQ(dispatch.current(), SimdLevel::Plain);  // a refusal keeps the level that was set
}

TEST(SimdDispatch, AScopedLevelPutsBackWhatWasThere) {
    SimdDispatch dispatch{SimdLevel::Sse2};
    const SimdLevel widest = dispatch.current();
    {
        const ScopedSimdLevel plain(dispatch, SimdLevel::Plain);
        EXPECT_TRUE(plain.ok());
        EXPECT_EQ(dispatch.current(), SimdLevel::Plain);
        {
            const ScopedSimdLevel refused(dispatch, SimdLevel::Avx2);
            EXPECT_FALSE(refused.ok());
            EXPECT_EQ(dispatch.current(), SimdLevel::Plain);
        }
        EXPECT_EQ(dispatch.current(), SimdLevel::Plain);
    }
    // Unset again: the widest level.
    EXPECT_EQ(dispatch.current(), widest);
    // Once a level is set, a scope that sets another and ends returns to that set level, Plain
    // here, not to the unset widest.
    ASSERT_TRUE(dispatch.set(SimdLevel::Plain));
    { const ScopedSimdLevel inner(dispatch, widest); }
    EXPECT_EQ(dispatch.current(), SimdLevel::Plain);
}

}  // namespace
