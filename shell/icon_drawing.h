// The program's icon, drawn at any size: the window's 32 × 32 picture and the desktop theme's
// files come from this one drawing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pel_shell {

// A blue rounded square with a white ring and dot: a lens over a photo. 8-bit RGBA, rows top down.
inline std::vector<uint8_t> draw_icon(int size) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0);
    const double k = size / 32.0;  // the drawing is laid out on 32 × 32
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 4];
            const double cx = (x + 0.5) / k - 16, cy = (y + 0.5) / k - 16;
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

}  // namespace pel_shell
