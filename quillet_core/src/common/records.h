// The plain types every tool shares: one file entry, the path lists of a search and the ways
// of deleting a group. The hash-cache files store `ImagesEntry` in the field order declared here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet_core {

struct ImagesEntry {
    std::filesystem::path path;
    uint64_t size = 0;
    uint32_t width = 0;   // 0 until hashed
    uint32_t height = 0;  // 0 until hashed
    uint64_t modified_date = 0;  // whole seconds since the Unix epoch
    std::vector<uint8_t> hash;   // hash_size² / 8 bytes once hashed
    uint32_t difference = 0;     // distance to the head of its group

    bool operator==(const ImagesEntry&) const = default;
};

// The key of a path in the search's maps: its display text. A name that is not UTF-8 adds a NUL
// and its own bytes, so two names that display alike (with U+FFFD) keep keys of their own and
// neither photo drops out; no path holds a NUL, so no other key equals it.
std::string entry_key(const std::filesystem::path& path);

using PathList = std::vector<std::filesystem::path>;

// The path lists of a search; the folder walk receives a copy of the whole block.
struct SearchPaths {
    PathList included_folders;   // comparison form
    PathList excluded_folders;
    PathList reference_folders;
    PathList included_files;     // comparison form
    PathList excluded_files;
    PathList reference_files;
    PathList included_paths;     // as the caller gave them
    PathList excluded_paths;
    PathList reference_paths;
    std::optional<bool> keep_nested_folders;  // unset behaves as false

    bool operator==(const SearchPaths&) const = default;
};

enum class DeleteMethod : uint8_t {
    None = 0,
    DeleteAll = 1,
    KeepNewest = 2,
    KeepOldest = 3,
    DeleteOldest = 4,
    DeleteNewest = 5,
    HardLink = 6,
    KeepBiggest = 7,
    KeepSmallest = 8,
    DeleteBiggest = 9,
    DeleteSmallest = 10,
};

}  // namespace quillet_core
