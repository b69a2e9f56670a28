// The file extensions of the similar-image tool: lower case, without the dot, image formats
// first, then camera RAW. HEIF, GIF and DNG are deliberately absent.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillet_core {

inline constexpr std::array<std::string_view, 37> tool_extensions = {
    "jpg", "jpeg", "png", "tiff", "tif", "tga", "ff",  "jif", "jfi", "bmp", "webp", "exr", "qoi",
    "jxl", "ari",  "cr3", "cr2",  "crw", "erf", "raf", "3fr", "kdc", "dcs", "dcr", "iiq", "mos",
    "mef", "mrw",  "nef", "nrw",  "orf", "rw2", "pef", "srw", "arw", "srf", "sr2",
};

// The extensions joined by ", " in their order, as the refusal text lists them.
std::string tool_extensions_text();

}  // namespace quillet_core
