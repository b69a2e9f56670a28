#include "src/engine/path_rules.h"

#include "platform/path_text.h"

#include <algorithm>
#include <array>
#include <string>

namespace pel_app_lib {
namespace {

constexpr std::array<std::string_view, 36> kPhotoExtensions = {
    // image
    "jpg", "jpeg", "png", "bmp", "gif", "tif", "tiff", "webp", "heic", "heif", "hif",
    // camera RAW
    "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2", "pef", "srw", "dng",
    "raw", "rwl", "iiq", "3fr", "fff", "mrw", "dcr", "kdc", "mos", "erf", "x3f"};

constexpr std::array<std::string_view, 16> kVideoExtensions = {
    "mp4", "mov", "avi", "mkv", "wmv", "flv", "m4v", "mpg", "mpeg", "3gp", "vob", "ogv", "mts", "m2ts",
    "ts", "webm"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

bool is_photo_extension(std::string_view lower_case_extension) {
    return contains(kPhotoExtensions, lower_case_extension);
}

bool is_video_extension(std::string_view lower_case_extension) {
    return contains(kVideoExtensions, lower_case_extension);
}

std::optional<std::string_view> path_extension(const std::filesystem::path& path) {
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    const size_t slash = text.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    // A view into the caller's path.
    return name.substr(dot + 1);
}

bool is_image_extension(const std::filesystem::path& path) {
    const auto ext = path_extension(path);
    if (!ext || !pel_platform::is_valid_utf8(*ext)) return false;
    return is_photo_extension(ascii_lower(*ext));
}

}  // namespace pel_app_lib
