// A start that ends before its window exists says why in a message box too: started from the
// menu, nobody reads its standard error.
#pragma once

#include <string>

namespace pel_shell {

// Shows `message` in a modal message box and returns once it is closed; returns at once where no
// window system can be reached.
void show_start_notice(const std::string& title, const std::string& message, int& argc, char**& argv);

}  // namespace pel_shell
