/*
 * Finds the user's known folders from the environment. Each one uses its XDG variable when that
 * holds an absolute path, else HOME with a fixed suffix, and otherwise gives none.
 */
#include "platform/folders.h"

#include <cstdlib>

namespace pel_platform::folders {

namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset value, an empty one, or one not starting with '/' (such as "~/x") counts as absent.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// A relative XDG value is ignored, as the base-directory rules ask.
std::optional<std::filesystem::path> xdg_or_home(const char* variable, const char* home_suffix) {
    if (auto xdg = absolute_variable(variable)) return xdg;
    // A relative or missing HOME also leaves the folder unknown.
    if (auto home = absolute_variable("HOME")) return *home / home_suffix;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data() {
    return xdg_or_home("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_app_data() {
    return xdg_or_home("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> home_trash() {
    auto data = local_app_data();
    if (!data) return std::nullopt;
    return *data / "Trash";
}

std::optional<std::filesystem::path> app_cache_folder(std::string_view identifier) {
    auto base = xdg_or_home("XDG_CACHE_HOME", ".cache");
    if (!base) return std::nullopt;
    // The identifier becomes one more component: XDG_CACHE_HOME=/var/c with "app" gives
    // /var/c/app.
    return *base / std::filesystem::path(std::string(identifier));
}

}  // namespace pel_platform::folders
