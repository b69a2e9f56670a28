/*
 * Turns image cache records into a compact binary form and back. Writing walks the records twice:
 * binary_cache_size first checks every path for UTF-8 and sums record_size against the limit, then
 * write_binary puts the count and each record's fields as varints into any sink with a put method
 * (memory, a file, or a comparison with a file). Reading drives a BinaryReader over a MemorySource
 * or FileSource, which counts every consumed byte against cache_encoding_limit, keeps only the
 * first error text, and caps up-front reservations. scan_binary_cache collects record offsets, and
 * binary_record_at later re-parses one offset without checks, relying on that scan having
 * succeeded on the same bytes.
 */
#include "quillet_core/src/common/cache/binary_format.h"

#include "quillet_core/src/common/cache/byte_sinks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace quillet_core {

using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::unexpected;

namespace {

// u32 rejects any decoded varint above this, so width, height and difference never wrap when
// narrowed.
constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

// What the writer and the reader say when a cache would pass `cache_encoding_limit`.
std::string over_limit_text() {
    std::string text = "the cache exceeds the size limit of ";
    text += std::to_string(cache_encoding_limit);
    text += " bytes";
    return text;
}

// ---- Encoding ---------------------------------------------------------------------------------

uint64_t record_size(const CacheRecordView& e) {
    // Must mirror write_binary field by field, since binary_cache_file_holds compares the summed
    // total with the file's size; e.g. path "a/b" costs 1+3, a size of 70000 costs 5, and width
    // 640 costs 3.
    return varint_size(e.path.size()) + e.path.size() + varint_size(e.size) + varint_size(e.width) +
           varint_size(e.height) + varint_size(e.modified_date) + varint_size(e.hash.size()) +
           e.hash.size() + varint_size(e.difference);
}

CacheRecordView view_of(const ImagesEntry& e) {
    return {e.path.native(), e.size, e.width, e.height, e.modified_date, e.hash, e.difference};
}

template <class Sink>
void put_varint(Sink& sink, uint64_t value) {
    // One marker byte plus at most eight value bytes.
    uint8_t bytes[9];
    size_t n = 0;
    const auto little_endian = [&](int width) {
        for (int i = 0; i < width; ++i) bytes[n++] = static_cast<uint8_t>(value >> (8 * i));
    };
    // Bytes 0xFB to 0xFF are markers, so 251 to 255 cannot stand alone: 250 is the single byte
    // 0xFA, 251 is FB FB 00, and 70000 is FC 70 11 01 00.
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
Status write_binary(const CacheRecords& records, Sink& sink) {
    // Any UTF-8 or limit error returns here, before the sink sees a byte.
    auto size = binary_cache_size(records);
    if (!size) return unexpected(std::move(size).error());
    put_varint(sink, records.count);
    records.for_each([&](const CacheRecordView& e) {
        put_varint(sink, e.path.size());
        sink.put(reinterpret_cast<const uint8_t*>(e.path.data()), e.path.size());
        put_varint(sink, e.size);
        put_varint(sink, e.width);
        put_varint(sink, e.height);
        put_varint(sink, e.modified_date);
        put_varint(sink, e.hash.size());
        sink.put(e.hash.data(), e.hash.size());
        put_varint(sink, e.difference);
    });
    return {};
}

// ---- Decoding ---------------------------------------------------------------------------------

class MemorySource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // Copies up to `size` bytes; fewer only at the end of the data.
    size_t take(uint8_t* out, size_t size) {
        // Takes only what remains, so pos_ never passes the end and a short read marks the end of
        // data.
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
    // Loops over refills so one call may span buffer boundaries; it returns short only when refill
    // fails.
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
        // Once a read has failed, no further read is tried; a read of zero bytes is the end of the
        // file.
        if (!error_.empty()) return false;
        auto n = file_.read_some(buffer_);
        if (!n) error_ = std::move(n).error();
        if (!n || *n == 0) return false;
        pos_ = 0;
        end_ = *n;
        return true;
    }

    const pel_platform::files::ReadableFile& file_;
    uint8_t buffer_[cache_buffer_size];
    size_t pos_ = 0;
    size_t end_ = 0;
    std::string error_;
};

// Counts every consumed byte against the encoding limit.
template <class Source>
class BinaryReader {
public:
    explicit BinaryReader(Source& source) : source_(source) {}

    bool bytes(uint8_t* out, size_t size) {
        // Written as a subtraction so size cannot overflow the sum; used_ never exceeds the limit,
        // so the subtraction cannot wrap.
        if (size > cache_encoding_limit - used_) return fail(over_limit_text());
        if (source_.take(out, size) != size) {
            // A short take is reported with the source's own error text when it has one.
            return fail(source_.error().empty() ? "unexpected end of data" : source_.error());
        }
        used_ += size;
        return true;
    }

