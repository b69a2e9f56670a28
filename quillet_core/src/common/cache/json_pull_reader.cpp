/*
 * A pull parser over one JSON text held in a string_view. The caller asks for each piece in turn
 * and the reader advances pos_, so the calls must follow the document's shape. begin_array or
 * begin_object opens a level, and next_element or next_key is called before each member until it
 * reports the end. Values are read with read_string, read_unsigned or read_fixed_array, or passed
 * over with skip_value. Each error carries the line and column of pos_, and finish checks that
 * only white space is left.
 */
#include "quillet_core/src/common/cache/json_pull_reader.h"

#include "platform/ascii.h"
#include "platform/utf8.h"

#include <charconv>

namespace quillet_core {

using pel_platform::Expected;
using pel_platform::Status;
using pel_platform::unexpected;

std::string JsonPullReader::error_at(std::string_view what) const {
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::string(what) + " at line " + std::to_string(line) + " column " +
           std::to_string(column);
}

void JsonPullReader::skip_white_space() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

// Does not consume the character, so the caller can choose how to read the value. Only characters
// that can begin a JSON value pass.
Expected<char> JsonPullReader::peek_value() {
    skip_white_space();
    if (pos_ >= text_.size()) return unexpected(error_at("EOF while parsing a value"));
    const char c = text_[pos_];
    if (c == '[' || c == '{' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
        c == 'f' || c == 'n') {
        return c;
    }
    return unexpected(error_at("expected value"));
}

Status JsonPullReader::expect(char c) {
    skip_white_space();
    if (pos_ >= text_.size()) return unexpected(error_at("EOF while parsing"));
    if (text_[pos_] != c) return unexpected(error_at(std::string("expected '") + c + "'"));
    ++pos_;
    return {};
}

// Each open level gets its own first-member flag in first_, indexed by depth_. Opening a level
// beyond max_json_depth fails before the flag is touched, and this also bounds skip_value's
// recursion.
Status JsonPullReader::enter() {
    if (depth_ >= max_json_depth) return unexpected(error_at("recursion limit exceeded"));
    ++depth_;
    first_[depth_] = true;
    return {};
}

Status JsonPullReader::begin_array() {
    if (auto s = expect('['); !s) return s;
    return enter();
}

Status JsonPullReader::begin_object() {
    if (auto s = expect('{'); !s) return s;
    return enter();
}

// Called before each member of an array or object. At the closing character it consumes it and
// leaves the level. The first member needs no comma, each later one must follow a comma, and a
// comma just before the close is refused. Example: for [1,2] it gives true, true, then false at
// the ]; for [1 2] the second call fails.
Expected<bool> JsonPullReader::after_member(char close) {
    skip_white_space();
    if (pos_ >= text_.size()) return unexpected(error_at("EOF while parsing a list or an object"));
    const char c = text_[pos_];
    if (c == close) {
        ++pos_;
        --depth_;
        return false;
    }
    if (first_[depth_]) {
        first_[depth_] = false;
        return true;
    }
    if (c != ',') return unexpected(error_at("expected ',' or the end of a list or an object"));
    ++pos_;
    skip_white_space();
    if (pos_ < text_.size() && text_[pos_] == close) return unexpected(error_at("trailing comma"));
    return true;
}

Expected<bool> JsonPullReader::next_element() { return after_member(']'); }

Expected<std::optional<std::string>> JsonPullReader::next_key() {
    auto more = after_member('}');
    if (!more) return unexpected(std::move(more).error());
    // End of the object is an empty optional, not an error.
    if (!*more) return std::optional<std::string>{};
    skip_white_space();
    if (pos_ >= text_.size() || text_[pos_] != '"') return unexpected(error_at("key must be a string"));
    auto key = read_string();
    if (!key) return unexpected(std::move(key).error());
    if (auto s = expect(':'); !s) return unexpected(s.error());
    return std::optional<std::string>(std::move(*key));
}

// Copies runs of plain bytes at once and handles escapes between runs. A run stops only at an
// ASCII quote, backslash or control byte, so a multi-byte character is never split and each run
// can be checked as UTF-8 by itself.
Expected<std::string> JsonPullReader::read_string() {
    skip_white_space();
    if (pos_ >= text_.size() || text_[pos_] != '"') return unexpected(error_at("expected a string"));
    ++pos_;
    std::string out;
    for (;;) {
        const size_t run_start = pos_;
        while (pos_ < text_.size()) {
            const auto u = static_cast<unsigned char>(text_[pos_]);
            if (u == '"' || u == '\\' || u < 0x20) break;
            ++pos_;
        }
        const std::string_view run = text_.substr(run_start, pos_ - run_start);
        if (!pel_platform::is_valid_utf8(run)) return unexpected(error_at("invalid UTF-8 in a string"));
        out.append(run);
        if (pos_ >= text_.size()) return unexpected(error_at("EOF while parsing a string"));
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c != '\\') return unexpected(error_at("control character in a string"));
        if (++pos_ >= text_.size()) return unexpected(error_at("EOF while parsing a string"));
        const char e = text_[pos_++];
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                const auto read_hex4 = [&](uint32_t& value) {
                    if (pos_ + 4 > text_.size()) return false;
                    value = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = pel_platform::ascii_hex_digit(text_[pos_ + i]);
                        if (h < 0) return false;
                        value = value * 16 + static_cast<uint32_t>(h);
                    }
                    pos_ += 4;
                    return true;
                };
                uint32_t cp = 0;
                if (!read_hex4(cp)) return unexpected(error_at("invalid escape"));
                if (cp >= 0xDC00 && cp <= 0xDFFF) return unexpected(error_at("lone surrogate"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low = 0;
                    if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                        return unexpected(error_at("lone surrogate"));
                    }
                    pos_ += 2;
                    if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                        return unexpected(error_at("lone surrogate"));
                    }
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                pel_platform::append_utf8(out, static_cast<char32_t>(cp));
                break;
            }
            default: return unexpected(error_at("invalid escape"));
        }
    }
}

