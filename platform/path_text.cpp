/*
 * Turns the path's native bytes into display text through utf8_lossy.
 */
#include "platform/path_text.h"

namespace pel_platform {

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace pel_platform
