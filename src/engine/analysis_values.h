// An analysis's values in the small binary form of the decode workers' answers, which the
// analysis cache file keeps too.
#pragma once

#include "decode_workers/protocol.h"
#include "vh-photo-core/src/lib.h"

namespace pel_app_lib {

void put_analysis_values(pel_decode_workers::Writer& w, const vh_photo_core::PhotoAnalysisValues& v);
// A short or damaged input sets the reader's failure mark; the caller checks it.
void get_analysis_values(pel_decode_workers::Reader& r, vh_photo_core::PhotoAnalysisValues& v);

}  // namespace pel_app_lib
