/*
 * Fills the set of paths the page may load and parses the parts of a local-file request: the
 * percent-encoded path, the Range header and the type by extension. NamedFiles is the only state:
 * add_from_json and add fill its set under its mutex, and contains checks a decoded path against
 * it, so a path is allowed only after an answer that names it has gone through add_from_json. The
 * other functions keep no state.
 */
#include "shell/local_files.h"

#include <charconv>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/ascii.h"
#include "platform/extension.h"
#include "src/commands/wire_format.h"

namespace pel_shell {
namespace {

// Walks arrays and objects at any depth. A "path" or "thumbUrl" key holding a non-empty string is
// added; the same key holding an array or object is searched further; numbers, booleans, null and
// empty strings add nothing.
void collect(const nlohmann::json& v, NamedFiles& out) {
    if (v.is_array()) {
        for (const auto& e : v) collect(e, out);
    } else if (v.is_object()) {
        for (const auto& [key, value] : v.items()) {
            if ((key == "path" || key == "thumbUrl") && value.is_string()) {
                if (!value.get_ref<const std::string&>().empty()) out.add(value.get<std::string>());
            } else if (value.is_structured()) {
                collect(value, out);
            }
        }
    }
}

std::optional<uint64_t> number(std::string_view s) {
    uint64_t v = 0;
    if (s.empty()) return std::nullopt;
    // from_chars takes decimal digits only: a sign, a space or a value past UINT64_MAX fails, and
    // trailing text such as "12a" fails the end check below.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

void NamedFiles::add_from_json(std::string_view json) {
    // Read as the page reads it: a name's bytes that are not UTF-8 come back as those bytes.
    auto v = pel_app_lib::parse_page_json(json);
    // A parse that comes back discarded adds nothing.
    if (!v.is_discarded()) collect(v, *this);
}

void NamedFiles::add(std::string path) {
    std::lock_guard lock(mutex_);
    // A set, so a path named twice is stored once.
    paths_.insert(std::move(path));
}

bool NamedFiles::contains(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return paths_.count(path) != 0;
}

RangeAnswer parse_range(std::string_view header, uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit)) return FullBody{};
    std::string_view spec = header.substr(kUnit.size());
    if (spec.find(',') != std::string_view::npos) return FullBody{};  // several ranges: send it all
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return FullBody{};
    const std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
    // For a 1000-byte file "bytes=-200" gives 800–999, "bytes=-2000" gives 0–999, and "bytes=-0"
    // or any suffix on an empty file is unsatisfiable.
    if (a.empty()) {  // the last N bytes
        auto n = number(b);
        if (!n) return FullBody{};
        if (*n == 0 || size == 0) return Unsatisfiable{};
        return ByteRange{*n >= size ? 0 : size - *n, size - 1};
    }
    auto first = number(a);
    if (!first) return FullBody{};
    // An open end reads as UINT64_MAX and is clamped below: for 1000 bytes "bytes=500-" gives
    // 500–999, "bytes=1000-" is unsatisfiable and "bytes=5-2" sends the whole file.
    std::optional<uint64_t> last = b.empty() ? std::optional<uint64_t>(UINT64_MAX) : number(b);
    if (!last || *last < *first) return FullBody{};
    if (*first >= size) return Unsatisfiable{};
    return ByteRange{*first, std::min(*last, size - 1)};
}

std::optional<std::string> local_file_of(std::string_view request_path, std::string_view prefix) {
    if (!request_path.starts_with(prefix)) return std::nullopt;
    std::string_view enc = request_path.substr(prefix.size());
    std::string out;
    for (size_t i = 0; i < enc.size(); ++i) {
        if (enc[i] != '%') {
            out += enc[i];
            continue;
        }
        // A '%' needs two more characters, so "%4" at the end is broken encoding.
        if (i + 2 >= enc.size()) return std::nullopt;
        const int h = pel_platform::ascii_hex_digit(enc[i + 1]), l = pel_platform::ascii_hex_digit(enc[i + 2]);
        if (h < 0 || l < 0) return std::nullopt;
        out += static_cast<char>(h * 16 + l);
        i += 2;
    }
    // A decoded NUL ("%00") would end the path early in any C call, and an empty path names
    // nothing; both are refused.
    if (out.empty() || out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

}  // namespace pel_shell

namespace pel_shell {

std::string_view local_file_content_type(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},      {"jpe", "image/jpeg"},       {"png", "image/png"},
        {"gif", "image/gif"},     {"bmp", "image/bmp"},        {"webp", "image/webp"},      {"tif", "image/tiff"},
        {"tiff", "image/tiff"},   {"avif", "image/avif"},      {"heic", "image/heic"},      {"heif", "image/heif"},
        {"mp4", "video/mp4"},     {"m4v", "video/mp4"},        {"mov", "video/quicktime"},  {"webm", "video/webm"},
        {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"}, {"wmv", "video/x-ms-wmv"}, {"flv", "video/x-flv"},
        {"mpg", "video/mpeg"},    {"mpeg", "video/mpeg"},      {"3gp", "video/3gpp"},       {"ogv", "video/ogg"},
        {"ts", "video/mp2t"},     {"mts", "video/mp2t"},       {"m2ts", "video/mp2t"},      {"vob", "video/mpeg"},
    };
    // The extension, as lower_extension returns it, is compared exactly with the table; no
    // extension, or one not listed, is served as opaque bytes.
    const auto ext = pel_platform::lower_extension(std::filesystem::path(path));
    if (!ext) return kOpaqueLocalFile;
    for (const auto& [known, type] : kTypes)
        if (known == *ext) return type;
    return kOpaqueLocalFile;
}

}  // namespace pel_shell
