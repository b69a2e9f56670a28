// A case-insensitive volume for the tests: a FUSE pass-through of a folder that finds each name
// in any letter case, as vfat, exfat and the volumes of other systems do, and that lists each
// file once, under the name it has. It refuses the flags of rename (no-replace), as several FUSE
// volumes do. Inode numbers are passed through, so two spellings of a name show one device and
// inode.
//
//   pel_fold_fs SOURCE MOUNTPOINT   (stays in the foreground; ends when unmounted)
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string source_root;

// The source path of `path`, each component matched in any letter case where it has no exact
// match; a component that matches nothing keeps its spelling (a name about to be made).
std::string resolve(const char* path) {
    std::string out = source_root;
    std::string rest = path;
    size_t at = 0;
    while (at < rest.size()) {
        while (at < rest.size() && rest[at] == '/') ++at;
        if (at >= rest.size()) break;
        const size_t end = std::min(rest.find('/', at), rest.size());
        const std::string name = rest.substr(at, end - at);
        at = end;
        std::string chosen = name;
        struct stat st {};
        if (::lstat((out + "/" + name).c_str(), &st) != 0) {
            if (DIR* dir = ::opendir(out.c_str())) {
                while (const dirent* e = ::readdir(dir)) {
                    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
                        chosen = e->d_name;
                        break;
                    }
                }
                ::closedir(dir);
            }
        }
        out += "/" + chosen;
    }
    return out;
}

int fail() { return -errno; }

int fold_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi != nullptr) return ::fstat(int(fi->fh), st) == 0 ? 0 : fail();
    return ::lstat(resolve(path).c_str(), st) == 0 ? 0 : fail();
}

int fold_readlink(const char* path, char* buf, size_t size) {
    const ssize_t n = ::readlink(resolve(path).c_str(), buf, size - 1);
    if (n < 0) return fail();
    buf[n] = '\0';
    return 0;
}

int fold_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    DIR* dir = ::opendir(resolve(path).c_str());
    if (dir == nullptr) return fail();
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
        if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(dir);
    return 0;
}

int fold_mkdir(const char* path, mode_t mode) { return ::mkdir(resolve(path).c_str(), mode) == 0 ? 0 : fail(); }
int fold_unlink(const char* path) { return ::unlink(resolve(path).c_str()) == 0 ? 0 : fail(); }
int fold_rmdir(const char* path) { return ::rmdir(resolve(path).c_str()) == 0 ? 0 : fail(); }
int fold_symlink(const char* target, const char* path) {
    return ::symlink(target, resolve(path).c_str()) == 0 ? 0 : fail();
}

int fold_rename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    return ::rename(resolve(from).c_str(), resolve(to).c_str()) == 0 ? 0 : fail();
}

int fold_link(const char* from, const char* to) {
    return ::link(resolve(from).c_str(), resolve(to).c_str()) == 0 ? 0 : fail();
}

int fold_chmod(const char* path, mode_t mode, fuse_file_info*) {
    return ::chmod(resolve(path).c_str(), mode) == 0 ? 0 : fail();
}

int fold_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
    return ::lchown(resolve(path).c_str(), uid, gid) == 0 ? 0 : fail();
}

int fold_truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) return ::ftruncate(int(fi->fh), size) == 0 ? 0 : fail();
    return ::truncate(resolve(path).c_str(), size) == 0 ? 0 : fail();
}

int fold_utimens(const char* path, const timespec times[2], fuse_file_info*) {
    return ::utimensat(AT_FDCWD, resolve(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

int fold_open(const char* path, fuse_file_info* fi) {
    const int fd = ::open(resolve(path).c_str(), fi->flags);
    if (fd < 0) return fail();
    fi->fh = uint64_t(fd);
    return 0;
}

int fold_create(const char* path, mode_t mode, fuse_file_info* fi) {
    const int fd = ::open(resolve(path).c_str(), fi->flags, mode);
    if (fd < 0) return fail();
    fi->fh = uint64_t(fd);
    return 0;
}

int fold_read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pread(int(fi->fh), buf, size, offset);
    return n < 0 ? fail() : int(n);
}

int fold_write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pwrite(int(fi->fh), buf, size, offset);
    return n < 0 ? fail() : int(n);
}

int fold_statfs(const char* path, struct statvfs* st) {
    return ::statvfs(resolve(path).c_str(), st) == 0 ? 0 : fail();
}

int fold_release(const char*, fuse_file_info* fi) {
    ::close(int(fi->fh));
    return 0;
}

int fold_fsync(const char*, int, fuse_file_info* fi) { return ::fsync(int(fi->fh)) == 0 ? 0 : fail(); }

void* fold_init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT\n", argv[0]);
        return 2;
    }
    char* real = ::realpath(argv[1], nullptr);
    if (real == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    source_root = real;
    std::free(real);
    fuse_operations ops {};
    ops.getattr = fold_getattr;
    ops.readlink = fold_readlink;
    ops.mkdir = fold_mkdir;
    ops.unlink = fold_unlink;
    ops.rmdir = fold_rmdir;
    ops.symlink = fold_symlink;
    ops.rename = fold_rename;
    ops.link = fold_link;
    ops.chmod = fold_chmod;
    ops.chown = fold_chown;
    ops.truncate = fold_truncate;
    ops.open = fold_open;
    ops.read = fold_read;
    ops.write = fold_write;
    ops.statfs = fold_statfs;
    ops.release = fold_release;
    ops.fsync = fold_fsync;
    ops.readdir = fold_readdir;
    ops.init = fold_init;
    ops.create = fold_create;
    ops.utimens = fold_utimens;
    std::vector<char*> args = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-o"),
                               const_cast<char*>("default_permissions,fsname=pel_fold"), argv[2]};
    return fuse_main(int(args.size()), args.data(), &ops, nullptr);
}
