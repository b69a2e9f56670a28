// The page's local-file path, app://localhost/__asset/<percent-encoded path>: regular files only,
// by GET or HEAD with byte ranges, and only files that the back end has named to the page in
// this run (the paths and thumbnails of its scan records). Nothing else of the disk is served.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

namespace pel_shell {

// The files the page may load: filled from the scan answers and the "scan-group" events as they
// go to the page. Safe from any thread.
class NamedFiles {
public:
    // Every "path" and "thumbUrl" text in a record, a list of records or a result of groups.
    void add_from_json(std::string_view json);
    void add(std::string path);
    bool contains(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> paths_;
};

struct FullBody {};
struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
};
struct Unsatisfiable {};
using RangeAnswer = std::variant<FullBody, ByteRange, Unsatisfiable>;

// The answer to a "Range" header for a file of `size` bytes; one range of "bytes=" only: a
// header the server does not understand is ignored (the whole file), as HTTP allows.
RangeAnswer parse_range(std::string_view header, uint64_t size);

// The file path of a request path below `prefix` ("/__asset/"), percent-decoded; nullopt when
// the request is not below it or its encoding is broken.
std::optional<std::string> local_file_of(std::string_view request_path, std::string_view prefix);

// What a local file is served as: an image or video type by its extension, in any case, and
// otherwise bytes of no type. Never a document, a script or a style: the page must not be able
// to turn a file that a scan named into anything but a picture.
inline constexpr std::string_view kOpaqueLocalFile = "application/octet-stream";
std::string_view local_file_content_type(std::string_view path);

// The headers of every local-file answer: the type is the one given, and a document made of the
// file anyway would be sandboxed and load nothing.
inline constexpr std::string_view kLocalFileNoSniff = "nosniff";
inline constexpr std::string_view kLocalFilePolicy = "sandbox; default-src 'none'";

}  // namespace pel_shell
