/*
 * Formats elapsed times and logs a step's start and end through a logger found by target name.
 * TimedStep takes its start time when it is built, and the first finish() call, or the destructor,
 * logs the end line.
 */
#include "quillet_core/src/tools/similar_images/traits.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/log.h"

namespace quillet_core {

std::string format_step_duration(std::chrono::steady_clock::duration elapsed) {
    // A negative duration counts as 0. The count becomes a double so that the units below can show
    // fractions.
    const double ns = double(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    // The largest unit the value reaches is used. "{:.6}" keeps up to six significant digits, so
    // 1,250,000,000 ns gives "1.25s".
    if (ns >= 1e9) return fmt::format("{:.6}s", ns / 1e9);
    if (ns >= 1e6) return fmt::format("{:.6}ms", ns / 1e6);
    if (ns >= 1e3) return fmt::format("{:.6}µs", ns / 1e3);
    return fmt::format("{}ns", ns);
}

TimedStep::TimedStep(std::string_view target, std::string_view name, spdlog::level::level_enum level)
    : target_(target), name_(name), level_(level), start_(std::chrono::steady_clock::now()) {
    auto logger = pel_platform::log::get(target_);
    if (logger->should_log(level_)) logger->log(level_, "{}", name_);
}

// The elapsed time is measured and returned on every call. Only the first call logs.
std::chrono::steady_clock::duration TimedStep::finish() {
    const auto elapsed = std::max(std::chrono::steady_clock::duration::zero(),
                                  std::chrono::steady_clock::now() - start_);
    if (!finished_) {
        finished_ = true;
        auto logger = pel_platform::log::get(target_);
        if (logger->should_log(level_))
            logger->log(level_, "{}: Done in {}", name_, format_step_duration(elapsed));
    }
    return elapsed;
}

}  // namespace quillet_core
