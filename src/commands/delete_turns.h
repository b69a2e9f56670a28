// The turns of what deletions act on. A job holds the keys of one file and of every file of its
// group while it checks and acts on that file: two requests that meet in a group would each take
// the other's files for the kept copies, look at them on disk, and then both remove. Keys are
// taken all at once or not at all, and one job holds one set at a time, so none waits on another
// in a ring; a file stuck on its volume holds back no other group.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace pel_app_lib {

// Held from its making to its end: the keys of the process's one table of turns, waited for
// until no other job holds any of them.
class Turn {
public:
    explicit Turn(std::vector<std::string> keys);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    const std::vector<std::string> keys_;
};

// The turn of a file's version as the scan saw it (size and last write), which no entry key can
// be: two paths that no key tells apart (one share mounted twice) show one size and time, so two
// jobs reaching one file through them still take turns.
std::string version_turn_key(const pel_platform::files::FileStat& at_scan);

}  // namespace pel_app_lib
