// The argument `paths` of the commands that work through a list of paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.h"

namespace pel_app_lib {

// The JSON array of strings under `paths` in the command's argument object. The error is the
// command's whole answer: the shell's invalid-argument text for `paths`, whose reason is the
// missing-key text when the object lacks the key (or is no object) and the reader's message for
// a value of another shape.
pel_platform::Expected<std::vector<std::string>> read_paths_argument(const nlohmann::json& args,
                                                                     std::string_view command);

}  // namespace pel_app_lib
