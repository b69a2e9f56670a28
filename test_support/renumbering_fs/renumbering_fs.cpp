// A FUSE pass-through for the tests that writes no file, but renames and removes entries (what a
// delete does), and numbers its inodes as sshfs and rclone do: by
// the order in which names are looked up, never reusing a number. Looking up ".pel-renumber" in
// its root forgets every number given so far (as such a file system does once the kernel has
// forgotten its inodes): the next lookup of any path gets a new one. Entries are never cached by
// the kernel, so every path walk asks again and sees the new numbers at once.
//
//   pel_renumbering_fs <backing folder> <mount point> <fd to write one byte to once mounted>
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_support/fuse_passthrough/calls.h"

namespace {

std::string backing;
std::vector<std::string> nodes;             // by node id: the path below the backing folder
std::map<std::string, fuse_ino_t> numbers;  // path → its current node id

std::string real_path(fuse_ino_t ino) { return backing + nodes[ino]; }

bool known(fuse_ino_t ino) { return ino < nodes.size() && (ino == FUSE_ROOT_ID || !nodes[ino].empty()); }

void fill_entry(fuse_entry_param& e, fuse_ino_t ino, const struct stat& st) {
    std::memset(&e, 0, sizeof e);
    e.ino = ino;
    e.attr = st;
    e.attr.st_ino = ino;
    e.attr_timeout = 0;
    e.entry_timeout = 0;
}

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    if (!known(parent)) return (void)fuse_reply_err(req, ENOENT);
    if (parent == FUSE_ROOT_ID && std::strcmp(name, ".pel-renumber") == 0) {
        numbers.clear();
        return (void)fuse_reply_err(req, ENOENT);
    }
    const std::string path = nodes[parent] + "/" + name;
    struct stat st {};
    if (const int rc = pel_passthrough::lstat(backing + path, &st); rc != 0) return (void)fuse_reply_err(req, -rc);
    auto [at, added] = numbers.try_emplace(path, nodes.size());
    if (added) nodes.push_back(path);
    fuse_entry_param e;
    fill_entry(e, at->second, st);
    fuse_reply_entry(req, &e);
}

void op_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    if (!known(ino)) return (void)fuse_reply_err(req, ENOENT);
    struct stat st {};
    if (const int rc = pel_passthrough::lstat(real_path(ino), &st); rc != 0) return (void)fuse_reply_err(req, -rc);
    st.st_ino = ino;
    fuse_reply_attr(req, &st, 0);
}

void op_readlink(fuse_req_t req, fuse_ino_t ino) {
    if (!known(ino)) return (void)fuse_reply_err(req, ENOENT);
    char target[4096];
    if (const int rc = pel_passthrough::readlink(real_path(ino), target, sizeof target); rc != 0)
        return (void)fuse_reply_err(req, -rc);
    fuse_reply_readlink(req, target);
}

void op_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (!known(ino)) return (void)fuse_reply_err(req, ENOENT);
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return (void)fuse_reply_err(req, EROFS);
    if (const int rc = pel_passthrough::open(real_path(ino), O_RDONLY | O_CLOEXEC, 0, &fi->fh); rc != 0)
        return (void)fuse_reply_err(req, -rc);
    fuse_reply_open(req, fi);
}

void op_read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    std::vector<char> buffer(size);
    const int n = pel_passthrough::pread(fi->fh, buffer.data(), size, offset);
    if (n < 0) return (void)fuse_reply_err(req, -n);
    fuse_reply_buf(req, buffer.data(), size_t(n));
}

void op_release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    pel_passthrough::close(fi->fh);
    fuse_reply_err(req, 0);
}

// A folder's entries are read whole when it is opened.
struct Listing {
    std::vector<std::pair<std::string, mode_t>> entries;
};

