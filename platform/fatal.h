// Broken internal invariants end the process with a fixed text.
#pragma once

#include <string_view>

namespace pel_platform {

// Writes the text to the log at error level (under the given target) and to standard error,
// then aborts.
[[noreturn]] void fatal(std::string_view text, std::string_view target = "pel_platform");

}  // namespace pel_platform
