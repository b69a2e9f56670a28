/*
 * Parses mountinfo text into overlay mounts with their layer folders, then decides whether two
 * paths name one file through such an overlay. parse_overlay_mounts keeps each overlay entry that
 * has super options. It splits those options on commas and takes the upperdir values first, then
 * the lowerdir, lowerdir+ and datadir+ values. Each value is split on unescaped colons, unescaped,
 * and made lexically normal. one_file_by_layers normalises both paths and, for each overlay and in
 * both directions, asks whether the part of one path below the mount point, joined onto any layer,
 * equals the other path.
 */
#include "src/commands/mount_layers.h"

#include "platform/volume_kinds.h"

#include <optional>
#include <string>

namespace pel_app_lib {
namespace {

// The table's octal escapes ("\040" for a space) undone, and a backslash before any other
// character (a colon escaped in a layer list) dropped.
std::string unescaped(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash as the last character has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const auto octal = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '7'; };
        // Exactly three octal digits are required. For "\04x" the else branch runs instead: it
        // drops the backslash and keeps "0", and the loop then copies "4x".
        if (octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            // For example, "\040" gives 0*64 + 4*8 + 0 = 32, which is a space.
            out.push_back(char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(text[++i]);
        }
    }
    return out;
}

// When `escapable` is set, the character after a backslash never separates, and the backslash
// stays in the part for unescaped to drop: "a\:b:c" gives "a\:b" and "c". Adjacent separators give
// empty parts, so "a::b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view text, char separator, bool escapable) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The loop runs through i == size so that the last part is pushed too; empty text gives a
    // single empty part.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && escapable && text[i] == '\\') {
            ++i;
            continue;
        }
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Parts are appended in list order, so the layers keep the order the option gives them.
void add_layers(std::string_view list, std::vector<std::filesystem::path>& layers) {
    // "::" sets the data-only layers apart: an empty part, no folder.
    for (std::string_view part : split(list, ':', true))
        if (!part.empty()) layers.emplace_back(unescaped(part));
}

// The path below `root`, component by component; none when it is not below it.
std::optional<std::filesystem::path> below(const std::filesystem::path& path, const std::filesystem::path& root) {
    // Each component of `root` must equal the path's component at the same position. For example,
    // path /m/a/b with root /m gives a/b, and a path equal to the root gives an empty rest.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return std::nullopt;
    }
    std::filesystem::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    return rest;
}

bool reached_through(const std::filesystem::path& in_overlay, const std::filesystem::path& in_layer,
                     const OverlayMount& overlay) {
    const auto rest = below(in_overlay, overlay.mount_point);
    // An empty rest means the path is the mount point itself, and a mount point is never taken as
    // one file with a layer folder.
    if (!rest || rest->empty()) return false;
    for (const std::filesystem::path& layer : overlay.layers)
        if ((layer / *rest).lexically_normal() == in_layer) return true;
    return false;
}

}  // namespace

std::vector<OverlayMount> parse_overlay_mounts(std::string_view mountinfo) {
    std::vector<OverlayMount> overlays;
    for (const pel_platform::MountEntry& mount : pel_platform::parse_mountinfo(mountinfo)) {
        // Only overlay entries that have super options can name layer folders.
        if (mount.fs_type != "overlay" || mount.super_options.empty()) continue;
        OverlayMount overlay{std::filesystem::path(mount.mount_point).lexically_normal(), {}};
        std::vector<std::filesystem::path> upper, lower;
        // Commas are not escapable here; only the colons inside a layer list are.
        for (std::string_view option : split(mount.super_options, ',', false)) {
            const size_t equals = option.find('=');
            // Options without '=' carry no folder and are skipped.
            if (equals == std::string_view::npos) continue;
            const std::string_view key = option.substr(0, equals), value = option.substr(equals + 1);
            if (key == "upperdir") add_layers(value, upper);
            if (key == "lowerdir" || key == "lowerdir+" || key == "datadir+") add_layers(value, lower);
        }
        for (auto* list : {&upper, &lower})
            for (std::filesystem::path& layer : *list) overlay.layers.push_back(layer.lexically_normal());
        // An overlay whose options named no layer folder is left out.
        if (!overlay.layers.empty()) overlays.push_back(std::move(overlay));
    }
    return overlays;
}

bool one_file_by_layers(const std::filesystem::path& a, const std::filesystem::path& b,
                        const std::vector<OverlayMount>& overlays) {
    if (overlays.empty()) return false;
    const std::filesystem::path one = a.lexically_normal(), other = b.lexically_normal();
    for (const OverlayMount& overlay : overlays)
        if (reached_through(one, other, overlay) || reached_through(other, one, overlay)) return true;
    return false;
}

}  // namespace pel_app_lib
