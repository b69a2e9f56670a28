// How many perceptual hashes a reduced JPEG decode changes against the full decode, for the
// decode scales the hashing stage could choose: for each number of source pixels per grid cell
// given, the share of hashes that differ, the largest distance and the photos per DCT scale.
// Over the synthetic photo set (as the agreement test makes it) or the JPEGs of folders.
//
//   scale_agreement_driver [--size N] [--per-cell K]... (--synthetic COUNT | FOLDER...)
//     --size N       hash size (8)
//     --per-cell K   source pixels per grid cell of the reduced decode (96 and 8; 8 or fewer
//                    allow the 1/8 scale)
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "imaging/codecs.h"
#include "imaging/jpeg_writer.h"
#include "platform/files.h"
#include "quillet_core/src/tools/similar_images/phash.h"
#include "test_support/corpus.h"

namespace {

namespace fs = std::filesystem;
using namespace quillet_core::phash;

// Adds up, byte by byte, the set bits of the XOR of the two hashes. For example, bytes 0x0F and
// 0x03 differ in 2 bits. Only the common length is compared, so the extra bytes of a longer hash
// add nothing.
uint32_t distance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    uint32_t d = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) d += uint32_t(__builtin_popcount(unsigned(a[i] ^ b[i])));
    return d;
}

// Holds the results for one per-cell value. Parallel iterations share it, so each update takes
// `mutex`. `scales` counts photos by the reduced fraction of the width (such as "1/4"), and
// `distances` counts photos by the number of differing bits.
struct Tally {
    std::mutex mutex;
    uint32_t photos = 0, differing = 0, worst = 0;
    std::map<std::string, uint32_t> scales;
    std::map<uint32_t, uint32_t> distances;
};

// Exits with status 2 after printing the reason, so a bad command line is told apart from a run.
[[noreturn]] void usage(const char* what) {
    std::fprintf(stderr, "scale_agreement_driver: %s\n(see the head of bench/scale_agreement_driver.cpp)\n", what);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t size = 8, synthetic = 0;
    std::vector<uint32_t> per_cell;
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the following argument and advances `i`, so the loop does not read the value
        // again as a flag or folder. A flag at the end of the line exits through `usage`.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("an option needs a value");
            return argv[++i];
        };
        if (a == "--size") size = uint32_t(std::stoul(value()));
        else if (a == "--per-cell") per_cell.push_back(uint32_t(std::stoul(value())));
        else if (a == "--synthetic") synthetic = uint32_t(std::stoul(value()));
        else if (a.starts_with("--")) usage("unknown option");
        else folders.emplace_back(a);
    }
    // The defaults apply only when no --per-cell was given. A single --per-cell replaces both 96
    // and 8.
    if (per_cell.empty()) per_cell = {96, 8};
    // A --synthetic of 0 counts as not given.
    if (!synthetic && folders.empty()) usage("nothing to measure");

    std::vector<fs::path> files;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        // An error from the iterator sets `ec` and ends the walk of that folder without a message.
        // Extensions are compared in lower case, so ".JPG" counts.
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (ext == ".jpg" || ext == ".jpeg") files.push_back(it->path());
        }
    }
    // Sorting gives each index `i` the same file from run to run.
    std::sort(files.begin(), files.end());
    // When --synthetic is given, the folders' files are collected but never read.
    const size_t count = synthetic ? synthetic : files.size();

    const HasherSettings s{size, size, pel_imaging::Filter::Lanczos3, Algorithm::Gradient, true};
    // The reduced decode asks for the grid's size times the per-cell value. For example, a grid 8
    // cells wide with 96 per cell asks for 768 pixels across.
    const GridExtent grid = grid_extent(s);
    std::vector<Tally> tallies(per_cell.size());
    std::atomic<uint32_t> unreadable{0};
    tbb::parallel_for(size_t{0}, count, [&](size_t i) {
        std::vector<uint8_t> jpeg;
        if (synthetic) {
            // Synthetic photo `i` takes its size and scene from the corpus for index `i` and is
            // encoded at quality 90, as the agreement test makes it.
            const auto sz = pel_test::corpus_photo_size(uint32_t(i));
            auto encoded = pel_imaging::encode_jpeg(
                pel_test::synthetic_photo(pel_test::corpus_scene(uint32_t(i)), sz.width, sz.height), 90);
            if (!encoded) return void(++unreadable);
            jpeg = std::move(*encoded);
        } else {
            auto bytes = pel_platform::files::read_file_bounded(files[i], uint64_t{256} << 20);
            // A read that fails or goes over 256 MiB, or bytes that do not start with the JPEG
            // start-of-image marker FF D8, count as unreadable before any decode is tried.
            if (!bytes || bytes->size() < 2 || (*bytes)[0] != 0xFF || (*bytes)[1] != 0xD8) return void(++unreadable);
            jpeg = std::move(*bytes);
        }
        auto full = pel_imaging::decode_memory(jpeg, pel_imaging::ImageFormat::Jpeg);
        if (!full) return void(++unreadable);
        // The reference hash comes from the full decode. Every reduced decode of the photo is
        // measured against it.
        const std::vector<uint8_t> expected = hash_image(*full, s);
        for (size_t k = 0; k < per_cell.size(); ++k) {
            auto reduced = pel_imaging::decode_jpeg_reduced_luma(jpeg, grid.width * per_cell[k],
                                                                 grid.height * per_cell[k], 512ull << 20, nullptr,
                                                                 /*eighth=*/per_cell[k] <= 8);
            // A failed reduced decode leaves the whole photo. The per-cell values after it get no
            // tally for this photo, while earlier ones have already counted it.
            if (!reduced) return void(++unreadable);
            const uint32_t d = distance(expected, hash_image(reduced->image, s));
            // The reduced width is expressed in eighths of the full width, rounded to the nearest
            // eighth. For example, 1000 of 4000 gives (8000 + 2000) / 4000 = 2. Then gcd(2, 8) =
            // 2, and the photo is counted under "1/4".
            const uint32_t eighths = (8 * reduced->image.width + full->width / 2) / full->width;
            const uint32_t common = std::gcd(eighths, 8u);
            Tally& t = tallies[k];
            std::lock_guard lock(t.mutex);
            ++t.photos;
            t.differing += d > 0;
            t.worst = std::max(t.worst, d);
            ++t.distances[d];
            ++t.scales[fmt::format("{}/{}", eighths / common, 8 / common)];
        }
    });
    std::printf("hash size %u, %zu photo(s), %u not read as JPEG\n", size, count, unreadable.load());
    for (size_t k = 0; k < per_cell.size(); ++k) {
        const Tally& t = tallies[k];
        std::string scales, distances;
        for (const auto& [scale, n] : t.scales) scales += fmt::format(" {}: {}", scale, n);
        for (const auto& [d, n] : t.distances) distances += fmt::format(" {}: {}", d, n);
        // With no photos tallied, the share prints as 0.00 and no division by zero happens.
        std::printf("%3u pixels per cell: %u of %u differ (%.2f %%), at most %u bits; per scale:%s; per distance:%s\n",
                    per_cell[k], t.differing, t.photos, t.photos ? 100.0 * t.differing / t.photos : 0.0, t.worst,
                    scales.c_str(), distances.c_str());
    }
    return 0;
}