void op_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (!known(ino)) return (void)fuse_reply_err(req, ENOENT);
    auto listing = std::make_unique<Listing>();
    const int rc = pel_passthrough::list(real_path(ino), [&](const char* name, ino_t, mode_t kind) {
        listing->entries.emplace_back(name, kind);
        return true;
    });
    if (rc != 0) return (void)fuse_reply_err(req, -rc);
    fi->fh = reinterpret_cast<uint64_t>(listing.release());
    fuse_reply_open(req, fi);
}

void op_readdir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    const auto* listing = reinterpret_cast<const Listing*>(fi->fh);
    std::vector<char> buffer(size);
    size_t used = 0;
    for (size_t k = size_t(offset); k < listing->entries.size(); ++k) {
        struct stat st {};
        st.st_ino = 0xFFFFFFFF;  // never used for the entry's identity
        st.st_mode = listing->entries[k].second;
        const size_t need = fuse_add_direntry(req, buffer.data() + used, size - used,
                                              listing->entries[k].first.c_str(), &st, off_t(k + 1));
        if (need > size - used) break;
        used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void op_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    delete reinterpret_cast<Listing*>(fi->fh);
    fuse_reply_err(req, 0);
}

// A renamed entry keeps its number, as the kernel's own inode does, until the numbers are forgotten.
void op_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent, const char* new_name,
               unsigned int flags) {
    if (!known(parent) || !known(new_parent)) return (void)fuse_reply_err(req, ENOENT);
    const std::string from = nodes[parent] + "/" + name, to = nodes[new_parent] + "/" + new_name;
    if (::renameat2(AT_FDCWD, (backing + from).c_str(), AT_FDCWD, (backing + to).c_str(), flags) != 0)
        return (void)fuse_reply_err(req, errno);
    numbers.erase(to);
    if (const auto at = numbers.find(from); at != numbers.end()) {
        const fuse_ino_t ino = at->second;
        numbers.erase(at);
        numbers[to] = ino;
        nodes[ino] = to;
    }
    fuse_reply_err(req, 0);
}

void op_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    if (!known(parent)) return (void)fuse_reply_err(req, ENOENT);
    const std::string path = nodes[parent] + "/" + name;
    if (::unlink((backing + path).c_str()) != 0) return (void)fuse_reply_err(req, errno);
    numbers.erase(path);
    fuse_reply_err(req, 0);
}

void op_statfs(fuse_req_t req, fuse_ino_t) {
    struct statvfs st {};
    if (const int rc = pel_passthrough::statvfs(backing, &st); rc != 0) return (void)fuse_reply_err(req, -rc);
    fuse_reply_statfs(req, &st);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <backing folder> <mount point> <ready fd>\n", argv[0]);
        return 2;
    }
    backing = argv[1];
    const int ready = std::atoi(argv[3]);
    nodes.resize(FUSE_ROOT_ID + 1);
    nodes[FUSE_ROOT_ID] = "";

    fuse_lowlevel_ops ops{};
    ops.lookup = op_lookup;
    ops.getattr = op_getattr;
    ops.readlink = op_readlink;
    ops.open = op_open;
    ops.read = op_read;
    ops.release = op_release;
    ops.opendir = op_opendir;
    ops.readdir = op_readdir;
    ops.releasedir = op_releasedir;
    ops.statfs = op_statfs;
    ops.rename = op_rename;
    ops.unlink = op_unlink;

    char program[] = "pel_renumbering_fs";
    char option[] = "-o";
    char options[] = "fsname=pel_renumbering_fs,subtype=pel_renumbering_fs";
    char* fuse_argv[] = {program, option, options};
    fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);  // the session keeps a copy of what it needs
    if (session == nullptr) return 1;
    if (fuse_set_signal_handlers(session) != 0 || fuse_session_mount(session, argv[2]) != 0) {
        fuse_session_destroy(session);
        return 1;
    }
    const char byte = 1;
    (void)!::write(ready, &byte, 1);
    ::close(ready);
    const int rc = fuse_session_loop(session);
    fuse_session_unmount(session);
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);
    return rc == 0 ? 0 : 1;
}
