/*
 * Ties the codecs together. A format is chosen from a file's first bytes or its extension, and
 * decode_by_format or read_dimensions_memory dispatches it to that format's decoder or header
 * reader. decode_memory turns exceptions into error strings. The file functions read the whole
 * file, bounded by the allocation limit, before decoding, while read_dimensions tries a 256 KiB
 * prefix first. allocate_image checks each image buffer against the caller's limit before it is
 * created.
 */
#include "imaging/codecs.h"

#include "platform/extension.h"
#include "platform/files.h"

#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "imaging/codec_internal.h"

namespace pel_imaging {
namespace detail {

// Messages read as codec name, a colon, then the text, for example "qoi: file is truncated".
std::string codec_error(std::string_view codec, std::string_view what) { return fmt::format("{}: {}", codec, what); }

Expected<Image> allocate_image(std::string_view codec, uint32_t w, uint32_t h, PixelLayout layout,
                               const DecodeOptions& options) {
    // The product is taken in 128 bits so it cannot wrap; a 100000x100000 Rgba8 image needs
    // 40,000,000,000 bytes, and that is compared with the limit before anything is allocated.
    const unsigned __int128 wide = (unsigned __int128)w * h * bytes_per_pixel(layout);
    if (wide > options.allocation_limit) {
        // Clamped only for the message, which reports at most UINT64_MAX.
        const uint64_t needed = wide > UINT64_MAX ? UINT64_MAX : uint64_t(wide);
        return unexpected(codec_error(codec, fmt::format("{}x{} {}", w, h, allocation_limit_text(needed, options.allocation_limit))));
    }
    const uint64_t needed = uint64_t(wide);
    Image image;
    image.width = w;
    image.height = h;
    image.layout = layout;
    try {
        // A failed allocation becomes an error value here instead of reaching decode_memory's
        // handler.
        image.data.resize(size_t(needed));
    } catch (const std::bad_alloc&) {
        return unexpected(codec_error(codec, fmt::format("out of memory for {} bytes", needed)));
    }
    return image;
}

}  // namespace detail

namespace {

using detail::Bytes;
namespace files = pel_platform::files;

// magic must appear offset bytes into the file.
struct Signature {
    ImageFormat format;
    size_t offset;
    std::string_view magic;
};

using namespace std::string_view_literals;

// Longest-first where one magic is a prefix of another; RIFF needs its WEBP tag at offset 8.
constexpr std::array kSignatures{
    Signature{ImageFormat::Png, 0, "\x89PNG\r\n\x1a\n"sv},
    Signature{ImageFormat::Jpeg, 0, "\xff\xd8\xff"sv},
    Signature{ImageFormat::Gif, 0, "GIF87a"sv},
    Signature{ImageFormat::Gif, 0, "GIF89a"sv},
    Signature{ImageFormat::Tiff, 0, "II*\0"sv},
    Signature{ImageFormat::Tiff, 0, "MM\0*"sv},
    Signature{ImageFormat::Tiff, 0, "II+\0"sv},  // BigTIFF
    Signature{ImageFormat::Tiff, 0, "MM\0+"sv},
    Signature{ImageFormat::WebP, 8, "WEBP"sv},
    Signature{ImageFormat::OpenExr, 0, "\x76\x2f\x31\x01"sv},
    Signature{ImageFormat::JpegXl, 0, "\xff\x0a"sv},
    Signature{ImageFormat::JpegXl, 0, "\0\0\0\x0cJXL \r\n\x87\n"sv},
    Signature{ImageFormat::Qoi, 0, "qoif"sv},
    Signature{ImageFormat::Farbfeld, 0, "farbfeld"sv},
    Signature{ImageFormat::Bmp, 0, "BM"sv},
};

// Input shorter than offset plus the magic never matches, so empty input matches nothing.
bool matches(Bytes b, size_t offset, std::string_view magic) {
    if (b.size() < offset + magic.size()) return false;
    return std::memcmp(b.data() + offset, magic.data(), magic.size()) == 0;
}

}  // namespace

// Gives the lower-case name used as the codec prefix in messages; a value outside the enumerators
// gives "image".
std::string_view format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg: return "jpeg";
        case ImageFormat::Png: return "png";
        case ImageFormat::Gif: return "gif";
        case ImageFormat::Bmp: return "bmp";
        case ImageFormat::Tiff: return "tiff";
        case ImageFormat::WebP: return "webp";
        case ImageFormat::OpenExr: return "exr";
        case ImageFormat::JpegXl: return "jxl";
        case ImageFormat::Qoi: return "qoi";
        case ImageFormat::Tga: return "tga";
        case ImageFormat::Farbfeld: return "farbfeld";
    }
    return "image";
}

