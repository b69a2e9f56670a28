// Finding the EXIF block of a container. Only the framing up to the block is read, so a
// 20 MB JPEG costs a few kilobytes of I/O.
#include "imaging/exif.h"

#include "imaging/heif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace pel_imaging::exif {

namespace {

// Up to this many leading bytes are read to recognise the container; a shorter file gives a
// shorter head.
constexpr size_t kHeadSize = 4096;
// Walks of segments and chunks are capped so that a file of tiny segments cannot spin.
constexpr int kMaxSegments = 1 << 16;
// The largest EXIF block taken from a JPEG, PNG or WebP file, 16 MiB; a larger declared length is
// refused before anything is allocated.
constexpr uint64_t kMaxBlockBytes = 16u << 20;
// The largest HEIF source read whole into memory by the in-memory route, 256 MiB.
constexpr uint64_t kMaxHeifBytes = 256u << 20;

// Serves small reads of a walk from one 8 KiB window, so a walk costs few system calls.
class BufferedReader {
public:
    // Only a reference is kept, so the reader must not outlive the source; nothing is read before
    // the first call.
    explicit BufferedReader(const Source& source) : source_(source) {}

    // Reads exactly out.size() bytes at offset. A request that is empty or larger than the window
    // goes straight to the source. On a miss, the window is refilled from offset with up to 8192
    // bytes, and the read fails if the file ends first: with a 10000-byte file, a 4-byte read at
    // 9998 fills only 2 bytes and returns false.
    bool read(uint64_t offset, std::span<uint8_t> out) {
        if (out.empty() || out.size() > buffer_.size()) return source_.read(offset, out);
        // The window covers [start_, start_ + filled_); filled_ starts at zero, so the first read
        // always misses.
        if (offset < start_ || offset + out.size() > start_ + filled_) {
            if (offset >= source_.size()) return false;
            size_t n = size_t(std::min<uint64_t>(buffer_.size(), source_.size() - offset));
            if (n < out.size() || !source_.read(offset, std::span(buffer_.data(), n))) return false;
            start_ = offset;
            filled_ = n;
        }
        std::memcpy(out.data(), buffer_.data() + (offset - start_), out.size());
        return true;
    }

    uint64_t size() const { return source_.size(); }

private:
    const Source& source_;
    std::array<uint8_t, 8192> buffer_{};
    // File offset of buffer_[0]; filled_ counts the valid bytes that follow it.
    uint64_t start_ = 0;
    size_t filled_ = 0;
};

// Returns size bytes from offset, or an error when size exceeds kMaxBlockBytes or the range runs
// past the end of the source.
Expected<std::vector<uint8_t>> read_block(BufferedReader& reader, uint64_t offset, uint64_t size) {
    if (size > kMaxBlockBytes) return unexpected(std::string("exif: block too large"));
    // Checked before allocating: a hostile length must not cost memory.
    if (offset > reader.size() || size > reader.size() - offset)
        return unexpected(std::string("exif: block truncated"));
    std::vector<uint8_t> block(static_cast<size_t>(size));
    if (!reader.read(offset, block)) return unexpected(std::string("exif: block truncated"));
    return block;
}

bool starts_with_exif_header(std::span<const uint8_t> data) {
    static constexpr uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0};
    // Compares the five bytes "Exif\0"; a sixth byte must exist but is not compared, and
    // without_exif_header always drops six.
    return data.size() >= 6 && std::memcmp(data.data(), kHeader, 5) == 0;
}

