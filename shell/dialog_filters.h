// The file dialogs' filters. The toolkit matches a filter's patterns with letter case, and
// cameras write "IMG_0001.JPG": each extension becomes a pattern that matches it in any case.
#pragma once

#include <string>
#include <string_view>

namespace pel_shell {

// "jpg" → "*.[jJ][pP][gG]"; a byte that the pattern syntax would read as a wildcard stands in
// brackets of its own, so that it matches only itself.
std::string extension_pattern(std::string_view extension);

}  // namespace pel_shell
