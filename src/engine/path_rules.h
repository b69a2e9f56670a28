// The path rules every part of the back end applies: which files a scan may touch and when two
// paths name the same file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pel_app_lib {

// The photo extensions: 11 image and 25 camera RAW, lower case, without the dot.
bool is_photo_extension(std::string_view lower_case_extension);
bool is_video_extension(std::string_view lower_case_extension);

// The text after the last dot of the path's last component, unless that dot is its first
// character; none for a path that ends in ".." or has no last component. "photo." has the
// empty extension. The extension is returned as it stands (not lower-cased).
std::optional<std::string_view> path_extension(const std::filesystem::path& path);

// True when the path's extension, in ASCII lower case, is a photo extension. An extension that
// is not valid UTF-8 matches nothing.
bool is_image_extension(const std::filesystem::path& path);

}  // namespace pel_app_lib
