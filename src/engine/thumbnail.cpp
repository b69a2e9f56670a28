#include "src/engine/thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <bit>
#include <cmath>
#include <system_error>

#include "imaging/convert.h"
#include "imaging/jpeg_writer.h"
#include "imaging/resize.h"
#include "platform/files.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
namespace files = pel_platform::files;
using pel_platform::unexpected;
using MaybePath = std::optional<fs::path>;

constexpr int kThumbnailQuality = 75;

// Far above any thumbnail's size; a larger file in the folder is not ours to copy.
constexpr uint64_t kMaxSharedThumbnailBytes = uint64_t{4} << 20;

uint64_t load_le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

struct SipState {
    uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(uint64_t m) {
        v3 ^= m;
        round();  // one compression round
        v0 ^= m;
    }
};

// When a file's content was last written, in ns since 1970.
int64_t written_ns(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec; }

}  // namespace

uint64_t siphash_1_3(uint64_t k0, uint64_t k1, std::span<const uint8_t> bytes) {
    SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
               k1 ^ 0x7465646279746573ull};
    const size_t whole = bytes.size() / 8 * 8;
    for (size_t i = 0; i < whole; i += 8) s.compress(load_le64(bytes.data() + i));
    uint64_t last = uint64_t(bytes.size() & 0xFF) << 56;
    for (size_t i = whole; i < bytes.size(); ++i) last |= uint64_t(bytes[i]) << (8 * (i - whole));
    s.compress(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i) s.round();  // three finalisation rounds
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string thumbnail_name(const fs::path& photo_path, int64_t mtime_ms) {
    const std::string& text = photo_path.native();
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.reserve(text.size() + 13);
    bytes.push_back(0xFF);
    const uint64_t time = uint64_t(mtime_ms);
    for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(time >> (8 * i)));
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(kThumbnailSize >> (8 * i)));
    return fmt::format("{:016x}.jpg", siphash_1_3(0, 0, bytes));
}

ThumbnailSize thumbnail_size(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || std::max(width, height) <= kThumbnailSize) return {width, height};
    const double ratio = std::min(double(kThumbnailSize) / width, double(kThumbnailSize) / height);
    const auto side = [ratio](uint32_t s) { return std::max<uint32_t>(1, uint32_t(std::round(s * ratio))); };
    return {side(width), side(height)};
}

pel_imaging::Image make_thumbnail(const pel_imaging::Image& photo) {
    const ThumbnailSize size = thumbnail_size(photo.width, photo.height);
    // Nothing to convert (and to_rgb8 would copy from a null buffer).
    if (size.width == 0 || size.height == 0)
        return pel_imaging::Image{size.width, size.height, pel_imaging::PixelLayout::Rgb8, {}};
    // Reduced first, so that only the small image is converted.
    if (size.width == photo.width && size.height == photo.height) return pel_imaging::to_rgb8(photo);
    return pel_imaging::to_rgb8(pel_imaging::resize(photo, size.width, size.height, pel_imaging::Filter::Triangle));
}

pel_platform::Expected<std::vector<uint8_t>> encode_thumbnail(const pel_imaging::Image& thumbnail) {
    pel_imaging::JpegSettings settings;
    settings.quality = kThumbnailQuality;
    settings.subsample_chroma = false;
    settings.jfif_minor_version = 2;
    settings.frame_before_tables = true;
    return pel_imaging::encode_jpeg(thumbnail, settings);
}

bool ThumbnailCache::shows_photo_as_read(const fs::path& photo_path, const files::FileStat& read) const {
    // A change to the photo after this stat gets a ctime no earlier than the thumbnail's time
    // (file times come from a coarse clock: often the very same), which look_up takes for stale.
    const auto now = files::stat_path(photo_path, /*follow_links=*/true);
    if (!now || !files::same_file_version(read, *now)) return false;
    if (write_hook_) write_hook_(photo_path, WriteStep::BeforeName);
    return true;
}

