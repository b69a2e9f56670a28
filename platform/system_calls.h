// The system calls a file's way out makes, behind one interface: the host's by default, and a
// test's own where it needs a volume to answer as one of its kind does (a flag refused, a call
// that did its work and answered an error all the same). Each answers as the call itself: 0 or a
// descriptor, else -1 with errno set.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace pel_platform {

class SystemCalls {
public:
    virtual ~SystemCalls() = default;
    virtual int openat(int dir, const char* name, int flags, mode_t mode) const;
    virtual int fstatat(int dir, const char* name, struct stat* st, int flags) const;
    virtual int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) const;
    virtual int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) const;
    virtual int unlinkat(int dir, const char* name, int flags) const;
    virtual int mkdirat(int dir, const char* name, mode_t mode) const;
    virtual int fchmodat(int dir, const char* name, mode_t mode, int flags) const;
};

// The host's calls, as they are.
const SystemCalls& host_calls();

}  // namespace pel_platform
