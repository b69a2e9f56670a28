/*
 * Logs a step's start, and its elapsed time when it is destroyed, through the target's logger.
 * Target and name are kept as views, so their text must outlive the step.
 */
#include "quillet_core/src/common/timed_step.h"

#include "platform/log.h"

#include <algorithm>

namespace quillet_core {

std::string format_elapsed(std::chrono::steady_clock::duration elapsed) {
    const auto ns_count = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    const double ns = static_cast<double>(std::max<int64_t>(0, ns_count));
    // Picks the largest unit the span reaches and prints at most six significant digits: 12500 ns
    // gives "12.5µs".
    if (ns >= 1e9) return fmt::format("{:.6}s", ns / 1e9);
    if (ns >= 1e6) return fmt::format("{:.6}ms", ns / 1e6);
    if (ns >= 1e3) return fmt::format("{:.6}µs", ns / 1e3);
    return fmt::format("{}ns", ns_count < 0 ? 0 : ns_count);
}

TimedStep::TimedStep(std::string_view target, std::string_view name)
    : target_(target), name_(name), start_(std::chrono::steady_clock::now()) {
    pel_platform::log::get(target_)->debug("{}", name_);
}

TimedStep::~TimedStep() {
    pel_platform::log::get(target_)->debug(
        "{}: Done in {}", name_, format_elapsed(std::chrono::steady_clock::now() - start_));
}

}  // namespace quillet_core
