/*
 * Tests asset lookup, Brotli decompression, the build's own asset table with its script hashes,
 * and the window context. `pack` compresses text with Brotli to make records for a small test
 * `Table`, and `resolve_asset` is checked against that table for each fallback it takes. The
 * decompress test needs exactly one complete stream. `BuildTableIsWhole` decompresses every record
 * of the real table and computes each script's SHA-256 with OpenSSL, so that `script_hashes()` can
 * be compared with it in table order.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/context.h"

namespace pel_shell {
namespace {

std::vector<unsigned char> pack(const std::string& text) {
    // The buffer takes the encoder's worst-case bound plus 16 bytes. `BrotliEncoderCompress`
    // lowers `size` to the bytes it wrote, and the resize below trims the rest.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// `rows` is declared after the byte vectors because members are initialised in declaration order,
// so each vector exists before a row is made from it. The rows are kept in path order, as the real
// table must be below.
struct Table {
    std::vector<unsigned char> index = pack("<html>page</html>"), css = pack("body{}"), about = pack("about page"),
                               docs = pack("docs index"), js = pack("console.log(1)");
    std::vector<EmbeddedAsset> rows = {
        {"/about.html", about}, {"/assets/app.css", css}, {"/assets/app.js", js},
        {"/docs/index.html", docs}, {"/index.html", index},
    };
};

TEST(ResolveAsset, FallbacksInOrder) {
    Table t;
    const struct {
        const char* request;
        const char* found;
        const char* type;
    } cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/assets/app.css", "/assets/app.css", "text/css"},
        {"assets/app.js", "/assets/app.js", "text/javascript"},
        {"/about", "/about.html", "text/html"},          // + ".html"
        {"/docs", "/docs/index.html", "text/html"},      // + "/index.html"
        {"/no/such/file.png", "/index.html", "text/html"},  // the page itself
        {"//index.html", "/index.html", "text/html"},    // one "/" removed, the rest falls back
    };
    // Every request must resolve to something, and a miss still lands on "/index.html". Each
    // failure message names the request that caused it.
    for (const auto& c : cases) {
        auto r = resolve_asset(c.request, t.rows);
        ASSERT_TRUE(r) << c.request;
        EXPECT_EQ(r->path, c.found) << c.request;
        EXPECT_EQ(r->content_type, c.type) << c.request;
    }
    // `bytes` is the decompressed text, not the stored Brotli stream.
    EXPECT_EQ(resolve_asset("/about", t.rows)->bytes, "about page");
}

// Without "/index.html" there is nothing to fall back to, so even "/" finds nothing.
TEST(ResolveAsset, TableWithoutPageAnswersNothing) {
    auto css = pack("x");
    const EmbeddedAsset rows[] = {{"/a.css", css}};
    EXPECT_FALSE(resolve_asset("/", rows));
}

TEST(Decompress, OnlyOneCompleteStream) {
    // 100000 'a' characters plus "tail" decompress to 100004 bytes.
    auto data = pack(std::string(100000, 'a') + "tail");
    EXPECT_EQ(decompress(data).value().size(), 100004u);
    auto cut = data;
    cut.pop_back();
    EXPECT_FALSE(decompress(cut));  // ends before its last meta-block
    auto trailing = data;
    // A single zero byte after a complete stream is enough to refuse the whole record.
    trailing.push_back(0);
    EXPECT_FALSE(decompress(trailing));
}

// A SHA-256 digest is 32 bytes and encodes to 44 base64 characters. The 64-byte buffer is cut to
// the length that `EVP_EncodeBlock` returns.
std::string sha256_b64(const std::string& data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), d, &len, EVP_sha256(), nullptr);
    std::string b(64, '\0');
    b.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b.data()), d, static_cast<int>(len))));
    return b;
}

// The build's own table: sorted, every record one stream, a page, and one hash per script that
// matches the decompressed script.
TEST(EmbeddedAssets, BuildTableIsWhole) {
    auto table = embedded_assets();
    ASSERT_FALSE(table.empty());
    std::vector<std::string> expected_hashes;
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_TRUE(table[i].path.starts_with('/'));
        if (i) {
            // `EXPECT_LT` means strictly increasing, so the table holds no duplicate paths.
            EXPECT_LT(table[i - 1].path, table[i].path);
        }
        auto bytes = decompress(table[i].data);
        ASSERT_TRUE(bytes) << table[i].path;
        // Hashes are gathered in the table's order of ".js" records, and `script_hashes()` must
        // match that order index by index.
        if (table[i].path.ends_with(".js")) {
            std::string h = "'sha256-";
            h += sha256_b64(*bytes);
            h += '\'';
            expected_hashes.push_back(h);
        }
    }
    EXPECT_TRUE(resolve_asset("/"));
    ASSERT_EQ(script_hashes().size(), expected_hashes.size());
    for (size_t i = 0; i < expected_hashes.size(); ++i) {
        EXPECT_EQ(script_hashes()[i], expected_hashes[i]);
        // The length is 8 for "'sha256-", plus 44 for the base64 digest, plus 1 for the closing
        // quote, giving 53.
        EXPECT_EQ(script_hashes()[i].size(), 53u);
    }
}

TEST(CreateContext, WindowAndIcon) {
    const AppContext c = create_context();
    EXPECT_EQ(c.product_name, "Pelisto");
    EXPECT_EQ(c.version, "1.0.0");
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Pelisto");
    EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1280, 800));
    EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(900, 600));
    EXPECT_FALSE(c.window.visible);
    EXPECT_FALSE(c.window.zoom_hotkeys);
    EXPECT_TRUE(c.window.file_drop);
    EXPECT_EQ(c.icon.size(), 4096u);
    int opaque = 0;
    // This counts the fourth byte of each four-byte group that equals 255. 4096 bytes make 1024
    // groups, so 1024 would mean every group is opaque.
    for (size_t i = 3; i < c.icon.size(); i += 4) opaque += c.icon[i] == 255;
    EXPECT_GT(opaque, 0);
    EXPECT_LT(opaque, 1024);  // a shape, not a filled square
}

}  // namespace
}  // namespace pel_shell
