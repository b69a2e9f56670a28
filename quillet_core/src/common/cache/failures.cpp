/*
 * Keeps the remembered load failures of a cache file in a small binary file beside it.
 * encode_failures and decode_failures convert between a FailuresByKey and bytes, using
 * append_varint for integers and a local Reader that decodes the same form. load_failures and
 * save_failures find the file through failure_file_path and read it with a size bound.
 * is_remembered_failure rebuilds the core's messages for the path and compares them with a failure
 * text.
 */
#include "quillet_core/src/common/cache/failures.h"

#include <limits>
#include <optional>
#include <utility>

#include "platform/files.h"
#include "platform/log.h"
#include "quillet_core/src/common/cache/binary_format.h"
#include "quillet_core/src/common/cache/entries.h"
#include "quillet_core/src/common/config_cache_path.h"
#include "quillet_core/src/localizer_core.h"

namespace quillet_core {
namespace {

using pel_platform::Expected;
using pel_platform::unexpected;

constexpr const char* kTarget = "quillet_core::common::cache";

// A damaged file cannot make the reader take more than this.
constexpr uint64_t kFailureFileLimit = uint64_t{64} << 20;

// Decodes a byte span by advancing at_. Every read gives nothing when the bytes run out, instead
// of reading past the end.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // A first byte up to 250 is the value itself. 251, 252 and 253 announce 2, 4 or 8
    // little-endian bytes, and 254 or 255 are invalid. Example: 251, 0x2C, 0x01 gives 0x012C =
    // 300.
    std::optional<uint64_t> varint() {
        if (at_ >= bytes_.size()) return std::nullopt;
        const uint8_t first = bytes_[at_++];
        if (first <= 250) return first;
        const size_t width = first == 251 ? 2 : first == 252 ? 4 : first == 253 ? 8 : 0;
        if (width == 0 || bytes_.size() - at_ < width) return std::nullopt;
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) value |= uint64_t{bytes_[at_ + i]} << (8 * i);
        at_ += width;
        return value;
    }

    std::optional<std::string> text() {
        const auto length = varint();
        // The length is checked against the bytes left before copying, so a damaged length cannot
        // read beyond the span.
        if (!length || *length > bytes_.size() - at_) return std::nullopt;
        std::string out(reinterpret_cast<const char*>(bytes_.data() + at_), size_t(*length));
        at_ += size_t(*length);
        return out;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

void append_text(std::vector<uint8_t>& out, std::string_view text) {
    append_varint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

std::optional<std::filesystem::path> failure_file_path(std::string_view cache_file_name) {
    const auto folders = get_config_cache_path();
    if (!folders) return std::nullopt;
    return folders->cache_folder / std::filesystem::path(failure_file_name(cache_file_name));
}

}  // namespace

std::string failure_file_name(std::string_view cache_file_name) {
    std::string name(cache_file_name);
    // Only a final ".bin" is removed: "cache_a.bin" and "cache_a" both give "cache_a.failed", and
    // "a.bin.x" gives "a.bin.x.failed".
    if (name.ends_with(".bin")) name.resize(name.size() - 4);
    return name + ".failed";
}

bool is_remembered_failure(std::string_view text, std::string_view path_text) {
    if (text == format_core_message("core_image_zero_dimensions", {{"path", path_text}})) return true;
    // The open-failed message built with an empty reason is the prefix, so whatever follows it in
    // text is the reason. A reason that is empty, carries an OS error or is the not-a-regular-file
    // text is not remembered.
    const std::string prefix = format_core_message("core_image_open_failed", {{"path", path_text}, {"reason", ""}});
    if (!text.starts_with(prefix)) return false;
    const std::string_view reason = text.substr(prefix.size());
    return !reason.empty() && reason.find("(os error ") == std::string_view::npos &&
           reason != pel_platform::files::kNotRegularFileText;
}

std::vector<uint8_t> encode_failures(const FailuresByKey& failures) {
    std::vector<uint8_t> out;
    append_varint(out, failures.size());
    for (const auto& [key, failure] : failures) {
        append_text(out, key);
        append_varint(out, failure.size);
        append_varint(out, failure.modified_date);
        append_text(out, failure.text);
    }
    return out;
}

Expected<FailuresByKey> decode_failures(std::span<const uint8_t> bytes) {
    Reader reader(bytes);
    const auto count = reader.varint();
    if (!count) return unexpected(std::string("no record count"));
    FailuresByKey failures;
    for (uint64_t i = 0; i < *count; ++i) {
        auto key = reader.text();
        // Each field is read only if the one before it was read, so a failure anywhere in the
        // record leaves text empty.
        const auto size = key ? reader.varint() : std::nullopt;
        const auto date = size ? reader.varint() : std::nullopt;
        auto text = date ? reader.text() : std::nullopt;
        if (!text) return unexpected("record " + std::to_string(i) + " is cut short or malformed");
        failures.insert_or_assign(std::move(*key), RememberedFailure{*size, *date, std::move(*text)});
    }
    return failures;
}

FailuresByKey load_failures(std::string_view cache_file_name) {
    const auto path = failure_file_path(cache_file_name);
    if (!path) return {};
    auto bytes = pel_platform::files::read_file_bounded(*path, kFailureFileLimit);
    if (!bytes) return {};
    auto failures = decode_failures(*bytes);
    if (!failures) {
        PEL_LOG_DEBUG(kTarget, "Ignoring the remembered failures of {}: {}", cache_file_name, failures.error());
        return {};
    }
    return std::move(*failures);
}

void save_failures(std::string_view cache_file_name, const FailuresByKey& failures) {
    const auto path = failure_file_path(cache_file_name);
    if (!path) return;
    const std::vector<uint8_t> encoded = encode_failures(failures);
    auto stored = pel_platform::files::read_file_bounded(*path, kFailureFileLimit);
    // Nothing is written when the file already holds exactly these bytes, or when it cannot be
    // read and the set is empty. An empty set over a different existing file is still written, as
    // a lone zero count.
    if (stored ? *stored == encoded : failures.empty()) return;
    if (auto written = pel_platform::files::replace_file(*path, encoded); !written)
        PEL_LOG_DEBUG(kTarget, "Failed to save the remembered failures of {}: {}", cache_file_name, written.error());
}

}  // namespace quillet_core
