/*
 * Tests the Exif reader from container to display text. parse_tiff decodes a TIFF-structured
 * block, built here by TiffBlock or by hand, into ExifData, whose fields are looked up by tag and
 * Context and rendered by display_text. read_exif and read_exif_file first find that block inside
 * JPEG, PNG, WebP, HEIF or bare TIFF framing, which detect_container recognises from the head. The
 * hostile cases feed bad headers, offsets, counts, loops and truncations that must end in an error
 * or a skipped entry, never a hang.
 */
#include "imaging/exif.h"
#include "test_support/exif_block.h"
#include "test_support/files.h"
#include "test_support/heif.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace pel_imaging::exif;
using pel_platform::Expected;
using pel_test::Bytes;
using pel_test::Dir;
using pel_test::TiffBlock;

// On a parse failure this records a non-fatal failure with the error text and returns an empty
// ExifData, so the caller continues with no fields.
ExifData parse_ok(const Bytes& block) {
    auto parsed = parse_tiff(block);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : ExifData{};
}

// A miss renders as the marker <missing>, so a lost field shows up as a readable mismatch in
// EXPECT_EQ rather than as a null dereference.
std::string text_of(const ExifData& data, uint16_t tag, Context context) {
    const Field* f = data.find(tag, context);
    return f ? display_text(*f) : "<missing>";
}

// The bool parameter is passed to TiffBlock as its byte order, so each test in this suite runs
// once for each order.
class ByteOrder : public testing::TestWithParam<bool> {};

TEST_P(ByteOrder, DecodesEveryValueTypeInlineAndByOffset) {
    TiffBlock b(GetParam());
    // Where given, the trailing argument is the TIFF type code for the signed or undefined forms:
    // 6 signed byte, 7 undefined, 8, 9 and 10 signed short, long and rational. Values longer than
    // four bytes, such as the string, the rationals and the double, go through a value offset,
    // while short ones sit inline in the entry.
    b.bytes(Dir::Ifd0, 1000, 1, {7, 200})
        .ascii(Dir::Ifd0, 1001, "Nikon Z 9")
        .shorts(Dir::Ifd0, 1002, {1, 65535, 3})
        .longs(Dir::Ifd0, 1003, {4000000000u})
        .rationals(Dir::Ifd0, 1004, {{1, 3}, {4294967295u, 7}})
        .bytes(Dir::Ifd0, 1005, 6, {0xFF, 0x80})
        .bytes(Dir::Ifd0, 1006, 7, {'0', '2', '3', '2'})
        .shorts(Dir::Ifd0, 1007, {uint16_t(-2), 300}, 8)
        .longs(Dir::Ifd0, 1008, {uint32_t(-70000)}, 9)
        .rationals(Dir::Ifd0, 1009, {{uint32_t(-1), 3}, {5, uint32_t(-2)}}, 10)
        .floats(Dir::Ifd0, 1010, {0.5f, -2.25f})
        .doubles(Dir::Ifd0, 1011, {0.1});
    ExifData d = parse_ok(b.build());

    EXPECT_EQ(text_of(d, 1000, Context::Primary), "7, 200");
    EXPECT_EQ(text_of(d, 1001, Context::Primary), "\"Nikon Z 9\"");
    EXPECT_EQ(text_of(d, 1002, Context::Primary), "1, 65535, 3");
    EXPECT_EQ(text_of(d, 1003, Context::Primary), "4000000000");
    EXPECT_EQ(text_of(d, 1004, Context::Primary), "1/3, 4294967295/7");
    // Type 6 reads the same bytes as signed, so 0xFF is -1 and 0x80 is -128.
    EXPECT_EQ(text_of(d, 1005, Context::Primary), "-1, -128");
    // Undefined bytes print as numbers rather than text: '0' is 48 and '2' is 50.
    EXPECT_EQ(text_of(d, 1006, Context::Primary), "48, 50, 51, 50");
    EXPECT_EQ(text_of(d, 1007, Context::Primary), "-2, 300");
    EXPECT_EQ(text_of(d, 1008, Context::Primary), "-70000");
    // Each half of a signed rational keeps its own sign, so a negative denominator prints as 5/-2,
    // not -5/2.
    EXPECT_EQ(text_of(d, 1009, Context::Primary), "-1/3, 5/-2");
    EXPECT_EQ(text_of(d, 1010, Context::Primary), "0.5, -2.25");
    EXPECT_EQ(text_of(d, 1011, Context::Primary), "0.1");

    // 65535 shows that the full unsigned 16-bit range survives the read.
    EXPECT_EQ(d.find(1002, Context::Primary)->unsigned_value(1), 65535u);
    EXPECT_EQ(d.find(1003, Context::Primary)->unsigned_value(0), 4000000000u);
    EXPECT_EQ(d.find(1004, Context::Primary)->rational(1), (URational{4294967295u, 7}));
    EXPECT_EQ(d.find(1009, Context::Primary)->srational(0), (SRational{-1, 3}));
    // Accessors refuse other types and indexes past the count.
    EXPECT_FALSE(d.find(1007, Context::Primary)->unsigned_value(0));
    // An unsigned rational field is refused by the signed accessor even though its values would
    // fit.
    EXPECT_FALSE(d.find(1004, Context::Primary)->srational(0));
    // Index 3 is one past the three shorts stored under tag 1002.
    EXPECT_FALSE(d.find(1002, Context::Primary)->unsigned_value(3));
}

