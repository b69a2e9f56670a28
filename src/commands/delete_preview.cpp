#include "src/commands/delete_preview.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/commands/blocking_job.h"
#include "src/commands/json_writer.h"
#include "src/commands/paths_argument.h"

namespace pel_app_lib {
namespace {

void add_once(std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// The looks of a preview that run at once at most: a share answers several requests together.
constexpr size_t kAtOnce = 8;

// Runs `look(i)` for every i below `count`, kAtOnce at a time, and returns once all did.
void each_at_once(size_t count, const std::function<void(size_t)>& look) {
    std::atomic<size_t> next{0};
    const auto take = [&] {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) look(i);
    };
    std::vector<std::thread> helpers;
    for (size_t n = 1; n < std::min(count, kAtOnce); ++n) {
        try {
            helpers.emplace_back(take);
        } catch (const std::system_error&) {
            break;  // fewer at once
        }
    }
    take();
    for (std::thread& helper : helpers) helper.join();
}

// One folder of the received paths, as its look found it.
struct FolderLook {
    std::filesystem::path sample;  // a received path in it
    std::string volume;            // the root its text lies under by the mount table
    enum class Kind { Local, Network, Unanswered } kind = Kind::Local;
    std::string root;  // for Network
};

}  // namespace

void serialize_delete_preview(const DeletePreview& preview, std::string& out) {
    out += "{\"permanentCount\":";
    append_json_uint(preview.permanent_count, out);
    out += ",\"permanentVolumes\":";
    append_json_strings(preview.permanent_volumes, out);
    out += ",\"unansweredCount\":";
    append_json_uint(preview.unanswered_count, out);
    out += ",\"unansweredVolumes\":";
    append_json_strings(preview.unanswered_volumes, out);
    out += "}";
}

DeletePreview delete_preview_job(std::span<const std::string> paths, const MountTable& mounts,
                                 const PreviewLooks& looks) {
    // Each folder once, first met first; a relative path lies on no volume the preview knows.
    std::vector<FolderLook> folders;
    std::vector<std::optional<size_t>> folder_of_path;
    folder_of_path.reserve(paths.size());
    {
        std::unordered_map<std::string, size_t> by_text;
        for (const std::string& text : paths) {
            const std::filesystem::path path(text);
            const auto volume = volume_root(path, mounts);
            if (!volume) {
                folder_of_path.emplace_back();
                continue;
            }
            const auto [at, fresh] = by_text.try_emplace(path.parent_path().native(), folders.size());
            if (fresh) folders.push_back({path, *volume, FolderLook::Kind::Local, {}});
            folder_of_path.emplace_back(at->second);
        }
    }

    // What the looks found of each volume root, handed to the next: a share is judged once.
    std::mutex mutex;
    std::unordered_map<std::string, bool> answers;
    const auto look_at = [&](FolderLook& folder) {
        struct Judged {
            std::optional<VolumeCache> cache;
            std::optional<std::string> root;
        };
        auto judged = std::make_shared<Judged>();
        judged->cache.emplace(mounts);
        {
            const std::lock_guard lock(mutex);
            judged->cache->answers() = answers;
        }
        const bool answered = looks.room.run(
            [judged, path = folder.sample] { judged->root = network_volume_root(path, *judged->cache); },
            folder.volume, looks.bound, looks.closing);
        if (!answered) {
            folder.kind = FolderLook::Kind::Unanswered;
            return;
        }
        if (judged->root) {
            folder.kind = FolderLook::Kind::Network;
            folder.root = std::move(*judged->root);
        }
        const std::lock_guard lock(mutex);
        for (const auto& [root, network] : judged->cache->answers()) answers.emplace(root, network);
    };

    // Each volume's first folder alone: a volume that does not answer is asked once, and its other
    // folders are then refused at once by the room.
    std::vector<size_t> first, rest;
    {
        std::unordered_map<std::string_view, bool> met;
        for (size_t i = 0; i < folders.size(); ++i)
            (met.try_emplace(folders[i].volume, true).second ? first : rest).push_back(i);
    }
    each_at_once(first.size(), [&](size_t i) { look_at(folders[first[i]]); });
    each_at_once(rest.size(), [&](size_t i) { look_at(folders[rest[i]]); });

    DeletePreview preview;
    for (const std::optional<size_t>& at : folder_of_path) {
        if (!at) continue;
        const FolderLook& folder = folders[*at];
        switch (folder.kind) {
            case FolderLook::Kind::Local: break;
            case FolderLook::Kind::Network:
                ++preview.permanent_count;
                add_once(preview.permanent_volumes, folder.root);
                break;
            case FolderLook::Kind::Unanswered:
                ++preview.unanswered_count;
                add_once(preview.unanswered_volumes, folder.volume);
                break;
        }
    }
    return preview;
}

DeletePreview delete_preview_job(std::span<const std::string> paths, const MountTable& mounts) {
    pel_platform::BoundedRoom room;
    const std::atomic<bool> never{false};
    return delete_preview_job(paths, mounts, PreviewLooks{room, std::chrono::seconds(10), never});
}

DeletePreview delete_preview_job(std::span<const std::string> paths) {
    return delete_preview_job(paths, parse_mount_table(read_host_mount_table()));
}

pel_platform::Expected<std::string> delete_preview(AppHandle&, Deletions& deletions, const nlohmann::json& args,
                                                   std::chrono::milliseconds bound) {
    auto paths = read_paths_argument(args, "delete_preview");
    if (!paths) return pel_platform::unexpected(std::move(paths).error());
    const PreviewLooks looks{deletions.room(), bound, deletions.closing_flag()};
    auto preview = run_blocking_job(
        [&] { return delete_preview_job(*paths, parse_mount_table(read_host_mount_table()), looks); });
    if (!preview) return pel_platform::unexpected("delete preview task: " + preview.error());
    std::string out;
    serialize_delete_preview(*preview, out);
    return out;
}

}  // namespace pel_app_lib
