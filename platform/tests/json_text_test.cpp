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

}  // namespace
