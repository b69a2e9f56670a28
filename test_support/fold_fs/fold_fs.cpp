// A case-insensitive volume for the tests: a FUSE pass-through of a folder that finds each name
// in any letter case, as vfat, exfat and the volumes of other systems do, and that lists each
// file once, under the name it has. It refuses the flags of rename (no-replace), as several FUSE
// volumes do. Inode numbers are passed through, so two spellings of a name show one device and
// inode.
//
//   pel_fold_fs SOURCE MOUNTPOINT   (stays in the foreground; ends when unmounted)
#define FUSE_USE_VERSION 31
#include "test_support/fuse_passthrough/passthrough.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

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

decltype(fuse_operations::rename) pass_rename = nullptr;

int fold_rename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    return pass_rename(from, to, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT\n", argv[0]);
        return 2;
    }
    const std::optional<std::string> source = pel_passthrough::backing_folder(argv[1]);
    if (!source) return 1;
    source_root = *source;
    fuse_operations ops = pel_passthrough::operations(resolve);
    pass_rename = ops.rename;
    ops.rename = fold_rename;
    return pel_passthrough::serve(argv[0], argv[2], "pel_fold", ops);
}
