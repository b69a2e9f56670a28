/*
 * Saves and loads the hash cache as a binary file, optionally with a JSON companion, and checks
 * loaded records against the files of the current search. Loading reads the binary file, or else
 * the companion re-encoded into the binary form, and indexes each record's offset. It sorts those
 * offsets by path and filters them against `current_entries`, the hash length and, when cleaning
 * runs, the disk. The result is a `StoredCacheRecords` that keeps the file's bytes. Callers `take`
 * records by path; a later save merges the untaken ones with new entries in one ordered walk.
 * Saving writes each file through a replacement that takes the old file's place only after a
 * successful flush and commit.
 */
#include "quillet_core/src/common/cache/cache_files.h"

#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/cache/binary_format.h"
#include "quillet_core/src/common/cache/byte_sinks.h"
#include "quillet_core/src/common/cache/cleaning.h"
#include "quillet_core/src/common/cache/json_records.h"
#include "quillet_core/src/common/config_cache_path.h"
#include "quillet_core/src/common/size_text.h"
#include "quillet_core/src/common/timed_step.h"
#include "quillet_core/src/localizer_core.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <tbb/parallel_for.h>

namespace quillet_core {

using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::unexpected;

namespace {

// Log target shared by every log line and timed step in this file.
constexpr std::string_view kTarget = "quillet_core::common::cache";

// ---- Files ------------------------------------------------------------------------------------

Expected<CacheFile> open_for_writing(const std::filesystem::path& path) {
    // A save killed on the way leaves its temporary file, as large as the cache; no later save
    // would ever look at it again.
    pel_platform::files::remove_stale_replacements(path);
    // Begins a replacement of `path`; a failure is handed up as its text, and `open_cache_file`
    // turns it into a warning.
    auto file = pel_platform::files::FileReplacement::begin(path);
    if (!file) return unexpected(std::move(file).error());
    return CacheFile(std::move(*file));
}

// Any failure to open, whatever its reason, reads as "no such file": the reason is dropped and no
// warning is made.
std::optional<CacheFile> open_for_reading(const std::filesystem::path& path) {
    auto file = pel_platform::files::ReadableFile::open(path);
    if (!file) return std::nullopt;
    return CacheFile(std::move(*file));
}

// The warning shown when a replacement was opened but its writing, flushing or commit failed.
std::string cannot_write_warning(const std::filesystem::path& path, const std::string& reason) {
    return format_core_message("core_failed_to_write_data_to_cache",
                               {{"file", pel_platform::path_text(path)}, {"reason", reason}});
}

// The binary cache file's path when it is a plain file (not a link) that holds exactly the
// encoding of `entries`.
std::optional<std::filesystem::path> unchanged_binary_file(std::string_view name, const CacheRecords& records) {
    // Without a cache folder there is no file to compare, so the caller goes on to a real write.
    const auto folders = get_config_cache_path();
    if (!folders) return std::nullopt;
    std::filesystem::path path = folders->cache_folder / std::filesystem::path(std::string(name));
    // The second argument is false here, so a link to a file does not count as `Regular`; only
    // such a plain file may stand in for a write.
    const auto kind = pel_platform::files::stat_path(path, false);
    if (!kind || kind->kind != pel_platform::files::EntryKind::Regular) return std::nullopt;
    const auto file = pel_platform::files::ReadableFile::open(path);
    // Any failure to open or compare leads to an ordinary save rather than to skipping it.
    if (!file || !binary_cache_file_holds(records, *file)) return std::nullopt;
    return path;
}

}  // namespace

// ---- Public: files ----------------------------------------------------------------------------

Expected<std::vector<ImagesEntry>> read_binary_cache_file(const CacheFile& file) {
    // A `CacheFile` opened as a replacement has no reader, so the call fails with a text instead
    // of dereferencing null.
    if (!file.reader()) return unexpected(std::string("the cache file is not open for reading"));
    return read_binary_cache(*file.reader());
}

Expected<std::vector<ImagesEntry>> read_json_cache_file(const CacheFile& file) {
    if (!file.reader()) return unexpected(std::string("the cache file is not open for reading"));
    // The whole file is read at once, capped at the encoding budget, and its bytes are viewed as
    // UTF-8 text without a copy.
    const auto bytes = file.reader()->read_all(cache_encoding_limit);
    if (!bytes) return unexpected(bytes.error());
    return decode_json_cache(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Replaces every occurrence, not just a suffix: "cache.bin" gives "cache.json", "a.bin.bin" gives
// "a.json.json", and "x.binx" gives "x.jsonx".
std::string json_cache_name(std::string_view name) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t found = name.find(".bin", pos);
        if (found == std::string_view::npos) break;
        out.append(name.substr(pos, found - pos));
        out += ".json";
        // Skips the four characters of ".bin" so the search resumes right after the replaced text;
        // matches never overlap.
        pos = found + 4;
    }
    out.append(name.substr(pos));
    return out;
}

std::optional<CacheFileHandles> open_cache_file(std::string_view name, bool for_writing,
                                                bool with_json,
                                                std::vector<std::string>& warnings) {
    // Without a cache folder nothing can be opened, and nothing is reported.
    const auto folders = get_config_cache_path();
    if (!folders) return std::nullopt;
    CacheFileHandles handles;
    handles.binary_path = folders->cache_folder / std::filesystem::path(std::string(name));
    // Both paths are filled in every case, so callers can name either file in a message whatever
    // was opened.
    handles.json_path = folders->cache_folder / std::filesystem::path(json_cache_name(name));

    if (for_writing) {
        const auto cannot_create = [&](const std::filesystem::path& path, const std::string& reason) {
            warnings.push_back(format_core_message(
                "core_cannot_create_or_open_cache_file",
                {{"file", pel_platform::path_text(path)}, {"reason", reason}}));
        };
        auto binary = open_for_writing(handles.binary_path);
        if (!binary) {
            // When the binary file cannot be replaced, the companion is not attempted, so the two
            // files are never left half-updated.
            cannot_create(handles.binary_path, binary.error());
            return std::nullopt;
        }
        handles.binary_file.emplace(std::move(*binary));
        if (with_json) {
            auto json = open_for_writing(handles.json_path);
            if (!json) {
                cannot_create(handles.json_path, json.error());
                return std::nullopt;  // the binary replacement is dropped: the old file stays
            }
            handles.json_file.emplace(std::move(*json));
        }
        return handles;
    }

    // Reading prefers the binary file. The companion is opened only when the binary file cannot be
    // opened at all, not when its contents later prove damaged.
    if (auto binary = open_for_reading(handles.binary_path)) {
        handles.binary_file.emplace(std::move(*binary));
        return handles;
    }
    if (with_json) {
        if (auto json = open_for_reading(handles.json_path)) {
            handles.json_file.emplace(std::move(*json));
            return handles;
        }
    }
    // Neither file could be opened: the caller sees no handles and no warning.
    return std::nullopt;
}

std::string human_file_size(const std::filesystem::path& path) {
    // Follows links, unlike the check in `unchanged_binary_file`, so a link reports the size of
    // its target.
    const auto stat = pel_platform::files::stat_path(path, true);
    if (!stat) return "<unknown size>";
    return size_text(stat->size);
}

namespace {

// `stored` is null for a plain save of `entries`. Otherwise, records still held from the load and
// not taken are merged in, and a stored record wins over an entry with the same path.
ToolMessages save_cache(std::string_view name, const EntriesByPath& entries, const StoredCacheRecords* stored,
                        bool with_json) {
    TimedStep step(kTarget, "save_cache_to_file_generalized");
    ToolMessages result;
    // A Linux file name need not be UTF-8, and the format holds only UTF-8 paths. Such entries are
    // left out instead of costing every other entry its record; no cache can ever hold them, so
    // their files are hashed again on every run.
    EntriesByPath representable;
    // Points at `entries` itself unless some path is not UTF-8, so the common case copies nothing.
    const EntriesByPath* to_save = &entries;
    const auto representable_entry = [](const auto& item) {
        return pel_platform::is_valid_utf8(item.second.path.native());
    };
    if (!std::all_of(entries.begin(), entries.end(), representable_entry)) {
        for (const auto& item : entries)
            if (representable_entry(item)) representable.insert(item);
        PEL_LOG_DEBUG(kTarget, "Leaving {} entries with non-UTF-8 paths out of cache file {}",
                      entries.size() - representable.size(), name);
        to_save = &representable;
    }
    // `records` carries a count and a visitor that replays the records in key order; it is built
    // once and used both for the unchanged check and for the write.
    const CacheRecords records = stored ? stored->merged_with(*to_save) : records_of(*to_save);
    // The one success path for both the skipped and the real write, so the two report identically.
    const auto saved = [&] {
        result.messages.push_back(
            format_core_message("core_properly_saved_cache_entries", {{"count", records.count}}));
        PEL_LOG_DEBUG(kTarget, "Properly saved to file {} cache entries.", records.count);
        return result;
    };
    // A search over unchanged folders saves what it loaded: writing and flushing the same bytes
    // again is most of such a run's time. The file is then left as it is and the save reports as
    // one that wrote it.
    if (!with_json) {
        // Applies only without the companion, since only the binary file is compared.
        if (const auto binary_path = unchanged_binary_file(name, records)) {
            // Stale temporary files are still removed here, because the usual cleanup in
            // `open_for_writing` is skipped.
            pel_platform::files::remove_stale_replacements(*binary_path);
            PEL_LOG_DEBUG(kTarget, "Saved cache to binary file \"{}\" with size {}",
                          pel_platform::path_text(*binary_path), human_file_size(*binary_path));
            return saved();
        }
    }
    // A failure here has already pushed its warning into `result.warnings`.
    auto handles = open_cache_file(name, true, with_json, result.warnings);
    if (!handles) {
        PEL_LOG_DEBUG(kTarget, "Failed to save cache to file {} because not exists", name);
        return result;
    }

    const auto failed = [&](const std::filesystem::path& path, const std::string& reason) {
        result.warnings.push_back(cannot_write_warning(path, reason));
        PEL_LOG_DEBUG(kTarget, "Failed to save cache to file \"{}\" - {}",
                      pel_platform::path_text(path), reason);
    };

    // The file replaces the old one only once it is complete: a failure or a kill on the way
    // leaves the previous cache.
    const auto finish = [](pel_platform::files::FileReplacement& file, FileSink& sink, Status written) {
        // Order matters: a failed write is reported as it is; then buffered bytes are flushed and
        // checked; commit comes last, so nothing replaces the old file unless every byte reached
        // it.
        if (!written) return written;
        sink.flush();
        if (!sink.error().empty()) return Status(unexpected(sink.error()));
        return file.commit();
    };

    {
        // The sink buffers into the replacement and records its own write errors, which `finish`
        // checks after the flush.
        auto sink = std::make_unique<FileSink>(*handles->binary_file->writer());
        Status written = finish(*handles->binary_file->writer(), *sink, write_binary_cache(records, *sink));
        if (!written) {
            failed(handles->binary_path, written.error());
            // The companion is not written after a binary failure, and no success message is
            // given; dropping `handles` leaves any uncommitted replacement untouched.
            return result;
        }
        PEL_LOG_DEBUG(kTarget, "Saved cache to binary file \"{}\" with size {}",
                      pel_platform::path_text(handles->binary_path),
                      human_file_size(handles->binary_path));
    }

    if (handles->json_file) {
        // The companion is written from entries: the stored records become entries here.
        EntriesByPath merged;
        // Stored records go in first; `insert` then does not overwrite them, so the stored record
        // wins, matching the rule in `merged_with`.
        if (stored) {
            stored->for_each([&](std::string_view key, const ImagesEntry& e) { merged.emplace(key, e); });
            for (const auto& item : *to_save) merged.insert(item);
        }
        auto sink = std::make_unique<FileSink>(*handles->json_file->writer());
        Status written = finish(*handles->json_file->writer(), *sink,
                                write_json_cache(stored ? merged : *to_save, *sink));
        if (!written) {
            failed(handles->json_path, written.error());
            return result;
        }
        PEL_LOG_DEBUG(kTarget, "Saved cache to json file \"{}\" with size {}",
                      pel_platform::path_text(handles->json_path),
                      human_file_size(handles->json_path));
    }

    return saved();
}

}  // namespace

// Plain save of `entries` alone, without records kept from a load.
ToolMessages save_cache_to_file_generalized(std::string_view name, const EntriesByPath& entries,
                                            bool with_json) {
    return save_cache(name, entries, nullptr, with_json);
}

// Save that also keeps the loaded records that were never taken.
ToolMessages save_cache_to_file_generalized(std::string_view name, const EntriesByPath& entries,
                                            const StoredCacheRecords& stored, bool with_json) {
    return save_cache(name, entries, &stored, with_json);
}

// ---- Public: loading --------------------------------------------------------------------------

namespace {

// Whether a loaded record is of this search's settings and agrees with the search's own file of
// its path (`current`, null when the search has none), the look for vanished files apart.
bool record_holds(uint64_t size, uint64_t modified_date, size_t hash_size, const ImagesEntry* current,
                  std::optional<size_t> hash_length, std::atomic<size_t>& other_length) {
    // The length check comes first and is counted, so a record of other settings is dropped even
    // when no file of its path exists in the search.
    if (hash_length && hash_size != *hash_length) {
        other_length.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // A record with no file of its path in this search is kept here; only the cleaning step may
    // drop it.
    return !current || (current->size == size && current->modified_date == modified_date);
}

void log_other_lengths(const std::atomic<size_t>& other_length, std::optional<size_t> hash_length) {
    // A count above zero only arises when `hash_length` was given, so dereferencing it here always
    // has a value.
    if (other_length.load() > 0) {
        PEL_LOG_DEBUG(kTarget, "Dropped {} cache entries whose hash is not {} bytes long",
                      other_length.load(), *hash_length);
    }
}

// Orders two records by the path bytes found at their offsets in `bytes`.
bool path_less(std::span<const uint8_t> bytes, uint64_t a, uint64_t b) {
    return binary_record_at(bytes, a).path < binary_record_at(bytes, b).path;
}

// Copies the path and hash out of the view, because the view points into bytes the entry must not
// depend on.
ImagesEntry entry_of(const CacheRecordView& v) {
    return ImagesEntry{std::filesystem::path(std::string(v.path)), v.size, v.width, v.height, v.modified_date,
                       std::vector<uint8_t>(v.hash.begin(), v.hash.end()), v.difference};
}

}  // namespace

// Expects `offsets` sorted by path with one offset per path, as `load_stored_cache` leaves them;
// every record starts as not taken.
StoredCacheRecords::StoredCacheRecords(std::vector<uint8_t> bytes, std::vector<uint64_t> offsets)
    : bytes_(std::move(bytes)), offsets_(std::move(offsets)), taken_(offsets_.size(), 0) {}

// Binary search over the path-sorted offsets. A record can be taken at most once: later calls with
// the same key, or a key with no record, give nothing.
std::optional<ImagesEntry> StoredCacheRecords::take(const std::string& key) {
    const auto at = std::lower_bound(offsets_.begin(), offsets_.end(), std::string_view(key),
                                     [&](uint64_t offset, std::string_view k) {
                                         return binary_record_at(bytes_, offset).path < k;
                                     });
    if (at == offsets_.end()) return std::nullopt;
    const size_t i = static_cast<size_t>(at - offsets_.begin());
    const CacheRecordView record = binary_record_at(bytes_, *at);
    if (taken_[i] || record.path != key) return std::nullopt;
    // Marks the record taken, so `for_each` and `merged_with` pass over it and a later save keeps
    // only the caller's own entry for this path.
    taken_[i] = 1;
    ++taken_count_;
    return entry_of(record);
}

// Visits the untaken records in path order, each as a fresh entry.
void StoredCacheRecords::for_each(const std::function<void(std::string_view, const ImagesEntry&)>& visit) const {
    for (size_t i = 0; i < offsets_.size(); ++i) {
        if (taken_[i]) continue;
        const CacheRecordView record = binary_record_at(bytes_, offsets_[i]);
        visit(record.path, entry_of(record));
    }
}

// Merges untaken records and `entries` in key order. Example: stored "b" and "d" with entries "a",
// "b" and "c" give a, stored b, c, d, a count of 4.
CacheRecords StoredCacheRecords::merged_with(const EntriesByPath& entries) const {
    // One walk through both, in key order; the visitor sees nothing when only counting.
    const auto walk = [this, &entries](const std::function<void(const CacheRecordView&)>* visit) {
        uint64_t count = 0;
        auto entry = entries.begin();
        const auto put_entries_before = [&](const std::string_view* key) {
            // Emits entries up to and including `key`, or all remaining entries when `key` is
            // null; the iterator persists across calls, so each entry is visited once.
            for (; entry != entries.end() && (!key || std::string_view(entry->first) <= *key); ++entry) {
                if (key && std::string_view(entry->first) == *key) continue;  // the stored one wins
                ++count;
                if (visit) {
                    const ImagesEntry& e = entry->second;
                    (*visit)({e.path.native(), e.size, e.width, e.height, e.modified_date, e.hash, e.difference});
                }
            }
        };
        // Untaken records drive the walk: each first flushes the entries that sort before it.
        for (size_t i = 0; i < offsets_.size(); ++i) {
            if (taken_[i]) continue;
            const CacheRecordView record = binary_record_at(bytes_, offsets_[i]);
            put_entries_before(&record.path);
            ++count;
            if (visit) (*visit)(record);
        }
        put_entries_before(nullptr);
        return count;
    };
    // The count is taken by a walk with no visitor; the returned visitor walks again, so the merge
    // runs once to count and once per replay.
    return {walk(nullptr), [walk](const std::function<void(const CacheRecordView&)>& visit) { walk(&visit); }};
}

LoadedStoredCache load_stored_cache(std::string_view name, bool remove_missing_from_cache,
                                    const EntriesByPath& current_entries, std::optional<size_t> hash_length) {
    TimedStep step(kTarget, "load_cache_from_file_generalized");
    LoadedStoredCache result;
    // The companion is allowed as a fallback on reading; open failures here are silent.
    auto handles = open_cache_file(name, false, true, result.messages.warnings);
    if (!handles) {
        PEL_LOG_DEBUG(kTarget, "Failed to load cache from file {} because not exists", name);
        return result;
    }

    // The file's bytes, or a JSON companion's records in the binary form; then where each record
    // starts.
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> offsets;
    std::filesystem::path read_path;
    const auto index = [&]() -> Status {
        // Collects the offset of every record that `scan_binary_cache` finds; a damaged encoding
        // makes the scan fail.
        return scan_binary_cache(bytes, [&](uint64_t offset) { offsets.push_back(offset); });
    };
    if (handles->binary_file) {
        read_path = handles->binary_path;
        // Past the limit the reading fails as the format says.
        auto read = handles->binary_file->reader()->read_all(cache_encoding_limit, cache_encoding_limit);
        // A failed read and a failed index end at the same warning below.
        Status indexed = read ? Status{} : Status(unexpected(read.error()));
        if (read) {
            bytes = std::move(*read);
            indexed = index();
        }
        // A damaged binary file ends the load here; the companion is not tried.
        if (!indexed) {
            const std::string shown = pel_platform::path_text(read_path);
            result.messages.warnings.push_back(format_core_message(
                "core_failed_to_load_data_from_cache", {{"file", shown}, {"reason", indexed.error()}}));
            PEL_LOG_ERROR(kTarget, "Failed to load cache from file {} - {}", shown, indexed.error());
            return result;
        }
    } else {
        read_path = handles->json_path;
        auto loaded = read_json_cache_file(*handles->json_file);
        Status indexed = loaded ? Status{} : Status(unexpected(loaded.error()));
        if (loaded) {
            const std::vector<ImagesEntry>& list = *loaded;
            // The companion's records are re-encoded into the binary form, so both sources are
            // indexed, validated and held the same way.
            auto encoded = encode_binary_cache(CacheRecords{
                list.size(), [&list](const std::function<void(const CacheRecordView&)>& visit) {
                    for (const ImagesEntry& e : list)
                        visit({e.path.native(), e.size, e.width, e.height, e.modified_date, e.hash, e.difference});
                }});
            if (encoded) {
                bytes = std::move(*encoded);
                indexed = index();
            } else {
                indexed = unexpected(encoded.error());
            }
        }
        if (!indexed) {
            const std::string shown = pel_platform::path_text(read_path);
            result.messages.warnings.push_back(
                format_core_message("core_failed_to_load_data_from_json_cache",
                                    {{"file", shown}, {"reason", indexed.error()}}));
            PEL_LOG_DEBUG(kTarget, "Failed to load cache from file {} - {}", shown, indexed.error());
            return result;
        }
    }
    // Closes the files before the checks that follow, which may stat every record.
    handles.reset();

    const bool should_clean = cleaning_due(name);
    // Missing files are removed only when the caller asks for it and cleaning is due by
    // `cleaning_due`.
    const bool cleaning_runs = remove_missing_from_cache && should_clean;
    const size_t loaded_count = offsets.size();
    PEL_LOG_DEBUG(kTarget,
                  "Starting removing outdated cache entries (removing non existent files from "
                  "cache - {}, should_clean - {}, entries number - {})",
                  remove_missing_from_cache, should_clean, loaded_count);
    const auto start = std::chrono::steady_clock::now();
    // Path order, the file's order among records of one path: a file saved by this program is in
    // that order already.
    if (!std::is_sorted(offsets.begin(), offsets.end(),
                        [&](uint64_t a, uint64_t b) { return path_less(bytes, a, b); }))
        std::stable_sort(offsets.begin(), offsets.end(), [&](uint64_t a, uint64_t b) { return path_less(bytes, a, b); });
    // Both in key order (a path is its own key): one walk pairs each record with the search's
    // file of its path.
    std::vector<uint8_t> keep(offsets.size(), 0);
    std::atomic<size_t> other_length{0};
    auto current = current_entries.begin();
    // A single forward walk works because the offsets and `current_entries` follow the same byte
    // order of path text; the iterator never moves back.
    for (size_t i = 0; i < offsets.size(); ++i) {
        const CacheRecordView record = binary_record_at(bytes, offsets[i]);
        while (current != current_entries.end() && std::string_view(current->first) < record.path) ++current;
        const bool same_path = current != current_entries.end() && std::string_view(current->first) == record.path;
        keep[i] = record_holds(record.size, record.modified_date, record.hash.size(),
                               same_path ? &current->second : nullptr, hash_length, other_length);
    }
    if (cleaning_runs) {
        // Only records still kept are stat'ed, in chunks of 256. Each index writes only its own
        // slot of `keep`, so no locking is needed.
        tbb::parallel_for(tbb::blocked_range<size_t>(0, offsets.size(), 256), [&](const tbb::blocked_range<size_t>& range) {
            std::string path;
            for (size_t i = range.begin(); i != range.end(); ++i) {
                if (!keep[i]) continue;
                path.assign(binary_record_at(bytes, offsets[i]).path);
                struct stat st {};
                // Any stat failure counts as a vanished file, and the record is dropped.
                if (::stat(path.c_str(), &st) != 0) keep[i] = 0;
            }
        });
    }
    log_other_lengths(other_length, hash_length);
    // The survivors; of two with one path, the later.
    size_t surviving = 0, kept = 0;
    // Compacts the kept offsets in place. Records of one path lie next to each other in file
    // order, so the later one overwrites the earlier: paths a, a, b give two offsets, while
    // `surviving` counts 3.
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (!keep[i]) continue;
        ++surviving;
        if (kept > 0 && binary_record_at(bytes, offsets[kept - 1]).path == binary_record_at(bytes, offsets[i]).path)
            offsets[kept - 1] = offsets[i];
        else
            offsets[kept++] = offsets[i];
    }
    offsets.resize(kept);
    offsets.shrink_to_fit();
    // The cleaning time is recorded only when the disk check really ran.
    if (cleaning_runs) record_cleaning_time(name);
    PEL_LOG_DEBUG(kTarget,
                  "Completed removing outdated cache entries, removed {} out of all {} entries in {}",
                  loaded_count - surviving, loaded_count,
                  format_elapsed(std::chrono::steady_clock::now() - start));

