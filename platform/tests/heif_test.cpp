/*
 * The tests build HEIC files in memory with libheif's HEVC encoder and check the decoding wrappers
 * against them. The primary image must come back as RGBA of the encoded size and colour, whether
 * it is read from a file or from memory. A size callback sees the dimensions and can refuse before
 * any pixels are decoded. Bad input must report the step that failed along with a libheif code,
 * and EXIF must be returned from its TIFF header on. heic_bytes is the only source of valid files
 * here.
 */
#include "platform/heif.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstring>

#include "platform/tests/fixtures/images.h"

// The HEVC encoder that writes the fixtures keeps a few blocks until process exit; that is
// the encoder's, not the decoder's under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

using namespace pel_platform;
using pel_fixtures::Bytes;

// An HEIC written with libheif's own encoder: a flat colour (lossy codecs keep flat areas close),
// optionally with an EXIF block (TIFF header preceded by "Exif\0\0").
Bytes heic_bytes(int w, int h, const Bytes& exif = {}) {
    heif_init(nullptr);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
    heif_encoder_set_lossy_quality(enc, 90);
    heif_image* img = nullptr;
    // The image is interleaved RGB at 8 bits, so one plane holds three bytes per pixel.
    heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, w, h, 8);
    int stride = 0;
    uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    // Rows are addressed through the stride libheif returns, which may be wider than w * 3.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p[y * stride + x * 3] = 30;
            p[y * stride + x * 3 + 1] = 160;
            p[y * stride + x * 3 + 2] = 220;
        }
    heif_image_handle* handle = nullptr;
    heif_context_encode_image(ctx, img, enc, nullptr, &handle);
    // The EXIF block is attached after encoding, because it needs the handle of the encoded image.
    if (!exif.empty()) heif_context_add_exif_metadata(ctx, handle, exif.data(), int(exif.size()));
    Bytes out;
    // The callback appends each chunk it is handed to the Bytes passed as user data, so out
    // receives the whole file in write order.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           auto* o = static_cast<Bytes*>(user);
                           o->insert(o->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    heif_context_write(ctx, &writer, &out);
    heif_image_handle_release(handle);
    heif_image_release(img);
    heif_encoder_release(enc);
    heif_context_free(ctx);
    return out;
}

TEST(Heif, DecodesThePrimaryImageToRgba) {
    const Bytes file = heic_bytes(64, 48);
    pel_fixtures::TempDir dir;
    pel_fixtures::write_file(dir / "a.heic", file);
    // Both the path reader and the memory reader go through the same checks.
    for (auto decoded : {heif::decode_primary_rgba(dir / "a.heic"), heif::decode_primary_rgba_memory(file)}) {
        ASSERT_TRUE(decoded) << decoded.error().describe();
        EXPECT_EQ(decoded->width, 64u);
        EXPECT_EQ(decoded->height, 48u);
        ASSERT_EQ(decoded->layout, imaging::PixelLayout::Rgba8);
        ASSERT_EQ(decoded->data.size(), 64u * 48 * 4);
        // The pixel at column 30, row 20 starts at byte (20 * 64 + 30) * 4 = 5240.
        const uint8_t* px = &decoded->data[(20 * 64 + 30) * 4];
        // A tolerance of 6 allows for lossy HEVC and the colour conversion. The source has no
        // alpha, so alpha must be exactly 255.
        EXPECT_NEAR(px[0], 30, 6);
        EXPECT_NEAR(px[1], 160, 6);
        EXPECT_NEAR(px[2], 220, 6);
        EXPECT_EQ(px[3], 255);
    }
}

TEST(Heif, SizeCheckRunsBeforeDecoding) {
    const Bytes file = heic_bytes(64, 48);
    uint32_t seen_w = 0, seen_h = 0;
    // The callback records the size it is offered and refuses. Its text becomes describe(), and
    // the step becomes SizeRefused.
    auto refused = heif::decode_primary_rgba_memory(file, [&](uint32_t w, uint32_t h) -> std::optional<std::string> {
        seen_w = w, seen_h = h;
        return "too big";
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().step, heif::Step::SizeRefused);
    EXPECT_EQ(refused.error().describe(), "too big");
    EXPECT_EQ(seen_w, 64u);
    EXPECT_EQ(seen_h, 48u);
}

TEST(Heif, FailuresNameTheirStepAndLibheifCode) {
    pel_fixtures::TempDir dir;
    const Bytes file = heic_bytes(64, 48);
    const struct {
        const char* name;
        Bytes bytes;
    } bad[] = {{"text", Bytes(300, 'x')}, {"empty", Bytes{}}, {"truncated", Bytes(file.begin(), file.begin() + ptrdiff_t(file.size() / 2))}};
    for (const auto& b : bad) {
        pel_fixtures::write_file(dir / "bad.heic", b.bytes);
        auto r = heif::decode_primary_rgba(dir / "bad.heic");
        ASSERT_FALSE(r) << b.name;
        EXPECT_NE(r.error().code, 0) << b.name;
        EXPECT_NE(r.error().describe().find("(code "), std::string::npos) << r.error().describe();
    }
    // A file that does not exist fails at ReadFile, before libheif is involved.
    auto missing = heif::decode_primary_rgba(dir / "missing.heic");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().step, heif::Step::ReadFile);
}

TEST(Heif, ExifBlockStartsAtItsTiffHeader) {
    // The block is the "Exif\0\0" prefix followed by a big-endian TIFF header ("MM", 42, first IFD
    // at offset 8).
    Bytes exif{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    const Bytes file = heic_bytes(32, 32, exif);
    auto block = heif::read_exif_memory(file);
    ASSERT_TRUE(block) << block.error().describe();
    // The returned block is the input minus its 6-byte prefix.
    EXPECT_EQ(*block, Bytes(exif.begin() + 6, exif.end()));

    // A file with no EXIF succeeds with an empty block rather than an error.
    auto none = heif::read_exif_memory(heic_bytes(32, 32));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
