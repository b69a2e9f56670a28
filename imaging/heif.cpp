/*
 * Wraps libheif for the image codecs and the EXIF reader. Each entry point goes through open(),
 * which takes either a path or caller-owned bytes, builds a context over those bytes and finds the
 * primary image handle. decode() then checks the size, decodes to interleaved RGBA and copies the
 * plane into an Image. exif() instead extracts the first Exif metadata block and skips its leading
 * offset word. Failures come back as an Error that carries the Step that failed, plus libheif's
 * code and subcode when there is one.
 */
#include "imaging/heif.h"

#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <libheif/heif.h>

#include "imaging/codecs.h"
#include "platform/files.h"

namespace pel_imaging::heif {
namespace {

// Loads libheif's plugins once per process; never undone, like the decoders' own tables.
void init_once() {
    static std::once_flag once;
    // heif_init runs once under call_once even when several threads arrive together; no matching
    // deinit is called.
    std::call_once(once, [] { heif_init(nullptr); });
}

Error from(Step step, const heif_error& e) {
    // A null libheif message becomes "unknown error", so describe() always has text.
    return Error{step, e.message ? e.message : "unknown error", int(e.code), int(e.subcode)};
}

// Deleters that let unique_ptr release each libheif object exactly once on every return path.
struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;

// Declared first, so the bytes outlive the context that reads from them.
struct Opened {
    std::vector<uint8_t> file;
    // Members are destroyed in reverse order, so the primary handle is released before the context
    // is freed, and the context is freed before the file bytes go.
    Context context;
    Handle primary;
};

// Reads the container from a file or from bytes (kept alive by the caller) and finds the
// primary image. A file is read whole by the codecs' bounded reader, which opens without
// blocking and takes regular files only: libheif's own file reader would wait for ever on a
// FIFO.
Result<Opened> open(const std::filesystem::path* path, std::span<const uint8_t> bytes) {
    init_once();
    Opened o;
    // With a path, bytes is pointed at o.file. Moving the Opened out keeps the vector's heap
    // buffer, so the pointer libheif holds stays valid.
    if (path) {
        auto file = pel_platform::files::read_file_bounded(*path, kDefaultAllocationLimit);
        if (!file) return unexpected(Error{Step::ReadFile, std::move(file).error()});
        o.file = std::move(*file);
        bytes = o.file;
    }
    o.context.reset(heif_context_alloc());
    if (!o.context) return unexpected(Error{Step::Context, "out of memory"});
    // Without a copy, libheif reads from bytes in place, so memory callers must keep their span
    // alive until the Opened is gone.
    const heif_error read = heif_context_read_from_memory_without_copy(o.context.get(), bytes.data(), bytes.size(), nullptr);
    if (read.code != heif_error_Ok) return unexpected(from(Step::ReadFile, read));
    heif_image_handle* handle = nullptr;
    const heif_error primary = heif_context_get_primary_image_handle(o.context.get(), &handle);
    // A null handle is also treated as failure, even when libheif reports no error.
    if (primary.code != heif_error_Ok || !handle) return unexpected(from(Step::PrimaryImage, primary));
    o.primary.reset(handle);
    return o;
}

Result<Image> decode(const std::filesystem::path* path, std::span<const uint8_t> bytes, const SizeCheck& check) {
    auto opened = open(path, bytes);
    if (!opened) return unexpected(std::move(opened).error());
    heif_image_handle* h = opened->primary.get();
    const int w = heif_image_handle_get_width(h), ht = heif_image_handle_get_height(h);
    if (w < 0 || ht < 0) return unexpected(Error{Step::Size, "negative image size"});
    if (w == 0 || ht == 0) return unexpected(Error{Step::ZeroSize, "zero-sized image"});
    // The size check runs before decoding, so a refused size never costs a pixel buffer.
    if (check)
        if (auto refused = check(uint32_t(w), uint32_t(ht))) return unexpected(Error{Step::SizeRefused, *refused});

    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) return unexpected(Error{Step::Decode, "out of memory"});
    options->ignore_transformations = 1;  // the photo as the codec delivers it
    heif_image* raw = nullptr;
    const heif_error dec = heif_decode_image(h, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get());
    // raw is wrapped at once, so it is released even when decoding reports an error.
    std::unique_ptr<heif_image, ImageDeleter> decoded(raw);
    if (dec.code != heif_error_Ok || !decoded) return unexpected(from(Step::Decode, dec));

    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int pw = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int ph = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    // Each row needs 4 bytes per pixel; a stride below that cannot hold an RGBA row.
    if (!plane || pw <= 0 || ph <= 0 || stride < pw * 4)
        return unexpected(Error{Step::Pixels, "decoded image has no RGBA plane"});

