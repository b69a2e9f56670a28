/*
 * Forwards each SystemCalls member straight to the host call of the same name, so results and
 * errno are the kernel's own. A test derives from SystemCalls and overrides only the calls it
 * wants to answer differently.
 */
#include "platform/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace pel_platform {

int SystemCalls::openat(int dir, const char* name, int flags, mode_t mode) const { return ::openat(dir, name, flags, mode); }

int SystemCalls::fstatat(int dir, const char* name, struct stat* st, int flags) const {
    return ::fstatat(dir, name, st, flags);
}

int SystemCalls::renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) const {
    return ::renameat2(from_dir, from, to_dir, to, flags);
}

int SystemCalls::linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) const {
    return ::linkat(from_dir, from, to_dir, to, flags);
}

int SystemCalls::unlinkat(int dir, const char* name, int flags) const { return ::unlinkat(dir, name, flags); }

int SystemCalls::mkdirat(int dir, const char* name, mode_t mode) const { return ::mkdirat(dir, name, mode); }

int SystemCalls::fchmodat(int dir, const char* name, mode_t mode, int flags) const {
    return ::fchmodat(dir, name, mode, flags);
}

const SystemCalls& host_calls() {
    // One function-local static, built on first use and shared by every caller; its class holds no
    // fields, so callers share nothing but the calls.
    static const SystemCalls host;
    return host;
}

}  // namespace pel_platform
