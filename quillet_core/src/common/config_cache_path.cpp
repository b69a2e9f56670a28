#include "quillet_core/src/common/config_cache_path.h"

#include "platform/ascii.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/path_flavour.h"
#include "platform/path_text.h"
#include "platform/utf8.h"
#include "quillet_core/src/localizer_core.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace quillet_core {

namespace {

constexpr std::string_view kTarget = "quillet_core::common::config_cache_path";

// A fixed list of code points that the trimming removes; any other code point, or an invalid
// sequence, stops the trim.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable, or one whose value is not valid UTF-8, yields empty text, which
    // resolve_folder_override treats as no override.
    if (value == nullptr || !pel_platform::is_valid_utf8(value)) return {};
    return std::string(trim_unicode_white_space(value));
}

bool folder_metadata_readable(const std::filesystem::path& path) {
    // A successful stat that follows links is what counts as present here; the kind of entry is
    // not checked.
    return pel_platform::files::stat_path(path, true).has_value();
}

// A posix canonical path has no verbatim prefix to drop.
std::filesystem::path simplify_canonical(const std::filesystem::path& canonical) {
    if constexpr (pel_platform::host_path_flavour == pel_platform::PathFlavour::windows) {
        return std::filesystem::path(windows::simplify_verbatim_path(canonical.string()));
    }
    return canonical;
}

void ensure_folder(const std::filesystem::path& folder, std::string_view key,
                   std::vector<std::string>& warnings) {
    // A folder that can already be stat'ed is left alone. A failed creation only adds a localized
    // warning, so startup goes on.
    if (folder_metadata_readable(folder)) return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        warnings.push_back(format_core_message(
            key, {{"folder", pel_platform::path_text(folder)},
                  {"reason", pel_platform::files::os_error_text(error.value())}}));
    }
}

// The slot: nullptr while unset, then a value that never changes and is never freed.
std::atomic<const std::optional<ConfigCachePath>*> g_slot{nullptr};

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
    size_t begin = 0;
    // Forward pass: stops at the first invalid sequence or the first code point that is not white
    // space.
    while (begin < text.size()) {
        const auto sequence = pel_platform::decode_utf8(text, begin);
        if (!sequence.valid || !is_white_space(sequence.code_point)) break;
        begin += sequence.length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto sequence = pel_platform::decode_utf8(text, start);
        if (!sequence.valid || sequence.length != end - start || !is_white_space(sequence.code_point)) break;
        end = start;
    }
    // The result is a view into the caller's text, so that text must outlive it; text made only of
    // white space gives an empty view.
    return text.substr(begin, end - begin);
}

std::string debug_text(const ConfigCachePath& folders) {
    return "ConfigCachePath { config_folder: \"" + pel_platform::path_text(folders.config_folder) +
           "\", cache_folder: \"" + pel_platform::path_text(folders.cache_folder) + "\" }";
}

std::optional<ProjectFolders> default_project_folders(std::string_view app_name) {
    const std::filesystem::path project =
        std::filesystem::path("Tollbeck") / std::filesystem::path(std::string(app_name));
    const auto local = pel_platform::folders::local_app_data();
    const auto roaming = pel_platform::folders::roaming_app_data();
    // Both known folders are required; if either is missing, neither folder gets a default.
    if (!local || !roaming) return std::nullopt;
    // Cache goes under local data and config under roaming data, matching the field order of
    // ProjectFolders.
    return ProjectFolders{*local / project / "cache", *roaming / project / "config"};
}

std::optional<std::filesystem::path> resolve_folder_override(
    std::string_view value, std::optional<std::filesystem::path> default_folder,
    std::string_view kind, std::vector<std::string>& warnings) {
    // Built first because every warning below names the default, or <not available> when there is
    // none.
    const std::string default_text =
        default_folder ? pel_platform::path_text(*default_folder) : std::string("<not available>");
    // Empty text means no override, and the default comes back as it is.
    if (value.empty()) return default_folder;

    const std::filesystem::path path{std::string(value)};
    std::error_code ignored;
    // Creation is tried and its error ignored; the stat checks below decide whether the folder is
    // usable.
    std::filesystem::create_directories(path, ignored);

    const std::string shown = pel_platform::path_text(path);
    if (!folder_metadata_readable(path)) {
        warnings.push_back(std::string(kind) + " folder \"" + shown +
                           "\" does not exist, using default folder \"" + default_text + "\"");
        return default_folder;
    }
    const auto stat = pel_platform::files::stat_path(path, true);
    // A path that exists but is not a directory falls back to the default with a warning.
    if (!stat || stat->kind != pel_platform::files::EntryKind::Directory) {
        warnings.push_back(std::string(kind) + " folder \"" + shown +
                           "\" is not a directory, using default folder \"" + default_text + "\"");
        return default_folder;
    }
    const auto canonical = pel_platform::files::canonical_path(path);
    if (!canonical) {
        warnings.push_back("Cannot canonicalize " + pel_platform::ascii_lower(kind) + " folder \"" +
                           std::string(value) + "\", using default folder \"" + default_text + "\"");
        return default_folder;
    }
    // The result is canonical, and on Windows its verbatim prefix is dropped where
    // simplify_verbatim_path allows it.
    return simplify_canonical(*canonical);
}