pel_platform::Expected<bool> ThumbnailCache::store(const std::string& name, std::span<const uint8_t> jpeg,
                                                   const fs::path& photo_path, const files::FileStat& read) const {
    // A decode worker names files below the folder's descriptor only.
    const int dir_fd = folder_fd_ >= 0 ? folder_fd_ : AT_FDCWD;
    const fs::path folder = folder_fd_ >= 0 ? fs::path() : folder_;
    // Named and locked as every replacement is, so that a killed writer's file is known stale.
    auto created = files::create_replacement_temporary(dir_fd, folder, name, 0644);
    if (!created) return unexpected(std::move(created).error());
    const int fd = created->fd;
    const fs::path& temporary = created->path;
    const auto fail = [&](int error) -> pel_platform::Expected<bool> {
        files::abandon_replacement_temporary(dir_fd, fd, temporary);
        return unexpected(files::os_error_text(error));
    };
    size_t done = 0;
    while (done < jpeg.size()) {
        const ssize_t n = ::write(fd, jpeg.data() + done, jpeg.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    // The thumbnail's time is that of its last byte: a change to the photo after it has a ctime
    // no earlier, which makes the thumbnail stale; one before it must be seen here.
    if (!shows_photo_as_read(photo_path, read)) {
        files::abandon_replacement_temporary(dir_fd, fd, temporary);
        return false;
    }
    if (auto committed = files::commit_replacement_temporary(dir_fd, fd, temporary, folder / name); !committed)
        return unexpected(std::move(committed).error());
    return true;
}

ThumbnailCache::Named ThumbnailCache::look_up(const std::string& name, int64_t changed_ns) const {
    struct stat st {};
    const fs::path target = folder_ / name;
    const int rc = folder_fd_ >= 0 ? ::fstatat(folder_fd_, name.c_str(), &st, 0) : ::stat(target.c_str(), &st);
    if (rc != 0) return Named::Absent;
    // Only a regular file is ever replaced; anything else of that name stays as it is.
    if (!S_ISREG(st.st_mode)) return Named::Current;
    // Strictly later: a photo changed in the tick its thumbnail was written may have changed after.
    return written_ns(st) > changed_ns ? Named::Current : Named::Stale;
}

void ThumbnailCache::remove_stale_temporaries() const { pel_platform::files::remove_stale_temporaries(folder_); }

pel_platform::Expected<MaybePath> ThumbnailCache::thumbnail_for(const fs::path& photo_path, int64_t mtime_ms,
                                                               const files::FileStat& read,
                                                               const pel_imaging::Image& photo) const {
    const std::string name = thumbnail_name(photo_path, mtime_ms);
    fs::path target = folder_ / name;
    const Named named = look_up(name, read.ctime_ns);
    if (named == Named::Current) return MaybePath(std::move(target));
    if (write_hook_) write_hook_(photo_path, WriteStep::BeforeWrite);
    std::error_code ec;
    if (folder_fd_ < 0 && named == Named::Absent)
        if (fs::create_directories(folder_, ec); ec)
            return unexpected(fmt::format("cannot create the thumbnail folder: {}", ec.message()));
    const pel_imaging::Image small = make_thumbnail(photo);
    auto jpeg = encode_thumbnail(small);
    if (!jpeg) return unexpected(std::move(jpeg).error());
    // Two workers that make the same thumbnail at once both rename theirs into place; the
    // contents are the same.
    auto stored = store(name, *jpeg, photo_path, read);
    if (!stored) return unexpected(fmt::format("cannot write the thumbnail: {}", stored.error()));
    return *stored ? MaybePath(std::move(target)) : MaybePath();
}

pel_platform::Expected<MaybePath> ThumbnailCache::share_thumbnail(const fs::path& made, const fs::path& photo_path,
                                                                 int64_t mtime_ms, const files::FileStat& stat) const {
    const std::string name = thumbnail_name(photo_path, mtime_ms);
    fs::path target = folder_ / name;
    const Named named = look_up(name, stat.ctime_ns);
    if (named == Named::Current) return MaybePath(std::move(target));
    if (write_hook_) write_hook_(photo_path, WriteStep::BeforeWrite);
    // Thumbnails are never rewritten in place, so two names may share one file; a link carries
    // the made file's time, so it is made only where that time is current for this photo too,
    // and only while the photo is unchanged: a change after this shows as a later ctime.
    struct stat made_st {};
    if (folder_fd_ < 0 && named == Named::Absent && ::stat(made.c_str(), &made_st) == 0 &&
        written_ns(made_st) > stat.ctime_ns) {
        if (!shows_photo_as_read(photo_path, stat)) return MaybePath();
        if (::link(made.c_str(), target.c_str()) == 0 || errno == EEXIST) return MaybePath(std::move(target));
    }
    auto jpeg = files::read_file_bounded(made, kMaxSharedThumbnailBytes);
    if (!jpeg) return unexpected(fmt::format("cannot read the thumbnail: {}", jpeg.error()));
    auto stored = store(name, *jpeg, photo_path, stat);
    if (!stored) return unexpected(fmt::format("cannot write the thumbnail: {}", stored.error()));
    return *stored ? MaybePath(std::move(target)) : MaybePath();
}

std::optional<fs::path> ThumbnailCache::current_thumbnail(const fs::path& photo_path, int64_t mtime_ms,
                                                         int64_t changed_ns) const {
    const std::string name = thumbnail_name(photo_path, mtime_ms);
    if (look_up(name, changed_ns) != Named::Current) return std::nullopt;
    return folder_ / name;
}

}  // namespace pel_app_lib
