// The decoded pixel buffer shared by the codecs, the photo library and the hasher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pel_imaging {

// The most bytes that one decoded image, or a file read whole to decode it, may take unless the
// caller says otherwise (512 MiB): what one huge or hostile file can cost a worker at most.
inline constexpr uint64_t kDefaultAllocationLimit = 512ull << 20;

// Ten pixel layouts, in this order. 16-bit samples are native-endian uint16_t, float samples
// native float; rows top first, packed without padding.
enum class PixelLayout : uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };

constexpr unsigned channel_count(PixelLayout l) {
    switch (l) {
        case PixelLayout::L8: case PixelLayout::L16: return 1;
        case PixelLayout::La8: case PixelLayout::La16: return 2;
        case PixelLayout::Rgb8: case PixelLayout::Rgb16: case PixelLayout::Rgb32F: return 3;
        default: return 4;
    }
}

constexpr unsigned bytes_per_sample(PixelLayout l) {
    switch (l) {
        case PixelLayout::L8: case PixelLayout::La8: case PixelLayout::Rgb8: case PixelLayout::Rgba8: return 1;
        case PixelLayout::Rgb32F: case PixelLayout::Rgba32F: return 4;
        default: return 2;
    }
}

constexpr unsigned bytes_per_pixel(PixelLayout l) { return channel_count(l) * bytes_per_sample(l); }

constexpr bool has_alpha(PixelLayout l) { return channel_count(l) == 2 || channel_count(l) == 4; }

// Leaves new elements uninitialised: decoders overwrite every byte, and zero-filling a
// 100 MB buffer first is measurable.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind { using other = DefaultInitAllocator<U>; };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }
};

using PixelBuffer = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb8;
    PixelBuffer data;  // width * height * bytes_per_pixel(layout) bytes

    size_t row_bytes() const { return size_t(width) * bytes_per_pixel(layout); }
    size_t byte_size() const { return row_bytes() * height; }
};

// 8-bit single-channel image: luminance and the working images of the measures.
struct GrayImage {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelBuffer pixels;  // width * height bytes, rows top first

    uint8_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

}  // namespace pel_imaging
