/*
 * Converts cache entries to and from the JSON companion through one table of seven fields. Each
 * field pairs a key with a writer and a reader of one ImagesEntry member. write_json walks the
 * table for every entry to build one object per record, and streams each record to a sink.
 * read_json_record uses the same table, by key for an object or by position for an array.
 * decode_json_cache drives a JsonPullReader over the outer array and ends by refusing trailing
 * text, so the table's order is also the stored array order.
 */
#include "quillet_core/src/common/cache/json_records.h"

#include "platform/path_text.h"
#include "quillet_core/src/common/cache/byte_sinks.h"
#include "quillet_core/src/common/cache/json_pull_reader.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>

namespace quillet_core {

using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::unexpected;

namespace {

void append_number(std::string& out, uint64_t value) { out += std::to_string(value); }

// ---- The fields -------------------------------------------------------------------------------

void write_path(std::string& out, const ImagesEntry& e) { append_json_string(out, e.path.native()); }

Status read_path(JsonPullReader& in, std::string_view key, ImagesEntry& e) {
    auto kind = in.peek_value();
    if (!kind) return unexpected(std::move(kind).error());
    // Peeking first lets a value that is not a string be refused with a message naming the key,
    // rather than whatever read_string would report.
    if (*kind != '"') {
        std::string what = "\"";  // built piece by piece: GCC 12 warns falsely on "..." + string
        what += key;
        what += "\" must be a string";
        return unexpected(in.error_at(what));
    }
    auto text = in.read_string();
    if (!text) return unexpected(std::move(text).error());
    // The text read becomes the path as it is; its form is not checked here.
    e.path = std::filesystem::path(std::move(*text));
    return {};
}

template <auto member>
void write_number(std::string& out, const ImagesEntry& e) {
    append_number(out, e.*member);
}

// A number that does not fit the member (32 or 64 bits) is refused.
template <auto member>
Status read_number(JsonPullReader& in, std::string_view key, ImagesEntry& e) {
    using Number = std::remove_reference_t<decltype(e.*member)>;
    // The ceiling comes from the member's own type, so the value always fits before the cast: for
    // a 32-bit member 4294967295 is stored and 4294967296 is refused.
    auto v = in.read_unsigned(std::numeric_limits<Number>::max(), key);
    if (!v) return unexpected(std::move(v).error());
    e.*member = static_cast<Number>(*v);
    return {};
}

void write_hash(std::string& out, const ImagesEntry& e) {
    out.push_back('[');
    // Commas go only between bytes, so bytes 1, 2, 255 give [1,2,255] and an empty hash gives [].
    for (size_t i = 0; i < e.hash.size(); ++i) {
        if (i) out.push_back(',');
        append_number(out, e.hash[i]);
    }
    out.push_back(']');
}

// One integer from 0 to 255 per byte.
Status read_hash(JsonPullReader& in, std::string_view key, ImagesEntry& e) {
    if (auto s = in.begin_array(); !s) return s;
    e.hash.clear();
    for (;;) {
        auto more = in.next_element();
        if (!more) return unexpected(std::move(more).error());
        // A closed array ends the field, so [] leaves an empty hash.
        if (!*more) return {};
        // The 255 ceiling makes the narrowing cast below exact.
        auto byte = in.read_unsigned(255, key);
        if (!byte) return unexpected(std::move(byte).error());
        e.hash.push_back(static_cast<uint8_t>(*byte));
    }
}

// A field of a record: its key, how its value is written and how it is read into the entry.
struct JsonField {
    std::string_view key;
    void (*write)(std::string& out, const ImagesEntry& e);
    Status (*read)(JsonPullReader& in, std::string_view key, ImagesEntry& e);
};

// In the order of the stored form: the writer's key order and the values of a record written as
// an array.
constexpr JsonField kJsonFields[] = {
    {"path", write_path, read_path},
    {"size", write_number<&ImagesEntry::size>, read_number<&ImagesEntry::size>},
    {"width", write_number<&ImagesEntry::width>, read_number<&ImagesEntry::width>},
    {"height", write_number<&ImagesEntry::height>, read_number<&ImagesEntry::height>},
    {"modified_date", write_number<&ImagesEntry::modified_date>,
     read_number<&ImagesEntry::modified_date>},
    {"hash", write_hash, read_hash},
    {"difference", write_number<&ImagesEntry::difference>, read_number<&ImagesEntry::difference>},
};
// Sizes the seen flags in read_json_record and is the exact number of values a record written as
// an array must hold.
constexpr int kFieldCount = static_cast<int>(std::size(kJsonFields));

// ---- Records ----------------------------------------------------------------------------------

// Streams the array record by record; every path is checked before the first byte is written.
template <class Sink>
Status write_json(const EntriesByPath& entries, Sink& sink) {
    // A path that cannot be given as UTF-8 stops the write here, before any byte reaches the sink.
    for (const auto& [key, e] : entries) {
        if (auto path = cached_path_utf8(e); !path) return unexpected(std::move(path).error());
    }
    std::string out = "[";
    bool first = true;
    for (const auto& [key, e] : entries) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('{');
        // Keys follow the table order, each written as "key": and then the field's own writer.
        for (int index = 0; index < kFieldCount; ++index) {
            const JsonField& field = kJsonFields[index];
            if (index) out.push_back(',');
            out.push_back('"');
            out += field.key;
            out += "\":";
            field.write(out, e);
        }
        out.push_back('}');
        // Each record goes to the sink as soon as it is built, and the buffer is cleared for the
        // next one; no entries at all give [].
        sink.put(reinterpret_cast<const uint8_t*>(out.data()), out.size());
        out.clear();
    }
    out += "]";
    sink.put(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    return {};
}

Status read_json_field(JsonPullReader& in, int index, ImagesEntry& e) {
    const JsonField& field = kJsonFields[index];
    return field.read(in, field.key, e);
}

Expected<ImagesEntry> read_json_record(JsonPullReader& in) {
    ImagesEntry e;
    auto kind = in.peek_value();
    if (!kind) return unexpected(std::move(kind).error());
    if (*kind == '[') {
        auto s = in.read_fixed_array(kFieldCount,
                                     [&](int index) { return read_json_field(in, index, e); });
        if (!s) return unexpected(s.error());
        return e;
    }
    if (*kind != '{') return unexpected(in.error_at("expected a record"));
    if (auto s = in.begin_object(); !s) return unexpected(s.error());
    bool seen[kFieldCount] = {};
    for (;;) {
        auto key = in.next_key();
        if (!key) return unexpected(std::move(key).error());
        if (!*key) break;
        // A linear search is enough for seven keys. A key not in the table has its value skipped
        // rather than refused.
        const auto* found = std::find_if(std::begin(kJsonFields), std::end(kJsonFields),
                                         [&](const JsonField& field) { return field.key == **key; });
        if (found == std::end(kJsonFields)) {
            if (auto s = in.skip_value(); !s) return unexpected(s.error());
            continue;
        }
        const int index = static_cast<int>(found - std::begin(kJsonFields));
        // A field given twice is refused instead of letting the later value win.
        if (seen[index]) return unexpected(in.error_at("duplicate field \"" + **key + "\""));
        seen[index] = true;
        if (auto s = read_json_field(in, index, e); !s) return unexpected(s.error());
    }
    // Fields are checked in table order, so {"path":"a","size":1} is reported as missing "width".
    for (int index = 0; index < kFieldCount; ++index) {
        if (!seen[index]) {
            return unexpected(
                in.error_at("missing field \"" + std::string(kJsonFields[index].key) + "\""));
        }
    }
    return e;
}

}  // namespace

Expected<std::string> encode_json_cache(const EntriesByPath& entries) {
    VectorSink sink;
    if (auto s = write_json(entries, sink); !s) return unexpected(s.error());
    // The sink's bytes are copied into the returned string.
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

Expected<std::vector<ImagesEntry>> decode_json_cache(std::string_view text) {
    // The whole text is checked before parsing starts, so any invalid byte fails the decode
    // without a line and column.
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
    // Anything but white space after the closing bracket fails the whole decode.
    if (auto s = in.finish(); !s) return unexpected(s.error());
    return entries;
}

Status write_json_cache(const EntriesByPath& entries, FileSink& sink) {
    return write_json(entries, sink);
}

}  // namespace quillet_core
