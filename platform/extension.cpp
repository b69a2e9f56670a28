/*
 * Finds the extension after a file name's last dot, and the lower-cased extension of a path's last
 * component.
 */
#include "platform/extension.h"

#include "platform/ascii.h"

namespace pel_platform {

std::optional<std::string_view> file_extension(std::string_view file_name, DotFiles dot_files) {
    const size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    // A dot at byte 0 starts no extension: ".heic" has none, "a.heic" has "heic".
    if (dot_files == DotFiles::NoExtension && (dot == 0 || file_name == "..")) return std::nullopt;
    return file_name.substr(dot + 1);
}

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    const auto extension = file_extension(name.native());
    if (!extension) return std::nullopt;
    return ascii_lower(*extension);
}

}  // namespace pel_platform
