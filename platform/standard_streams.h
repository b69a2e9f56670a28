// The three standard descriptors, as a launcher may leave them. Started with standard output or
// error closed, the process would hand descriptor 1 or 2 to the first file it opens (the log, the
// instance lock), and what is written to standard output or by GLib to standard error would land
// in that file.
#pragma once

namespace pel_platform {

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed; one that cannot be opened stays
// closed and start-up goes on. Call first in main, before anything opens a file.
void fill_closed_standard_streams();

}  // namespace pel_platform
