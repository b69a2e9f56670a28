// TIFF directory parsing, field accessors and byte sources of the EXIF reader.
#include "imaging/exif.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pel_imaging::exif {

namespace {

// Real directories hold a few hundred entries at most; a larger count is a hostile block.
constexpr uint32_t kMaxEntriesPerDirectory = 2048;
// Values larger than this (strip tables of huge TIFFs, maker notes) are never needed here.
constexpr uint64_t kMaxFieldBytes = 1u << 20;
// Cap on the summed value bytes of all fields kept from one block, counted in add_field. Fields
// past it are dropped, and parsing goes on.
constexpr uint64_t kMaxTotalBytes = 16u << 20;
// Directories parsed per block, IFD0, sub-directories and IFD1 together. Once eight are visited,
// further parse calls fail.
constexpr size_t kMaxDirectories = 8;

constexpr uint16_t kTypeIfd = 13;  // pointer type some writers use in place of LONG

uint16_t load16(const uint8_t* p, bool le) {
    return le ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

uint32_t load32(const uint8_t* p, bool le) {
    return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// In little-endian order the high 32 bits are the second four bytes, in big-endian the first.
uint64_t load64(const uint8_t* p, bool le) {
    uint64_t hi = load32(le ? p + 4 : p, le);
    uint64_t lo = load32(le ? p : p + 4, le);
    return hi << 32 | lo;
}

// One parser per block. visited_ and total_bytes_ persist across every parse call, so the
// directory and byte limits apply to the whole block. take() moves the fields out, so it comes
// after the last parse.
class DirectoryParser {
public:
    DirectoryParser(const Source& source, bool le) : source_(source), le_(le) {}

    // Parses one directory; its sub-directories follow. Returns false when the directory
    // itself is unreadable (out of range, looped or with a hostile entry count).
    bool parse(uint32_t offset, Context context, uint32_t* next_offset) {
        if (visited_.size() >= kMaxDirectories) return false;
        // A repeated offset is refused before it is recorded, so a chain or pointer looping back
        // ends here.
        if (std::find(visited_.begin(), visited_.end(), offset) != visited_.end()) return false;
        visited_.push_back(offset);

        std::array<uint8_t, 2> count_bytes{};
        if (!source_.read(offset, count_bytes)) return false;
        uint32_t count = load16(count_bytes.data(), le_);
        if (count > kMaxEntriesPerDirectory) return false;
        // Computed in 64 bits so an offset near 2^32 cannot wrap.
        uint64_t table_start = uint64_t(offset) + 2;
        // The number of 12-byte entries that fit before the end of the source. For example, with a
        // size of 100 and an offset of 8, the table starts at 10 and 90 / 12 = 7 fit; a count of
        // 10 is cut to 7 entries.
        uint64_t fitting = table_start >= source_.size() ? 0 : (source_.size() - table_start) / 12;
        uint32_t readable = uint32_t(std::min<uint64_t>(count, fitting));
        // A count of zero is an empty directory and is accepted. A nonzero count with no entry in
        // range is not.
        if (count > 0 && readable == 0) return false;

        std::vector<uint8_t> table(size_t(readable) * 12);
        if (!source_.read(table_start, table)) return false;

        std::vector<std::pair<uint32_t, Context>> children;
        for (uint32_t i = 0; i < readable; ++i) {
            const uint8_t* e = table.data() + size_t(i) * 12;
            uint16_t tag = load16(e, le_);
            uint16_t type = load16(e + 2, le_);
            uint32_t n = load32(e + 4, le_);
            // A pointer tag counts as a child only in its parent's context and with a LONG or IFD
            // type. It is still stored as an ordinary field too.
            if (auto child = child_context(tag, context); child && n >= 1 &&
                (type == uint16_t(Type::Long) || type == kTypeIfd)) {
                children.emplace_back(load32(e + 8, le_), *child);
            }
            add_field(tag, type, n, e + 8, context);
        }

        if (next_offset) {
            *next_offset = 0;
            std::array<uint8_t, 4> next{};
            // The next-directory link follows the last entry, so it is read only when the whole
            // table was. Otherwise it stays 0, meaning none.
            if (readable == count && source_.read(table_start + uint64_t(count) * 12, next))
                *next_offset = load32(next.data(), le_);
        }
        // Children are parsed after this directory's fields are stored, and a failed child is
        // ignored. Passing nullptr means their own next links are never followed.
        for (auto [child_offset, child_context] : children) parse(child_offset, child_context, nullptr);
        return true;
    }

    ExifData take() { return std::move(data_); }

private:
    static std::optional<Context> child_context(uint16_t tag, Context context) {
        if (context == Context::Primary && tag == tag::kExifPointer) return Context::Exif;
        if (context == Context::Primary && tag == tag::kGpsPointer) return Context::Gps;
        if (context == Context::Exif && tag == tag::kInteropPointer) return Context::Interop;
        return std::nullopt;
    }

    // Values of up to four bytes lie inline in the entry's last four bytes; larger ones are at the
    // offset held there. For example, two SHORTs (4 bytes) are copied inline, while three (6
    // bytes) are read from the offset.
    void add_field(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* value, Context context) {
        size_t size = type_size(type);
        if (size == 0) return;  // unknown type: the entry is skipped, the directory kept
        uint64_t total = uint64_t(count) * size;
        // count * size is at most 2^32 * 8, so the 64-bit product cannot overflow. A field over
        // either cap is dropped whole.
        if (total > kMaxFieldBytes || total_bytes_ + total > kMaxTotalBytes) return;

        Field field;
        field.tag = tag;
        field.context = context;
        field.type = Type(type);
        field.count = count;
        field.little_endian = le_;
        field.bytes.resize(size_t(total));
        if (total <= 4) {
            if (total > 0) std::memcpy(field.bytes.data(), value, size_t(total));
        } else if (!source_.read(load32(value, le_), field.bytes)) {
            return;  // value out of range: the field counts as missing
        }
        total_bytes_ += total;
        data_.fields.push_back(std::move(field));
    }

    const Source& source_;
    bool le_;
    std::vector<uint32_t> visited_;
    uint64_t total_bytes_ = 0;
    ExifData data_;
};

}  // namespace

// 1 byte for BYTE, ASCII, SBYTE and UNDEFINED; 2 for the shorts; 4 for the longs and FLOAT; 8 for
// the rationals and DOUBLE.
size_t type_size(uint16_t type_code) {
    switch (type_code) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

std::optional<uint32_t> Field::unsigned_value(size_t i) const {
    // bytes holds count * type size, so i < count keeps every read inside it.
    if (i >= count) return std::nullopt;
    switch (type) {
        case Type::Byte: return bytes[i];
        case Type::Short: return load16(bytes.data() + i * 2, little_endian);
        case Type::Long: return load32(bytes.data() + i * 4, little_endian);
        default: return std::nullopt;
    }
}

std::optional<URational> Field::rational(size_t i) const {
    if (type != Type::Rational || i >= count) return std::nullopt;
    const uint8_t* p = bytes.data() + i * 8;
    return URational{load32(p, little_endian), load32(p + 4, little_endian)};
}

std::optional<SRational> Field::srational(size_t i) const {
    if (type != Type::SRational || i >= count) return std::nullopt;
    const uint8_t* p = bytes.data() + i * 8;
    return SRational{int32_t(load32(p, little_endian)), int32_t(load32(p + 4, little_endian))};
}

std::optional<double> Field::number(size_t i) const {
    if (i >= count) return std::nullopt;
    const uint8_t* b = bytes.data();
    switch (type) {
        // unsigned_value accepts these three types, and i was checked, so the optional cannot be
        // empty here.
        case Type::Byte: case Type::Short: case Type::Long: return double(*unsigned_value(i));
        case Type::SByte: return double(int8_t(b[i]));
        case Type::SShort: return double(int16_t(load16(b + i * 2, little_endian)));
        case Type::SLong: return double(int32_t(load32(b + i * 4, little_endian)));
        case Type::Rational: {
            auto r = *rational(i);
            // A zero denominator gives an infinity or NaN by floating-point division rather than
            // an empty result.
            return double(r.num) / double(r.den);
        }
        case Type::SRational: {
            auto r = *srational(i);
            return double(r.num) / double(r.den);
        }
        case Type::Float: {
            uint32_t bits = load32(b + i * 4, little_endian);
            float f;
            std::memcpy(&f, &bits, 4);
            return double(f);
        }
        case Type::Double: {
            uint64_t bits = load64(b + i * 8, little_endian);
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        default: return std::nullopt;
    }
}

std::vector<std::string> Field::strings() const {
    std::vector<std::string> out;
    if (type != Type::Ascii) return out;
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0) --end;  // terminator and NUL padding
    // A value of only NULs is one empty string; a field with no bytes yields none.
    if (end == 0) {
        if (!bytes.empty()) out.emplace_back();
        return out;
    }
    size_t start = 0;
    for (size_t i = 0; i <= end; ++i) {
        if (i == end || bytes[i] == 0) {
            out.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
            start = i + 1;
        }
    }
    return out;
}

// Returns the first match in parse order, that is, in the order directories and entries were read.
const Field* ExifData::find(uint16_t tag, Context context) const {
    for (const Field& f : fields)
        if (f.tag == tag && f.context == context) return &f;
    return nullptr;
}

bool MemorySource::read(uint64_t offset, std::span<uint8_t> out) const {
    // Testing offset against the size first, then comparing with size minus offset, avoids the
    // overflow that offset plus length could cause.
    if (offset > data_.size() || out.size() > data_.size() - offset) return false;
    if (!out.empty()) std::memcpy(out.data(), data_.data() + offset, out.size());
    return true;
}

Expected<FileSource> FileSource::open(const std::filesystem::path& path) {
    auto file = pel_platform::files::ReadableFile::open_regular(path);
    if (!file) {
        // An error code of 0 from open_regular stands for a path that is not a regular file.
        if (file.error() == 0) return unexpected(std::string(pel_platform::files::kNotRegularFileText));
        return unexpected(std::string(std::strerror(file.error())));
    }
    return FileSource(std::move(*file));
}

// The 8-byte header holds the byte-order mark, a 16-bit magic number and the 32-bit offset of
// IFD0.
Expected<ExifData> parse_tiff(const Source& source) {
    std::array<uint8_t, 8> header{};
    if (!source.read(0, header)) return unexpected(std::string("exif: block too short for a TIFF header"));
    bool le;
    if (header[0] == 'I' && header[1] == 'I') {
        le = true;
    } else if (header[0] == 'M' && header[1] == 'M') {
        le = false;
    } else {
        return unexpected(std::string("exif: no TIFF byte-order mark"));
    }
    uint16_t magic = load16(header.data() + 2, le);
    // 42 is TIFF; 0x4F52/0x5352 and 0x55 are the headers of two RAW formats built on TIFF.
    if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55)
        return unexpected(std::string("exif: bad TIFF magic number"));

    DirectoryParser parser(source, le);
    uint32_t ifd1 = 0;
    // Only an unreadable IFD0 fails the whole block. The link it leaves is the offset of IFD1, or
    // 0 for none.
    if (!parser.parse(load32(header.data() + 4, le), Context::Primary, &ifd1))
        return unexpected(std::string("exif: first directory out of range or malformed"));
    // IFD1 is parsed as the thumbnail directory, and its failure is ignored.
    if (ifd1 != 0) parser.parse(ifd1, Context::Thumbnail, nullptr);
    return parser.take();
}

Expected<ExifData> parse_tiff(std::span<const uint8_t> block) {
    return parse_tiff(MemorySource(block));
}

}  // namespace pel_imaging::exif
