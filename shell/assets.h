// The page, embedded at build time: a table sorted by request path whose records hold one
// complete Brotli stream each, and the content-security hashes of its scripts. Built from the
// page's build folder (dist-web) or, when that is absent, from a one-page placeholder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pel_shell {

struct EmbeddedAsset {
    std::string_view path;               // as the page requests it, beginning with "/"
    std::span<const unsigned char> data;  // Brotli stream
};

std::span<const EmbeddedAsset> embedded_assets();

// "'sha256-<base64>'" of each decompressed script, in the table's order.
std::span<const std::string_view> script_hashes();

struct ResolvedAsset {
    std::string path;          // the table's path that answered
    std::string bytes;         // decompressed
    std::string content_type;  // from the extension of `path`
};

// The record that answers a request path of the page, with the fallbacks "<p>.html",
// "<p>/index.html" and "/index.html"; nullopt only when the table has no page at all.
std::optional<ResolvedAsset> resolve_asset(std::string_view request_path,
                                           std::span<const EmbeddedAsset> table = embedded_assets());

// The decompressed bytes of one Brotli stream, or nullopt when it is not one complete stream.
std::optional<std::string> decompress(std::span<const unsigned char> stream);

// The MIME type for a file name's extension ("application/octet-stream" when unknown).
std::string_view content_type_of(std::string_view path);

}  // namespace pel_shell
