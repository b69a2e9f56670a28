// A path's display text: its bytes as UTF-8, every invalid sequence replaced by U+FFFD.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pel_platform {

// Replaces each maximal invalid subsequence by U+FFFD, as decoders of UTF-8 conventionally do.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

std::string path_text(const std::filesystem::path& path);

}  // namespace pel_platform
