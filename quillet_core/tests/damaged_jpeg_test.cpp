// A damaged JPEG on the hashing loader's reduced road: the reduced decode stops at the data's
// first warning, and the full decode would stop at the same one with the same text, so the file
// costs one decode and gives the full decoder's text.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/jpeg_writer.h"
#include "quillet_core/src/tools/similar_images/image_loader.h"
#include "test_support/files.h"
#include "test_support/corpus.h"
#include "test_support/temp_dir.h"

namespace {

// Full-scale decodes started in this process; the reduced road decodes at a DCT scale below one
// and is not counted.
std::atomic<int> full_decodes{0};

}  // namespace

extern "C" boolean jpeg_start_decompress(j_decompress_ptr cinfo) {
    using Start = boolean (*)(j_decompress_ptr);
    static const auto real = reinterpret_cast<Start>(::dlsym(RTLD_NEXT, "jpeg_start_decompress"));
    if (cinfo->scale_num >= cinfo->scale_denom) full_decodes.fetch_add(1);
    return real(cinfo);
}

namespace quillet_core {
namespace {

using Bytes = std::vector<uint8_t>;

// The offset of the first byte of entropy-coded data: after the start-of-scan segment.
size_t scan_data_start(const Bytes& jpeg) {
    for (size_t i = 2; i + 3 < jpeg.size();) {
        if (jpeg[i] != 0xFF) break;
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == 0xDA) return i + 2 + length;
        i += 2 + length;
    }
    ADD_FAILURE() << "no start of scan";
    return jpeg.size();
}

TEST(DamagedJpeg, TheReducedRoadDecodesOnceAndGivesTheFullDecodersText) {
    const pel_test::TempDir dir("pel_damaged_jpeg_");
    const auto encoded = pel_imaging::encode_jpeg(pel_test::synthetic_photo(3, 640, 480), 90);
    ASSERT_TRUE(encoded);
    const Bytes& jpeg = *encoded;
    const size_t scan = scan_data_start(jpeg);
    Bytes marker_inside = jpeg;  // an end-of-image marker in the middle of the scan
    marker_inside[(scan + jpeg.size()) / 2] = 0xFF;
    marker_inside[(scan + jpeg.size()) / 2 + 1] = 0xD9;
    struct Case {
        const char* name;
        Bytes content;
        bool decodes;
    };
    const Case cases[] = {
        {"intact.jpg", jpeg, true},
        {"half.jpg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), false},
        {"scan_begun.jpg", Bytes(jpeg.begin(), jpeg.begin() + scan + 16), false},
        {"marker_inside.jpg", marker_inside, false},
    };
    for (const Case& c : cases) {
        const auto path = dir / c.name;
        ASSERT_TRUE(pel_test::write_file(path, c.content));
        full_decodes = 0;
        const auto full = load_image_for_hashing(path);
        EXPECT_EQ(full_decodes.load(), 1) << c.name << ": the counter sees the full road";
        full_decodes = 0;
        const auto reduced = load_image_for_hashing(path, ReducedDecode{16, 16});
        EXPECT_EQ(full_decodes.load(), 0) << c.name;
        ASSERT_EQ(bool(full), c.decodes) << c.name;
        ASSERT_EQ(bool(reduced), c.decodes) << c.name;
        if (!c.decodes) {
            EXPECT_EQ(reduced.error(), full.error()) << c.name;
        }
    }
}

}  // namespace
}  // namespace quillet_core
