/*
 * Builds a high-level FUSE operation table in which each handler maps the volume path to a backing
 * path through one resolver held at file scope. It then forwards the call to the calls of calls.h,
 * or straight to the system call, returning 0 or -errno. operations() must run before serve(),
 * because every handler reads the stored resolver. A server may swap entries in the returned table
 * before handing it to serve(). backing_folder() gives an absolute folder a resolver can prefix.
 */
#include "passthrough.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "calls.h"

namespace pel_passthrough {
namespace {

// One volume per process.
Resolver resolve = nullptr;

// Reads errno at once after the failing call, before any other call can overwrite it.
int fail() { return -errno; }

// With an open file, fstat on its descriptor still answers after the name is renamed or removed;
// otherwise lstat describes a link itself, not its target.
int pass_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi != nullptr) return fstat(fi->fh, st);
    return lstat(resolve(path), st);
}

int pass_readlink(const char* path, char* buf, size_t size) { return readlink(resolve(path), buf, size); }

// The offset is ignored and every entry goes to fill with offset 0, so the whole folder is listed
// in one call; list stops once fill answers nonzero, a full buffer. Only inode and kind are
// filled.
int pass_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    return list(resolve(path), [&](const char* name, ino_t ino, mode_t kind) {
        struct stat st {};
        st.st_ino = ino;
        st.st_mode = kind;
        return fill(buf, name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) == 0;
    });
}

int pass_mkdir(const char* path, mode_t mode) { return ::mkdir(resolve(path).c_str(), mode) == 0 ? 0 : fail(); }
int pass_unlink(const char* path) { return ::unlink(resolve(path).c_str()) == 0 ? 0 : fail(); }
int pass_rmdir(const char* path) { return ::rmdir(resolve(path).c_str()) == 0 ? 0 : fail(); }
// The link's target is stored exactly as given; only the link's own path is mapped to the backing
// folder.
int pass_symlink(const char* target, const char* path) {
    return ::symlink(target, resolve(path).c_str()) == 0 ? 0 : fail();
}

// Flags such as RENAME_NOREPLACE or RENAME_EXCHANGE reach renameat2 unchanged, so the kernel
// applies their meaning.
int pass_rename(const char* from, const char* to, unsigned int flags) {
    return ::renameat2(AT_FDCWD, resolve(from).c_str(), AT_FDCWD, resolve(to).c_str(), flags) == 0 ? 0 : fail();
}

int pass_link(const char* from, const char* to) {
    return ::link(resolve(from).c_str(), resolve(to).c_str()) == 0 ? 0 : fail();
}

int pass_chmod(const char* path, mode_t mode, fuse_file_info*) {
    return ::chmod(resolve(path).c_str(), mode) == 0 ? 0 : fail();
}

// lchown, like lstat above, acts on a link itself.
int pass_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
    return ::lchown(resolve(path).c_str(), uid, gid) == 0 ? 0 : fail();
}

// Given an open file, truncates through its descriptor rather than its name.
int pass_truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) return ::ftruncate(int(fi->fh), size) == 0 ? 0 : fail();
    return ::truncate(resolve(path).c_str(), size) == 0 ? 0 : fail();
}

int pass_utimens(const char* path, const timespec times[2], fuse_file_info*) {
    return ::utimensat(AT_FDCWD, resolve(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

// Mode 0 is ignored without O_CREAT; the descriptor in fi->fh serves later reads, writes, fsync
// and release.
int pass_open(const char* path, fuse_file_info* fi) { return open(resolve(path), fi->flags, 0, &fi->fh); }

int pass_create(const char* path, mode_t mode, fuse_file_info* fi) {
    return open(resolve(path), fi->flags, mode, &fi->fh);
}

int pass_read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    return pread(fi->fh, buf, size, offset);
}

int pass_write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    return pwrite(fi->fh, buf, size, offset);
}

int pass_statfs(const char* path, struct statvfs* st) { return statvfs(resolve(path), st); }

int pass_release(const char*, fuse_file_info* fi) { return close(fi->fh); }

int pass_fsync(const char*, int, fuse_file_info* fi) { return fsync(fi->fh); }

// use_ino makes the kernel take st_ino from these answers instead of numbering inodes itself.
void* pass_init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    return nullptr;
}

}  // namespace

// Each call replaces the stored resolver, so one table per process; members not set here stay
// null.
fuse_operations operations(Resolver resolver) {
    resolve = resolver;
    fuse_operations ops {};
    ops.getattr = pass_getattr;
    ops.readlink = pass_readlink;
    ops.mkdir = pass_mkdir;
    ops.unlink = pass_unlink;
    ops.rmdir = pass_rmdir;
    ops.symlink = pass_symlink;
    ops.rename = pass_rename;
    ops.link = pass_link;
    ops.chmod = pass_chmod;
    ops.chown = pass_chown;
    ops.truncate = pass_truncate;
    ops.open = pass_open;
    ops.read = pass_read;
    ops.write = pass_write;
    ops.statfs = pass_statfs;
    ops.release = pass_release;
    ops.fsync = pass_fsync;
    ops.readdir = pass_readdir;
    ops.init = pass_init;
    ops.create = pass_create;
    ops.utimens = pass_utimens;
    return ops;
}

// realpath with a null buffer allocates the result, which is copied and freed.
std::optional<std::string> backing_folder(const char* argument) {
    char* real = ::realpath(argument, nullptr);
    if (real == nullptr) {
        std::perror(argument);
        return std::nullopt;
    }
    std::string folder = real;
    std::free(real);
    return folder;
}

// -f keeps fuse_main in the foreground; options must outlive fuse_main, which blocks until
// unmounted.
int serve(char* program, char* mount_point, const std::string& fsname, const fuse_operations& ops) {
    std::string options = "default_permissions,fsname=" + fsname;
    std::vector<char*> args = {program, const_cast<char*>("-f"), const_cast<char*>("-o"), options.data(), mount_point};
    return fuse_main(int(args.size()), args.data(), &ops, nullptr);
}

}  // namespace pel_passthrough
