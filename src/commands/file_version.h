// The one test a deletion makes of a file against the scan: is the stat it takes now the file
// version the scan saw? Every stat taken for that comparison goes through here.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "platform/files.h"
#include "platform/folder_handle.h"
#include "src/commands/sent_paths.h"

namespace pel_app_lib {

// The change time each file had just after this job's latest act on it (a move aside, a put
// back, the removal of one of its links): a rename and a removal move the change time of every
// link of a file, and only the change the job made itself is forgiven, not a rewrite after it.
class OwnChanges {
public:
    void note(const struct stat& just_after);
    std::optional<int64_t> ctime_of(const pel_platform::files::FileStat& file) const;

private:
    std::map<std::pair<uint64_t, uint64_t>, int64_t> ctimes_;
};

// Whether `now` is the version the scan saw: same device, inode, size, last write and change,
// this job's own changes forgiven.
bool is_scan_version(const pel_platform::files::FileStat& at_scan, const struct stat& now, const OwnChanges& own);

// The same for a stat that could not be taken: gone, or unknown with the system's text.
ScanComparison failed_comparison(int error_number);

// The file an entry of `folder` leads to (links followed), compared with the scan.
ScanComparison compare_entry(const pel_platform::FolderHandle& folder, const std::filesystem::path& name,
                             const pel_platform::files::FileStat& at_scan, const OwnChanges& own);

// The file `path` leads to, compared with the scan. With `open_it`, a regular file is opened
// and its stat taken through the descriptor: a network or FUSE volume answers a stat from its
// cache, but checks an open against the server (an entry renamed away behind its back is gone).
ScanComparison compare_path(const std::filesystem::path& path, const pel_platform::files::FileStat& at_scan,
                            const OwnChanges& own, bool open_it = false);

}  // namespace pel_app_lib
