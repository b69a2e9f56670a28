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

#include "imaging/image.h"
#include "imaging/result.h"

namespace pel_imaging {

enum class ImageFormat { Jpeg, Png, Gif, Bmp, Tiff, WebP, OpenExr, JpegXl, Qoi, Tga, Farbfeld };

// Short lower-case name ("jpeg", "png", ...), the prefix of that codec's error texts.
std::string_view format_name(ImageFormat format);

// Our own table over at most the first 16 bytes. TGA has no signature and is never found.
std::optional<ImageFormat> format_from_signature(std::span<const uint8_t> first_bytes);

// Extension without its dot, already lower-cased ("jpg", "tif", "ff", ...).
std::optional<ImageFormat> format_from_extension(std::string_view lower_case_extension);

// The format that the extension of the path's file name names (platform/extension.h), or the
// error text of a name without a known one.
Expected<ImageFormat> format_from_file_name(const std::filesystem::path& path);

struct DecodeOptions {
    uint64_t allocation_limit = kDefaultAllocationLimit;  // bytes for one decoded image
};

Expected<Image> decode_memory(std::span<const uint8_t> bytes, ImageFormat format,
                              const DecodeOptions& options = {});
Expected<Image> decode_file(const std::filesystem::path& path, ImageFormat format,
                            const DecodeOptions& options = {});
// The format from the first 16 bytes of the file; an unknown signature is an error.
Expected<Image> decode_file_by_signature(const std::filesystem::path& path,
                                         const DecodeOptions& options = {});
// The format from the file name's extension alone (format_from_file_name); the content is never
// used to guess, so an unknown or missing extension is an error.
Expected<Image> decode_file_by_extension(const std::filesystem::path& path,
                                         const DecodeOptions& options = {});

// Width and height from the header only, without decoding pixels.
Expected<std::pair<uint32_t, uint32_t>> read_dimensions_memory(std::span<const uint8_t> bytes,
                                                               ImageFormat format);
Expected<std::pair<uint32_t, uint32_t>> read_dimensions(const std::filesystem::path& path,
                                                        ImageFormat format);

// The error text of an image whose buffer would exceed the allocation limit.
std::string allocation_limit_text(uint64_t needed_bytes, uint64_t limit);

// A JPEG decoded at 1/4 or 1/2 scale (1/8 too when `eighth` is set), the smallest whose sides
// still reach min_width x min_height pixels (or at full size when none does), as Rgb8 or L8 like
// the full decode. The 1/8 scale decodes the DC coefficients alone, which biases cells by a
// fraction of a grey level and flips ties, so only a caller that measured its effect asks for
// it; the other eighths decode slower than the next of these scales above them (5/8 to 7/8
// slower than the full size). An error
// means this road does not apply (not a baseline YCbCr or grey JPEG, a warning, a failure, or
// a full-size buffer over the allocation limit): the caller decodes in full, whose error
// text then stands.
struct ReducedJpeg {
    Image image;
    uint32_t full_width = 0;
    uint32_t full_height = 0;
};
// `damaged`, when given, is set when a warning of the data (a truncated file, corrupt data)
// stopped the decode of a file that the full decode would also read up to that warning: that
// decode would then fail with this same text, and need not run.
Expected<ReducedJpeg> decode_jpeg_reduced(std::span<const uint8_t> bytes, uint32_t min_width,
                                          uint32_t min_height, uint64_t allocation_limit,
                                          bool* damaged = nullptr, bool eighth = false);
// The same decode (same scale, same refusals) turned into 8-bit luminance as to_luma8 would turn
// its Rgb8 result, band by band, without the colour image: always L8, for callers that want the
// grey image alone. `damaged` as above.
Expected<ReducedJpeg> decode_jpeg_reduced_luma(std::span<const uint8_t> bytes, uint32_t min_width,
                                               uint32_t min_height, uint64_t allocation_limit,
                                               bool* damaged = nullptr, bool eighth = false);

}  // namespace pel_imaging