    bool varint(uint64_t& value) {
        uint8_t first = 0;
        if (!bytes(&first, 1)) return false;
        int width = 0;
        // Bytes 0 to 250 are the value itself; 0xFB, 0xFC and 0xFD announce 2, 4 or 8
        // little-endian bytes.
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
        // Builds from the highest byte down: raw 70 11 01 00 with width 4 gives 0x00011170, which
        // is 70000.
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | raw[i];
        return true;
    }

    bool u32(uint32_t& value, const char* field) {
        uint64_t wide = 0;
        if (!varint(wide)) return false;
        if (wide > kU32Max) return fail(std::string(field) + " does not fit 32 bits");
        value = static_cast<uint32_t>(wide);
        return true;
    }

    // Grows the text as its bytes arrive, so a huge announced length costs nothing up front.
    bool text(std::string& out, uint64_t length) {
        // The whole announced length is checked before any byte is read, and chunking keeps the
        // string no larger than the bytes actually consumed.
        if (length > cache_encoding_limit - used_) return fail(over_limit_text());
        out.clear();
        uint8_t chunk[cache_buffer_size];
        while (length > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length, cache_buffer_size));
            if (!bytes(chunk, n)) return false;
            out.append(reinterpret_cast<const char*>(chunk), n);
            length -= n;
        }
        return true;
    }

    bool hash(std::vector<uint8_t>& out, uint64_t count) {
        out.clear();
        // The reservation is capped, so a damaged count costs at most cache_reserve_limit_bytes
        // before the data runs out.
        out.reserve(static_cast<size_t>(std::min<uint64_t>(count, cache_reserve_limit_bytes)));
        uint8_t chunk[cache_buffer_size];
        while (count > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(count, cache_buffer_size));
            if (!bytes(chunk, n)) return false;
            out.insert(out.end(), chunk, chunk + n);
            count -= n;
        }
        return true;
    }

    const std::string& error() const { return error_; }
    uint64_t used() const { return used_; }

private:
    bool fail(std::string text) {
        // Keeps the first failure, the most specific one, when callers up the chain fail in turn.
        if (error_.empty()) error_ = std::move(text);
        return false;
    }

    Source& source_;
    uint64_t used_ = 0;
    std::string error_;
};

// One record as a read gives it, its texts owned and reused from record to record.
struct DecodedCacheRecord {
    // One object is reused across records, so path and hash keep their capacity between them.
    std::string path;
    uint64_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t modified_date = 0;
    std::vector<uint8_t> hash;
    uint32_t difference = 0;
};

// Every record in turn to `on_record`, with the offset it starts at; `on_count` first.
template <class Source, class OnCount, class OnRecord>
Status read_records(Source& source, OnCount on_count, OnRecord on_record) {
    BinaryReader<Source> in(source);
    uint64_t count = 0;
    if (!in.varint(count)) return unexpected(in.error());
    on_count(count);
    DecodedCacheRecord e;
    for (uint64_t i = 0; i < count; ++i) {
        // Bytes consumed so far, the count varint included, equal this record's offset from the
        // start of the data.
        const uint64_t start = in.used();
        uint64_t length = 0;
        if (!in.varint(length) || !in.text(e.path, length)) return unexpected(in.error());
        // The index names the failing record in the error text.
        if (!pel_platform::is_valid_utf8(e.path)) {
            return unexpected("record " + std::to_string(i) + ": path is not valid UTF-8");
        }
        uint64_t hash_count = 0;
        // The order must match write_binary exactly.
        if (!in.varint(e.size) || !in.u32(e.width, "width") || !in.u32(e.height, "height") ||
            !in.varint(e.modified_date) || !in.varint(hash_count) || !in.hash(e.hash, hash_count) ||
            !in.u32(e.difference, "difference")) {
            return unexpected(in.error());
        }
        // The record is overwritten on the next pass, so on_record must copy whatever it keeps.
        on_record(start, e);
    }
    return {};
}

template <class Source>
Expected<std::vector<ImagesEntry>> read_binary(Source& source) {
    std::vector<ImagesEntry> entries;
    const auto reserve = [&](uint64_t count) {
        // Caps the reservation at cache_reserve_limit_bytes worth of entries, whatever the count
        // claims.
        entries.reserve(static_cast<size_t>(
            std::min<uint64_t>(count, cache_reserve_limit_bytes / sizeof(ImagesEntry))));
    };
    Status read = read_records(source, reserve, [&](uint64_t, const DecodedCacheRecord& r) {
        entries.push_back(ImagesEntry{std::filesystem::path(r.path), r.size, r.width, r.height,
                                      r.modified_date, r.hash, r.difference});
    });
    if (!read) return unexpected(std::move(read).error());
    return entries;
}

