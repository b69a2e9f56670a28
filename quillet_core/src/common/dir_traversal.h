// The folder walk: collects the candidate files of a scan from the included files and folders,
// level by level, each level's folders read in parallel on the shared pool and gathered in level
// order. Links are never followed inside folders; FIFOs, sockets and devices are never kept.
#pragma once

#include "platform/files.h"
#include "quillet_core/src/common/path_rules.h"
#include "quillet_core/src/common/progress_data.h"
#include "quillet_core/src/common/progress_stop_handler.h"
#include "quillet_core/src/common/records.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillet_core {

enum class CollectMode : uint8_t { Files, Links };

using FolderLister = std::function<pel_platform::Expected<std::vector<pel_platform::files::ListedEntry>>(
    const std::filesystem::path&)>;

struct FolderWalk {
    std::vector<std::filesystem::path> included_folders;  // the first level, in this order
    std::vector<std::filesystem::path> included_files;
    // The search's whole block; the walk reads its `excluded_folders` and `excluded_files`.
    SearchPaths search_paths;
    std::vector<ExcludedItem> excluded_items;
    ExtensionFilter extension_filter;
    uint64_t minimal_size = 0;  // both bounds inclusive
    uint64_t maximal_size = std::numeric_limits<uint64_t>::max();
    bool recursive = true;
    CollectMode collect_mode = CollectMode::Files;
    ToolType tool_type = ToolType::None;  // must be set
    CheckingMethod checking_method = CheckingMethod::None;
    const std::atomic<bool>* stop_flag = nullptr;  // owned by the caller; null never stops
    std::optional<ProgressSender> progress_sender;
    // How a folder is listed; empty for the system's listing. Tests put a stand-in here to make a
    // listing fail or to raise the stop flag while a level is read. Called from the pool.
    FolderLister folder_lister;
};

struct CollectedFile {
    std::filesystem::path path;
    uint64_t size = 0;
    uint64_t modified_date = 0;  // seconds since 1970; 0 before it

    bool operator==(const CollectedFile&) const = default;
};

struct FolderWalkOutcome {
    bool stopped = false;  // when true nothing else is filled
    std::vector<std::string> warnings;
    // Every record sits under the absent key; the map is empty when nothing was kept.
    std::map<std::optional<uint64_t>, std::vector<CollectedFile>> grouped_files;
};

struct FolderResult {
    std::vector<std::filesystem::path> sub_folders;
    std::vector<std::string> warnings;
    std::vector<CollectedFile> files;  // sorted by path text
};

// Reads one folder; nothing when the stop flag was seen. Adds its counted entries to
// `entries_counter` once, at the end.
std::optional<FolderResult> read_one_folder(const std::filesystem::path& folder,
                                            const FolderWalk& walk,
                                            std::atomic<uint64_t>& entries_counter);

// Blocks until the walk ends; runs the progress stage `CollectingFiles`. Stopped when the flag is
// seen before a level or by any folder of a level, the last one included.
FolderWalkOutcome walk_folders(FolderWalk walk);

}  // namespace quillet_core
