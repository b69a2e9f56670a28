// PNG files of very short or very long rows, which the codec reads without libpng's row reader:
// intact or damaged, each one decodes to what libpng's own row reader makes of it.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "test_support/images.h"

namespace {

using namespace pel_imaging;
using pel_test::Bytes;

// Writes v most significant byte first, the byte order of PNG lengths, dimensions and CRCs; 13
// becomes 00 00 00 0D.
void put32(Bytes& out, uint32_t v) {
    for (int k = 3; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
}

// A chunk is laid out as length, four-byte type, data, then a CRC. The CRC covers the type and the
// data but not the length, which is why it starts at `at`.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, uint32_t(data.size()));
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // crc32 seeded with 0 is zlib's CRC-32, the checksum PNG chunks use.
    put32(out, uint32_t(crc32(0, out.data() + at, uInt(4 + data.size()))));
}

// A file put together by hand: the header, `stream` (zlib data) in chunks of `chunk` bytes, then
// the chunks of `after` and IEND.
Bytes assembled(uint32_t w, uint32_t h, int depth, int color, const Bytes& stream, size_t chunk,
                const std::vector<std::pair<const char*, Bytes>>& after = {}) {
    // These eight bytes are the fixed PNG signature.
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    // After width and height, IHDR holds the bit depth and colour type, then zero for the
    // compression, filter and interlace methods, 13 bytes in all.
    ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(color), 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    // The zlib stream is split into IDAT chunks of at most `chunk` bytes; 1200 bytes in chunks of
    // 500 become 500, 500 and 200.
    for (size_t at = 0; at < stream.size(); at += chunk)
        put_chunk(out, "IDAT", Bytes(stream.begin() + ptrdiff_t(at), stream.begin() + ptrdiff_t(std::min(stream.size(), at + chunk))));
    // The `after` chunks follow the last IDAT and come before IEND; the damaged cases use them to
    // place chunks after the image data.
    for (const auto& [type, data] : after) put_chunk(out, type, data);
    put_chunk(out, "IEND", {});
    return out;
}

Bytes deflated(const Bytes& raw) {
    // compressBound is the worst-case size, so compress cannot run short of room; the buffer is
    // then trimmed to the length actually written.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    if (compress(out.data(), &n, raw.data(), uLong(raw.size())) != Z_OK) throw std::runtime_error("compress failed");
    out.resize(n);
    return out;
}

// libpng's row reader, set up as the codec sets it up: the pixels, or "png: " and its message.
struct Reference {
    Bytes bytes;
    size_t pos = 0;
    std::string failure;
};

std::string reference_decode(const Bytes& bytes, Image& image) {
    Reference r{bytes, 0, {}};
    // The error handler records "png: " and libpng's message, then jumps back to the setjmp below.
    // The warning handler does nothing, so input that libpng only warns about still decodes.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, [](png_structp p, png_const_charp m) {
        static_cast<Reference*>(png_get_error_ptr(p))->failure = std::string("png: ") + m;
        png_longjmp(p, 1);
    }, [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    // The jump target must be set before any libpng call that can fail. A jump lands here, frees
    // both structs and returns the recorded text.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return r.failure;
    }
    png_set_read_fn(png, &r, [](png_structp p, png_bytep out, size_t n) {
        auto* d = static_cast<Reference*>(png_get_io_ptr(p));
        // The request is compared with the bytes left rather than computing pos + n, which cannot
        // overflow because pos never passes the size. Reading past the end reports "png: file is
        // truncated".
        if (n > d->bytes.size() - d->pos) png_error(p, "file is truncated");
        std::memcpy(out, d->bytes.data() + d->pos, n);
        d->pos += n;
    });
    // Raising the width and height limits lets rows over a million pixels wide through; single
    // chunk allocations stay capped at 64 MiB.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);
    // PNG stores 16-bit samples big-endian; png_set_swap hands them over in little-endian byte
    // order instead.
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    png_read_update_info(png, info);
    // The stride is taken after png_read_update_info, so it reflects the byte swap that was just
    // set.
    const size_t stride = png_get_rowbytes(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.data.resize(stride * image.height);
    // Rows are read one at a time, and a failure in any row jumps out through the handler above.
    for (uint32_t y = 0; y < image.height; ++y) png_read_row(png, image.data.data() + y * stride, nullptr);
    // png_read_end reads the chunks that follow the image data, which is where trailing damage is
    // noticed.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // An empty text means success; expect_as_libpng treats any other text as libpng's failure.
    return "";
}

void expect_as_libpng(const Bytes& file) {
    Image expected;
    const std::string failure = reference_decode(file, expected);
    auto decoded = decode_memory(file, ImageFormat::Png);
    // When libpng fails, the codec must fail as well, with exactly the same text.
    if (!failure.empty()) {
        ASSERT_FALSE(decoded) << "libpng says: " << failure;
        EXPECT_EQ(decoded.error(), failure);
        return;
    }
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, expected.width);
    EXPECT_EQ(decoded->height, expected.height);
    // The buffers are compared inside EXPECT_TRUE so a mismatch reports a short message instead of
    // printing megabytes of pixels.
    EXPECT_TRUE(decoded->data == expected.data) << "pixels differ";
}

