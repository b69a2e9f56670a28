// The application's start-up: the facilities in their order, the managed state, the command
// handler and the setup step; the context built on a thread of its own with an 8 MiB stack; then
// the shell and its event loop. Does not return: the process ends with the loop's status, 0 for a
// second start that handed over, 101 for a failed start.
#pragma once

namespace pel_shell {

[[noreturn]] void run(int argc, char** argv);

}  // namespace pel_shell
