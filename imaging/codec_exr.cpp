/*
 * Reads OpenEXR images from an in-memory byte span by handing a MemoryStream to the OpenEXR
 * library and turning any exception it throws into a codec error text. Both entry points open the
 * file the same way and use window_of to get the data window's origin and size. dimensions_exr
 * stops after the header. decode_exr maps the R, G, B (or lone Y) and A channels into a 32-bit
 * float image and reads every row.
 */
#include <cstring>
#include <exception>
#include <limits>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>

#include "imaging/codec_internal.h"

namespace pel_imaging::detail {
namespace {

class MemoryStream : public Imf::IStream {
public:
    explicit MemoryStream(Bytes b) : Imf::IStream("memory"), bytes_(b) {}
    bool read(char c[], int n) override {
        // A read past the end throws instead of returning false, so the library's catch path
        // reports truncation. The subtraction cannot wrap because seekg keeps pos_ at or below the
        // size.
        if (n < 0 || uint64_t(n) > bytes_.size() - pos_) throw std::runtime_error("file is truncated");
        // A zero-length read copies nothing, so an empty span's data pointer is never used.
        if (n == 0) return pos_ < bytes_.size();
        std::memcpy(c, bytes_.data() + pos_, size_t(n));
        pos_ += uint64_t(n);
        return pos_ < bytes_.size();
    }
    uint64_t tellg() override { return pos_; }
    // Clamping keeps the invariant pos_ <= size that read relies on.
    void seekg(uint64_t pos) override { pos_ = std::min<uint64_t>(pos, bytes_.size()); }

private:
    Bytes bytes_;
    uint64_t pos_ = 0;
};

struct Window {
    int x0, y0;
    uint32_t w, h;
};

Window window_of(const Imf::Header& header) {
    const auto& dw = header.dataWindow();
    // Widening to 64 bits keeps extreme corners from overflowing. For example, min.x 10 and max.x
    // 9 give w 0, which is rejected.
    const int64_t w = int64_t(dw.max.x) - dw.min.x + 1, h = int64_t(dw.max.y) - dw.min.y + 1;
    if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX) throw std::runtime_error("bad data window");
    return {dw.min.x, dw.min.y, uint32_t(w), uint32_t(h)};
}

}  // namespace

Expected<Size> dimensions_exr(Bytes b) {
    try {
        MemoryStream stream(b);
        Imf::InputFile file(stream, 0);
        const Window win = window_of(file.header());
        return Size{win.w, win.h};
    } catch (const std::exception& e) {
        return unexpected(codec_error("exr", e.what()));
    }
}

// RGB(A) or a luminance-only Y channel, converted to 32-bit float by the library.
Expected<Image> decode_exr(Bytes b, const DecodeOptions& options) {
    try {
        MemoryStream stream(b);
        Imf::InputFile file(stream, 0);
        const Window win = window_of(file.header());
        const Imf::ChannelList& channels = file.header().channels();
        const bool alpha = channels.findChannel("A") != nullptr;
        const bool luminance_only = !channels.findChannel("R") && !channels.findChannel("G") &&
                                    !channels.findChannel("B") && channels.findChannel("Y");
        const PixelLayout layout = alpha ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
        auto image = allocate_image("exr", win.w, win.h, layout, options);
        if (!image) return image;
        const size_t xs = bytes_per_pixel(layout), ys = xs * win.w;
        // The library addresses pixels by their data-window coordinates.
        char* base = reinterpret_cast<char*>(image->data.data()) - ptrdiff_t(win.x0) * ptrdiff_t(xs) -
                     ptrdiff_t(win.y0) * ptrdiff_t(ys);
        Imf::FrameBuffer fb;
        const char* names[] = {"R", "G", "B"};
        for (int c = 0; c < 3; ++c)
            fb.insert(luminance_only && c == 0 ? "Y" : names[c], Imf::Slice(Imf::FLOAT, base + c * 4, xs, ys, 1, 1, 0.0));
        if (alpha) fb.insert("A", Imf::Slice(Imf::FLOAT, base + 12, xs, ys, 1, 1, 1.0));
        file.setFrameBuffer(fb);
        file.readPixels(win.y0, win.y0 + int(win.h) - 1);
        if (luminance_only) {
            float* p = reinterpret_cast<float*>(image->data.data());
            const size_t step = channel_count(layout);
            // The Y value was read into the R slot, so it is copied into G and B to give grey.
            for (size_t i = 0, n = size_t(win.w) * win.h; i < n; ++i) p[i * step + 1] = p[i * step + 2] = p[i * step];
        }
        return image;
    } catch (const std::exception& e) {
        return unexpected(codec_error("exr", e.what()));
    }
}

}  // namespace pel_imaging::detail
