/*
 * Implements the rules the folder walk applies: extension sets, wildcard items, excluded folders,
 * path comparison and FILETIME conversion. Path comparison splits a path into a Components value
 * (a tagged prefix string, a root flag and views of the non-empty names), with win::split for
 * Windows texts and px::split for Posix ones, then compares the values with == or starts_with. The
 * views borrow from the text that was split, so that text must outlive the Components. The
 * host-flavour functions at the end choose the windows or posix namespace from host_is_windows at
 * compile time.
 */
#include "quillet_core/src/common/path_rules.h"

#include "platform/ascii.h"
#include "platform/extension.h"
#include "platform/files.h"
#include "platform/path_flavour.h"
#include "platform/path_text.h"
#include "platform/unicode_case.h"
#include "quillet_core/src/localizer_core.h"

#include <algorithm>

namespace quillet_core {
namespace {

constexpr bool host_is_windows = pel_platform::host_path_flavour == pel_platform::PathFlavour::windows;

using pel_platform::ascii_lower;
using pel_platform::ascii_upper;
using pel_platform::is_ascii_alpha;

// A path split for comparison: a tagged prefix ("" when none), whether it has a root, and its
// non-empty names.
struct Components {
    std::string prefix;
    bool root = false;
    std::vector<std::string_view> names;

    // Names compare as bytes with no case folding; among the Windows functions only
    // is_in_excluded_folder and is_excluded_item normalise the path first.
    bool operator==(const Components&) const = default;

    // Compares name by name: split("C:\a\b") is {disk:C, root, [a, b]} and split("c:/a/") is
    // {disk:C, root, [a]}, so the first starts with the second, while "C:\ab" does not start with
    // "C:\a".
    bool starts_with(const Components& other) const {
        return prefix == other.prefix && root == other.root && names.size() >= other.names.size() &&
               std::equal(other.names.begin(), other.names.end(), names.begin());
    }
};

// Skips each run of separators and pushes only non-empty names, so "a//b/" yields [a, b].
void split_names(std::string_view rest, bool (*is_sep)(char), std::vector<std::string_view>& names) {
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_sep(rest[i])) ++i;
        size_t j = i;
        while (j < rest.size() && !is_sep(rest[j])) ++j;
        if (j > i) names.push_back(rest.substr(i, j - i));
        i = j;
    }
}

