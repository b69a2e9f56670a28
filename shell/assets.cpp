/*
 * Serves the embedded page. A request path becomes a series of candidate paths, and each one is
 * looked up by binary search in the path-sorted table. The first hit is Brotli-decompressed and
 * given a MIME type from its extension. decompress drains the decoder through a fixed buffer until
 * one complete stream ends with no input left over; any other outcome yields nullopt.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "platform/log.h"

namespace pel_shell {
namespace {

constexpr std::string_view kTarget = "pel_shell::assets";

// The search relies on the table being sorted by path; lower_bound gives the first entry not less
// than the path asked for, so equality is checked afterwards.
const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view path) {
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    return it != table.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

std::optional<std::string> decompress(std::span<const unsigned char> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    size_t avail_in = stream.size();
    const uint8_t* next_in = stream.data();
    // Output is copied out of this buffer after each call, so a stream of any size decodes over
    // several passes.
    unsigned char buffer[64 * 1024];
    for (;;) {
        size_t avail_out = sizeof buffer;
        uint8_t* next_out = buffer;
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            // One complete stream and nothing after it.
            if (avail_in != 0) return std::nullopt;
            return out;
        }
        // The buffer filled before the stream ended, so the loop runs again with an emptied
        // buffer.
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // an error, or the stream ended before its last meta-block
    }
}

std::string_view content_type_of(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html"},        {".js", "text/javascript"},   {".mjs", "text/javascript"},
        {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},         {".ico", "image/x-icon"},     {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".webp", "image/webp"},      {".woff2", "font/woff2"},
        {".woff", "font/woff"},        {".txt", "text/plain"},       {".wasm", "application/wasm"},
    };
    // Only the extension of the last path segment counts: for "/a.b/c" the name is "c", which has
    // no dot, so the result is application/octet-stream.
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        for (const auto& [ext, type] : kTypes)
            if (name.substr(dot) == ext) return type;
    }
    return "application/octet-stream";
}

std::optional<ResolvedAsset> resolve_asset(std::string_view request_path, std::span<const EmbeddedAsset> table) {
    std::string_view rest = request_path;
    if (rest.starts_with('/')) rest.remove_prefix(1);
    std::string base(1, '/');
    base += rest.empty() ? std::string_view("index.html") : rest;
    // For "/docs" the candidates are "/docs", "/docs.html", "/docs/index.html", then
    // "/index.html"; an empty path or "/" starts from "/index.html".
    std::string candidates[] = {base, base, base, "/index.html"};
    candidates[1] += ".html";
    candidates[2] += "/index.html";
    for (size_t i = 0; i < std::size(candidates); ++i) {
        if (const EmbeddedAsset* hit = find(table, candidates[i])) {
            auto bytes = decompress(hit->data);
            // A record that is found but cannot be decompressed ends the search without trying the
            // later candidates.
            if (!bytes) return std::nullopt;
            return ResolvedAsset{candidates[i], std::move(*bytes), std::string(content_type_of(candidates[i]))};
        }
        if (i + 1 < std::size(candidates))
            PEL_LOG_DEBUG(kTarget, "asset not found: {}, trying {}", candidates[i], candidates[i + 1]);
    }
    return std::nullopt;
}

}  // namespace pel_shell
