// HEIF/HEIC photos through libheif: the primary image as 8-bit interleaved RGBA, exactly as
// decoded (transformations such as rotation and mirroring are not applied).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/result.h"

namespace pel_imaging::heif {

enum class Step {
    Context,       // allocating the libheif context
    ReadFile,      // reading the container (fails for files that are not HEIF)
    PrimaryImage,  // finding the primary image
    Size,          // the primary image's size
    ZeroSize,      // width or height 0 (no libheif error)
    SizeRefused,   // the caller's size check refused it (message: the caller's text)
    Decode,        // decoding to RGBA (fails when the codec plugin is missing)
    Pixels,        // reading the decoded plane
};

struct Error {
    Step step;
    std::string message;  // libheif's message, or ours for ZeroSize and SizeRefused
    int code = 0;         // heif_error_code
    int subcode = 0;      // heif_suberror_code
    // "message (code N.M)", or just the message when there is no libheif code.
    std::string describe() const;
    // The container was read but no decoder plugin for its coding is installed; libheif finds
    // that out only when it decodes.
    bool codec_missing() const;
};

template <class T>
using Result = Expected<T, Error>;

// Called with the primary image's size before its buffer is allocated; a text refuses it.
using SizeCheck = std::function<std::optional<std::string>(uint32_t width, uint32_t height)>;

Result<Image> decode_primary_rgba(const std::filesystem::path& path,
                                           const SizeCheck& check_size = {});
Result<Image> decode_primary_rgba_memory(std::span<const uint8_t> bytes,
                                                  const SizeCheck& check_size = {});

// The primary image's EXIF block, starting at its TIFF header ("II*\0" or "MM\0*"): libheif's
// leading offset word is already skipped. Empty when the file has none.
Result<std::vector<uint8_t>> read_exif(const std::filesystem::path& path);
Result<std::vector<uint8_t>> read_exif_memory(std::span<const uint8_t> bytes);

}  // namespace pel_imaging::heif
