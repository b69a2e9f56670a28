/*
 * Renders and writes the synthetic photo set, drawing every size, scene parameter and noise value
 * from a seeded mixer keyed on the photo's index or scene, so output depends only on those
 * numbers. corpus_photo_size and synthetic_photo each build their own Rng. synthetic_photo draws
 * all random parameters up front, then renders rows in parallel, each row's noise seeded from the
 * scene and row number. write_corpus ties these together: it renders and encodes each missing
 * photo on its own task and collects errors per index.
 */
#include "test_support/corpus.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include "imaging/jpeg_writer.h"

namespace pel_test {
namespace {

// Scrambles a 64-bit value so that neighbouring inputs such as indexes 0, 1 and 2 give unrelated
// outputs. It serves both as the generator's step and as the seed of each row's noise.
uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A deterministic generator whose state is advanced by mix64 on each draw, so the sequence depends
// only on the seed. Each use in this file builds its own instance.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(mix64(seed)) {}
    uint64_t next() { return state_ = mix64(state_); }
    // Keeps the top 53 bits, the precision of a double, giving a value in [0, 1).
    double uniform() { return double(next() >> 11) / double(1ull << 53); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Modulo of a 64-bit draw; n must be non-zero.
    uint32_t below(uint32_t n) { return uint32_t(next() % n); }

private:
    uint64_t state_;
};

}  // namespace

CorpusSize corpus_photo_size(uint32_t index) {
    Rng rng(index * 7919ull + 17);
    static constexpr double kAspects[] = {4.0 / 3.0, 3.0 / 2.0, 16.0 / 9.0, 1.0};
    const double aspect = kAspects[rng.below(4)];
    const double pixels = rng.uniform(2e6, 12e6);
    // Width comes from area and aspect, rounded down to a multiple of 16. For example, 6e6 pixels
    // at 4:3 gives sqrt(8e6) = 2828, so 2816; the height is then 2816 / (4/3) = 2112, already a
    // multiple of 16.
    uint32_t w = uint32_t(std::sqrt(pixels * aspect)) & ~15u;
    uint32_t h = uint32_t(double(w) / aspect) & ~15u;
    // One draw in four turns the photo to portrait.
    if (rng.below(4) == 0) std::swap(w, h);
    return {w, h};
}

pel_imaging::Image synthetic_photo(uint32_t scene, uint32_t width, uint32_t height) {
    using pel_imaging::Image;
    using pel_imaging::PixelLayout;
    // Every parameter is drawn here, before the parallel loop, in a fixed order. Adding or
    // reordering a draw changes every scene.
    Rng rng(scene * 104729ull + 3);
    Image img;
    img.width = width;
    img.height = height;
    img.layout = PixelLayout::Rgb8;
    img.data.resize(size_t(width) * height * 3);

    struct Colour { float r, g, b; };
    auto colour = [&] { return Colour{float(rng.uniform(20, 235)), float(rng.uniform(20, 235)), float(rng.uniform(20, 235))}; };
    const Colour c0 = colour(), c1 = colour();
    const double angle = rng.uniform(0, 6.283185307);
    const float gx = float(std::cos(angle)), gy = float(std::sin(angle));
    const float wave_f = float(rng.uniform(1.0, 4.0)), wave_a = float(rng.uniform(5, 25));

    struct Shape {
        int kind;  // 0 ellipse, 1 rectangle
        float cx, cy, rx, ry, soft;
        Colour c;
        float stripe_f, stripe_a, stripe_angle;
    };
    // Draws 6 to 13 shapes; later shapes are painted over earlier ones.
    std::vector<Shape> shapes(6 + rng.below(8));
    for (Shape& s : shapes) {
        s.kind = int(rng.below(2));
        s.cx = float(rng.uniform(0.05, 0.95));
        s.cy = float(rng.uniform(0.05, 0.95));
        s.rx = float(rng.uniform(0.04, 0.3));
        s.ry = float(rng.uniform(0.04, 0.3));
        s.soft = float(rng.uniform(0.002, 0.03));
        s.c = colour();
        s.stripe_f = float(rng.uniform(20, 120));
        // Half of the shapes get no stripe texture.
        s.stripe_a = rng.below(2) ? float(rng.uniform(5, 30)) : 0.0f;
        s.stripe_angle = float(rng.uniform(0, 3.14159));
    }
    const float noise = float(rng.uniform(2, 7));
    const float inv_w = 1.0f / float(width), inv_h = 1.0f / float(height);

    // Rows are independent: each task only reads the shared scene values and writes its own row of
    // img.data, so the image does not depend on scheduling.
    tbb::parallel_for(uint32_t(0), height, [&](uint32_t y) {
        uint8_t* row = img.data.data() + size_t(y) * width * 3;
        const float v = (float(y) + 0.5f) * inv_h;
        // Colours accumulate in float for the row and are rounded to bytes only after noise is
        // added.
        std::vector<float> rgb(size_t(width) * 3);
        for (uint32_t x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) * inv_w;
            // Projects the pixel's offset from the frame centre onto the gradient direction,
            // scaled by 0.7 and clamped, so the two colours blend across the frame.
            const float t = std::clamp(0.5f + 0.7f * ((u - 0.5f) * gx + (v - 0.5f) * gy), 0.0f, 1.0f);
            const float wave = wave_a * std::sin(wave_f * 6.2831853f * (u + 0.3f * v));
            rgb[x * 3 + 0] = c0.r + (c1.r - c0.r) * t + wave;
            rgb[x * 3 + 1] = c0.g + (c1.g - c0.g) * t + wave;
            rgb[x * 3 + 2] = c0.b + (c1.b - c0.b) * t + wave;
        }
        for (const Shape& s : shapes) {
            // Rows outside the shape's vertical extent plus its soft edge are skipped, and x0..x1
            // limits the scan to its horizontal extent.
            if (std::abs(v - s.cy) > s.ry + s.soft) continue;
            const float ca = std::cos(s.stripe_angle), sa = std::sin(s.stripe_angle);
            const uint32_t x0 = uint32_t(std::max(0.0f, (s.cx - s.rx - s.soft) * float(width)));
            const uint32_t x1 = uint32_t(std::min(float(width), (s.cx + s.rx + s.soft) * float(width) + 1));
            for (uint32_t x = x0; x < x1; ++x) {
                const float u = (float(x) + 0.5f) * inv_w;
                const float dx = (u - s.cx) / s.rx, dy = (v - s.cy) / s.ry;
                // Signed distance in normalised units, negative inside.
                const float d = s.kind == 0 ? (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(s.rx, s.ry)
                                            : std::max(std::abs(u - s.cx) - s.rx, std::abs(v - s.cy) - s.ry);
                // Coverage is 0.5 exactly on the edge, 1 once d reaches -soft/2 and 0 at +soft/2,
                // so the edge blends over one soft width.
                const float a = std::clamp(0.5f - d / s.soft, 0.0f, 1.0f);
                if (a <= 0.0f) continue;
                const float stripe = s.stripe_a * std::sin(s.stripe_f * (u * ca + v * sa));
                float* p = &rgb[x * 3];
                // Moves each channel toward the shape's colour plus stripe, in proportion to
                // coverage.
                p[0] += a * (s.c.r + stripe - p[0]);
                p[1] += a * (s.c.g + stripe - p[1]);
                p[2] += a * (s.c.b + stripe - p[2]);
            }
        }
        // The seed depends only on scene and row, so the noise is reproducible whichever thread
        // renders the row.
        uint64_t h = mix64(scene * 0x100000001ull + y);
        for (uint32_t x = 0; x < width; ++x) {
            // Each uniform byte has a standard deviation of about 73.9, so a sum of four has about
            // 147.8. Dividing by 147 gives n a spread of roughly one, and noise sets its amplitude
            // in levels.
            h = mix64(h);
            // Sum of four uniform bytes: roughly Gaussian, centred on 0.
            const float n = (float((h & 0xff) + ((h >> 8) & 0xff) + ((h >> 16) & 0xff) + ((h >> 24) & 0xff)) - 510.0f) / 147.0f;
            // The + 0.5 rounds to nearest, since the conversion to uint8_t truncates.
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = uint8_t(std::clamp(rgb[x * 3 + c] + noise * n, 0.0f, 255.0f) + 0.5f);
        }
    });
    return img;
}

std::filesystem::path corpus_photo_path(const std::filesystem::path& folder, uint32_t index) {
    char name[32];
    // %04u pads to four digits; indexes of 10000 and above simply give longer names.
    std::snprintf(name, sizeof name, "photo_%04u.jpg", index);
    return folder / name;
}

pel_platform::Expected<std::vector<std::filesystem::path>> write_corpus(
    const std::filesystem::path& folder, uint32_t count, int quality) {
    std::error_code ec;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(folder, ec);
    if (ec) return pel_platform::unexpected("cannot create " + folder.string() + ": " + ec.message());
    std::vector<std::filesystem::path> paths(count);
    std::vector<std::string> errors(count);
    // Each task writes only its own slots of paths and errors, so no locking is needed.
    tbb::parallel_for(uint32_t(0), count, [&](uint32_t i) {
        paths[i] = corpus_photo_path(folder, i);
        std::error_code exists_ec;
        // An existing photo is kept and not rendered again. If the existence check itself fails,
        // exists returns false and the photo is written anew.
        if (std::filesystem::exists(paths[i], exists_ec)) return;
        const CorpusSize size = corpus_photo_size(i);
        const auto image = synthetic_photo(corpus_scene(i), size.width, size.height);
        // Written under a temporary name, so an interrupted run leaves no truncated photo.
        const std::filesystem::path partial = paths[i].string() + ".part";
        if (auto written = pel_imaging::write_jpeg(partial, image, quality); !written) {
            errors[i] = written.error();
            return;
        }
        std::error_code rename_ec;
        std::filesystem::rename(partial, paths[i], rename_ec);
        // When the rename fails, the .part file stays behind.
        if (rename_ec) errors[i] = "cannot rename " + partial.string() + ": " + rename_ec.message();
    });
    // Reports the first error in index order once all tasks have finished; photos written by other
    // tasks stay on disk.
    for (const std::string& e : errors)
        if (!e.empty()) return pel_platform::unexpected(e);
    return paths;
}

}  // namespace pel_test
