#include "imaging/raw.h"

#include "platform/files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include <fmt/format.h>
#include <libraw/libraw.h>

#include "imaging/codecs.h"

namespace pel_imaging::raw {
namespace {

// Debian's LibRaw is built with OpenMP. Our callers are pool workers already, so LibRaw's
// parallel regions must not spawn a team per worker: the setting is per calling thread, and
// libgomp comes with libraw_r, so it is looked up rather than linked.
void single_threaded_openmp() {
    using SetThreads = void (*)(int);
    static const SetThreads set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (set) set(1);
}

Error crash(std::string_view what) { return Error{ErrorKind::Crash, fmt::format("LibRaw faulted: {}", what)}; }

// Fatal LibRaw codes are its internal faults (memory, I/O exceptions inside the library).
Error failure(ErrorKind kind, int code) {
    if (LIBRAW_FATAL_ERROR(code)) return Error{ErrorKind::Crash, error_text(code)};
    return Error{kind, error_text(code)};
}

// The whole file in memory, refused unread beyond the allocation limit. A mapping would fault
// (SIGBUS) as soon as another program shortens the file during a scan; a copy can only come out
// short, which LibRaw reports as damaged data.
Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path) {
    auto data = pel_platform::files::read_file_bounded(path, kDefaultAllocationLimit,
                                                         pel_platform::files::os_error_text(EINVAL));
    if (!data) return unexpected(Error{ErrorKind::Open, std::move(data).error()});
    return std::move(data).value();
}

}  // namespace

struct RawFile::State {
    std::vector<uint8_t> bytes;  // the file's content when opened by path
    const uint8_t* data = nullptr;
    size_t size = 0;
    LibRaw processor{LIBRAW_OPTIONS_NONE};
    bool thumb_tried = false;
};

std::string error_text(int code) { return libraw_strerror(code); }

uint16_t orientation_from_flip(int flip) {
    // Inverse of LibRaw's EXIF-to-flip table "50132467".
    static constexpr uint16_t kExif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kExif[flip] : 1;
}

RawFile::RawFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
RawFile::RawFile(RawFile&&) noexcept = default;
RawFile& RawFile::operator=(RawFile&&) noexcept = default;
RawFile::~RawFile() = default;

Result<RawFile> RawFile::open_memory(const uint8_t* data, size_t size) {
    single_threaded_openmp();
    try {
        auto state = std::make_unique<State>();
        state->data = data;
        state->size = size;
        if (size == 0) return unexpected(Error{ErrorKind::NoDecoder, "empty file"});
        // LibRaw's own cap on the sensor buffer is 2 GiB; a header may claim that much for a
        // file of a few bytes. The codecs' limit applies instead.
        state->processor.imgdata.params.max_raw_memory_mb = unsigned(kDefaultAllocationLimit >> 20);
        const int rc = state->processor.open_buffer(const_cast<uint8_t*>(data), size);
        if (rc != LIBRAW_SUCCESS) return unexpected(failure(ErrorKind::NoDecoder, rc));
        return RawFile(std::move(state));
    } catch (const std::exception& e) {
        return unexpected(crash(e.what()));
    } catch (...) {
        return unexpected(crash("unknown exception"));
    }
}

Result<RawFile> RawFile::open(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return unexpected(std::move(bytes).error());
    auto raw = open_memory(bytes->data(), bytes->size());
    // The vector's buffer does not move with it, so LibRaw's pointer stays valid.
    if (raw) raw->state_->bytes = std::move(*bytes);
    return raw;
}

Result<Metadata> RawFile::metadata() const {
    try {
        const libraw_data_t& d = state_->processor.imgdata;
        Metadata m;
        m.make.assign(d.idata.make, strnlen(d.idata.make, sizeof d.idata.make));
        m.model.assign(d.idata.model, strnlen(d.idata.model, sizeof d.idata.model));
        m.orientation = orientation_from_flip(d.sizes.flip);
        if (d.other.timestamp > 0) m.timestamp = int64_t(d.other.timestamp);
        auto positive = [](float v) { return v > 0.0f ? std::optional<float>(v) : std::nullopt; };
        m.iso = positive(d.other.iso_speed);
        m.shutter_seconds = positive(d.other.shutter);
        m.aperture = positive(d.other.aperture);
        m.focal_length_mm = positive(d.other.focal_len);
        const libraw_gps_info_t& g = d.other.parsed_gps;
        if (g.gpsparsed) {
            Gps gps;
            if (g.latref) gps.latitude_ref = g.latref;
            if (g.longref) gps.longitude_ref = g.longref;
            gps.latitude = std::array<float, 3>{g.latitude[0], g.latitude[1], g.latitude[2]};
            gps.longitude = std::array<float, 3>{g.longitude[0], g.longitude[1], g.longitude[2]};
            gps.altitude = g.altitude;
            m.gps = gps;
        }
        m.raw_width = d.sizes.iwidth;
        m.raw_height = d.sizes.iheight;
        return m;
    } catch (const std::exception& e) {
        return unexpected(crash(e.what()));
    }
}

