// The installed program: every dialog is shown, and the window's setting decides the zoom.
#include "shell/build_variant.h"

namespace pel_shell {

std::optional<nlohmann::json> answer_without_dialog() { return std::nullopt; }

bool zoom_keys_always() { return false; }

}  // namespace pel_shell