TEST_P(ByteOrder, KeepsEachDirectoryApart) {
    TiffBlock b(GetParam());
    // Tag 274 is stored in both IFD0 and the Exif directory with different values, so find must
    // match on the Context as well as the tag.
    b.shorts(Dir::Ifd0, 274, {6})
        .shorts(Dir::Exif, 274, {3})
        .ascii(Dir::Gps, 1, "N")
        .rationals(Dir::Gps, 2, {{48, 1}, {51, 1}, {2982, 100}})
        .longs(Dir::Ifd1, 513, {1234});
    ExifData d = parse_ok(b.build());
    EXPECT_EQ(d.find(274, Context::Primary)->unsigned_value(0), 6u);
    EXPECT_EQ(d.find(274, Context::Exif)->unsigned_value(0), 3u);
    EXPECT_EQ(text_of(d, 1, Context::Gps), "N");
    EXPECT_EQ(d.find(2, Context::Gps)->rational(2), (URational{2982, 100}));
    // Fields of IFD1 are filed under Context::Thumbnail.
    EXPECT_EQ(d.find(513, Context::Thumbnail)->unsigned_value(0), 1234u);
    // Tag 1 exists only in the GPS directory, so the lookup in the primary context misses.
    EXPECT_EQ(d.find(1, Context::Primary), nullptr);
}

INSTANTIATE_TEST_SUITE_P(LittleAndBigEndian, ByteOrder, testing::Bool());

// add writes the case's field into a fresh block, so each case can choose any value type and
// count. dir also picks the Context used for the lookup.
struct TextCase {
    const char* name;
    Dir dir;
    uint16_t tag;
    std::function<void(TiffBlock&, Dir, uint16_t)> add;
    std::string expected;
};

