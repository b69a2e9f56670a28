// The content-security policy of every page the shell serves: scripts only from the script files
// of the build (each by its full address, never the whole origin, whose local-file path serves
// what a scan named) and those with the build's hashes, nothing from a remote origin, pictures
// from the application and its local-file path.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/assets.h"

namespace pel_shell {

// `origin` without a trailing slash ("app://localhost").
std::string content_security_policy(std::string_view origin, std::span<const EmbeddedAsset> assets,
                                    std::span<const std::string_view> script_hashes);

}  // namespace pel_shell
