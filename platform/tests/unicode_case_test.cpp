#include "platform/unicode_case.h"

#include <gtest/gtest.h>

#include <string>

namespace pel_platform {
namespace {

TEST(UnicodeCase, LowerCasesTextAndCopiesInvalidBytes) {
    struct Case {
        std::string text;
        std::string lower;
    };
    const Case cases[] = {
        {"JPG", "jpg"},
        {"\xC3\x84" "B", "\xC3\xA4" "b"},                      // Ä
        {"\xC4\xB0", "i\xCC\x87"},                             // İ: i and a combining dot
        {"A\xCE\xA3", "a\xCF\x82"},                            // Σ at the end of a word: ς
        {"A\xCE\xA3" "B", "a\xCF\x83" "b"},                    // inside a word: σ
        {"\xCE\xA3", "\xCF\x83"},                              // alone: σ
        {"A\xFF\xCE\xA3", "a\xFF\xCF\x83"},                    // an invalid byte ends the word before
        {"A\xCE\xA3\xFF", "a\xCF\x82\xFF"},                    // and after
        {"A\xE2\x82\xCE\xA3", "a\xE2\x82\xCF\x83"},            // a truncated sequence likewise
        {"\xC0\xAF" "A\xED\xA0\x80" "B", "\xC0\xAF" "a\xED\xA0\x80" "b"},  // overlong, surrogate
        {"Q\xC3", "q\xC3"},
    };
    for (const Case& c : cases) EXPECT_EQ(unicode_to_lower(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace pel_platform
