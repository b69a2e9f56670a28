#include "platform/path_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string bytes;
    std::string expected;
};

TEST(PathText, ReplacesEachInvalidSequenceByOneReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"/photos/a.jpg", "/photos/a.jpg"},
        {"/f\xC3\xB6to", "/f\xC3\xB6to"},                  // valid two-byte sequence kept
        {"/a\xFF" "b", "/a" + fffd + "b"},                  // stray byte
        {"/a\xC3", "/a" + fffd},                            // truncated at the end
        {"/a\xE2\x82" "b", "/a" + fffd + "b"},              // truncated three-byte sequence is one U+FFFD
        {"/\xED\xA0\x80", "/" + fffd + fffd + fffd},        // encoded surrogate: each byte invalid
        {"/\xF0\x9F\x93\xB7", "/\xF0\x9F\x93\xB7"},         // four-byte sequence kept
        {"/\xC0\xAF", "/" + fffd + fffd},                   // overlong form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pel_platform::path_text(std::filesystem::path(c.bytes)), c.expected) << c.bytes;
        EXPECT_EQ(pel_platform::is_valid_utf8(c.bytes), c.bytes == c.expected) << c.bytes;
    }
}

}  // namespace
