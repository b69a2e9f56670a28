// The paths this run of the program has sent to the page in scan answers, with what the scan saw
// of each file. Deletion removes only files named here and unchanged since: a page that could be
// made to send any path must not be able to empty a disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "src/commands/wire_records.h"

namespace pel_app_lib {

// What the scan saw of one sent file: its stat (links followed) taken before the file was read
// for the record, for identical files before the comparison. A path that named no regular file
// (or link to one) then is never removed.
struct SentFile {
    pel_platform::files::FileStat at_scan;
};

// The files of one group as they were sent, in the group's order: what a deletion of some of
// them must leave on disk.
struct SentGroup {
    std::vector<std::string> paths;
};

// Safe to use from several threads at once: scans add while a deletion looks up.
class SentPaths {
public:
    // Called by the scan commands with every record they send, before the answer goes out. A
    // path sent again replaces what was known of it, its group too: records sent on their own
    // belong to no group. What is kept of each file is the stat its record carries.
    void add(std::span<const PhotoRecord> records);
    void add(std::span<const PhotoGroup> groups);

    // What was recorded for the exact text the page sends back; none for a path never sent.
    std::optional<SentFile> find(std::string_view path) const;
    // The group the path was last sent in; none for a path sent on its own, or never sent.
    std::shared_ptr<const SentGroup> group_of(std::string_view path) const;

private:
    void add(std::span<const PhotoRecord> records, const std::shared_ptr<const SentGroup>& group);

    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, SentFile> files_;
    std::unordered_map<std::string, std::shared_ptr<const SentGroup>> groups_;
};

// Whether the file at `path` is still the one the scan saw.
enum class SinceScan {
    Unchanged,
    Changed,  // another file, size or time, or no longer a regular file (or link to one)
    Gone,     // the path names nothing now
    Unknown,  // its metadata cannot be read; `error` says why
};

struct ScanComparison {
    SinceScan state = SinceScan::Unknown;
    std::string error;  // the system's text, for Unknown
};

// Whether the file that `path` names (links followed) is still the one the scan read: its
// stat now is the same file version as `at_scan` (same device, inode, size, last write and last
// change; see same_file_version). The one test a deletion passes before it removes a file.
// `ctime_after_own_removal`: the change time the file had just after the deletion itself removed
// another link of it (which moves the change time of every link left); a file that still has it
// counts as unchanged in that respect, while the rest of the stat must still match.
ScanComparison compare_with_scan(const std::filesystem::path& path, const pel_platform::files::FileStat& at_scan,
                                 std::optional<int64_t> ctime_after_own_removal = std::nullopt);

}  // namespace pel_app_lib
