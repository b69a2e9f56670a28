// Tiny files whose headers claim images beyond the allocation limit, one or more per decoder:
// each must be refused with an error text while the memory it costs stays small. Every decode
// runs in a forked child under a memory cap (see bounded_child.h), so a decoder that allocates
// first and checks later shows up as a failed or dead child, or a large peak, instead of taking
// the machine down. (A header within the limit may have its buffer allocated: that is what the
// limit allows.)
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "imaging/codecs.h"
#include "imaging/heif.h"
#include "imaging/jpeg_writer.h"
#include "imaging/raw.h"
#include "test_support/bounded_child.h"
#include "test_support/dng.h"
#include "test_support/exif_block.h"
#include "test_support/heif.h"
#include "test_support/images.h"

namespace {

using namespace pel_imaging;
using pel_test::Bytes;
using pel_test::crc32;

// Far below any image the claimed sizes would need, far above what refusing a header costs.
constexpr uint64_t kSmallPeak = 64ull << 20;

void be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void le16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void le32(Bytes& b, uint32_t v) {
    le16(b, v & 0xffff);
    le16(b, v >> 16);
}
// Byte by byte: g++ 12 warns falsely (stringop-overflow) on a range insert into an empty vector.
void text(Bytes& b, const char* s) {
    for (; *s != 0; ++s) b.push_back(uint8_t(*s));
}

void png_chunk(Bytes& b, const char* type, const Bytes& data) {
    be32(b, uint32_t(data.size()));
    const size_t start = b.size();
    text(b, type);
    b.insert(b.end(), data.begin(), data.end());
    be32(b, crc32(b.data() + start, b.size() - start));
}

// Signature, IHDR, a few bytes of zlib data and IEND: 69 bytes whatever the size claimed.
Bytes png_header(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, uint8_t interlace) {
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), {depth, colour, 0, 0, interlace});
    png_chunk(b, "IHDR", ihdr);
    png_chunk(b, "IDAT", Bytes{0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00});
    png_chunk(b, "IEND", {});
    return b;
}

// A real 8x8 JPEG whose frame header is made to claim w x h (and progressive coding if asked).
Bytes jpeg_header(uint32_t w, uint32_t h, bool grey, bool progressive) {
    Bytes b = *encode_jpeg(pel_test::pattern(8, 8, grey ? PixelLayout::L8 : PixelLayout::Rgb8), 90);
    for (size_t i = 2; i + 8 < b.size(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xc0) {
            if (progressive) b[i + 1] = 0xc2;
            b[i + 5] = uint8_t(h >> 8), b[i + 6] = uint8_t(h), b[i + 7] = uint8_t(w >> 8), b[i + 8] = uint8_t(w);
            break;
        }
    return b;
}

Bytes gif_header(uint32_t w, uint32_t h) {
    Bytes b;
    text(b, "GIF89a");
    le16(b, w);
    le16(b, h);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a two-colour global table
    b.push_back(0x2c);
    le16(b, 0);
    le16(b, 0);
    le16(b, w);
    le16(b, h);
    b.insert(b.end(), {0, 2});  // no local table; LZW minimum code size, then nothing
    return b;
}

// Grey 8-bit, one strip (or one tile) of 16 bytes at the end of the file.
Bytes tiff_header(uint32_t w, uint32_t h, uint32_t tile_w = 0, uint32_t tile_h = 0) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const bool tiled = tile_w != 0;
    const uint32_t entries = 10, data = 8 + 2 + entries * 12 + 4;
    std::vector<Entry> e{{256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}};
    if (tiled) {
        e.insert(e.end(), {{277, 3, 1}, {284, 3, 1}, {322, 4, tile_w}, {323, 4, tile_h}, {324, 4, data}});
        e.push_back({325, 4, 16});
    } else {
        e.insert(e.end(), {{273, 4, data}, {277, 3, 1}, {278, 4, h}, {279, 4, 16}, {284, 3, 1}});
    }
    Bytes b{'I', 'I', 42, 0};
    le32(b, 8);
    le16(b, uint32_t(e.size()));
    for (const Entry& x : e) {
        le16(b, x.tag);
        le16(b, x.type);
        le32(b, 1);
        le32(b, x.value);
    }
    le32(b, 0);
    b.resize(b.size() + 16 + (tiled ? 12 : 0), 0x80);  // covers the data offset of either layout
    return b;
}