// Some writers put the JPEG-style "Exif\0\0" header in front of the TIFF structure.
std::vector<uint8_t> without_exif_header(std::vector<uint8_t> block) {
    if (starts_with_exif_header(block)) block.erase(block.begin(), block.begin() + 6);
    return block;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Walks the marker segments that follow the two-byte start marker detect_container already
// matched, and returns the body of the first APP1 segment that carries the EXIF identifier. A
// short read ends the walk as "no EXIF block" rather than as a read error.
Expected<std::vector<uint8_t>> find_in_jpeg(BufferedReader& reader) {
    uint64_t pos = 2;  // after SOI
    for (int segment = 0; segment < kMaxSegments; ++segment) {
        std::array<uint8_t, 2> mark{};
        if (!reader.read(pos, mark)) break;
        if (mark[0] != 0xFF) return unexpected(std::string("exif: JPEG marker expected"));
        // Each padding 0xFF before a marker is stepped over alone, and each one uses an iteration
        // of the cap.
        if (mark[1] == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        uint8_t marker = mark[1];
        pos += 2;
        // These markers have no length field, so the walk moves straight to the next marker.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA) break;  // image data begins: no block before it
        std::array<uint8_t, 2> len{};
        if (!reader.read(pos, len)) break;
        // The big-endian length counts its own two bytes plus the body, so pos += length lands on
        // the next marker.
        uint32_t length = uint32_t(len[0]) << 8 | len[1];
        if (length < 2) return unexpected(std::string("exif: bad JPEG segment length"));
        // The body is a six-byte identifier followed by the TIFF data: a length of 4096 gives a
        // 4088-byte block at pos + 8. An APP1 segment with a different identifier is skipped.
        if (marker == 0xE1 && length >= 2 + 6) {
            std::array<uint8_t, 6> id{};
            if (reader.read(pos + 2, id) && starts_with_exif_header(id))
                return read_block(reader, pos + 2 + 6, length - 2 - 6);
        }
        pos += length;
    }
    return unexpected(std::string("exif: no EXIF block"));
}

// Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC; the walk
// stops at IEND, at a short read or at the cap.
Expected<std::vector<uint8_t>> find_in_png(BufferedReader& reader) {
    uint64_t pos = 8;  // after the signature
    for (int chunk = 0; chunk < kMaxSegments; ++chunk) {
        std::array<uint8_t, 8> head{};
        if (!reader.read(pos, head)) break;
        uint32_t length = be32(head.data());
        // Lengths above 2^31 - 1 are rejected as malformed before any offset is computed from
        // them.
        if (length > 0x7FFFFFFFu) return unexpected(std::string("exif: bad PNG chunk length"));
        if (std::memcmp(head.data() + 4, "eXIf", 4) == 0) {
            auto block = read_block(reader, pos + 8, length);
            if (!block) return block;
            return without_exif_header(std::move(*block));
        }
        if (std::memcmp(head.data() + 4, "IEND", 4) == 0) break;
        // A chunk of length 13, for example, moves pos on by 25.
        pos += 12 + uint64_t(length);  // header, data, CRC
    }
    return unexpected(std::string("exif: no EXIF block"));
}

Expected<std::vector<uint8_t>> find_in_webp(BufferedReader& reader) {
    std::array<uint8_t, 12> riff{};
    if (!reader.read(0, riff)) return unexpected(std::string("exif: truncated WebP header"));
    // The RIFF size at byte 4 counts the bytes after the first eight, so the end is 8 plus that
    // size, clamped to the file size so that an inflated size cannot steer reads past the file.
    uint64_t end = std::min<uint64_t>(reader.size(), 8 + uint64_t(le32(riff.data() + 4)));
    uint64_t pos = 12;
    // A chunk is only looked at while its whole 8-byte header lies before the end.
    for (int chunk = 0; chunk < kMaxSegments && pos + 8 <= end; ++chunk) {
        std::array<uint8_t, 8> head{};
        if (!reader.read(pos, head)) break;
        uint32_t length = le32(head.data() + 4);
        if (std::memcmp(head.data(), "EXIF", 4) == 0) {
            auto block = read_block(reader, pos + 8, length);
            if (!block) return block;
            return without_exif_header(std::move(*block));
        }
        // A chunk of length 5, for example, moves pos on by 14.
        pos += 8 + uint64_t(length) + (length & 1);  // chunks are padded to even sizes
    }
    return unexpected(std::string("exif: no EXIF block"));
}

Expected<std::vector<uint8_t>> heif_block(pel_imaging::heif::Result<std::vector<uint8_t>> block) {
    if (!block) return unexpected("exif: HEIF: " + block.error().describe());
    // heif returns an empty block when the primary image has no Exif item or its offset word
    // points past the block, and both cases become "no EXIF block".
    if (block->empty()) return unexpected(std::string("exif: no EXIF block"));
    return without_exif_header(std::move(*block));
}

// libheif wants the container in memory; HEIF files are a few megabytes.
Expected<std::vector<uint8_t>> find_in_heif(const Source& source) {
    if (source.size() > kMaxHeifBytes) return unexpected(std::string("exif: HEIF file too large"));
    // The size cap is checked first, so the whole-file buffer is at most kMaxHeifBytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(source.size()));
    if (!source.read(0, bytes)) return unexpected(std::string("exif: unreadable file"));
    return heif_block(pel_imaging::heif::read_exif_memory(bytes));
}

// b must point at four readable bytes; they are compared with each of the ten listed brands.
bool is_heif_brand(const uint8_t* b) {
    static constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                              "mif1", "msf1", "avif", "avis"};
    return std::any_of(std::begin(kBrands), std::end(kBrands),
                       [b](const char* brand) { return std::memcmp(b, brand, 4) == 0; });
}

}  // namespace

