// The two things in which the program the window cases drive differs from the installed one. The
// installed `pelisto` links shell/build_variant/installed.cpp, where neither differs; the
// `pelisto-under-test` beside it in the build tree, which is never installed or packaged, links
// shell/build_variant/under_test.cpp instead. Everything else is the same code.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace pel_shell {

// The answer of a file dialog given without showing the dialog (a path, a list of paths or null),
// or none: the dialog is shown.
std::optional<nlohmann::json> answer_without_dialog();

// The page zooms with Ctrl and the wheel, or Ctrl with + - 0, whatever the window's setting says.
bool zoom_keys_always();

}  // namespace pel_shell