namespace win {

bool any_sep(char c) { return c == '\\' || c == '/'; }
bool backslash(char c) { return c == '\\'; }

// Up to the next separator; returns the component and the length consumed (separator included).
std::string_view next_component(std::string_view s, bool verbatim, size_t& consumed) {
    for (size_t i = 0; i < s.size(); ++i) {
        // Verbatim paths take only a backslash as separator; a "/" stays part of the name.
        if (verbatim ? backslash(s[i]) : any_sep(s[i])) {
            consumed = i + 1;
            return s.substr(0, i);
        }
    }
    // With no separator the whole text is the component and consumed equals its length; callers
    // compare consumed with the component's size to tell whether a separator followed.
    consumed = s.size();
    return s;
}

// Components borrow the text they were split from.
Components split(std::string&&) = delete;

Components split(std::string_view p) {
    Components c;
    size_t prefix_len = 0;
    bool verbatim = false;
    bool implicit_root = false;
    // "\\?\" is verbatim, "\\.\" a device, anything else after two backslashes a server and share;
    // only other texts can get a drive prefix.
    if (p.starts_with("\\\\")) {
        std::string_view s = p.substr(2);
        size_t n1 = 0, n2 = 0;
        if (s.starts_with("?\\")) {
            verbatim = true;
            s = s.substr(2);
            if (s.starts_with("UNC\\")) {
                s = s.substr(4);
                const auto server = next_component(s, true, n1);
                const auto share = next_component(s.substr(n1), true, n2);
                c.prefix = "verbatim-unc:" + std::string(server) + "\\" + std::string(share);
                // 8 covers the "\\?\UNC\" text; the separator and share count only when a
                // separator followed the server. For "\\?\UNC\srv\sh\x" this is 8+3+1+2 = 14,
                // leaving "\x" as rest.
                prefix_len = 8 + server.size() + (n1 > server.size() ? 1 + share.size() : 0);
            } else {
                const auto name = next_component(s, true, n1);
                if (name.size() == 2 && name[1] == ':' && is_ascii_alpha(name[0])) {
                    c.prefix = std::string("verbatim-disk:") + ascii_upper(name[0]);
                } else {
                    c.prefix = "verbatim:" + std::string(name);
                }
                // 4 covers "\\?\"; "\\?\C:\d" gets the prefix verbatim-disk:C and the rest "\d".
                prefix_len = 4 + name.size();
            }
            // Prefixed forms count as rooted even with nothing after the prefix, so "\\?\C:" and
            // "\\?\C:\" split alike.
            implicit_root = true;
        } else if (s.starts_with(".\\")) {
            s = s.substr(2);
            const auto device = next_component(s, false, n1);
            c.prefix = "device:" + std::string(device);
            prefix_len = 4 + device.size();
            implicit_root = true;
        } else {
            const auto server = next_component(s, false, n1);
            const auto share = next_component(s.substr(n1), false, n2);
            // Both names are needed: "\\srv" alone gets no prefix and splits as a rooted path
            // whose only name is "srv".
            if (!server.empty() && !share.empty()) {
                c.prefix = "unc:" + std::string(server) + "\\" + std::string(share);
                // n1 already includes the separator after the server; for "\\srv\sh\x" this is
                // 2+4+2 = 8, leaving "\x".
                prefix_len = 2 + n1 + share.size();
                implicit_root = true;
            }
        }
    } else if (p.size() >= 2 && p[1] == ':' && is_ascii_alpha(p[0])) {
        // The tag upper-cases the letter, so "c:" and "C:" compare equal; "C:a" has no separator
        // after the drive and keeps root false.
        c.prefix = std::string("disk:") + ascii_upper(p[0]);
        prefix_len = 2;
    }
    const std::string_view rest = p.substr(prefix_len);
    c.root = implicit_root || (!rest.empty() && (verbatim ? backslash(rest[0]) : any_sep(rest[0])));
    split_names(rest, verbatim ? backslash : any_sep, c.names);
    return c;
}

}  // namespace win

namespace px {

bool slash(char c) { return c == '/'; }

Components split(std::string&&) = delete;

Components split(std::string_view p) {
    Components c;
    // Empty names are dropped, so "//a" and "/a" split alike.
    c.root = !p.empty() && p[0] == '/';
    split_names(p, slash, c.names);
    return c;
}

}  // namespace px

}  // namespace

// ---- Shared rules -----------------------------------------------------------------------------

