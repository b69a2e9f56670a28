// The calls on the backing folder that the tests' own FUSE volumes pass requests through to, as
// values: each answers 0 (or a count) on success and -errno on failure, which is what a FUSE
// operation returns and, negated, what a low-level reply sends. No FUSE header here, so a server
// of either FUSE interface uses them.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pel_passthrough {

int lstat(const std::string& real, struct stat* st);
int fstat(uint64_t fh, struct stat* st);
// The link's target, cut to `size` - 1 bytes and ended by a NUL.
int readlink(const std::string& real, char* buf, size_t size);
// The file opened as `flags` and `mode` ask; its descriptor goes into `fh`.
int open(const std::string& real, int flags, mode_t mode, uint64_t* fh);
// The bytes read or written.
int pread(uint64_t fh, char* buf, size_t size, off_t offset);
int pwrite(uint64_t fh, const char* buf, size_t size, off_t offset);
int close(uint64_t fh);
int fsync(uint64_t fh);
int statvfs(const std::string& real, struct statvfs* st);

// Each entry of the folder, "." and ".." too, with its inode and its kind as a file mode, until
// `each` answers false.
using Entry = std::function<bool(const char* name, ino_t ino, mode_t kind)>;
int list(const std::string& real, const Entry& each);

}  // namespace pel_passthrough
