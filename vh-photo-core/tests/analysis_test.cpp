/*
 * Tests the photo analysis entry points: the size helpers shrunk_size and shrink_to_long_side,
 * bits_per_pixel, analyze_image on synthetic images, and analyze_file on JPEGs written to a
 * temporary directory. The texture, filled and l8 helpers build the inputs, and expect_all_finite
 * guards every numeric result against NaN and infinity. The file tests also decode the same file
 * with decode_image and require analyze_file to report equal values, or the identical error string
 * when decoding fails.
 */
#include "vh-photo-core/src/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "imaging/jpeg_writer.h"
#include "test_support/exif_block.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "vh-photo-core/src/decode.h"
#include "vh-photo-core/src/lib.h"

#include "test_support/measure_images.h"

namespace vh_photo_core {
namespace {

using namespace pel_test;

namespace fs = std::filesystem;

// A textured picture: soft blobs over fine noise.
Image texture(uint32_t w, uint32_t h, unsigned seed = 1) {
    // A fixed seed makes every call with the same seed return the same picture, so expected
    // results stay stable from run to run.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 6);
    return l8(w, h, [&](uint32_t x, uint32_t y) {
        // The sine term swings 60 levels around 120, and a checker of 40-pixel squares adds 50 on
        // alternate squares. For example, at x = 0, y = 0 both terms are 0, giving 120; the mean
        // stays within 60 .. 230 before noise.
        const double v = 120 + 60 * std::sin(x / 9.0) * std::cos(y / 13.0) + ((x / 40 + y / 40) % 2) * 50;
        // Rounding and clamping keep the occasional large noise sample inside the 8-bit range.
        return std::clamp(std::round(v + noise(rng)), 0.0, 255.0);
    });
}

// Every byte of the buffer set to `byte`.
Image filled(uint32_t w, uint32_t h, PixelLayout layout, uint8_t byte) {
    Image img;
    img.width = w;
    img.height = h;
    img.layout = layout;
    // Every byte gets the same value, whatever the layout. So 0xFF in a 16-bit layout makes each
    // channel 65535 (full white), and 0 in Rgb32F makes each float 0.0 (black).
    img.data.assign(img.byte_size(), byte);
    return img;
}

// The name is printed with any failure, so a loop over cases shows which one produced a non-finite
// value.
void expect_all_finite(const PhotoAnalysis& a, const std::string& name) {
    for (double v : {a.sharpness_energy, a.top_cell_energy, a.noise_sigma, a.active_cell_share,
                     a.motion_anisotropy, a.blur_score, a.clip_high_share, a.clip_low_share,
                     a.mean_luma, a.luma_entropy, a.median_luma, a.p99_luma, a.bright_share,
                     a.clipped_share, a.partly_clipped_share, a.near_white_share, a.blown_share,
                     a.largest_blown_share})
        EXPECT_TRUE(std::isfinite(v)) << name;
}

TEST(ShrinkToLongSide, Sizes) {
    struct Case { uint32_t w, h, limit, ew, eh; };
    // The long side becomes the limit and the short side scales down, rounded down but never below
    // 1. For example, 1025 x 700 at 1024 gives 700 * 1024 / 1025 = 699.3, so 699. For 3000 x 2, 2
    // * 1024 / 3000 = 0.68 becomes 1. An image already within the limit keeps its size, and 0 x 0
    // stays 0 x 0.
    const Case cases[] = {
        {4000, 3000, 1024, 1024, 768}, {4000, 3000, 512, 512, 384}, {1024, 700, 1024, 1024, 700},
        {1025, 700, 1024, 1024, 699},  {3000, 2, 1024, 1024, 1},    {2, 3000, 512, 1, 512},
        {1, 1, 512, 1, 1},             {0, 0, 512, 0, 0},           {300000, 3, 512, 512, 1},
    };
    for (const auto& c : cases) {
        const Size s = shrunk_size(c.w, c.h, c.limit);
        EXPECT_EQ(s.width, c.ew) << c.w << "x" << c.h << "@" << c.limit;
        EXPECT_EQ(s.height, c.eh) << c.w << "x" << c.h << "@" << c.limit;
    }
    const GrayImage shrunk = shrink_to_long_side(gray(4000, 3000, [](uint32_t x, uint32_t) { return x % 256; }), 1024);
    EXPECT_EQ(shrunk.width, 1024u);
    EXPECT_EQ(shrunk.height, 768u);
    Image rgb = texture(1025, 700);
    // The layout is forced to L8 to check that shrinking keeps it. Here 700 * 512 / 1025 = 349.66,
    // which rounds down to 349.
    rgb.layout = PixelLayout::L8;
    const Image shrunk_rgb = shrink_to_long_side(rgb, 512);
    EXPECT_EQ(shrunk_rgb.width, 512u);
    EXPECT_EQ(shrunk_rgb.height, 349u);
    EXPECT_EQ(shrunk_rgb.layout, PixelLayout::L8);
    // Within the limit the image is copied unchanged.
    const GrayImage small = gray(30, 20, [](uint32_t x, uint32_t y) { return x * y; });
    EXPECT_EQ(shrink_to_long_side(small, 512).pixels, small.pixels);
}

TEST(BitsPerPixel, EveryLayout) {
    // Each value is channels times bits per channel. For example, Rgb32F is 3 x 32 = 96 and Rgba16
    // is 4 x 16 = 64.
    const std::pair<PixelLayout, uint32_t> cases[] = {
        {PixelLayout::L8, 8},     {PixelLayout::La8, 16},    {PixelLayout::Rgb8, 24},
        {PixelLayout::Rgba8, 32}, {PixelLayout::L16, 16},    {PixelLayout::La16, 32},
        {PixelLayout::Rgb16, 48}, {PixelLayout::Rgba16, 64}, {PixelLayout::Rgb32F, 96},
        {PixelLayout::Rgba32F, 128}};
    for (auto [layout, bits] : cases) EXPECT_EQ(bits_per_pixel(layout), bits) << int(layout);
}

TEST(AnalyzeImage, TexturedPhoto) {
    const PhotoAnalysis a = analyze_image(texture(640, 480), PhotoMetadata{});
    EXPECT_GT(a.sharpness_energy, 0);
    // Exact equality: at this energy the blur score is ten times the sharpness energy, not a
    // fitted value.
    EXPECT_EQ(a.blur_score, 10 * a.sharpness_energy);
    EXPECT_TRUE(a.edge_width_median.has_value());
    EXPECT_GT(a.noise_sigma, 0);
    EXPECT_GT(a.luma_entropy, 4);
    EXPECT_FALSE(a.flat);
    EXPECT_EQ(a.width, 640u);
    EXPECT_EQ(a.height, 480u);
    EXPECT_EQ(a.bits_per_pixel, 8u);
    EXPECT_EQ(a.image.width, 640u);
    // The kept image holds one byte per pixel at the full 640 x 480, so this input is not shrunk.
    EXPECT_EQ(a.image.data.size(), 640u * 480u);
    expect_all_finite(a, "textured");
}

TEST(AnalyzeImage, UniformGreyIsFlatUnlessItNamesACamera) {
    const Image grey = l8(64, 48, [](uint32_t, uint32_t) { return 128; });
    PhotoAnalysis a = analyze_image(grey, PhotoMetadata{});
    EXPECT_TRUE(a.flat);
    EXPECT_EQ(a.sharpness_energy, 0);
    EXPECT_EQ(a.blur_score, 0);
    EXPECT_EQ(a.active_cell_share, 1);
    EXPECT_FALSE(a.edge_width_median.has_value());
    // Luma is reported on a 0 .. 1 scale, hence 128 / 255.
    EXPECT_DOUBLE_EQ(a.mean_luma, 128.0 / 255);

    // One pass sets only the make, the other only the model; either alone is enough to clear the
    // flat flag.
    for (bool make : {true, false}) {
        PhotoMetadata camera;
        camera.exif = ExifSummary{};
        (make ? camera.exif->camera_make : camera.exif->camera_model) = "X";
        EXPECT_FALSE(analyze_image(grey, camera).flat) << make;
    }
    // A summary holding only a date names no camera.
    PhotoMetadata dated;
    dated.exif = ExifSummary{};
    dated.exif->date_taken = "2024-01-01 10:00:00";
    EXPECT_TRUE(analyze_image(grey, dated).flat);
}

TEST(AnalyzeImage, DegenerateSizes) {
    struct Case {
        std::string name;
        uint32_t w, h;
        bool edges;      // edge_width_median present
        bool sharpness;  // the four sharpness values computed
    };
    // Strong stripes along both axes, so that only the size decides.
    const Case cases[] = {
        {"3000 x 2 strip", 3000, 2, false, false}, {"3000 x 4 strip", 3000, 4, false, false},
        {"3000 x 5 strip", 3000, 5, true, false},   {"2 x 3000 strip", 2, 3000, false, false},
        {"1 x 1", 1, 1, false, false},             {"5 x 5", 5, 5, false, true},
        {"huge aspect ratio", 60000, 3, false, false},
    };
    for (const auto& c : cases) {
        // Squares of 4 pixels alternate between 250 and 10, so strong edges run along both axes
        // and only the image size decides which measurements are made.
        const PhotoAnalysis a = analyze_image(l8(c.w, c.h, [](uint32_t x, uint32_t y) { return (x / 4 + y / 4) % 2 ? 250 : 10; }),
                                              PhotoMetadata{});
        EXPECT_EQ(a.edge_width_median.has_value(), c.edges) << c.name;
        if (!c.sharpness) {
            EXPECT_EQ(a.sharpness_energy, 0) << c.name;
            EXPECT_EQ(a.top_cell_energy, 0) << c.name;
            EXPECT_EQ(a.noise_sigma, 0) << c.name;
            EXPECT_EQ(a.active_cell_share, 0) << c.name;
        }
        // An image under 3 pixels on either side is never reported flat, even when no sharpness
        // value is computed.
        if (c.w < 3 || c.h < 3) {
            EXPECT_FALSE(a.flat) << c.name;
        }
        // The tenfold relation also holds when the energy is 0.
        EXPECT_EQ(a.blur_score, 10 * a.sharpness_energy) << c.name;
        EXPECT_EQ(a.width, c.w) << c.name;
        EXPECT_EQ(a.height, c.h) << c.name;
        expect_all_finite(a, c.name);
    }
    // The strips above shrink to a detail image of 1024 x 1, too low for the grid; 1024 x 5 is
    // not reduced and keeps its five rows.
    EXPECT_GT(analyze_image(l8(1024, 5, [](uint32_t x, uint32_t) { return x / 3 % 2 * 200; }), {}).sharpness_energy, 0);
}

TEST(AnalyzeImage, WideLayoutsAreMeasuredThroughTheirConversions) {
    // A white 16-bit RGBA image: fully clipped, bright, one region.
    const PhotoAnalysis a = analyze_image(filled(40, 30, PixelLayout::Rgba16, 0xFF), PhotoMetadata{});
    EXPECT_EQ(a.bits_per_pixel, 64u);
    EXPECT_EQ(a.clipped_share, 1);
    EXPECT_EQ(a.blown_share, 1);
    EXPECT_EQ(a.clip_high_share, 1);
    EXPECT_EQ(a.p99_luma, 1);

    // An all-black float image has a single luma value, so entropy is 0 and no motion direction
    // can be found.
    const PhotoAnalysis b = analyze_image(filled(16, 16, PixelLayout::Rgb32F, 0), PhotoMetadata{});
    EXPECT_EQ(b.bits_per_pixel, 96u);
    EXPECT_EQ(b.clip_low_share, 1);
    EXPECT_EQ(b.mean_luma, 0);
    EXPECT_EQ(b.luma_entropy, 0);
    EXPECT_EQ(b.motion_anisotropy, 0);
    EXPECT_FALSE(b.motion_direction.has_value());
}

TEST(AnalyzeImage, CarriesTheMetadata) {
    // Each metadata field is set to a distinct value so the test can see that each one is carried
    // into the analysis unchanged.
    PhotoMetadata m;
    m.exif = ExifSummary{};
    m.exif->camera_make = "Maker";
    m.exif->iso = 400;
    m.iso = 400;
    m.date_taken_ms = 1'700'000'000'000;
    m.exposure_bias = -0.7;
    m.orientation = "Right-top";
    m.dpi = 300;
    const PhotoAnalysis a = analyze_image(texture(64, 64), m);
    ASSERT_TRUE(a.exif.has_value());
    EXPECT_EQ(a.exif->camera_make, "Maker");
    EXPECT_EQ(a.iso, 400u);
    EXPECT_EQ(a.date_taken_ms, 1'700'000'000'000);
    EXPECT_EQ(a.exposure_bias, -0.7);
    EXPECT_EQ(a.orientation, "Right-top");
    EXPECT_EQ(a.dpi, 300u);
}

class AnalyzeFile : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so file names such as plain.jpg never collide
    // across tests.
    const pel_test::TempDir dir_{"vh_analysis_test_"};
};

TEST_F(AnalyzeFile, JpegWithoutMetadata) {
    Image rgb = filled(320, 200, PixelLayout::Rgb8, 0);
    const Image pattern = texture(320, 200);
    // The three channels differ: red is the texture, green its inverse, and blue a ramp of i %
    // 200. This gives the colour JPEG real chroma content.
    for (size_t i = 0; i < size_t(320) * 200; ++i) {
        rgb.data[3 * i] = pattern.data[i];
        rgb.data[3 * i + 1] = uint8_t(255 - pattern.data[i]);
        rgb.data[3 * i + 2] = uint8_t(i % 200);
    }
    const fs::path path = dir_ / "plain.jpg";
    ASSERT_TRUE(pel_imaging::write_jpeg(path, rgb, 90).has_value());

    const auto result = analyze_file(path);
    ASSERT_TRUE(result.has_value()) << result.error();
    const PhotoAnalysis& a = *result;
    EXPECT_FALSE(a.exif.has_value());
    // With no EXIF block, the defaults are Top-left orientation and 72 dpi, and no ISO is set.
    EXPECT_EQ(a.orientation, "Top-left");
    EXPECT_EQ(a.dpi, 72u);
    EXPECT_FALSE(a.iso.has_value());
    EXPECT_EQ(a.width, 320u);
    EXPECT_EQ(a.height, 200u);
    EXPECT_EQ(a.bits_per_pixel, 24u);
    EXPECT_EQ(a.image.byte_size(), size_t(320) * 200 * 3);

    // The same values as measuring the decoded image directly.
    auto decoded = decode_image(path);
    ASSERT_TRUE(decoded.has_value());
    const PhotoAnalysis direct = analyze_image(std::move(decoded->image), PhotoMetadata{});
    EXPECT_EQ(a.sharpness_energy, direct.sharpness_energy);
    EXPECT_EQ(a.edge_width_median, direct.edge_width_median);
    EXPECT_EQ(a.motion_anisotropy, direct.motion_anisotropy);
    EXPECT_EQ(a.luma_entropy, direct.luma_entropy);
    EXPECT_EQ(a.blown_share, direct.blown_share);
    EXPECT_EQ(a.image.data, direct.image.data);
}

TEST_F(AnalyzeFile, CameraNamedInTheExifIsNeverFlatAndTheSizeIsUpright) {
    // An evenly grey 320 x 200 JPEG, once plain and once with an EXIF block naming a camera
    // model and orientation 6 (the picture is turned a quarter for display).
    const Image grey = l8(320, 200, [](uint32_t, uint32_t) { return 128; });
    const auto jpeg = pel_imaging::encode_jpeg(grey, 95);
    ASSERT_TRUE(jpeg.has_value());
    pel_test::TiffBlock block;
    // Tag 0x0110 is the EXIF camera model; tag 0x0112 is the orientation, and value 6 means the
    // stored picture must be turned a quarter turn for display.
    block.ascii(pel_test::Dir::Ifd0, 0x0110, "Model X");
    block.shorts(pel_test::Dir::Ifd0, 0x0112, {6});
    const auto tagged = pel_test::jpeg_with_exif(*jpeg, block.build());
    const fs::path plain_path = dir_ / "plain.jpg", tagged_path = dir_ / "tagged.jpg";
    pel_test::write_file(plain_path, *jpeg);
    pel_test::write_file(tagged_path, tagged);

    const auto plain = analyze_file(plain_path);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_TRUE(plain->flat);
    EXPECT_EQ(plain->blur_score, 0);
    EXPECT_EQ(plain->width, 320u);
    EXPECT_EQ(plain->height, 200u);

    const auto named = analyze_file(tagged_path);
    ASSERT_TRUE(named.has_value()) << named.error();
    ASSERT_TRUE(named->exif.has_value());
    EXPECT_EQ(named->exif->camera_model, "Model X");
    EXPECT_FALSE(named->flat);
    EXPECT_EQ(named->orientation, "Right-top");
    // The reported size and the kept image are both upright: the stored 320 x 200 becomes 200 x
    // 320.
    EXPECT_EQ(named->width, 200u);
    EXPECT_EQ(named->height, 320u);
    EXPECT_EQ(named->image.width, 200u);
}

TEST_F(AnalyzeFile, UndecodableFilesReturnTheDecoderError) {
    const fs::path garbage = dir_ / "garbage.jpg";
    std::ofstream(garbage, std::ios::binary) << "this is not a JPEG file at all";
    // Three ways to fail decoding: bytes that are not a JPEG behind a .jpg name, a path that does
    // not exist, and a file with no extension.
    for (const fs::path& path : {garbage, dir_ / "missing.png", dir_ / "no_extension"}) {
        // The extensionless file is created here, before it is analysed; missing.png is never
        // written.
        if (path.filename() == "no_extension") std::ofstream(path) << "x";
        const auto result = analyze_file(path);
        ASSERT_FALSE(result.has_value()) << path;
        const auto decoded = decode_image(path);
        ASSERT_FALSE(decoded.has_value()) << path;
        // analyze_file passes the decoder's message through unchanged rather than wrapping it.
        EXPECT_EQ(result.error(), decoded.error()) << path;
        EXPECT_FALSE(result.error().empty()) << path;
    }
}

}  // namespace
}  // namespace vh_photo_core
