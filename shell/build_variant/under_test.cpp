// The program the window cases drive, never installed: a test cannot click in the desktop's file
// chooser, so it gives the dialog's answer in the program's environment, and it turns the zoom on
// to prove that the input that would zoom reaches the view. The names keep the prefix that the
// package check looks for in the packaged programs, where this file must never be.
#include <cstdlib>

#include "shell/build_variant.h"

namespace pel_shell {

// PELISTO_TEST_DIALOG_ANSWER: the JSON of every dialog's answer; text that is no JSON answers null.
std::optional<nlohmann::json> answer_without_dialog() {
    const char* canned = std::getenv("PELISTO_TEST_DIALOG_ANSWER");
    if (canned == nullptr) return std::nullopt;
    nlohmann::json answer = nlohmann::json::parse(canned, nullptr, false);
    if (answer.is_discarded()) answer = nullptr;
    return answer;
}

bool zoom_keys_always() { return std::getenv("PELISTO_TEST_ZOOM_HOTKEYS") != nullptr; }

}  // namespace pel_shell
