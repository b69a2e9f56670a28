// The process entry: the allocator's setting first, then the whole start-up, which does not return.
#include "platform/memory.h"
#include "shell/run.h"

int main(int argc, char** argv) {
    pel_platform::keep_freed_memory_for_reuse();
    pel_shell::run(argc, argv);
}