    Image image;
    // The decoded plane's own size is used, not the handle's.
    image.width = uint32_t(pw);
    image.height = uint32_t(ph);
    image.layout = PixelLayout::Rgba8;
    image.data.resize(image.byte_size());  // allocated once, at its exact size
    const size_t row = image.row_bytes();
    // Rows are copied one at a time to drop the stride padding: with a width of 3 and a stride of
    // 16, 12 bytes are copied per row and 4 are skipped. Every byte of the uninitialised buffer is
    // written.
    for (int y = 0; y < ph; ++y) std::memcpy(image.data.data() + size_t(y) * row, plane + size_t(y) * size_t(stride), row);
    return image;
}

Result<std::vector<uint8_t>> exif(const std::filesystem::path* path, std::span<const uint8_t> bytes) {
    auto opened = open(path, bytes);
    if (!opened) return unexpected(std::move(opened).error());
    heif_image_handle* h = opened->primary.get();
    heif_item_id id = 0;
    // Only the first Exif item is fetched; having none is not an error and gives an empty block.
    if (heif_image_handle_get_list_of_metadata_block_IDs(h, "Exif", &id, 1) < 1) return std::vector<uint8_t>{};
    const size_t size = heif_image_handle_get_metadata_size(h, id);
    std::vector<uint8_t> block(size);
    const heif_error e = heif_image_handle_get_metadata(h, id, block.data());
    if (e.code != heif_error_Ok) return unexpected(from(Step::ReadFile, e));
    // The block begins with a big-endian offset from its end to the TIFF header.
    if (block.size() < 4) return std::vector<uint8_t>{};
    // skip is the four offset bytes plus the offset they hold: an offset of 6 gives a skip of 10,
    // and the block loses its first 10 bytes.
    const uint64_t skip = 4 + (uint64_t(block[0]) << 24 | uint64_t(block[1]) << 16 | uint64_t(block[2]) << 8 | block[3]);
    // An offset that reaches the end of the block gives an empty result rather than an error.
    if (skip >= block.size()) return std::vector<uint8_t>{};
    return std::vector<uint8_t>(block.begin() + ptrdiff_t(skip), block.end());
}

}  // namespace

bool Error::codec_missing() const {
    return code == heif_error_Unsupported_feature && subcode == heif_suberror_Unsupported_codec;
}

std::string Error::describe() const {
    // A code and subcode of zero mean the error came from this code, so only the message is
    // returned; code 5 with subcode 7 gives "message (code 5.7)".
    if (code == 0 && subcode == 0) return message;
    return fmt::format("{} (code {}.{})", message, code, subcode);
}

Result<Image> decode_primary_rgba(const std::filesystem::path& path, const SizeCheck& check_size) {
    // A path with an empty span; the memory variants below pass a null path with the caller's
    // bytes.
    return decode(&path, {}, check_size);
}

Result<Image> decode_primary_rgba_memory(std::span<const uint8_t> bytes, const SizeCheck& check_size) {
    return decode(nullptr, bytes, check_size);
}

Result<std::vector<uint8_t>> read_exif(const std::filesystem::path& path) { return exif(&path, {}); }

Result<std::vector<uint8_t>> read_exif_memory(std::span<const uint8_t> bytes) { return exif(nullptr, bytes); }

}  // namespace pel_imaging::heif
