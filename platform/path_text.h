// A path's display text: its bytes as UTF-8, every invalid sequence replaced by U+FFFD.
#pragma once

#include "platform/utf8.h"

#include <filesystem>
#include <string>

namespace pel_platform {

std::string path_text(const std::filesystem::path& path);

}  // namespace pel_platform
