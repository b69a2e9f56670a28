/*
 * Appends numbers and booleans as JSON text through std::to_chars, which writes a
 * locale-independent form without a terminator, so each piece is appended up to its end pointer.
 */
#include "src/commands/json_writer.h"

#include <charconv>
#include <cmath>

namespace pel_app_lib {

void append_json_double(double value, std::string& out) {
    // NaN and the infinities have no JSON form, so they are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];  // the longest shortest form of a double has 24 characters
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_json_uint(uint64_t value, std::string& out) {
    char buffer[20];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_json_int(int64_t value, std::string& out) {
    // Twenty characters fit the widest value either way: the 20 digits of the largest uint64_t, or
    // the sign and 19 digits of the smallest int64_t.
    char buffer[20];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_json_bool(bool value, std::string& out) { out += value ? "true" : "false"; }

void append_json_strings(const std::vector<std::string>& texts, std::string& out) {
    out.push_back('[');
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json_string(texts[i], out);
    }
    out.push_back(']');
}

}  // namespace pel_app_lib
