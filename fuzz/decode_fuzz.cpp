// Any bytes through every decoder: the first byte picks the decoder, the rest is the file.
// Success or one error text; never a crash, a hang or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/codecs.h"
#include "imaging/heif.h"
#include "imaging/raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pel_imaging;
    if (size < 1) return 0;
    const std::span<const uint8_t> file(data + 1, size - 1);
    constexpr unsigned kCodecs = unsigned(ImageFormat::Farbfeld) + 1;
    const unsigned pick = data[0] % (kCodecs + 2);
    DecodeOptions options;
    options.allocation_limit = 64u << 20;  // keeps the fuzzer's memory in bounds
    if (pick < kCodecs) {
        const auto format = ImageFormat(pick);
        (void)read_dimensions_memory(file, format);
        (void)decode_memory(file, format, options);
        (void)format_from_signature(file);
    } else if (pick == kCodecs) {
        (void)heif::decode_primary_rgba_memory(file, [](uint32_t w, uint32_t h) -> std::optional<std::string> {
            if (uint64_t(w) * h > (16u << 20)) return "too large";
            return std::nullopt;
        });
        (void)heif::read_exif_memory(file);
    } else {
        auto raw = raw::RawFile::open_memory(file.data(), file.size());
        if (raw) {
            (void)raw->metadata();
            (void)raw->embedded_image(options.allocation_limit);
        }
    }
    return 0;
}
