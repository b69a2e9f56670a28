#include "imaging/resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/resize_kernels.h"
#include "imaging/resize_levels.h"
#include "imaging/resize_samples.h"

namespace pel_imaging {

#if defined(__x86_64__)
constinit SimdDispatch detail::resize_simd{SimdLevel::Avx2, SimdLevel::Avx512};
#else
constinit SimdDispatch detail::resize_simd;
#endif

namespace detail {
namespace {
PEL_RESIZE_ROWS()
}  // namespace

const ResizeRows& plain_resize_rows() {
    static constexpr ResizeRows rows{accumulate_row, widen_u8, widen_u16, store_u8, store_u16,
                                     pull_u8_loop,   pull_u16, pull_f32,  horizontal};
    return rows;
}
}  // namespace detail

namespace {

using detail::kLanes;
using detail::load4;
using detail::hsum;
using detail::ResizeRows;
using detail::vf;
using detail::Weights;

Weights make_weights(uint32_t in, uint32_t out, Filter filter, size_t working_bytes) {
    Weights w;
    w.in = in, w.out = out, w.filter = filter;
    w.start.resize(out);
    w.count.resize(out);
    // A run is never longer than the kernel's reach on both sides, plus its rounding.
    const double support = filter == Filter::Triangle ? 1.0 : filter == Filter::CatmullRom ? 2.0 : 3.0;
    const double widest = filter == Filter::Nearest
                              ? 1.0
                              : std::min(double(in), std::ceil(2.0 * support * std::max(double(in) / out, 1.0)) + 3.0);
    w.stride = (size_t(widest) + kLanes - 1) / kLanes * kLanes;
    if (double(w.stride) * out * sizeof(float) <= double(working_bytes)) {
        w.w.assign(w.stride * out, 0.0f);
        bool fits = true;
        for (uint32_t i = 0; i < out && fits; ++i) {
            const detail::Contribution c = detail::contribution(i, in, out, filter);
            fits = c.weights.size() <= w.stride;  // always, by the bound above
            if (!fits) break;
            w.start[i] = c.start;
            w.count[i] = uint32_t(c.weights.size());
            std::copy(c.weights.begin(), c.weights.end(), w.w.begin() + ptrdiff_t(i * w.stride));
        }
        if (fits) return w;
        w.w = {};
    }
    w.streamed = true;
    w.sums.resize(out);
    for (uint32_t i = 0; i < out; ++i) {
        const detail::Span s = detail::span(i, in, out, filter);
        w.start[i] = s.start;
        w.count[i] = s.count;
        w.sums[i] = s.sum;
    }
    return w;
}

// Groups the output rows 0..rows-1 by an input row key(r): rows of input row y are
// rows[first[y] .. first[y + 1]), in ascending order.
template <class Key>
void bucket(size_t rows, uint32_t in_rows, Key key, std::vector<uint32_t>& first, std::vector<uint32_t>& sorted) {
    first.assign(size_t(in_rows) + 1, 0);
    for (size_t r = 0; r < rows; ++r) ++first[key(r) + 1];
    for (uint32_t y = 0; y < in_rows; ++y) first[y + 1] += first[y];
    sorted.resize(rows);
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t r = 0; r < rows; ++r) sorted[fill[key(r)]++] = uint32_t(r);
}

// The vertical axis as a stream over the input rows: each input row is added into the output
// rows that use it, and an output row is finished once its last input row is in. Only the rows
// in progress hold an accumulator (a slot), so a few rows are buffered instead of the image.
struct RowStream {
    struct Use {
        uint32_t slot;
        float weight;
    };
    std::vector<uint32_t> use_first;  // uses of input row y: uses[use_first[y] .. use_first[y + 1])
    std::vector<Use> uses;
    std::vector<uint32_t> starting_first, starting;  // output rows whose first input row is y
    std::vector<uint32_t> ending_first, ending;      // output rows whose last input row is y
    std::vector<uint32_t> slot_of;                   // per output row
    size_t slots = 0;
};

RowStream make_row_stream(const Weights& wy, uint32_t in_rows) {
    const size_t out_rows = wy.start.size();
    RowStream s;
    bucket(out_rows, in_rows, [&](size_t r) { return wy.start[r]; }, s.starting_first, s.starting);
    bucket(out_rows, in_rows, [&](size_t r) { return wy.start[r] + wy.count[r] - 1; }, s.ending_first, s.ending);
    s.slot_of.resize(out_rows);
    std::vector<uint32_t> free_slots;
    for (uint32_t y = 0; y < in_rows; ++y) {
        for (uint32_t k = s.starting_first[y]; k < s.starting_first[y + 1]; ++k) {
            if (free_slots.empty()) free_slots.push_back(uint32_t(s.slots++));
            s.slot_of[s.starting[k]] = free_slots.back();
            free_slots.pop_back();
        }
        for (uint32_t k = s.ending_first[y]; k < s.ending_first[y + 1]; ++k) free_slots.push_back(s.slot_of[s.ending[k]]);
    }
    s.use_first.assign(size_t(in_rows) + 1, 0);
    for (size_t r = 0; r < out_rows; ++r)
        for (uint32_t t = 0; t < wy.count[r]; ++t) ++s.use_first[wy.start[r] + t + 1];
    for (uint32_t y = 0; y < in_rows; ++y) s.use_first[y + 1] += s.use_first[y];
    s.uses.resize(s.use_first.back());
    std::vector<uint32_t> fill(s.use_first.begin(), s.use_first.end() - 1);
    for (size_t r = 0; r < out_rows; ++r)
        for (uint32_t t = 0; t < wy.count[r]; ++t)
            s.uses[fill[wy.start[r] + t]++] = RowStream::Use{s.slot_of[r], wy.at(r)[t]};
    return s;
}

const ResizeRows& rows_at(SimdLevel level) {
#if defined(__x86_64__)
    if (level == SimdLevel::Avx512) return detail::avx512_resize_rows();
    if (level == SimdLevel::Avx2) return detail::avx2_resize_rows();
#endif
    (void)level;
    return detail::plain_resize_rows();
}

// The row loops by sample type; float rows need no widening or rounding.
inline void widen(const ResizeRows& loops, const uint8_t* src, size_t n, float* dst) { loops.widen_u8(src, n, dst); }
inline void widen(const ResizeRows& loops, const uint16_t* src, size_t n, float* dst) { loops.widen_u16(src, n, dst); }
inline void widen(const ResizeRows&, const float* src, size_t n, float* dst) { std::copy_n(src, n, dst); }
inline void store_row(const ResizeRows& loops, const float* src, size_t n, uint8_t* dst) { loops.store_u8(src, n, dst); }
inline void store_row(const ResizeRows& loops, const float* src, size_t n, uint16_t* dst) { loops.store_u16(src, n, dst); }
inline void store_row(const ResizeRows&, const float* src, size_t n, float* dst) { std::copy_n(src, n, dst); }
inline void pull(const ResizeRows& loops, const uint8_t* src, size_t stride, const float* w, uint32_t count, size_t n,
                 float* dst, bool more = false) {
    loops.pull_u8(src, stride, w, count, n, dst, more);
}
inline void pull(const ResizeRows& loops, const uint16_t* src, size_t stride, const float* w, uint32_t count, size_t n,
                 float* dst, bool more = false) {
    loops.pull_u16(src, stride, w, count, n, dst, more);
}
inline void pull(const ResizeRows& loops, const float* src, size_t stride, const float* w, uint32_t count, size_t n,
                 float* dst, bool more = false) {
    loops.pull_f32(src, stride, w, count, n, dst, more);
}

// An input of interleaved samples whose rows lie `stride` samples apart: an image or a
// rectangle of one.
template <class S>
struct Plane {
    const S* data;
    size_t stride;
    uint32_t width, height;
    unsigned channels;
    const S* row(size_t y) const { return data + y * stride; }
};

// Taps of a run handled at once by the bounded paths: a multiple of the vector width, so that
// the horizontal pass's lanes see their taps in the same order as over a whole run.
constexpr uint32_t kTapChunk = 4096;

// The horizontal pass of one row over a source that hands out pieces of it: fetch(first, n, out)
// writes the row's samples first .. first + n - 1 to out, zeros past its end. The same sums as
// horizontal(), tap chunk by tap chunk, with weights from the table or computed.
template <class Fetch>
void horizontal_pieces(Fetch&& fetch, unsigned ch, const Weights& wx, uint32_t out_w, float* d, std::vector<float>& wbuf,
                       std::vector<float>& sbuf) {
    wbuf.resize(kTapChunk);
    sbuf.resize(size_t(kTapChunk) * ch + kLanes);
    for (uint32_t ox = 0; ox < out_w; ++ox) {
        const uint32_t start = wx.start[ox], count = wx.count[ox];
        vf acc = {};
        for (uint32_t t0 = 0; t0 < count; t0 += kTapChunk) {
            const uint32_t n = std::min(kTapChunk, count - t0);
            wx.fill(ox, t0, n, wbuf.data());
            if (ch == 1) {
                const uint32_t n4 = (n + kLanes - 1) / kLanes * kLanes;
                std::fill(wbuf.begin() + n, wbuf.begin() + n4, 0.0f);
                fetch(size_t(start) + t0, n4, sbuf.data());
                for (uint32_t t = 0; t < n4; t += kLanes) acc += load4(wbuf.data() + t) * load4(sbuf.data() + t);
            } else {
                fetch((size_t(start) + t0) * ch, size_t(n) * ch + kLanes, sbuf.data());
                for (uint32_t t = 0; t < n; ++t) acc += wbuf[t] * load4(sbuf.data() + size_t(t) * ch);
            }
        }
        if (ch == 1) {
            d[ox] = hsum(acc);
        } else {
            for (unsigned c = 0; c < ch; ++c) d[size_t(ox) * ch + c] = acc[c];
        }
    }
}

// Resampling within a bound on working memory, for sizes where the fast path's tables or rows
// would not fit in it: the same float operations in the same order as resize_plane's, so the
// same results, at the cost of computing weights and partial sums more than once.
template <class S>
void resize_plane_bounded(const ResizeRows& loops, const Plane<S>& in, S* dst, uint32_t ow, uint32_t oh, const Weights& wx,
                          const Weights& wy, bool vertical_first, size_t working_bytes) {
    const unsigned ch = in.channels;
    const uint32_t ih = in.height;
    const bool hx = in.width != ow, vy = ih != oh;
    const size_t in_len = size_t(in.width) * ch, out_len = size_t(ow) * ch;
    const size_t piece = std::max<size_t>(kTapChunk, working_bytes / 4 / sizeof(float));  // samples of one piece
    const bool whole_rows = in_len + kLanes <= piece;
    std::vector<float> wbuf(kTapChunk), sbuf, row(whole_rows ? in_len + kLanes : 0, 0.0f), reduced(out_len + kLanes, 0.0f);

    // Samples first .. first + n - 1 of input row y, zeros past its end.
    auto widened = [&](uint32_t y) {
        return [&, y](size_t first, size_t n, float* out) {
            const size_t k = first < in_len ? std::min(n, in_len - first) : 0;
            if (k) widen(loops, in.row(y) + first, k, out);
            std::fill(out + k, out + n, 0.0f);
        };
    };
    // The same samples of output row r's vertical sums, the taps chunk by chunk.
    auto pulled = [&](uint32_t r) {
        return [&, r](size_t first, size_t n, float* out) {
            const size_t k = first < in_len ? std::min(n, in_len - first) : 0;
            std::fill(out, out + n, 0.0f);
            if (!k) return;
            for (uint32_t t0 = 0; t0 < wy.count[r]; t0 += kTapChunk) {
                const uint32_t m = std::min(kTapChunk, wy.count[r] - t0);
                wy.fill(r, t0, m, wbuf.data());
                pull(loops, in.row(size_t(wy.start[r]) + t0) + first, in.stride, wbuf.data(), m, k, out, t0 > 0);
            }
        };
    };
    // One input row (or row of vertical sums) through the horizontal pass into reduced.
    std::vector<float> hw, hs;
    auto reduce = [&](auto&& fetch) {
        if (whole_rows) {
            fetch(0, in_len, row.data());
            if (!wx.streamed) return loops.horizontal(row.data(), ch, wx, ow, reduced.data());
            return horizontal_pieces([&](size_t first, size_t n, float* out) {
                const size_t k = first < in_len ? std::min(n, in_len - first) : 0;
                std::copy_n(row.data() + first, k, out);
                std::fill(out + k, out + n, 0.0f);
            }, ch, wx, ow, reduced.data(), hw, hs);
        }
        horizontal_pieces(fetch, ch, wx, ow, reduced.data(), hw, hs);
    };

    if (!vy || vertical_first) {
        for (uint32_t r = 0; r < oh; ++r) {
            S* out = dst + size_t(r) * out_len;
            if (hx) {
                if (vy) reduce(pulled(r));
                else reduce(widened(r));
                store_row(loops, reduced.data(), out_len, out);
                continue;
            }
            // Vertical only: the sums go straight out, a piece at a time.
            sbuf.resize(piece);
            for (size_t x0 = 0; x0 < in_len; x0 += piece) {
                const size_t n = std::min(piece, in_len - x0);
                pulled(r)(x0, n, sbuf.data());
                store_row(loops, sbuf.data(), n, out + x0);
            }
        }
        return;
    }

    // Horizontal pass first: output rows in bands, each input row that a band uses reduced once
    // per band and added into the band's rows in input order.
    const size_t band = std::clamp<size_t>(working_bytes / 4 / sizeof(float) / std::max<size_t>(out_len, 1), 1, 64);
    std::vector<float> acc(band * out_len);
    for (uint32_t r0 = 0; r0 < oh; r0 += uint32_t(band)) {
        const uint32_t r1 = uint32_t(std::min<size_t>(oh, r0 + band));
        uint32_t lo = UINT32_MAX, hi = 0;
        for (uint32_t r = r0; r < r1; ++r) lo = std::min(lo, wy.start[r]), hi = std::max(hi, wy.start[r] + wy.count[r]);
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (uint32_t y = lo; y < hi; ++y) {
            bool used = false;
            for (uint32_t r = r0; r < r1 && !used; ++r) used = y >= wy.start[r] && y - wy.start[r] < wy.count[r];
            if (!used) continue;
            reduce(widened(y));
            for (uint32_t r = r0; r < r1; ++r)
                if (y >= wy.start[r] && y - wy.start[r] < wy.count[r])
                    loops.accumulate(acc.data() + (r - r0) * out_len, reduced.data(), wy.weight(r, y - wy.start[r]), out_len);
        }
        for (uint32_t r = r0; r < r1; ++r) store_row(loops, acc.data() + (r - r0) * out_len, out_len, dst + size_t(r) * out_len);
    }
}

// Memory of the fast path's row stream, before it is built.
double row_stream_bytes(const Weights& wy, uint32_t in_rows, double taps) {
    return 16.0 * (double(in_rows) + 1) + 8.0 * taps + 12.0 * double(wy.start.size());
}

// Resamples the plane into dst (out_w x out_h, packed), row by row, so that only a few rows
// are ever buffered. With the vertical pass first, each output row sums its input rows and then
// goes through the horizontal pass; with the horizontal pass first, each input row is reduced
// and added into the output rows in progress. Either way every output sample sees the same
// float operations in the same order as with whole intermediate images. Axes or rows too large
// for the working memory take resize_plane_bounded, which keeps to the same operations.
template <class S>
void resize_plane(const ResizeRows& loops, const Plane<S>& in, S* dst, uint32_t ow, uint32_t oh, Filter filter,
                  size_t working_bytes) {
    const unsigned ch = in.channels;
    const uint32_t iw = in.width, ih = in.height;
    const bool hx = iw != ow, vy = ih != oh;
    const Weights wx = hx ? make_weights(iw, ow, filter, working_bytes) : Weights{};
    const Weights wy = vy ? make_weights(ih, oh, filter, working_bytes) : Weights{};
    // Pick the pass order that does fewer multiply-adds.
    const double tx = hx ? wx.taps() : 0.0, ty = vy ? wy.taps() : 0.0;
    const bool vertical_first = double(iw) * ty + double(oh) * tx <= double(ih) * tx + double(ow) * ty;

    const size_t in_len = size_t(iw) * ch, out_len = size_t(ow) * ch;
    // Rows fed to the horizontal pass carry zero padding for its vector reads, which end at
    // most three floats past the row.
    const size_t pad = kLanes;
    const bool bounded = wx.streamed || wy.streamed || double(in_len + pad) * sizeof(float) > double(working_bytes) ||
                         (vy && !vertical_first && row_stream_bytes(wy, ih, ty) > double(working_bytes));
    if (bounded) return resize_plane_bounded(loops, in, dst, ow, oh, wx, wy, vertical_first, working_bytes);
    std::vector<float> row(in_len + pad, 0.0f), reduced(out_len + kLanes, 0.0f);

    if (vy && vertical_first) {
        for (uint32_t r = 0; r < oh; ++r) {
            pull(loops, in.row(wy.start[r]), in.stride, wy.at(r), wy.count[r], in_len, row.data());
            const float* done = row.data();
            if (hx) {
                loops.horizontal(done, ch, wx, ow, reduced.data());
                done = reduced.data();
            }
            store_row(loops, done, out_len, dst + size_t(r) * out_len);
        }
        return;
    }

    if (!vy) {
        for (uint32_t y = 0; y < ih; ++y) {
            widen(loops, in.row(y), in_len, row.data());
            loops.horizontal(row.data(), ch, wx, ow, reduced.data());
            store_row(loops, reduced.data(), out_len, dst + size_t(y) * out_len);
        }
        return;
    }

    const RowStream stream = make_row_stream(wy, ih);
    const size_t acc_len = out_len;
    // Enlarging many times over keeps many output rows in progress at once.
    if (double(stream.slots) * double(acc_len) * sizeof(float) > double(working_bytes))
        return resize_plane_bounded(loops, in, dst, ow, oh, wx, wy, vertical_first, working_bytes);
    std::vector<float> acc(stream.slots * acc_len, 0.0f);
    for (uint32_t y = 0; y < ih; ++y) {
        if (stream.use_first[y] == stream.use_first[y + 1]) continue;
        for (uint32_t k = stream.starting_first[y]; k < stream.starting_first[y + 1]; ++k) {
            float* a = acc.data() + stream.slot_of[stream.starting[k]] * acc_len;
            std::fill(a, a + acc_len, 0.0f);
        }
        widen(loops, in.row(y), in_len, row.data());
        loops.horizontal(row.data(), ch, wx, ow, reduced.data());
        for (uint32_t u = stream.use_first[y]; u < stream.use_first[y + 1]; ++u)
            loops.accumulate(acc.data() + stream.uses[u].slot * acc_len, reduced.data(), stream.uses[u].weight, out_len);
        for (uint32_t k = stream.ending_first[y]; k < stream.ending_first[y + 1]; ++k) {
            const uint32_t r = stream.ending[k];
            store_row(loops, acc.data() + stream.slot_of[r] * acc_len, out_len, dst + size_t(r) * out_len);
        }
    }
}

template <class S>
Plane<S> plane_of(const Image& image) {
    const unsigned ch = channel_count(image.layout);
    return Plane<S>{reinterpret_cast<const S*>(image.data.data()), size_t(image.width) * ch, image.width,
                    image.height, ch};
}

}  // namespace