TEST(DisplayText, FormsOfTheMetadataRules) {
    // Each builder returns a lambda that captures its arguments by value, because the lambda is
    // called after the builder has returned.
    auto ascii = [](std::string s) { return [s](TiffBlock& b, Dir d, uint16_t t) { b.ascii(d, t, s); }; };
    auto rational = [](uint32_t n, uint32_t den) {
        return [=](TiffBlock& b, Dir d, uint16_t t) { b.rationals(d, t, {{n, den}}); };
    };
    // Quotes, backslashes, control bytes and non-ASCII bytes come out escaped; NUL padding is
    // dropped and NUL-separated strings are listed. Dates are rewritten only for tags 36867 and
    // 306 and only when well formed, and a blank date reads unknown. Exposure 10/2500 reduces to
    // 1/250, 3/10 becomes 1 over the shortest decimal of 10/3, and a zero denominator gives NaN or
    // inf. Single capital letters in GPS print bare.
    const std::vector<TextCase> cases = {
        {"escaped ASCII", Dir::Ifd0, 271, ascii("a\"b\\c\x01\x7f\xc3\xa9"), R"("a\"b\\c\x01\x7f\xc3\xa9")"},
        {"NUL padding dropped", Dir::Ifd0, 271,
         [](TiffBlock& b, Dir d, uint16_t t) { b.bytes(d, t, 2, {'C', 'a', 'n', 'o', 'n', 0, 0, 0}); }, "\"Canon\""},
        {"several strings", Dir::Ifd0, 271,
         [](TiffBlock& b, Dir d, uint16_t t) { b.bytes(d, t, 2, {'a', 0, 'b', 0}); }, "\"a\", \"b\""},
        {"unterminated string", Dir::Ifd0, 271,
         [](TiffBlock& b, Dir d, uint16_t t) { b.bytes(d, t, 2, {'x', 'y', 'z'}); }, "\"xyz\""},
        {"date", Dir::Exif, 36867, ascii("2023:07:14 18:05:09"), "2023-07-14 18:05:09"},
        {"date with trailing text", Dir::Ifd0, 306, ascii("2023:07:14 18:05:09+02:00"), "2023-07-14 18:05:09"},
        {"unset date", Dir::Exif, 36867, ascii("    :  :     :  :  "), "unknown"},
        {"date with a letter", Dir::Exif, 36867, ascii("2023:07:1x 18:05:09"), "\"2023:07:1x 18:05:09\""},
        {"short date", Dir::Exif, 36867, ascii("2023:07:14"), "\"2023:07:14\""},
        {"date rule only for date tags", Dir::Exif, 36868, ascii("2023:07:14 18:05:09"), "\"2023:07:14 18:05:09\""},
        {"exposure below a second", Dir::Exif, 33434, rational(10, 2500), "1/250"},
        {"exposure whole seconds", Dir::Exif, 33434, rational(2, 1), "2"},
        {"exposure inexact", Dir::Exif, 33434, rational(3, 10), "1/3.3333333333333335"},
        {"exposure zero numerator", Dir::Exif, 33434, rational(0, 5), "0/5"},
        {"exposure zero over zero", Dir::Exif, 33434, rational(0, 0), "NaN"},
        {"exposure over zero", Dir::Exif, 33434, rational(1, 0), "inf"},
        {"exposure as SHORT", Dir::Exif, 33434,
         [](TiffBlock& b, Dir d, uint16_t t) { b.shorts(d, t, {250}); }, "250"},
        {"focal length", Dir::Exif, 37386, rational(50, 1), "50"},
        {"focal length fraction", Dir::Exif, 37386, rational(1049, 20), "52.45"},
        {"focal length signed", Dir::Exif, 37386,
         [](TiffBlock& b, Dir d, uint16_t t) { b.rationals(d, t, {{uint32_t(-7), 2}, {3, 4}}, 10); }, "-3.5, 0.75"},
        {"GPS ref letter", Dir::Gps, 1, ascii("S"), "S"},
        {"GPS ref lower case", Dir::Gps, 3, ascii("w"), "\"w\""},
        {"GPS ref two letters", Dir::Gps, 1, ascii("NE"), "\"NE\""},
        {"letter rule only in GPS", Dir::Ifd0, 1, ascii("S"), "\"S\""},
        {"plain rational", Dir::Ifd0, 282, rational(300, 1), "300/1"},
    };
    // A fresh block for each case keeps fields from earlier cases out of the lookup.
    for (const auto& c : cases) {
        TiffBlock b;
        c.add(b, c.dir, c.tag);
        ExifData d = parse_ok(b.build());
        // Ifd0 maps to Primary here; no case uses Ifd1.
        Context ctx = c.dir == Dir::Exif ? Context::Exif : c.dir == Dir::Gps ? Context::Gps : Context::Primary;
        EXPECT_EQ(text_of(d, c.tag, ctx), c.expected) << c.name;
    }
}