    result.messages.messages.push_back("Properly loaded " + std::to_string(surviving) + " cache entries.");
    PEL_LOG_DEBUG(kTarget, "Loaded cache from file {} (or json alternative) - {} results - size {}",
                  name, surviving, human_file_size(read_path));
    // The bytes move into the result with the offsets that point into them; both must stay
    // together.
    result.records = StoredCacheRecords(std::move(bytes), std::move(offsets));
    result.read = true;
    return result;
}

// Each index writes only `keep[i]`, so the parallel pass needs no lock, and the compaction
// afterward keeps the list's order.
std::vector<ImagesEntry> validate_cached_entries(std::vector<ImagesEntry> loaded,
                                                 const EntriesByPath& current_entries,
                                                 bool cleaning_runs,
                                                 std::optional<size_t> hash_length) {
    std::vector<uint8_t> keep(loaded.size(), 0);
    std::atomic<size_t> other_length{0};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, loaded.size(), 256),
                      [&](const tbb::blocked_range<size_t>& range) {
                          for (size_t i = range.begin(); i != range.end(); ++i) {
                              const ImagesEntry& record = loaded[i];
                              // The lookup uses the record's path text, the same key form as
                              // `current_entries`.
                              const auto current =
                                  current_entries.find(pel_platform::path_text(record.path));
                              if (!record_holds(record.size, record.modified_date, record.hash.size(),
                                                current == current_entries.end() ? nullptr : &current->second,
                                                hash_length, other_length))
                                  continue;
                              // This runs after the cheaper checks, so a record that already
                              // failed them costs no stat.
                              if (cleaning_runs &&
                                  !pel_platform::files::stat_path(record.path, true)) {
                                  continue;
                              }
                              keep[i] = 1;
                          }
                      });
    size_t kept = 0;
    for (size_t i = 0; i < loaded.size(); ++i) {
        if (keep[i]) {
            // Moves only when a gap exists; `kept` never exceeds `i`, so no item is overwritten
            // before it is moved.
            if (kept != i) loaded[kept] = std::move(loaded[i]);
            ++kept;
        }
    }
    loaded.resize(kept);
    log_other_lengths(other_length, hash_length);
    return loaded;
}