std::optional<ImageFormat> format_from_signature(std::span<const uint8_t> first_bytes) {
    // 16 bytes cover the longest checks, the 12-byte JPEG XL container and WEBP at offset 8;
    // kSignatures is searched in order and the first match wins, so BM is tried last.
    const Bytes b = first_bytes.first(std::min<size_t>(first_bytes.size(), 16));
    for (const Signature& s : kSignatures) {
        // A WEBP tag counts only inside a file that starts with RIFF.
        if (s.format == ImageFormat::WebP && !matches(b, 0, "RIFF")) continue;
        if (matches(b, s.offset, s.magic)) return s.format;
    }
    return std::nullopt;
}

// The comparison is exact and case-sensitive; format_from_file_name passes the extension from
// lower_extension.
std::optional<ImageFormat> format_from_extension(std::string_view e) {
    struct Ext {
        std::string_view ext;
        ImageFormat format;
    };
    static constexpr Ext kExtensions[] = {
        {"jpg", ImageFormat::Jpeg}, {"jpeg", ImageFormat::Jpeg}, {"jpe", ImageFormat::Jpeg}, {"jfif", ImageFormat::Jpeg},
        {"jif", ImageFormat::Jpeg}, {"jfi", ImageFormat::Jpeg},
        {"png", ImageFormat::Png}, {"apng", ImageFormat::Png}, {"gif", ImageFormat::Gif}, {"bmp", ImageFormat::Bmp},
        {"dib", ImageFormat::Bmp}, {"tif", ImageFormat::Tiff}, {"tiff", ImageFormat::Tiff}, {"webp", ImageFormat::WebP},
        {"exr", ImageFormat::OpenExr}, {"jxl", ImageFormat::JpegXl}, {"qoi", ImageFormat::Qoi},
        {"tga", ImageFormat::Tga}, {"icb", ImageFormat::Tga}, {"vda", ImageFormat::Tga}, {"vst", ImageFormat::Tga},
        {"ff", ImageFormat::Farbfeld},
    };
    for (const Ext& x : kExtensions)
        if (x.ext == e) return x.format;
    return std::nullopt;
}

Expected<ImageFormat> format_from_file_name(const std::filesystem::path& path) {
    // A path without an extension becomes the empty string.
    const std::string ext = pel_platform::lower_extension(path).value_or("");
    if (const auto format = format_from_extension(ext)) return *format;
    // A name ending in its dot has an empty extension, which is as good as none here.
    if (ext.empty()) return unexpected(std::string("the file has no extension to choose an image format by"));
    return unexpected(fmt::format("the image format of the extension \"{}\" is not supported", ext));
}

// Shared wording for limit errors; allocate_image puts its WxH in front of it.
std::string allocation_limit_text(uint64_t needed_bytes, uint64_t limit) {
    return fmt::format("image needs {} bytes, more than the allocation limit of {} bytes", needed_bytes, limit);
}

namespace {

Expected<Image> decode_by_format(std::span<const uint8_t> bytes, ImageFormat format, const DecodeOptions& options) {
    using namespace detail;
    switch (format) {
        case ImageFormat::Jpeg: return decode_jpeg(bytes, options);
        case ImageFormat::Png: return decode_png(bytes, options);
        case ImageFormat::Gif: return decode_gif(bytes, options);
        case ImageFormat::Bmp: return decode_bmp(bytes, options);
        case ImageFormat::Tiff: return decode_tiff(bytes, options);
        case ImageFormat::WebP: return decode_webp(bytes, options);
        case ImageFormat::OpenExr: return decode_exr(bytes, options);
        case ImageFormat::JpegXl: return decode_jxl(bytes, options);
        case ImageFormat::Qoi: return decode_qoi(bytes, options);
        case ImageFormat::Tga: return decode_tga(bytes, options);
        case ImageFormat::Farbfeld: return decode_farbfeld(bytes, options);
    }
    // Reached only for a value outside the enumerators listed.
    return unexpected(std::string("unknown image format"));
}

}  // namespace

