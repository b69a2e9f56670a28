// Camera RAW files through LibRaw (thread-safe libraw_r). One RawFile per file and thread;
// a file opened by path is read into memory whole, so another program that shortens or rewrites
// it meanwhile cannot fault the process.
//
// Every LibRaw fault (its fatal error codes, and any exception escaping it) is reported with
// ErrorKind::Crash, so the caller can give its crash-guard text; other failures carry
// LibRaw's own error text.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "imaging/image.h"
#include "imaging/result.h"

namespace pel_imaging::raw {

enum class ErrorKind {
    Open,       // the file could not be opened or read, or is beyond the allocation limit
    NoDecoder,  // LibRaw found no decoder for the content
    NoImage,    // no embedded image, or one we cannot decode
    Unpack,     // reading the sensor data failed
    Process,    // development failed
    Convert,    // development gave no image
    Crash,      // LibRaw faulted
};

struct Error {
    ErrorKind kind;
    std::string text;
};

template <class T>
using Result = Expected<T, Error>;

struct Rational {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

struct Gps {
    std::optional<char> latitude_ref;   // 'N' or 'S'
    std::optional<char> longitude_ref;  // 'E' or 'W'
    std::optional<std::array<float, 3>> latitude;   // degrees, minutes, seconds
    std::optional<std::array<float, 3>> longitude;
    std::optional<float> altitude;
};

// What LibRaw itself reads; exact rationals and the date text come from the EXIF reader.
struct Metadata {
    std::string make;
    std::string model;
    std::optional<uint16_t> orientation;  // EXIF Orientation value, derived from LibRaw's flip
    std::optional<int64_t> timestamp;     // seconds since 1970 as LibRaw computed it (local time)
    std::optional<float> iso;
    std::optional<float> shutter_seconds;
    std::optional<float> aperture;
    std::optional<float> focal_length_mm;
    std::optional<Gps> gps;
    uint32_t raw_width = 0;   // developed image size before any rotation
    uint32_t raw_height = 0;
};

// LibRaw's flip code (0, 3, 5, 6 and the mirrored 1, 2, 4, 7) as an EXIF Orientation value.
uint16_t orientation_from_flip(int flip);

class RawFile {
public:
    // Reads the file (refused unread beyond the codecs' 512 MiB allocation limit) and lets LibRaw
    // choose its decoder: Open or NoDecoder (or Crash) on failure.
    static Result<RawFile> open(const std::filesystem::path& path);
    // The same from bytes the caller keeps alive for the object's life.
    static Result<RawFile> open_memory(const uint8_t* data, size_t size);

    RawFile(RawFile&&) noexcept;
    RawFile& operator=(RawFile&&) noexcept;
    ~RawFile();

    Result<Metadata> metadata() const;

    // The largest image the file embeds (usually the camera's JPEG), decoded as it is stored:
    // no rotation is applied. Images whose buffer would exceed allocation_limit are refused.
    Result<Image> embedded_image(uint64_t allocation_limit = kDefaultAllocationLimit);

    // Reads the sensor data and develops it with LibRaw's whole pipeline, unrotated
    // (user_flip = 0): Rgb8, or Rgb16 when sixteen_bit is set. Safe after a failed
    // embedded_image(): the decoder is reopened first.
    Result<Image> develop(bool sixteen_bit = false);

private:
    struct State;
    explicit RawFile(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The text of a LibRaw error code.
std::string error_text(int libraw_code);

}  // namespace pel_imaging::raw
