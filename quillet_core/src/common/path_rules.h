// The rules the folder walk applies to every file and folder it meets: extension sets, the
// comparison form of a path, excluded folders, files and wildcard items, and the conversion of a
// last-write time. Every rule is a pure function, safe to call from many pool workers at once
// over shared, unchanging sets.
//
// Two flavours stand side by side: `windows` works on path texts with the Windows rules (drive
// letters, shares, verbatim prefixes, ASCII case folding); `posix` has Linux semantics. The
// unqualified functions use the host's flavour (platform/path_flavour.h).
#pragma once

#include "quillet_core/src/common/ordered_set.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillet_core {

struct ExtensionFilter {
    // Lower case, without the dot. When not empty, a file must have one of these.
    OrderedSet<std::string> allowed_extensions;
    // Lower case, without the dot; consulted only when `allowed_extensions` is empty.
    OrderedSet<std::string> excluded_extensions;

    bool operator==(const ExtensionFilter&) const = default;
};

// A wildcard pattern; "*" stands for any run of characters.
struct ExcludedItem {
    std::string expression;
    std::vector<std::string> parts;           // pieces of `expression` between its stars
    std::vector<std::string> required_parts;  // must all occur before the finer test runs

    bool operator==(const ExcludedItem&) const = default;
};

// The FILETIME of 1970-01-01 00:00:00 UTC.
inline constexpr int64_t unix_epoch_filetime = 116444736000000000;

// Name passes the extension sets (the last component of a path, not the whole path). Only the
// extension must be valid UTF-8; the rest of the name may be any bytes.
bool has_allowed_extension(const ExtensionFilter& filter, std::string_view file_name);

// Whole seconds since 1970 of a FILETIME (100-ns intervals since 1601, as a signed value), or 0
// when it lies before 1970; then "core_file_modified_before_epoch" naming the path is appended
// to `warnings`.
uint64_t file_modified_date(int64_t filetime, const std::filesystem::path& path,
                            std::vector<std::string>& warnings);

// Matching of the comparison form of a path text against wildcard items (byte offsets).
bool excluded_item_matches(const ExcludedItem& item, std::string_view comparison_text);

namespace windows {

// Path texts are UTF-8; an invalid sequence stands for an unpaired surrogate.
std::string normalize_path_for_compare(std::string_view path);

// Component by component: drive or share prefix, root, then each name; repeated and trailing
// separators do not count.
bool paths_equal(std::string_view a, std::string_view b);
// `path` equals `prefix` or lies inside it.
bool path_starts_with(std::string_view path, std::string_view prefix);

// `excluded` entries are already in comparison form.
bool is_in_excluded_folder(const std::vector<std::string>& excluded, std::string_view path);
bool is_excluded_item(const std::vector<ExcludedItem>& items, std::string_view path);

int64_t filetime_from_halves(uint32_t low, uint32_t high);

}  // namespace windows

namespace posix {

// The path unchanged: Linux names are case-sensitive and "/" is the only separator.
std::filesystem::path normalize_path_for_compare(const std::filesystem::path& path);

// Root, then each name; repeated and trailing "/" do not count.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

bool is_in_excluded_folder(const std::vector<std::filesystem::path>& excluded,
                           const std::filesystem::path& path);
bool is_excluded_item(const std::vector<ExcludedItem>& items, const std::filesystem::path& path);

// The same rule as above, from the modification time of struct stat.
uint64_t file_modified_date(const struct timespec& modified, const std::filesystem::path& path,
                            std::vector<std::string>& warnings);

}  // namespace posix

// ---- Host flavour -----------------------------------------------------------------------------

std::filesystem::path normalize_path_for_compare(const std::filesystem::path& path);
bool paths_equal_for_compare(const std::filesystem::path& a, const std::filesystem::path& b);
// `path` equals `prefix` or lies inside it, compared component by component.
bool path_starts_with_for_compare(const std::filesystem::path& path,
                                  const std::filesystem::path& prefix);
// `excluded` holds paths in comparison form (the walk passes `excluded_folders` or
// `excluded_files`).
bool is_in_excluded_folder(const std::vector<std::filesystem::path>& excluded,
                           const std::filesystem::path& path);
bool is_excluded_item(const std::vector<ExcludedItem>& items, const std::filesystem::path& path);

}  // namespace quillet_core
