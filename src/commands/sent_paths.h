// The paths this run of the program has sent to the page in scan answers, with what the scan saw
// of each file, kept apart per scan. Deletion removes only files named by the scan whose results
// the request comes from and unchanged since: a page that could be made to send any path must
// not be able to empty a disk, and a later scan must not vouch for an earlier scan's groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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

// What one scan sent. Safe to use from several threads at once: the scan adds while a deletion
// looks up.
class SentPaths {
public:
    // Called by the scan command with every record it sends, before the record goes out. A path
    // sent again replaces what was known of it, its group too: records sent on their own belong
    // to no group. What is kept of each file is the stat its record carries.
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

// The two kinds of scan, each shown on a screen of its own.
enum class ScanKind { Groups, Blurry };

// The sent records of this run's last scans, each under the id the page gave its scan. The page
// shows one scan of each kind at a time; a few more of each are kept for deletes still on their
// way. Each kind keeps its own last scans: any number of blurry scans leaves the duplicate scan on
// the results screen deletable. Safe to use from several threads at once.
class SentScans {
public:
    static constexpr size_t kKeptScans = 4;  // of each kind
    // Longer ids are no page's: such a scan is kept under none.
    static constexpr size_t kMaxIdBytes = 256;

    // The records of a scan of `kind` that starts now under `id`, kept from now on; the oldest kept
    // scan of that kind goes when there are more than kKeptScans. An empty id, one too long, or one used before in
    // this run (even by a scan since dropped) names nothing: the scan's records are then kept
    // under no id, and every delete from its results is refused.
    std::shared_ptr<SentPaths> open(std::string_view id, ScanKind kind);

    // The records of the scan kept under `id`; none for an id never opened, refused or dropped.
    std::shared_ptr<const SentPaths> find(std::string_view id) const;

private:
    mutable std::mutex mutex_;
    std::deque<std::pair<std::string, std::shared_ptr<SentPaths>>> kept_[2];  // by kind, oldest first
    std::unordered_set<std::string> used_;
};

// The text of the argument `scanId` of a scan or delete command; empty when it is missing or
// not a text.
std::string scan_id_argument(const nlohmann::json& args);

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