// Digits are printed in plain notation: 1e21 spells out all 22 digits, 10/3 keeps the 17
// significant digits needed to read back the same double, and the largest double, about 1.8e308,
// is 309 digits with no point.
TEST(DisplayText, ShortestDecimalHasNoExponent) {
    EXPECT_EQ(shortest_decimal(200), "200");
    EXPECT_EQ(shortest_decimal(0.5), "0.5");
    EXPECT_EQ(shortest_decimal(10.0 / 3.0), "3.3333333333333335");
    EXPECT_EQ(shortest_decimal(1e21), "1000000000000000000000");
    EXPECT_EQ(shortest_decimal(1e-7), "0.0000001");
    EXPECT_EQ(shortest_decimal(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(shortest_decimal(std::nan("")), "NaN");
    EXPECT_EQ(shortest_decimal(std::numeric_limits<double>::max()).size(), 309u);
}

// ---- containers ------------------------------------------------------------------------------

Bytes sample_block() {
    // One byte order and two fields, 271 and 274, which expect_sample checks.
    TiffBlock b(false);
    b.ascii(Dir::Ifd0, 271, "Canon").shorts(Dir::Ifd0, 274, {6});
    return b.build();
}

void expect_sample(const Expected<ExifData>& parsed, const char* what) {
    ASSERT_TRUE(parsed) << what << ": " << parsed.error();
    EXPECT_EQ(text_of(*parsed, 271, Context::Primary), "\"Canon\"") << what;
    EXPECT_EQ(parsed->find(274, Context::Primary)->unsigned_value(0), 6u) << what;
}

TEST(Containers, FindTheBlockInEachFraming) {
    const Bytes tiff = sample_block();
    Bytes png_head{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr = pel_test::png_chunk("IHDR", Bytes(13, 1));
    png_head.insert(png_head.end(), ihdr.begin(), ihdr.end());
    Bytes idat = pel_test::png_chunk("IDAT", Bytes(100, 0));
    Bytes iend = pel_test::png_chunk("IEND", {});
    Bytes png_after_idat = png_head;
    png_after_idat.insert(png_after_idat.end(), idat.begin(), idat.end());
    // The eXIf chunk is placed after IDAT, so the reader must keep walking chunks past the image
    // data.
    Bytes exif_chunk = pel_test::png_chunk("eXIf", tiff);
    png_after_idat.insert(png_after_idat.end(), exif_chunk.begin(), exif_chunk.end());
    png_after_idat.insert(png_after_idat.end(), iend.begin(), iend.end());
    Bytes png = png_head;
    png.insert(png.end(), iend.begin(), iend.end());

    Bytes exif_with_header = pel_test::app1_exif_payload(tiff);
    Bytes jpeg_with_fill = pel_test::fake_jpeg(tiff);
    jpeg_with_fill.insert(jpeg_with_fill.begin() + 2, {0xFF, 0xFF});  // fill bytes before a marker

    // The WebP cases put VP8X and ICCP chunks before EXIF, and one EXIF payload keeps the Exif
    // header prefix from app1_exif_payload, so the block must be found with or without that
    // prefix.
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"jpeg", pel_test::fake_jpeg(tiff)},
        {"jpeg with fill bytes", jpeg_with_fill},
        {"png", pel_test::png_with_exif(png, tiff)},
        {"png, eXIf after IDAT", png_after_idat},
        {"webp", pel_test::webp_container({{"VP8X", Bytes(10)}, {"ICCP", Bytes(3)}, {"EXIF", tiff}})},
        {"webp with Exif header", pel_test::webp_container({{"EXIF", exif_with_header}})},
        {"tiff", tiff},
    };
    // Every framing goes through the same in-memory read, which detects the container from the
    // head.
    for (const auto& [what, bytes] : files) expect_sample(read_exif(MemorySource(bytes)), what);
}

TEST(Containers, DetectsFromTheHead) {
    // RIFF counts only with WEBP at offset 8. TIFF accepts II 42, MM 42 and the IIRO head. An ftyp
    // box counts as HEIF when mif1 is among its brands, even under an unknown major brand, while a
    // crx brand alone is Unknown. Two bytes of JPEG head and an empty input are Unknown.
    const std::vector<std::pair<Bytes, Container>> cases = {
        {{0xFF, 0xD8, 0xFF, 0xE0}, Container::Jpeg},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Container::Png},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, Container::WebP},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, Container::Unknown},
        {{'I', 'I', 42, 0}, Container::Tiff},
        {{'M', 'M', 0, 42}, Container::Tiff},
        {{'I', 'I', 'R', 'O'}, Container::Tiff},
        {{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'},
         Container::Heif},
        {{0, 0, 0, 24, 'f', 't', 'y', 'p', 'x', 'x', 'x', 'x', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'},
         Container::Heif},
        {{0, 0, 0, 16, 'f', 't', 'y', 'p', 'c', 'r', 'x', ' ', 0, 0, 0, 1}, Container::Unknown},
        {{0xFF, 0xD8}, Container::Unknown},
        {{}, Container::Unknown},
    };
    // The index in the message identifies the failing case.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(detect_container(cases[i].first), cases[i].second) << i;
}

