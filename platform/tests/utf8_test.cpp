/*
 * Checks decode_utf8 against a table of well-formed and ill-formed sequences. Checks append_utf8
 * by encoding values at each length boundary and decoding them back. An ill-formed start decodes
 * to U+FFFD with valid false, and its length covers only the bytes that could still have begun a
 * valid sequence. A caller resuming after them therefore skips no good text. Both tests also
 * decode from a nonzero offset.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace pel_platform {
namespace {

TEST(Utf8, DecodesWellFormedSequencesAndReportsTheMaximalSubpartOfOthers) {
    struct Case {
        std::string bytes;  // decoded from its first byte
        char32_t code_point;
        // Bytes consumed. For ill-formed input this is the maximal subpart. For example, E2 82
        // followed by 'z' gives 2, since E2 82 could start a valid sequence. E0 80 AF gives 1,
        // since 80 may not follow E0.
        size_t length;
        bool valid;
        const char* what;
    };
    const Case cases[] = {
        {"A", U'A', 1, true, "ASCII"},
        {"\x7F", 0x7F, 1, true, "last one-byte value"},
        {"\xC2\x80", 0x80, 2, true, "first two-byte value"},
        {"\xC3\xA9x", 0xE9, 2, true, "two bytes, followed by more text"},
        {"\xDF\xBF", 0x7FF, 2, true, "last two-byte value"},
        {"\xE0\xA0\x80", 0x800, 3, true, "first three-byte value"},
        {"\xED\x9F\xBF", 0xD7FF, 3, true, "last value below the surrogates"},
        {"\xEE\x80\x80", 0xE000, 3, true, "first value above the surrogates"},
        {"\xEF\xBF\xBD", 0xFFFD, 3, true, "the replacement character itself"},
        {"\xF0\x90\x80\x80", 0x10000, 4, true, "first four-byte value"},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true, "last scalar value"},
        {"\xC0\xAF", 0xFFFD, 1, false, "overlong two-byte form"},
        {"\xC1\xBF", 0xFFFD, 1, false, "overlong two-byte form"},
        {"\xE0\x80\xAF", 0xFFFD, 1, false, "overlong three-byte form"},
        {"\xE0\x9F\xBF", 0xFFFD, 1, false, "overlong three-byte form"},
        {"\xF0\x80\x80\xAF", 0xFFFD, 1, false, "overlong four-byte form"},
        {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false, "overlong four-byte form"},
        {"\xED\xA0\x80", 0xFFFD, 1, false, "high surrogate"},
        {"\xED\xBF\xBF", 0xFFFD, 1, false, "low surrogate"},
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false, "U+110000"},
        {"\xF5\x80\x80\x80", 0xFFFD, 1, false, "lead byte beyond U+10FFFF"},
        {"\xFF", 0xFFFD, 1, false, "never a UTF-8 byte"},
        {"\x80", 0xFFFD, 1, false, "stray continuation byte"},
        {"\xC3", 0xFFFD, 1, false, "truncated at the end"},
        {"\xE2\x82", 0xFFFD, 2, false, "truncated three-byte sequence"},
        {"\xF0\x9F\x93", 0xFFFD, 3, false, "truncated four-byte sequence"},
        {"\xE2\x82z", 0xFFFD, 2, false, "cut short by an ASCII byte"},
        {"\xF0\x9F\xC3\xA9", 0xFFFD, 2, false, "cut short by a new lead byte"},
    };
    for (const Case& c : cases) {
        const Utf8Sequence s = decode_utf8(c.bytes, 0);
        EXPECT_EQ(s.code_point, c.code_point) << c.what;
        EXPECT_EQ(s.length, c.length) << c.what;
        EXPECT_EQ(s.valid, c.valid) << c.what;
    }
    // Decoding starts where it is asked to.
    const Utf8Sequence second = decode_utf8("a\xE2\x82\xAC", 1);
    // Offset 1 skips the ASCII 'a', so the three bytes of 0x20AC are what gets decoded.
    EXPECT_TRUE(second.valid);
    EXPECT_EQ(second.code_point, 0x20ACu);
    EXPECT_EQ(second.length, 3u);
}

TEST(Utf8, EncodesEveryLengthAndDecodesBackToTheSameValue) {
    // Zero, the first and last value of each encoded length, and the values on either side of the
    // surrogate range.
    for (const char32_t c : {char32_t(0), char32_t(0x7F), char32_t(0x80), char32_t(0x7FF), char32_t(0x800),
                             char32_t(0xD7FF), char32_t(0xE000), char32_t(0xFFFF), char32_t(0x10000),
                             char32_t(0x10FFFF)}) {
        // The one-byte prefix makes the decode below start at offset 1 and shows that append_utf8
        // appends rather than replaces.
        std::string out = "x";
        append_utf8(out, c);
        // For example, 0x7FF gives 2, 0x800 gives 3 and 0x10000 gives 4.
        const size_t expected_length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        ASSERT_EQ(out.size(), 1 + expected_length) << std::hex << uint32_t(c);
        const Utf8Sequence back = decode_utf8(out, 1);
        EXPECT_TRUE(back.valid) << std::hex << uint32_t(c);
        EXPECT_EQ(back.code_point, c);
        EXPECT_EQ(back.length, expected_length);
        EXPECT_TRUE(is_valid_utf8(out));
    }
    std::string euro;
    append_utf8(euro, 0x20AC);
    EXPECT_EQ(euro, "\xE2\x82\xAC");
}

}  // namespace
}  // namespace pel_platform
