/*
 * Checks that the ASCII helpers change or accept only the ASCII letters and digits, leaving UTF-8
 * sequences and high bytes such as 0xFF as they are.
 */
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace pel_platform {
namespace {

TEST(Ascii, OnlyTheAsciiLettersChangeCase) {
    const std::string mixed = "Ab-Z\xC3\x84\xFFq9";
    EXPECT_EQ(ascii_lower(mixed), "ab-z\xC3\x84\xFFq9");
    EXPECT_EQ(ascii_upper(mixed), "AB-Z\xC3\x84\xFFQ9");
    // '@' and '[' sit just outside A to Z, and '/' and ':' just outside 0 to 9.
    EXPECT_TRUE(is_ascii_alpha('z') && is_ascii_alpha('A') && !is_ascii_alpha('@') && !is_ascii_alpha('['));
    EXPECT_TRUE(is_ascii_digit('0') && is_ascii_digit('9') && !is_ascii_digit('/') && !is_ascii_digit(':'));
}

}  // namespace
}  // namespace pel_platform
