// A look at a copy a group keeps, run in the deletions' bounded room (platform/bounded_room.h):
// the kept copy may lie on a volume that stopped answering. The look holds only its own copy of
// the path and the slot it answers in, so it may end long after the job, or with the process.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace pel_app_lib {

struct KeptLook {
    enum class Kind {
        Answered,  // `st` holds the file's stat
        Failed,    // the stat failed with `error`
        NoAnswer,  // nothing came in time
    };
    Kind kind = Kind::NoAnswer;
    struct stat st {};
    int error = 0;
    // The path is the root of a mount: a file bind-mounted over another name shows the mounted
    // file, and is no copy of it.
    bool mount_root = false;
    // The canonical folder of the path, when asked for and found; else empty.
    std::filesystem::path real_folder;
};

struct KeptLookAsk {
    std::filesystem::path path;
    // A regular file is opened and its stat taken through the descriptor: a network or FUSE
    // volume answers a stat from its cache, but checks an open against the server.
    bool open_it = false;
    bool real_folder = false;
};

// The stat of `ask.path` (links followed), taken on the caller's thread: for a task of the
// deletions' bounded room.
KeptLook take_look(const KeptLookAsk& ask);

}  // namespace pel_app_lib
