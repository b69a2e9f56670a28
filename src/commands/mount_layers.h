// Two paths that the mount table shows to be one file: an overlay shows the files of its layers
// under its own mount point, so a file of the lower layer and the same name in the overlay are
// one file until the overlay copies it up, and removing the layer's file takes it from the
// overlay too.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace pel_app_lib {

struct OverlayMount {
    std::filesystem::path mount_point;
    std::vector<std::filesystem::path> layers;  // the upper folder, then the lower ones
};

// The overlay mounts of /proc/self/mountinfo text, their folders from the super options
// (upperdir, lowerdir and the layers added one at a time), octal escapes undone.
std::vector<OverlayMount> parse_overlay_mounts(std::string_view mountinfo);

// Whether one of the absolute paths lies in an overlay mount and the other at the same place in
// one of that overlay's layers. Compared as written, each made lexically normal.
bool one_file_by_layers(const std::filesystem::path& a, const std::filesystem::path& b,
                        const std::vector<OverlayMount>& overlays);

}  // namespace pel_app_lib
