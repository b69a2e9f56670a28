/*
 * Maps the outcome of stat() to Present, Absent or Indeterminate.
 */
#include "src/commands/presence.h"

#include <sys/stat.h>

#include <cerrno>

namespace pel_app_lib {

Presence presence_after_stat_error(int error_number) {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:
        case ESTALE:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        // A stale handle or an unreachable host or network counts as gone, while EACCES, for
        // example, is indeterminate.
        case ENETUNREACH: return Presence::Absent;
        default: return Presence::Indeterminate;
    }
}

Presence probe_presence(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return Presence::Present;
    // errno is read right after the failed stat, before anything else can change it.
    return presence_after_stat_error(errno);
}

}  // namespace pel_app_lib
