// Removing files. Failures are values whose text is the system's
// message with its number ("<strerror text> (os error N)").
#pragma once

#include "platform/expected.h"

#include <filesystem>

namespace pel_platform {

// unlink(); when that is refused, the folder allows removals and the file itself (never a
// symbolic link's target) lacks its owner-write bit (the counterpart of a read-only attribute),
// the bit is added and the file removed once more; if that fails too, the mode is put back.
Status remove_file_forced(const std::filesystem::path& path);

}  // namespace pel_platform
