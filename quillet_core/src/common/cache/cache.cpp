/*
 * Stores and restores the image cache, a list of entries each holding a path, file size, width,
 * height, modification date, hash bytes and a difference value, in two formats: a compact binary
 * form built from variable-length integers and a JSON array. Encoders write through a sink (a
 * buffered file writer or a growing byte vector), and decoders read through a source (a memory
 * span or a buffered file) wrapped in a reader that enforces the encoding size limit. Saving
 * replaces the binary file and, on request, a JSON copy; each file is swapped in only after it is
 * fully written. Loading prefers the binary file, falls back to the JSON copy only when no binary
 * file opens, and then drops stale entries in parallel.
 */
#include "quillet_core/src/common/cache/cache.h"

#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"
#include "quillet_core/src/common/cache/cleaning.h"
#include "quillet_core/src/common/cache/cache_json.h"
#include "quillet_core/src/common/config_cache_path.h"
#include "quillet_core/src/common/timed_step.h"
#include "quillet_core/src/localizer_core.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>

#include <tbb/parallel_for.h>

namespace quillet_core {

using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::unexpected;

namespace {

constexpr std::string_view kTarget = "quillet_core::common::cache";
constexpr size_t kBufferSize = 8192;
constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

// ---- Binary encoding --------------------------------------------------------------------------

Expected<std::string_view> path_utf8(const ImagesEntry& entry) {
    // On these platforms the native path is a byte string, so its bytes are checked and then
    // stored as they are.
    const std::string& native = entry.path.native();
    if (!pel_platform::is_valid_utf8(native)) {
        return unexpected("path " + pel_platform::path_text(entry.path) +
                          " is not valid UTF-8 text");
    }
    return std::string_view(native);
}

// Must match what write_binary emits for one record, field by field. Example: a 10-byte path, size
// 5000, width 640, height 480, modified_date 100000, an 8-byte hash and difference 0 give
// 1+10+3+3+3+5+1+8+1 = 35 bytes.
uint64_t record_size(const ImagesEntry& e, size_t path_bytes) {
    return varint_size(path_bytes) + path_bytes + varint_size(e.size) + varint_size(e.width) +
           varint_size(e.height) + varint_size(e.modified_date) + varint_size(e.hash.size()) +
           e.hash.size() + varint_size(e.difference);
}

// Streams bytes to a file being replaced, through a fixed buffer.
class FileSink {
public:
    // Holds a reference to the replacement file, which must outlive the sink; nothing reaches the
    // file until the buffer fills or flush is called.
    explicit FileSink(pel_platform::files::FileReplacement& file) : file_(file) {}

