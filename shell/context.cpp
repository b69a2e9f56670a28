/*
 * Builds the application's fixed configuration: the window icon is drawn once into a fixed-size
 * pixel array at static initialisation, and create_context fills an AppContext with that icon and
 * the embedded assets, script hashes and page grants.
 */
#include "shell/context.h"

#include <algorithm>
#include <array>
#include <vector>

#include "shell/icon_drawing.h"

namespace pel_shell {
namespace {

// Drawn once. window_icon and every AppContext share this one array, so the span they hold stays
// valid for the whole run.
const std::array<uint8_t, kIconSize * kIconSize * 4> kIcon = [] {
    std::array<uint8_t, kIconSize * kIconSize * 4> px{};
    const std::vector<uint8_t> drawn = draw_icon(kIconSize);
    std::copy(drawn.begin(), drawn.end(), px.begin());
    return px;
}();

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