namespace {

struct MemImage {
    libraw_processed_image_t* p = nullptr;
    ~MemImage() {
        if (p) LibRaw::dcraw_clear_mem(p);
    }
};

// A bitmap from dcraw_make_mem_*: 1 or 3 colours, 8 or 16 bits (16-bit samples are native).
Result<Image> bitmap_image(const libraw_processed_image_t& p, uint64_t limit) {
    using pel_imaging::PixelLayout;
    if ((p.colors != 1 && p.colors != 3) || (p.bits != 8 && p.bits != 16))
        return unexpected(Error{ErrorKind::Convert, fmt::format("unsupported bitmap: {} colours of {} bits", p.colors, p.bits)});
    Image image;
    image.width = p.width;
    image.height = p.height;
    image.layout = p.colors == 1 ? (p.bits == 8 ? PixelLayout::L8 : PixelLayout::L16)
                                 : (p.bits == 8 ? PixelLayout::Rgb8 : PixelLayout::Rgb16);
    const uint64_t n = image.byte_size();
    if (n > limit) return unexpected(Error{ErrorKind::Convert, allocation_limit_text(n, limit)});
    if (n == 0 || p.data_size < n) return unexpected(Error{ErrorKind::Convert, "bitmap is shorter than its size"});
    image.data.assign(p.data, p.data + n);
    return image;
}

}  // namespace

Result<Image> RawFile::embedded_image(uint64_t allocation_limit) {
    single_threaded_openmp();
    try {
        LibRaw& lr = state_->processor;
        state_->thumb_tried = true;
        if (lr.imgdata.thumbnail.tlength == 0 && lr.imgdata.thumbnail.twidth == 0)
            return unexpected(Error{ErrorKind::NoImage, "the file embeds no image"});
        int rc = lr.unpack_thumb();
        if (rc != LIBRAW_SUCCESS) return unexpected(failure(ErrorKind::NoImage, rc));
        MemImage mem;
        mem.p = lr.dcraw_make_mem_thumb(&rc);
        if (!mem.p) return unexpected(failure(ErrorKind::NoImage, rc));
        if (mem.p->type == LIBRAW_IMAGE_JPEG) {
            DecodeOptions options;
            options.allocation_limit = allocation_limit;
            auto image = decode_memory(std::span<const uint8_t>(mem.p->data, mem.p->data_size),
                                                ImageFormat::Jpeg, options);
            if (!image) return unexpected(Error{ErrorKind::NoImage, image.error()});
            return std::move(*image);
        }
        auto image = bitmap_image(*mem.p, allocation_limit);
        if (!image) return unexpected(Error{ErrorKind::NoImage, image.error().text});
        return image;
    } catch (const std::exception& e) {
        return unexpected(crash(e.what()));
    } catch (...) {
        return unexpected(crash("unknown exception"));
    }
}

Result<Image> RawFile::develop(bool sixteen_bit) {
    single_threaded_openmp();
    try {
        LibRaw& lr = state_->processor;
        if (state_->thumb_tried) {
            // A thumbnail unpack can leave the decoder's state unusable for the sensor data.
            lr.recycle();
            const int rc = lr.open_buffer(const_cast<uint8_t*>(state_->data), state_->size);
            if (rc != LIBRAW_SUCCESS) return unexpected(failure(ErrorKind::Unpack, rc));
            state_->thumb_tried = false;
        }
        lr.imgdata.params.user_flip = 0;
        lr.imgdata.params.output_bps = sixteen_bit ? 16 : 8;
        int rc = lr.unpack();
        if (rc != LIBRAW_SUCCESS) return unexpected(failure(ErrorKind::Unpack, rc));
        rc = lr.dcraw_process();
        if (rc != LIBRAW_SUCCESS) return unexpected(failure(ErrorKind::Process, rc));
        MemImage mem;
        mem.p = lr.dcraw_make_mem_image(&rc);
        if (!mem.p) return unexpected(failure(ErrorKind::Convert, rc));
        if (mem.p->type != LIBRAW_IMAGE_BITMAP) return unexpected(Error{ErrorKind::Convert, "development gave no bitmap"});
        return bitmap_image(*mem.p, UINT64_MAX);
    } catch (const std::bad_alloc&) {
        return unexpected(crash("out of memory"));
    } catch (const std::exception& e) {
        return unexpected(crash(e.what()));
    } catch (...) {
        return unexpected(crash("unknown exception"));
    }
}

}  // namespace pel_imaging::raw
