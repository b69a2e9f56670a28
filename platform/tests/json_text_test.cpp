#include "platform/json_text.h"

#include <gtest/gtest.h>

namespace {

using pel_platform::append_json_string;
using pel_platform::LineSeparators;

TEST(JsonText, EscapesAndLineSeparators) {
    struct Case {
        std::string text;
        const char* as_they_are;
        const char* escaped;
    };
    const Case cases[] = {
        {"plain", R"("plain")", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")", R"("\u0001\u001f\u0000")"},
        {"x\u2028y\u2029", "\"x\u2028y\u2029\"", R"("x\u2028y\u2029")"},
        {"caf\xc3\xa9 \xe2\x80\xa7", "\"caf\xc3\xa9 \xe2\x80\xa7\"", "\"caf\xc3\xa9 \xe2\x80\xa7\""},
    };
    for (const Case& c : cases) {
        std::string plain = "[", escaped = "[";
        append_json_string(plain, c.text);
        append_json_string(escaped, c.text, LineSeparators::Escaped);
        EXPECT_EQ(plain, std::string("[") + c.as_they_are) << c.as_they_are;
        EXPECT_EQ(escaped, std::string("[") + c.escaped) << c.escaped;
    }
}

// A file name is bytes: those that are not UTF-8 go as lone surrogates and come back the same.
TEST(JsonText, BytesThatAreNotUtf8GoAsLoneSurrogatesAndReadBack) {
    using pel_platform::InvalidBytes;
    struct Case {
        std::string bytes;
        const char* written;
    };
    const Case cases[] = {
        {"x\xff.jpg", R"("x\udcff.jpg")"},
        {"\x80", R"("\udc80")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                    // valid UTF-8 stays as it is
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                  // so does a real U+FFFD
        {"a\xe2\x82z", R"("a\udce2\udc82z")"},                 // a cut sequence: each of its bytes
        {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},           // an encoded surrogate is no UTF-8
        {"\xc0\xaf", R"("\udcc0\udcaf")"},                     // nor an overlong form
        {std::string("\0\xfe", 2), R"("\u0000\udcfe")"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_json_string(out, c.bytes, LineSeparators::AsTheyAre, InvalidBytes::LoneSurrogates);
        EXPECT_EQ(out, c.written) << c.written;
        const auto marked = pel_platform::mark_escaped_bytes(out);
        const bool has_bytes = out.find("\\udc") != std::string::npos;
        ASSERT_EQ(marked.has_value(), has_bytes) << c.written;
        if (!marked) continue;
        // What a strict parser reads of the marked string: its escapes undone, the quotes gone.
        std::string parsed;
        for (size_t i = 1; i + 1 < marked->size(); ++i) {
            if (marked->compare(i, 6, "\\u0000") == 0) {
                parsed.push_back('\0');
                i += 5;
            } else {
                parsed.push_back((*marked)[i]);
            }
        }
        EXPECT_EQ(pel_platform::marked_bytes_text(parsed), c.bytes) << c.written;
    }
}

TEST(JsonText, OnlyLoneEscapesOfBytesAreMarked) {
    using pel_platform::mark_escaped_bytes;
    // A pair is one character and its low half no byte; an escaped backslash starts no escape.
    EXPECT_EQ(mark_escaped_bytes(R"(["plain","\ud83d\ude00","\u0000","\\udcff","\ud83d\udcff"])"), std::nullopt);
    // Keys too; the zero characters are doubled; other lone surrogates are left to the parser.
    EXPECT_EQ(mark_escaped_bytes(R"({"k\udcff":["a\udcFFb","\u0000"],"n":1,"\udc7f":"\ud800"})"),
              std::string(R"({"k\u0000ff":["a\u0000FFb","\u0000\u0000"],"n":1,"\udc7f":"\ud800"})"));
}

}  // namespace