Image resize(const Image& image, uint32_t width, uint32_t height, Filter filter) {
    return detail::resize_within(image, width, height, filter, detail::kResizeWorkingBytes);
}

Image detail::resize_within(const Image& image, uint32_t width, uint32_t height, Filter filter, size_t working_bytes) {
    if (width == image.width && height == image.height) return image;
    const ResizeRows& loops = rows_at(detail::resize_simd.current());
    return detail::resample_into(image, width, height, [&](Image& out, auto sample) {
        using S = decltype(sample);
        resize_plane(loops, plane_of<S>(image), reinterpret_cast<S*>(out.data.data()), width, height, filter, working_bytes);
    });
}

GrayImage resize(const GrayImage& image, uint32_t width, uint32_t height, Filter filter) {
    return resize_region(image, Region{0, 0, image.width, image.height}, width, height, filter);
}

GrayImage resize_region(const GrayImage& image, Region region, uint32_t width, uint32_t height, Filter filter) {
    region.left = std::min(region.left, image.width);
    region.top = std::min(region.top, image.height);
    region.width = std::min(region.width, image.width - region.left);
    region.height = std::min(region.height, image.height - region.top);
    GrayImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height);
    const uint8_t* origin = image.pixels.data() + size_t(region.top) * image.width + region.left;
    if (width == region.width && height == region.height) {
        for (uint32_t y = 0; y < height; ++y)
            std::copy_n(origin + size_t(y) * image.width, width, out.pixels.data() + size_t(y) * width);
        return out;
    }
    if (out.pixels.empty()) return out;
    if (region.width == 0 || region.height == 0) {
        std::fill(out.pixels.begin(), out.pixels.end(), uint8_t(0));
        return out;
    }
    resize_plane(rows_at(detail::resize_simd.current()), Plane<uint8_t>{origin, image.width, region.width, region.height, 1},
                 out.pixels.data(), width, height, filter, detail::kResizeWorkingBytes);
    return out;
}

