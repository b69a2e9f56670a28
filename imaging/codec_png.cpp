#include <algorithm>
#include <cstdlib>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "imaging/codec_internal.h"

namespace pel_imaging::detail {
namespace {

// Kept on the heap: locals changed between setjmp and longjmp would be indeterminate.
struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Bytes bytes;
    size_t pos = 0;
    Image image;
    std::string failure;
    std::string warning;  // the first one; it says why a header was found invalid
    ~PngDecode() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void on_error(png_structp png, png_const_charp message) {
    auto* d = static_cast<PngDecode*>(png_get_error_ptr(png));
    const bool header = std::string_view(message) == "Invalid IHDR data" && !d->warning.empty();
    d->failure = codec_error("png", header ? d->warning : std::string(message));
    png_longjmp(png, 1);
}

// Otherwise benign (unknown chunks, bad gamma values).
void on_warning(png_structp png, png_const_charp message) {
    auto* d = static_cast<PngDecode*>(png_get_error_ptr(png));
    if (d->warning.empty()) d->warning = message;
}

void on_read(png_structp png, png_bytep out, size_t n) {
    auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
    if (n > d->bytes.size() - d->pos) png_error(png, "file is truncated");
    if (n == 0) return;
    std::memcpy(out, d->bytes.data() + d->pos, n);
    d->pos += n;
}

// The layout the transforms below turn the file's pixels into, known from the header alone.
PixelLayout output_layout(png_structp png, png_infop info) {
    const int color = png_get_color_type(png, info);
    unsigned channels = color == PNG_COLOR_TYPE_GRAY ? 1 : color == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                      : color == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;  // RGB and palette
    if (png_get_valid(png, info, PNG_INFO_tRNS) && (channels == 1 || channels == 3)) ++channels;
    static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    static constexpr PixelLayout k16[] = {PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16};
    return (png_get_bit_depth(png, info) == 16 ? k16 : k8)[channels - 1];
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The chunks of the file from the one whose data starts at `at`: each one whole in the bytes,
// its CRC right, its length within what libpng takes for one.
struct Chunk {
    const uint8_t* type;
    const uint8_t* data;
    uint32_t length;
};

std::optional<Chunk> chunk_at(Bytes bytes, size_t data_at) {
    constexpr uint32_t kLongest = 64u << 20;  // the chunk limit run() gives libpng
    if (data_at < 8 || data_at > bytes.size()) return std::nullopt;
    const uint8_t* type = bytes.data() + data_at - 4;
    const uint32_t length = be32(type - 4);
    if (length > kLongest || bytes.size() - data_at < uint64_t(length) + 4) return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return std::nullopt;
    const uint32_t crc = uint32_t(crc32(0, type, 4 + length));
    if (crc != be32(type + 4 + length)) return std::nullopt;
    return Chunk{type, type + 4, length};
}

bool is(const Chunk& c, const char* name) { return std::memcmp(c.type, name, 4) == 0; }

// Bytes from .. to - 1 of a row with the filter undone, from `raw` (the row's stored bytes from
// `from` on) into `row`, whose bytes before `from` are done; `prev` is the row above as stored,
// or nothing above the first row. Files mostly keep to one filter, so the branch is on the piece.
template <bool kFirst>
void unfilter(uint8_t filter, const uint8_t* raw, uint8_t* row, const uint8_t* prev, size_t from, size_t to, size_t bpp) {
    const auto left = [&](size_t i) -> int { return i >= bpp ? row[i - bpp] : 0; };
    const auto up = [&](size_t i) -> int { return kFirst ? 0 : prev[i]; };
    raw -= from;
    switch (filter) {
        case 0: std::memcpy(row + from, raw + from, to - from); break;
        case 1:
            for (size_t i = from; i < to; ++i) row[i] = uint8_t(raw[i] + left(i));
            break;
        case 2:
            for (size_t i = from; i < to; ++i) row[i] = uint8_t(raw[i] + up(i));
            break;
        case 3:
            for (size_t i = from; i < to; ++i) row[i] = uint8_t(raw[i] + (left(i) + up(i)) / 2);
            break;
        default:
            for (size_t i = from; i < to; ++i) {
                const int a = left(i), b = up(i), c = kFirst || i < bpp ? 0 : prev[i - bpp];
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                row[i] = uint8_t(raw[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
            }
    }
}

// libpng reads a file a row per call, each call a decompression and a filter pass of its own: a
// strip a pixel wide and millions tall spends seconds in those calls alone, and one a pixel tall
// and millions wide in clearing and copying row buffers as long as the image. Such rows, when
// nothing is to be converted, are inflated here in large pieces and unfiltered into the image as
// they come: the same bytes libpng gives. Anything the least unusual (a damaged stream or CRC,
// data left over, a chunk libpng might refuse after the image data) returns false with libpng's
// state untouched, and its own reader then decodes the file, texts and all.
bool read_rows(PngDecode& d, size_t bpp, bool swap16) {
    const uint32_t h = d.image.height;
    const size_t stride = d.image.row_bytes();
    std::optional<Chunk> idat = chunk_at(d.bytes, d.pos);
    if (!idat || !is(*idat, "IDAT")) return false;
    z_stream z{};
    // The window the stream's header names, as libpng takes it.
    if (inflateInit2(&z, 0) != Z_OK) return false;
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    std::vector<uint8_t> piece(64u << 10), above(swap16 ? stride : 0);
    uint32_t y = 0;
    size_t at = 0;  // bytes of row y so far, its filter byte first
    uint8_t filter = 0;
    int status = Z_OK;
    size_t next = size_t(idat->data - d.bytes.data()) + idat->length + 4 + 8;  // the next chunk's data
    while (status != Z_STREAM_END) {
        if (z.avail_in == 0) {
            if (!idat) return false;
            z.next_in = const_cast<Bytef*>(idat->data);
            z.avail_in = idat->length;
            idat.reset();
        }
        z.next_out = piece.data();
        z.avail_out = uInt(piece.size());
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
        const size_t got = piece.size() - z.avail_out;
        for (size_t i = 0; i < got;) {
            if (y == h) return false;  // more data than rows
            if (at == 0) {
                filter = piece[i++];
                if (filter > 4) return false;
                at = 1;
                continue;
            }
            const size_t n = std::min(got - i, stride + 1 - at);
            uint8_t* row = d.image.data.data() + size_t(y) * stride;
            if (y == 0) unfilter<true>(filter, piece.data() + i, row, nullptr, at - 1, at - 1 + n, bpp);
            else unfilter<false>(filter, piece.data() + i, row, swap16 ? above.data() : row - stride, at - 1, at - 1 + n, bpp);
            i += n;
            at += n;
            if (at <= stride) continue;
            if (swap16) {
                std::memcpy(above.data(), row, stride);
                for (size_t k = 0; k + 1 < stride; k += 2) std::swap(row[k], row[k + 1]);
            }
            ++y, at = 0;
        }
        if (status == Z_BUF_ERROR && got == 0 && z.avail_in != 0) return false;
        if (z.avail_in == 0 && status != Z_STREAM_END && !idat) {
            // The stream goes on in the next chunk, which must be image data too.
            idat = chunk_at(d.bytes, next);
            if (!idat || !is(*idat, "IDAT")) return false;
            next += idat->length + 4 + 8;
        }
    }
    if (y != h || at != 0 || z.avail_in != 0 || idat) return false;
    // What follows the image data: ancillary chunks, then the end.
    for (;;) {
        const std::optional<Chunk> c = chunk_at(d.bytes, next);
        if (!c) return false;
        if (is(*c, "IEND")) return c->length == 0;
        if (!(c->type[0] & 0x20)) return false;  // critical: libpng decides
        next += c->length + 4 + 8;
    }
}

bool run(PngDecode& d, const DecodeOptions* options) {
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_error, on_warning);
    if (!d.png) {
        d.failure = codec_error("png", "out of memory");
        return false;
    }
    d.info = png_create_info_struct(d.png);
    if (!d.info) {
        d.failure = codec_error("png", "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, &d, on_read);
    // libpng sizes its row buffers from the header's width, and allocates and clears them before
    // the first row: a side longer than the limit in bytes can never fit, so libpng refuses it
    // itself. The header probe reads any size.
    const uint64_t limit = options ? options->allocation_limit : UINT64_MAX;
    const uint32_t side_cap = uint32_t(std::min<uint64_t>(PNG_UINT_31_MAX, std::max<uint64_t>(limit, 1)));
    png_set_user_limits(d.png, side_cap, side_cap);
    png_set_chunk_malloc_max(d.png, size_t(std::min<uint64_t>(64u << 20, std::max<uint64_t>(limit, 1))));
    png_set_chunk_cache_max(d.png, 128);
    // Text, colour profiles and suggested palettes are never used; skipping them keeps their
    // decompression out of the memory a file can ask for.
    static constexpr png_byte kIgnored[] = {'i', 'C', 'C', 'P', '\0', 'i', 'T', 'X', 't', '\0', 's', 'P', 'L', 'T', '\0',
                                            't', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0'};
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 5);
    png_read_info(d.png, d.info);
    const uint32_t w = png_get_image_width(d.png, d.info), h = png_get_image_height(d.png, d.info);
    if (!options) {
        d.image.width = w;
        d.image.height = h;
        return true;
    }
    // Our buffer, and with it the limit, comes before libpng's row buffers.
    const PixelLayout layout = output_layout(d.png, d.info);
    auto image = allocate_image("png", w, h, layout, *options);
    if (!image) {
        d.failure = image.error();
        return false;
    }
    d.image = std::move(*image);
    const int depth = png_get_bit_depth(d.png, d.info);
    const int color = png_get_color_type(d.png, d.info);
    // Palette and low-bit grey become 8-bit; tRNS becomes an alpha channel; 16-bit stays.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    const bool trns = png_get_valid(d.png, d.info, PNG_INFO_tRNS);
    if (trns) png_set_tRNS_to_alpha(d.png);
    if (depth == 16) png_set_swap(d.png);  // to native little-endian
    // Rows of a few bytes, or of megabytes, stored as the layout wants them; tried before libpng
    // sets up its row buffers.
    constexpr size_t kShortRow = 64, kLongRow = 1u << 20;
    const bool as_stored = png_get_interlace_type(d.png, d.info) == PNG_INTERLACE_NONE && depth >= 8 &&
                           color != PNG_COLOR_TYPE_PALETTE && !trns;
    const size_t row_bytes = d.image.row_bytes();
    if (as_stored && (row_bytes <= kShortRow || row_bytes >= kLongRow) &&
        read_rows(d, bytes_per_pixel(layout), depth == 16))
        return true;
    const int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    if (png_get_channels(d.png, d.info) != channel_count(layout) || png_get_rowbytes(d.png, d.info) != d.image.row_bytes()) {
        d.failure = codec_error("png", "unexpected row size");
        return false;
    }
    // Row by row (each pass of an interlaced file fills in its pixels of every row), without a
    // table of row pointers as long as the image is tall.
    const size_t stride = d.image.row_bytes();
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < h; ++y) png_read_row(d.png, d.image.data.data() + size_t(y) * stride, nullptr);
    png_read_end(d.png, nullptr);
    return true;
}

}  // namespace

Expected<Image> decode_png(Bytes bytes, const DecodeOptions& options) {
    auto d = std::make_unique<PngDecode>();
    d->bytes = bytes;
    if (!run(*d, &options)) return unexpected(std::move(d->failure));
    return std::move(d->image);
}

Expected<Size> dimensions_png(Bytes bytes) {
    auto d = std::make_unique<PngDecode>();
    d->bytes = bytes;
    if (!run(*d, nullptr)) return unexpected(std::move(d->failure));
    return Size{d->image.width, d->image.height};
}

}  // namespace pel_imaging::detail
