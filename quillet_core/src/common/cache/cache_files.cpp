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

#include <algorithm>
#include <atomic>
#include <chrono>

#include <tbb/parallel_for.h>

namespace quillet_core {

using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::unexpected;

namespace {

constexpr std::string_view kTarget = "quillet_core::common::cache";

// ---- Files ------------------------------------------------------------------------------------

Expected<CacheFile> open_for_writing(const std::filesystem::path& path) {
    // A save killed on the way leaves its temporary file, as large as the cache; no later save
    // would ever look at it again.
    pel_platform::files::remove_stale_replacements(path);
    auto file = pel_platform::files::FileReplacement::begin(path);
    if (!file) return unexpected(std::move(file).error());
    return CacheFile(std::move(*file));
}

std::optional<CacheFile> open_for_reading(const std::filesystem::path& path) {
    auto file = pel_platform::files::ReadableFile::open(path);
    if (!file) return std::nullopt;
    return CacheFile(std::move(*file));
}

std::string cannot_write_warning(const std::filesystem::path& path, const std::string& reason) {
    return format_core_message("core_failed_to_write_data_to_cache",
                               {{"file", pel_platform::path_text(path)}, {"reason", reason}});
}

// The binary cache file's path when it is a plain file (not a link) that holds exactly the
// encoding of `entries`.
std::optional<std::filesystem::path> unchanged_binary_file(std::string_view name, const EntriesByPath& entries) {
    const auto folders = get_config_cache_path();
    if (!folders) return std::nullopt;
    std::filesystem::path path = folders->cache_folder / std::filesystem::path(std::string(name));
    const auto kind = pel_platform::files::stat_path(path, false);
    if (!kind || kind->kind != pel_platform::files::EntryKind::Regular) return std::nullopt;
    const auto file = pel_platform::files::ReadableFile::open(path);
    if (!file || !binary_cache_file_holds(entries, *file)) return std::nullopt;
    return path;
}

}  // namespace

// ---- Public: files ----------------------------------------------------------------------------

Expected<std::vector<ImagesEntry>> read_binary_cache_file(const CacheFile& file) {
    if (!file.reader()) return unexpected(std::string("the cache file is not open for reading"));
    return read_binary_cache(*file.reader());
}

Expected<std::vector<ImagesEntry>> read_json_cache_file(const CacheFile& file) {
    if (!file.reader()) return unexpected(std::string("the cache file is not open for reading"));
    const auto bytes = file.reader()->read_all(cache_encoding_limit);
    if (!bytes) return unexpected(bytes.error());
    return decode_json_cache(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::string json_cache_name(std::string_view name) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t found = name.find(".bin", pos);
        if (found == std::string_view::npos) break;
        out.append(name.substr(pos, found - pos));
        out += ".json";
        pos = found + 4;
    }
    out.append(name.substr(pos));
    return out;
}

std::optional<CacheFileHandles> open_cache_file(std::string_view name, bool for_writing,
                                                bool with_json,
                                                std::vector<std::string>& warnings) {
    const auto folders = get_config_cache_path();
    if (!folders) return std::nullopt;
    CacheFileHandles handles;
    handles.binary_path = folders->cache_folder / std::filesystem::path(std::string(name));
    handles.json_path = folders->cache_folder / std::filesystem::path(json_cache_name(name));

    if (for_writing) {
        const auto cannot_create = [&](const std::filesystem::path& path, const std::string& reason) {
            warnings.push_back(format_core_message(
                "core_cannot_create_or_open_cache_file",
                {{"file", pel_platform::path_text(path)}, {"reason", reason}}));
        };
        auto binary = open_for_writing(handles.binary_path);
        if (!binary) {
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
    return std::nullopt;
}

std::string human_file_size(const std::filesystem::path& path) {
    const auto stat = pel_platform::files::stat_path(path, true);
    if (!stat) return "<unknown size>";
    return size_text(stat->size);
}

ToolMessages save_cache_to_file_generalized(std::string_view name, const EntriesByPath& entries,
                                            bool with_json) {
    TimedStep step(kTarget, "save_cache_to_file_generalized");
    ToolMessages result;
    // A Linux file name need not be UTF-8, and the format holds only UTF-8 paths. Such entries are
    // left out instead of costing every other entry its record; no cache can ever hold them, so
    // their files are hashed again on every run.
    EntriesByPath representable;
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
    const auto saved = [&] {
        result.messages.push_back(
            format_core_message("core_properly_saved_cache_entries", {{"count", to_save->size()}}));
        PEL_LOG_DEBUG(kTarget, "Properly saved to file {} cache entries.", to_save->size());
        return result;
    };
    // A search over unchanged folders saves what it loaded: writing and flushing the same bytes
    // again is most of such a run's time. The file is then left as it is and the save reports as
    // one that wrote it.
    if (!with_json) {
        if (const auto binary_path = unchanged_binary_file(name, *to_save)) {
            pel_platform::files::remove_stale_replacements(*binary_path);
            PEL_LOG_DEBUG(kTarget, "Saved cache to binary file \"{}\" with size {}",
                          pel_platform::path_text(*binary_path), human_file_size(*binary_path));
            return saved();
        }
    }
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
        if (!written) return written;
        sink.flush();
        if (!sink.error().empty()) return Status(unexpected(sink.error()));
        return file.commit();
    };

    {
        auto sink = std::make_unique<FileSink>(*handles->binary_file->writer());
        Status written = finish(*handles->binary_file->writer(), *sink, write_binary_cache(*to_save, *sink));
        if (!written) {
            failed(handles->binary_path, written.error());
            return result;
        }
        PEL_LOG_DEBUG(kTarget, "Saved cache to binary file \"{}\" with size {}",
                      pel_platform::path_text(handles->binary_path),
                      human_file_size(handles->binary_path));
    }

    if (handles->json_file) {
        auto sink = std::make_unique<FileSink>(*handles->json_file->writer());
        Status written = finish(*handles->json_file->writer(), *sink, write_json_cache(*to_save, *sink));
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

// ---- Public: loading --------------------------------------------------------------------------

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
                              if (hash_length && record.hash.size() != *hash_length) {
                                  other_length.fetch_add(1, std::memory_order_relaxed);
                                  continue;
                              }
                              const auto current =
                                  current_entries.find(pel_platform::path_text(record.path));
                              if (current != current_entries.end() &&
                                  (current->second.size != record.size ||
                                   current->second.modified_date != record.modified_date)) {
                                  continue;
                              }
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
            if (kept != i) loaded[kept] = std::move(loaded[i]);
            ++kept;
        }
    }
    loaded.resize(kept);
    if (other_length.load() > 0) {
        PEL_LOG_DEBUG(kTarget, "Dropped {} cache entries whose hash is not {} bytes long",
                      other_length.load(), *hash_length);
    }
    return loaded;
}

LoadedCache load_cache_from_file_generalized(std::string_view name,
                                             bool remove_missing_from_cache,
                                             const EntriesByPath& current_entries,
                                             std::optional<size_t> hash_length) {
    TimedStep step(kTarget, "load_cache_from_file_generalized");
    LoadedCache result;
    auto handles = open_cache_file(name, false, true, result.messages.warnings);
    if (!handles) {
        PEL_LOG_DEBUG(kTarget, "Failed to load cache from file {} because not exists", name);
        return result;
    }

    Expected<std::vector<ImagesEntry>> loaded = std::vector<ImagesEntry>{};
    std::filesystem::path read_path;
    if (handles->binary_file) {
        read_path = handles->binary_path;
        loaded = read_binary_cache_file(*handles->binary_file);
        if (!loaded) {
            const std::string shown = pel_platform::path_text(read_path);
            result.messages.warnings.push_back(format_core_message(
                "core_failed_to_load_data_from_cache", {{"file", shown}, {"reason", loaded.error()}}));
            PEL_LOG_ERROR(kTarget, "Failed to load cache from file {} - {}", shown, loaded.error());
            return result;
        }
    } else {
        read_path = handles->json_path;
        loaded = read_json_cache_file(*handles->json_file);
        if (!loaded) {
            const std::string shown = pel_platform::path_text(read_path);
            result.messages.warnings.push_back(
                format_core_message("core_failed_to_load_data_from_json_cache",
                                    {{"file", shown}, {"reason", loaded.error()}}));
            PEL_LOG_DEBUG(kTarget, "Failed to load cache from file {} - {}", shown, loaded.error());
            return result;
        }
    }
    handles.reset();

    const bool should_clean = cleaning_due(name);
    const bool cleaning_runs = remove_missing_from_cache && should_clean;
    const size_t loaded_count = loaded->size();
    PEL_LOG_DEBUG(kTarget,
                  "Starting removing outdated cache entries (removing non existent files from "
                  "cache - {}, should_clean - {}, entries number - {})",
                  remove_missing_from_cache, should_clean, loaded_count);
    const auto start = std::chrono::steady_clock::now();
    std::vector<ImagesEntry> surviving =
        validate_cached_entries(std::move(*loaded), current_entries, cleaning_runs, hash_length);
    if (cleaning_runs) record_cleaning_time(name);
    PEL_LOG_DEBUG(kTarget,
                  "Completed removing outdated cache entries, removed {} out of all {} entries in {}",
                  loaded_count - surviving.size(), loaded_count,
                  format_elapsed(std::chrono::steady_clock::now() - start));

    result.messages.messages.push_back("Properly loaded " + std::to_string(surviving.size()) +
                                       " cache entries.");
    PEL_LOG_DEBUG(kTarget, "Loaded cache from file {} (or json alternative) - {} results - size {}",
                  name, surviving.size(), human_file_size(read_path));
    result.entries = std::move(surviving);
    return result;
}

LoadedCacheByPath load_cache_from_file_generalized_by_path(std::string_view name,
                                                           bool remove_missing_from_cache,
                                                           const EntriesByPath& current_entries,
                                                           std::optional<size_t> hash_length) {
    TimedStep step(kTarget, "load_cache_from_file_generalized_by_path");
    LoadedCache loaded = load_cache_from_file_generalized(name, remove_missing_from_cache,
                                                          current_entries, hash_length);
    LoadedCacheByPath result{std::move(loaded.messages), {}};
    if (!loaded.entries) return result;

    PEL_LOG_DEBUG(kTarget, "Converting {} loaded cache entries into a map by path",
                  loaded.entries->size());
    const auto start = std::chrono::steady_clock::now();
    const size_t count = loaded.entries->size();
    for (ImagesEntry& entry : *loaded.entries) {
        std::string key = pel_platform::path_text(entry.path);
        // A saved file is in key order: its records go in at the end, without a search.
        if (result.entries.empty() || result.entries.rbegin()->first < key)
            result.entries.emplace_hint(result.entries.end(), std::move(key), std::move(entry));
        else
            result.entries.insert_or_assign(std::move(key), std::move(entry));
    }
    PEL_LOG_DEBUG(kTarget, "Converted {} cache entries into a map in {}", count,
                  format_elapsed(std::chrono::steady_clock::now() - start));
    return result;
}

}  // namespace quillet_core
