// The core's timed steps: a debug line with the step's name when it starts and
// "<name>: Done in <elapsed>" when it ends.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quillet_core {

// "1.234567ms", "12.5µs", "3.2s": the elapsed time with its unit; a negative span counts as 0.
std::string format_elapsed(std::chrono::steady_clock::duration elapsed);

class TimedStep {
public:
    TimedStep(std::string_view target, std::string_view name);
    ~TimedStep();
    TimedStep(const TimedStep&) = delete;
    TimedStep& operator=(const TimedStep&) = delete;

private:
    std::string_view target_;
    std::string_view name_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace quillet_core