void riff_chunk(Bytes& b, const char* fourcc, const Bytes& data) {
    text(b, fourcc);
    le32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2) b.push_back(0);
}
Bytes riff(const Bytes& chunks) {
    Bytes b;
    text(b, "RIFF");
    le32(b, uint32_t(chunks.size() + 4));
    text(b, "WEBP");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// A lossless bitstream header: 14-bit width and height, alpha, version 0.
Bytes webp_lossless_header(uint32_t w, uint32_t h) {
    const uint32_t bits = (w - 1) | (h - 1) << 14 | 1u << 28;
    Bytes data{0x2f};
    le32(data, bits);
    data.insert(data.end(), 8, 0);
    Bytes chunks;
    riff_chunk(chunks, "VP8L", data);
    return riff(chunks);
}

// An animation canvas of w x h with no frame.
Bytes webp_animation_header(uint32_t w, uint32_t h) {
    Bytes vp8x{0x12, 0, 0, 0};  // animation and alpha
    for (uint32_t v : {w - 1, h - 1})
        for (int k = 0; k < 3; ++k) vp8x.push_back(uint8_t(v >> (8 * k)));
    Bytes chunks;
    riff_chunk(chunks, "VP8X", vp8x);
    riff_chunk(chunks, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
    return riff(chunks);
}

// An uncompressed scan-line header with FLOAT R, G, B over the data window, and no pixels.
Bytes exr_header(int32_t xmax, int32_t ymax, uint32_t tile = 0) {
    Bytes b{0x76, 0x2f, 0x31, 0x01, 2, uint8_t(tile ? 2 : 0), 0, 0};
    auto str = [&](const char* s) { b.insert(b.end(), s, s + std::strlen(s) + 1); };
    auto i32 = [&](int32_t v) { le32(b, uint32_t(v)); };
    auto attr = [&](const char* name, const char* type, int32_t size) { str(name); str(type); i32(size); };
    attr("channels", "chlist", 3 * 18 + 1);
    for (const char* c : {"B", "G", "R"}) { str(c); i32(2); i32(0); i32(1); i32(1); }
    b.push_back(0);
    attr("compression", "compression", 1);
    b.push_back(0);
    attr("dataWindow", "box2i", 16); i32(0); i32(0); i32(xmax); i32(ymax);
    attr("displayWindow", "box2i", 16); i32(0); i32(0); i32(xmax); i32(ymax);
    attr("lineOrder", "lineOrder", 1);
    b.push_back(0);
    attr("pixelAspectRatio", "float", 4); i32(0x3f800000);
    attr("screenWindowCenter", "v2f", 8); i32(0); i32(0);
    attr("screenWindowWidth", "float", 4); i32(0x3f800000);
    if (tile) {
        attr("tiles", "tiledesc", 9); i32(int32_t(tile)); i32(int32_t(tile));
        b.push_back(0);  // one level
    }
    b.push_back(0);
    return b;
}

// A bare codestream: the size header (w, h up to 2^30) and all-default image metadata.
Bytes jxl_header(uint32_t w, uint32_t h) {
    Bytes b{0xff, 0x0a};
    uint64_t acc = 0;
    int n = 0;
    auto put = [&](uint64_t v, int bits) {
        acc |= v << n;
        n += bits;
        while (n >= 8) b.push_back(uint8_t(acc)), acc >>= 8, n -= 8;
    };
    put(0, 1);                      // not small
    put(3, 2), put(h - 1, 30);      // height - 1 in 30 bits
    put(0, 3);                      // no aspect ratio: the width follows
    put(3, 2), put(w - 1, 30);
    put(1, 1);                      // image metadata: all default
    put(0, 8 - n % 8);
    b.insert(b.end(), 16, 0);
    return b;
}

Bytes qoi_header(uint32_t w, uint32_t h) {
    Bytes b{'q', 'o', 'i', 'f'};
    be32(b, w);
    be32(b, h);
    b.insert(b.end(), {4, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    return b;
}

Bytes farbfeld_header(uint32_t w, uint32_t h) {
    Bytes b;
    text(b, "farbfeld");
    be32(b, w);
    be32(b, h);
    return b;
}

// 8-bit BMP, run-length coded or not.
Bytes bmp_header(uint32_t w, uint32_t h, bool rle) {
    Bytes b{'B', 'M'};
    le32(b, 54 + 1024 + 2);
    le32(b, 0);
    le32(b, 54 + 1024);
    le32(b, 40);
    le32(b, w);
    le32(b, h);
    le16(b, 1);
    le16(b, 8);
    le32(b, rle ? 1 : 0);
    for (int i = 0; i < 5; ++i) le32(b, 0);
    b.resize(b.size() + 1024, 0);
    b.insert(b.end(), {0, 1});  // end of bitmap
    return b;
}

Bytes tga_header(uint32_t w, uint32_t h) {
    Bytes b{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // run-length true colour
    le16(b, w);
    le16(b, h);
    b.insert(b.end(), {24, 0, 0xff, 1, 2, 3});
    return b;
}

struct Bomb {
    const char* name;
    ImageFormat format;
    Bytes bytes;
};

std::vector<Bomb> bombs() {
    using F = ImageFormat;
    return {
        {"png 2^31-1 x 1, 16-bit RGBA (the row alone 16 GiB)", F::Png, png_header(0x7fffffff, 1, 16, 6, 0)},
        {"png 2^31-1 x 1, interlaced", F::Png, png_header(0x7fffffff, 1, 16, 6, 1)},
        {"png 100000 x 100000", F::Png, png_header(100000, 100000, 8, 2, 0)},
        {"png 1 x 2^31-1", F::Png, png_header(1, 0x7fffffff, 8, 0, 0)},
        {"jpeg 65500 x 65500", F::Jpeg, jpeg_header(65500, 65500, false, false)},
        {"jpeg progressive grey 20000 x 20000", F::Jpeg, jpeg_header(20000, 20000, true, true)},
        {"gif 65535 x 65535", F::Gif, gif_header(65535, 65535)},
        {"tiff 100000 x 100000", F::Tiff, tiff_header(100000, 100000)},
        {"tiff 16 x 16 in one tile of 2^20 x 2^20", F::Tiff, tiff_header(16, 16, 1u << 20, 1u << 20)},
        {"tiff 100000 x 100000 tiled", F::Tiff, tiff_header(100000, 100000, 1024, 1024)},
        {"webp 16384 x 16384", F::WebP, webp_lossless_header(16384, 16384)},
        {"webp animation canvas 2^24 x 2^24", F::WebP, webp_animation_header(1u << 24, 1u << 24)},
        {"exr 100000 x 100000", F::OpenExr, exr_header(99999, 99999)},
        {"exr 1 x 2^31-1", F::OpenExr, exr_header(0, 0x7ffffffe)},
        {"exr 100000 x 100000 in tiles of 1 x 1", F::OpenExr, exr_header(99999, 99999, 1)},
        {"exr 20000 x 20000 in tiles of 1 x 1", F::OpenExr, exr_header(19999, 19999, 1)},
        {"jxl 100000 x 100000", F::JpegXl, jxl_header(100000, 100000)},
        {"jxl 2^30 x 2^30", F::JpegXl, jxl_header(1u << 30, 1u << 30)},
        {"qoi 100000 x 100000", F::Qoi, qoi_header(100000, 100000)},
        {"bmp 100000 x 100000", F::Bmp, bmp_header(100000, 100000, false)},
        {"bmp 100000 x 100000 run-length", F::Bmp, bmp_header(100000, 100000, true)},
        {"tga 65535 x 65535", F::Tga, tga_header(65535, 65535)},
        {"farbfeld 100000 x 100000", F::Farbfeld, farbfeld_header(100000, 100000)},
    };
}

std::string outcome(const pel_platform::Expected<Image>& r) {
    if (r) return "decoded " + std::to_string(r->width) + "x" + std::to_string(r->height);
    return "error: " + r.error();
}

bool mentions_memory_shortage(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text.find("out of memory") != std::string::npos || text.find("sufficient memory") != std::string::npos ||
           text.find("bad_alloc") != std::string::npos || text.find("cannot allocate") != std::string::npos;
}

// Refused with a text of its own, not by running out of the child's capped memory, and at a
// small peak.
void expect_refused_cheaply(const pel_test::ChildOutcome& o, std::string_view prefix) {
    ASSERT_TRUE(o.finished) << "the child died (wait status " << o.wait_status
                            << (o.hit_headroom ? ", live heap past the cap" : "") << (o.threw ? ", an exception escaped" : "")
                            << ")";
    EXPECT_EQ(o.text.rfind("error: ", 0), 0u) << o.text;
    if (!prefix.empty()) {
        EXPECT_EQ(o.text.find(prefix), 7u) << o.text;
    }
    EXPECT_FALSE(mentions_memory_shortage(o.text)) << o.text;
    EXPECT_LT(o.peak_bytes, kSmallPeak) << o.text;
}

TEST(DecodeBombs, HugeHeadersAreRefusedWithoutHugeAllocations) {
    for (const Bomb& b : bombs()) {
        SCOPED_TRACE(b.name);
        const auto o = pel_test::run_bounded([&] { return outcome(decode_memory(b.bytes, b.format)); });
        expect_refused_cheaply(o, std::string(format_name(b.format)) + ": ");
        if (o.finished) std::printf("  %-52s %6.1f MiB  %s\n", b.name, double(o.peak_bytes) / (1 << 20), o.text.c_str());
    }
}

TEST(DecodeBombs, HeaderProbesReportTheClaimedSize) {
    // The size probe reads what the header says, however large, without decoding.
    const auto png = read_dimensions_memory(png_header(0x7fffffff, 1, 16, 6, 0), ImageFormat::Png);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(*png, std::make_pair(0x7fffffffu, 1u));
}

// The HEIF road: a real photo whose image-size property is made to claim 30000 x 30000.
TEST(DecodeBombs, HeifSizePropertyIsCheckedBeforeDecoding) {
    Bytes heic = pel_test::heic_bytes(pel_test::flat_rgb(64, 64, 90, 120, 200));
    ASSERT_FALSE(heic.empty()) << "this libheif has no HEVC encoder: install libheif1 with x265 (scripts/install-deps.sh)";
    bool patched = false;
    for (size_t i = 0; i + 16 <= heic.size(); ++i)
        if (std::memcmp(&heic[i], "ispe", 4) == 0) {
            Bytes size;
            be32(size, 30000);
            be32(size, 30000);
            std::copy(size.begin(), size.end(), heic.begin() + ptrdiff_t(i + 8));
            patched = true;
        }
    ASSERT_TRUE(patched);
    const auto check = [](uint32_t w, uint32_t h) -> std::optional<std::string> {
        if (uint64_t(w) * h > (1u << 28)) return "too many pixels";
        return std::nullopt;
    };
    const auto o = pel_test::run_bounded([&] {
        auto r = pel_imaging::heif::decode_primary_rgba_memory(heic, check);
        return r ? std::string("decoded") : "error: " + r.error().describe();
    });
    expect_refused_cheaply(o, "");
    std::printf("  heif 30000 x 30000: %.1f MiB  %s\n", double(o.peak_bytes) / (1 << 20), o.text.c_str());
}

// A DNG whose preview and sensor data claim side x side pixels.
void raw_bomb(uint16_t side) {
    pel_test::DngSpec spec;
    spec.preview_width = 97, spec.preview_height = 65, spec.raw_width = 66, spec.raw_height = 50;
    Bytes dng = pel_test::dng_bytes(spec);
    int patched = 0;
    // Entries of ImageWidth and ImageLength, SHORT or LONG, count 1, with the fixture's values.
    for (size_t i = 0; i + 12 <= dng.size(); i += 2)
        for (uint16_t tag : {256, 257})
            for (uint16_t type : {3, 4})
                for (uint32_t v : {97u, 65u, 66u, 50u}) {
                    const uint8_t want[12] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(type), 0, 1, 0, 0, 0,
                                              uint8_t(v), 0, 0, 0};
                    if (std::memcmp(&dng[i], want, 12) != 0) continue;
                    dng[i + 8] = uint8_t(side & 0xff);
                    dng[i + 9] = uint8_t(side >> 8);
                    ++patched;
                }
    ASSERT_EQ(patched, 4);
    for (bool develop : {false, true}) {
        SCOPED_TRACE(develop ? "developed" : "embedded image");
        const auto o = pel_test::run_bounded([&] {
            auto file = pel_imaging::raw::RawFile::open_memory(dng.data(), dng.size());
            if (!file) return "error: " + file.error().text;
            auto image = develop ? file->develop() : file->embedded_image();
            return image ? "decoded " + std::to_string(image->width) + "x" + std::to_string(image->height)
                         : "error: " + image.error().text;
        });
        expect_refused_cheaply(o, "");
        std::printf("  raw %u x %u: %.1f MiB  %s\n", side, side, double(o.peak_bytes) / (1 << 20), o.text.c_str());
    }
}

TEST(DecodeBombs, RawSizesAreCheckedBeforeAllocating) {
    for (uint16_t side : {60000, 30000}) {
        SCOPED_TRACE(side);
        raw_bomb(side);
    }
}

}  // namespace