    void put(const uint8_t* data, size_t size) {
        while (size > 0 && error_.empty()) {  // an empty hash may come with a null pointer
            // Copies at most what is left of the buffer; once the buffer is full it is written out
            // and the loop continues with the rest of the data.
            const size_t n = std::min(size, kBufferSize - used_);
            std::memcpy(buffer_ + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
            if (used_ == kBufferSize) flush();
        }
    }

    void flush() {
        // After the first write error nothing more is written, and the stored error is what the
        // caller must check; the buffer is emptied either way.
        if (error_.empty() && used_ > 0) {
            if (auto written = file_.write({buffer_, used_}); !written) error_ = written.error();
        }
        used_ = 0;
    }

    const std::string& error() const { return error_; }

private:
    pel_platform::files::FileReplacement& file_;
    uint8_t buffer_[kBufferSize];
    size_t used_ = 0;
    std::string error_;
};

// Collects all output in memory, for the in-memory encoders and for append_varint.
class VectorSink {
public:
    void put(const uint8_t* data, size_t size) {
        if (size > 0) bytes.insert(bytes.end(), data, data + size);
    }
    std::vector<uint8_t> bytes;
};

template <class Sink>
void put_varint(Sink& sink, uint64_t value) {
    // One marker byte plus at most eight value bytes.
    uint8_t bytes[9];
    size_t n = 0;
    const auto little_endian = [&](int width) {
        for (int i = 0; i < width; ++i) bytes[n++] = static_cast<uint8_t>(value >> (8 * i));
    };
    // Values up to 250 are a single byte; larger ones get a marker (0xFB, 0xFC or 0xFD) followed
    // by 2, 4 or 8 little-endian bytes. Example: 300 (0x012C) becomes FB 2C 01, and 70000
    // (0x11170) becomes FC 70 11 01 00. varint_size must keep the same thresholds.
    if (value <= 250) {
        bytes[n++] = static_cast<uint8_t>(value);
    } else if (value <= 0xFFFF) {
        bytes[n++] = 0xFB;
        little_endian(2);
    } else if (value <= 0xFFFFFFFFull) {
        bytes[n++] = 0xFC;
        little_endian(4);
    } else {
        bytes[n++] = 0xFD;
        little_endian(8);
    }
    sink.put(bytes, n);
}

// The counting pass comes first, so a failing encoding writes nothing.
template <class Sink>
Status write_binary(const EntriesByPath& entries, Sink& sink) {
    // binary_cache_size checks every path for UTF-8 and the total against the limit, so the loop
    // below can write paths without checking them again.
    auto size = binary_cache_size(entries);
    if (!size) return unexpected(std::move(size).error());
    put_varint(sink, entries.size());
    // Records follow the count in map order, and the field order here is the order read_binary
    // expects.
    for (const auto& [key, e] : entries) {
        const std::string& path = e.path.native();
        put_varint(sink, path.size());
        sink.put(reinterpret_cast<const uint8_t*>(path.data()), path.size());
        put_varint(sink, e.size);
        put_varint(sink, e.width);
        put_varint(sink, e.height);
        put_varint(sink, e.modified_date);
        put_varint(sink, e.hash.size());
        sink.put(e.hash.data(), e.hash.size());
        put_varint(sink, e.difference);
    }
    return {};
}

// ---- Binary decoding --------------------------------------------------------------------------

class MemorySource {
public:
    // Used only for in-memory decoding; the source has no error of its own, so a short read is
    // reported as an end of data.
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // Copies up to `size` bytes; fewer only at the end of the data.
    size_t take(uint8_t* out, size_t size) {
        // pos_ never passes the span size, so the subtraction cannot wrap.
        const size_t n = std::min(size, bytes_.size() - pos_);
        if (n == 0) return 0;
        std::memcpy(out, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    const std::string& error() const { return error_; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    std::string error_;
};

class FileSource {
public:
    explicit FileSource(const pel_platform::files::ReadableFile& file) : file_(file) {}
    // Keeps refilling the buffer until the request is met; it returns fewer bytes only when the
    // file ends or a read fails.
    size_t take(uint8_t* out, size_t size) {
        size_t done = 0;
        while (done < size) {
            if (pos_ == end_ && !refill()) break;
            const size_t n = std::min(size - done, end_ - pos_);
            std::memcpy(out + done, buffer_ + pos_, n);
            pos_ += n;
            done += n;
        }
        return done;
    }
    const std::string& error() const { return error_; }

private:
    bool refill() {
        // After a read error no further reads are tried, so the first error is the one reported.
        if (!error_.empty()) return false;
        auto n = file_.read_some(buffer_);
        if (!n) error_ = std::move(n).error();
        // A zero-byte read is treated as end of file.
        if (!n || *n == 0) return false;
        pos_ = 0;
        end_ = *n;
        return true;
    }

    const pel_platform::files::ReadableFile& file_;
    uint8_t buffer_[kBufferSize];
    size_t pos_ = 0;
    size_t end_ = 0;
    std::string error_;
};

// Counts every consumed byte against the encoding limit.
template <class Source>
class BinaryReader {
public:
    explicit BinaryReader(Source& source) : source_(source) {}

    // used_ never exceeds cache_encoding_limit, so the limit minus used_ cannot wrap, and a
    // request that would cross the limit fails before any byte is read.
    bool bytes(uint8_t* out, size_t size) {
        if (size > cache_encoding_limit - used_) return fail("the cache exceeds the size limit of 8589934592 bytes");
        // A short read becomes either the source's own error or an end-of-data error.
        if (source_.take(out, size) != size) {
            return fail(source_.error().empty() ? "unexpected end of data" : source_.error());
        }
        used_ += size;
        return true;
    }

    bool varint(uint64_t& value) {
        uint8_t first = 0;
        if (!bytes(&first, 1)) return false;
        int width = 0;
        // The first byte either is the value itself (0 to 250) or names how many little-endian
        // bytes follow.
        switch (first) {
            case 0xFB: width = 2; break;
            case 0xFC: width = 4; break;
            case 0xFD: width = 8; break;
            case 0xFE: return fail("invalid integer marker 0xFE (128-bit values are not supported)");
            case 0xFF: return fail("invalid integer marker 0xFF");
            default: value = first; return true;
        }
        uint8_t raw[8] = {};
        if (!bytes(raw, static_cast<size_t>(width))) return false;
        value = 0;
        // Rebuilds the value from the highest byte down. Example: FB 2C 01 gives raw {0x2C, 0x01},
        // so value becomes 0x01 and then 0x012C = 300.
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | raw[i];
        return true;
    }

    bool u32(uint32_t& value, const char* field) {
        uint64_t wide = 0;
        if (!varint(wide)) return false;
        // Width, height and difference are 32-bit fields, so a larger encoded value is rejected
        // instead of being cut down.
        if (wide > kU32Max) return fail(std::string(field) + " does not fit 32 bits");
        value = static_cast<uint32_t>(wide);
        return true;
    }

    // Grows the text as its bytes arrive, so a huge announced length costs nothing up front.
    bool text(std::string& out, uint64_t length) {
        // The same limit check as bytes, made once against the whole announced length before the
        // loop starts.
        if (length > cache_encoding_limit - used_) return fail("the cache exceeds the size limit of 8589934592 bytes");
        out.clear();
        uint8_t chunk[kBufferSize];
        while (length > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length, kBufferSize));
            if (!bytes(chunk, n)) return false;
            out.append(reinterpret_cast<const char*>(chunk), n);
            length -= n;
        }
        return true;
    }

    bool hash(std::vector<uint8_t>& out, uint64_t count) {
        out.clear();
        // The reservation is capped so that a corrupt count cannot force a huge allocation; past
        // the cap the vector grows as bytes arrive.
        out.reserve(static_cast<size_t>(std::min<uint64_t>(count, cache_reserve_limit_bytes)));
        uint8_t chunk[kBufferSize];
        while (count > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kBufferSize));
            if (!bytes(chunk, n)) return false;
            out.insert(out.end(), chunk, chunk + n);
            count -= n;
        }
        return true;
    }

