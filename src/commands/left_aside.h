// The files left aside as the page shows them, looked at again when it asks: one back under its
// own name goes from the list, and one whose folder shows neither name may be let go by the user.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/expected.h"
#include "src/commands/deletions.h"

namespace pel_app_lib {

// The bound of a look at one volume, as the start's replay waits on one.
inline constexpr std::chrono::milliseconds kLeftAsideLookBound{10000};

// Looks at every listed file in its folder (`journal` tells what identifies its volume, where it
// holds the entry), moving nothing: a file whose aside name is free and whose own name is taken
// leaves the list; one seen aside is told so; one whose folder shows neither name is marked gone.
// A file that could not be looked at keeps what the list said. One volume waits at most `bound`.
void look_again_at_left_aside(LeftAsideFiles& files, const std::filesystem::path& journal,
                              std::chrono::milliseconds bound = kLeftAsideLookBound);

// Lets go of the listed file of `key` (left_aside_key): looked at once more, and only where its
// folder shows neither name it goes from the list and from the journal. Else refused, saying why.
pel_platform::Status dismiss_left_aside(LeftAsideFiles& files, const std::filesystem::path& journal,
                                        const std::string& key,
                                        std::chrono::milliseconds bound = kLeftAsideLookBound);

}  // namespace pel_app_lib
