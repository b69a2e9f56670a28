// A byte count for people: "512 B", "1.50 KiB", "2 KiB".
#pragma once

#include <cstdint>
#include <string>

namespace quillet_core {

// Divided by 1024 while at least 1024, then written with two decimals (none for a whole number),
// a blank and the unit of that step: B, KiB, MiB, GiB, TiB, PiB, EiB.
std::string size_text(std::uint64_t bytes);

}  // namespace quillet_core
