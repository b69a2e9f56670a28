// Removing, renaming and hard-linking files. Failures are values whose text is the system's
// message with its number ("<strerror text> (os error N)").
#pragma once

#include "platform/expected.h"

#include <filesystem>

namespace pel_platform {

// unlink(); when that is refused, the folder allows removals and the file itself (never a
// symbolic link's target) lacks its owner-write bit (the counterpart of a read-only attribute),
// the bit is added and the file removed once more; if that fails too, the mode is put back.
Status remove_file_forced(const std::filesystem::path& path);

// A folder with everything below it, links removed and never followed.
Status remove_tree(const std::filesystem::path& folder);

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// link(): a new name for an existing file; fails across file systems.
Status create_hard_link(const std::filesystem::path& new_name,
                        const std::filesystem::path& existing);

}  // namespace pel_platform
