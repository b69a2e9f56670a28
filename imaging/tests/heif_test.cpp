/*
 * Checks HEIC decoding and EXIF extraction on files built in memory from a flat colour, and in
 * some tests also written to a temporary folder. The file reader and the memory reader get the
 * same bytes and must give the same size, RGBA layout and sampled colour. A size callback sees the
 * image dimensions before any pixels are decoded, and the text it returns becomes the error.
 * Failures must carry the step that failed and a nonzero library code. A FIFO must be refused
 * without the open waiting for a writer.
 */
#include "imaging/heif.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "test_support/files.h"
#include "test_support/heif.h"
#include "test_support/temp_dir.h"

namespace {

using namespace pel_imaging;
using pel_test::Bytes;

// A flat colour, optionally with an EXIF block (TIFF header preceded by "Exif\0\0").
Bytes heic_bytes(uint32_t w, uint32_t h, const Bytes& exif = {}) {
    // The colour 30, 160, 220 is what the decode test later expects at a sampled pixel, within its
    // tolerance.
    return pel_test::heic_bytes(pel_test::flat_rgb(w, h, 30, 160, 220), exif);
}

TEST(Heif, DecodesThePrimaryImageToRgba) {
    const Bytes file = heic_bytes(64, 48);
    pel_test::TempDir dir;
    pel_test::write_file(dir / "a.heic", file);
    // Both readers run in one loop over the same bytes, so each is held to exactly the same
    // checks.
    for (auto decoded : {heif::decode_primary_rgba(dir / "a.heic"), heif::decode_primary_rgba_memory(file)}) {
        ASSERT_TRUE(decoded) << decoded.error().describe();
        EXPECT_EQ(decoded->width, 64u);
        EXPECT_EQ(decoded->height, 48u);
        ASSERT_EQ(decoded->layout, PixelLayout::Rgba8);
        ASSERT_EQ(decoded->data.size(), 64u * 48 * 4);
        // The pixel at x = 30, y = 20 in a 64-wide RGBA buffer starts at byte (20 * 64 + 30) * 4 =
        // 5240.
        const uint8_t* px = &decoded->data[(20 * 64 + 30) * 4];
        // A tolerance of 6 per channel lets the decoded colour drift a little from the source
        // values.
        EXPECT_NEAR(px[0], 30, 6);
        EXPECT_NEAR(px[1], 160, 6);
        EXPECT_NEAR(px[2], 220, 6);
        // The flat source has no alpha, so the alpha of the RGBA output must be fully opaque.
        EXPECT_EQ(px[3], 255);
    }
}

TEST(Heif, SizeCheckRunsBeforeDecoding) {
    const Bytes file = heic_bytes(64, 48);
    uint32_t seen_w = 0, seen_h = 0;
    // The callback records what it was given and returns a text, which refuses the image; that
    // text must reappear verbatim from describe().
    auto refused = heif::decode_primary_rgba_memory(file, [&](uint32_t w, uint32_t h) -> std::optional<std::string> {
        seen_w = w, seen_h = h;
        return "too big";
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().step, heif::Step::SizeRefused);
    EXPECT_EQ(refused.error().describe(), "too big");
    // The recorded 64 x 48 shows the check got the real dimensions although no pixels were
    // decoded.
    EXPECT_EQ(seen_w, 64u);
    EXPECT_EQ(seen_h, 48u);
}

TEST(Heif, FailuresNameTheirStepAndLibheifCode) {
    pel_test::TempDir dir;
    const Bytes file = heic_bytes(64, 48);
    const struct {
        const char* name;
        Bytes bytes;
    } bad[] = {{"text", Bytes(300, 'x')}, {"empty", Bytes{}}, {"truncated", Bytes(file.begin(), file.begin() + ptrdiff_t(file.size() / 2))}};
    for (const auto& b : bad) {
        pel_test::write_file(dir / "bad.heic", b.bytes);
        auto r = heif::decode_primary_rgba(dir / "bad.heic");
        ASSERT_FALSE(r) << b.name;
        EXPECT_NE(r.error().code, 0) << b.name;
        // Library failures must name their numeric code in the described text.
        EXPECT_NE(r.error().describe().find("(code "), std::string::npos) << r.error().describe();
    }
    // A path that does not exist fails at the ReadFile step, before any decoding starts.
    auto missing = heif::decode_primary_rgba(dir / "missing.heic");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().step, heif::Step::ReadFile);
}

// A FIFO named like a photo is refused at once, by both readers: opening it for reading must
// not wait for a writer. The reads run in a child that an alarm ends, should they block.
TEST(Heif, FifoIsRefusedWithoutWaiting) {
    pel_test::TempDir dir;
    const auto fifo = dir / "x.heic";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child sets a 10-second alarm, so a read that blocks on the FIFO ends with SIGALRM; the
    // parent sees that as WIFSIGNALED.
    if (pid == 0) {
        ::alarm(10);
        auto image = heif::decode_primary_rgba(fifo);
        auto exif = heif::read_exif(fifo);
        const bool refused = !image && image.error().step == heif::Step::ReadFile &&
                             image.error().describe() == "not a regular file" && !exif &&
                             exif.error().step == heif::Step::ReadFile;
        // _exit leaves the child without running the exit handlers and destructors it inherited
        // from the test process.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A signal means a read blocked, while a nonzero exit means the refusal came with the wrong
    // step or text.
    EXPECT_FALSE(WIFSIGNALED(status)) << "the read blocked on the FIFO";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wrong error for a FIFO";
}

TEST(Heif, ExifBlockStartsAtItsTiffHeader) {
    Bytes exif{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    const Bytes file = heic_bytes(32, 32, exif);
    auto block = heif::read_exif_memory(file);
    ASSERT_TRUE(block) << block.error().describe();
    // The returned block must drop the six-byte "Exif\0\0" prefix and begin at the bytes that
    // follow it.
    EXPECT_EQ(*block, Bytes(exif.begin() + 6, exif.end()));

    // A file with no EXIF is a success that returns an empty block, not an error.
    auto none = heif::read_exif_memory(heic_bytes(32, 32));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
