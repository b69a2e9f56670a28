// The paths and extensions of a similar-image search, validated and put into canonical shape
// before anything is walked. A refusal is one critical text in the tool messages.
#pragma once

#include "quillet_core/src/common/messages.h"
#include "quillet_core/src/common/path_rules.h"
#include "quillet_core/src/tools/similar_images/record.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillet_core {

enum class PathKind { Missing, Folder, File, Other };

// How paths of one flavour compare, and what the file system tells about them. The host's
// rules ask the real file system; the Windows rules work on path texts over a given lookup,
// so that their text cases can be checked on any host.
struct SearchPathRules {
    // Metadata with links followed; Missing when it cannot be read.
    std::function<PathKind(const std::filesystem::path&)> kind;
    // The form a given path is kept in: its canonical form where the flavour takes it, else
    // the path unchanged.
    std::function<std::filesystem::path(const std::filesystem::path&)> canonical;
    std::function<std::filesystem::path(const std::filesystem::path&)> comparison_form;
    // Component-wise order (a prefix first) and equality; starts-with as the path rules have it.
    std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> less;
    std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> equal;
    std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> starts_with;
};

SearchPathRules host_search_path_rules();

// Windows text rules: `final_path` gives the final path of the opened entry (as Windows
// reports it, e.g. \\?\C:\Pics) or nothing.
SearchPathRules windows_search_path_rules(
    std::function<PathKind(const std::filesystem::path&)> kind,
    std::function<std::optional<std::string>(const std::filesystem::path&)> final_path);

// A final path text of a drive (\\?\ then one character and ":") without its four prefix
// characters; nothing for any other shape.
std::optional<std::string> strip_verbatim_drive_prefix(std::string_view final_path);

// What the preparation works on, borrowed from one search record.
struct SearchPathsState {
    SearchPaths& paths;
    ExtensionFilter& extensions;
    bool recursive;
    bool& use_reference_folders;
    ToolMessages& messages;
};

// Replaces the included lists with the given paths, each validated, canonical and in
// comparison form; a missing or odd path is skipped with a warning.
void set_included_paths(SearchPathsState state, const PathList& given,
                        const SearchPathRules& rules = host_search_path_rules());

// Sorts, de-duplicates and cancels the path lists against each other, completes the extension
// sets, and refuses the search (`critical`) when nothing sensible is left.
void prepare_search_paths(SearchPathsState state,
                          const SearchPathRules& rules = host_search_path_rules());

}  // namespace quillet_core
