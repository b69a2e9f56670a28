// The JSON companion of a binary cache file: one array of the records, each an object of the
// seven fields (the reader also takes an array of their values in field order). Written compact;
// read strictly, so a damaged companion fails instead of giving wrong records.
#pragma once

#include "platform/expected.h"
#include "quillet_core/src/common/cache/entries.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillet_core {

class FileSink;

// Compact JSON array of the records.
pel_platform::Expected<std::string> encode_json_cache(const EntriesByPath& entries);

// The strict reader of the JSON companion.
pel_platform::Expected<std::vector<ImagesEntry>> decode_json_cache(std::string_view text);

// The streaming form behind the cache files: every path is checked before the first byte is
// written; the caller flushes the sink.
pel_platform::Status write_json_cache(const EntriesByPath& entries, FileSink& sink);

}  // namespace quillet_core
