#include "src/engine/path_rules.h"

#include <fmt/format.h>

#include "platform/aside_name.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/path_flavour.h"
#include "platform/ascii.h"
#include "platform/extension.h"
#include "platform/path_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace pel_app_lib {
namespace {

constexpr bool host_is_windows = pel_platform::host_path_flavour == pel_platform::PathFlavour::windows;

constexpr std::array<std::string_view, 36> kPhotoExtensions = {
    // image
    "jpg", "jpeg", "png", "bmp", "gif", "tif", "tiff", "webp", "heic", "heif", "hif",
    // camera RAW
    "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2", "pef", "srw", "dng",
    "raw", "rwl", "iiq", "3fr", "fff", "mrw", "dcr", "kdc", "mos", "erf", "x3f"};

constexpr std::array<std::string_view, 16> kVideoExtensions = {
    "mp4", "mov", "avi", "mkv", "wmv", "flv", "m4v", "mpg", "mpeg", "3gp", "vob", "ogv", "mts", "m2ts",
    "ts", "webm"};

// Lower case, with the separators of the flavour; a fragment without a closing separator matches
// every folder whose name begins with it.
constexpr std::array<std::string_view, 10> kWindowsFragments = {
    "\\windows\\",       "\\program files\\",   "\\program files (x86)\\", "\\programdata\\",
    "\\appdata\\",       "\\$recycle.bin\\",    "\\system volume information\\",
    "\\$windows.~",      "\\node_modules\\",    "\\.git\\"};

// The posix flavour reads the wrapped text one component at a time: a fragment "/name/" is a
// component equal to name, a fragment "/name" without its closing "/" a component that begins
// with it. Lower case.
constexpr std::array<std::string_view, 14> kPosixExcludedNames = {
    // The Windows folders, as they stand on a mounted Windows volume.
    "windows", "program files", "program files (x86)", "programdata", "appdata", "$recycle.bin",
    "system volume information", "node_modules", ".git",
    // Caches, settings, the trash and lost+found.
    ".cache", ".config", ".local", ".trash", "lost+found"};

// Windows's upgrade folders; a volume's own trash, ".Trash-1000".
constexpr std::array<std::string_view, 2> kPosixExcludedNamePrefixes = {"$windows.~", ".trash-"};

// The system's own top folders: only a first component counts.
constexpr std::array<std::string_view, 16> kPosixSystemRoots = {
    "proc", "sys", "dev", "run", "boot", "usr", "etc", "var",
    "bin", "sbin", "lib", "lib32", "lib64", "libx32", "opt", "snap"};

// Below a system top folder, but where some distributions keep removable disks and homes.
struct RootException {
    std::string_view first;
    std::string_view second;
};
constexpr std::array<RootException, 2> kPosixRootExceptions = {{{"run", "media"}, {"var", "home"}}};

// The desktop's own network mounts: /run/user/<uid>/gvfs and below.
bool is_gvfs_path(std::string_view first, std::string_view second, std::string_view third, std::string_view fourth);

bool is_gvfs_path(std::string_view first, std::string_view second, std::string_view third, std::string_view fourth) {
    const auto lower_equals = [](std::string_view text, std::string_view lower) {
        return text.size() == lower.size() &&
               std::equal(text.begin(), text.end(), lower.begin(),
                          [](char a, char b) { return pel_platform::ascii_lower(a) == b; });
    };
    const bool uid = !third.empty() && std::all_of(third.begin(), third.end(), [](char c) { return c >= '0' && c <= '9'; });
    return lower_equals(first, "run") && lower_equals(second, "user") && uid && lower_equals(fourth, "gvfs");
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

using pel_platform::ascii_lower;

// `text` in ASCII lower case equals `lower`.
bool equals_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != lower[i]) return false;
    return true;
}

bool starts_with_lower(std::string_view text, std::string_view lower) {
    return text.size() >= lower.size() && equals_lower(text.substr(0, lower.size()), lower);
}

template <size_t N>
bool equals_any_lower(std::string_view text, const std::array<std::string_view, N>& names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return equals_lower(text, n); });
}

std::optional<std::string_view> name_extension(std::string_view name) {
    return pel_platform::file_extension(name);
}

