#include "src/engine/collect.h"

#include "src/engine/path_rules.h"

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

// path's operator/ puts a "/" between a folder and a name unless the folder is empty or ends in one.
bool needs_separator(std::string_view folder) { return !folder.empty() && folder.back() != '/'; }

// The folder's text joined with an entry's name, as path's operator/ joins them.
std::string joined(std::string_view folder, std::string_view name) {
    std::string text;
    text.reserve(folder.size() + 1 + name.size());
    text.append(folder);
    if (needs_separator(folder)) text.push_back('/');
    text.append(name);
    return text;
}

size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A set of strings found through an open-addressing table of their hashes; each string gets the
// number of its insertion. The table holds views: its strings live elsewhere.
class StringTable {
public:
    struct Found {
        uint32_t number;
        bool added;
    };

    // Adds a copy in `arena` unless an equal string is there.
    Found insert(std::string_view text, TextArena& arena) {
        const size_t hash = hash_of(text);
        if (const auto number = find(text, hash)) return Found{*number, false};
        return Found{add(std::string_view(arena.store(text), text.size()), hash), true};
    }

    std::optional<uint32_t> find(std::string_view text, size_t hash) const {
        if (slots_.empty()) return std::nullopt;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.data == nullptr) return std::nullopt;
            if (slot.hash == hash && std::string_view(slot.data, slot.size) == text) return slot.number;
        }
    }

    // For a string that is not there yet, and that stays where it is as long as the table.
    uint32_t add(std::string_view kept, size_t hash) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        while (slots_[i].data != nullptr) i = (i + 1) & mask;
        // Never null, also for an empty string.
        slots_[i] = Slot{hash, kept.data() == nullptr ? "" : kept.data(), kept.size(), size_};
        return size_++;
    }

    // Empty, keeping its memory.
    void clear() {
        if (size_ == 0) return;
        std::fill(slots_.begin(), slots_.end(), Slot{});
        size_ = 0;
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

// The path keys met so far. A collection has one for every file in scope, and a node-based set
// of whole keys spent more time allocating and missing the cache than the walk spent listing.
// Keys are cut after their last "/" and the names are kept per folder part; any cut that depends
// on the key alone keeps the set exact. A walk gives the keys of a listing together, all with
// one folder part: when no key with that part came before, only the listing's own names can
// repeat, and they are checked in one table that every such listing reuses. The folder's own
// table is made, from the collected texts, only when a later key has that folder part again.
class KeySet {
public:
    // `collected`: where the texts of a walk's listed files go.
    explicit KeySet(const PathTexts* collected = nullptr) : collected_(collected) {}

    // False when the key was already there.
    bool insert(std::string_view key) {
        const size_t cut = key.rfind('/') + 1;  // 0 when there is none
        return table_of(folder_number(key.substr(0, cut))).insert(key.substr(cut), arena_).added;
    }

    // Starts the listing of a folder whose files' keys are `folder` (up to the last "/" of each)
    // followed by their name; until end_listing, only listed names come.
    void begin_listing(std::string_view folder) {
        const size_t known = folders_.size();
        listing_ = folder_number(folder);
        listing_alone_ = listing_ == known;
        if (listing_alone_) {
            own_.clear();
            folders_[listing_].first = uint32_t(collected_->size());
        }
    }

    // Whether the name is new; if so the caller collects its path, and passes the name as it
    // stands at the end of the collected text to added_listed.
    bool is_new_listed(std::string_view name, size_t& hash) {
        hash = hash_of(name);
        return !listing_table().find(name, hash);
    }
    void added_listed(std::string_view kept_name, size_t hash) { listing_table().add(kept_name, hash); }

    void end_listing() {
        if (listing_alone_) folders_[listing_].end = uint32_t(collected_->size());
        listing_alone_ = false;
    }

private:
    struct Folder {
        std::unique_ptr<StringTable> names;  // none while the names are those of texts [first, end)
        uint32_t first = 0;
        uint32_t end = 0;
    };

    uint32_t folder_number(std::string_view folder) {
        const auto found = folder_parts_.insert(folder, arena_);
        if (found.added) folders_.emplace_back();
        return found.number;
    }

    StringTable& table_of(uint32_t number) {
        Folder& folder = folders_[number];
        if (!folder.names) {
            folder.names = std::make_unique<StringTable>();
            for (uint32_t k = folder.first; k != folder.end; ++k) {
                const std::string_view name = collected_->name(k);
                folder.names->add(name, hash_of(name));
            }
        }
        return *folder.names;
    }

    StringTable& listing_table() { return listing_alone_ ? own_ : table_of(listing_); }

    const PathTexts* collected_;
    TextArena arena_;
    StringTable folder_parts_;
    std::vector<Folder> folders_;  // by number
    StringTable own_;              // the names of a listing whose folder part is new
    uint32_t listing_ = 0;
    bool listing_alone_ = false;
};

// Lists a folder into `visit`, entry by entry.
using ListInto = std::function<void(const fs::path& folder, bool follow_link, const files::KindVisitor& visit)>;

// The real path of a folder of the walk: the source folder's, then the names below it as the
// walk joined them (no link is followed below the source).
std::string canonical_text(std::string_view canonical_source, std::string_view source_text, std::string_view folder_text) {
    std::string_view rest = folder_text.substr(source_text.size());
    while (rest.starts_with('/')) rest.remove_prefix(1);
    std::string text(canonical_source);
    if (!rest.empty()) {
        if (needs_separator(text)) text.push_back('/');
        text.append(rest);
    }
    return text;
}

void walk_source_folder(const SourceFolder& source, FileScope scope, const std::atomic<bool>& cancel,
                        const ListInto& list, EntryKeys& keys, KeySet& seen, PathTexts& result) {
    std::vector<std::string> stack;  // folders' texts; each one's key is taken when it is listed
    stack.push_back(source.path);
    KeySet visited;  // for this source folder alone
    bool is_source = true;
    // Once per source folder; below it the walk knows each folder's real path from the names.
    const auto canonical_source = files::canonical_path(fs::path(source.path));
    while (!stack.empty()) {
        if (cancel.load()) return;
        const std::string folder_text = std::move(stack.back());
        stack.pop_back();
        const fs::path folder_path(folder_text);
        // By the folder's device and inode as this scan first met it: a folder mounted again
        // below itself, or twice in the source, is listed once, and its files have one key
        // whichever path reached them, also where the volume renumbers forgotten folders.
        const std::optional<std::string> resolved =
            canonical_source
                ? keys.folder_key_at(canonical_text(canonical_source->native(), source.path, folder_text), folder_path)
                : std::nullopt;
        if (!visited.insert(resolved ? *resolved : fallback_path_key(folder_path))) continue;
        // Entries stay text: only the folder, which is opened, is made a path. Only the source
        // folder itself may be reached through a link.
        // Its files are no links, so their keys are its key's folder part and their names, found
        // without a system call.
        if (resolved) seen.begin_listing(child_path_key(*resolved, ""));
        list(folder_path, std::exchange(is_source, false), [&](std::string_view name, std::optional<EntryKind> kind) {
            if (!kind || name.empty()) return;
            // Links are neither followed nor collected; FIFOs, sockets and devices are never kept.
            if (*kind == EntryKind::Symlink || *kind == EntryKind::Other) return;
            if (*kind == EntryKind::Directory && !source.include_subfolders) return;
            if (*kind == EntryKind::Regular && !name_matches_file_scope(name, scope)) return;
            // The folder was not excluded, or it would not be listed.
            if (is_excluded_entry(folder_text, name)) return;
            if (*kind == EntryKind::Directory) {
                stack.push_back(joined(folder_text, name));
                return;
            }
            if (resolved) {
                size_t hash = 0;
                if (!seen.is_new_listed(name, hash)) return;
                result.push_back_joined(folder_text, name);
                seen.added_listed(result.name(result.size() - 1), hash);
            } else if (seen.insert(keys.path_key(fs::path(joined(folder_text, name))))) {
                result.push_back_joined(folder_text, name);
            }
        });
        if (resolved) seen.end_listing();
    }
}

PathTexts collect_through(const ScanParams& params, const std::atomic<bool>& cancel, const ListInto& list,
                          EntryKeys& keys) {
    PathTexts result;
    KeySet seen(&result);  // keys of the files collected, for the whole call
    for (const SourceFolder& source : params.folders) {
        if (!source.enabled) continue;
        if (cancel.load()) return result;
        if (is_excluded_path(fs::path(source.path))) continue;
        walk_source_folder(source, params.file_scope, cancel, list, keys, seen, result);
    }
    // No cancel check among the extra files: they are examined even after a walk was abandoned.
    for (const std::string& text : params.files) {
        const fs::path path(text);
        if (is_excluded_path(path)) continue;
        // Links followed: a link to a file is that file; a folder, FIFO or device is left out, and
        // so is a file mounted over its name, its source's view (see hash_exact_groups).
        const auto stat = files::stat_path(path, true);
        if (!stat || stat->kind != EntryKind::Regular || stat->mount_root) continue;
        if (!matches_file_scope(path, params.file_scope)) continue;
        if (seen.insert(keys.path_key(path))) result.push_back(text);
    }
    return result;
}

}  // namespace

