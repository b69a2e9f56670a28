// The synthetic photo set, for benchmarks and for tests that need real-looking photos: smooth
// gradients, soft-edged shapes, textures and sensor-like noise, written as JPEGs of 2 to 12
// megapixels. Everything is a pure function of the photo's index, so every run (and every
// program that uses it) sees the same set. Every tenth photo repeats the scene of the one before
// it at another size, so a similar-image search over the set finds groups.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "imaging/image.h"
#include "platform/expected.h"

namespace pel_test {

struct CorpusSize {
    uint32_t width;
    uint32_t height;
};

// The scene a photo shows: photos 10k+9 repeat the scene of 10k+8.
inline uint32_t corpus_scene(uint32_t index) { return index % 10 == 9 ? index - 1 : index; }

// 2 to 12 megapixels in the usual camera aspect ratios, portrait or landscape.
CorpusSize corpus_photo_size(uint32_t index);

// The scene in normalised coordinates, so one scene renders alike at any size.
pel_imaging::Image synthetic_photo(uint32_t scene, uint32_t width, uint32_t height);

// "photo_0042.jpg" in the folder.
std::filesystem::path corpus_photo_path(const std::filesystem::path& folder, uint32_t index);

// Writes photos 0..count-1 into the folder (made if missing); photos already there are kept, so
// a second run costs nothing. Returns the paths in index order, or an error text.
pel_platform::Expected<std::vector<std::filesystem::path>> write_corpus(const std::filesystem::path& folder,
                                                                        uint32_t count, int quality = 90);

}  // namespace pel_test
