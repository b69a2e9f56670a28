/*
 * Validates the path and extension lists of a similar-image search and puts them into a fixed
 * shape before any walk. Two rule sets tell how paths compare. The host rules ask the real file
 * system and compare paths name by name with '/' as the only separator. The Windows rules take a
 * kind lookup and a final-path lookup and compare through the windows:: text helpers.
 * set_included_paths sorts the given paths into files and folders. prepare_search_paths then
 * cancels the lists against each other and narrows the extensions. Both write into the record
 * borrowed through SearchPathsState, and a refusal stops prepare_search_paths at once.
 */
#include "quillet_core/src/tools/similar_images/search_paths.h"

#include "platform/files.h"
#include "platform/path_text.h"
#include "quillet_core/src/localizer_core.h"
#include "quillet_core/src/tools/similar_images/extensions.h"

#include <algorithm>
#include <string_view>

namespace quillet_core {
namespace {

namespace fs = std::filesystem;

// A path as its root flag and its names; repeated separators, a trailing separator and "."
// do not count.
struct NameKey {
    bool root = false;
    std::vector<std::string_view> names;
};

// The views in the key point into `text`, so a key must not outlive that string. For example,
// "//a/./b/" gives a rooted key with names {a, b}, and "a//b" gives an unrooted key with the same
// names. A ".." stays a name.
NameKey name_key(std::string_view text, bool backslash_too) {
    auto is_sep = [&](char c) { return c == '/' || (backslash_too && c == '\\'); };
    NameKey key;
    // Root is decided from the first character, before the loop skips any separators.
    key.root = !text.empty() && is_sep(text[0]);
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_sep(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && !is_sep(text[j])) ++j;
        const std::string_view name = text.substr(i, j - i);
        // Empty names (from repeated or trailing separators) and "." are dropped, so "a/" and
        // "a/." give the same key as "a".
        if (!name.empty() && name != ".") key.names.push_back(name);
        i = j;
    }
    return key;
}

// Rooted paths first, then names compared as unsigned bytes, a prefix before the longer path.
bool key_less(const NameKey& a, const NameKey& b) {
    // A rooted key sorts before an unrooted one whatever their names.
    if (a.root != b.root) return a.root;
    // The names compare by string_view order, which compares char as unsigned bytes. So "/p/B.jpg"
    // comes before "/p/a.jpg" (0x42 < 0x61), and {a} comes before {a, b}.
    return std::lexicographical_compare(a.names.begin(), a.names.end(), b.names.begin(),
                                        b.names.end());
}

bool key_equal(const NameKey& a, const NameKey& b) {
    return a.root == b.root && a.names == b.names;
}

// Links are followed, so a link to a folder counts as Folder. A FIFO, device or socket is Other,
// and a failed stat is Missing.
PathKind host_kind(const fs::path& path) {
    const auto stat = pel_platform::files::stat_path(path, /*follow_links=*/true);
    if (!stat) return PathKind::Missing;
    switch (stat->kind) {
        case pel_platform::files::EntryKind::Directory: return PathKind::Folder;
        case pel_platform::files::EntryKind::Regular: return PathKind::File;
        default: return PathKind::Other;
    }
}

using Rules = SearchPathRules;

// A stable sort keeps the given order among paths the rules count as equal. Because of that,
// sort_unique keeps the first of them.
void sort_list(PathList& list, const Rules& rules) {
    std::stable_sort(list.begin(), list.end(), rules.less);
}

void sort_unique(PathList& list, const Rules& rules) {
    sort_list(list, rules);
    // std::unique drops only adjacent equal paths, so the sort beforehand is needed for every
    // duplicate to go.
    list.erase(std::unique(list.begin(), list.end(), rules.equal), list.end());
}

template <class Pred>
void remove_if(PathList& list, Pred pred) {
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

bool starts_with_any(const fs::path& path, const PathList& prefixes, const Rules& rules) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const fs::path& p) { return rules.starts_with(path, p); });
}

bool equals_any(const fs::path& path, const PathList& others, const Rules& rules) {
    return std::any_of(others.begin(), others.end(),
                       [&](const fs::path& p) { return rules.equal(path, p); });
}

// Folders lying inside another folder of the same list (the list as it was).
void remove_nested(PathList& list, const Rules& rules) {
    // The copy fixes which folders count as containers for the whole pass. For example, with {/a,
    // /a/b, /a/b/c}, /a/b/c is still tested against /a/b even though /a/b is removed in the same
    // pass.
    const PathList before = list;
    remove_if(list, [&](const fs::path& folder) {
        return std::any_of(before.begin(), before.end(), [&](const fs::path& other) {
            // The equality test keeps a folder from counting as nested in itself or in an equal
            // spelling of itself.
            return !rules.equal(folder, other) && rules.starts_with(folder, other);
        });
    });
}

