// Hostile analysis cache files: the reader fails cleanly or gives entries that encode back to the
// same bytes; it never crashes, hangs or allocates much beyond the input.
#include "src/engine/analysis_cache.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = pel_app_lib::decode_analysis_cache(bytes);
    if (decoded && *decoded) {
        const std::string again = pel_app_lib::encode_analysis_cache(**decoded);
        // Booleans read as any non-zero byte, so only the second round must be exact.
        const auto back = pel_app_lib::decode_analysis_cache(again);
        if (!back || !*back || pel_app_lib::encode_analysis_cache(**back) != again) std::abort();
    }
    return 0;
}