// Reads a varint of bytes known to be sound.
uint64_t sound_varint(const uint8_t*& p) {
    // No bounds or marker checks: the caller guarantees the bytes passed scan_binary_cache.
    const uint8_t first = *p++;
    const int width = first == 0xFB ? 2 : first == 0xFC ? 4 : first == 0xFD ? 8 : 0;
    if (width == 0) return first;
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | p[i];
    p += width;
    return value;
}

}  // namespace

size_t varint_size(uint64_t value) {
    // Thresholds must match put_varint's, or record_size and the written bytes disagree.
    if (value <= 250) return 1;
    if (value <= 0xFFFF) return 3;
    if (value <= 0xFFFFFFFFull) return 5;
    return 9;
}

void append_varint(std::vector<uint8_t>& out, uint64_t value) {
    VectorSink sink;
    put_varint(sink, value);
    out.insert(out.end(), sink.bytes.begin(), sink.bytes.end());
}

CacheRecords records_of(const EntriesByPath& entries) {
    // The walk captures entries by reference, so the returned value must not outlive them; records
    // come in the map's iteration order.
    return {entries.size(), [&entries](const std::function<void(const CacheRecordView&)>& visit) {
                for (const auto& item : entries) visit(view_of(item.second));
            }};
}

Expected<uint64_t> binary_cache_size(const CacheRecords& records) {
    uint64_t total = varint_size(records.count);
    std::string error;
    records.for_each([&](const CacheRecordView& e) {
        // After the first error the walk runs on but adds nothing.
        if (!error.empty()) return;
        if (!pel_platform::is_valid_utf8(e.path)) {
            error = "path " + pel_platform::path_text(std::filesystem::path(e.path)) + " is not valid UTF-8 text";
            return;
        }
        total += record_size(e);
        // Checked after each record, so an over-limit cache stops growing the total at the first
        // record that crosses it.
        if (total > cache_encoding_limit) error = over_limit_text();
    });
    if (!error.empty()) return unexpected(std::move(error));
    return total;
}

Expected<uint64_t> binary_cache_size(const EntriesByPath& entries) { return binary_cache_size(records_of(entries)); }

Status scan_binary_cache(std::span<const uint8_t> bytes, const std::function<void(uint64_t)>& on_record) {
    MemorySource source(bytes);
    // Every field is read and checked as a full decode would, but only the start offsets are
    // handed out.
    return read_records(source, [](uint64_t) {}, [&](uint64_t offset, const DecodedCacheRecord&) { on_record(offset); });
}

CacheRecordView binary_record_at(std::span<const uint8_t> bytes, uint64_t offset) {
    // The returned path and hash point into bytes, which must outlive the view.
    const uint8_t* p = bytes.data() + offset;
    CacheRecordView e;
    const uint64_t length = sound_varint(p);
    e.path = std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    p += length;
    e.size = sound_varint(p);
    e.width = static_cast<uint32_t>(sound_varint(p));
    e.height = static_cast<uint32_t>(sound_varint(p));
    e.modified_date = sound_varint(p);
    const uint64_t hash_count = sound_varint(p);
    e.hash = std::span<const uint8_t>(p, static_cast<size_t>(hash_count));
    p += hash_count;
    e.difference = static_cast<uint32_t>(sound_varint(p));
    return e;
}

Expected<std::vector<uint8_t>> encode_binary_cache(const CacheRecords& records) {
    VectorSink sink;
    if (auto s = write_binary(records, sink); !s) return unexpected(s.error());
    // The buffer is moved out, not copied.
    return std::move(sink.bytes);
}

Expected<std::vector<uint8_t>> encode_binary_cache(const EntriesByPath& entries) {
    return encode_binary_cache(records_of(entries));
}

Expected<std::vector<ImagesEntry>> decode_binary_cache(std::span<const uint8_t> bytes) {
    MemorySource source(bytes);
    return read_binary(source);
}

// The caller flushes the sink and reads its error; a failed write is kept there, not in the
// returned status.
Status write_binary_cache(const CacheRecords& records, FileSink& sink) { return write_binary(records, sink); }

bool binary_cache_file_holds(const CacheRecords& records, const pel_platform::files::ReadableFile& file) {
    const auto size = binary_cache_size(records);
    // A size mismatch rejects the file before any of its content is read.
    if (!size || *size != file.size_at_open()) return false;
    ComparingSink sink(file);
    // True only when encoding succeeded, every byte compared equal, and the file has nothing after
    // them.
    return write_binary(records, sink) && sink.matched();
}

Expected<std::vector<ImagesEntry>> read_binary_cache(const pel_platform::files::ReadableFile& file) {
    FileSource source(file);
    return read_binary(source);
}

}  // namespace quillet_core
