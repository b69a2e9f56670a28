// Inspection of the paths the user picked or dropped: for each one that exists, whether it is a
// folder, the name to show, its size and whether a file fits the scan's file scope. The page adds
// what it receives to its sources and never looks at the file system itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.h"
#include "src/commands/wire_records.h"

namespace pel_app_lib {

struct PathInfo {
    std::string path;  // exactly as received
    std::string name;  // display text
    bool is_dir = false;
    uint64_t size = 0;       // 0 for a folder
    bool supported = false;  // a file whose extension fits the scope; never a folder

    bool operator==(const PathInfo&) const = default;
};

// Every path in turn; the paths that cannot be inspected are left out, nothing else is: no
// sorting, merging or removal of repeats.
std::vector<PathInfo> inspect_job(std::span<const std::string> paths, FileScope scope);

using InspectJob = std::function<std::vector<PathInfo>(std::span<const std::string>, FileScope)>;

// The body of `inspect_paths`: `paths` (an array of strings, required), then `fileScope` (a
// FileScope; absent or null mean "photos"). Answers one PathInfo per path that could be inspected,
// in the order received, or the argument error text, or "inspect task: {e}" when the job did not
// end normally. `job` is inspect_job but in tests.
pel_platform::Expected<std::vector<PathInfo>> inspect_paths(const nlohmann::json& args,
                                                            const InspectJob& job = inspect_job);

// One path, links followed: a link to a folder is a folder. None when the path cannot be read
// (missing, refused, malformed) or names a FIFO, socket or device, which a scan never opens.
std::optional<PathInfo> inspect_path(std::string_view path, FileScope scope);

// The answer's JSON: an array of {path, name, isDir, size, supported}, without white space.
void serialize_path_infos(std::span<const PathInfo> infos, std::string& out);

// The name shown for a path: its last component, passing over trailing separators and "."
// components; the whole path text when the last component is no plain name (a root, or "..").
namespace windows {
// Drive ("C:"), share ("\\server\share") and verbatim ("\\?\...", "\\.\...") prefixes are no
// names; "\" and "/" both separate, but for "\" alone after a verbatim prefix.
std::string path_display_name(std::string_view path);
}  // namespace windows

namespace posix {
// "/" separates; the name is the component's display text (U+FFFD for bytes that are no UTF-8).
std::string path_display_name(const std::filesystem::path& path);
}  // namespace posix

// The host's rule.
std::string path_display_name(const std::filesystem::path& path);

}  // namespace pel_app_lib
