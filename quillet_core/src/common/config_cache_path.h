// The core's configuration and cache folders: found once per process (environment override,
// else a folder under the user's application-data folders), created when missing, and kept in a
// slot that is written once and then read without a lock from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet_core {

struct ConfigCachePath {
    std::filesystem::path config_folder;
    std::filesystem::path cache_folder;

    bool operator==(const ConfigCachePath&) const = default;
};

// ConfigCachePath { config_folder: "...", cache_folder: "..." }
std::string debug_text(const ConfigCachePath& folders);

struct ConfigCacheTexts {
    std::vector<std::string> messages;
    std::vector<std::string> warnings;
};

// Resolves and creates both folders and fills the slot; a second call ends the process.
ConfigCacheTexts set_config_cache_path(std::string_view app_name);

// A copy of the recorded folders, or nothing when none could be determined. Ends the process when
// called before set_config_cache_path.
std::optional<ConfigCachePath> get_config_cache_path();

// What set_config_cache_path would record, without touching the slot (the folders are created).
struct ResolvedConfigCachePath {
    ConfigCacheTexts texts;
    std::optional<ConfigCachePath> folders;
};
ResolvedConfigCachePath resolve_config_cache_path(std::string_view app_name);

// `value` is the trimmed variable text; `kind` is "Config" or "Cache".
std::optional<std::filesystem::path> resolve_folder_override(
    std::string_view value, std::optional<std::filesystem::path> default_folder,
    std::string_view kind, std::vector<std::string>& warnings);

struct ProjectFolders {
    std::filesystem::path cache_folder;
    std::filesystem::path config_folder;
};

// <local app data>/Tollbeck/<app>/cache and <roaming app data>/Tollbeck/<app>/config, or nothing
// when either known folder is missing.
std::optional<ProjectFolders> default_project_folders(std::string_view app_name);

// Strips leading and trailing Unicode White_Space.
std::string_view trim_unicode_white_space(std::string_view text);

namespace windows {

// Drops the verbatim prefix \\?\ of a canonical drive path when the path means the same without
// it; anything else comes back unchanged. Works on UTF-8 text, counting UTF-16 units.
std::string simplify_verbatim_path(std::string_view canonical);

}  // namespace windows

}  // namespace quillet_core
