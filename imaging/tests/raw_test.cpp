/*
 * Checks raw::RawFile on synthetic DNG files written from a DngSpec into a temporary folder. A
 * file is opened first, after which its metadata, embedded preview and developed image are read
 * from the opened object. Open copies the file into memory, so a later shrink of the file does not
 * affect decoding. Files over the allocation limit and folders are refused at open with kind Open,
 * and content no decoder takes is refused with NoDecoder. Truncated camera files keep their
 * metadata and preview but fail to develop, and flip codes map to EXIF orientation values.
 */
#include "imaging/raw.h"

#include <gtest/gtest.h>

#include "test_support/dng.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pel_imaging;
using pel_test::DngSpec;

// Holds a temporary folder and a DNG written into it. dir is declared before path, so it is built
// first and path can be derived from it in the initializer list.
struct Dng {
    pel_test::TempDir dir;
    std::filesystem::path path;
    explicit Dng(const DngSpec& spec = {}) : path(dir / "photo.dng") { pel_test::write_file(path, pel_test::dng_bytes(spec)); }
};

TEST(Raw, OpensADngAndReadsItsMetadata) {
    DngSpec spec;
    spec.orientation = 6;
    Dng dng(spec);
    auto raw = raw::RawFile::open(dng.path);
    ASSERT_TRUE(raw) << raw.error().text;
    auto meta = raw->metadata();
    ASSERT_TRUE(meta) << meta.error().text;
    EXPECT_EQ(meta->make, "Pelcam");
    EXPECT_EQ(meta->model, "Test One");
    EXPECT_EQ(meta->orientation, 6);
}

TEST(Raw, EmbeddedImageIsThePreviewAsStored) {
    DngSpec spec;
    spec.orientation = 8;  // not applied here
    Dng dng(spec);
    auto raw = raw::RawFile::open(dng.path);
    ASSERT_TRUE(raw) << raw.error().text;
    auto preview = raw->embedded_image();
    ASSERT_TRUE(preview) << preview.error().text;
    EXPECT_EQ(preview->width, spec.preview_width);
    EXPECT_EQ(preview->height, spec.preview_height);
    ASSERT_EQ(preview->layout, PixelLayout::Rgb8);
    // The first preview pixel must be 200, 120, 40, the colour the test support writes into the
    // preview.
    EXPECT_EQ(preview->data[0], 200);
    EXPECT_EQ(preview->data[1], 120);
    EXPECT_EQ(preview->data[2], 40);

    // A byte limit one below width * height * 3 is refused with NoImage, so the limit counts the
    // decoded RGB bytes.
    auto refused = raw->embedded_image(uint64_t(spec.preview_width) * spec.preview_height * 3 - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, raw::ErrorKind::NoImage);
}

TEST(Raw, DevelopsAfterTheEmbeddedImageWasTaken) {
    DngSpec spec;
    Dng dng(spec);
    auto raw = raw::RawFile::open(dng.path);
    ASSERT_TRUE(raw) << raw.error().text;
    // The preview is taken first, so the develop below shows the same object can still develop
    // afterwards.
    ASSERT_TRUE(raw->embedded_image());
    auto developed = raw->develop();
    ASSERT_TRUE(developed) << developed.error().text;
    EXPECT_EQ(developed->layout, PixelLayout::Rgb8);
    EXPECT_EQ(developed->width, spec.raw_width);
    EXPECT_EQ(developed->height, spec.raw_height);
    EXPECT_EQ(developed->data.size(), developed->byte_size());

    // A fresh object is opened so that develop(true), giving Rgb16, runs without an earlier
    // development.
    auto fresh = raw::RawFile::open(dng.path);
    ASSERT_TRUE(fresh);
    auto deep = fresh->develop(true);
    ASSERT_TRUE(deep) << deep.error().text;
    EXPECT_EQ(deep->layout, PixelLayout::Rgb16);
}

TEST(Raw, FailuresCarryTheirKind) {
    pel_test::TempDir dir;
    auto missing = raw::RawFile::open(dir / "missing.cr2");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, raw::ErrorKind::Open);
    // os error 2 is the errno for a file that does not exist.
    EXPECT_NE(missing.error().text.find("(os error 2)"), std::string::npos) << missing.error().text;

    // Empty content and 5000 bytes of 'x' both open, then find no decoder, so their kind is
    // NoDecoder rather than Open.
    for (const pel_test::Bytes& content : {pel_test::Bytes{}, pel_test::Bytes(5000, 'x')}) {
        pel_test::write_file(dir / "bad.nef", content);
        auto bad = raw::RawFile::open(dir / "bad.nef");
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().kind, raw::ErrorKind::NoDecoder);
        EXPECT_FALSE(bad.error().text.empty());
    }
}

// Another program may shorten a file between the open and the decode; the copy read at the open
// decodes as before (a mapping of the file would fault the process here).
TEST(Raw, FileShortenedAfterOpeningStillDecodes) {
    DngSpec spec;
    Dng dng(spec);
    auto raw = raw::RawFile::open(dng.path);
    ASSERT_TRUE(raw) << raw.error().text;
    std::filesystem::resize_file(dng.path, 0);
    auto preview = raw->embedded_image();
    ASSERT_TRUE(preview) << preview.error().text;
    EXPECT_EQ(preview->width, spec.preview_width);
    auto developed = raw->develop();
    ASSERT_TRUE(developed) << developed.error().text;
    EXPECT_EQ(developed->width, spec.raw_width);
}

