// Tests run once per kernel level of one operation. A level the processor lacks is skipped,
// saying so; the others run with the operation's switch set to them.
//
//   class ResizeAtLevel : public pel_test::AtEachLevel<&pel_imaging::detail::resize_simd> {};
//   PEL_AT_EACH_LEVEL(ResizeAtLevel, pel_imaging::detail::resize_simd);
//   TEST_P(ResizeAtLevel, ...) { ... }
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "imaging/simd_level.h"

namespace pel_imaging {
inline void PrintTo(SimdLevel level, std::ostream* out) { *out << simd_level_name(level); }
}  // namespace pel_imaging

namespace pel_test {

template <pel_imaging::SimdDispatch* Dispatch>
class AtEachLevel : public testing::TestWithParam<pel_imaging::SimdLevel> {
protected:
    void SetUp() override {
        if (!pel_imaging::cpu_runs(GetParam()))
            GTEST_SKIP() << "this processor does not run " << pel_imaging::simd_level_name(GetParam());
        level_.emplace(*Dispatch, GetParam());
        ASSERT_TRUE(level_->ok());
    }

    // What `run` gives with the plain kernels; the level under test comes back afterwards.
    template <class Run>
    static auto at_plain(Run&& run) {
        const pel_imaging::ScopedSimdLevel plain(*Dispatch, pel_imaging::SimdLevel::Plain);
        return run();
    }

private:
    std::optional<pel_imaging::ScopedSimdLevel> level_;
};

inline std::string level_name(const testing::TestParamInfo<pel_imaging::SimdLevel>& info) {
    return pel_imaging::simd_level_name(info.param);
}

}  // namespace pel_test

#define PEL_AT_EACH_LEVEL(Fixture, dispatch) \
    INSTANTIATE_TEST_SUITE_P(Levels, Fixture, testing::ValuesIn((dispatch).levels()), pel_test::level_name)