TEST(Containers, NoBlockOrUnknownContainerIsAnError) {
    Bytes jpeg_without{0xFF, 0xD8};
    Bytes app0 = pel_test::jpeg_segment(0xE0, Bytes(14, 0));
    jpeg_without.insert(jpeg_without.end(), app0.begin(), app0.end());
    Bytes sos = pel_test::jpeg_segment(0xDA, Bytes(6, 0));
    jpeg_without.insert(jpeg_without.end(), sos.begin(), sos.end());
    // An APP1 segment after SOS is image data, not metadata.
    Bytes after_sos = pel_test::jpeg_segment(0xE1, pel_test::app1_exif_payload(sample_block()));
    jpeg_without.insert(jpeg_without.end(), after_sos.begin(), after_sos.end());

    // A GIF head, an empty input and a WebP holding only a VP8 chunk carry no Exif block, and each
    // must give an error, not empty data.
    for (const Bytes& b : {jpeg_without, Bytes{'G', 'I', 'F', '8', '9', 'a'}, Bytes{},
                           pel_test::webp_container({{"VP8 ", Bytes(20)}})}) {
        EXPECT_FALSE(read_exif(MemorySource(b)));
    }
}

TEST(Containers, ReadsFilesThroughTheFileSource) {
    const pel_test::TempDir tmp("exif_test_");
    const std::filesystem::path& dir = tmp.path();
    pel_test::write_file(dir / "a.tif", sample_block());
    pel_test::write_file(dir / "b.jpg", pel_test::fake_jpeg(sample_block()));
    expect_sample(read_exif_file(dir / "a.tif"), "tiff file");
    expect_sample(read_exif_file(dir / "b.jpg"), "jpeg file");
    auto missing = read_exif_file(dir / "missing.jpg");
    ASSERT_FALSE(missing);
    // A missing file's error carries the system's text for the failure.
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
    EXPECT_FALSE(read_exif_file(dir));  // a folder is not a file
}

TEST(Containers, TheFileSourceRefusesWhatIsNotARegularFileWithoutWaiting) {
    const pel_test::TempDir tmp("exif_test_");
    ASSERT_EQ(::mkfifo((tmp / "photo.jpg").c_str(), 0600), 0);  // no writer: a blocking open would hang
    // The FIFO and the directory both fail the regular-file check with the same text, while the
    // missing path keeps the system error. The FIFO case can only finish if that check comes
    // without a blocking open.
    const struct {
        std::filesystem::path path;
        std::string error;
    } cases[] = {
        {tmp / "photo.jpg", "exif: open: not a regular file"},
        {tmp.path(), "exif: open: not a regular file"},
        {tmp / "missing.jpg", "exif: open: No such file or directory"},
    };
    for (const auto& c : cases) {
        auto refused = read_exif_file(c.path);
        ASSERT_FALSE(refused) << c.path;
        EXPECT_EQ(refused.error(), c.error);
    }
}

// A HEIF with the block attached as its Exif item.
Bytes encode_heif_with_exif(const Bytes& tiff) {
    pel_test::Image rows = pel_test::flat_rgb(64, 64, 0, 0, 0);
    // Each row gets its own grey level y*4, from 0 to 252, so the encoded picture is not flat.
    for (uint32_t y = 0; y < 64; ++y) std::fill_n(rows.data.begin() + y * 64 * 3, 64 * 3, uint8_t(y * 4));
    return pel_test::heic_bytes(rows, tiff);
}

TEST(Containers, ReadsTheExifItemOfAHeifFile) {
    Bytes heif = encode_heif_with_exif(sample_block());
    // heic_bytes returns an empty result when libheif has no HEVC encoder; the assert turns that
    // into a clear failure.
    ASSERT_FALSE(heif.empty()) << "libheif has no HEVC encoder: install libheif1 with x265 (scripts/install-deps.sh)";
    EXPECT_EQ(detect_container(heif), Container::Heif);
    expect_sample(read_exif(MemorySource(heif)), "heif");
    const pel_test::TempDir tmp("exif_test_");
    const auto file = tmp / "photo.heic";
    pel_test::write_file(file, heif);
    expect_sample(read_exif_file(file), "heif file");

    // A 40-byte cut keeps at most the opening boxes of the file, and reading it must fail.
    EXPECT_FALSE(read_exif(MemorySource(Bytes(heif.begin(), heif.begin() + 40))));
}

// ---- hostile blocks ----------------------------------------------------------------------