TEST(Raw, FilesBeyondTheAllocationLimitAreRefusedUnread) {
    pel_test::TempDir dir;
    const auto huge = dir / "huge.cr2";
    pel_test::write_file(huge, {});
    // (512 << 20) + 1 = 536870913 bytes is one above the 536870912-byte limit named in the error,
    // and it is refused from its size alone.
    std::filesystem::resize_file(huge, (512ull << 20) + 1);  // sparse: costs no disk
    auto refused = raw::RawFile::open(huge);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, raw::ErrorKind::Open);
    EXPECT_EQ(refused.error().text, "file of 536870913 bytes is larger than the allocation limit of 536870912 bytes");

    // Opening a folder is refused with the text for errno 22.
    auto folder = raw::RawFile::open(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, raw::ErrorKind::Open);
    EXPECT_EQ(folder.error().text, "Invalid argument (os error 22)");
}

// A camera file cut short, by a copy that stopped, keeps its directories and loses sensor data:
// its metadata and preview still come out whole, and the development fails with a text instead
// of giving pixels the file no longer holds. Cut ahead of its directories, it is refused at the
// open. No cut takes the process down.
TEST(Raw, TruncatedFilesGiveWhatTheyStillHold) {
    const DngSpec spec;
    size_t sensor_at = 0;
    // sensor_at is set to the byte offset where the sensor data begins, with every directory and
    // the preview ahead of it.
    const pel_test::Bytes full = pel_test::dng_with_sensor_data_last(spec, &sensor_at);
    ASSERT_FALSE(full.empty());
    pel_test::TempDir dir;
    // Writes the first `keep` bytes of the full file and opens that copy from disk.
    const auto open_cut = [&](size_t keep) {
        EXPECT_TRUE(pel_test::write_file(dir / "cut.dng", pel_test::Bytes(full.begin(), full.begin() + ptrdiff_t(keep))));
        return raw::RawFile::open(dir / "cut.dng");
    };

    // Every cut keeps at least sensor_at bytes: the whole file, 128 bytes short, halfway into the
    // sensor data, one sensor byte, or none of it.
    for (const size_t keep : {full.size(), full.size() - 128, (sensor_at + full.size()) / 2, sensor_at + 1, sensor_at}) {
        SCOPED_TRACE(keep);
        auto raw = open_cut(keep);
        ASSERT_TRUE(raw) << raw.error().text;
        auto meta = raw->metadata();
        ASSERT_TRUE(meta) << meta.error().text;
        EXPECT_EQ(meta->make, spec.make);
        EXPECT_EQ(std::make_pair(meta->raw_width, meta->raw_height), std::make_pair(spec.raw_width, spec.raw_height));
        auto preview = raw->embedded_image();
        ASSERT_TRUE(preview) << preview.error().text;
        EXPECT_EQ(std::make_pair(preview->width, preview->height), std::make_pair(spec.preview_width, spec.preview_height));
        const size_t last = preview->data.size() - 3;
        // The first pixel's red and green and the last pixel's red and blue (last + 2) show the
        // preview survived to its final byte.
        EXPECT_EQ((pel_test::Bytes{preview->data[0], preview->data[1], preview->data[last], preview->data[last + 2]}),
                  (pel_test::Bytes{200, 120, 200, 40}));
        auto developed = raw->develop();
        if (keep == full.size()) {
            ASSERT_TRUE(developed) << developed.error().text;
            EXPECT_EQ(std::make_pair(developed->width, developed->height), std::make_pair(spec.raw_width, spec.raw_height));
        } else {
            // developed-> is only evaluated when the assertion fails, that is when the development
            // unexpectedly returned an image.
            ASSERT_FALSE(developed) << developed->width << "x" << developed->height;
            EXPECT_FALSE(developed.error().text.empty());
        }
    }

    // Without its directories the content names no camera format; a header alone is a read error.
    const pel_test::Bytes as_written = pel_test::dng_bytes(spec);
    // These cuts all fall before sensor_at, from an 8-byte header alone to 100 bytes short of the
    // sensor data.
    for (const size_t keep : {size_t(8), size_t(200), sensor_at / 2, sensor_at - 100}) {
        for (const pel_test::Bytes* file : {&full, &as_written}) {
            SCOPED_TRACE(testing::Message() << keep << (file == &full ? " of the camera layout" : " as written"));
            // open_memory reads the first `keep` bytes straight from the buffer, with no file
            // involved.
            auto raw = raw::RawFile::open_memory(file->data(), keep);
            ASSERT_FALSE(raw);
            // Either NoDecoder or Crash is accepted for these cuts.
            EXPECT_TRUE(raw.error().kind == raw::ErrorKind::NoDecoder || raw.error().kind == raw::ErrorKind::Crash)
                << int(raw.error().kind);
            EXPECT_FALSE(raw.error().text.empty());
        }
    }
}

TEST(Raw, FlipCodesToExifOrientation) {
    // Flip codes 0 to 7 map to EXIF values such as 2 to 4, 3 to 3 and 5 to 8; the out-of-range
    // codes -1 and 9 give 1.
    const std::pair<int, uint16_t> table[] = {{0, 1}, {1, 2}, {2, 4}, {3, 3}, {4, 5}, {5, 8}, {6, 6}, {7, 7}, {-1, 1}, {9, 1}};
    for (auto [flip, exif] : table) EXPECT_EQ(raw::orientation_from_flip(flip), exif) << flip;
}

}  // namespace