LoadedCache load_cache_from_file_generalized(std::string_view name,
                                             bool remove_missing_from_cache,
                                             const EntriesByPath& current_entries,
                                             std::optional<size_t> hash_length) {
    // Does all reading, indexing and filtering; what follows only turns the held records into a
    // list.
    LoadedStoredCache loaded = load_stored_cache(name, remove_missing_from_cache, current_entries, hash_length);
    LoadedCache result{std::move(loaded.messages), std::nullopt};
    // No cache could be read: `entries` stays absent, while a cache that was read but emptied by
    // the checks gives an empty list.
    if (!loaded.read) return result;
    result.entries.emplace();
    result.entries->reserve(loaded.records.size());
    // Nothing has been taken yet, so every surviving record is listed, in path order and one per
    // path.
    loaded.records.for_each([&](std::string_view, const ImagesEntry& e) { result.entries->push_back(e); });
    return result;
}

LoadedCacheByPath load_cache_from_file_generalized_by_path(std::string_view name,
                                                           bool remove_missing_from_cache,
                                                           const EntriesByPath& current_entries,
                                                           std::optional<size_t> hash_length) {
    TimedStep step(kTarget, "load_cache_from_file_generalized_by_path");
    LoadedStoredCache loaded = load_stored_cache(name, remove_missing_from_cache, current_entries, hash_length);
    LoadedCacheByPath result{std::move(loaded.messages), {}};
    // In key order: every record goes in at the end, without a search.
    loaded.records.for_each([&](std::string_view key, const ImagesEntry& e) {
        // Keys arrive ascending and unique, so a hint at the end inserts each one without a
        // search.
        result.entries.emplace_hint(result.entries.end(), std::string(key), e);
    });
    return result;
}

}  // namespace quillet_core
