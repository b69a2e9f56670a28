// The command `delete_preview`: before the user confirms a delete, how many of the marked files
// would be removed permanently (they lie on a network share, where there is no trash) and on
// which volumes. None of the deletion's other rules apply here: excluded, repeated and vanished
// paths on a network volume count like the others.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.h"
#include "src/commands/app_handle.h"
#include "src/commands/volumes.h"

namespace pel_app_lib {

struct DeletePreview {
    uint64_t permanent_count = 0;                // received paths on a network volume
    std::vector<std::string> permanent_volumes;  // their distinct volume roots, first met first

    bool operator==(const DeletePreview&) const = default;
};

// {"permanentCount":n,"permanentVolumes":[...]}, without white space.
void serialize_delete_preview(const DeletePreview& preview, std::string& out);

// The preview of `paths` on the volumes of `mounts`, with a volume cache of its own.
DeletePreview delete_preview_job(std::span<const std::string> paths, const MountTable& mounts);
// The same on the host's mount table, read when the job starts.
DeletePreview delete_preview_job(std::span<const std::string> paths);

// The command body: reads `paths`, runs the job on a thread of its own and answers the preview's
// JSON; or the argument's error text, or "delete preview task: {e}" when the job did not finish.
pel_platform::Expected<std::string> delete_preview(AppHandle& app, const nlohmann::json& args);

}  // namespace pel_app_lib
