// The thumbnail cache: one small JPEG per photo path and modification time, in a folder that
// every scan shares. A thumbnail is made once and reused as it stands until the photo changes;
// stale ones are never cleaned (only the temporaries of interrupted writes are). A photo rewritten
// with its old time put back keeps the name, so a thumbnail is used only while it was written
// later than the photo's last change (its ctime, which no tool sets back); another one is
// replaced. That tells the right picture only if a thumbnail is never written after a change to
// bytes other than those it shows: one is given its name only when the photo, stat'ed again after
// the thumbnail's last byte was written, is still the version that was read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "platform/expected.h"
#include "platform/files.h"

namespace pel_app_lib {

// The longest side of a thumbnail, in pixels; also part of every thumbnail's name.
inline constexpr uint32_t kThumbnailSize = 320;

uint64_t siphash_1_3(uint64_t k0, uint64_t k1, std::span<const uint8_t> bytes);

// "{:016x}.jpg" of SipHash-1-3 with both keys 0 over the path's bytes, the byte 0xFF, mtime_ms
// (8 bytes, little-endian) and kThumbnailSize (4 bytes, little-endian). A path's bytes are its
// UTF-8 text when it has one; a name that is not valid UTF-8 is hashed as it stands, so that two
// such names never share a thumbnail through their common display text.
std::string thumbnail_name(const std::filesystem::path& photo_path, int64_t mtime_ms);

struct ThumbnailSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const ThumbnailSize&) const = default;
};

// The size that fits kThumbnailSize × kThumbnailSize keeping the aspect ratio, each side rounded
// to the nearest integer (halves up) and at least 1. A photo whose longer side already fits keeps
// its size: thumbnails are never enlarged. So does an empty one, which cannot be encoded.
ThumbnailSize thumbnail_size(uint32_t width, uint32_t height);

// The decoded photo reduced to thumbnail_size with the triangle filter, in 8-bit RGB (alpha
// dropped, deeper samples scaled to 8 bits).
pel_imaging::Image make_thumbnail(const pel_imaging::Image& photo);

// A thumbnail as its file holds it: baseline JFIF 1.02, quality 75, no chroma subsampling, the
// frame header ahead of the tables. An image with a zero side cannot be encoded.
pel_platform::Expected<std::vector<uint8_t>> encode_thumbnail(const pel_imaging::Image& thumbnail);

// The thumbnail folder as one scan uses it. Shared by the scan's workers; the only state is
// whether the scan has already been told that a thumbnail could not be stored.
class ThumbnailCache {
public:
    explicit ThumbnailCache(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // The same folder already open as `folder_fd` (not owned), which every read and write then
    // goes through by name: a decode worker may open nothing writable but below that descriptor.
    ThumbnailCache(std::filesystem::path folder, int folder_fd) : folder_(std::move(folder)), folder_fd_(folder_fd) {}
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // The path of the photo's thumbnail; `read` is the photo's stat (links followed) taken before
    // its bytes were read. A current file of that name, or a folder, is used unchanged; else the
    // folder is created with its parents and the thumbnail made from `photo` is written to a
    // temporary name in it and renamed into place, so that a failed or interrupted write never
    // leaves a partial thumbnail under the real name. None, and nothing written, when the photo
    // changed since `read`: the thumbnail would show bytes it no longer holds.
    pel_platform::Expected<std::optional<std::filesystem::path>> thumbnail_for(
        const std::filesystem::path& photo_path, int64_t mtime_ms, const pel_platform::files::FileStat& read,
        const pel_imaging::Image& photo) const;

    // The thumbnail of a photo with the same pixels as the one whose thumbnail is `made`: that
    // file's content under this photo's name (a second link to it where the folder allows and
    // `made` is current for this photo too, else a copy written as above). `stat` is the photo's,
    // taken when it was found to hold those pixels. A current file of that name, or a folder, is
    // used unchanged; none when the photo changed since `stat`, as above.
    pel_platform::Expected<std::optional<std::filesystem::path>> share_thumbnail(
        const std::filesystem::path& made, const std::filesystem::path& photo_path, int64_t mtime_ms,
        const pel_platform::files::FileStat& stat) const;

    // The photo's thumbnail when a current one is there; reads nothing but its stat.
    std::optional<std::filesystem::path> current_thumbnail(const std::filesystem::path& photo_path, int64_t mtime_ms,
                                                           int64_t changed_ns) const;

    // Removes the temporary files that writers killed on the way left in the folder; those of
    // writers still running stay. Once at the start of a scan.
    void remove_stale_temporaries() const;

    // True for the first caller only: a scan warns once that thumbnails could not be stored.
    bool first_store_failure() { return !store_failure_told_.exchange(true, std::memory_order_relaxed); }

    // Where a thumbnail's write has got to when the hook is called: the photo's bytes read and
    // nothing written yet, or the thumbnail written and the photo found unchanged, its name not
    // yet given.
    enum class WriteStep : uint8_t { BeforeWrite, BeforeName };
    // Called with the photo's path at each step (tests change the photo there). Set before the
    // cache is shared.
    using WriteHook = std::function<void(const std::filesystem::path& photo_path, WriteStep step)>;
    void set_write_hook(WriteHook hook) { write_hook_ = std::move(hook); }

private:
    enum class Named : uint8_t { Absent, Current, Stale };
    Named look_up(const std::string& name, int64_t changed_ns) const;
    // Whether the photo is still the version `read` describes, by a stat of it taken after the
    // thumbnail's last byte: any change from then on has a ctime no earlier than the thumbnail's
    // time, which makes it stale.
    bool shows_photo_as_read(const std::filesystem::path& photo_path, const pel_platform::files::FileStat& read) const;
    // Writes `jpeg` under `name` through a locked temporary; false, with nothing left, when the
    // photo changed since `read` by the time the bytes are written.
    pel_platform::Expected<bool> store(const std::string& name, std::span<const uint8_t> jpeg,
                                       const std::filesystem::path& photo_path,
                                       const pel_platform::files::FileStat& read) const;

    std::filesystem::path folder_;
    int folder_fd_ = -1;
    std::atomic<bool> store_failure_told_{false};
    WriteHook write_hook_;
};

}  // namespace pel_app_lib
