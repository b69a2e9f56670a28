#include "quillet_core/src/common/cache/json_records.h"

#include "platform/path_text.h"
#include "quillet_core/src/common/cache/byte_sinks.h"
#include "quillet_core/src/common/cache/json_pull_reader.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace quillet_core {

using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::unexpected;

namespace {

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

void append_number(std::string& out, uint64_t value) { out += std::to_string(value); }

// Streams the array record by record; every path is checked before the first byte is written.
template <class Sink>
Status write_json(const EntriesByPath& entries, Sink& sink) {
    for (const auto& [key, e] : entries) {
        if (auto path = cached_path_utf8(e); !path) return unexpected(std::move(path).error());
    }
    std::string out = "[";
    bool first = true;
    for (const auto& [key, e] : entries) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"path\":";
        append_json_string(out, e.path.native());
        out += ",\"size\":";
        append_number(out, e.size);
        out += ",\"width\":";
        append_number(out, e.width);
        out += ",\"height\":";
        append_number(out, e.height);
        out += ",\"modified_date\":";
        append_number(out, e.modified_date);
        out += ",\"hash\":[";
        for (size_t i = 0; i < e.hash.size(); ++i) {
            if (i) out.push_back(',');
            append_number(out, e.hash[i]);
        }
        out += "],\"difference\":";
        append_number(out, e.difference);
        out += "}";
        sink.put(reinterpret_cast<const uint8_t*>(out.data()), out.size());
        out.clear();
    }
    out += "]";
    sink.put(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    return {};
}

// Reads one of the seven fields; `index` is its position in field order.
Status read_json_field(JsonPullReader& in, int index, ImagesEntry& e) {
    constexpr uint64_t u64_max = std::numeric_limits<uint64_t>::max();
    auto narrow = [&](const char* name, uint32_t& target) -> Status {
        auto v = in.read_unsigned(kU32Max, name);
        if (!v) return unexpected(std::move(v).error());
        target = static_cast<uint32_t>(*v);
        return {};
    };
    auto wide = [&](const char* name, uint64_t& target) -> Status {
        auto v = in.read_unsigned(u64_max, name);
        if (!v) return unexpected(std::move(v).error());
        target = *v;
        return {};
    };
    switch (index) {
        case 0: {
            auto kind = in.peek_value();
            if (!kind) return unexpected(std::move(kind).error());
            if (*kind != '"') return unexpected(in.error_at("\"path\" must be a string"));
            auto text = in.read_string();
            if (!text) return unexpected(std::move(text).error());
            e.path = std::filesystem::path(std::move(*text));
            return {};
        }
        case 1: return wide("size", e.size);
        case 2: return narrow("width", e.width);
        case 3: return narrow("height", e.height);
        case 4: return wide("modified_date", e.modified_date);
        case 5: {
            if (auto s = in.begin_array(); !s) return s;
            e.hash.clear();
            for (;;) {
                auto more = in.next_element();
                if (!more) return unexpected(std::move(more).error());
                if (!*more) return {};
                auto byte = in.read_unsigned(255, "hash");
                if (!byte) return unexpected(std::move(byte).error());
                e.hash.push_back(static_cast<uint8_t>(*byte));
            }
        }
        default: return narrow("difference", e.difference);
    }
}

constexpr std::string_view kJsonFields[7] = {"path",          "size", "width",     "height",
                                             "modified_date", "hash", "difference"};

Expected<ImagesEntry> read_json_record(JsonPullReader& in) {
    ImagesEntry e;
    auto kind = in.peek_value();
    if (!kind) return unexpected(std::move(kind).error());
    if (*kind == '[') {
        auto s = in.read_fixed_array(7, [&](int index) { return read_json_field(in, index, e); });
        if (!s) return unexpected(s.error());
        return e;
    }
    if (*kind != '{') return unexpected(in.error_at("expected a record"));
    if (auto s = in.begin_object(); !s) return unexpected(s.error());
    bool seen[7] = {};
    for (;;) {
        auto key = in.next_key();
        if (!key) return unexpected(std::move(key).error());
        if (!*key) break;
        const auto* found = std::find(std::begin(kJsonFields), std::end(kJsonFields), **key);
        if (found == std::end(kJsonFields)) {
            if (auto s = in.skip_value(); !s) return unexpected(s.error());
            continue;
        }
        const int index = static_cast<int>(found - std::begin(kJsonFields));
        if (seen[index]) return unexpected(in.error_at("duplicate field \"" + **key + "\""));
        seen[index] = true;
        if (auto s = read_json_field(in, index, e); !s) return unexpected(s.error());
    }
    for (int index = 0; index < 7; ++index) {
        if (!seen[index]) {
            return unexpected(in.error_at("missing field \"" + std::string(kJsonFields[index]) + "\""));
        }
    }
    return e;
}

}  // namespace

Expected<std::string> encode_json_cache(const EntriesByPath& entries) {
    VectorSink sink;
    if (auto s = write_json(entries, sink); !s) return unexpected(s.error());
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

Expected<std::vector<ImagesEntry>> decode_json_cache(std::string_view text) {
    if (!pel_platform::is_valid_utf8(text)) {
        return unexpected(std::string("the file is not valid UTF-8 text"));
    }
    JsonPullReader in(text);
    if (auto s = in.begin_array(); !s) return unexpected(s.error());
    std::vector<ImagesEntry> entries;
    for (;;) {
        auto more = in.next_element();
        if (!more) return unexpected(std::move(more).error());
        if (!*more) break;
        auto record = read_json_record(in);
        if (!record) return unexpected(std::move(record).error());
        entries.push_back(std::move(*record));
    }
    if (auto s = in.finish(); !s) return unexpected(s.error());
    return entries;
}

Status write_json_cache(const EntriesByPath& entries, FileSink& sink) {
    return write_json(entries, sink);
}

}  // namespace quillet_core