bool lists_equal(const PathList& a, const PathList& b, const Rules& rules) {
    // The size check comes first because this std::equal overload reads as many elements of b as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), rules.equal);
}

// Sets the critical text and replaces any earlier one. Callers `return refuse(...)` so that the
// step ends right there.
void refuse(ToolMessages& messages, std::string_view key, const MessageArgs& args = {}) {
    messages.critical = format_core_message(key, args);
}

// Builds a new set with the kept elements, in the input set's own iteration order.
OrderedSet<std::string> keep_only(const OrderedSet<std::string>& set,
                                  const std::function<bool(const std::string&)>& keep) {
    OrderedSet<std::string> out;
    for (const std::string& e : set)
        if (keep(e)) out.insert(e);
    return out;
}

}  // namespace

// Only a drive shape passes. "\\?\C:\Pics" gives "C:\Pics", while "\\?\UNC\host\share" gives
// nothing because 'N' follows the first character instead of ':'.
std::optional<std::string> strip_verbatim_drive_prefix(std::string_view final_path) {
    if (!final_path.starts_with("\\\\?\\")) return std::nullopt;
    const std::string_view rest = final_path.substr(4);
    // one character, then ":"
    if (rest.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(rest[0]);
    // The length of the first UTF-8 character comes from its lead byte: below 0x80 one byte, 0xF0
    // and up four, 0xE0 and up three, otherwise two.
    std::size_t char_len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // There must be at least one byte after the character, and it must be ':'. "\\?\C" gives
    // nothing, and "\\?\C:" gives "C:".
    if (rest.size() <= char_len || rest[char_len] != ':') return std::nullopt;
    return std::string(rest);
}

SearchPathRules host_search_path_rules() {
    Rules rules;
    rules.kind = host_kind;
    // When the platform cannot give a canonical form, the path is kept unchanged rather than
    // dropped.
    rules.canonical = [](const fs::path& path) {
        auto canonical = pel_platform::files::canonical_path(path);
        return canonical ? *canonical : path;
    };
    rules.comparison_form = [](const fs::path& p) { return normalize_path_for_compare(p); };
    rules.less = [](const fs::path& a, const fs::path& b) {
        return key_less(name_key(a.native(), false), name_key(b.native(), false));
    };
    rules.equal = [](const fs::path& a, const fs::path& b) {
        return key_equal(name_key(a.native(), false), name_key(b.native(), false));
    };
    rules.starts_with = [](const fs::path& path, const fs::path& prefix) {
        return path_starts_with_for_compare(path, prefix);
    };
    return rules;
}

// Both lookups are taken from the caller, so these rules never touch the host file system
// themselves.
SearchPathRules windows_search_path_rules(
    std::function<PathKind(const fs::path&)> kind,
    std::function<std::optional<std::string>(const fs::path&)> final_path) {
    Rules rules;
    rules.kind = std::move(kind);
    // A final path that is not of drive shape, or no final path at all, leaves the path unchanged.
    rules.canonical = [final_path = std::move(final_path)](const fs::path& path) {
        if (const auto final_text = final_path(path))
            if (auto stripped = strip_verbatim_drive_prefix(*final_text)) return fs::path(*stripped);
        return path;
    };
    rules.comparison_form = [](const fs::path& p) {
        return fs::path(windows::normalize_path_for_compare(p.string()));
    };
    // Order treats '/' and '\\' alike as separators. Equality and starts-with go to the windows::
    // text helpers.
    rules.less = [](const fs::path& a, const fs::path& b) {
        return key_less(name_key(a.native(), true), name_key(b.native(), true));
    };
    rules.equal = [](const fs::path& a, const fs::path& b) {
        return windows::paths_equal(a.string(), b.string());
    };
    rules.starts_with = [](const fs::path& path, const fs::path& prefix) {
        return windows::path_starts_with(path.string(), prefix.string());
    };
    return rules;
}

// included_paths keeps the given list word for word, including paths that are skipped below. The
// two split lists are rebuilt from scratch.
void set_included_paths(SearchPathsState state, const PathList& given, const Rules& rules) {
    SearchPaths& paths = state.paths;
    paths.included_files.clear();
    paths.included_folders.clear();
    paths.included_paths = given;
    std::vector<std::string> warnings;
    for (const fs::path& original : given) {
        const PathKind kind = rules.kind(original);
        // A missing or non-file, non-folder path gets one warning and is not kept in either split
        // list.
        if (kind == PathKind::Missing) {
            warnings.push_back(format_core_message(
                "core_path_must_exists", {{"path", pel_platform::path_text(original)}}));
            continue;
        }
        if (kind == PathKind::Other) {
            warnings.push_back(format_core_message(
                "core_must_be_directory_or_file", {{"path", pel_platform::path_text(original)}}));
            continue;
        }
        // The path is made canonical first, so links are resolved on the path as given, and then
        // brought into comparison form.
        const fs::path path = rules.comparison_form(rules.canonical(original));
        // The kind is asked again of the converted path. Anything but File, including a converted
        // path that no longer reads, goes to the folders.
        if (rules.kind(path) == PathKind::File)
            paths.included_files.push_back(path);
        else
            paths.included_folders.push_back(path);
    }
    // Warnings go in once the loop is done, in the order of the given paths, after any warnings
    // already in the messages.
    for (auto& w : warnings) state.messages.warnings.push_back(std::move(w));
}

void prepare_search_paths(SearchPathsState state, const Rules& rules) {
    SearchPaths& p = state.paths;
    ToolMessages& messages = state.messages;

    if (p.included_paths.empty()) return refuse(messages, "core_cannot_start_scan_no_included_paths");
    // Paths were given, but set_included_paths kept none of them.
    if (p.included_folders.empty() && p.included_files.empty())
        return refuse(messages, "core_skip_exist_check_all_included_paths_nonexistent");

    PathList* validated[] = {&p.included_folders, &p.excluded_folders, &p.reference_folders,
                             &p.included_files,   &p.excluded_files,   &p.reference_files};
    for (PathList* list : validated) sort_unique(*list, rules);

    // A keep_nested_folders that is unset counts as false. The reference lists are never trimmed
    // for nesting.
    if (state.recursive && !p.keep_nested_folders.value_or(false)) {
        remove_nested(p.included_folders, rules);
        remove_nested(p.excluded_folders, rules);
    }

    auto inside_excluded = [&](const fs::path& x) {
        return starts_with_any(x, p.excluded_folders, rules);
    };
    remove_if(p.included_folders, inside_excluded);
    remove_if(p.included_files, inside_excluded);
    // A file inside any included folder leaves the file list.
    remove_if(p.included_files,
              [&](const fs::path& f) { return starts_with_any(f, p.included_folders, rules); });
    remove_if(p.included_files,
              [&](const fs::path& f) { return equals_any(f, p.excluded_folders, rules); });

    // This is a second existence check. Only Missing is dropped here, and the reference lists are
    // not checked.
    auto unreadable = [&](const fs::path& x) { return rules.kind(x) == PathKind::Missing; };
    for (PathList* list : {&p.excluded_files, &p.excluded_folders, &p.included_files,
                           &p.included_folders})
        remove_if(*list, unreadable);

    remove_if(p.included_files, inside_excluded);
    // An excluded folder outside every included folder excludes nothing and is dropped.
    remove_if(p.excluded_folders,
              [&](const fs::path& f) { return !starts_with_any(f, p.included_folders, rules); });
    remove_if(p.reference_folders,
              [&](const fs::path& f) { return !starts_with_any(f, p.included_folders, rules); });
    // A reference file stays only if it lies in an included folder or equals an included file.
    remove_if(p.reference_files, [&](const fs::path& f) {
        return !starts_with_any(f, p.included_folders, rules) &&
               !equals_any(f, p.included_files, rules);
    });

    for (PathList* list : validated) sort_list(*list, rules);

    if (p.included_folders.empty() && p.included_files.empty())
        return refuse(messages, "core_missing_no_chosen_included_path");
    // For example, included {/a} with reference {/a} and no files is refused: every included path
    // would also be a reference.
    if (lists_equal(p.reference_folders, p.included_folders, rules) &&
        lists_equal(p.reference_files, p.included_files, rules))
        return refuse(messages, "core_reference_included_paths_same");

    ExtensionFilter& ext = state.extensions;
    // An empty allowed set means every tool extension. Otherwise, extensions the tool does not
    // handle are dropped without a warning.
    if (ext.allowed_extensions.empty()) {
        for (const std::string_view e : tool_extensions) ext.allowed_extensions.insert(std::string(e));
    } else {
        ext.allowed_extensions = keep_only(ext.allowed_extensions, [](const std::string& e) {
            return std::find(tool_extensions.begin(), tool_extensions.end(), e) !=
                   tool_extensions.end();
        });
    }
    // An extension in both sets leaves both. Allowed {jpg, png} with excluded {png, gif} becomes
    // allowed {jpg} and excluded {gif}.
    const OrderedSet<std::string> both = keep_only(
        ext.allowed_extensions, [&](const std::string& e) { return ext.excluded_extensions.contains(e); });
    auto not_in_both = [&](const std::string& e) { return !both.contains(e); };
    ext.allowed_extensions = keep_only(ext.allowed_extensions, not_in_both);
    ext.excluded_extensions = keep_only(ext.excluded_extensions, not_in_both);
    if (ext.allowed_extensions.empty())
        return refuse(messages, "core_needs_allowed_extensions_limited_by_tool",
                      {{"extensions", tool_extensions_text()}});

    // The flag is set only when every check passed. A refusal leaves it as it was.
    state.use_reference_folders = !p.reference_folders.empty() || !p.reference_files.empty();
}

}  // namespace quillet_core
