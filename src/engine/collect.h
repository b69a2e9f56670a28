// The files an exact or blurry scan works on, gathered from the scan's source folders and extra
// files.
#pragma once

#include "platform/expected.h"
#include "platform/files.h"
#include "src/commands/wire_records.h"
#include "src/engine/path_rules.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pel_app_lib {

// Copies of texts that stay where they are as long as the arena; it only grows.
class TextArena {
public:
    TextArena() = default;
    TextArena(TextArena&& other) noexcept;
    TextArena& operator=(TextArena&& other) noexcept;

    // Room for `size` bytes; never null, also for 0.
    char* allocate(size_t size);
    const char* store(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    size_t left_ = 0;
};

// A list of path texts (on Linux their bytes) in large blocks, the folder part of consecutive
// paths of one folder kept once. A std::filesystem::path splits its text into components as it
// is made, each its own allocation, and a collection of 100,000 of them spent most of its time
// there: callers make the path of a file where they open it.
class PathTexts {
public:
    PathTexts() = default;
    PathTexts(PathTexts&& other) noexcept;
    PathTexts& operator=(PathTexts&& other) noexcept;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string text(size_t k) const;
    std::filesystem::path path(size_t k) const { return std::filesystem::path(text(k)); }
    // What came after the folder: the name given to push_back_joined, or the whole text.
    std::string_view name(size_t k) const {
        const Entry& e = entry(k);
        return {e.name, e.name_size};
    }

    void push_back(std::string_view text);
    // `folder` joined with `name` as path's operator/ joins them: a "/" between the two unless
    // the folder is empty or ends in one.
    void push_back_joined(std::string_view folder, std::string_view name);

private:
    static constexpr uint32_t kNoFolder = UINT32_MAX;
    static constexpr size_t kEntryBlock = 4096;

    struct Entry {
        const char* name;  // in the arena
        uint32_t name_size;
        uint32_t folder;  // into folders_, or kNoFolder
    };

    const Entry& entry(size_t k) const { return entries_[k / kEntryBlock][k % kEntryBlock]; }
    void add(Entry entry);

    TextArena arena_;
    std::vector<std::string_view> folders_;  // each with its "/", in the arena
    // Blocks of kEntryBlock: the list grows without moving what it holds.
    std::vector<std::unique_ptr<Entry[]>> entries_;
    size_t size_ = 0;
};

// The files in scope of every enabled source folder, in `folders` order, then those of `files`
// that are regular files in scope, each file once, at its first place (equal path_key).
//
// A source folder is walked depth first: a folder's own files in listing order come before the
// contents of any of its subfolders, and the subfolder listed last is walked first. Subfolders
// are walked only when the source folder includes them. Symbolic links met in a folder are
// neither followed nor collected; FIFOs, sockets and devices are never kept nor opened. Excluded
// paths are skipped (a delete's aside names among them), a source folder that is excluded yields
// nothing. An extra file mounted over its name is left out; the walk takes no stat per file, and
// hash_exact_groups leaves out the mounted files it met.
//
// Paths are the source folder's path joined with the names met on the way down, or the text of
// `files` unchanged. Nothing fails and nothing is logged: what cannot be listed or read is left
// out. The cancel flag is read before each enabled source folder (set: the collection so far
// is returned) and before each folder of a walk (set: that source folder is abandoned).
PathTexts collect_scan_files(const ScanParams& params, const std::atomic<bool>& cancel);
// The same with the scan's keys: the walk fixes each folder's identity there the first time it
// meets it, and the rest of the scan (the emission) keys its paths with the same identities.
PathTexts collect_scan_files(const ScanParams& params, const std::atomic<bool>& cancel, EntryKeys& keys);

// Lists a folder for the collection: every entry but "." and "..", in the order the system lists
// them, with its kind as a link itself shows it (size and time are not filled in). `follow_link`
// is false for the subfolders of a walk: one replaced by a link since it was listed is then not
// followed.
using FolderKindLister = std::function<pel_platform::Expected<
    std::vector<pel_platform::files::ListedEntry>>(const std::filesystem::path& folder, bool follow_link)>;

// The same collection with folders listed through `lister` (tests make a listing fail or raise
// the flag part-way).
PathTexts collect_scan_files(const ScanParams& params, const std::atomic<bool>& cancel,
                             const FolderKindLister& lister);
PathTexts collect_scan_files(const ScanParams& params, const std::atomic<bool>& cancel,
                             const FolderKindLister& lister, EntryKeys& keys);

}  // namespace pel_app_lib
