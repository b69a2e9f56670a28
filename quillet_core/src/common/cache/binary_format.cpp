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

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

// What the writer and the reader say when a cache would pass `cache_encoding_limit`.
std::string over_limit_text() {
    std::string text = "the cache exceeds the size limit of ";
    text += std::to_string(cache_encoding_limit);
    text += " bytes";
    return text;
}

// ---- Encoding ---------------------------------------------------------------------------------

uint64_t record_size(const ImagesEntry& e, size_t path_bytes) {
    return varint_size(path_bytes) + path_bytes + varint_size(e.size) + varint_size(e.width) +
           varint_size(e.height) + varint_size(e.modified_date) + varint_size(e.hash.size()) +
           e.hash.size() + varint_size(e.difference);
}

template <class Sink>
void put_varint(Sink& sink, uint64_t value) {
    uint8_t bytes[9];
    size_t n = 0;
    const auto little_endian = [&](int width) {
        for (int i = 0; i < width; ++i) bytes[n++] = static_cast<uint8_t>(value >> (8 * i));
    };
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
    auto size = binary_cache_size(entries);
    if (!size) return unexpected(std::move(size).error());
    put_varint(sink, entries.size());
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

// ---- Decoding ---------------------------------------------------------------------------------

class MemorySource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // Copies up to `size` bytes; fewer only at the end of the data.
    size_t take(uint8_t* out, size_t size) {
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
        if (size > cache_encoding_limit - used_) return fail(over_limit_text());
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

private:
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
    entries.reserve(static_cast<size_t>(
        std::min<uint64_t>(count, cache_reserve_limit_bytes / sizeof(ImagesEntry))));
    std::string path;
    for (uint64_t i = 0; i < count; ++i) {
        ImagesEntry e;
        uint64_t length = 0;
        if (!in.varint(length) || !in.text(path, length)) return unexpected(in.error());
        if (!pel_platform::is_valid_utf8(path)) {
            return unexpected("record " + std::to_string(i) + ": path is not valid UTF-8");
        }
        e.path = std::filesystem::path(path);
        uint64_t hash_count = 0;
        if (!in.varint(e.size) || !in.u32(e.width, "width") || !in.u32(e.height, "height") ||
            !in.varint(e.modified_date) || !in.varint(hash_count) || !in.hash(e.hash, hash_count) ||
            !in.u32(e.difference, "difference")) {
            return unexpected(in.error());
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

size_t varint_size(uint64_t value) {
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

Expected<uint64_t> binary_cache_size(const EntriesByPath& entries) {
    uint64_t total = varint_size(entries.size());
    for (const auto& [key, e] : entries) {
        auto path = cached_path_utf8(e);
        if (!path) return unexpected(std::move(path).error());
        total += record_size(e, path->size());
        if (total > cache_encoding_limit) {
            return unexpected(over_limit_text());
        }
    }
    return total;
}

Expected<std::vector<uint8_t>> encode_binary_cache(const EntriesByPath& entries) {
    VectorSink sink;
    if (auto s = write_binary(entries, sink); !s) return unexpected(s.error());
    return std::move(sink.bytes);
}

Expected<std::vector<ImagesEntry>> decode_binary_cache(std::span<const uint8_t> bytes) {
    MemorySource source(bytes);
    return read_binary(source);
}

Status write_binary_cache(const EntriesByPath& entries, FileSink& sink) {
    return write_binary(entries, sink);
}

bool binary_cache_file_holds(const EntriesByPath& entries, const pel_platform::files::ReadableFile& file) {
    const auto size = binary_cache_size(entries);
    if (!size || *size != file.size_at_open()) return false;
    ComparingSink sink(file);
    return write_binary(entries, sink) && sink.matched();
}

Expected<std::vector<ImagesEntry>> read_binary_cache(const pel_platform::files::ReadableFile& file) {
    FileSource source(file);
    return read_binary(source);
}

}  // namespace quillet_core