bool has_allowed_extension(const ExtensionFilter& filter, std::string_view file_name) {
    // With both sets empty every name passes, even one without an extension.
    if (filter.allowed_extensions.empty() && filter.excluded_extensions.empty()) return true;
    // Here a leading dot starts an extension too: ".jpg" is a photo, "a." has the empty extension.
    const auto extension =
        pel_platform::file_extension(file_name, pel_platform::DotFiles::HaveExtension);
    // Once either set is present, a name without an extension fails, even when only
    // excluded_extensions is set.
    if (!extension) return false;
    // A name is bytes: only the extension has to be text to be compared, so "caf\xE9.jpg" is a
    // photo like any other.
    if (!pel_platform::is_valid_utf8(*extension)) return false;
    // ASCII text lower-cases the same way under the Unicode mapping, without decoding.
    const bool ascii = std::all_of(extension->begin(), extension->end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string lower =
        ascii ? ascii_lower(*extension) : pel_platform::unicode_to_lower(*extension);
    // A non-empty allowed set decides alone; the excluded set is consulted only otherwise.
    if (!filter.allowed_extensions.empty()) return filter.allowed_extensions.contains(lower);
    return !filter.excluded_extensions.contains(lower);
}

uint64_t file_modified_date(int64_t filetime, const std::filesystem::path& path,
                            std::vector<std::string>& warnings) {
    if (filetime >= unix_epoch_filetime) {
        // FILETIME counts 100 ns units, so a value of unix_epoch_filetime + 15000000000 gives 1500
        // seconds.
        return static_cast<uint64_t>(filetime - unix_epoch_filetime) / 10'000'000;
    }
    warnings.push_back(format_core_message("core_file_modified_before_epoch",
                                           {{"name", pel_platform::path_text(path)}}));
    return 0;
}

// The parts are placed with a mark and a cursor, each cursor taken from the mark of the step
// before and the length of the current part. That is not a plain wildcard match: parts may
// overlap ("ab*b" matches "ab"). A cursor past the end of the text finds nothing, and one inside
// a multi-byte character is searched from byte by byte.
bool excluded_item_matches(const ExcludedItem& item, std::string_view p) {
    const auto& parts = item.parts;
    // An item with no parts matches every path.
    if (parts.empty()) return true;
    // A cheap substring test runs before the positional one; any missing required part rejects the
    // path.
    for (const auto& required : item.required_parts) {
        if (p.find(required) == std::string_view::npos) return false;
    }
    const std::string_view expression = item.expression;
    // The first part is empty or required, so it occurs; an item built otherwise matches nothing.
    const size_t first = p.find(parts.front());
    if (first == std::string_view::npos) return false;
    // Without a leading star the first part must start the text, and without a trailing star the
    // last part must end it.
    if (!expression.starts_with('*') && first != 0) return false;
    if (!expression.ends_with('*') && !p.ends_with(parts.back())) return false;
    size_t mark = first;
    size_t cursor = 0;
    // For "ab*b" on "ab": the first part is at 0, "b" is found from cursor 0 at 1, so cursor
    // becomes 0+1 and mark 1+1; no parts remain and the match succeeds.
    for (size_t i = 1; i < parts.size(); ++i) {
        const size_t found = p.find(parts[i], cursor);  // npos when the cursor is past the end
        if (found == std::string_view::npos) return false;
        const size_t distance = found - cursor;
        cursor = mark + parts[i].size();
        mark = distance + cursor;
    }
    return true;
}

// ---- Windows flavour --------------------------------------------------------------------------

namespace windows {

std::string normalize_path_for_compare(std::string_view path) {
    if (!path.empty() && path[0] == '\\') return std::string(path);  // shares, device paths
    // Invalid UTF-8, an empty text or a first byte outside ASCII leaves the text as it is.
    if (!pel_platform::is_valid_utf8(path)) return std::string(path);
    if (path.empty() || static_cast<unsigned char>(path[0]) >= 0x80) return std::string(path);
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    const bool drive = out.size() >= 2 && out[1] == ':';
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = (i == 0 && drive) ? ascii_upper(out[i]) : ascii_lower(out[i]);
    }
    return out;
}

// Compares the raw texts without normalising them, so names that differ in case are different.
bool paths_equal(std::string_view a, std::string_view b) { return win::split(a) == win::split(b); }

bool path_starts_with(std::string_view path, std::string_view prefix) {
    return win::split(path).starts_with(win::split(prefix));
}

bool is_in_excluded_folder(const std::vector<std::string>& excluded, std::string_view path) {
    if (excluded.empty()) return false;
    // Only the path is normalised here; entries not already in comparison form will not match.
    const std::string normalized = normalize_path_for_compare(path);
    // The views in c point into normalized, which lives until the function returns.
    const Components c = win::split(normalized);
    return std::any_of(excluded.begin(), excluded.end(),
                       [&](const std::string& e) { return win::split(e) == c; });
}

bool is_excluded_item(const std::vector<ExcludedItem>& items, std::string_view path) {
    if (items.empty()) return false;
    const std::string p = pel_platform::utf8_lossy(normalize_path_for_compare(path));
    return std::any_of(items.begin(), items.end(),
                       [&](const ExcludedItem& item) { return excluded_item_matches(item, p); });
}

int64_t filetime_from_halves(uint32_t low, uint32_t high) {
    // Joins the 32-bit halves: high 0x1 and low 0x2 give 0x100000002. A high half with its top bit
    // set gives a negative value, which file_modified_date treats as before 1970.
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

}  // namespace windows

// ---- Posix flavour ----------------------------------------------------------------------------

namespace posix {

std::filesystem::path normalize_path_for_compare(const std::filesystem::path& path) { return path; }

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Splits the native bytes of each path, so case and every byte count.
    return px::split(a.native()) == px::split(b.native());
}

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix) {
    return px::split(path.native()).starts_with(px::split(prefix.native()));
}

