#include "src/commands/json_writer.h"

#include <charconv>
#include <cmath>

namespace pel_app_lib {

void append_json_double(double value, std::string& out) {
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
    char buffer[20];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_json_bool(bool value, std::string& out) { out += value ? "true" : "false"; }

}  // namespace pel_app_lib
