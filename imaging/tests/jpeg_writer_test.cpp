/*
 * Round-trips images through the JPEG writer and the decoder, and checks which inputs it refuses.
 * Colour layouts of any depth, with or without alpha, must come back as Rgb8, and gray must stay
 * L8. The writer must clamp an out-of-range quality rather than refuse it. It must refuse empty
 * images, images too wide for the format, buffers too short for their size, and paths it cannot
 * create.
 */
#include "imaging/jpeg_writer.h"

#include <gtest/gtest.h>

#include "imaging/codecs.h"
#include "test_support/images.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pel_imaging;

TEST(JpegWriter, WritesWhatTheDecoderReadsBack) {
    using L = PixelLayout;
    const struct {
        PixelLayout in, out;
    } cases[] = {{L::Rgb8, L::Rgb8}, {L::L8, L::L8}, {L::Rgba8, L::Rgb8}, {L::Rgb16, L::Rgb8}, {L::Rgba32F, L::Rgb8}};
    pel_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.in));
        const Image src = pel_test::gradient(40, 30, c.in == L::L8 ? L::L8 : L::Rgb8);
        // Rgb8 and L8 use the gradient directly, while every other layout gets a pattern in that
        // layout.
        const Image input = c.in == L::L8 || c.in == L::Rgb8 ? src : pel_test::pattern(40, 30, c.in);
        const auto path = dir / "out.jpg";
        ASSERT_TRUE(write_jpeg(path, input, 92));
        auto back = decode_file(path, ImageFormat::Jpeg);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->width, 40u);
        EXPECT_EQ(back->height, 30u);
        EXPECT_EQ(back->layout, c.out);
    }
    // Quality is clamped rather than refused.
    const Image g = pel_test::gradient(16, 16, L::Rgb8);
    auto low = encode_jpeg(g, -5), high = encode_jpeg(g, 1000);
    ASSERT_TRUE(low);
    ASSERT_TRUE(high);
    // Quality -5 and 1000 both still encode; the low end must give a smaller file than the high
    // end.
    EXPECT_LT(low->size(), high->size());
}

TEST(JpegWriter, RefusesWhatJpegCannotHold) {
    EXPECT_FALSE(encode_jpeg(Image{0, 10, PixelLayout::Rgb8, {}}, 90));
    // A width of 70000 is more than a JPEG header's 16-bit dimension fields can hold.
    EXPECT_FALSE(encode_jpeg(Image{70000, 1, PixelLayout::L8, PixelBuffer(70000)}, 90));
    EXPECT_FALSE(encode_jpeg(Image{10, 10, PixelLayout::Rgb8, PixelBuffer(5)}, 90));  // short buffer
    pel_test::TempDir dir;
    auto status = write_jpeg(dir / "no" / "such" / "folder.jpg", pel_test::gradient(8, 8, PixelLayout::Rgb8), 90);
    ASSERT_FALSE(status);
    // rfind with start position 0 only matches at the front, so this checks the error begins with
    // that prefix.
    EXPECT_EQ(status.error().rfind("jpeg: cannot create the file", 0), 0u) << status.error();
}

}  // namespace
