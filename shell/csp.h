// The content-security policy of every page the shell serves: scripts only from the application
// and only those of the build (their hashes), nothing from a remote origin, pictures from the
// application and its local-file path.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pel_shell {

std::string content_security_policy(std::span<const std::string_view> script_hashes);

}  // namespace pel_shell
