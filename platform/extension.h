// The extension of a file name. A Linux name is bytes, so an extension is bytes too: whatever
// follows the name's last dot, valid UTF-8 or not; a caller that needs text checks it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pel_platform {

enum class DotFiles : uint8_t {
    // A leading dot hides a file rather than starting an extension: ".heic", "." and ".." have none.
    NoExtension,
    // The text after the last dot counts wherever that dot is: ".jpg" has "jpg", ".." has "".
    HaveExtension,
};

// The bytes after the last dot of a file name (the last component of a path, not the whole
// path), as they are; the empty text when the name ends in its last dot ("a."). Nothing when the
// name has no dot, nor, under DotFiles::NoExtension, when its last dot is its first byte or the
// name is "..".
std::optional<std::string_view> file_extension(std::string_view file_name,
                                               DotFiles dot_files = DotFiles::NoExtension);

// The extension of a path's last component (dot files have none), its ASCII letters lower-cased
// and its other bytes as they are. A path that ends in a separator has no last component.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

}  // namespace pel_platform
