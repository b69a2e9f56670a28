/*
 * Reads and writes the cleaning-timestamps file and decides from it whether a cache file is due
 * for cleaning. Both cleaning_due_at and record_cleaning_time_at find the file through
 * cleaning_timestamps_path, read it whole with read_text_file and parse it with
 * load_cleaning_timestamps. The parser walks the text with a JsonPullReader through read_list and
 * read_element. record_cleaning_time_at then updates or appends the entry for the name and writes
 * the whole list back through serialize_cleaning_timestamps and write_text_file. A missing or
 * unparsable file makes cleaning due, and failures only reach the log.
 */
#include "quillet_core/src/common/cache/cleaning.h"

#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/cache/json_pull_reader.h"
#include "quillet_core/src/common/config_cache_path.h"

#include <chrono>
#include <limits>
#include <span>

namespace quillet_core {

using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::unexpected;

namespace {

constexpr std::string_view kTarget = "quillet_core::common::cache::cleaning";

// Far more than one element per cache file can ever take.
constexpr uint64_t kTimestampsLimit = uint64_t{16} << 20;

// Whole file as text; nothing when it cannot be read, is not a regular file, is larger than the
// limit or is not UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    const auto bytes = pel_platform::files::read_file_bounded(path, kTimestampsLimit);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    // Both callers treat a file that is not UTF-8 like a missing one, and no parse error is logged
    // for it.
    if (!pel_platform::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// Replaced whole, so a crash cannot leave half a file; a link, FIFO or device in its place is
// refused rather than written through.
Status write_text_file(const std::filesystem::path& path, std::string_view text) {
    return pel_platform::files::replace_file(
        path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Accepts one element in either of two shapes: an object with both fields in any order and unknown
// keys skipped, or a two-value array [name, time]. Example: {"cache_file_name": "a.bin", "x": [1],
// "last_cleaned_timestamp": 5} and ["a.bin", 5] give the same element. A missing or repeated
// field, or an array of another length, is an error.
Expected<SingleCleaningTimestamp> read_element(JsonPullReader& in) {
    SingleCleaningTimestamp element;
    // Both shapes share these field readers. The name is checked with peek_value before reading,
    // so a non-string gives the field's own message.
    const auto read_name = [&]() -> Status {
        auto kind = in.peek_value();
        if (!kind) return unexpected(std::move(kind).error());
        if (*kind != '"') return unexpected(in.error_at("\"cache_file_name\" must be a string"));
        auto text = in.read_string();
        if (!text) return unexpected(std::move(text).error());
        element.cache_file_name = std::move(*text);
        return {};
    };
    const auto read_time = [&]() -> Status {
        // Any value up to the largest uint64_t is accepted; read_unsigned rejects negatives,
        // fractions and exponents.
        auto value = in.read_unsigned(std::numeric_limits<uint64_t>::max(), "last_cleaned_timestamp");
        if (!value) return unexpected(std::move(value).error());
        element.last_cleaned_timestamp = *value;
        return {};
    };

    auto kind = in.peek_value();
    if (!kind) return unexpected(std::move(kind).error());
    if (*kind == '[') {
        // read_fixed_array passes the index, so index 0 reads the name and index 1 the time.
        auto s = in.read_fixed_array(2, [&](int index) { return index == 0 ? read_name() : read_time(); });
        if (!s) return unexpected(s.error());
        return element;
    }
    if (*kind != '{') return unexpected(in.error_at("expected a cleaning timestamp"));
    if (auto s = in.begin_object(); !s) return unexpected(s.error());
    bool has_name = false;
    bool has_time = false;
    // next_key yields nothing at the closing brace. The seen flags make a repeated field an error
    // instead of letting the later one win.
    for (;;) {
        auto key = in.next_key();
        if (!key) return unexpected(std::move(key).error());
        if (!*key) break;
        if (**key == "cache_file_name" || **key == "last_cleaned_timestamp") {
            const bool is_name = **key == "cache_file_name";
            bool& seen = is_name ? has_name : has_time;
            if (seen) return unexpected(in.error_at("duplicate field \"" + **key + "\""));
            seen = true;
            if (auto s = is_name ? read_name() : read_time(); !s) return unexpected(s.error());
        } else if (auto s = in.skip_value(); !s) {
            return unexpected(s.error());
        }
    }
    if (!has_name) return unexpected(in.error_at("missing field \"cache_file_name\""));
    if (!has_time) return unexpected(in.error_at("missing field \"last_cleaned_timestamp\""));
    return element;
}

// Appends the array's elements to out in file order. The first element that fails stops the parse,
// so one bad element rejects the whole file.
Status read_list(JsonPullReader& in, CleaningTimestamps& out) {
    if (auto s = in.begin_array(); !s) return s;
    for (;;) {
        auto more = in.next_element();
        if (!more) return unexpected(std::move(more).error());
        if (!*more) return {};
        auto element = read_element(in);
        if (!element) return unexpected(std::move(element).error());
        out.timestamps.push_back(std::move(*element));
    }
}

}  // namespace

uint64_t cleaning_interval() {
    // 604,800 seconds.
    static const uint64_t interval = 7 * 24 * 60 * 60;
    return interval;
}

uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

std::optional<std::filesystem::path> cleaning_timestamps_path() {
    const auto folders = get_config_cache_path();
    if (!folders) return std::nullopt;
    return folders->cache_folder / "cleaning_timestamps.json";
}

// Accepts the object form {"timestamps": [...]}, with other keys skipped, or the record written as
// an array holding only the list, [[...]]. In both forms, finish then allows only white space
// after the value.
Expected<CleaningTimestamps> load_cleaning_timestamps(std::string_view text) {
    JsonPullReader in(text);
    CleaningTimestamps result;
    auto kind = in.peek_value();
    if (!kind) return unexpected(std::move(kind).error());
    if (*kind == '[') {
        // The record written as an array of its one field.
        if (auto s = in.begin_array(); !s) return unexpected(s.error());
        auto more = in.next_element();
        if (!more) return unexpected(std::move(more).error());
        // An empty outer array has no list to read. A second element is caught after the list, so
        // [[], []] fails with "expected 1 value".
        if (!*more) return unexpected(in.error_at("invalid length 0, expected 1 value"));
        if (auto s = read_list(in, result); !s) return unexpected(s.error());
        more = in.next_element();
        if (!more) return unexpected(std::move(more).error());
        if (*more) return unexpected(in.error_at("invalid length, expected 1 value"));
    } else {
        if (*kind != '{') return unexpected(in.error_at("expected the cleaning timestamps"));
        if (auto s = in.begin_object(); !s) return unexpected(s.error());
        bool seen = false;
        for (;;) {
            auto key = in.next_key();
            if (!key) return unexpected(std::move(key).error());
            if (!*key) break;
            if (**key != "timestamps") {
                if (auto s = in.skip_value(); !s) return unexpected(s.error());
                continue;
            }
            if (seen) return unexpected(in.error_at("duplicate field \"timestamps\""));
            seen = true;
            if (auto s = read_list(in, result); !s) return unexpected(s.error());
        }
        if (!seen) return unexpected(in.error_at("missing field \"timestamps\""));
    }
    if (auto s = in.finish(); !s) return unexpected(s.error());
    return result;
}

std::string serialize_cleaning_timestamps(const CleaningTimestamps& timestamps) {
    // The layout is built by hand: an empty list stays on the key's line, and each element is a
    // two-field object indented six spaces, with commas only between elements.
    std::string out = "{\n  \"timestamps\": ";
    if (timestamps.timestamps.empty()) {
        out += "[]\n}";
        return out;
    }
    out += "[\n";
    for (size_t i = 0; i < timestamps.timestamps.size(); ++i) {
        const auto& element = timestamps.timestamps[i];
        out += "    {\n      \"cache_file_name\": ";
        append_json_string(out, element.cache_file_name);
        out += ",\n      \"last_cleaned_timestamp\": ";
        out += std::to_string(element.last_cleaned_timestamp);
        out += "\n    }";
        if (i + 1 < timestamps.timestamps.size()) out += ",";
        out += "\n";
    }
    out += "  ]\n}";
    return out;
}

bool cleaning_due(std::string_view name) { return cleaning_due_at(name, unix_seconds_now()); }

// Only the first entry with this name counts. A clock set back before the stored time gives 0
// elapsed, so cleaning waits a full interval from the stored time. Example: stored 1,000 and now
// 605,800 give 604,800 elapsed, which equals the interval, so cleaning runs; now 605,799 skips it.
bool cleaning_due_at(std::string_view name, uint64_t now) {
    const auto path = cleaning_timestamps_path();
    if (!path) return true;
    const auto text = read_text_file(*path);
    if (!text) return true;
    auto parsed = load_cleaning_timestamps(*text);
    if (!parsed) {
        PEL_LOG_ERROR(kTarget,
                      "Failed to parse cleaning timestamps file \"{}\" while processing cache file "
                      "\"{}\" - {}",
                      pel_platform::path_text(*path), name, parsed.error());
        return true;
    }
    for (const auto& element : parsed->timestamps) {
        if (element.cache_file_name != name) continue;
        const uint64_t elapsed =
            now >= element.last_cleaned_timestamp ? now - element.last_cleaned_timestamp : 0;
        if (elapsed >= cleaning_interval()) {
            PEL_LOG_DEBUG(kTarget,
                          "Last cleaning for {} was {} seconds ago, which exceeds the configured "
                          "interval of {} seconds. Proceeding with cleaning.",
                          name, elapsed, cleaning_interval());
            return true;
        }
        PEL_LOG_DEBUG(kTarget,
                      "Last cleaning for {} was {} seconds ago, which is less than the configured "
                      "interval of {} seconds. Skipping cleaning.",
                      name, elapsed, cleaning_interval());
        return false;
    }
    PEL_LOG_DEBUG(kTarget, " No cleaning timestamp found for {}, cache cleaning should run", name);
    return true;
}

void record_cleaning_time(std::string_view name) {
    record_cleaning_time_at(name, unix_seconds_now());
}

// Sets the time of the first entry with this name, or appends a new entry at the end, and then
// writes the whole list back.
void record_cleaning_time_at(std::string_view name, uint64_t now) {
    const auto path = cleaning_timestamps_path();
    if (!path) return;
    CleaningTimestamps timestamps;
    if (const auto text = read_text_file(*path)) {
        auto parsed = load_cleaning_timestamps(*text);
        if (parsed) {
            timestamps = std::move(*parsed);
        } else {
            // After this, timestamps stays empty, so an unparsable file is overwritten by a list
            // holding only this name.
            PEL_LOG_ERROR(kTarget, "Failed to parse cleaning timestamps file \"{}\" content - {}",
                          pel_platform::path_text(*path), parsed.error());
        }
    }
    bool found = false;
    for (auto& element : timestamps.timestamps) {
        if (element.cache_file_name == name) {
            element.last_cleaned_timestamp = now;
            found = true;
            break;
        }
    }
    if (!found) timestamps.timestamps.push_back({std::string(name), now});
    // A name that is not UTF-8 cannot be written as a JSON string, so nothing is written and the
    // file stays as it was.
    if (!pel_platform::is_valid_utf8(name)) {
        PEL_LOG_ERROR(kTarget, "Failed to serialize cleaning timestamps");
        return;
    }
    const std::string text = serialize_cleaning_timestamps(timestamps);
    if (auto written = write_text_file(*path, text); !written) {
        PEL_LOG_ERROR(kTarget, "Failed to write cleaning timestamps to file {}: {}",
                      pel_platform::path_text(*path), written.error());
    }
}

}  // namespace quillet_core
