// The scan engine as the program runs it: the engine itself, with every file decoded by decode
// workers, so that a decoder that crashes, hangs or exhausts memory costs one file and never the
// program.
#pragma once

#include "src/commands/scan.h"
#include "src/engine/decode_roads.h"

namespace pel_app_lib {

// The engine whose analyses and similar-search hashes go to decode workers. The workers are
// started on first use and serve one thumbnail folder; a scan with another folder gets new ones.
ScanEngine worker_scan_engine(DecodeWorkerOptions options = {});

// The program's engine: worker_scan_engine with the worker beside the program, one for the
// process.
const ScanEngine& program_scan_engine();

}  // namespace pel_app_lib