// The extension in ASCII lower case; none when there is none or it is no UTF-8 (it then matches
// nothing). Ours are short, so the copy stays within the string's own buffer.
std::optional<std::string> lower_extension(std::optional<std::string_view> ext) {
    if (!ext || !pel_platform::is_valid_utf8(*ext)) return std::nullopt;
    return ascii_lower(*ext);
}

bool extension_in_scope(std::optional<std::string_view> ext, FileScope scope) {
    switch (scope) {
        case FileScope::Photos: {
            const auto lower = lower_extension(ext);
            return lower && is_photo_extension(*lower);
        }
        case FileScope::PhotosVideo: {
            const auto lower = lower_extension(ext);
            return lower && (is_photo_extension(*lower) || is_video_extension(*lower));
        }
        case FileScope::All:
            return true;
    }
    return false;
}

// The text in ASCII lower case with "\" for every "/", no backslash at either end, and one
// backslash put before and after it.
std::string wrapped_lower_windows(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    while (begin < end && is_separator(text[begin])) ++begin;
    while (end > begin && is_separator(text[end - 1])) --end;
    std::string out;
    out.reserve(end - begin + 2);
    out.push_back('\\');
    for (size_t i = begin; i < end; ++i) out.push_back(text[i] == '/' ? '\\' : ascii_lower(text[i]));
    out.push_back('\\');
    return out;
}

