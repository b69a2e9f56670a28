/*
 * Thin wrappers over POSIX file calls in the FUSE return convention: 0 or a byte count on success,
 * minus errno on failure. File handles carry the raw descriptor as a uint64_t, and the path
 * strings are passed to the system as given.
 */
#include "calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pel_passthrough {
namespace {

// Must be called straight after the failing call, before anything else can change errno.
int fail() { return -errno; }

}  // namespace

int lstat(const std::string& real, struct stat* st) { return ::lstat(real.c_str(), st) == 0 ? 0 : fail(); }

int fstat(uint64_t fh, struct stat* st) { return ::fstat(int(fh), st) == 0 ? 0 : fail(); }

int readlink(const std::string& real, char* buf, size_t size) {
    // Keeps one byte back for the terminator, which readlink does not write; longer targets are
    // cut short without an error.
    const ssize_t n = ::readlink(real.c_str(), buf, size - 1);
    if (n < 0) return fail();
    buf[n] = '\0';
    return 0;
}

int open(const std::string& real, int flags, mode_t mode, uint64_t* fh) {
    const int fd = ::open(real.c_str(), flags, mode);
    if (fd < 0) return fail();
    *fh = uint64_t(fd);
    return 0;
}

int pread(uint64_t fh, char* buf, size_t size, off_t offset) {
    const ssize_t n = ::pread(int(fh), buf, size, offset);
    // Returns the count read, which can be short at the end of the file.
    return n < 0 ? fail() : int(n);
}

int pwrite(uint64_t fh, const char* buf, size_t size, off_t offset) {
    const ssize_t n = ::pwrite(int(fh), buf, size, offset);
    return n < 0 ? fail() : int(n);
}

// The descriptor goes whatever close says: there is nothing a release could do about it.
int close(uint64_t fh) {
    ::close(int(fh));
    return 0;
}

int fsync(uint64_t fh) { return ::fsync(int(fh)) == 0 ? 0 : fail(); }

int statvfs(const std::string& real, struct statvfs* st) { return ::statvfs(real.c_str(), st) == 0 ? 0 : fail(); }

int list(const std::string& real, const Entry& each) {
    DIR* dir = ::opendir(real.c_str());
    if (dir == nullptr) return fail();
    // Each entry goes to the callback with its inode, and with its d_type turned into stat mode
    // bits by DTTOIF. The callback returns false to stop early; the folder is closed either way.
    while (const dirent* e = ::readdir(dir))
        if (!each(e->d_name, e->d_ino, static_cast<mode_t>(DTTOIF(e->d_type)))) break;
    ::closedir(dir);
    return 0;
}

}  // namespace pel_passthrough
