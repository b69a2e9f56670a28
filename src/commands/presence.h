// Whether a path names something, as the deletion asks before and after each removal. A test that
// cannot tell counts as present: the removal is tried and its own failure reported.
#pragma once

#include <filesystem>

namespace pel_app_lib {

enum class Presence { Present, Absent, Indeterminate };

// stat() with links followed: success is present; "no such file", "not a folder", a stale
// network handle and an unreachable host or network are absent; every other failure is
// indeterminate.
Presence probe_presence(const std::filesystem::path& path);

// The answer for a stat() that failed with `error_number`.
Presence presence_after_stat_error(int error_number);

}  // namespace pel_app_lib
