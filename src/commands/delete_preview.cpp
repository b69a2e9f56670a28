#include "src/commands/delete_preview.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "src/commands/blocking_job.h"
#include "src/commands/json_writer.h"
#include "src/commands/paths_argument.h"

namespace pel_app_lib {

void serialize_delete_preview(const DeletePreview& preview, std::string& out) {
    out += "{\"permanentCount\":";
    append_json_uint(preview.permanent_count, out);
    out += ",\"permanentVolumes\":[";
    for (size_t i = 0; i < preview.permanent_volumes.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json_string(preview.permanent_volumes[i], out);
    }
    out += "]}";
}

DeletePreview delete_preview_job(std::span<const std::string> paths, const MountTable& mounts) {
    VolumeCache volumes(mounts);
    DeletePreview preview;
    for (const std::string& path : paths) {
        auto root = network_volume_root(path, volumes);
        if (!root) continue;
        ++preview.permanent_count;
        auto& list = preview.permanent_volumes;
        if (std::find(list.begin(), list.end(), *root) == list.end()) list.push_back(std::move(*root));
    }
    return preview;
}

DeletePreview delete_preview_job(std::span<const std::string> paths) {
    return delete_preview_job(paths, parse_mount_table(read_host_mount_table()));
}

pel_platform::Expected<std::string> delete_preview(AppHandle&, const nlohmann::json& args) {
    auto paths = read_paths_argument(args, "delete_preview");
    if (!paths) return pel_platform::unexpected(std::move(paths).error());
    auto preview = run_blocking_job([&paths] { return delete_preview_job(*paths); });
    if (!preview) return pel_platform::unexpected("delete preview task: " + preview.error());
    std::string out;
    serialize_delete_preview(*preview, out);
    return out;
}

}  // namespace pel_app_lib
