// A slow or stuck volume for the tests: a FUSE pass-through of a folder whose renames wait at a
// gate the test controls, a file outside the volume. Before each rename it appends "FROM TO" to
// GATE.log, then reads GATE: while it holds "hold" the rename waits; "hold-after N" lets the
// first N renames of the volume through and holds the rest alike; a number holds it that many
// milliseconds; absent or anything else lets it through. Everything else passes straight on.
//
//   pel_gate_fs SOURCE MOUNTPOINT GATE   (stays in the foreground; ends when unmounted)
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string source_root;
std::string gate_file;

std::string resolve(const char* path) { return source_root + path; }

std::string gate_text() {
    std::ifstream in(gate_file);
    std::string text;
    std::getline(in, text);
    return text;
}

void wait_at_gate(const char* from, const char* to) {
    static std::mutex log_mutex;
    static unsigned long met = 0;
    unsigned long number = 0;
    {
        const std::lock_guard lock(log_mutex);
        number = ++met;
        std::ofstream(gate_file + ".log", std::ios::app) << from << " " << to << "\n" << std::flush;
    }
    for (;;) {
        const std::string text = gate_text();
        const bool held_after =
            text.starts_with("hold-after ") && number > std::strtoul(text.c_str() + 11, nullptr, 10);
        if (text == "hold" || held_after) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(text.c_str(), nullptr, 10)));
        return;
    }
}

int fail() { return -errno; }

int gate_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi != nullptr) return ::fstat(int(fi->fh), st) == 0 ? 0 : fail();
    return ::lstat(resolve(path).c_str(), st) == 0 ? 0 : fail();
}

int gate_readlink(const char* path, char* buf, size_t size) {
    const ssize_t n = ::readlink(resolve(path).c_str(), buf, size - 1);
    if (n < 0) return fail();
    buf[n] = '\0';
    return 0;
}

int gate_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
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

int gate_mkdir(const char* path, mode_t mode) { return ::mkdir(resolve(path).c_str(), mode) == 0 ? 0 : fail(); }
int gate_unlink(const char* path) { return ::unlink(resolve(path).c_str()) == 0 ? 0 : fail(); }
int gate_rmdir(const char* path) { return ::rmdir(resolve(path).c_str()) == 0 ? 0 : fail(); }
int gate_symlink(const char* target, const char* path) {
    return ::symlink(target, resolve(path).c_str()) == 0 ? 0 : fail();
}

int gate_rename(const char* from, const char* to, unsigned int flags) {
    wait_at_gate(from, to);
    return ::renameat2(AT_FDCWD, resolve(from).c_str(), AT_FDCWD, resolve(to).c_str(), flags) == 0 ? 0 : fail();
}

int gate_link(const char* from, const char* to) {
    return ::link(resolve(from).c_str(), resolve(to).c_str()) == 0 ? 0 : fail();
}

int gate_chmod(const char* path, mode_t mode, fuse_file_info*) {
    return ::chmod(resolve(path).c_str(), mode) == 0 ? 0 : fail();
}

int gate_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
    return ::lchown(resolve(path).c_str(), uid, gid) == 0 ? 0 : fail();
}

int gate_truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) return ::ftruncate(int(fi->fh), size) == 0 ? 0 : fail();
    return ::truncate(resolve(path).c_str(), size) == 0 ? 0 : fail();
}

int gate_utimens(const char* path, const timespec times[2], fuse_file_info*) {
    return ::utimensat(AT_FDCWD, resolve(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

int gate_open(const char* path, fuse_file_info* fi) {
    const int fd = ::open(resolve(path).c_str(), fi->flags);
    if (fd < 0) return fail();
    fi->fh = uint64_t(fd);
    return 0;
}

int gate_create(const char* path, mode_t mode, fuse_file_info* fi) {
    const int fd = ::open(resolve(path).c_str(), fi->flags, mode);
    if (fd < 0) return fail();
    fi->fh = uint64_t(fd);
    return 0;
}

int gate_read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pread(int(fi->fh), buf, size, offset);
    return n < 0 ? fail() : int(n);
}

int gate_write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pwrite(int(fi->fh), buf, size, offset);
    return n < 0 ? fail() : int(n);
}

int gate_statfs(const char* path, struct statvfs* st) {
    return ::statvfs(resolve(path).c_str(), st) == 0 ? 0 : fail();
}

int gate_release(const char*, fuse_file_info* fi) {
    ::close(int(fi->fh));
    return 0;
}

int gate_fsync(const char*, int, fuse_file_info* fi) { return ::fsync(int(fi->fh)) == 0 ? 0 : fail(); }

void* gate_init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT GATE\n", argv[0]);
        return 2;
    }
    char* real = ::realpath(argv[1], nullptr);
    if (real == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    source_root = real;
    std::free(real);
    gate_file = argv[3];
    fuse_operations ops {};
    ops.getattr = gate_getattr;
    ops.readlink = gate_readlink;
    ops.mkdir = gate_mkdir;
    ops.unlink = gate_unlink;
    ops.rmdir = gate_rmdir;
    ops.symlink = gate_symlink;
    ops.rename = gate_rename;
    ops.link = gate_link;
    ops.chmod = gate_chmod;
    ops.chown = gate_chown;
    ops.truncate = gate_truncate;
    ops.open = gate_open;
    ops.read = gate_read;
    ops.write = gate_write;
    ops.statfs = gate_statfs;
    ops.release = gate_release;
    ops.fsync = gate_fsync;
    ops.readdir = gate_readdir;
    ops.init = gate_init;
    ops.create = gate_create;
    ops.utimens = gate_utimens;
    std::vector<char*> args = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-o"),
                               const_cast<char*>("default_permissions,fsname=pel_gate"), argv[2]};
    return fuse_main(int(args.size()), args.data(), &ops, nullptr);
}
