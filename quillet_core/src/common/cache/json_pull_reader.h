// A strict pull reader for the core's own JSON files (the cache companion and the cleaning time
// stamps). Unlike a DOM parse it sees keys given twice, it never nests deeper than
// `max_json_depth`, and it reads unsigned integers exactly. Errors name the line and column.
#pragma once

#include "platform/expected.h"
#include "platform/json_text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillet_core {

// Arrays and objects nested 128 deep are refused.
inline constexpr int max_json_depth = 127;

class JsonPullReader {
public:
    explicit JsonPullReader(std::string_view text) : text_(text) {}

    // What the next value is: '[', '{', '"', a digit or '-' for numbers, 't', 'f', 'n'.
    pel_platform::Expected<char> peek_value();

    pel_platform::Status begin_array();
    // Before each element: true when one follows (the separating comma is consumed), false when
    // the array closed.
    pel_platform::Expected<bool> next_element();

    pel_platform::Status begin_object();
    // The next key (its colon consumed), or nothing when the object closed.
    pel_platform::Expected<std::optional<std::string>> next_key();

    pel_platform::Expected<std::string> read_string();
    // A non-negative integer no larger than `max`; fractions, exponents and signs are refused.
    pel_platform::Expected<uint64_t> read_unsigned(uint64_t max, std::string_view field);
    pel_platform::Status skip_value();

    // A record written as an array: exactly `count` values, each read by `read_field(index)`.
    pel_platform::Status read_fixed_array(int count,
                                          const std::function<pel_platform::Status(int)>& read_field);

    // Only white space may follow the top-level value.
    pel_platform::Status finish();

    // "<what> at line L column C" for the current position.
    std::string error_at(std::string_view what) const;

private:
    void skip_white_space();
    pel_platform::Status expect(char c);
    pel_platform::Status enter();
    pel_platform::Expected<bool> after_member(char close);

    std::string_view text_;
    size_t pos_ = 0;
    int depth_ = 0;
    // Per open container: whether its first member has been seen (bit per depth).
    bool first_[max_json_depth + 2] = {};
};

using pel_platform::append_json_string;

}  // namespace quillet_core
