/*
 * Turns the paths the user picked or dropped into PathInfo records for the page. inspect_paths
 * reads the JSON arguments and runs the job on a blocking thread; the job is inspect_job by
 * default. inspect_job calls inspect_path for each path. inspect_path stats the path, filters by
 * file kind, and fills in the display name through path_display_name. path_display_name picks the
 * Windows or POSIX rule by the host's path flavour, and both rest on last_plain_name.
 * serialize_path_infos writes the answer as compact JSON.
 */
#include "src/commands/path_info.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/path_flavour.h"
#include "platform/path_text.h"
#include "src/commands/arg_errors.h"
#include "src/commands/blocking_job.h"
#include "src/commands/json_writer.h"
#include "src/commands/wire_format.h"
#include "src/engine/path_rules.h"

namespace pel_app_lib {

namespace fs = std::filesystem;
using nlohmann::json;
using pel_platform::Expected;
using pel_platform::unexpected;

namespace {

constexpr std::string_view kCommand = "inspect_paths";

// The last component of `rest` that is a name, passing over empty and "." components; empty
// when there is none or the last one is "..".
template <class IsSeparator>
std::string_view last_plain_name(std::string_view rest, IsSeparator is_separator) {
    std::string_view last;
    size_t at = 0;
    // The loop runs through at == size, so a trailing separator yields one final empty component,
    // which is passed over. For example, "a/b/./" gives "b", "a/../b" gives "b", and "a/.." gives
    // empty.
    while (at <= rest.size()) {
        size_t end = at;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        const std::string_view component = rest.substr(at, end - at);
        if (!component.empty() && component != ".") last = component;
        at = end + 1;
    }
    // A final ".." is no name, so the answer is empty and the caller falls back to the whole path
    // text.
    return last == ".." ? std::string_view() : last;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

namespace windows {

std::string path_display_name(std::string_view path) {
    const auto any_separator = [](char c) { return c == '\\' || c == '/'; };
    const auto backslash = [](char c) { return c == '\\'; };
    // The end of the component that starts at `from`, under the given separators.
    const auto component_end = [&](size_t from, auto is_separator) {
        while (from < path.size() && !is_separator(path[from])) ++from;
        return from;
    };

    // `prefix` is the length of the leading part that holds no name; the name is searched only
    // after it.
    size_t prefix = 0;
    bool verbatim = false;
    if (path.starts_with("\\\\?\\")) {
        verbatim = true;
        const std::string_view rest = path.substr(4);
        if (rest.starts_with("UNC\\")) {
            // 8 is the length of "\\?\UNC\". For "\\?\UNC\srv\sh\a.jpg" the server ends at 11 and
            // the share at 14, which leaves "\a.jpg".
            const size_t server = component_end(8, backslash);
            prefix = server < path.size() ? component_end(server + 1, backslash) : server;
        } else if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') {
            // "\\?\C:" is 6 characters long.
            prefix = 6;
        } else {
            // For any other verbatim form, the prefix runs to the first backslash after the
            // 4-character "\\?\".
            prefix = component_end(4, backslash);
        }
    } else if (path.starts_with("\\\\.\\")) {
        // After "\\.\", the device name ends at the next separator of either kind.
        prefix = component_end(4, any_separator);
    } else if (path.size() >= 2 && any_separator(path[0]) && any_separator(path[1])) {
        // A share such as "\\server\share" or "//server/share": the prefix covers the server and
        // the share components.
        const size_t server = component_end(2, any_separator);
        prefix = server < path.size() ? component_end(server + 1, any_separator) : server;
    } else if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        // A drive letter alone is 2 characters, so "C:foo" gives the name "foo".
        prefix = 2;
    }

    const std::string_view rest = path.substr(prefix);
    const std::string_view name =
        verbatim ? last_plain_name(rest, backslash) : last_plain_name(rest, any_separator);
    // An empty name falls back to the whole path, so "C:\" is shown as "C:\".
    return std::string(name.empty() ? path : name);
}

}  // namespace windows

namespace posix {

std::string path_display_name(const fs::path& path) {
    const std::string& text = path.native();
    // For example, "/photos/" gives "photos", while "/" gives empty, and the whole path is then
    // shown.
    const std::string_view name = last_plain_name(text, [](char c) { return c == '/'; });
    return pel_platform::path_text(name.empty() ? path : fs::path(std::string(name)));
}

}  // namespace posix

std::string path_display_name(const fs::path& path) {
    // if constexpr compiles only the host's branch; the Windows rule works on the path's narrow
    // text.
    if constexpr (pel_platform::host_path_flavour == pel_platform::PathFlavour::windows)
        return windows::path_display_name(path.string());
    else
        return posix::path_display_name(path);
}

std::optional<PathInfo> inspect_path(std::string_view path, FileScope scope) {
    // A NUL would end the name the system sees early and inspect another path.
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    const fs::path p{std::string(path)};

    // stat follows links. ELOOP means the link chain cannot be resolved, and lstat then describes
    // the link itself, which the S_ISLNK test below lets through.
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        // A link that exists but cannot be followed is described as itself.
        if (errno != ELOOP || ::lstat(p.c_str(), &st) != 0) return std::nullopt;
    }
    const bool is_dir = S_ISDIR(st.st_mode);
    // Anything other than a folder, a regular file or such an unresolved link is refused.
    if (!is_dir && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return std::nullopt;

    PathInfo info;
    info.path = std::string(path);
    info.name = path_display_name(p);
    info.is_dir = is_dir;
    // Folders keep the size 0 and supported false that PathInfo starts with.
    if (!is_dir) {
        info.size = uint64_t(st.st_size);
        info.supported = matches_file_scope(p, scope);
    }
    return info;
}

std::vector<PathInfo> inspect_job(std::span<const std::string> paths, FileScope scope) {
    std::vector<PathInfo> infos;
    infos.reserve(paths.size());
    // Paths keep the order they were received in; a path that cannot be inspected is dropped
    // without an error.
    for (const std::string& path : paths)
        if (auto info = inspect_path(path, scope)) infos.push_back(std::move(*info));
    return infos;
}

Expected<std::vector<PathInfo>> inspect_paths(const json& args, const InspectJob& job) {
    // get_ptr gives null when `args` is not an object, and every key then counts as missing.
    const auto* object = args.get_ptr<const json::object_t*>();
    const auto argument = [object](std::string_view key) -> const json* {
        if (object == nullptr) return nullptr;
        const auto found = object->find(key);
        return found == object->end() ? nullptr : &found->second;
    };

    const json* paths_value = argument("paths");
    if (paths_value == nullptr)
        return unexpected(invalid_args_text("paths", kCommand, missing_key_reason(kCommand, "paths")));
    auto paths = read_text_list(*paths_value);
    if (!paths) return unexpected(invalid_args_text("paths", kCommand, paths.error()));

    FileScope scope = FileScope::Photos;
    // A null fileScope is treated like an absent one, so the scope stays Photos.
    if (const json* scope_value = argument("fileScope"); scope_value != nullptr && !scope_value->is_null()) {
        auto read = read_file_scope(*scope_value);
        if (!read) return unexpected(invalid_args_text("fileScope", kCommand, read.error()));
        scope = *read;
    }

    // The paths are moved into the lambda, so the job owns its copy on the other thread. An
    // outcome error means the job did not end normally.
    auto outcome = run_blocking_job([&job, paths = std::move(*paths), scope] { return job(paths, scope); });
    if (!outcome) return unexpected("inspect task: " + outcome.error());
    return std::move(*outcome);
}

// The fields are written in a fixed order with no white space; an empty span writes "[]".
void serialize_path_infos(std::span<const PathInfo> infos, std::string& out) {
    out.push_back('[');
    for (size_t i = 0; i < infos.size(); ++i) {
        const PathInfo& info = infos[i];
        if (i > 0) out.push_back(',');
        out += "{\"path\":";
        append_json_string(info.path, out);
        out += ",\"name\":";
        append_json_string(info.name, out);
        out += ",\"isDir\":";
        append_json_bool(info.is_dir, out);
        out += ",\"size\":";
        append_json_uint(info.size, out);
        out += ",\"supported\":";
        append_json_bool(info.supported, out);
        out.push_back('}');
    }
    out.push_back(']');
}

}  // namespace pel_app_lib