Bytes le_header(uint32_t ifd0) {
    // A little-endian TIFF header whose first-directory offset is ifd0; the caller appends
    // whatever follows.
    Bytes b{'I', 'I', 42, 0};
    pel_test::put_le32(b, ifd0);
    return b;
}

void put_le16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Writes one 12-byte directory entry, little-endian: tag, type, count, then the value itself or
// its offset.
void put_entry(Bytes& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put_le16(b, tag);
    put_le16(b, type);
    pel_test::put_le32(b, count);
    pel_test::put_le32(b, value);
}

TEST(HostileBlocks, HeadersAndFirstDirectoryOutOfRangeAreErrors) {
    // A count of 0xFFFF entries would need 65535 * 12 = 786420 bytes, but the block ends right
    // after the count.
    Bytes huge_count = le_header(8);
    put_le16(huge_count, 0xFFFF);
    // Three entries need 36 bytes, but only 11 follow the count, fewer than a single entry.
    Bytes no_entries_fit = le_header(8);
    put_le16(no_entries_fit, 3);
    no_entries_fit.resize(no_entries_fit.size() + 11);
    // The first directory at offset 8 equals the block's length, so not even its entry count can
    // be read.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"truncated header", {'I', 'I', 42, 0, 8}},
        {"bad byte order", {'I', 'M', 42, 0, 8, 0, 0, 0}},
        {"bad magic", {'I', 'I', 43, 0, 8, 0, 0, 0}},
        {"first directory past the end", le_header(0xFFFFFFF0u)},
        {"first directory at the very end", le_header(8)},
        {"hostile entry count", huge_count},
        {"no entry fits", no_entries_fit},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(parse_tiff(bytes)) << what;
}

TEST(HostileBlocks, BadEntriesAreSkippedAndTheRestKept) {
    Bytes b = le_header(8);
    put_le16(b, 6);
    put_entry(b, 271, 2, 20, 0xFFFFFF00u);      // value offset out of range
    put_entry(b, 272, 5, 0xFFFFFFFFu, 100);     // count whose byte size overflows 32 bits
    put_entry(b, 273, 99, 1, 0);                // unknown type
    put_entry(b, 274, 3, 1, 6);                 // a good one
    put_entry(b, 282, 5, 1, 0xFFFFFFFCu);       // offset + size wraps past 2^32
    put_entry(b, 283, 2, 0, 0);                 // no value at all
    pel_test::put_le32(b, 0);
    ExifData d = parse_ok(b);
    // The one good entry is kept even though the other five are bad, so bad entries are dropped
    // instead of failing the whole block.
    EXPECT_EQ(d.find(274, Context::Primary)->unsigned_value(0), 6u);
    for (uint16_t tag : {271, 272, 273, 282}) EXPECT_EQ(d.find(tag, Context::Primary), nullptr) << tag;
    // An entry with count zero is kept as a field, but it renders as empty text and gives no
    // value.
    ASSERT_NE(d.find(283, Context::Primary), nullptr);
    EXPECT_EQ(display_text(*d.find(283, Context::Primary)), "");
    EXPECT_FALSE(d.find(283, Context::Primary)->unsigned_value(0));
}

TEST(HostileBlocks, DirectoryLoopsEndAndEachDirectoryIsReadOnce) {
    // IFD0 at 8 points its Exif pointer and its next-directory link back to itself; the
    // GPS pointer leads to a directory whose Exif pointer would loop again.
    Bytes b = le_header(8);
    put_le16(b, 3);
    put_entry(b, 274, 3, 1, 1);
    put_entry(b, 34665, 4, 1, 8);
    // 8 + 2 + 36 + 4 = 50 is where the GPS directory starts: past the header, the entry count,
    // three 12-byte entries and the next-directory link.
    put_entry(b, 34853, 4, 1, 8 + 2 + 36 + 4);
    // IFD0's next-directory link points back to IFD0 itself.
    pel_test::put_le32(b, 8);
    put_le16(b, 2);
    // Type 2 with count 2 fits inline as 'N' followed by NUL.
    put_entry(b, 1, 2, 2, 'N');
    put_entry(b, 34665, 4, 1, 8);
    // The GPS directory also links back to offset 8 as its next directory.
    pel_test::put_le32(b, 8);
    ExifData d = parse_ok(b);
    size_t orientation_fields = 0;
    for (const Field& f : d.fields) orientation_fields += f.tag == 274;
    // Orientation appears once, so IFD0 was read once even though three links lead back to it.
    EXPECT_EQ(orientation_fields, 1u);
    EXPECT_NE(d.find(1, Context::Gps), nullptr);
}

