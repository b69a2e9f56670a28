// The application's configuration, fixed at build time and built once at start-up: the package,
// the one window, the web view's security settings, the icon, the embedded page and the grants.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/assets.h"
#include "shell/grants.h"

namespace pel_shell {

inline constexpr std::string_view kProductName = "Pelisto";
inline constexpr std::string_view kVersion = "1.0.0";
// Names the application's own folders (log folder, data folder, web view data).
inline constexpr std::string_view kIdentifier = "com.tollbeck.pelisto";

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title{kProductName};
    int width = 1280;  // content area, logical pixels
    int height = 800;
    int min_width = 900;
    int min_height = 600;
    bool visible = false;  // shown by the setup step
    bool resizable = true;
    bool decorations = true;
    bool file_drop = true;
    bool zoom_hotkeys = false;  // neither the keyboard nor Ctrl with the wheel zooms
    bool private_browsing = false;
};

struct SecurityConfig {
    // The policy is built from the script hashes when the page is served (csp.h).
    bool content_security_policy = true;
    // Local files only under app://localhost/__asset/, and only those the back end named.
    std::string_view local_file_prefix = "/__asset/";
};

inline constexpr int kIconSize = 32;

// 32 × 32 pixels, 8-bit RGBA, rows top to bottom.
std::span<const uint8_t, kIconSize * kIconSize * 4> window_icon();

struct AppContext {
    std::string product_name{kProductName};
    std::string version{kVersion};
    std::string identifier{kIdentifier};
    WindowConfig window;
    SecurityConfig security;
    std::span<const uint8_t, kIconSize * kIconSize * 4> icon = window_icon();
    std::span<const EmbeddedAsset> assets;
    std::span<const std::string_view> script_hashes;
    std::span<const Grant> grants;
};

// Reads nothing from disk and cannot fail short of memory exhaustion.
AppContext create_context();

}  // namespace pel_shell