TextArena::TextArena(TextArena&& other) noexcept
    : blocks_(std::exchange(other.blocks_, {})),
      free_(std::exchange(other.free_, nullptr)),
      left_(std::exchange(other.left_, 0)) {}

TextArena& TextArena::operator=(TextArena&& other) noexcept {
    if (this != &other) {
        blocks_ = std::exchange(other.blocks_, {});
        free_ = std::exchange(other.free_, nullptr);
        left_ = std::exchange(other.left_, 0);
    }
    return *this;
}

char* TextArena::allocate(size_t size) {
    if (free_ == nullptr || left_ < size) {
        constexpr size_t kBlock = size_t(1) << 16;
        const size_t block = std::max(kBlock, size);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
        free_ = blocks_.back().get();
        left_ = block;
    }
    char* room = free_;
    free_ += size;
    left_ -= size;
    return room;
}

const char* TextArena::store(std::string_view text) {
    char* copy = allocate(text.size());
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    return copy;
}

PathTexts::PathTexts(PathTexts&& other) noexcept
    : arena_(std::move(other.arena_)),
      folders_(std::exchange(other.folders_, {})),
      entries_(std::exchange(other.entries_, {})),
      size_(std::exchange(other.size_, 0)) {}

PathTexts& PathTexts::operator=(PathTexts&& other) noexcept {
    if (this != &other) {
        arena_ = std::move(other.arena_);
        folders_ = std::exchange(other.folders_, {});
        entries_ = std::exchange(other.entries_, {});
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

std::string PathTexts::text(size_t k) const {
    const Entry& entry = this->entry(k);
    std::string text;
    const std::string_view folder = entry.folder == kNoFolder ? std::string_view() : folders_[entry.folder];
    text.reserve(folder.size() + entry.name_size);
    text.append(folder);
    text.append(entry.name, entry.name_size);
    return text;
}

void PathTexts::add(Entry entry) {
    if (size_ % kEntryBlock == 0) entries_.push_back(std::make_unique_for_overwrite<Entry[]>(kEntryBlock));
    entries_.back()[size_ % kEntryBlock] = entry;
    ++size_;
}

void PathTexts::push_back(std::string_view text) { add(Entry{arena_.store(text), uint32_t(text.size()), kNoFolder}); }

void PathTexts::push_back_joined(std::string_view folder, std::string_view name) {
    // A walk gives the files of one folder one after the other.
    const size_t separator = needs_separator(folder) ? 1 : 0;
    const auto is_last = [&] {
        if (folders_.empty()) return false;
        const std::string_view last = folders_.back();
        return last.size() == folder.size() + separator && last.starts_with(folder);
    };
    if (!is_last()) {
        char* text = arena_.allocate(folder.size() + separator);
        if (!folder.empty()) std::memcpy(text, folder.data(), folder.size());
        if (separator != 0) text[folder.size()] = '/';
        folders_.emplace_back(text, folder.size() + separator);
    }
    add(Entry{arena_.store(name), uint32_t(name.size()), uint32_t(folders_.size() - 1)});
}

PathTexts collect_scan_files(const ScanParams& params, const std::atomic<bool>& cancel) {
    EntryKeys keys;
    return collect_scan_files(params, cancel, keys);
}

PathTexts collect_scan_files(const ScanParams& params, const std::atomic<bool>& cancel, EntryKeys& keys) {
    return collect_through(
        params, cancel,
        [](const fs::path& folder, bool follow_link, const files::KindVisitor& visit) {
            (void)files::visit_folder_kinds(folder, follow_link, visit);  // what cannot be read is left out
        },
        keys);
}

PathTexts collect_scan_files(const ScanParams& params, const std::atomic<bool>& cancel,
                             const FolderKindLister& lister) {
    EntryKeys keys;
    return collect_scan_files(params, cancel, lister, keys);
}

PathTexts collect_scan_files(const ScanParams& params, const std::atomic<bool>& cancel,
                             const FolderKindLister& lister, EntryKeys& keys) {
    return collect_through(
        params, cancel,
        [&lister](const fs::path& folder, bool follow_link, const files::KindVisitor& visit) {
            const auto listing = lister(folder, follow_link);
            if (!listing) return;
            for (const files::ListedEntry& entry : *listing)
                visit(entry.name, entry.stat ? std::optional(entry.stat->kind) : std::nullopt);
        },
        keys);
}

}  // namespace pel_app_lib
