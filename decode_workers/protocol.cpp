/*
 * Frames ids and payloads behind a length, moves whole frames over a blocking descriptor, and
 * packs small records. write_frame sends what frame_bytes builds, and read_frame parses that
 * layout back. Writer and Reader must visit the same fields in the same order, and Reader's first
 * short read fails it for good.
 */
#include "decode_workers/protocol.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace pel_decode_workers {
namespace {

// memcpy copies numbers in native order, which matches the little-endian frames only on such
// hosts.
static_assert(std::endian::native == std::endian::little, "the frames are written in host order");

// Loops because read may return fewer bytes than asked; end of stream (0) or any error but EINTR
// gives false.
bool read_all(int fd, void* out, size_t n) {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

// The length counts the id and payload but not itself: a 5-byte payload gives length 13 and 17
// bytes in all.
std::string frame_bytes(uint64_t id, std::string_view payload) {
    std::string out;
    out.resize(12 + payload.size());
    const uint32_t length = static_cast<uint32_t>(8 + payload.size());
    std::memcpy(out.data(), &length, 4);
    std::memcpy(out.data() + 4, &id, 8);
    if (!payload.empty()) std::memcpy(out.data() + 12, payload.data(), payload.size());
    return out;
}

bool read_frame(int fd, uint64_t& id, std::string& payload) {
    uint32_t length = 0;
    // Under 8 cannot hold the id; over kMaxFrame is refused before resize allocates it.
    if (!read_all(fd, &length, 4) || length < 8 || length > kMaxFrame) return false;
    if (!read_all(fd, &id, 8)) return false;
    payload.resize(length - 8);
    return read_all(fd, payload.data(), payload.size());
}

bool write_frame(int fd, uint64_t id, std::string_view payload) {
    // Keeps the length within what read_frame accepts.
    if (payload.size() + 8 > kMaxFrame) return false;
    const std::string bytes = frame_bytes(id, payload);
    return write_all(fd, bytes.data(), bytes.size());
}

Writer& Writer::u8(uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
}

Writer& Writer::u32(uint32_t v) {
    bytes_.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
}

Writer& Writer::u64(uint64_t v) {
    bytes_.append(reinterpret_cast<const char*>(&v), 8);
    return *this;
}

Writer& Writer::f64(double v) { return u64(std::bit_cast<uint64_t>(v)); }

Writer& Writer::text(std::string_view v) {
    u32(static_cast<uint32_t>(v.size()));
    bytes_.append(v);
    return *this;
}

bool Reader::take(void* out, size_t n) {
    // Once failed, every later read fails too and zero-fills its output, so callers get zeros
    // rather than uninitialised values.
    if (failed_ || bytes_.size() < n) {
        failed_ = true;
        std::memset(out, 0, n);
        return false;
    }
    std::memcpy(out, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return true;
}

uint8_t Reader::u8() {
    uint8_t v;
    take(&v, 1);
    return v;
}

uint32_t Reader::u32() {
    uint32_t v;
    take(&v, 4);
    return v;
}

uint64_t Reader::u64() {
    uint64_t v;
    take(&v, 8);
    return v;
}

double Reader::f64() { return std::bit_cast<double>(u64()); }

std::string Reader::text() {
    const uint32_t n = u32();
    if (failed_ || bytes_.size() < n) {
        failed_ = true;
        return {};
    }
    std::string out(bytes_.substr(0, n));
    bytes_.remove_prefix(n);
    return out;
}

}  // namespace pel_decode_workers