TEST(PngRows, StripsAndLongRowsDecodeToTheirPixelsWithEveryFilter) {
    using L = PixelLayout;
    struct Size {
        uint32_t w, h;
    };
    const struct {
        PixelLayout layout;
        std::vector<Size> sizes;
    } cases[] = {
        {L::L8, {{1, 700}, {3, 300}, {64, 20}, {(1u << 20) + 3, 3}}},
        {L::La8, {{1, 500}, {5, 90}}},
        {L::Rgb8, {{1, 500}, {21, 40}, {22, 40}}},  // 63 and 66 bytes: each side of the short-row bound
        {L::Rgba8, {{2, 400}, {16, 30}}},
        {L::L16, {{1, 400}, {9, 50}}},
        {L::Rgba16, {{1, 300}, {8, 40}, {(1u << 17) + 1, 2}}},
    };
    // Each filter is tried alone, and then all of them together so the encoder can choose a filter
    // per row.
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    for (const auto& c : cases)
        for (const Size s : c.sizes) {
            const Image src = pel_test::pattern(s.w, s.h, c.layout);
            for (const int f : filters)
                for (const size_t chunk : {size_t(61), size_t(8192)}) {
                    if (chunk < 8192 && s.w > 1000) continue;  // thousands of chunks add nothing
                    SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << " " << s.w << "x" << s.h << " filters "
                                                    << f << " chunks of " << chunk);
                    const Bytes file = pel_test::filtered_png_bytes(src, f, chunk);
                    auto decoded = decode_memory(file, ImageFormat::Png);
                    ASSERT_TRUE(decoded) << decoded.error();
                    EXPECT_EQ(decoded->layout, c.layout);
                    // PNG is lossless, so the decoded bytes must equal the source exactly.
                    ASSERT_TRUE(decoded->data == src.data) << "pixels differ";
                }
        }
}

// The damage libpng would refuse or take with a warning, in a strip and in a row of a megabyte:
// the same pixels or the same text as libpng's reader.
TEST(PngRows, DamagedFilesGiveWhatLibpngsRowReaderGives) {
    for (const uint32_t w : {1u, 1u << 20}) {
        // The two shapes are a 1 x 3000 strip and two rows of 1 MiB each.
        const uint32_t h = w == 1 ? 3000 : 2;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Bytes raw;  // filter byte, then the row
        for (uint32_t y = 0; y < h; ++y) {
            // y % 5 cycles the filter byte through the five valid types, 0 to 4.
            raw.push_back(uint8_t(y % 5));
            // Sample values are x * 7 + y truncated to a byte.
            for (uint32_t x = 0; x < w; ++x) raw.push_back(uint8_t(x * 7 + y));
        }
        const Bytes stream = deflated(raw);
        const size_t chunk = w == 1 ? 500 : 1 << 16;
        const Bytes good = assembled(w, h, 8, PNG_COLOR_TYPE_GRAY, stream, chunk);
        expect_as_libpng(good);

        std::vector<std::pair<std::string, Bytes>> damaged;
        Bytes bad_filter_raw = raw;
        // raw.size() / (w + 1) is the row count h, so this is the filter byte of row h / 2; for
        // the strip that is row 1500 at offset 3000. The value 5 is one past the last valid filter
        // type.
        bad_filter_raw[(raw.size() / (w + 1) / 2) * (w + 1)] = 5;
        damaged.emplace_back("a filter byte out of range", assembled(w, h, 8, PNG_COLOR_TYPE_GRAY, deflated(bad_filter_raw), chunk));
        damaged.emplace_back("a row too few", assembled(w, h, 8, PNG_COLOR_TYPE_GRAY,
                                                        deflated(Bytes(raw.begin(), raw.end() - ptrdiff_t(w + 1))), chunk));
        Bytes longer = raw;
        // The first row is appended again, so the stream holds one row more than the header
        // declares.
        longer.insert(longer.end(), raw.begin(), raw.begin() + ptrdiff_t(w + 1));
        damaged.emplace_back("a row too many", assembled(w, h, 8, PNG_COLOR_TYPE_GRAY, deflated(longer), chunk));
        Bytes trailing = stream;
        // Three bytes follow the end of the zlib stream inside the last IDAT.
        trailing.insert(trailing.end(), {1, 2, 3});
        damaged.emplace_back("bytes after the stream", assembled(w, h, 8, PNG_COLOR_TYPE_GRAY, trailing, chunk));
        damaged.emplace_back("text after the image data",
                             assembled(w, h, 8, PNG_COLOR_TYPE_GRAY, stream, chunk, {{"tEXt", Bytes{'a', 0, 'b'}}}));
        damaged.emplace_back("an unknown critical chunk after the image data",
                             assembled(w, h, 8, PNG_COLOR_TYPE_GRAY, stream, chunk, {{"QQQQ", Bytes{1}}}));
        damaged.emplace_back("image data after another chunk",
                             assembled(w, h, 8, PNG_COLOR_TYPE_GRAY, stream, chunk, {{"tIME", Bytes(7, 1)}, {"IDAT", Bytes{}}}));
        Bytes crc = good;
        // Flipping a bit near the middle of the file makes the CRC of whichever chunk holds that
        // byte wrong.
        crc[good.size() / 2] ^= 0x40;
        damaged.emplace_back("a flipped bit", crc);
        damaged.emplace_back("cut in the image data", Bytes(good.begin(), good.begin() + ptrdiff_t(good.size() / 2)));
        // The last 12 bytes are the IEND chunk: length, type and CRC, with no data.
        damaged.emplace_back("no end chunk", Bytes(good.begin(), good.end() - 12));
        Bytes stream_crc = stream;  // damaged data with its chunk's CRC made right
        // The stream is altered before assembling, so the chunk CRCs match and only the
        // decompression can notice the damage.
        stream_crc[stream.size() / 3] ^= 0x5a;
        damaged.emplace_back("damaged data", assembled(w, h, 8, PNG_COLOR_TYPE_GRAY, stream_crc, chunk));
        for (const auto& [what, file] : damaged) {
            SCOPED_TRACE(what);
            expect_as_libpng(file);
        }
    }
}

}  // namespace
