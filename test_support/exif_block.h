// Builds EXIF blocks byte by byte, and wraps them in JPEG, PNG and WebP framing, for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "test_support/bytes.h"

namespace pel_test {

enum class Dir { Ifd0, Exif, Gps, Ifd1 };

class TiffBlock {
public:
    explicit TiffBlock(bool little_endian = true) : le_(little_endian) {}

    // Adds an entry whose value bytes are already in the block's byte order.
    TiffBlock& entry(Dir dir, uint16_t tag, uint16_t type, uint32_t count, Bytes value) {
        dirs_[dir].push_back({tag, type, count, std::move(value)});
        return *this;
    }
    TiffBlock& ascii(Dir dir, uint16_t tag, const std::string& text) {
        Bytes v(text.begin(), text.end());
        v.push_back(0);
        return entry(dir, tag, 2, uint32_t(v.size()), v);
    }
    TiffBlock& bytes(Dir dir, uint16_t tag, uint16_t type, const Bytes& values) {
        return entry(dir, tag, type, uint32_t(values.size()), values);
    }
    TiffBlock& shorts(Dir dir, uint16_t tag, const std::vector<uint16_t>& values, uint16_t type = 3) {
        Bytes v;
        for (uint16_t x : values) put16(v, x);
        return entry(dir, tag, type, uint32_t(values.size()), v);
    }
    TiffBlock& longs(Dir dir, uint16_t tag, const std::vector<uint32_t>& values, uint16_t type = 4) {
        Bytes v;
        for (uint32_t x : values) put32(v, x);
        return entry(dir, tag, type, uint32_t(values.size()), v);
    }
    // RATIONAL (type 5) by default; SRATIONAL with type 10 and the parts cast.
    TiffBlock& rationals(Dir dir, uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values,
                         uint16_t type = 5) {
        Bytes v;
        for (auto [n, d] : values) {
            put32(v, n);
            put32(v, d);
        }
        return entry(dir, tag, type, uint32_t(values.size()), v);
    }
    TiffBlock& doubles(Dir dir, uint16_t tag, const std::vector<double>& values) {
        Bytes v;
        for (double x : values) {
            uint64_t bits;
            std::memcpy(&bits, &x, 8);
            put32(v, le_ ? uint32_t(bits) : uint32_t(bits >> 32));
            put32(v, le_ ? uint32_t(bits >> 32) : uint32_t(bits));
        }
        return entry(dir, tag, 12, uint32_t(values.size()), v);
    }
    TiffBlock& floats(Dir dir, uint16_t tag, const std::vector<float>& values) {
        Bytes v;
        for (float x : values) {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            put32(v, bits);
        }
        return entry(dir, tag, 11, uint32_t(values.size()), v);
    }

    // Header, IFD0 (with pointers to the Exif and GPS directories when they have entries),
    // the sub-directories, IFD1, then the value area.
    Bytes build() const;

    void put16(Bytes& b, uint16_t v) const {
        if (le_) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        } else {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        }
    }
    void put32(Bytes& b, uint32_t v) const {
        if (le_) {
            put16(b, uint16_t(v));
            put16(b, uint16_t(v >> 16));
        } else {
            put16(b, uint16_t(v >> 16));
            put16(b, uint16_t(v));
        }
    }

private:
    struct E {
        uint16_t tag, type;
        uint32_t count;
        Bytes value;
    };
    Bytes be_or_le(uint32_t v) const {
        Bytes b;
        put32(b, v);
        return b;
    }
    bool le_;
    std::map<Dir, std::vector<E>> dirs_;
};

// The CRC-32 of PNG chunks.
uint32_t crc32(const uint8_t* p, size_t n);

// A JPEG segment: marker, big-endian length, payload.
Bytes jpeg_segment(uint8_t marker, const Bytes& payload);

Bytes app1_exif_payload(const Bytes& tiff);

// Puts an APP1 EXIF segment right after the SOI of a JPEG (or of a two-byte SOI stand-in).
Bytes jpeg_with_exif(const Bytes& jpeg, const Bytes& tiff);

// SOI, a JFIF APP0, the APP1 EXIF block, then SOS and EOI: enough framing for the EXIF reader.
Bytes fake_jpeg(const Bytes& tiff);

Bytes png_chunk(const char* type, const Bytes& data);

// Inserts an eXIf chunk after the IHDR chunk of a PNG (signature 8 bytes, IHDR 25 bytes).
Bytes png_with_exif(const Bytes& png, const Bytes& tiff);

// RIFF/WEBP with the given chunks (fourcc, payload), each padded to an even size.
Bytes webp_container(const std::vector<std::pair<std::string, Bytes>>& chunks);

}  // namespace pel_test
