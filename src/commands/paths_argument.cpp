/*
 * Reads the `paths` list from a command's JSON arguments, or gives the shell's invalid-argument
 * text.
 */
#include "src/commands/paths_argument.h"

#include <nlohmann/json.hpp>

#include "src/commands/arg_errors.h"
#include "src/commands/wire_format.h"

namespace pel_app_lib {

pel_platform::Expected<std::vector<std::string>> read_paths_argument(const nlohmann::json& args,
                                                                     std::string_view command) {
    constexpr std::string_view key = "paths";
    const auto missing = [&] {
        return pel_platform::unexpected(invalid_args_text(key, command, missing_key_reason(command, key)));
    };
    const auto* object = args.get_ptr<const nlohmann::json::object_t*>();
    // An argument that is not an object gets the same missing-key text as an object without
    // `paths`.
    if (object == nullptr) return missing();
    const auto found = object->find(key);
    if (found == object->end()) return missing();
    auto paths = read_text_list(found->second);
    // A value of the wrong shape carries the reader's own message as the reason.
    if (!paths) return pel_platform::unexpected(invalid_args_text(key, command, paths.error()));
    return paths;
}

}  // namespace pel_app_lib
