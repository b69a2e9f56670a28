/*
 * Divides by 1024 up to the last unit, then drops the decimals only for a whole result: 2048 gives
 * "2 KiB", 1536 gives "1.50 KiB", 1025 gives "1.00 KiB".
 */
#include "quillet_core/src/common/size_text.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

namespace quillet_core {

std::string size_text(std::uint64_t bytes) {
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    if (value == std::floor(value)) return fmt::format("{:.0f} {}", value, units[unit]);
    return fmt::format("{:.2f} {}", value, units[unit]);
}

}  // namespace quillet_core
