// The turns of what deletions act on. A job holds the keys of one file and of every file of its
// group while it checks and acts on that file: two requests that meet in a group would each take
// the other's files for the kept copies, look at them on disk, and then both remove. Keys are
// taken all at once or not at all, and one job holds one set at a time, so none waits on another
// in a ring; a file stuck on its volume holds back no other group.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/files.h"

namespace pel_app_lib {

// The keys held by the jobs of one process (Deletions owns it).
class DeletionTurns {
public:
    // Waits until no other job holds any of `keys`, then holds them all.
    void take(const std::vector<std::string>& keys);
    void give_back(const std::vector<std::string>& keys);

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::unordered_set<std::string> held_;
};

// Held from its making to its end: the keys, in `table`.
class Turn {
public:
    Turn(DeletionTurns& table, std::vector<std::string> keys);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    DeletionTurns& table_;
    const std::vector<std::string> keys_;
};

// The turn of a file's version as the scan saw it (size and last write), which no entry key can
// be: two paths that no key tells apart (one share mounted twice, a folder and its FUSE mirror)
// show one size and time, so two jobs reaching one file through them still take turns. A job
// takes the versions of every file of the group, not only of the file it acts on: the other
// job's file is this job's kept copy.
std::string version_turn_key(const pel_platform::files::FileStat& at_scan);

}  // namespace pel_app_lib