template <size_t N>
bool holds_any(std::string_view text, const std::array<std::string_view, N>& fragments) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](std::string_view f) { return text.find(f) != std::string_view::npos; });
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
    // Trailing separators and "." components are not components of their own.
    for (;;) {
        while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
        if (text.size() >= 2 && text.ends_with("/.")) {
            text.remove_suffix(1);
            continue;
        }
        break;
    }
    const size_t slash = text.rfind('/');
    return name_extension(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

bool is_image_extension(const std::filesystem::path& path) {
    return extension_in_scope(path_extension(path), FileScope::Photos);
}

bool matches_file_scope(const std::filesystem::path& path, FileScope scope) {
    return extension_in_scope(path_extension(path), scope);
}

bool name_matches_file_scope(std::string_view file_name, FileScope scope) {
    return extension_in_scope(name_extension(file_name), scope);
}

// ---- Windows flavour --------------------------------------------------------------------------

namespace windows {

bool is_excluded_path(std::string_view path) {
    const std::string wrapped = wrapped_lower_windows(path);
    if (holds_any(wrapped, kWindowsFragments)) return true;
    // A file a delete left aside, under a name of ours (lower case already).
    std::string aside = "\\";
    aside.append(pel_platform::kAsideNamePrefix);
    return wrapped.find(aside) != std::string::npos;
}

bool is_excluded_entry(std::string_view folder, std::string_view name) {
    std::string path(folder);
    path.push_back('\\');
    path.append(name);
    return is_excluded_path(path);
}

std::string path_key_of_final_path(std::string_view final_path) {
    return ascii_lower(final_path);
}

void assign_child_path_key(std::string& key, std::string_view folder_key, std::string_view name) {
    key.assign(folder_key);
    if (!key.ends_with('\\')) key.push_back('\\');
    for (char c : name) key.push_back(ascii_lower(c));
}

std::string fallback_path_key(std::string_view path) {
    std::string key(path);
    for (char& c : key) c = c == '/' ? '\\' : ascii_lower(c);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

}  // namespace windows

// ---- Posix flavour ----------------------------------------------------------------------------

namespace posix {

namespace {

bool is_excluded_component(std::string_view component) {
    return equals_any_lower(component, kPosixExcludedNames) ||
           std::any_of(kPosixExcludedNamePrefixes.begin(), kPosixExcludedNamePrefixes.end(),
                       [&](std::string_view p) { return starts_with_lower(component, p); }) ||
           pel_platform::is_aside_name(component);
}

// The names of a path, "." and empty ones left out. ".." stays a name: what it leads to is the
// file system's to say (the name before it may be a link).
std::vector<std::string_view> lexical_names(std::string_view path) {
    std::vector<std::string_view> names;
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view name = path.substr(at, slash - at);
        if (!name.empty() && name != ".") names.push_back(name);
        at = slash + 1;
    }
    return names;
}

// `folder` (a folder's text whose last name is "trash" in some case) is the home Trash, which
// is where $XDG_DATA_HOME puts it and need not lie below an excluded ".local": the same text
// (bytes, as the Trash is named), or the same folder reached another way (a link, a bind mount,
// other letter case on a volume that folds it). Rare enough to ask the file system.
bool is_home_trash(std::string_view folder) {
    const auto home = pel_platform::folders::home_trash();
    if (!home) return false;
    const std::string_view home_text = home->native();
    if (folder.starts_with('/') == home_text.starts_with('/') && lexical_names(folder) == lexical_names(home_text))
        return true;
    struct stat here {}, trash {};
    return ::stat(std::string(folder).c_str(), &here) == 0 && S_ISDIR(here.st_mode) &&
           ::stat(home->c_str(), &trash) == 0 && here.st_dev == trash.st_dev && here.st_ino == trash.st_ino;
}

// The text without the "/" at its ends: what the wrapping puts between its two "/".
std::string_view inner_text(std::string_view path) {
    size_t begin = 0;
    size_t end = path.size();
    while (begin < end && path[begin] == '/') ++begin;
    while (end > begin && path[end - 1] == '/') --end;
    return path.substr(begin, end - begin);
}

}  // namespace

// Read in place, one component of the wrapped text at a time (those between two consecutive
// "/", the empty ones too).
bool is_excluded_path(std::string_view path) {
    const std::string_view inner = inner_text(path);
    std::string_view leading[4];  // the first four components; empty where there are fewer
    for (size_t at = 0, index = 0;; ++index) {
        const size_t slash = inner.find('/', at);
        const std::string_view component =
            inner.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (is_excluded_component(component)) return true;
        // The folder up to here (the text from the path's start) may be the home Trash.
        if (equals_lower(component, "trash") &&
            is_home_trash(path.substr(0, size_t(component.data() + component.size() - path.data()))))
            return true;
        if (index < 4) leading[index] = component;
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    const std::string_view first = leading[0];
    const std::string_view second = leading[1];
    if (!equals_any_lower(first, kPosixSystemRoots)) return false;
    if (is_gvfs_path(first, second, leading[2], leading[3])) return false;
    return std::none_of(kPosixRootExceptions.begin(), kPosixRootExceptions.end(), [&](const RootException& e) {
        return equals_lower(first, e.first) && equals_lower(second, e.second);
    });
}

bool is_excluded_entry(std::string_view folder, std::string_view name) {
    if (is_excluded_component(name)) return true;
    if (equals_lower(name, "trash")) {
        std::string path(folder);
        if (!path.empty() && path.back() != '/') path.push_back('/');
        path.append(name);
        if (is_home_trash(path)) return true;
    }
    // The system-folder rule reads the first two components only; below them the folder's own
    // answer (not excluded) holds for its entries.
    if (inner_text(folder).find('/') != std::string_view::npos) return false;
    std::string path(folder);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(name);
    return is_excluded_path(path);
}

std::string fallback_path_key(const std::filesystem::path& path) {
    std::string key = path.native();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

std::optional<std::string> folder_key(const std::filesystem::path& folder) {
    const auto st = pel_platform::files::stat_path(folder, /*follow_links=*/true);
    if (!st || st->kind != pel_platform::files::EntryKind::Directory) return std::nullopt;
    // No path holds a NUL byte, so no text a key falls back to can equal this.
    return fmt::format("{}{:x}:{:x}", '\0', st->device, st->inode);
}

std::optional<std::string> resolved_path_key(const std::filesystem::path& path) {
    auto resolved = pel_platform::files::canonical_path(path);
    if (!resolved) return std::nullopt;
    if (!resolved->has_filename()) return folder_key(*resolved);  // the root
    auto key = folder_key(resolved->parent_path());
    if (!key) return std::nullopt;
    key->push_back('/');
    key->append(resolved->filename().native());
    return key;
}

std::string path_key(const std::filesystem::path& path) {
    auto resolved = resolved_path_key(path);
    return resolved ? std::move(*resolved) : fallback_path_key(path);
}

void assign_child_path_key(std::string& key, std::string_view folder_key, std::string_view name) {
    key.assign(folder_key);
    if (!key.ends_with('/')) key.push_back('/');
    key.append(name);
}

}  // namespace posix

// ---- Host flavour -----------------------------------------------------------------------------

bool is_excluded_path(const std::filesystem::path& path) {
    if constexpr (host_is_windows) {
        return windows::is_excluded_path(path.string());
    } else {
        return posix::is_excluded_path(path.native());
    }
}

bool is_excluded_entry(std::string_view folder, std::string_view name) {
    if constexpr (host_is_windows) {
        return windows::is_excluded_entry(folder, name);
    } else {
        return posix::is_excluded_entry(folder, name);
    }
}

std::optional<std::string> resolved_path_key(const std::filesystem::path& path) {
    if constexpr (host_is_windows) {
        const auto final_path = pel_platform::files::canonical_path(path);
        if (!final_path) return std::nullopt;
        return windows::path_key_of_final_path(final_path->string());
    } else {
        return posix::resolved_path_key(path);
    }
}

std::optional<std::string> folder_key(const std::filesystem::path& folder) {
    if constexpr (host_is_windows) {
        return resolved_path_key(folder);
    } else {
        return posix::folder_key(folder);
    }
}

std::string fallback_path_key(const std::filesystem::path& path) {
    if constexpr (host_is_windows) {
        return windows::fallback_path_key(path.string());
    } else {
        return posix::fallback_path_key(path);
    }
}

std::string path_key(const std::filesystem::path& path) {
    auto resolved = resolved_path_key(path);
    return resolved ? std::move(*resolved) : fallback_path_key(path);
}

void assign_child_path_key(std::string& key, std::string_view folder_key, std::string_view name) {
    if constexpr (host_is_windows) {
        windows::assign_child_path_key(key, folder_key, name);
    } else {
        posix::assign_child_path_key(key, folder_key, name);
    }
}

std::string child_path_key(std::string_view folder_key, std::string_view name) {
    std::string key;
    assign_child_path_key(key, folder_key, name);
    return key;
}

// ---- One scan's keys ------------------------------------------------------------------------

std::optional<std::string> EntryKeys::folder_key_at(std::string_view canonical, const std::filesystem::path& folder) {
    if constexpr (host_is_windows) {
        return pel_app_lib::folder_key(folder);
    } else {
        {
            std::lock_guard lock(mutex_);
            if (const auto known = identities_.find(std::string(canonical)); known != identities_.end())
                return known->second;
        }
        auto key = posix::folder_key(folder);
        if (!key) return std::nullopt;
        std::lock_guard lock(mutex_);
        // Another thread may have taken it meanwhile: the first one stays.
        return identities_.try_emplace(std::string(canonical), std::move(*key)).first->second;
    }
}

std::optional<std::string> EntryKeys::folder_key(const std::filesystem::path& folder) {
    if constexpr (host_is_windows) {
        return pel_app_lib::folder_key(folder);
    } else {
        const auto resolved = pel_platform::files::canonical_path(folder);
        if (!resolved) return std::nullopt;
        return folder_key_at(resolved->native(), *resolved);
    }
}

std::optional<std::string> EntryKeys::resolved_path_key(const std::filesystem::path& path) {
    if constexpr (host_is_windows) {
        return pel_app_lib::resolved_path_key(path);
    } else {
        const auto resolved = pel_platform::files::canonical_path(path);
        if (!resolved) return std::nullopt;
        if (!resolved->has_filename()) return folder_key_at(resolved->native(), *resolved);  // the root
        const std::filesystem::path parent = resolved->parent_path();
        auto key = folder_key_at(parent.native(), parent);
        if (!key) return std::nullopt;
        key->push_back('/');
        key->append(resolved->filename().native());
        return key;
    }
}

std::string EntryKeys::path_key(const std::filesystem::path& path) {
    auto resolved = resolved_path_key(path);
    return resolved ? std::move(*resolved) : fallback_path_key(path);
}

std::string EntryKeys::source_key(const std::filesystem::path& path) {
    if (auto folder = folder_key(path)) return std::move(*folder);
    return path_key(path);
}

}  // namespace pel_app_lib
