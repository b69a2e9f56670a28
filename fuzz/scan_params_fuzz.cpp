// The scan options reader over any JSON value: the bytes, when they parse, are read both as the
// command's whole argument object and as the value of its `params`. Every read must end in a
// value or a message; the message of a failed read is checked for its shell wrapping.
#include "src/commands/wire_format.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

void read_both_ways(const nlohmann::json& args) {
    auto params = pel_app_lib::deserialize_scan_params(args, "scan");
    if (!params && !params.error().starts_with("invalid args `params` for command `scan`: ")) std::abort();
    (void)pel_app_lib::read_scan_params(args);
    (void)pel_app_lib::read_file_scope(args);
    (void)pel_app_lib::read_text_list(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Nothing here may throw: the parse reports failure as a discarded value, and an exception
    // out of the reader would be a fault (it ends the run as a crash).
    auto value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return 0;
    read_both_ways(value);
    nlohmann::json args = nlohmann::json::object();
    args["params"] = std::move(value);
    read_both_ways(args);
    return 0;
}
