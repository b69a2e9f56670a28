// The framing between the program and its decode workers, and the small binary records inside a
// frame. A frame is a 4-byte length (little-endian, of what follows), an 8-byte request id and the
// payload. Everything is a few hundred bytes: paths and options go in, values and texts come out;
// pixels never cross.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pel_decode_workers {

// Larger frames are refused: a worker's answer is small, so a huge length means a broken worker.
inline constexpr uint32_t kMaxFrame = 16u << 20;

// Blocking whole-frame I/O on a stream socket, for the worker's side. False on end of stream or
// any error (the worker then ends).
bool read_frame(int fd, uint64_t& id, std::string& payload);
bool write_frame(int fd, uint64_t id, std::string_view payload);

// The bytes of a frame: its header and payload, ready to send.
std::string frame_bytes(uint64_t id, std::string_view payload);

// Appends fixed-size little-endian numbers and length-prefixed texts.
class Writer {
public:
    Writer& u8(uint8_t v);
    Writer& u32(uint32_t v);
    Writer& u64(uint64_t v);
    Writer& i64(int64_t v) { return u64(static_cast<uint64_t>(v)); }
    Writer& f64(double v);
    Writer& boolean(bool v) { return u8(v ? 1 : 0); }
    Writer& text(std::string_view v);
    template <class T, class Put>
    Writer& optional(const std::optional<T>& v, Put put) {
        boolean(v.has_value());
        if (v) put(*this, *v);
        return *this;
    }
    Writer& opt_f64(const std::optional<double>& v) {
        return optional(v, [](Writer& w, double x) { w.f64(x); });
    }
    Writer& opt_u32(const std::optional<uint32_t>& v) {
        return optional(v, [](Writer& w, uint32_t x) { w.u32(x); });
    }
    Writer& opt_i64(const std::optional<int64_t>& v) {
        return optional(v, [](Writer& w, int64_t x) { w.i64(x); });
    }
    Writer& opt_text(const std::optional<std::string>& v) {
        return optional(v, [](Writer& w, const std::string& x) { w.text(x); });
    }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Reads what Writer wrote. A read past the end sets the failure mark and yields zero values, so
// a caller checks `ok()` once at the end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    uint8_t u8();
    uint32_t u32();
    uint64_t u64();
    int64_t i64() { return static_cast<int64_t>(u64()); }
    double f64();
    bool boolean() { return u8() != 0; }
    std::string text();
    std::optional<double> opt_f64() { return boolean() ? std::optional(f64()) : std::nullopt; }
    std::optional<uint32_t> opt_u32() { return boolean() ? std::optional(u32()) : std::nullopt; }
    std::optional<int64_t> opt_i64() { return boolean() ? std::optional(i64()) : std::nullopt; }
    std::optional<std::string> opt_text() { return boolean() ? std::optional(text()) : std::nullopt; }
    // Everything read and nothing left over.
    bool ok() const { return !failed_ && bytes_.empty(); }
    bool failed() const { return failed_; }

private:
    bool take(void* out, size_t n);
    std::string_view bytes_;
    bool failed_ = false;
};

}  // namespace pel_decode_workers
