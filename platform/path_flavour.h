// Which path rules the host follows. Code that must behave differently on Windows and Linux asks
// this one constant instead of testing the compiler's platform macros itself.
#pragma once

namespace pel_platform {

enum class PathFlavour { windows, posix };

#if defined(_WIN32)
inline constexpr PathFlavour host_path_flavour = PathFlavour::windows;
#else
inline constexpr PathFlavour host_path_flavour = PathFlavour::posix;
#endif

}  // namespace pel_platform
