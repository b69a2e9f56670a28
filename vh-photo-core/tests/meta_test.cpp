/*
 * Tests how read_photo_metadata builds a PhotoMetadata along two roads. With no RawMetadata it
 * reads the EXIF block out of the file. With one it takes the values from that record and leaves
 * the file unread. EXIF cases come from from_jpeg: a fill function adds directory entries to a
 * TiffBlock, the block is wrapped in a fake JPEG in one shared temporary directory, and the file
 * is read back. Table rows pin the rule for each field, and the date, orientation, resolution and
 * GPS helpers are checked directly.
 */
#include "vh-photo-core/src/meta.h"

#include "test_support/exif_block.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>

namespace {

using namespace vh_photo_core;
using pel_test::Dir;
using pel_test::TempDir;
using pel_test::TiffBlock;

// A JPEG whose EXIF block holds what `fill` adds, read back through read_photo_metadata.
PhotoMetadata from_jpeg(const std::function<void(TiffBlock&)>& fill, bool little_endian = true) {
    // Both the directory and the counter are static, so every call shares one directory. Each call
    // writes a new name, p1.jpg, p2.jpg and so on, so an earlier case's file is never overwritten.
    static const TempDir dir("meta_test_");
    static int counter = 0;
    // The flag picks the byte order the block is built in; the first test runs both orders.
    TiffBlock block(little_endian);
    fill(block);
    auto path = dir.path() / ("p" + std::to_string(++counter) + ".jpg");
    pel_test::write_file(path, pel_test::fake_jpeg(block.build()));
    // Passing std::nullopt as the raw record selects the EXIF road, which reads the file.
    return read_photo_metadata(path, std::nullopt);
}

// Fills make, model, original date, ISO, f-number, exposure time and focal length, each in the
// directory the first test reads it from. The f-number 28/10 comes back as 2.8.
void canon_r5(TiffBlock& b) {
    b.ascii(Dir::Ifd0, 271, "Canon")
        .ascii(Dir::Ifd0, 272, "Canon EOS R5")
        .ascii(Dir::Exif, 36867, "2023:07:14 18:05:09")
        .shorts(Dir::Exif, 34855, {100})
        .rationals(Dir::Exif, 33437, {{28, 10}})
        .rationals(Dir::Exif, 33434, {{1, 250}})
        .rationals(Dir::Exif, 37386, {{50, 1}});
}

TEST(ExifRoad, FullSummaryFromAJpeg) {
    // Both byte orders must give the same summary.
    for (bool le : {true, false}) {
        PhotoMetadata m = from_jpeg(canon_r5, le);
        ASSERT_TRUE(m.exif);
        const ExifSummary& s = *m.exif;
        EXPECT_EQ(s.camera_make, "Canon");
        EXPECT_EQ(s.camera_model, "Canon EOS R5");
        // On this road the colons of the date part become dashes and a blank stays between date
        // and time.
        EXPECT_EQ(s.date_taken, "2023-07-14 18:05:09");
        EXPECT_EQ(s.iso, 100u);
        EXPECT_DOUBLE_EQ(*s.f_number, 2.8);
        EXPECT_EQ(s.exposure_time, "1/250");
        EXPECT_EQ(s.focal_length, "50");
        EXPECT_FALSE(s.gps_lat);
        EXPECT_FALSE(s.gps_lon);
        // 2023-07-14 18:05:09 read as UTC is 1689357909 seconds, held here in milliseconds.
        EXPECT_EQ(m.date_taken_ms, 1689357909000);
        // No orientation or resolution entry was written, so the defaults Top-left and 72 apply.
        EXPECT_EQ(m.orientation, "Top-left");
        EXPECT_EQ(m.dpi, 72u);
        EXPECT_EQ(m.iso, 100u);
        EXPECT_FALSE(m.exposure_bias);
    }
}

// One row of the table below: a label for SCOPED_TRACE, the entries to write, and the assertions
// on the result.
struct ExifCase {
    const char* name;
    std::function<void(TiffBlock&)> fill;
    std::function<void(const PhotoMetadata&)> check;
};

TEST(ExifRoad, CasesOfTheMetadataRules) {
    // Builds a fill that writes the single rational n/den under the given tag.
    auto rational = [](Dir d, uint16_t tag, uint32_t n, uint32_t den) {
        return [=](TiffBlock& b) { b.rationals(d, tag, {{n, den}}); };
    };
    // Writes a Make entry before the wrapped fill. A later row shows that ISO, f-number and
    // exposure alone leave exif empty, so rows that read exif fields need it.
    auto with_make = [](std::function<void(TiffBlock&)> f) {
        return [f](TiffBlock& b) {
            b.ascii(Dir::Ifd0, 271, "Canon");
            f(b);
        };
    };
    // Exposure times of one second or more print as a number (2/1 gives 2). Shorter ones print as
    // 1/ followed by den/num, so 10/2500 gives 1/250 and 3/10 gives 1/3.3333333333333335 in full
    // double precision.
    const std::vector<ExifCase> cases = {
        {"exposure 10/2500", with_make(rational(Dir::Exif, 33434, 10, 2500)),
         [](auto& m) { EXPECT_EQ(m.exif->exposure_time, "1/250"); }},
        {"exposure 2/1", with_make(rational(Dir::Exif, 33434, 2, 1)),
         [](auto& m) { EXPECT_EQ(m.exif->exposure_time, "2"); }},
        {"exposure 3/10", with_make(rational(Dir::Exif, 33434, 3, 10)),
         [](auto& m) { EXPECT_EQ(m.exif->exposure_time, "1/3.3333333333333335"); }},
        {"unset date", [](TiffBlock& b) { b.ascii(Dir::Exif, 36867, "    :  :     :  :  "); },
         [](auto& m) {
             ASSERT_TRUE(m.exif);  // present for the date text alone
             // A date of only blanks and colons is kept as the word unknown, while date_taken_ms
             // stays empty.
             EXPECT_EQ(m.exif->date_taken, "unknown");
             EXPECT_FALSE(m.date_taken_ms);
         }},
        {"DateTime when no DateTimeOriginal", [](TiffBlock& b) { b.ascii(Dir::Ifd0, 306, "2020:01:02 03:04:05"); },
         [](auto& m) {
             // With only the IFD0 date present, it supplies both the text and the milliseconds:
             // 1577934245000 is 2020-01-02 03:04:05 UTC.
             EXPECT_EQ(m.exif->date_taken, "2020-01-02 03:04:05");
             EXPECT_EQ(m.date_taken_ms, 1577934245000);
         }},
        {"DateTimeOriginal wins over DateTime",
         [](TiffBlock& b) {
             // When both dates are present, the EXIF-directory date is reported. In the rows after
             // this, sub-second text 5 adds 500 ms and 12 adds 120 ms, and 123456 keeps only its
             // first three digits, 123.
             b.ascii(Dir::Ifd0, 306, "2020:01:02 03:04:05").ascii(Dir::Exif, 36867, "2021:01:02 03:04:05");
         },
         [](auto& m) { EXPECT_EQ(m.exif->date_taken, "2021-01-02 03:04:05"); }},
        {"sub-seconds 5",
         [](TiffBlock& b) { b.ascii(Dir::Exif, 36867, "2023:07:14 18:05:09").ascii(Dir::Exif, 37521, "5"); },
         [](auto& m) { EXPECT_EQ(m.date_taken_ms, 1689357909500); }},
        {"sub-seconds 12",
         [](TiffBlock& b) { b.ascii(Dir::Exif, 36867, "2023:07:14 18:05:09").ascii(Dir::Exif, 37521, "12"); },
         [](auto& m) { EXPECT_EQ(m.date_taken_ms, 1689357909120); }},
        {"sub-seconds 123456",
         [](TiffBlock& b) { b.ascii(Dir::Exif, 36867, "2023:07:14 18:05:09").ascii(Dir::Exif, 37521, "123456"); },
         [](auto& m) { EXPECT_EQ(m.date_taken_ms, 1689357909123); }},
        {"GPS north, west",
         [](TiffBlock& b) {
             // 48 + 51/60 + 29.82/3600 = 48.858283..., with its reference letter written just
             // before it.
             b.ascii(Dir::Gps, 1, "N").rationals(Dir::Gps, 2, {{48, 1}, {51, 1}, {2982, 100}});
             // A W reference negates the longitude, 2 + 17/60 + 40.2/3600.
             b.ascii(Dir::Gps, 3, "W").rationals(Dir::Gps, 4, {{2, 1}, {17, 1}, {4020, 100}});
         },
         [](auto& m) {
             // A latitude is enough for a summary even without a Make.
             ASSERT_TRUE(m.exif);
             EXPECT_DOUBLE_EQ(*m.exif->gps_lat, 48.85828333333333);
             // In the rows after this, S negates the latitude. A latitude of only two rationals is
             // dropped and leaves no summary, and a longitude with no latitude gives none either.
             EXPECT_DOUBLE_EQ(*m.exif->gps_lon, -(2 + 17 / 60.0 + 40.2 / 3600));
         }},
        {"GPS south",
         [](TiffBlock& b) { b.ascii(Dir::Gps, 1, "S").rationals(Dir::Gps, 2, {{48, 1}, {51, 1}, {2982, 100}}); },
         [](auto& m) { EXPECT_DOUBLE_EQ(*m.exif->gps_lat, -48.85828333333333); }},
        {"GPS latitude with two values", [](TiffBlock& b) { b.rationals(Dir::Gps, 2, {{48, 1}, {51, 1}}); },
         [](auto& m) { EXPECT_FALSE(m.exif); }},
        {"GPS longitude alone has no summary",
         [](TiffBlock& b) { b.rationals(Dir::Gps, 4, {{2, 1}, {17, 1}, {40, 1}}); },
         [](auto& m) { EXPECT_FALSE(m.exif); }},
        {"only ISO, f-number, exposure",
         [](TiffBlock& b) {
             // ISO, f-number and exposure are written without a Make.
             b.shorts(Dir::Exif, 34855, {400}).rationals(Dir::Exif, 33437, {{4, 1}}).rationals(Dir::Exif, 33434, {{1, 60}});
         },
         [](auto& m) {
             // These three alone make no summary, yet iso is still set on PhotoMetadata itself.
             // The rows after this read ISO as SHORT or LONG but leave it empty when stored as a
             // rational. Orientation comes from IFD0 only: 6 is Right-top, 0 and a LONG 9 are
             // Unknown, and an entry in the thumbnail directory leaves Top-left.
             EXPECT_FALSE(m.exif);
             // XResolution 599/2 = 299.5 rounds to 300, 0/0 gives 0, and 1/0 gives 4294967295, the
             // uint32 maximum. A SHORT XResolution leaves 72. The bias numerator uint32_t(-2)
             // reads back as -2, so the bias is signed; a bias of 1/0 is infinity and an f-number
             // of 0/0 is NaN. Trailing blanks are cut from Make, and a blank or empty Make yields
             // no summary. Zero-count exposure and focal length entries keep empty text.
             EXPECT_EQ(m.iso, 400u);
         }},
        {"ISO as LONG", with_make([](TiffBlock& b) { b.longs(Dir::Exif, 34855, {102400}); }),
         [](auto& m) { EXPECT_EQ(m.iso, 102400u); }},
        {"ISO of another type", with_make([](TiffBlock& b) { b.rationals(Dir::Exif, 34855, {{100, 1}}); }),
         [](auto& m) { EXPECT_FALSE(m.iso); }},
        {"orientation 6", [](TiffBlock& b) { b.shorts(Dir::Ifd0, 274, {6}); },
         [](auto& m) { EXPECT_EQ(m.orientation, "Right-top"); }},
        {"orientation 0", [](TiffBlock& b) { b.shorts(Dir::Ifd0, 274, {0}); },
         [](auto& m) { EXPECT_EQ(m.orientation, "Unknown"); }},
        {"orientation 9 as LONG", [](TiffBlock& b) { b.longs(Dir::Ifd0, 274, {9}); },
         [](auto& m) { EXPECT_EQ(m.orientation, "Unknown"); }},
        {"orientation in the thumbnail only", [](TiffBlock& b) { b.shorts(Dir::Ifd1, 274, {6}); },
         [](auto& m) { EXPECT_EQ(m.orientation, "Top-left"); }},
        {"XResolution 300/1", rational(Dir::Ifd0, 282, 300, 1), [](auto& m) { EXPECT_EQ(m.dpi, 300u); }},
        {"XResolution 599/2", rational(Dir::Ifd0, 282, 599, 2), [](auto& m) { EXPECT_EQ(m.dpi, 300u); }},
        {"XResolution 0/0", rational(Dir::Ifd0, 282, 0, 0), [](auto& m) { EXPECT_EQ(m.dpi, 0u); }},
        {"XResolution 1/0", rational(Dir::Ifd0, 282, 1, 0), [](auto& m) { EXPECT_EQ(m.dpi, 4294967295u); }},
        {"XResolution as SHORT", [](TiffBlock& b) { b.shorts(Dir::Ifd0, 282, {300}); },
         [](auto& m) { EXPECT_EQ(m.dpi, 72u); }},
        {"exposure bias", [](TiffBlock& b) { b.rationals(Dir::Exif, 37380, {{uint32_t(-2), 3}}, 10); },
         [](auto& m) { EXPECT_DOUBLE_EQ(*m.exposure_bias, -2.0 / 3); }},
        {"exposure bias over zero", [](TiffBlock& b) { b.rationals(Dir::Exif, 37380, {{1, 0}}, 10); },
         [](auto& m) { EXPECT_TRUE(std::isinf(*m.exposure_bias)); }},
        {"f-number over zero", with_make([](TiffBlock& b) { b.rationals(Dir::Exif, 33437, {{0, 0}}); }),
         [](auto& m) { EXPECT_TRUE(std::isnan(*m.exif->f_number)); }},
        {"Make with trailing blanks", [](TiffBlock& b) { b.ascii(Dir::Ifd0, 271, "NIKON CORPORATION   "); },
         [](auto& m) { EXPECT_EQ(m.exif->camera_make, "NIKON CORPORATION"); }},
        {"Make of blanks only", [](TiffBlock& b) { b.ascii(Dir::Ifd0, 271, "    "); },
         [](auto& m) { EXPECT_FALSE(m.exif); }},
        {"empty Make", [](TiffBlock& b) { b.ascii(Dir::Ifd0, 271, ""); }, [](auto& m) { EXPECT_FALSE(m.exif); }},
        {"empty exposure text is kept", with_make([](TiffBlock& b) { b.entry(Dir::Exif, 33434, 7, 0, {}); }),
         [](auto& m) { EXPECT_EQ(m.exif->exposure_time, ""); }},
        {"empty focal length text is kept", with_make([](TiffBlock& b) { b.entry(Dir::Exif, 37386, 5, 0, {}); }),
         [](auto& m) { EXPECT_EQ(m.exif->focal_length, ""); }},
        {"DateTimeOriginal with no value falls back to DateTime",
         [](TiffBlock& b) { b.entry(Dir::Exif, 36867, 2, 0, {}).ascii(Dir::Ifd0, 306, "2020:01:02 03:04:05"); },
         [](auto& m) {
             // A zero-count original date counts as absent, and the IFD0 date supplies both the
             // text and the milliseconds.
             ASSERT_TRUE(m.exif);
             EXPECT_EQ(m.exif->date_taken, "2020-01-02 03:04:05");
             EXPECT_EQ(m.date_taken_ms, 1577934245000);
         }},
        {"DateTime with no value is no date", [](TiffBlock& b) { b.entry(Dir::Ifd0, 306, 2, 0, {}); },
         [](auto& m) {
             // A zero-count DateTime with nothing else leaves neither a summary nor milliseconds.
             EXPECT_FALSE(m.exif);
             // In the rows after this, a zero-count latitude reference keeps the positive sign. An
             // exposure stored as ASCII comes back wrapped in double quotes. Focal length 1049/20
             // prints as 52.45, whereas the raw road rounds it to 52 mm.
             EXPECT_FALSE(m.date_taken_ms);
         }},
        {"GPS reference with no value leaves the sign",
         [](TiffBlock& b) { b.entry(Dir::Gps, 1, 2, 0, {}).rationals(Dir::Gps, 2, {{48, 1}, {51, 1}, {2982, 100}}); },
         [](auto& m) { EXPECT_DOUBLE_EQ(*m.exif->gps_lat, 48.85828333333333); }},
        {"ASCII exposure keeps its quotes", with_make([](TiffBlock& b) { b.ascii(Dir::Exif, 33434, "1/8"); }),
         [](auto& m) { EXPECT_EQ(m.exif->exposure_time, "\"1/8\""); }},
        {"focal length 1049/20", with_make(rational(Dir::Exif, 37386, 1049, 20)),
         [](auto& m) { EXPECT_EQ(m.exif->focal_length, "52.45"); }},
    };
    // Each row gets a fresh little-endian file from from_jpeg, and SCOPED_TRACE labels any failure
    // with the row's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(from_jpeg(c.fill));
    }
}

