// Hostile cache files: the binary reader and the JSON companion reader must fail cleanly, never
// crash, hang or allocate much beyond the input; what the binary reader accepts must re-encode.
#include "quillet_core/src/common/cache/binary_format.h"
#include "quillet_core/src/common/cache/json_records.h"
#include "quillet_core/src/common/cache/cleaning.h"

#include "platform/path_text.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto binary = quillet_core::decode_binary_cache(bytes);
    if (binary) {
        quillet_core::EntriesByPath map;
        for (const auto& e : *binary) map.insert_or_assign(pel_platform::path_text(e.path), e);
        const auto again = quillet_core::encode_binary_cache(map);
        if (!again) std::abort();  // every accepted path is valid UTF-8
        const auto back = quillet_core::decode_binary_cache(*again);
        if (!back || back->size() != map.size()) std::abort();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto json = quillet_core::decode_json_cache(text);
    if (json) {
        quillet_core::EntriesByPath map;
        for (const auto& e : *json) {
            if (pel_platform::is_valid_utf8(e.path.native())) map.insert_or_assign(e.path.native(), e);
        }
        const auto written = quillet_core::encode_json_cache(map);
        if (!written || !quillet_core::decode_json_cache(*written)) std::abort();
    }
    (void)quillet_core::load_cleaning_timestamps(text);
    return 0;
}