bool is_in_excluded_folder(const std::vector<std::filesystem::path>& excluded,
                           const std::filesystem::path& path) {
    if (excluded.empty()) return false;
    const Components c = px::split(path.native());
    return std::any_of(excluded.begin(), excluded.end(),
                       [&](const std::filesystem::path& e) { return px::split(e.native()) == c; });
}

bool is_excluded_item(const std::vector<ExcludedItem>& items, const std::filesystem::path& path) {
    if (items.empty()) return false;
    // Wildcard items are matched against the path's text form.
    const std::string p = pel_platform::path_text(path);
    return std::any_of(items.begin(), items.end(),
                       [&](const ExcludedItem& item) { return excluded_item_matches(item, p); });
}

uint64_t file_modified_date(const struct timespec& modified, const std::filesystem::path& path,
                            std::vector<std::string>& warnings) {
    // Converts the stat time to a FILETIME so the same epoch rule and warning apply.
    return quillet_core::file_modified_date(
        pel_platform::files::filetime_from_unix(modified.tv_sec, modified.tv_nsec), path, warnings);
}

}  // namespace posix

// ---- Host flavour -----------------------------------------------------------------------------

namespace {

// The windows functions take path texts, so excluded paths are converted with string() on every
// call.
[[maybe_unused]] std::vector<std::string> texts_of(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const auto& p : paths) texts.push_back(p.string());
    return texts;
}

}  // namespace

std::filesystem::path normalize_path_for_compare(const std::filesystem::path& path) {
    // These are not templates, so both branches must compile on every host even though only one
    // runs.
    if constexpr (host_is_windows) {
        return std::filesystem::path(windows::normalize_path_for_compare(path.string()));
    } else {
        return posix::normalize_path_for_compare(path);
    }
}

bool paths_equal_for_compare(const std::filesystem::path& a, const std::filesystem::path& b) {
    if constexpr (host_is_windows) {
        return windows::paths_equal(a.string(), b.string());
    } else {
        return posix::paths_equal(a, b);
    }
}

bool path_starts_with_for_compare(const std::filesystem::path& path,
                                  const std::filesystem::path& prefix) {
    if constexpr (host_is_windows) {
        return windows::path_starts_with(path.string(), prefix.string());
    } else {
        return posix::path_starts_with(path, prefix);
    }
}

bool is_in_excluded_folder(const std::vector<std::filesystem::path>& excluded,
                           const std::filesystem::path& path) {
    if constexpr (host_is_windows) {
        return windows::is_in_excluded_folder(texts_of(excluded), path.string());
    } else {
        return posix::is_in_excluded_folder(excluded, path);
    }
}

bool is_excluded_item(const std::vector<ExcludedItem>& items, const std::filesystem::path& path) {
    if constexpr (host_is_windows) {
        return windows::is_excluded_item(items, path.string());
    } else {
        return posix::is_excluded_item(items, path);
    }
}

}  // namespace quillet_core
