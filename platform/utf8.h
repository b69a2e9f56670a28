// UTF-8: one decoder and one encoder for every reader and writer of text in the program.
//
// The decoder takes the well-formed sequences of the Unicode standard only: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF. An ill-formed sequence is reported with the length
// of its maximal subpart (the longest start of a well-formed sequence that it holds, at least one
// byte), so that replacing each by U+FFFD follows the standard's practice.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pel_platform {

struct Utf8Sequence {
    char32_t code_point = 0;  // the scalar value; U+FFFD for an ill-formed sequence
    size_t length = 0;        // bytes the sequence takes, at least 1
    bool valid = false;
};

// The sequence that starts at text[at]; `at` lies inside the text.
Utf8Sequence decode_utf8(std::string_view text, size_t at);

// Appends the UTF-8 form of one scalar value (not a surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view bytes);

// Replaces each ill-formed sequence (its maximal subpart) by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace pel_platform