Expected<Image> decode_memory(std::span<const uint8_t> bytes, ImageFormat format, const DecodeOptions& options) {
    // The decoders check sizes before they allocate; an allocation that fails all the same, or
    // anything else a library throws, is this file's error and goes no further.
    try {
        return decode_by_format(bytes, format, options);
    } catch (const std::bad_alloc&) {
        // format_name supplies the prefix, so the message names the format that was asked for, for
        // example "tiff: out of memory".
        return unexpected(detail::codec_error(format_name(format), "out of memory"));
    } catch (const std::exception& e) {
        return unexpected(detail::codec_error(format_name(format), e.what()));
    }
}

// Dispatches to the header readers, which give width then height.
Expected<std::pair<uint32_t, uint32_t>> read_dimensions_memory(std::span<const uint8_t> bytes, ImageFormat format) {
    using namespace detail;
    switch (format) {
        case ImageFormat::Jpeg: return dimensions_jpeg(bytes);
        case ImageFormat::Png: return dimensions_png(bytes);
        case ImageFormat::Gif: return dimensions_gif(bytes);
        case ImageFormat::Bmp: return dimensions_bmp(bytes);
        case ImageFormat::Tiff: return dimensions_tiff(bytes);
        case ImageFormat::WebP: return dimensions_webp(bytes);
        case ImageFormat::OpenExr: return dimensions_exr(bytes);
        case ImageFormat::JpegXl: return dimensions_jxl(bytes);
        case ImageFormat::Qoi: return dimensions_qoi(bytes);
        case ImageFormat::Tga: return dimensions_tga(bytes);
        case ImageFormat::Farbfeld: return dimensions_farbfeld(bytes);
    }
    return unexpected(std::string("unknown image format"));
}

Expected<Image> decode_file(const std::filesystem::path& path, ImageFormat format, const DecodeOptions& options) {
    // The whole file must fit within the allocation limit, since it is read into memory before
    // decoding.
    auto data = files::read_file_bounded(path, options.allocation_limit);
    if (!data) return unexpected(std::move(data).error());
    return decode_memory(*data, format, options);
}

Expected<Image> decode_file_by_signature(const std::filesystem::path& path, const DecodeOptions& options) {
    auto data = files::read_file_bounded(path, options.allocation_limit);
    if (!data) return unexpected(std::move(data).error());
    // The content alone decides the format; the file name is not consulted.
    const auto format = format_from_signature(*data);
    if (!format) return unexpected(std::string("the file's format could not be determined from its content"));
    return decode_memory(*data, *format, options);
}

Expected<Image> decode_file_by_extension(const std::filesystem::path& path, const DecodeOptions& options) {
    // The extension is checked before the file is opened, so an unsupported name fails without
    // reading anything.
    auto format = format_from_file_name(path);
    if (!format) return unexpected(std::move(format).error());
    return decode_file(path, *format, options);
}

Expected<std::pair<uint32_t, uint32_t>> read_dimensions(const std::filesystem::path& path, ImageFormat format) {
    // Headers sit at the start of every format but TIFF (IFDs may be anywhere) and JPEG (large
    // APP segments come first): try a prefix, then the whole file.
    constexpr size_t kPrefix = 256 << 10;
    auto head = files::read_file_bounded(path, kDefaultAllocationLimit, files::kNotRegularFileText, kPrefix);
    if (!head) return unexpected(std::move(head).error());
    auto size = read_dimensions_memory(*head, format);
    // A head shorter than kPrefix is the whole file, so its answer is final: a 100 KiB file is
    // read once, while a 1 MiB file whose header lies past the first 256 KiB is read twice.
    if (size || head->size() < kPrefix) return size;
    // The second read is bounded by kDefaultAllocationLimit, not by any caller's options.
    auto all = files::read_file_bounded(path, kDefaultAllocationLimit);
    if (!all) return unexpected(std::move(all).error());
    return read_dimensions_memory(*all, format);
}

}  // namespace pel_imaging
