#include "shell/context.h"

#include <array>
#include <cmath>

namespace pel_shell {
namespace {

// A blue rounded square with a white ring and dot: a lens over a photo.
std::array<uint8_t, kIconSize * kIconSize * 4> draw_icon() {
    std::array<uint8_t, kIconSize * kIconSize * 4> px{};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            uint8_t* p = &px[static_cast<size_t>((y * kIconSize + x) * 4)];
            const double cx = x + 0.5 - 16, cy = y + 0.5 - 16;
            const double corner = std::hypot(std::max(std::abs(cx) - 10, 0.0), std::max(std::abs(cy) - 10, 0.0));
            if (corner > 5.5) continue;  // transparent outside the rounded square
            const double r = std::hypot(cx, cy);
            const bool white = (r > 7 && r < 10) || r < 3;
            p[0] = white ? 255 : 37;
            p[1] = white ? 255 : 99;
            p[2] = white ? 255 : 235;
            p[3] = 255;
        }
    }
    return px;
}

const std::array<uint8_t, kIconSize * kIconSize * 4> kIcon = draw_icon();

}  // namespace

std::span<const uint8_t, kIconSize * kIconSize * 4> window_icon() { return kIcon; }

AppContext create_context() {
    AppContext context;
    context.icon = window_icon();
    context.assets = embedded_assets();
    context.script_hashes = script_hashes();
    context.grants = page_grants();
    return context;
}

}  // namespace pel_shell
