// The name a delete gives a file in its own folder while it proves that a copy stands elsewhere:
// `.pelisto-aside-<pid>-<n>-<stamp>`. No scan collects such a name (a file left aside would show
// as a copy of its own group's kept file), and the replay of the delete journal acts on no other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pel_platform {

inline constexpr std::string_view kAsideNamePrefix = ".pelisto-aside-";

// The name begins with the aside prefix, byte for byte. Whatever follows, the name is ours or
// poses as ours: a scan leaves it out either way.
bool is_aside_name(std::string_view name);

// The name is exactly what aside_name makes: the prefix, the process id (not 0) and the count in
// decimal, then the stamp in lower-case hexadecimal, separated by "-", each without a leading zero
// and within 64 bits.
bool is_aside_name_form(std::string_view name);

// The aside name of process `pid`'s move number `count`, made at `stamp`.
std::string aside_name(uint64_t pid, uint64_t count, uint64_t stamp);

}  // namespace pel_platform
