// What a decode worker gives up before it reads its first file: a seccomp filter that allows
// reading any file, writing to open descriptors, memory and threads, and nothing else. Files can
// be opened for writing only below one folder descriptor, and renamed or removed only there; no
// sockets, no new processes, no program to run.
#pragma once

#include "platform/expected.h"

namespace pel_decode_workers {

struct SandboxOptions {
    int writable_folder_fd = -1;  // the one folder that may receive files; -1: none
};

// Installs the filter for the whole process (every thread); it cannot be lifted again.
pel_platform::Status enter_sandbox(const SandboxOptions& options);

}  // namespace pel_decode_workers