// Accepts only plain unsigned integer text. A minus sign, leading zeros such as 007, a fraction or
// an exponent are each refused with a message naming field. from_chars catches values beyond
// uint64_t, and max bounds the rest.
Expected<uint64_t> JsonPullReader::read_unsigned(uint64_t max, std::string_view field) {
    skip_white_space();
    if (pos_ >= text_.size()) return unexpected(error_at("EOF while parsing a value"));
    if (text_[pos_] == '-') {
        return unexpected(error_at("negative number for \"" + std::string(field) + "\""));
    }
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    if (pos_ == start) {
        return unexpected(error_at("expected an integer for \"" + std::string(field) + "\""));
    }
    if (pos_ - start > 1 && text_[start] == '0') return unexpected(error_at("leading zero"));
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
        return unexpected(error_at("fraction for \"" + std::string(field) + "\""));
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    if (ec != std::errc() || end != text_.data() + pos_ || value > max) {
        return unexpected(error_at("number out of range for \"" + std::string(field) + "\""));
    }
    return value;
}

// Passes over one value without keeping it. Arrays and objects go through the same level
// bookkeeping, so their commas, keys and depth are checked as in any read.
Status JsonPullReader::skip_value() {
    auto kind = peek_value();
    if (!kind) return unexpected(std::move(kind).error());
    switch (*kind) {
        case '[': {
            if (auto s = begin_array(); !s) return s;
            for (;;) {
                auto more = next_element();
                if (!more) return unexpected(std::move(more).error());
                if (!*more) return {};
                if (auto s = skip_value(); !s) return s;
            }
        }
        case '{': {
            if (auto s = begin_object(); !s) return s;
            for (;;) {
                auto key = next_key();
                if (!key) return unexpected(std::move(key).error());
                if (!*key) return {};
                if (auto s = skip_value(); !s) return s;
            }
        }
        case '"': {
            auto text = read_string();
            if (!text) return unexpected(std::move(text).error());
            return {};
        }
        case 't':
        case 'f':
        case 'n': {
            // The word must appear in full; a value starting with t, f or n that is none of these
            // words is an error.
            for (std::string_view word : {"true", "false", "null"}) {
                if (text_.substr(pos_, word.size()) == word) {
                    pos_ += word.size();
                    return {};
                }
            }
            return unexpected(error_at("expected value"));
        }
        default: {
            // Any JSON number.
            if (text_[pos_] == '-') ++pos_;
            const size_t digits = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            if (pos_ == digits) return unexpected(error_at("invalid number"));
            // A fraction or an exponent must hold at least one digit, so 1. and 1e+ are refused.
            if (pos_ < text_.size() && text_[pos_] == '.') {
                const size_t fraction = ++pos_;
                while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
                if (pos_ == fraction) return unexpected(error_at("invalid number"));
            }
            if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
                ++pos_;
                if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
                const size_t exponent = pos_;
                while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
                if (pos_ == exponent) return unexpected(error_at("invalid number"));
            }
            return {};
        }
    }
}

// Reads an array of exactly count values and hands each index to read_field in order. An extra
// value fails before it is read, and too few values fail at the closing bracket. Example: with
// count 2, ["a"] gives "invalid length 1, expected 2 values".
Status JsonPullReader::read_fixed_array(int count, const std::function<Status(int)>& read_field) {
    if (auto s = begin_array(); !s) return s;
    for (int index = 0;; ++index) {
        auto more = next_element();
        if (!more) return unexpected(std::move(more).error());
        if (!*more) {
            if (index != count) {
                return unexpected(error_at("invalid length " + std::to_string(index) + ", expected " +
                                           std::to_string(count) + " values"));
            }
            return {};
        }
        if (index >= count) {
            return unexpected(error_at("invalid length, expected " + std::to_string(count) + " values"));
        }
        if (auto s = read_field(index); !s) return s;
    }
}

// Called after the top-level value: anything other than trailing white space is an error.
Status JsonPullReader::finish() {
    skip_white_space();
    if (pos_ != text_.size()) return unexpected(error_at("trailing characters"));
    return {};
}

}  // namespace quillet_core
