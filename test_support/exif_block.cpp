/*
 * Serialises a TiffBlock into a TIFF/EXIF byte block, and frames such blocks as JPEG segments, PNG
 * chunks and RIFF/WebP containers. build lays out the header, the directories in a fixed order and
 * then one shared value area, computing every offset before writing anything. jpeg_with_exif and
 * fake_jpeg share jpeg_segment and app1_exif_payload, and png_chunk relies on crc32.
 */
#include "test_support/exif_block.h"

#include <algorithm>

namespace pel_test {

Bytes TiffBlock::build() const {
    // Works on a copy, so build stays const and can be called again; the pointer entries added
    // below never reach dirs_.
    auto dirs = dirs_;
    std::vector<Dir> order;
    for (Dir d : {Dir::Ifd0, Dir::Exif, Dir::Gps, Dir::Ifd1})
        if (!dirs[d].empty() || d == Dir::Ifd0) order.push_back(d);
    // Pointer entries get a four-byte placeholder now, so they count toward IFD0's size, and are
    // patched with the real offset while writing.
    if (!dirs[Dir::Exif].empty()) dirs[Dir::Ifd0].push_back({34665, 4, 1, Bytes(4)});
    if (!dirs[Dir::Gps].empty()) dirs[Dir::Ifd0].push_back({34853, 4, 1, Bytes(4)});
    std::map<Dir, uint32_t> offset;
    uint32_t pos = 8;
    for (Dir d : order) {
        // Entries are sorted by tag, since TIFF directories list tags in ascending order.
        std::sort(dirs[d].begin(), dirs[d].end(), [](const E& a, const E& b) { return a.tag < b.tag; });
        offset[d] = pos;
        // Each directory takes a 2-byte count, 12 bytes per entry and a 4-byte next offset. For
        // example, IFD0 with 4 entries spans 54 bytes, so the Exif directory starts at 62. After
        // the loop, pos is where the value area begins.
        pos += 2 + 12 * uint32_t(dirs[d].size()) + 4;
    }
    Bytes out;
    out.push_back(le_ ? 'I' : 'M');
    out.push_back(le_ ? 'I' : 'M');
    put16(out, 42);
    put32(out, 8);
    Bytes data;
    for (Dir d : order) {
        put16(out, uint16_t(dirs[d].size()));
        for (E& e : dirs[d]) {
            if (d == Dir::Ifd0 && e.tag == 34665) e.value = be_or_le(offset[Dir::Exif]);
            if (d == Dir::Ifd0 && e.tag == 34853) e.value = be_or_le(offset[Dir::Gps]);
            put16(out, e.tag);
            put16(out, e.type);
            put32(out, e.count);
            // Values of four bytes or less sit in the entry itself, zero-padded on the right.
            // Longer values go to the value area, at pos plus whatever is already stored there.
            if (e.value.size() <= 4) {
                Bytes inline_value = e.value;
                inline_value.resize(4, 0);
                append(out, inline_value);
            } else {
                put32(out, pos + uint32_t(data.size()));
                append(data, e.value);
                // Keeps every value-area offset even.
                if (data.size() & 1) data.push_back(0);
            }
        }
        // Only IFD0 links onward, to IFD1; every other directory ends the chain with 0.
        uint32_t next = d == Dir::Ifd0 && dirs.count(Dir::Ifd1) && !dirs[Dir::Ifd1].empty() ? offset[Dir::Ifd1] : 0;
        put32(out, next);
    }
    append(out, data);
    return out;
}

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The mask is all ones when the low bit is set, so the polynomial is applied only then.
        // The byte is shifted out over eight rounds, without a table.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

Bytes jpeg_segment(uint8_t marker, const Bytes& payload) {
    // The length counts its own two bytes but not the marker.
    Bytes b{0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    append(b, payload);
    return b;
}

Bytes app1_exif_payload(const Bytes& tiff) {
    Bytes p{'E', 'x', 'i', 'f', 0, 0};
    append(p, tiff);
    return p;
}

Bytes jpeg_with_exif(const Bytes& jpeg, const Bytes& tiff) {
    // Keeps the first two bytes (the SOI) and inserts the segment right after them, so jpeg must
    // hold at least two bytes.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    Bytes seg = jpeg_segment(0xE1, app1_exif_payload(tiff));
    append(out, seg);
    append(out, Bytes(jpeg.begin() + 2, jpeg.end()));
    return out;
}

Bytes fake_jpeg(const Bytes& tiff) {
    Bytes out{0xFF, 0xD8};
    Bytes app0 = jpeg_segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    append(out, app0);
    Bytes app1 = jpeg_segment(0xE1, app1_exif_payload(tiff));
    append(out, app1);
    Bytes sos = jpeg_segment(0xDA, {1, 1, 0, 0, 63, 0});
    append(out, sos);
    append(out, {0x12, 0x34, 0xFF, 0xD9});
    return out;
}

Bytes png_chunk(const char* type, const Bytes& data) {
    // Holds the big-endian length of the data alone, the type, the data, then the CRC, which
    // covers type and data but not the length.
    Bytes b(8 + data.size() + 4);
    for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(data.size() >> (24 - 8 * i));
    std::memcpy(b.data() + 4, type, 4);
    if (!data.empty()) std::memcpy(b.data() + 8, data.data(), data.size());
    uint32_t crc = crc32(b.data() + 4, data.size() + 4);
    for (int i = 0; i < 4; ++i) b[8 + data.size() + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return b;
}

Bytes png_with_exif(const Bytes& png, const Bytes& tiff) {
    Bytes out(png.begin(), png.begin() + 33);
    Bytes chunk = png_chunk("eXIf", tiff);
    append(out, chunk);
    append(out, Bytes(png.begin() + 33, png.end()));
    return out;
}

Bytes webp_container(const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes body{'W', 'E', 'B', 'P'};
    for (const auto& [fourcc, payload] : chunks) {
        body.insert(body.end(), fourcc.begin(), fourcc.end());
        put_le32(body, uint32_t(payload.size()));
        append(body, payload);
        // The chunk's size field records the unpadded length; the pad byte follows after it.
        if (payload.size() & 1) body.push_back(0);
    }
    Bytes out{'R', 'I', 'F', 'F'};
    // The RIFF size covers everything after the size field, from "WEBP" on.
    put_le32(out, uint32_t(body.size()));
    append(out, body);
    return out;
}

}  // namespace pel_test
