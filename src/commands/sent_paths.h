// The paths this run of the program has sent to the page in scan answers, with what the scan saw
// of each file. Deletion removes only files named here and unchanged since: a page that could be
// made to send any path must not be able to empty a disk.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "src/commands/wire_records.h"

namespace pel_app_lib {

class SentPaths {
public:
    // Called by the scan commands with every record they send, before the answer goes out.
    void add(std::span<const PhotoRecord> records);
    void add(std::span<const PhotoGroup> groups);

    // Why `path` may not be removed now (it was never sent, or the file changed since the scan),
    // or empty when it may.
    std::string refusal(const std::filesystem::path& path) const;
};

}  // namespace pel_app_lib