Container detect_container(std::span<const uint8_t> h) {
    auto at = [&](size_t offset, std::string_view bytes) {
        // Bounds are checked before comparing, so a head too short for a signature never matches
        // it.
        return h.size() >= offset + bytes.size() && std::memcmp(h.data() + offset, bytes.data(), bytes.size()) == 0;
    };
    if (at(0, "\xFF\xD8\xFF")) return Container::Jpeg;
    if (at(0, "\x89PNG\r\n\x1A\n")) return Container::Png;
    if (at(0, "RIFF") && at(8, "WEBP")) return Container::WebP;
    // The two TIFF byte-order headers, and three further signatures that are also handled as TIFF.
    if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4)) || at(0, "IIRO") ||
        at(0, "IIRS") || at(0, std::string_view("IIU\0", 4)))
        return Container::Tiff;
    // A box is laid out as its size at 0, "ftyp" at 4, the major brand at 8, the minor version at
    // 12 and the compatible brands from 16.
    if (at(4, "ftyp") && h.size() >= 16) {
        // Major brand, then the compatible brands that fit in the box and in the head.
        uint64_t box = be32(h.data());
        // The box size is clamped to at least 16 and at most the head. A box size of 24 tests the
        // brands at 16 and 20, while a size of 0 or 1 tests the major brand only.
        uint64_t end = std::min<uint64_t>(std::max<uint64_t>(box, 16), h.size());
        if (is_heif_brand(h.data() + 8)) return Container::Heif;
        for (uint64_t p = 16; p + 4 <= end; p += 4)
            if (is_heif_brand(h.data() + p)) return Container::Heif;
    }
    return Container::Unknown;
}

Expected<std::vector<uint8_t>> find_exif_block(const Source& source, Container container) {
    // Each call gets a fresh reader with an empty window; HEIF does not use it, because it reads
    // the whole source in one call.
    BufferedReader reader(source);
    switch (container) {
        case Container::Jpeg: return find_in_jpeg(reader);
        case Container::Png: return find_in_png(reader);
        case Container::WebP: return find_in_webp(reader);
        case Container::Heif: return find_in_heif(source);
        // Callers parse a TIFF source whole with parse_tiff, so there is no block to extract.
        case Container::Tiff: return unexpected(std::string("exif: a TIFF file is its own EXIF structure"));
        case Container::Unknown: break;
    }
    return unexpected(std::string("exif: unrecognised container"));
}

namespace {

Expected<Container> read_container(const Source& source) {
    std::array<uint8_t, kHeadSize> head{};
    // A file shorter than kHeadSize is read entire; an empty file yields Unknown.
    size_t n = size_t(std::min<uint64_t>(source.size(), head.size()));
    if (!source.read(0, std::span(head.data(), n))) return unexpected(std::string("exif: unreadable file"));
    return detect_container(std::span(head.data(), n));
}

Expected<ExifData> parse_block(Expected<std::vector<uint8_t>> block) {
    // An error from the container walk is passed on unchanged.
    if (!block) return unexpected(std::move(block).error());
    return parse_tiff(std::span<const uint8_t>(*block));
}

}  // namespace

Expected<ExifData> read_exif(const Source& source) {
    auto container = read_container(source);
    if (!container) return unexpected(std::move(container).error());
    // For TIFF the source itself is the EXIF structure and goes straight to parse_tiff.
    if (*container == Container::Tiff) return parse_tiff(source);
    return parse_block(find_exif_block(source, *container));
}

Expected<ExifData> read_exif_file(const std::filesystem::path& path) {
    auto source = FileSource::open(path);
    if (!source) return unexpected("exif: open: " + source.error());
    auto container = read_container(*source);
    if (!container) return unexpected(std::move(container).error());
    // From a file libheif reads only the boxes it needs, not the whole photo.
    if (*container == Container::Heif) return parse_block(heif_block(pel_imaging::heif::read_exif(path)));
    if (*container == Container::Tiff) return parse_tiff(*source);
    return parse_block(find_exif_block(*source, *container));
}

}  // namespace pel_imaging::exif
