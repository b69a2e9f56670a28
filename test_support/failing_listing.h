// A stand-in for readdir that fails part-way, as a folder on a failing disk can.
#pragma once

#include "platform/files.h"

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string_view>

namespace pel_test {

// Reads as the system does until `good` entries other than "." and ".." have come, then fails
// with EIO.
inline pel_platform::files::ReadDirectory failing_after(size_t good) {
    auto seen = std::make_shared<size_t>(0);
    return [seen, good](DIR* dir) -> dirent* {
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) return entry;
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || (*seen)++ < good) return entry;
        errno = EIO;
        return nullptr;
    };
}

}  // namespace pel_test
