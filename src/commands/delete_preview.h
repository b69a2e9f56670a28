// The command `delete_preview`: before the user confirms a delete, how many of the marked files
// would be removed permanently (they lie on a network share, where there is no trash) and on
// which volumes. None of the deletion's other rules apply here: excluded, repeated and vanished
// paths on a network volume count like the others.
//
// The preview looks once per folder (where it really lies, and whether that volume is a share),
// each look in the deletions' bounded room: a folder whose volume gives no answer in time counts
// its files as ones it cannot tell, and the rest is told all the same. A volume's first folder is
// asked alone, so one that does not answer is met once; its other folders, and the other volumes,
// are asked a few at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/bounded_room.h"
#include "platform/expected.h"
#include "src/commands/app_handle.h"
#include "src/commands/deletions.h"
#include "src/commands/volumes.h"

namespace pel_app_lib {

struct DeletePreview {
    uint64_t permanent_count = 0;                // received paths on a network volume
    std::vector<std::string> permanent_volumes;  // their distinct volume roots, first met first
    // Received paths whose folder's volume gave no answer in time, and those volumes' roots as
    // the paths write them, first met first.
    uint64_t unanswered_count = 0;
    std::vector<std::string> unanswered_volumes = {};

    bool operator==(const DeletePreview&) const = default;
};

// {"permanentCount":n,"permanentVolumes":[...],"unansweredCount":n,"unansweredVolumes":[...]},
// without white space.
void serialize_delete_preview(const DeletePreview& preview, std::string& out);

// How the preview's looks are bounded: the room, the bound of one look, and the closing that ends
// every wait.
struct PreviewLooks {
    pel_platform::BoundedRoom& room;
    std::chrono::milliseconds bound;
    const std::atomic<bool>& closing;
};

// The preview of `paths` on the volumes of `mounts`, with a volume cache of its own.
DeletePreview delete_preview_job(std::span<const std::string> paths, const MountTable& mounts,
                                 const PreviewLooks& looks);
// The same with a room of its own and the deletions' bound.
DeletePreview delete_preview_job(std::span<const std::string> paths, const MountTable& mounts);
// The same on the host's mount table, read when the job starts.
DeletePreview delete_preview_job(std::span<const std::string> paths);

// The command body: reads `paths`, runs the job on a thread of its own, its looks in the room of
// `deletions`, and answers the preview's JSON; or the argument's error text, or "delete preview
// task: {e}" when the job did not finish.
pel_platform::Expected<std::string> delete_preview(AppHandle& app, Deletions& deletions, const nlohmann::json& args,
                                                   std::chrono::milliseconds bound = std::chrono::seconds(10));

}  // namespace pel_app_lib