TEST(ExifRoad, DefaultsWithoutReadableExif) {
    const TempDir dir("meta_test_");
    // The last path is the directory itself, not a file. None of the four may throw; each must
    // give the defaults.
    std::vector<std::filesystem::path> paths = {dir.path() / "missing.jpg", dir.path() / "plain.jpg",
                                                dir.path() / "broken.jpg", dir.path()};
    pel_test::write_file(paths[1], {0xFF, 0xD8, 0xFF, 0xD9});
    pel_test::write_file(paths[2], pel_test::fake_jpeg({'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    for (const auto& p : paths) {
        PhotoMetadata m = read_photo_metadata(p, std::nullopt);
        EXPECT_FALSE(m.exif) << p;
        // Every optional field stays empty, and orientation and dpi take Top-left and 72.
        EXPECT_FALSE(m.iso || m.date_taken_ms || m.exposure_bias) << p;
        EXPECT_EQ(m.orientation, "Top-left") << p;
        EXPECT_EQ(m.dpi, 72u) << p;
    }
}

TEST(RawRoad, ValuesAsStoredInTheBlock) {
    RawMetadata raw;
    // Blanks on both sides are trimmed on this road too.
    raw.make = "  Canon ";
    raw.model = "Canon EOS R5";
    raw.capture_date = "2023:07:14 18:05:09";
    raw.sub_sec_time = "12";
    raw.exposure_time = URational{10, 2500};
    raw.f_number = URational{28, 10};
    raw.focal_length = URational{50, 1};
    raw.exposure_bias = SRational{-1, 3};
    raw.orientation = 8;
    // Both 32-bit values are set; the check below shows recommended_exposure_index, 3200, taken
    // over iso_speed.
    raw.iso_speed = 6400;
    raw.recommended_exposure_index = 3200;
    // The lowercase s still negates the latitude. The longitude's minutes of 0/0 count as zero,
    // which gives -2.0.
    raw.gps = RawGps{"s", "W", std::array<URational, 3>{{{48, 1}, {51, 1}, {2982, 100}}},
                     std::array<URational, 3>{{{2, 1}, {0, 0}, {0, 1}}}};
    // The file is never read on this road, even when it holds EXIF.
    const TempDir dir("meta_test_");
    TiffBlock other;
    // The file holds a different make and a resolution; the results show neither is used.
    other.ascii(Dir::Ifd0, 271, "Nikon").rationals(Dir::Ifd0, 282, {{300, 1}});
    pel_test::write_file(dir.path() / "x.jpg", pel_test::fake_jpeg(other.build()));

    PhotoMetadata m = read_photo_metadata(dir.path() / "x.jpg", raw);
    ASSERT_TRUE(m.exif);
    EXPECT_EQ(m.exif->camera_make, "Canon");
    // Dates pass through exif_datetime_to_iso on this road, so a T separates date and time.
    EXPECT_EQ(m.exif->date_taken, "2023-07-14T18:05:09");
    // The sub-second text 12 adds 120 ms.
    EXPECT_EQ(m.date_taken_ms, 1689357909120);
    // The exposure rational is printed as stored, not reduced.
    EXPECT_EQ(m.exif->exposure_time, "10/2500");
    EXPECT_DOUBLE_EQ(*m.exif->f_number, 2.8);
    EXPECT_EQ(m.exif->focal_length, "50 mm");
    EXPECT_DOUBLE_EQ(*m.exif->gps_lat, -48.85828333333333);
    EXPECT_DOUBLE_EQ(*m.exif->gps_lon, -2.0);
    EXPECT_EQ(m.iso, 3200u);  // the 32-bit values when the 16-bit rating is missing
    EXPECT_DOUBLE_EQ(*m.exposure_bias, -1.0 / 3);
    EXPECT_EQ(m.orientation, "Left-bottom");
    // The file's resolution of 300 is ignored, so 72 stays.
    EXPECT_EQ(m.dpi, 72u);

    // Once set, the 16-bit rating wins over both 32-bit values. The empty path works because this
    // road never opens the file.
    raw.iso_speed_rating = 100;
    EXPECT_EQ(read_photo_metadata("", raw).iso, 100u);
}

TEST(RawRoad, GuardsZeroDenominatorsAndEmptyTexts) {
    struct Case {
        URational focal;
        const char* text;
    };
    // Focal lengths round to whole millimetres: 52.45 gives 52 and 52.55 gives 53. A zero
    // denominator gives 0 mm, not infinity.
    for (auto [focal, text] : {Case{{50, 1}, "50 mm"}, Case{{1049, 20}, "52 mm"}, Case{{7, 0}, "0 mm"},
                               Case{{0, 1}, "0 mm"}, Case{{1051, 20}, "53 mm"}}) {
        RawMetadata raw;
        raw.make = "Sony";
        raw.focal_length = focal;
        EXPECT_EQ(read_photo_metadata("", raw).exif->focal_length, text);
    }
    RawMetadata raw;
    raw.make = "   ";
    // On this road zero denominators give 0, where the EXIF road gives NaN or infinity.
    raw.f_number = URational{28, 0};
    raw.exposure_bias = SRational{1, 0};
    raw.gps = RawGps{};
    PhotoMetadata m = read_photo_metadata("", raw);
    EXPECT_FALSE(m.exif);  // an empty make and a GPS group without a latitude name nothing
    // The bias of 1/0 comes out as 0.0.
    EXPECT_EQ(m.exposure_bias, 0.0);
    EXPECT_EQ(m.orientation, "Top-left");
    EXPECT_FALSE(m.iso);

    raw.f_number = URational{28, 0};
    raw.model = "A7";
    // The model alone is enough for a summary, and its f-number of 28/0 reads as 0.
    EXPECT_EQ(read_photo_metadata("", raw).exif->f_number, 0.0);
}

// Date fields are split by ':' or '-', never '/', with a blank or T before the time. Text after
// the seconds, such as fractions or an offset, is ignored. Each field is trimmed and may carry a
// sign, so +4 reads as day 4. Year 0, month 13, day 0, hour 24, minute 60 and second 61 fail, but
// second 60 gives 18:06:00. February 31 rolls into March 3, and 1969 gives negative milliseconds.
TEST(DateParsing, ParseExifDatetime) {
    const std::vector<std::pair<const char*, std::optional<int64_t>>> cases = {
        {"2023:07:14 18:05:09", 1689357909000},
        {"2023-07-14 18:05:09", 1689357909000},
        {"2023:07:14T18:05:09", 1689357909000},
        {"  2023:07:14 18:05:09.123+02:00  ", 1689357909000},
        {"2023/07/14 18:05:09", std::nullopt},
        {"2023:07/14 18:05:09", std::nullopt},
        {"0000:07:14 18:05:09", std::nullopt},
        {"2023:13:14 18:05:09", std::nullopt},
        {"2023:07:00 18:05:09", std::nullopt},
        {"2023:07:14 24:05:09", std::nullopt},
        {"2023:07:14 18:60:09", std::nullopt},
        {"2023:07:14 18:05:61", std::nullopt},
        {"2023:07:14 18:05:60", 1689357960000},
        {"2023:02:31 00:00:00", 1677801600000},  // = 2023-03-03
        {"2023:07:14 18:05", std::nullopt},
        {"    :  :     :  :  ", std::nullopt},
        {"2023:07:14 1 :05:09", 1689296709000},  // a field is trimmed before it is read
        {"2023:07:+4 18:05:09", 1688493909000},
        {"1970:01:01 00:00:00", 0},
        {"1969:12:31 23:59:59", -1000},
        {"9999:12:31 23:59:59", 253402300799000},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_exif_datetime(text), expected) << text;
}

// Reads the bytes from begin up to end as a signed 64-bit integer.
TEST(DateParsing, ParseDateField) {
    // Blanks around the digits are trimmed, one sign is allowed, and the full int64 range parses.
    EXPECT_EQ(parse_date_field("2023", 0, 4), 2023);
    EXPECT_EQ(parse_date_field(" -12 ", 0, 5), -12);
    EXPECT_EQ(parse_date_field("+7", 0, 2), 7);
    EXPECT_EQ(parse_date_field("9223372036854775807", 0, 19), INT64_MAX);
    EXPECT_EQ(parse_date_field("-9223372036854775808", 0, 20), INT64_MIN);
    // One past INT64_MAX fails instead of wrapping.
    EXPECT_EQ(parse_date_field("9223372036854775808", 0, 19), std::nullopt);
    // A sign alone, blanks alone or a trailing non-digit fail.
    EXPECT_EQ(parse_date_field("-", 0, 1), std::nullopt);
    EXPECT_EQ(parse_date_field("  ", 0, 2), std::nullopt);
    EXPECT_EQ(parse_date_field("1a", 0, 2), std::nullopt);
    // An end past the text, or a begin after the end, fails.
    EXPECT_EQ(parse_date_field("12", 1, 3), std::nullopt);
    EXPECT_EQ(parse_date_field("12", 2, 1), std::nullopt);
    EXPECT_EQ(parse_date_field("\xc3\xa9" "12", 1, 4), std::nullopt);  // starts inside a character
    // Starting right after the two-byte character works.
    EXPECT_EQ(parse_date_field("\xc3\xa9" "12", 2, 4), 12);
}

TEST(DateParsing, CivilDaysSubSecondsAndIsoText) {
    // Returns milliseconds since 1970-01-01 UTC for the date and time given.
    EXPECT_EQ(days_from_civil(1970, 1, 1, 0, 0, 0), 0);
    // 2000-02-29 12:00 exists because 2000 is a leap year, and March 1 follows 43200 s later.
    EXPECT_EQ(days_from_civil(2000, 2, 29, 12, 0, 0), 951825600000);
    EXPECT_EQ(days_from_civil(2000, 3, 1, 0, 0, 0), 951868800000);
    EXPECT_EQ(days_from_civil(1, 1, 1, 0, 0, 0), -62135596800000);

    // Sub-seconds take at most three digits after trimming and scale them as a fraction: 5 is 500
    // ms and 1234567 is 123 ms. Reading stops at the first non-digit, so 9z gives 900 and x12
    // gives 0.
    const std::vector<std::pair<std::optional<std::string_view>, int64_t>> subsec = {
        {std::nullopt, 0}, {"5", 500}, {"12", 120}, {"123", 123}, {"1234567", 123},
        {" 07 ", 70},      {"x12", 0}, {"", 0},      {"9z", 900}};
    for (const auto& [text, ms] : subsec) EXPECT_EQ(subsec_millis(text), ms) << text.value_or("<none>");

    // After trimming, text of at least 19 bytes with ':' at bytes 4 and 7 is cut to 19 bytes.
    // Those colons become '-' and byte 10 becomes 'T' whatever it held. Other text, or a cut
    // inside a UTF-8 character, comes back unchanged.
    const std::vector<std::pair<const char*, const char*>> iso = {
        {"2023:07:14 18:05:09", "2023-07-14T18:05:09"},
        {" 2023:07:14 18:05:09.55 ", "2023-07-14T18:05:09"},
        {"ab:c:de:fg hi:jk:lm:no", "ab:c-de-fgThi:jk:lm"},
        {"2023-07-14 18:05:09", "2023-07-14 18:05:09"},
        {"2023:07:14", "2023:07:14"},
        {"", ""},
        {"2023:07:1\xc3\xa9" "18:05:09", "2023:07:1\xc3\xa9" "18:05:09"},  // cut at 10 inside a character
        {"2023:07:14 18:05:0\xc3\xa9", "2023:07:14 18:05:0\xc3\xa9"},      // cut at 19 inside a character
        {"xxxx:yy:zz?hh:mm:ss", "xxxx-yy-zzThh:mm:ss"},
    };
    for (const auto& [in, out] : iso) EXPECT_EQ(exif_datetime_to_iso(in), out) << in;
}

TEST(SmallRules, OrientationTextsDpiAndRawGps) {
    const char* texts[] = {"Unknown",  "Top-left",  "Top-right",    "Bottom-right", "Bottom-left",
                           "Left-top", "Right-top", "Right-bottom", "Left-bottom",  "Unknown"};
    for (uint32_t v = 0; v <= 9; ++v) EXPECT_EQ(orientation_text(v), texts[v]) << v;
    // With no orientation value at all, the text is Top-left; values outside 1 to 8 are Unknown.
    EXPECT_EQ(orientation_text(std::nullopt), "Top-left");
    EXPECT_EQ(orientation_text(65535), "Unknown");

    // With no resolution value at all, dpi is 72.
    EXPECT_EQ(dpi(std::nullopt), 72u);
    EXPECT_EQ(dpi(URational{1, 2}), 1u);  // a half rounds away from zero
    EXPECT_EQ(dpi(URational{1, 3}), 0u);
    // The largest uint32 is kept as it is.
    EXPECT_EQ(dpi(URational{4294967295u, 1}), 4294967295u);

    std::array<URational, 3> paris{{{48, 1}, {51, 1}, {2982, 100}}};
    // Without a coordinate the result is empty, whatever the reference.
    EXPECT_EQ(raw_gps_coordinate(std::nullopt, std::string("S"), 'S'), std::nullopt);
    EXPECT_DOUBLE_EQ(*raw_gps_coordinate(paris, std::nullopt, 'S'), 48.85828333333333);
    // For 'S', a reference starting with s or S negates; an empty reference, N, or none leaves the
    // value positive.
    EXPECT_DOUBLE_EQ(*raw_gps_coordinate(paris, std::string("south"), 'S'), -48.85828333333333);
    EXPECT_DOUBLE_EQ(*raw_gps_coordinate(paris, std::string(""), 'S'), 48.85828333333333);
    EXPECT_DOUBLE_EQ(*raw_gps_coordinate(paris, std::string("N"), 'S'), 48.85828333333333);
}

}  // namespace