TEST(HostileBlocks, TruncatedDirectoryGivesTheEntriesThatFit) {
    TiffBlock t;
    t.shorts(Dir::Ifd0, 274, {8}).shorts(Dir::Ifd0, 296, {2}).shorts(Dir::Ifd0, 513, {1});
    Bytes b = t.build();
    // 8 + 2 + 24 + 5 = 39 bytes: header, count, two whole entries and 5 bytes of the third.
    b.resize(8 + 2 + 12 * 2 + 5);  // the third entry is cut off
    ExifData d = parse_ok(b);
    EXPECT_EQ(d.find(274, Context::Primary)->unsigned_value(0), 8u);
    EXPECT_NE(d.find(296, Context::Primary), nullptr);
    EXPECT_EQ(d.find(513, Context::Primary), nullptr);
}

TEST(HostileBlocks, EveryPrefixOfARealBlockIsSafe) {
    TiffBlock t(false);
    t.ascii(Dir::Ifd0, 271, "Canon")
        .ascii(Dir::Ifd0, 272, "Canon EOS R5")
        .rationals(Dir::Exif, 33434, {{1, 250}})
        .ascii(Dir::Exif, 36867, "2023:07:14 18:05:09")
        .rationals(Dir::Gps, 2, {{48, 1}, {51, 1}, {2982, 100}})
        .longs(Dir::Ifd1, 513, {0});
    Bytes full = pel_test::fake_jpeg(t.build());
    // Each prefix of the complete JPEG is read, and any fields it yields are rendered; this loop
    // checks nothing itself, so a fault here shows up as a crash or a sanitizer report.
    for (size_t n = 0; n <= full.size(); ++n) {
        Bytes prefix(full.begin(), full.begin() + std::ptrdiff_t(n));
        auto parsed = read_exif(MemorySource(prefix));
        if (parsed) {
            for (const Field& f : parsed->fields) (void)display_text(f);
        }
    }
    // The full file must still parse, so the loop above also covered successful reads.
    EXPECT_TRUE(read_exif(MemorySource(full)));
}

TEST(HostileBlocks, ContainerLengthsBeyondTheFileAreErrors) {
    // The APP1 length 0xFFFF runs far past the 14 bytes of the file.
    Bytes jpeg_long{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
    // A segment length of 1 is smaller than the two bytes the length field itself takes.
    Bytes jpeg_short_len{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01};
    // The byte after SOI is 0x00 where a 0xFF marker must start.
    Bytes jpeg_no_marker{0xFF, 0xD8, 0x00, 0x00, 0x00};
    // The chunk length 0x7FFFFFFF claims far more data than the file holds.
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0x7F, 0xFF, 0xFF, 0xFF, 'e', 'X', 'I', 'f'};
    // The chunk length 0xFFFFFFFF is above the 2^31 - 1 that PNG allows.
    Bytes png_bad_len{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0xFF, 0xFF, 0xFF, 0xFF, 'e', 'X', 'I', 'f'};
    // The EXIF chunk size 0xF0FFFFFF, read little-endian, runs far past the file.
    Bytes webp{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'E', 'B', 'P', 'E', 'X', 'I', 'F', 0xF0, 0xFF, 0xFF, 0xFF};
    // The meta box claims size 0xFFFFFFFF in a 24-byte file.
    Bytes heif{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'm', 'e', 't', 'a'};
    for (const Bytes& b : {jpeg_long, jpeg_short_len, jpeg_no_marker, png, png_bad_len, webp, heif})
        EXPECT_FALSE(read_exif(MemorySource(b)));
}

TEST(HostileBlocks, AFileOfEmptySegmentsDoesNotSpin) {
    // Two million empty APP0 segments: the walk gives up at its segment cap.
    Bytes b{0xFF, 0xD8};
    // Four bytes per segment, so 8,000,000 bytes of segments and no Exif block among them.
    for (int i = 0; i < 2'000'000; ++i) b.insert(b.end(), {0xFF, 0xE0, 0x00, 0x02});
    EXPECT_FALSE(read_exif(MemorySource(b)));
}

}  // namespace
