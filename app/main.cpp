// The process entry: the standard descriptors filled, the allocator's setting, then the whole
// start-up, which does not return.
#include "platform/memory.h"
#include "platform/standard_streams.h"
#include "shell/run.h"

int main(int argc, char** argv) {
    pel_platform::fill_closed_standard_streams();
    pel_platform::keep_freed_memory_for_reuse();
    pel_shell::run(argc, argv);
}
