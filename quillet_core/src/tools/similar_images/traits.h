// Shared pieces of the similar-image tool's steps.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <spdlog/common.h>

namespace quillet_core {

// A duration with its unit and a fraction ("1.25s", "830.5ms", "12µs"); negative counts as 0.
std::string format_step_duration(std::chrono::steady_clock::duration elapsed);

// A timed step's log lines: its name when it starts, "<name>: Done in <elapsed>" when it ends
// (at destruction, or earlier through finish()).
class TimedStep {
public:
    TimedStep(std::string_view target, std::string_view name,
              spdlog::level::level_enum level = spdlog::level::debug);
    ~TimedStep() { finish(); }
    TimedStep(const TimedStep&) = delete;
    TimedStep& operator=(const TimedStep&) = delete;

    // Logs the end line once and gives the elapsed time.
    std::chrono::steady_clock::duration finish();

private:
    std::string target_;
    std::string name_;
    spdlog::level::level_enum level_;
    std::chrono::steady_clock::time_point start_;
    bool finished_ = false;
};

}  // namespace quillet_core
