// Our own EXIF reader: finds the EXIF block of a container (JPEG, PNG, WebP, HEIF, TIFF-based
// files) and parses its TIFF directories (IFD0, IFD1, the Exif, GPS and interoperability
// sub-directories) in either byte order.
//
// Shared contract: the input is never trusted. Every offset and count is checked against the
// data before it is read, directory chains are followed at most once per offset, and entry
// counts and value sizes are capped, so a hostile file costs bounded time and memory and yields
// an error text or fewer fields, never an out-of-range read. Errors are values; nothing throws.
// All functions are re-entrant.
#pragma once

#include "imaging/result.h"
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pel_imaging::exif {

// TIFF field types, by their codes in the block.
enum class Type : uint16_t {
    Byte = 1,
    Ascii = 2,
    Short = 3,
    Long = 4,
    Rational = 5,
    SByte = 6,
    Undefined = 7,
    SShort = 8,
    SLong = 9,
    SRational = 10,
    Float = 11,
    Double = 12,
};

// The directory a field was found in.
enum class Context : uint8_t {
    Primary,    // IFD0, the main image
    Exif,       // the Exif sub-IFD of IFD0
    Gps,        // the GPS sub-IFD of IFD0
    Interop,    // the interoperability sub-IFD of the Exif IFD
    Thumbnail,  // IFD1
};

// Tags with a meaning in this program; the context each lives in is in its comment.
namespace tag {
inline constexpr uint16_t kGpsLatitudeRef = 1;             // GPS
inline constexpr uint16_t kGpsLatitude = 2;                // GPS
inline constexpr uint16_t kGpsLongitudeRef = 3;            // GPS
inline constexpr uint16_t kGpsLongitude = 4;               // GPS
inline constexpr uint16_t kMake = 271;                     // primary
inline constexpr uint16_t kModel = 272;                    // primary
inline constexpr uint16_t kOrientation = 274;              // primary
inline constexpr uint16_t kXResolution = 282;              // primary
inline constexpr uint16_t kDateTime = 306;                 // primary
inline constexpr uint16_t kExposureTime = 33434;           // Exif
inline constexpr uint16_t kFNumber = 33437;                // Exif
inline constexpr uint16_t kExifPointer = 34665;            // primary
inline constexpr uint16_t kGpsPointer = 34853;             // primary
inline constexpr uint16_t kPhotographicSensitivity = 34855;  // Exif
inline constexpr uint16_t kRecommendedExposureIndex = 34866; // Exif
inline constexpr uint16_t kIsoSpeed = 34867;               // Exif
inline constexpr uint16_t kDateTimeOriginal = 36867;       // Exif
inline constexpr uint16_t kExposureBias = 37380;           // Exif
inline constexpr uint16_t kFocalLength = 37386;            // Exif
inline constexpr uint16_t kSubSecTimeOriginal = 37521;     // Exif
inline constexpr uint16_t kInteropPointer = 40965;         // Exif
}  // namespace tag

struct URational {
    uint32_t num = 0;
    uint32_t den = 0;
    friend bool operator==(const URational&, const URational&) = default;
};

struct SRational {
    int32_t num = 0;
    int32_t den = 0;
    friend bool operator==(const SRational&, const SRational&) = default;
};

// One directory entry with its value bytes as stored (byte order of the block); the accessors
// decode them. Values are exact: rationals keep numerator and denominator.
struct Field {
    uint16_t tag = 0;
    Context context = Context::Primary;
    Type type = Type::Undefined;
    uint32_t count = 0;
    bool little_endian = true;
    std::vector<uint8_t> bytes;  // count * type size bytes

    // The i-th value as an unsigned integer, for BYTE, SHORT and LONG only.
    std::optional<uint32_t> unsigned_value(size_t i = 0) const;
    // The i-th value of a RATIONAL or SRATIONAL field respectively.
    std::optional<URational> rational(size_t i = 0) const;
    std::optional<SRational> srational(size_t i = 0) const;
    // Any numeric value as a double (rationals as quotients); not for ASCII or UNDEFINED.
    std::optional<double> number(size_t i = 0) const;
    // The strings of an ASCII field: split at NULs, trailing NUL padding dropped.
    std::vector<std::string> strings() const;
};

// The parsed directories of one EXIF block.
struct ExifData {
    std::vector<Field> fields;

    const Field* find(uint16_t tag, Context context) const;
};

// Size in bytes of one value of a type; 0 for a code outside the twelve types.
size_t type_size(uint16_t type_code);

// Random-access bytes: an in-memory buffer or an open file. Reads outside the data fail.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    // Fills out entirely from offset, or returns false.
    virtual bool read(uint64_t offset, std::span<uint8_t> out) const = 0;
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const uint8_t> data) : data_(data) {}
    uint64_t size() const override { return data_.size(); }
    bool read(uint64_t offset, std::span<uint8_t> out) const override;

private:
    std::span<const uint8_t> data_;
};

// Reads with pread, so a large RAW file is never loaded whole.
class FileSource final : public Source {
public:
    // Opens as every reader of a photo does (platform/files.h); the error is the system's
    // message, or "not a regular file".
    static Expected<FileSource> open(const std::filesystem::path& path);
    uint64_t size() const override { return file_.size_at_open(); }
    bool read(uint64_t offset, std::span<uint8_t> out) const override { return file_.read_at(offset, out); }

private:
    explicit FileSource(pel_platform::files::ReadableFile file) : file_(std::move(file)) {}
    pel_platform::files::ReadableFile file_;
};

enum class Container : uint8_t { Unknown, Jpeg, Png, WebP, Heif, Tiff };

// Recognises the container from the first bytes of a file (4096 are enough).
Container detect_container(std::span<const uint8_t> head);

// Parses a TIFF structure that starts at the beginning of the source ("II" or "MM", then 42,
// or the magic numbers some RAW formats use in its place).
Expected<ExifData> parse_tiff(const Source& source);
Expected<ExifData> parse_tiff(std::span<const uint8_t> block);

// The TIFF-structured EXIF block of a container, without its container framing. TIFF-based
// files have no separate block: their whole content is the structure (use read_exif).
Expected<std::vector<uint8_t>> find_exif_block(const Source& source, Container container);

// Finds and parses the EXIF data of a file or of a file's bytes.
Expected<ExifData> read_exif(const Source& source);
Expected<ExifData> read_exif_file(const std::filesystem::path& path);

// The display text of a field's value (forms fixed by the photo library's metadata rules):
// ASCII strings quoted and escaped, integers in decimal, rationals as n/d, quotients as the
// shortest round-trip decimal, several values separated by ", "; dates, ExposureTime,
// FocalLength and the GPS reference letters have forms of their own.
std::string display_text(const Field& field);

// The shortest decimal text that reads back as the same double, never with an exponent;
// "inf"/"-inf" and "NaN" for the special values.
std::string shortest_decimal(double value);

}  // namespace pel_imaging::exif
