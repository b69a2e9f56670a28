// The user's known folders, mapped to the XDG base directories. A folder is known only when its
// variable, or else HOME, gives an absolute path.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pel_platform::folders {

// $XDG_CONFIG_HOME, else $HOME/.config: the roaming application-data folder.
std::optional<std::filesystem::path> roaming_app_data();

// $XDG_DATA_HOME, else $HOME/.local/share: the local application-data folder.
std::optional<std::filesystem::path> local_app_data();

// The home Trash: local_app_data()/Trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash).
std::optional<std::filesystem::path> home_trash();

// $XDG_CACHE_HOME/<identifier>, else $HOME/.cache/<identifier>: the application cache folder.
std::optional<std::filesystem::path> app_cache_folder(std::string_view identifier);

}  // namespace pel_platform::folders