ResolvedConfigCachePath resolve_config_cache_path(std::string_view app_name) {
    ResolvedConfigCachePath result;
    auto& texts = result.texts;
    const std::string config_text = environment_text("QUILLET_CONFIG_PATH");
    const std::string cache_text = environment_text("QUILLET_CACHE_PATH");

    const auto defaults = default_project_folders(app_name);
    // Each folder falls back on its own, so an unusable config override can still pair with a
    // custom cache folder.
    auto config_folder = resolve_folder_override(
        config_text, defaults ? std::optional(defaults->config_folder) : std::nullopt, "Config",
        texts.warnings);
    auto cache_folder = resolve_folder_override(
        cache_text, defaults ? std::optional(defaults->cache_folder) : std::nullopt, "Cache",
        texts.warnings);

    // Folders are created and recorded only when both are known. Otherwise folders stays empty and
    // one localized warning explains why.
    if (config_folder && cache_folder) {
        texts.messages.push_back("Config folder set to \"" + pel_platform::path_text(*config_folder) +
                                 "\" and cache folder set to \"" +
                                 pel_platform::path_text(*cache_folder) + "\"");
        ensure_folder(*config_folder, "core_cannot_create_config_folder", texts.warnings);
        ensure_folder(*cache_folder, "core_cannot_create_cache_folder", texts.warnings);
        result.folders = ConfigCachePath{std::move(*config_folder), std::move(*cache_folder)};
    } else {
        texts.warnings.push_back(format_core_message("core_cannot_set_config_cache_path"));
    }
    return result;
}

ConfigCacheTexts set_config_cache_path(std::string_view app_name) {
    // Resolution, including folder creation, runs before the slot is tried, so a second call still
    // touches the file system before the process ends.
    ResolvedConfigCachePath resolved = resolve_config_cache_path(app_name);
    // The slot holds a pointer to an optional, so a run in which no folders could be found still
    // counts as set.
    auto* value = new std::optional<ConfigCachePath>(std::move(resolved.folders));
    const std::optional<ConfigCachePath>* expected = nullptr;
    // The exchange succeeds only from nullptr, so only the first call installs its value. The
    // release half publishes the fully built optional to readers.
    if (!g_slot.compare_exchange_strong(expected, value, std::memory_order_acq_rel)) {
        delete value;
        pel_platform::fatal("Cannot set config/cache path twice", kTarget);
    }
    return std::move(resolved.texts);
}

std::optional<ConfigCachePath> get_config_cache_path() {
    // Acquire pairs with the release in set_config_cache_path, so a pointer that is not null
    // always shows a complete value.
    const auto* value = g_slot.load(std::memory_order_acquire);
    if (value == nullptr) {
        pel_platform::fatal("Cannot fail if set_config_cache_path was called before", kTarget);
    }
    // Returns a copy; the stored value never changes after it is installed.
    return *value;
}

namespace windows {

namespace {

bool is_reserved_device_name(std::string_view name) {
    // The stem is the name before its last dot, with trailing spaces and dots removed: COM3.log
    // gives COM3, which is reserved.
    const size_t point = name.rfind('.');
    std::string_view stem = point == std::string_view::npos ? name : name.substr(0, point);
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
    const std::string upper = pel_platform::ascii_upper(stem);
    if (upper == "AUX" || upper == "NUL" || upper == "PRN" || upper == "CON") return true;
    // Only COM or LPT followed by a single digit from 1 to 9 counts, so COM0 and COM10 pass.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// UTF-16 length of valid UTF-8, or nothing when the text is not valid.
std::optional<size_t> utf16_length(std::string_view text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        const auto sequence = pel_platform::decode_utf8(text, i);
        if (!sequence.valid) return std::nullopt;
        // Code points from U+10000 up take a surrogate pair: a four-byte emoji counts 2 units and
        // an ASCII letter counts 1.
        units += sequence.code_point >= 0x10000 ? 2 : 1;
        i += sequence.length;
    }
    return units;
}

bool is_plain_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    const auto units = utf16_length(name);
    // A component of 256 or more UTF-16 units is refused, as is text that is not valid UTF-8.
    if (!units || *units >= 256) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20) return false;
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) return false;
    }
    // A trailing space or dot would be stripped by normal path handling without the prefix, so the
    // name would point elsewhere.
    if (name.back() == ' ' || name.back() == '.') return false;
    return !is_reserved_device_name(name);
}

}  // namespace

std::string simplify_verbatim_path(std::string_view canonical) {
    const std::string original(canonical);
    if (!canonical.starts_with("\\\\?\\") || canonical.size() < 7) return original;
    const char drive = canonical[4];
    if (!pel_platform::is_ascii_alpha(drive) || canonical[5] != ':' || canonical[6] != '\\') return original;
    const auto total = utf16_length(canonical);
    // The length of the whole text, prefix included, is counted and must not exceed 260 UTF-16
    // units.
    if (!total || *total > 260) return original;

    std::string_view rest = canonical.substr(7);
    while (!rest.empty()) {
        const size_t slash = rest.find('\\');
        const std::string_view name = rest.substr(0, slash);
        if (!is_plain_component(name)) return original;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
        if (rest.empty()) return original;  // a trailing separator leaves an empty component
    }
    return original.substr(4);
}

}  // namespace windows

}  // namespace quillet_core