    const std::string& error() const { return error_; }

private:
    // Only the first failure is kept, so later failures caused by the first do not hide it.
    bool fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }

    Source& source_;
    uint64_t used_ = 0;
    std::string error_;
};

template <class Source>
Expected<std::vector<ImagesEntry>> read_binary(Source& source) {
    BinaryReader<Source> in(source);
    uint64_t count = 0;
    if (!in.varint(count)) return unexpected(in.error());
    std::vector<ImagesEntry> entries;
    // The reservation is capped in the same way as in hash, since count comes straight from the
    // data.
    entries.reserve(static_cast<size_t>(
        std::min<uint64_t>(count, cache_reserve_limit_bytes / sizeof(ImagesEntry))));
    // One buffer is reused for every record's path.
    std::string path;
    for (uint64_t i = 0; i < count; ++i) {
        ImagesEntry e;
        uint64_t length = 0;
        if (!in.varint(length) || !in.text(path, length)) return unexpected(in.error());
        // Paths are checked here as strictly as when writing, so the decoder yields only paths the
        // encoder could have written.
        if (!pel_platform::is_valid_utf8(path)) {
            return unexpected("record " + std::to_string(i) + ": path is not valid UTF-8");
        }
        e.path = std::filesystem::path(path);
        uint64_t hash_count = 0;
        // The reads must stay in write_binary's field order; the chain stops at the first failure,
        // and the reader keeps that failure's message.
        if (!in.varint(e.size) || !in.u32(e.width, "width") || !in.u32(e.height, "height") ||
            !in.varint(e.modified_date) || !in.varint(hash_count) || !in.hash(e.hash, hash_count) ||
            !in.u32(e.difference, "difference")) {
            return unexpected(in.error());
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// ---- JSON -------------------------------------------------------------------------------------

void append_number(std::string& out, uint64_t value) { out += std::to_string(value); }

// Streams the array record by record; every path is checked before the first byte is written.
template <class Sink>
Status write_json(const EntriesByPath& entries, Sink& sink) {
    // Checking every path first means a bad path leaves the sink untouched rather than holding
    // half an array.
    for (const auto& [key, e] : entries) {
        if (auto path = path_utf8(e); !path) return unexpected(std::move(path).error());
    }
    // Each record is built in `out`, handed to the sink and cleared, so memory stays at one record
    // however many entries there are.
    std::string out = "[";
    bool first = true;
    for (const auto& [key, e] : entries) {
        if (!first) out.push_back(',');
        first = false;
        // The keys are written in the same order as kJsonFields, so the output also fits the
        // positional array form the reader accepts.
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
    // Both helpers pass read_unsigned an upper bound, so a value beyond the field's width is
    // rejected rather than narrowed.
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
            // The value's first character is checked first, so a number or array in the path slot
            // gives a clear error.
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
            // Reads numbers until the array closes; each element must lie in 0 to 255, and an
            // empty array gives an empty hash.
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
        // Index 6, the difference field; callers pass only 0 to 6.
        default: return narrow("difference", e.difference);
    }
}

// Key order here gives the index that read_json_field switches on and the order the positional
// form uses.
constexpr std::string_view kJsonFields[7] = {"path",          "size", "width",     "height",
                                             "modified_date", "hash", "difference"};

Expected<ImagesEntry> read_json_record(JsonPullReader& in) {
    ImagesEntry e;
    auto kind = in.peek_value();
    if (!kind) return unexpected(std::move(kind).error());
    // A record can be a positional array whose elements follow kJsonFields order, or an object
    // with named keys.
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
        // Unknown keys are skipped, so extra fields in a record are ignored.
        const auto* found = std::find(std::begin(kJsonFields), std::end(kJsonFields), **key);
        if (found == std::end(kJsonFields)) {
            if (auto s = in.skip_value(); !s) return unexpected(s.error());
            continue;
        }
        const int index = static_cast<int>(found - std::begin(kJsonFields));
        // A repeated key fails rather than letting the later value win.
        if (seen[index]) return unexpected(in.error_at("duplicate field \"" + **key + "\""));
        seen[index] = true;
        if (auto s = read_json_field(in, index, e); !s) return unexpected(s.error());
    }
    // An object form must supply all seven fields; the first one missing, in kJsonFields order, is
    // reported.
    for (int index = 0; index < 7; ++index) {
        if (!seen[index]) {
            return unexpected(in.error_at("missing field \"" + std::string(kJsonFields[index]) + "\""));
        }
    }
    return e;
}

// ---- Files ------------------------------------------------------------------------------------

Expected<CacheFile> open_for_writing(const std::filesystem::path& path) {
    // The replacement only becomes the real file once commit succeeds; dropping it unfinished
    // keeps the old file.
    auto file = pel_platform::files::FileReplacement::begin(path);
    if (!file) return unexpected(std::move(file).error());
    return CacheFile(std::move(*file));
}

std::optional<CacheFile> open_for_reading(const std::filesystem::path& path) {
    auto file = pel_platform::files::ReadableFile::open(path, "not a regular file");
    // The open error is discarded, so an unreadable file and a missing file look the same to
    // callers.
    if (!file) return std::nullopt;
    return CacheFile(std::move(*file));
}

std::string cannot_write_warning(const std::filesystem::path& path, const std::string& reason) {
    return format_core_message("core_failed_to_write_data_to_cache",
                               {{"file", pel_platform::path_text(path)}, {"reason", reason}});
}

}  // namespace

// ---- Public: formats --------------------------------------------------------------------------

size_t varint_size(uint64_t value) {
    // Byte counts of put_varint's four encodings: 1, 3, 5 or 9. Changing one without the other
    // makes binary_cache_size disagree with the bytes written.
    if (value <= 250) return 1;
    if (value <= 0xFFFF) return 3;
    if (value <= 0xFFFFFFFFull) return 5;
    return 9;
}

void append_varint(std::vector<uint8_t>& out, uint64_t value) {
    // Routed through the shared encoder so the byte layout cannot diverge from the file encoder.
    VectorSink sink;
    put_varint(sink, value);
    out.insert(out.end(), sink.bytes.begin(), sink.bytes.end());
}

Expected<uint64_t> binary_cache_size(const EntriesByPath& entries) {
    // Counts the leading record count first, then adds each record; failing as soon as the limit
    // is passed stops the loop early on huge inputs.
    uint64_t total = varint_size(entries.size());
    for (const auto& [key, e] : entries) {
        auto path = path_utf8(e);
        // The first non-UTF-8 path fails the whole size count.
        if (!path) return unexpected(std::move(path).error());
        total += record_size(e, path->size());
        if (total > cache_encoding_limit) {
            return unexpected(std::string("the cache exceeds the size limit of 8589934592 bytes"));
        }
    }
    return total;
}

Expected<std::vector<uint8_t>> encode_binary_cache(const EntriesByPath& entries) {
    VectorSink sink;
    if (auto s = write_binary(entries, sink); !s) return unexpected(s.error());
    return std::move(sink.bytes);
}

// The span must stay valid for the whole call; the decoded entries own their data.
Expected<std::vector<ImagesEntry>> decode_binary_cache(std::span<const uint8_t> bytes) {
    MemorySource source(bytes);
    return read_binary(source);
}

Expected<std::string> encode_json_cache(const EntriesByPath& entries) {
    VectorSink sink;
    if (auto s = write_json(entries, sink); !s) return unexpected(s.error());
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

Expected<std::vector<ImagesEntry>> decode_json_cache(std::string_view text) {
    // The whole text is checked once up front, before parsing starts.
    if (!pel_platform::is_valid_utf8(text)) {
        return unexpected(std::string("the file is not valid UTF-8 text"));
    }
    JsonPullReader in(text);
    // The top level must be an array; each element is one record in either accepted form.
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
    // finish must succeed as well, so a failure it reports after the array rejects the whole file.
    if (auto s = in.finish(); !s) return unexpected(s.error());
    return entries;
}

// ---- Public: files ----------------------------------------------------------------------------

Expected<std::vector<ImagesEntry>> read_binary_cache_file(const CacheFile& file) {
    if (!file.reader()) return unexpected(std::string("the cache file is not open for reading"));
    // Decodes straight from the file through the buffered source, so the whole file is never held
    // in memory.
    FileSource source(*file.reader());
    return read_binary(source);
}

Expected<std::vector<ImagesEntry>> read_json_cache_file(const CacheFile& file) {
    if (!file.reader()) return unexpected(std::string("the cache file is not open for reading"));
    // JSON is parsed from one buffer, so the file is read whole, with cache_encoding_limit passed
    // as the cap.
    const auto bytes = file.reader()->read_all(cache_encoding_limit);
    if (!bytes) return unexpected(bytes.error());
    return decode_json_cache(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Replaces every ".bin" in the name with ".json". Example: "cache_images.bin" gives
// "cache_images.json", and "a.bin.bin" gives "a.json.json".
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
    // When no cache folder is available this returns nothing without adding a warning.
    if (!folders) return std::nullopt;
    CacheFileHandles handles;
    handles.binary_path = folders->cache_folder / std::filesystem::path(std::string(name));
    handles.json_path = folders->cache_folder / std::filesystem::path(json_cache_name(name));

    // For writing, both replacements are started before any data is written, so a JSON open
    // failure stops the save before the binary file changes.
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

    // For reading, the binary file wins; the JSON copy is tried only if the binary file does not
    // open and JSON was asked for. Failed opens add no warnings here.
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
    // Stat failures give a fixed placeholder instead of an error, since the result is only used in
    // log text.
    if (!stat) return "<unknown size>";
    const uint64_t bytes = stat->size;
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // Divides until the value drops below 1024, stopping at the last unit. Example: 1536 bytes
    // gives 1.5 with unit 0, shown as "1.50 KiB"; 3145728 gives 3072 and then 3, shown as "3.00
    // MiB".
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    return fmt::format("{:.2f} {}", value, units[unit]);
}

ToolMessages save_cache_to_file_generalized(std::string_view name, const EntriesByPath& entries,
                                            bool with_json) {
    TimedStep step(kTarget, "save_cache_to_file_generalized");
    ToolMessages result;
    // A Linux file name need not be UTF-8, and the format holds only UTF-8 paths. Such entries are
    // left out instead of costing every other entry its record; no cache can ever hold them, so
    // their files are hashed again on every run.
    EntriesByPath representable;
    // Points at the caller's map unless something has to be left out, so the common case copies
    // nothing.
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
    // Opening for writing adds its own warnings to the result; a failure here ends the save with
    // nothing changed.
    auto handles = open_cache_file(name, true, with_json, result.warnings);
    if (!handles) {
        PEL_LOG_DEBUG(kTarget, "Failed to save cache to file {} because not exists", name);
        return result;
    }

    // Turns a write failure into a user-facing warning and a debug log line.
    const auto failed = [&](const std::filesystem::path& path, const std::string& reason) {
        result.warnings.push_back(cannot_write_warning(path, reason));
        PEL_LOG_DEBUG(kTarget, "Failed to save cache to file \"{}\" - {}",
                      pel_platform::path_text(path), reason);
    };

    // The file replaces the old one only once it is complete: a failure or a kill on the way
    // leaves the previous cache.
    const auto finish = [](pel_platform::files::FileReplacement& file, FileSink& sink, Status written) {
        // An encoding error comes back as is, without flushing or committing, so the new file is
        // discarded.
        if (!written) return written;
        sink.flush();
        // A write error stored by the sink during streaming shows up only here, after the final
        // flush.
        if (!sink.error().empty()) return Status(unexpected(sink.error()));
        return file.commit();
    };

    {
        // The sink carries an 8 KiB buffer, so it is placed on the heap.
        auto sink = std::make_unique<FileSink>(*handles->binary_file->writer());
        Status written = finish(*handles->binary_file->writer(), *sink, write_binary(*to_save, *sink));
        // If the binary file fails, the JSON copy is not written either.
        if (!written) {
            failed(handles->binary_path, written.error());
            return result;
        }
        PEL_LOG_DEBUG(kTarget, "Saved cache to binary file \"{}\" with size {}",
                      pel_platform::path_text(handles->binary_path),
                      human_file_size(handles->binary_path));
    }

    // json_file is set only when with_json was passed and its replacement opened.
    if (handles->json_file) {
        auto sink = std::make_unique<FileSink>(*handles->json_file->writer());
        Status written = finish(*handles->json_file->writer(), *sink, write_json(*to_save, *sink));
        // By this point the binary file is already committed, so a JSON failure leaves a new
        // binary file beside the old JSON copy.
        if (!written) {
            failed(handles->json_path, written.error());
            return result;
        }
        PEL_LOG_DEBUG(kTarget, "Saved cache to json file \"{}\" with size {}",
                      pel_platform::path_text(handles->json_path),
                      human_file_size(handles->json_path));
    }

    // The success message counts only the entries that were saved, without any left out for their
    // paths.
    result.messages.push_back(
        format_core_message("core_properly_saved_cache_entries", {{"count", to_save->size()}}));
    PEL_LOG_DEBUG(kTarget, "Properly saved to file {} cache entries.", to_save->size());
    return result;
}

// ---- Public: loading --------------------------------------------------------------------------

std::vector<ImagesEntry> validate_cached_entries(std::vector<ImagesEntry> loaded,
                                                 const EntriesByPath& current_entries,
                                                 bool cleaning_runs,
                                                 std::optional<size_t> hash_length) {
    // A byte per entry instead of vector<bool>, so parallel workers write separate memory
    // locations without racing.
    std::vector<uint8_t> keep(loaded.size(), 0);
    std::atomic<size_t> other_length{0};
    // Each worker only reads shared data and writes its own keep slots; ranges of about 256
    // entries keep the scheduling cost low next to the stat calls.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, loaded.size(), 256),
                      [&](const tbb::blocked_range<size_t>& range) {
                          for (size_t i = range.begin(); i != range.end(); ++i) {
                              const ImagesEntry& record = loaded[i];
                              // With an expected hash length, any record whose hash differs in
                              // length is dropped and counted.
                              if (hash_length && record.hash.size() != *hash_length) {
                                  other_length.fetch_add(1, std::memory_order_relaxed);
                                  continue;
                              }
                              // current_entries is keyed by path_text, so the lookup must build
                              // its key the same way.
                              const auto current =
                                  current_entries.find(pel_platform::path_text(record.path));
                              // A record whose file is known now but with a different size or
                              // modification date is stale; records for files not in
                              // current_entries are kept.
                              if (current != current_entries.end() &&
                                  (current->second.size != record.size ||
                                   current->second.modified_date != record.modified_date)) {
                                  continue;
                              }
                              // Only during a cleaning pass is each cached path checked on disk; a
                              // record whose path cannot be stat'ed is dropped.
                              if (cleaning_runs &&
                                  !pel_platform::files::stat_path(record.path, true)) {
                                  continue;
                              }
                              keep[i] = 1;
                          }
                      });
    size_t kept = 0;
    // A stable in-place compaction: kept records slide down in their original order, and nothing
    // is copied when all survive.
    for (size_t i = 0; i < loaded.size(); ++i) {
        if (keep[i]) {
            if (kept != i) loaded[kept] = std::move(loaded[i]);
            ++kept;
        }
    }
    loaded.resize(kept);
    // The count is non-zero only when hash_length was set, so dereferencing it here is fine.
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
    // JSON is always allowed as the fallback when loading; warnings from opening go into the
    // result's messages.
    auto handles = open_cache_file(name, false, true, result.messages.warnings);
    if (!handles) {
        PEL_LOG_DEBUG(kTarget, "Failed to load cache from file {} because not exists", name);
        return result;
    }

    Expected<std::vector<ImagesEntry>> loaded = std::vector<ImagesEntry>{};
    std::filesystem::path read_path;
    // A binary file that opens but fails to decode ends the load with a warning; the JSON copy is
    // not tried then.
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
    // Closes the cache files before the validation pass, which can take a while when it stats
    // every path.
    handles.reset();

    const bool should_clean = cleaning_due(name);
    // Cleaning runs only when the caller allows removing missing files and cleaning_due says it is
    // time.
    const bool cleaning_runs = remove_missing_from_cache && should_clean;
    const size_t loaded_count = loaded->size();
    PEL_LOG_DEBUG(kTarget,
                  "Starting removing outdated cache entries (removing non existent files from "
                  "cache - {}, should_clean - {}, entries number - {})",
                  remove_missing_from_cache, should_clean, loaded_count);
    const auto start = std::chrono::steady_clock::now();
    std::vector<ImagesEntry> surviving =
        validate_cached_entries(std::move(*loaded), current_entries, cleaning_runs, hash_length);
    // The cleaning time is recorded only if the disk check actually ran.
    if (cleaning_runs) record_cleaning_time(name);
    PEL_LOG_DEBUG(kTarget,
                  "Completed removing outdated cache entries, removed {} out of all {} entries in {}",
                  loaded_count - surviving.size(), loaded_count,
                  format_elapsed(std::chrono::steady_clock::now() - start));

    result.messages.messages.push_back("Properly loaded " + std::to_string(surviving.size()) +
                                       " cache entries.");
    PEL_LOG_DEBUG(kTarget, "Loaded cache from file {} (or json alternative) - {} results - size {}",
                  name, surviving.size(), human_file_size(read_path));
    // entries is set only on this path, so on any earlier return the result holds messages alone.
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
    // The messages are kept even when loading failed, so warnings reach the caller.
    LoadedCacheByPath result{std::move(loaded.messages), {}};
    if (!loaded.entries) return result;

    PEL_LOG_DEBUG(kTarget, "Converting {} loaded cache entries into a map by path",
                  loaded.entries->size());
    const auto start = std::chrono::steady_clock::now();
    // Taken before the loop, because the entries are moved out as the map is filled.
    const size_t count = loaded.entries->size();
    for (ImagesEntry& entry : *loaded.entries) {
        std::string key = pel_platform::path_text(entry.path);
        // Keys are built the same way as in validate_cached_entries; if two records share a path,
        // the later one replaces the earlier.
        result.entries.insert_or_assign(std::move(key), std::move(entry));
    }
    PEL_LOG_DEBUG(kTarget, "Converted {} cache entries into a map in {}", count,
                  format_elapsed(std::chrono::steady_clock::now() - start));
    return result;
}

}  // namespace quillet_core
