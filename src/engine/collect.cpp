#include "src/engine/collect.h"

#include "src/engine/path_rules.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
namespace files = pel_platform::files;
using files::EntryKind;
using pel_platform::Expected;

// Copies of strings that live as long as the arena; it only grows.
class Arena {
public:
    // Never null, also for an empty string.
    const char* store(std::string_view text) {
        if (free_ == nullptr || left_ < text.size()) {
            const size_t size = std::max(kChunk, text.size());
            chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            free_ = chunks_.back().get();
            left_ = size;
        }
        char* copy = free_;
        std::memcpy(copy, text.data(), text.size());
        free_ += text.size();
        left_ -= text.size();
        return copy;
    }

private:
    static constexpr size_t kChunk = size_t(1) << 16;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* free_ = nullptr;
    size_t left_ = 0;
};

// A set of strings kept in an arena, found through an open-addressing table of their hashes; each
// string gets the number of its insertion.
class StringTable {
public:
    struct Found {
        uint32_t number;
        bool added;
    };

    Found insert(std::string_view text, Arena& arena) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        const size_t hash = std::hash<std::string_view>{}(text);
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.data == nullptr) {
                slot = Slot{hash, arena.store(text), text.size(), size_};
                return Found{size_++, true};
            }
            if (slot.hash == hash && std::string_view(slot.data, slot.size) == text) {
                return Found{slot.number, false};
            }
        }
    }

private:
    struct Slot {
        size_t hash = 0;
        const char* data = nullptr;  // null: free
        size_t size = 0;
        uint32_t number = 0;
    };

    void grow() {
        std::vector<Slot> old(std::max<size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.data == nullptr) continue;
            size_t i = slot.hash & mask;
            while (slots_[i].data != nullptr) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    uint32_t size_ = 0;
};

// The path keys met so far. A collection inserts one for every file in scope, and a node-based
// set of whole keys spent more time allocating and missing the cache than the walk spent
// listing. Keys are cut after their last "/" and the names are kept per folder: the keys of one
// folder's files come one after the other, so its small table stays in the cache, and the long
// folder part is stored once. Any cut that depends on the key alone keeps the set exact.
class KeySet {
public:
    // False when the key was already there.
    bool insert(std::string_view key) {
        const size_t cut = key.rfind('/') + 1;  // 0 when there is none
        const std::string_view folder = key.substr(0, cut);
        if (names_.empty() || folder != last_folder_) {
            const auto found = folders_.insert(folder, arena_);
            if (found.added) names_.emplace_back();
            last_ = found.number;
            last_folder_.assign(folder);
        }
        return names_[last_].insert(key.substr(cut), arena_).added;
    }

private:
    Arena arena_;
    StringTable folders_;
    std::vector<StringTable> names_;  // by folder number
    uint32_t last_ = 0;
    std::string last_folder_;
};

// A folder waiting on the walk's stack. Its key is known when it came from a folder that the file
// system resolved; otherwise it is computed when the folder is taken.
struct PendingFolder {
    fs::path path;
    std::optional<std::string> resolved_key;
};

// The folder's text joined with an entry's name, as path's operator/ joins them.
std::string joined(const std::string& folder, std::string_view name) {
    std::string text;
    text.reserve(folder.size() + 1 + name.size());
    text.append(folder);
    if (!text.empty() && text.back() != '/') text.push_back('/');
    text.append(name);
    return text;
}

void walk_source_folder(const SourceFolder& source, FileScope scope, const std::atomic<bool>& cancel,
                        const FolderKindLister& lister, KeySet& seen,
                        std::vector<std::string>& result) {
    std::vector<PendingFolder> stack;
    stack.push_back(PendingFolder{fs::path(source.path), std::nullopt});
    KeySet visited;  // for this source folder alone
    bool is_source = true;
    while (!stack.empty()) {
        if (cancel.load()) return;
        PendingFolder folder = std::move(stack.back());
        stack.pop_back();
        std::optional<std::string> resolved =
            folder.resolved_key ? std::move(folder.resolved_key) : resolved_path_key(folder.path);
        if (!visited.insert(resolved ? *resolved : fallback_path_key(folder.path))) continue;
        // Only the source folder itself may be reached through a link.
        const auto listing = lister(folder.path, std::exchange(is_source, false));
        if (!listing) continue;
        // Entries stay text until they are kept: a path splits itself into components.
        const std::string& folder_text = folder.path.native();
        std::string key;
        for (const files::ListedEntry& entry : *listing) {
            if (!entry.stat || entry.name.empty()) continue;
            const EntryKind kind = entry.stat->kind;
            // Links are neither followed nor collected; FIFOs, sockets and devices are never kept.
            if (kind == EntryKind::Symlink || kind == EntryKind::Other) continue;
            if (kind == EntryKind::Directory && !source.include_subfolders) continue;
            if (kind == EntryKind::Regular && !name_matches_file_scope(entry.name, scope)) continue;
            // The folder was not excluded, or it would not be listed.
            if (is_excluded_entry(folder_text, entry.name)) continue;
            std::string text = joined(folder_text, entry.name);
            if (kind == EntryKind::Directory) {
                std::optional<std::string> folder_key;
                if (resolved) folder_key = child_path_key(*resolved, entry.name);
                stack.push_back(PendingFolder{fs::path(std::move(text)), std::move(folder_key)});
                continue;
            }
            // The entry is no link, so its key follows from its folder's without a system call.
            if (resolved) {
                assign_child_path_key(key, *resolved, entry.name);
            } else {
                key = path_key(text);
            }
            if (seen.insert(key)) result.emplace_back(std::move(text));
        }
    }
}

}  // namespace

std::vector<fs::path> collect_scan_files(const ScanParams& params, const std::atomic<bool>& cancel) {
    return collect_scan_files(params, cancel, files::list_folder_kinds);
}

std::vector<fs::path> collect_scan_files(const ScanParams& params, const std::atomic<bool>& cancel,
                                         const FolderKindLister& lister) {
    std::vector<std::string> texts;
    KeySet seen;  // keys of the files collected, for the whole call
    bool cancelled = false;
    for (const SourceFolder& source : params.folders) {
        if (!source.enabled) continue;
        if (cancel.load()) {
            cancelled = true;
            break;
        }
        if (is_excluded_path(fs::path(source.path))) continue;
        walk_source_folder(source, params.file_scope, cancel, lister, seen, texts);
    }
    // A path splits its text into components as it is made, and a first collection in a process
    // spent most of its time there, faulting in fresh memory: the paths are made on the pool.
    std::vector<fs::path> result(texts.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, texts.size(), 512), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t k = range.begin(); k != range.end(); ++k) result[k] = fs::path(std::move(texts[k]));
    });
    texts = {};
    if (cancelled) return result;
    // No cancel check among the extra files: they are examined even after a walk was abandoned.
    for (const std::string& text : params.files) {
        fs::path path(text);
        if (is_excluded_path(path)) continue;
        // Links followed: a link to a file is that file; a folder, FIFO or device is left out.
        const auto stat = files::stat_path(path, true);
        if (!stat || stat->kind != EntryKind::Regular) continue;
        if (!matches_file_scope(path, params.file_scope)) continue;
        if (seen.insert(path_key(path))) result.push_back(std::move(path));
    }
    return result;
}

}  // namespace pel_app_lib