GrayImage box_shrink(const GrayImage& image, uint32_t max_side) {
    max_side = std::max(max_side, 1u);
    const auto box = [&](uint32_t n) { return n > max_side ? (n + max_side - 1) / max_side : 1u; };
    const uint32_t kx = box(image.width), ky = box(image.height);
    if (kx == 1 && ky == 1) return image;
    GrayImage out;
    out.width = (image.width + kx - 1) / kx;
    out.height = (image.height + ky - 1) / ky;
    out.pixels.resize(size_t(out.width) * out.height);
    std::vector<uint64_t> sums(out.width);
    for (uint32_t oy = 0; oy < out.height; ++oy) {
        const uint32_t y0 = oy * ky, y1 = uint32_t(std::min<uint64_t>(image.height, uint64_t(y0) + ky));
        std::fill(sums.begin(), sums.end(), 0);
        for (uint32_t y = y0; y < y1; ++y) {
            const uint8_t* row = image.pixels.data() + size_t(y) * image.width;
            if (kx == 1) {
                for (uint32_t x = 0; x < image.width; ++x) sums[x] += row[x];
                continue;
            }
            for (uint32_t ox = 0, x0 = 0; ox < out.width; ++ox, x0 += kx) {
                const uint32_t x1 = uint32_t(std::min<uint64_t>(image.width, uint64_t(x0) + kx));
                uint64_t s = 0;
                for (uint32_t x = x0; x < x1; ++x) s += row[x];
                sums[ox] += s;
            }
        }
        uint8_t* dst = out.pixels.data() + size_t(oy) * out.width;
        for (uint32_t ox = 0; ox < out.width; ++ox) {
            const uint64_t x0 = uint64_t(ox) * kx, n = (std::min<uint64_t>(image.width, x0 + kx) - x0) * (y1 - y0);
            dst[ox] = uint8_t((sums[ox] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace pel_imaging
