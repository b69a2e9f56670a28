// Removing files. Failures are values whose text is the system's
// message with its number ("<strerror text> (os error N)").
#pragma once

#include "platform/expected.h"
#include "platform/system_calls.h"

#include <filesystem>

namespace pel_platform {

// unlink(); when that is refused, the folder allows removals and the file itself (never a
// symbolic link's target) lacks its owner-write bit (the counterpart of a read-only attribute),
// the bit is added and the file removed once more; if that fails too, the mode is put back.
Status remove_file_forced(const std::filesystem::path& path);

// The same for the entry `name` of the folder held by `dir`, through `calls`; the error number
// of the last removal tried where it fails.
Expected<void, int> remove_entry_forced(const SystemCalls& calls, int dir, const char* name);

}  // namespace pel_platform
