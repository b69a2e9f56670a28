// Image codecs: format detection and decoding into the ten pixel layouts.
//
// Shared contract of this header:
// - errors are values: every failure is one short text naming the format and what failed;
//   a truncated or corrupt file is an error, never a partly grey picture;
// - the allocation limit is checked against the header's size before the pixel buffer is
//   allocated; files read into memory count against the same limit;
// - every function is re-entrant and keeps no state between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/expected.h"
#include "platform/imaging/image.h"

namespace pel_platform::imaging {

enum class ImageFormat { Jpeg, Png, Gif, Bmp, Tiff, WebP, OpenExr, JpegXl, Qoi, Tga, Farbfeld };

// Short lower-case name ("jpeg", "png", ...), the prefix of that codec's error texts.
std::string_view format_name(ImageFormat format);

// Our own table over at most the first 16 bytes. TGA has no signature and is never found.
std::optional<ImageFormat> format_from_signature(std::span<const uint8_t> first_bytes);

// Extension without its dot, already lower-cased ("jpg", "tif", "ff", ...).
std::optional<ImageFormat> format_from_extension(std::string_view lower_case_extension);

struct DecodeOptions {
    uint64_t allocation_limit = 512ull << 20;  // bytes for one decoded image
};

Expected<Image> decode_memory(std::span<const uint8_t> bytes, ImageFormat format,
                              const DecodeOptions& options = {});
Expected<Image> decode_file(const std::filesystem::path& path, ImageFormat format,
                            const DecodeOptions& options = {});
// The format from the first 16 bytes of the file; an unknown signature is an error.
Expected<Image> decode_file_by_signature(const std::filesystem::path& path,
                                         const DecodeOptions& options = {});
// The format from the file name's extension alone; the content is never used to guess, so an
// unknown or missing extension is an error.
Expected<Image> decode_file_by_extension(const std::filesystem::path& path,
                                         const DecodeOptions& options = {});

// Width and height from the header only, without decoding pixels.
Expected<std::pair<uint32_t, uint32_t>> read_dimensions_memory(std::span<const uint8_t> bytes,
                                                               ImageFormat format);
Expected<std::pair<uint32_t, uint32_t>> read_dimensions(const std::filesystem::path& path,
                                                        ImageFormat format);

// The error text of an image whose buffer would exceed the allocation limit.
std::string allocation_limit_text(uint64_t needed_bytes, uint64_t limit);

}  // namespace pel_platform::imaging
