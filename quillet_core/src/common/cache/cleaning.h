// The weekly cleaning of hash-cache files: "cleaning_timestamps.json" in the cache folder holds,
// per cache file name, when records of vanished files were last dropped from it.
#pragma once

#include "platform/expected.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet_core {

struct SingleCleaningTimestamp {
    std::string cache_file_name;
    uint64_t last_cleaned_timestamp = 0;  // seconds since the Unix epoch

    bool operator==(const SingleCleaningTimestamp&) const = default;
};

struct CleaningTimestamps {
    std::vector<SingleCleaningTimestamp> timestamps;  // in the order first cleaned

    bool operator==(const CleaningTimestamps&) const = default;
};

// Seven days, in seconds.
uint64_t cleaning_interval();

std::optional<std::filesystem::path> cleaning_timestamps_path();

pel_platform::Expected<CleaningTimestamps> load_cleaning_timestamps(std::string_view text);

// The indented layout of the file: two spaces per level, no final line break.
std::string serialize_cleaning_timestamps(const CleaningTimestamps& timestamps);

// Whether the cache file `name` is due for cleaning; `now` is in seconds since the Unix epoch.
bool cleaning_due(std::string_view name);
bool cleaning_due_at(std::string_view name, uint64_t now);

// Records `now` as the last cleaning of `name`; failures only reach the log.
void record_cleaning_time(std::string_view name);
void record_cleaning_time_at(std::string_view name, uint64_t now);

// The wall clock in whole seconds since the Unix epoch; 0 before it.
uint64_t unix_seconds_now();

}  // namespace quillet_core
