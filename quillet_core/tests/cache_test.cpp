/*
 * Tests the image cache. On the format side, these cover the binary format with its
 * variable-length integers and whole-file failure, and the JSON form with its accepted and refused
 * layouts. On the file side, they cover saves that refuse links, FIFOs, devices and folders in
 * place of a file, leave unchanged files untouched and keep the old cache when killed or failing.
 * Loading tests cover validation, dropping records of other hash lengths, and merging stored
 * records back. Cleaning tests cover weekly cleaning time stamps. All tests share the one cache
 * folder of the fixture and use distinct file names in it. Many need a POSIX host for FIFOs,
 * rlimits, signals and symlinks.
 */
#include "quillet_core/src/common/cache/binary_format.h"
#include "quillet_core/src/common/cache/cache_files.h"
#include "quillet_core/src/common/cache/cleaning.h"
#include "quillet_core/src/common/cache/json_records.h"
#include "quillet_core/src/common/config_cache_path.h"
#include "quillet_core/tests/fixtures/cache_folder.h"
#include "platform/path_text.h"
#include "test_support/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace quillet_core {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using fixtures::cache_folder;  // one cache folder for the whole process, as in the program

// Fields go in the order path, size, width, height, modified_date, hash, difference. The hash has
// 8 bytes, the hash_bytes() of hash size 8.
ImagesEntry example_entry() {
    return ImagesEntry{"C:\\a.jpg", 1000, 300, 200, 1700000000,
                       {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, 0};
}

// The example entry at another path and width.
ImagesEntry entry_at(const char* path, uint32_t width) {
    // The copy keeps every other field equal, so entries differ only in path and width.
    ImagesEntry e = example_entry();
    e.path = path;
    e.width = width;
    return e;
}

EntriesByPath by_path(std::vector<ImagesEntry> entries) {
    EntriesByPath map;
    for (auto& e : entries) map.emplace(pel_platform::path_text(e.path), std::move(e));
    return map;
}

using pel_test::read_file;
using pel_test::write_text;

// Runs `call` and tells whether it came back within ten seconds. If it hangs on one of the
// FIFOs (an open waiting for a peer, a write waiting for a reader), the FIFOs are opened and
// drained so the call can end and the test reports the hang instead of never finishing.
template <class Call>
bool returns_in_time(Call call, const std::vector<fs::path>& fifos) {
    // The promise marks the call's end. The worker captures by reference, which the join below
    // makes sound.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        call();
        done.set_value();
    });
    const bool in_time = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!in_time) {
        std::vector<int> fds;
        // A FIFO opened read-write and non-blocking opens without waiting for a peer. Holding both
        // ends lets an open waiting on the other side go on. Failed opens give -1 and are skipped
        // below.
        for (const fs::path& fifo : fifos) fds.push_back(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
        char sink[4096];
        // Every 10 ms, each FIFO is drained until the call ends, so a writer blocked on a full
        // FIFO can finish.
        while (finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            for (const int fd : fds) {
                // A non-blocking read of an empty FIFO fails instead of waiting, which ends the
                // inner loop.
                while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {
                }
            }
        }
        for (const int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    // The worker is joined even when it was in time, so a late call never outlives the captured
    // state.
    worker.join();
    return in_time;
}

// Names in the cache folder that start with `stem` (a cache file and any temporary beside it).
std::vector<std::string> names_starting_with(const std::string& stem) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(cache_folder())) {
        const std::string name = item.path().filename().string();
        if (name.find(stem) != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

EntriesByPath many_entries(size_t count) {
    EntriesByPath map;
    for (size_t i = 0; i < count; ++i) {
        ImagesEntry e = example_entry();
        // Numbers from 1,000,000 keep seven digits for any count below 9,000,000, so text order
        // matches number order.
        e.path = "/photos/" + std::to_string(1000000 + i) + ".jpg";
        map.emplace(pel_platform::path_text(e.path), e);
    }
    return map;
}

// The binary encoding of example_entry() alone. Several tests change bytes at given offsets in it.
const Bytes example_bytes = {0x01, 0x08, 0x43, 0x3A, 0x5C, 0x61, 0x2E, 0x6A, 0x70, 0x67, 0xFB,
                             0xE8, 0x03, 0xFB, 0x2C, 0x01, 0xC8, 0xFC, 0x00, 0xF1, 0x53, 0x65,
                             0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00};

// Going by the table: values up to 250 take one byte; larger values take FB plus two, FC plus four
// or FD plus eight little-endian bytes. For example, 65536 is FC 00 00 01 00.
TEST(CacheFormat, VariableLengthIntegersUseTheShortestForm) {
    const std::vector<std::pair<uint64_t, Bytes>> cases = {
        {0, {0x00}},
        {250, {0xFA}},
        {251, {0xFB, 0xFB, 0x00}},
        {65535, {0xFB, 0xFF, 0xFF}},
        {65536, {0xFC, 0x00, 0x00, 0x01, 0x00}},
        {4294967295ull, {0xFC, 0xFF, 0xFF, 0xFF, 0xFF}},
        {4294967296ull, {0xFD, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {UINT64_MAX, {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& [value, bytes] : cases) {
        Bytes out;
        append_varint(out, value);
        EXPECT_EQ(out, bytes) << value;
        // varint_size must give the same length that append_varint writes, for each case.
        EXPECT_EQ(varint_size(value), bytes.size()) << value;
    }
}

TEST(CacheFormat, OneRecordExampleIsExactlyThirtyTwoBytesAndReadsBack) {
    const auto encoded = encode_binary_cache(by_path({example_entry()}));
    ASSERT_TRUE(encoded) << encoded.error();
    EXPECT_EQ(*encoded, example_bytes);
    const auto decoded = decode_binary_cache(example_bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, std::vector<ImagesEntry>{example_entry()});
}

TEST(CacheFormat, ReaderAcceptsLongFormsAndIgnoresTrailingBytes) {
    // The three extra bytes follow the one record the count announces, and the reader leaves them
    // unread.
    Bytes bytes = example_bytes;
    bytes.insert(bytes.end(), {0xFF, 0xFE, 0x17});
    auto decoded = decode_binary_cache(bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->size(), 1u);

    // Difference 5 written as FB 05 00.
    bytes = example_bytes;
    // The last byte of the example is the difference, so the marker replaces it and the two bytes
    // after it finish the value.
    bytes.back() = 0xFB;
    bytes.insert(bytes.end(), {0x05, 0x00});
    decoded = decode_binary_cache(bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->front().difference, 5u);

    // A lone count of zero is an empty cache, not an error.
    decoded = decode_binary_cache(Bytes{0x00});
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->empty());
}

TEST(CacheFormat, DamagedFilesFailAsAWhole) {
    // Erases `erase` bytes at `at` and inserts the replacement there. For example, with(13, nine
    // bytes, 3) widens a three-byte field to nine bytes.
    const auto with = [](size_t at, Bytes replacement, size_t erase = 1) {
        Bytes b = example_bytes;
        b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + erase));
        b.insert(b.begin() + static_cast<long>(at), replacement.begin(), replacement.end());
        return b;
    };
    // Each case must fail as a whole, with no partial result. The counts and lengths claiming more
    // than the file holds must fail too.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty file", {}},
        {"count marker 0xFE", {0xFE}},
        {"count marker 0xFF", {0xFF, 0x01}},
        {"ends inside a record", Bytes(example_bytes.begin(), example_bytes.end() - 1)},
        {"ends inside the path", Bytes(example_bytes.begin(), example_bytes.begin() + 5)},
        {"width of 2^32", with(13, {0xFD, 0, 0, 0, 0, 1, 0, 0, 0}, 3)},
        {"height of 2^32", with(16, {0xFD, 0, 0, 0, 0, 1, 0, 0, 0})},
        {"path not UTF-8", with(2, {0xC3})},
        {"huge record count, one record", with(0, {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"path longer than the budget", {0x01, 0xFD, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
        {"huge path length, short file", {0x01, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'a'}},
        {"huge hash count, short file", with(22, {0xFD, 0, 0, 0, 0, 1, 0, 0, 0})},
    };
    for (const auto& [name, bytes] : cases) {
        const auto decoded = decode_binary_cache(bytes);
        EXPECT_FALSE(decoded) << name;
        if (!decoded) {
            // error() is read only when the decode failed, so a wrong success is reported without
            // touching error().
            EXPECT_FALSE(decoded.error().empty()) << name;
        }
    }
}

TEST(CacheFormat, WriterRefusesPathsThatAreNotUtf8) {
    // The byte 0xFF never occurs in UTF-8. Both encoders refuse the whole map here, while the file
    // save further down leaves only that entry out.
    ImagesEntry bad = example_entry();
    bad.path = fs::path(std::string("/photos/\xFF.jpg"));
    EXPECT_FALSE(encode_binary_cache(by_path({bad})));
    EXPECT_FALSE(encode_json_cache(by_path({bad})));
}

TEST(CacheFormat, JsonExampleIsCompactAndReadsBack) {
    const auto text = encode_json_cache(by_path({example_entry()}));
    ASSERT_TRUE(text);
    // The hash bytes appear as decimals (0x12 is 18), the backslash is escaped, and there is no
    // whitespace between tokens.
    EXPECT_EQ(*text,
              R"([{"path":"C:\\a.jpg","size":1000,"width":300,"height":200,"modified_date":1700000000,"hash":[18,52,86,120,154,188,222,240],"difference":0}])");
    const auto decoded = decode_json_cache(*text);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, std::vector<ImagesEntry>{example_entry()});
    EXPECT_EQ(*encode_json_cache({}), "[]");
}

TEST(CacheFormat, JsonReaderAcceptsOtherLayouts) {
    const std::vector<std::string> accepted = {
        R"( [ { "difference":0, "hash":[18,52,86,120,154,188,222,240], "modified_date":1700000000,
              "height":200, "width":300, "size":1000, "path":"C:\\a.jpg", "note":{"x":[1,2.5,-3e2,null]} } ] )",
        R"([["C:\\a.jpg",1000,300,200,1700000000,[18,52,86,120,154,188,222,240],0]])",
        R"([{"path":"C:\u005ca.jpg","size":1000,"width":300,"height":200,"modified_date":1700000000,"hash":[18,52,86,120,154,188,222,240],"difference":0}])",
    };
    for (const auto& text : accepted) {
        const auto decoded = decode_json_cache(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.error();
        EXPECT_EQ(*decoded, std::vector<ImagesEntry>{example_entry()}) << text;
    }
}

TEST(CacheFormat, JsonReaderRefusesWhatDoesNotFit) {
    // The remaining fields, so a case can vary path and width alone.
    const std::string fields =
        R"("size":1,"height":2,"modified_date":3,"hash":[1],"difference":0)";
    // Each case breaks one rule: a top-level array only, no duplicate keys, every field present,
    // integers in range and not negative or fractional, exactly seven positional values, and
    // well-formed strings.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"top level object", R"({"a":1})"},
        {"trailing text", "[] x"},
        {"two top-level arrays", "[][]"},
        {"width given twice", R"([{"path":"a","width":1,"width":2,)" + fields + "}]"},
        {"hash missing", R"([{"path":"a","width":1,"size":1,"height":2,"modified_date":3,"difference":0}])"},
        {"hash byte 256", R"([{"path":"a","width":1,"size":1,"height":2,"modified_date":3,"hash":[256],"difference":0}])"},
        {"negative size", R"([{"path":"a","width":1,"size":-1,"height":2,"modified_date":3,"hash":[],"difference":0}])"},
        {"fractional size", R"([{"path":"a","width":1,"size":1.5,"height":2,"modified_date":3,"hash":[],"difference":0}])"},
        {"width above u32", R"([{"path":"a","width":4294967296,"size":1,"height":2,"modified_date":3,"hash":[],"difference":0}])"},
        {"size above u64", R"([{"path":"a","width":1,"size":18446744073709551616,"height":2,"modified_date":3,"hash":[],"difference":0}])"},
        {"path not a string", R"([{"path":5,"width":1,)" + fields + "}]"},
        {"six values", R"([["a",1,2,3,4,[]]])"},
        {"eight values", R"([["a",1,2,3,4,[],0,0]])"},
        {"unterminated", R"([{"path":"a")"},
        {"lone surrogate", R"([["\ud800",1,2,3,4,[],0]])"},
        {"invalid UTF-8", "[[\"\xC3\",1,2,3,4,[],0]]"},
        {"raw control character", "[[\"a\nb\",1,2,3,4,[],0]]"},
        {"trailing comma", "[[\"a\",1,2,3,4,[],0],]"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(decode_json_cache(text)) << name;
    }
}

TEST(CacheFormat, JsonNestingStopsAt128Levels) {
    // The outer array and object are two levels, and depth − 2 brackets bring the total to depth.
    // For example, nested(128) holds 126 brackets.
    const auto nested = [](int depth) {
        return R"([{"path":"a","size":1,"width":1,"height":2,"modified_date":3,"hash":[],"difference":0,"x":)" +
               std::string(static_cast<size_t>(depth - 2), '[') +
               std::string(static_cast<size_t>(depth - 2), ']') + "}]";
    };
    EXPECT_TRUE(decode_json_cache(nested(127)));
    EXPECT_FALSE(decode_json_cache(nested(128)));
    // Far deeper input is refused without exhausting the stack.
    EXPECT_FALSE(decode_json_cache(std::string(1000000, '[')));
}

TEST(CacheFiles, SavedFileHoldsRecordsInPathOrderAndLoadsBack) {
    cache_folder();
    std::vector<ImagesEntry> entries;
    // The paths are chosen to test order. 'B' (0x42) comes before 'a', and "a.jpg" comes before
    // "a.jpg.png" as its prefix. The expected file order below is therefore byte order of the path
    // text, not the order given.
    for (const char* path : {"/p/b.jpg", "/p/a.jpg", "/p/a.jpg.png", "/p/B.jpg"}) {
        ImagesEntry e = example_entry();
        e.path = path;
        entries.push_back(e);
    }
    const auto map = by_path(entries);
    // The last argument also writes the JSON companion, named with .json in place of .bin.
    ToolMessages saved = save_cache_to_file_generalized("order.bin", map, true);
    EXPECT_TRUE(saved.warnings.empty());
    EXPECT_EQ(saved.messages, std::vector<std::string>{"Properly saved to file 4 cache entries."});

    const auto decoded = decode_binary_cache(read_file(cache_folder() / "order.bin"));
    ASSERT_TRUE(decoded);
    std::vector<std::string> order;
    for (const auto& e : *decoded) order.push_back(e.path.native());
    EXPECT_EQ(order, (std::vector<std::string>{"/p/B.jpg", "/p/a.jpg", "/p/a.jpg.png", "/p/b.jpg"}));
    EXPECT_TRUE(fs::exists(cache_folder() / "order.json"));

    // The second argument is the cleaning flag, off here, so no existence checks drop anything.
    const auto loaded = load_cache_from_file_generalized_by_path("order.bin", false, {});
    EXPECT_TRUE(loaded.messages.warnings.empty());
    EXPECT_EQ(loaded.messages.messages, std::vector<std::string>{"Properly loaded 4 cache entries."});
    EXPECT_EQ(loaded.entries, map);
}

TEST(CacheFiles, EmptyMapWritesOneZeroByteAndEmptyJsonArray) {
    cache_folder();
    const ToolMessages saved = save_cache_to_file_generalized("empty.bin", {}, true);
    EXPECT_EQ(saved.messages, std::vector<std::string>{"Properly saved to file 0 cache entries."});
    // One zero byte is the count 0 with no records.
    EXPECT_EQ(read_file(cache_folder() / "empty.bin"), Bytes{0x00});
    const Bytes json = read_file(cache_folder() / "empty.json");
    EXPECT_EQ(std::string(json.begin(), json.end()), "[]");

    const auto loaded = load_cache_from_file_generalized("empty.bin", false, {});
    ASSERT_TRUE(loaded.entries);
    EXPECT_TRUE(loaded.entries->empty());
    EXPECT_EQ(loaded.messages.messages, std::vector<std::string>{"Properly loaded 0 cache entries."});
}

TEST(CacheFiles, OpeningForReadingFallsBackToTheCompanionOnlyWhenAsked) {
    cache_folder();
    write_text(cache_folder() / "fallback.x.json", "[]");
    std::vector<std::string> warnings;
    // Opening for reading with the fallback allowed. With only the companion present, just the
    // JSON handle opens.
    auto handles = open_cache_file("fallback.x.bin", false, true, warnings);
    ASSERT_TRUE(handles);
    EXPECT_FALSE(handles->binary_file);
    EXPECT_TRUE(handles->json_file);
    EXPECT_EQ(handles->json_path, cache_folder() / "fallback.x.json");
    EXPECT_FALSE(open_cache_file("fallback.x.bin", false, false, warnings));
    EXPECT_FALSE(open_cache_file("absent.bin", false, true, warnings));
    // An absent file is not worth a warning.
    EXPECT_TRUE(warnings.empty());
    // Every ".bin" in the name is replaced, not only the last one.
    EXPECT_EQ(json_cache_name("a.bin.bin"), "a.json.json");
}

TEST(CacheFiles, FifoInPlaceOfTheCacheIsNotOpened) {
    cache_folder();
    ASSERT_EQ(::mkfifo((cache_folder() / "fifo.bin").c_str(), 0600), 0);
    std::vector<std::string> warnings;
    // The test does not guard against a hang, so a blocking open of the FIFO would stop it here.
    EXPECT_FALSE(open_cache_file("fifo.bin", false, false, warnings));
}

TEST(CacheFiles, LoggedSizesAreTheSizeTextOfTheFile) {
    cache_folder();
    const std::pair<size_t, const char*> cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KiB"}, {1536, "1.50 KiB"}, {2048, "2 KiB"}, {1025, "1.00 KiB"},
    };
    for (const auto& [bytes, text] : cases) {
        const fs::path file = cache_folder() / ("size_" + std::to_string(bytes) + ".bin");
        write_text(file, std::string(bytes, 'x'));
        EXPECT_EQ(human_file_size(file), text) << bytes;
    }
    EXPECT_EQ(human_file_size(cache_folder() / "no such file.bin"), "<unknown size>");
}

TEST(CacheFiles, UnwritableFolderGivesOneWarningNamingTheBinaryFile) {
    cache_folder();
    // Permission bits do not stop root, so for root a folder stands at the file's own name.
    if (::geteuid() == 0) {
        // Root writes anywhere; a folder in the way of the file name fails for everyone.
        fs::create_directories(cache_folder() / "blocked.bin");
    } else {
        // Mode 0500 allows reading and entering the folder but not creating files in it.
        fs::create_directories(cache_folder() / "ro");
        ::chmod((cache_folder() / "ro").c_str(), 0500);
    }
    const std::string name = ::geteuid() == 0 ? "blocked.bin" : "ro/x.bin";
    const ToolMessages saved = save_cache_to_file_generalized(name, by_path({example_entry()}), true);
    ASSERT_EQ(saved.warnings.size(), 1u);
    EXPECT_NE(saved.warnings[0].find("Cannot create or open cache file"), std::string::npos);
    // The warning names the binary file's full path inside the cache folder.
    EXPECT_NE(saved.warnings[0].find(pel_platform::path_text(cache_folder() / name)), std::string::npos);
    EXPECT_TRUE(saved.messages.empty());
}

TEST(CacheFiles, PathsThatAreNotUtf8AreLeftOutAndTheRestIsSaved) {
    cache_folder();
    ImagesEntry bad = example_entry();
    bad.path = fs::path(std::string("/photos/\xFF.jpg"));
    ImagesEntry good = example_entry();
    good.path = fs::path("/photos/good.jpg");
    const ToolMessages saved = save_cache_to_file_generalized("mixed.bin", by_path({bad, good}), true);
    EXPECT_TRUE(saved.warnings.empty());
    ASSERT_EQ(saved.messages.size(), 1u);
    // The count counts only the entry that was written.
    EXPECT_EQ(saved.messages[0], "Properly saved to file 1 cache entries.");
    const auto expected = encode_binary_cache(by_path({good}));
    ASSERT_TRUE(expected);
    // The file is exactly the encoding of the good entry alone.
    EXPECT_EQ(fs::file_size(cache_folder() / "mixed.bin"), expected->size());
}

// What is in place of the cache file decides; nothing is written through a link or into a FIFO or
// device, and the search never waits on one.
TEST(CacheFiles, SaveRefusesWhatIsNotARegularFileAndNeverBlocks) {
    cache_folder();
    const fs::path linked = cache_folder() / "linked_target";
    write_text(linked, "old content");
    // A link to a device, beside a link to a regular file whose content is checked afterwards.
    fs::create_symlink("/dev/zero", cache_folder() / "zero_link.bin");
    fs::create_symlink(linked, cache_folder() / "file_link.bin");
    ASSERT_EQ(::mkfifo((cache_folder() / "fifo_save.bin").c_str(), 0600), 0);
    // Only the companion name of fifo_companion is a FIFO; its binary name does not exist.
    ASSERT_EQ(::mkfifo((cache_folder() / "fifo_companion.json").c_str(), 0600), 0);
    fs::create_directories(cache_folder() / "folder.bin");
    struct Case {
        const char* name;
        bool with_json;
        const char* refused;  // the file the warning names
    };
    // Each save must give one warning naming the refused file. In the companion case that is the
    // .json, even though the binary name is free.
    const Case cases[] = {
        {"zero_link.bin", false, "zero_link.bin"},
        {"file_link.bin", false, "file_link.bin"},
        {"fifo_save.bin", false, "fifo_save.bin"},
        {"fifo_save.bin", true, "fifo_save.bin"},
        {"fifo_companion.bin", true, "fifo_companion.json"},
        {"folder.bin", false, "folder.bin"},
    };
    // Passed to returns_in_time so a save stuck on either FIFO can be released.
    const std::vector<fs::path> fifos = {cache_folder() / "fifo_save.bin",
                                         cache_folder() / "fifo_companion.json"};
    for (const Case& c : cases) {
        ToolMessages saved;
        ASSERT_TRUE(returns_in_time(
            [&] { saved = save_cache_to_file_generalized(c.name, by_path({example_entry()}), c.with_json); },
            fifos))
            << c.name << " hung";
        EXPECT_TRUE(saved.messages.empty()) << c.name;
        EXPECT_EQ(saved.warnings.size(), 1u) << c.name;
        // The name check is skipped when the count is wrong, to keep from indexing a missing
        // warning.
        if (saved.warnings.size() != 1) continue;
        EXPECT_NE(saved.warnings[0].find(pel_platform::path_text(cache_folder() / c.refused)), std::string::npos)
            << saved.warnings[0];
    }
    // Nothing in the way was replaced: the links keep their targets, the target keeps its text,
    // and the FIFOs and folder stay what they were.
    EXPECT_EQ(fs::read_symlink(cache_folder() / "zero_link.bin"), "/dev/zero");
    EXPECT_EQ(fs::read_symlink(cache_folder() / "file_link.bin"), linked);
    const Bytes old = read_file(linked);
    EXPECT_EQ(std::string(old.begin(), old.end()), "old content");
    for (const fs::path& fifo : fifos) EXPECT_TRUE(fs::is_fifo(fifo)) << fifo;
    EXPECT_TRUE(fs::is_directory(cache_folder() / "folder.bin"));
    // The companion was refused before anything was written: no binary file either.
    EXPECT_FALSE(fs::exists(cache_folder() / "fifo_companion.bin"));

    // Loading past a FIFO (cache or companion) finds no cache and waits for nobody.
    for (const char* name : {"fifo_save.bin", "fifo_companion.bin"}) {
        LoadedCacheByPath loaded;
        ASSERT_TRUE(returns_in_time([&] { loaded = load_cache_from_file_generalized_by_path(name, false, {}); }, fifos))
            << name << " hung";
        // A FIFO counts as no cache: nothing loaded and no warning.
        EXPECT_TRUE(loaded.entries.empty());
        EXPECT_TRUE(loaded.messages.warnings.empty());
    }
}

// A save leaves the binary file alone only when it already holds exactly the bytes the save would
// write; any other content, the same records laid out another way included, is replaced. A
// replacement is a new file, so the inode tells a write from none.
TEST(CacheFiles, SaveOfWhatTheFileHoldsLeavesItAlone) {
    cache_folder();
    const EntriesByPath map = many_entries(2000);  // about 60 kB: the comparison spans many reads
    const auto encoded = encode_binary_cache(map);
    ASSERT_TRUE(encoded);
    const Bytes& same = *encoded;
    // Flips the lowest bit of the byte at `at`.
    const auto changed_at = [&](size_t at) {
        Bytes b = same;
        b[at] ^= 0x01;
        return b;
    };
    Bytes longer_count = same;  // 2000 as FC and 4 bytes instead of FB and 2
    // The count 2000 lies between 251 and 65535, so it starts with FB. In the four-byte form it is
    // 0x07D0, that is D0 07 00 00.
    ASSERT_EQ(longer_count[0], 0xFB);
    longer_count.erase(longer_count.begin(), longer_count.begin() + 3);
    longer_count.insert(longer_count.begin(), {0xFC, 0xD0, 0x07, 0x00, 0x00});
    Bytes trailing = same;
    trailing.push_back(0x00);
    struct Case {
        const char* what;
        Bytes content;
        bool with_json;
        bool rewritten;
    };
    // Only identical bytes with no companion asked for leave the file alone. Asking for the
    // companion makes the save write the same bytes anew.
    const Case cases[] = {
        {"the same bytes", same, false, false},
        {"the same bytes, companion asked for", same, true, true},
        {"a hash byte in the middle", changed_at(same.size() / 2), false, true},
        {"the last byte", changed_at(same.size() - 1), false, true},
        {"one byte short", Bytes(same.begin(), same.end() - 1), false, true},
        {"a byte after the last record", trailing, false, true},
        {"the count in a longer form", longer_count, false, true},
        {"empty", Bytes{}, false, true},
    };
    const fs::path file = cache_folder() / "unchanged.bin";
    for (const Case& c : cases) {
        ASSERT_TRUE(pel_test::write_file(file, c.content));
        // A replacement is a new file with a new inode, while a skipped write keeps the old one.
        struct stat before {}, after {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        const ToolMessages saved = save_cache_to_file_generalized("unchanged.bin", map, c.with_json);
        EXPECT_TRUE(saved.warnings.empty()) << c.what;
        EXPECT_EQ(saved.messages, std::vector<std::string>{"Properly saved to file 2000 cache entries."}) << c.what;
        // Whatever the starting content, the file ends holding exactly the encoding of the map.
        EXPECT_EQ(read_file(file), same) << c.what;
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten) << c.what;
        if (!c.rewritten) {
            // A skipped write also keeps the modification time, to the nanosecond.
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.what;
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
        }
    }
    // After all cases only the binary file and its companion remain: no temporary is left over.
    EXPECT_EQ(names_starting_with("unchanged."), (std::vector<std::string>{"unchanged.bin", "unchanged.json"}));

    // A link to a file of the same bytes is refused as every link is, not taken for that file.
    const fs::path target = cache_folder() / "unchanged_target";
    ASSERT_TRUE(pel_test::write_file(target, same));
    fs::create_symlink(target, cache_folder() / "unchanged_link.bin");
    // The link is refused with one warning, though its target holds the very bytes the save would
    // write.
    const ToolMessages linked = save_cache_to_file_generalized("unchanged_link.bin", map, false);
    EXPECT_EQ(linked.warnings.size(), 1u);
    EXPECT_TRUE(linked.messages.empty());
    EXPECT_TRUE(fs::is_symlink(cache_folder() / "unchanged_link.bin"));
}

// A kill while the cache is written must not cost the cache that was there.
TEST(CacheFiles, KilledSaveLeavesTheOldCacheWhole) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this process's cache folder
    cache_folder();
    const EntriesByPath old_map = by_path({example_entry()});
    ASSERT_EQ(save_cache_to_file_generalized("killed.bin", old_map, false).messages.size(), 1u);
    const Bytes old_bytes = read_file(cache_folder() / "killed.bin");
    // About a megabyte, far past the 64 KiB limit set in the child.
    const EntriesByPath big = many_entries(30000);  // about a megabyte

    // The file size limit kills the child (SIGXFSZ) in the middle of writing the big cache.
    const auto killed_save = [&](const EntriesByPath& map) {
        // A zero core limit keeps the killed child from writing a core file.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const rlimit small{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. The
        // default is restored so that an ignored disposition in this process, as
        // FailedWriteKeepsTheOldCacheAndCleansUp sets, does not keep the child alive.
        std::signal(SIGXFSZ, SIG_DFL);
        (void)save_cache_to_file_generalized("killed.bin", map, false);
        // Leaving without the signal makes EXPECT_EXIT fail, so a save that finished under the
        // limit is reported.
        std::_Exit(0);
    };
    EXPECT_EXIT(killed_save(big), ::testing::KilledBySignal(SIGXFSZ), "");
    // The old bytes are intact: the save writes into a temporary, and the cache file keeps its
    // content until the replacement ends.
    EXPECT_EQ(read_file(cache_folder() / "killed.bin"), old_bytes);
    EXPECT_EQ(load_cache_from_file_generalized_by_path("killed.bin", false, {}).entries, old_map);

    const auto temporaries = [] {
        // The second filter keeps only true prefixes, since names_starting_with matches the stem
        // anywhere.
        std::vector<std::string> names = names_starting_with(".killed.bin.tmp-");
        std::erase_if(names, [](const std::string& name) { return !name.starts_with(".killed.bin.tmp-"); });
        return names;
    };
    // The killed child left exactly one temporary behind.
    ASSERT_EQ(temporaries().size(), 1u);

    // What the killed save left behind does not stand in the way of the next one, and that save
    // removes it; a save under way keeps its temporary, and names not of ours stay.
    auto under_way = pel_platform::files::FileReplacement::begin(cache_folder() / "killed.bin");
    ASSERT_TRUE(under_way);
    const std::string live = under_way->temporary_path().filename().string();
    // A name with the same prefix that no replacement made must stay.
    write_text(cache_folder() / ".killed.bin.tmp-notours", "x");
    const ToolMessages saved = save_cache_to_file_generalized("killed.bin", big, false);
    EXPECT_TRUE(saved.warnings.empty());
    EXPECT_EQ(load_cache_from_file_generalized_by_path("killed.bin", false, {}).entries.size(), big.size());
    // After the save, the killed child's temporary is gone, and the live and foreign names remain.
    EXPECT_EQ(temporaries(), (std::vector<std::string>{live, ".killed.bin.tmp-notours"}));

    // The save of an unchanged cache, which writes nothing, cleans up as well.
    EXPECT_EXIT(killed_save(many_entries(30001)), ::testing::KilledBySignal(SIGXFSZ), "");
    // The live temporary, the foreign name and the new leftover.
    EXPECT_EQ(temporaries().size(), 3u);
    EXPECT_TRUE(save_cache_to_file_generalized("killed.bin", big, false).warnings.empty());
    EXPECT_EQ(temporaries(), (std::vector<std::string>{live, ".killed.bin.tmp-notours"}));
}

// A write that fails part-way (here the file size limit, its signal ignored) is reported, keeps
// the old cache and leaves no temporary file.
TEST(CacheFiles, FailedWriteKeepsTheOldCacheAndCleansUp) {
    cache_folder();
    const EntriesByPath old_map = by_path({example_entry()});
    ASSERT_EQ(save_cache_to_file_generalized("failing.bin", old_map, false).messages.size(), 1u);
    const Bytes old_bytes = read_file(cache_folder() / "failing.bin");

    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. The disposition stays set after this test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // Only the soft limit is lowered and the hard limit is kept, so the old limit can be restored
    // below without privilege.
    const rlimit small{64 * 1024, before.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const ToolMessages saved = save_cache_to_file_generalized("failing.bin", many_entries(30000), false);
    ::setrlimit(RLIMIT_FSIZE, &before);

    ASSERT_EQ(saved.warnings.size(), 1u);
    EXPECT_NE(saved.warnings[0].find("Cannot write data to cache file"), std::string::npos) << saved.warnings[0];
    EXPECT_NE(saved.warnings[0].find(pel_platform::path_text(cache_folder() / "failing.bin")), std::string::npos);
    EXPECT_TRUE(saved.messages.empty());
    EXPECT_EQ(read_file(cache_folder() / "failing.bin"), old_bytes);
    // The stem also matches temporaries such as ".failing.bin.tmp-…", so this shows none was left
    // and no companion was written.
    EXPECT_EQ(names_starting_with("failing.bin"), std::vector<std::string>{"failing.bin"});
}

TEST(CacheLoading, TruncatedCachesGiveNoRecordsAtAll) {
    cache_folder();
    std::vector<ImagesEntry> records;
    for (const char* path : {"/p/one.jpg", "/p/two.jpg", "/p/three.jpg"}) {
        ImagesEntry e = example_entry();
        e.path = path;
        e.hash.assign(32, 0x5A);
        records.push_back(e);
    }
    const auto whole = encode_binary_cache(by_path(records));
    ASSERT_TRUE(whole);
    // The mean length of one record (the count takes one byte), used only to place the cuts.
    const size_t record = (whole->size() - 1) / 3;
    const std::vector<std::pair<const char*, size_t>> cuts = {
        {"empty", 0},
        {"count only", 1},
        {"inside the first path", 5},
        {"after the first record", 1 + record},
        {"inside the second hash", 1 + record + record - 10},
        {"before the last byte", whole->size() - 1},
    };
    for (const auto& [what, length] : cuts) {
        write_text(cache_folder() / "cut.bin", std::string(whole->begin(), whole->begin() + static_cast<long>(length)));
        const auto loaded = load_cache_from_file_generalized_by_path("cut.bin", false, {});
        // Each cut gives one warning and no records at all, not the records read before the cut.
        ASSERT_EQ(loaded.messages.warnings.size(), 1u) << what;
        EXPECT_NE(loaded.messages.warnings[0].find("Failed to load data from cache file"), std::string::npos) << what;
        EXPECT_TRUE(loaded.entries.empty()) << what;
        EXPECT_TRUE(loaded.messages.messages.empty()) << what;
    }
    write_text(cache_folder() / "cut.bin", std::string(whole->begin(), whole->end()));
    // The whole file loads all three, so the warnings came from the cuts alone.
    EXPECT_EQ(load_cache_from_file_generalized_by_path("cut.bin", false, {}).entries.size(), 3u);
}

TEST(CacheLoading, BrokenFilesCostAWarningAndNoCleaning) {
    cache_folder();
    // Removing the stamps first lets their absence show that no cleaning time was recorded.
    fs::remove(cache_folder() / "cleaning_timestamps.json");
    write_text(cache_folder() / "zero.bin", "");
    auto loaded = load_cache_from_file_generalized_by_path("zero.bin", true, {});
    ASSERT_EQ(loaded.messages.warnings.size(), 1u);
    EXPECT_NE(loaded.messages.warnings[0].find("Failed to load data from cache file"), std::string::npos);
    EXPECT_TRUE(loaded.messages.messages.empty());
    EXPECT_TRUE(loaded.entries.empty());
    EXPECT_FALSE(fs::exists(cache_folder() / "cleaning_timestamps.json"));

    // Only the companion exists, with a path and nothing else. The warning carries the JSON
    // error's line and column.
    write_text(cache_folder() / "badjson.json", "[{\"path\":\"a\"}]");
    loaded = load_cache_from_file_generalized_by_path("badjson.bin", true, {});
    ASSERT_EQ(loaded.messages.warnings.size(), 1u);
    EXPECT_NE(loaded.messages.warnings[0].find("Failed to load data from json cache file"), std::string::npos);
    EXPECT_NE(loaded.messages.warnings[0].find("line 1 column"), std::string::npos);

    // A missing cache gives neither a warning nor a message, and records no cleaning.
    loaded = load_cache_from_file_generalized_by_path("missing.bin", true, {});
    EXPECT_TRUE(loaded.messages.warnings.empty());
    EXPECT_TRUE(loaded.messages.messages.empty());
    EXPECT_FALSE(fs::exists(cache_folder() / "cleaning_timestamps.json"));
}

TEST(CacheLoading, ValidationComparesSizeAndDateAndChecksFilesOnlyWhenCleaning) {
    const fs::path present = cache_folder() / "present.jpg";
    write_text(present, "x");
    const auto record = [](fs::path path, uint64_t size, uint64_t date, uint32_t width) {
        return ImagesEntry{std::move(path), size, width, 1, date, {1}, 0};
    };
    const std::vector<ImagesEntry> loaded = {
        record(present, 10, 100, 5),                 // current, other width: survives
        record("/gone/changed.jpg", 10, 101, 5),     // current, other date: dropped
        record("/gone/resized.jpg", 11, 100, 5),     // current, other size: dropped
        record("/gone/elsewhere.jpg", 10, 100, 5),   // not current, file missing
    };
    const EntriesByPath current = by_path({record(present, 10, 100, 9),
                                           record("/gone/changed.jpg", 10, 100, 5),
                                           record("/gone/resized.jpg", 10, 100, 5)});
    const auto paths = [](const std::vector<ImagesEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.path.native());
        return out;
    };
    // Without file checks, only size and date are compared with the current entry, and width is
    // ignored. A record with no current entry stays.
    EXPECT_EQ(paths(validate_cached_entries(loaded, current, false)),
              (std::vector<std::string>{present.native(), "/gone/elsewhere.jpg"}));
    // With file checks, the record of a file that does not exist is dropped too.
    EXPECT_EQ(paths(validate_cached_entries(loaded, current, true)),
              std::vector<std::string>{present.native()});
}

TEST(CacheLoading, ValidationKeepsFileOrderOnManyRecords) {
    std::vector<ImagesEntry> loaded;
    EntriesByPath current;
    for (int i = 0; i < 5000; ++i) {
        // Dates cycle 0, 1, 2 against a current date of 0. So only indices divisible by 3 survive:
        // 0, 3, …, 4998, which is 1667 records.
        ImagesEntry e{"/x/" + std::to_string(i), 1, 0, 0, static_cast<uint64_t>(i % 3), {}, 0};
        loaded.push_back(e);
        e.modified_date = 0;
        current.emplace(pel_platform::path_text(e.path), e);
    }
    const auto surviving = validate_cached_entries(loaded, current, false);
    ASSERT_EQ(surviving.size(), 1667u);
    for (size_t i = 0; i < surviving.size(); ++i) EXPECT_EQ(surviving[i].path, "/x/" + std::to_string(3 * i));
}

TEST(CacheLoading, RecordsOfAnotherHashLengthAreDropped) {
    cache_folder();
    const std::vector<std::pair<const char*, Bytes>> records = {
        {"/p/right.jpg", Bytes(8, 0x5A)},
        {"/p/flat.jpg", Bytes(8, 0x00)},  // the right length: kept, grouping skips it
        {"/p/short.jpg", Bytes(4, 0x5A)},
        {"/p/long.jpg", Bytes(32, 0x5A)},
        {"/p/empty.jpg", Bytes{}},
    };
    std::vector<ImagesEntry> entries;
    for (const auto& [path, hash] : records) entries.push_back(ImagesEntry{path, 1, 2, 3, 4, hash, 0});
    ASSERT_TRUE(save_cache_to_file_generalized("lengths.bin", by_path(entries), false).warnings.empty());

    // The last argument is the hash byte length to keep. Records of 4, 32 or 0 bytes are dropped
    // without a warning.
    const auto loaded = load_cache_from_file_generalized_by_path("lengths.bin", false, {}, 8);
    EXPECT_TRUE(loaded.messages.warnings.empty());
    EXPECT_EQ(loaded.messages.messages, std::vector<std::string>{"Properly loaded 2 cache entries."});
    EXPECT_EQ(loaded.entries, by_path({entries[0], entries[1]}));
    // Without a length, all five records load.
    EXPECT_EQ(load_cache_from_file_generalized_by_path("lengths.bin", false, {}).entries.size(), 5u);
}

TEST(CacheLoading, LaterRecordOfOnePathWins) {
    cache_folder();
    ImagesEntry first = example_entry();
    ImagesEntry second = example_entry();
    second.width = 999;
    Bytes bytes = {0x02};
    for (const auto& e : {first, second}) {
        auto one = encode_binary_cache(by_path({e}));
        // Each one-record encoding is appended without its one-byte count, under a hand-written
        // count of 2.
        bytes.insert(bytes.end(), one->begin() + 1, one->end());
    }
    write_text(cache_folder() / "twice.bin", std::string(bytes.begin(), bytes.end()));
    const auto loaded = load_cache_from_file_generalized_by_path("twice.bin", false, {});
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_EQ(loaded.entries.begin()->second.width, 999u);
}

// A file out of key order (written by hand, or by another writer) loads the same map: the later
// of two records of one path still wins when it is not the last record read.
TEST(CacheLoading, RecordsOutOfKeyOrderLoadTheSameMap) {
    cache_folder();
    // /c.jpg appears twice, and its later record (width 3) is not the last one in the file.
    const ImagesEntry order[] = {entry_at("/c.jpg", 1), entry_at("/a.jpg", 2), entry_at("/c.jpg", 3), entry_at("/b.jpg", 4)};
    Bytes bytes = {0x04};
    for (const auto& e : order) {
        auto one = encode_binary_cache(by_path({e}));
        bytes.insert(bytes.end(), one->begin() + 1, one->end());
    }
    write_text(cache_folder() / "unordered.bin", std::string(bytes.begin(), bytes.end()));
    const auto loaded = load_cache_from_file_generalized_by_path("unordered.bin", false, {});
    EXPECT_EQ(loaded.entries, by_path({order[1], order[3], order[2]}));
}

// A search takes its own records out of the stored ones; the save writes the others back from the
// file's bytes together with the search's entries, as one map of both would be written (a stored
// record winning over an entry of its path), and the search's own records as the search gives them.
TEST(CacheLoading, StoredRecordsTakenAndSavedBackAsOneMap) {
    cache_folder();
    const EntriesByPath stored_map = by_path({entry_at("/b.jpg", 1), entry_at("/d.jpg", 2), entry_at("/f.jpg", 3), entry_at("/h.jpg", 4)});
    ASSERT_TRUE(save_cache_to_file_generalized("stored.bin", stored_map, false).warnings.empty());

    LoadedStoredCache loaded = load_stored_cache("stored.bin", false, {});
    ASSERT_TRUE(loaded.read);
    EXPECT_EQ(loaded.records.size(), 4u);
    // take gives a stored record once and removes it. A path not stored, or only a prefix of a
    // stored path such as "/d.jp", gives nothing.
    EXPECT_EQ(loaded.records.take("/d.jpg"), stored_map.at("/d.jpg"));
    EXPECT_FALSE(loaded.records.take("/d.jpg"));  // taken once
    EXPECT_FALSE(loaded.records.take("/c.jpg"));
    EXPECT_FALSE(loaded.records.take("/d.jp"));
    EXPECT_EQ(loaded.records.size(), 3u);

    // Before, between and after the stored paths, the taken one back with a change, and one
    // that a stored record outranks.
    const EntriesByPath run = by_path({entry_at("/a.jpg", 10), entry_at("/d.jpg", 20), entry_at("/e.jpg", 30),
                                       entry_at("/f.jpg", 40), entry_at("/z.jpg", 50)});
    // insert does not overwrite, so the stored /f.jpg (width 3) outranks the run's (width 40). The
    // merged map is b, f, h from the store plus a, d, e, z from the run: 7 records.
    EntriesByPath expected = stored_map;
    expected.erase("/d.jpg");
    for (const auto& [key, e] : run) expected.insert({key, e});
    // This overload takes the stored records not taken, and writes them back beside the run's
    // entries.
    const ToolMessages saved = save_cache_to_file_generalized("stored.bin", run, loaded.records, false);
    EXPECT_TRUE(saved.warnings.empty());
    EXPECT_EQ(saved.messages, std::vector<std::string>{"Properly saved to file 7 cache entries."});
    EXPECT_EQ(read_file(cache_folder() / "stored.bin"), *encode_binary_cache(expected));
    EXPECT_EQ(load_cache_from_file_generalized_by_path("stored.bin", false, {}).entries, expected);

    // With the companion, both files hold the same records.
    ASSERT_TRUE(save_cache_to_file_generalized("stored_json.bin", run, loaded.records, true).warnings.empty());
    // Removing the binary file makes the load read the companion, which shows the companion holds
    // the same records.
    fs::remove(cache_folder() / "stored_json.bin");
    EXPECT_EQ(load_cache_from_file_generalized_by_path("stored_json.bin", false, {}).entries, expected);
}

TEST(CacheLoading, CleaningRunsOnceAWeekAndRecordsTheBinName) {
    cache_folder();
    const fs::path stamps = cache_folder() / "cleaning_timestamps.json";
    fs::remove(stamps);
    ImagesEntry gone = example_entry();
    gone.path = "/no/such/file.jpg";
    // Only the companion exists, holding one record of a file that is not there.
    write_text(cache_folder() / "weekly.json", *encode_json_cache(by_path({gone})));

    // Flag off: nothing dropped for a missing file, timestamps untouched.
    auto loaded = load_cache_from_file_generalized("weekly.bin", false, {});
    ASSERT_TRUE(loaded.entries);
    EXPECT_EQ(loaded.entries->size(), 1u);
    EXPECT_FALSE(fs::exists(stamps));

    // First load with the flag: cleaning runs, the .bin name is recorded.
    loaded = load_cache_from_file_generalized("weekly.bin", true, {});
    ASSERT_TRUE(loaded.entries);
    EXPECT_TRUE(loaded.entries->empty());
    const Bytes text = read_file(stamps);
    const auto parsed = load_cleaning_timestamps(std::string(text.begin(), text.end()));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->timestamps.size(), 1u);
    EXPECT_EQ(parsed->timestamps[0].cache_file_name, "weekly.bin");

    // Within the week the missing file's record survives.
    loaded = load_cache_from_file_generalized("weekly.bin", true, {});
    ASSERT_TRUE(loaded.entries);
    EXPECT_EQ(loaded.entries->size(), 1u);
}

TEST(CacheCleaning, DueOnceEverySevenDaysByTheFirstMatchingElement) {
    cache_folder();
    const fs::path stamps = cache_folder() / "cleaning_timestamps.json";
    const uint64_t now = 1765700000;
    // A positional two-value element and an extra top-level key are both accepted. a.bin appears
    // twice, and only its first element counts.
    write_text(stamps, R"({"timestamps":[{"cache_file_name":"a.bin","last_cleaned_timestamp":1765095201},
        ["b.bin",1765095200],{"cache_file_name":"c.bin","last_cleaned_timestamp":1765700100},
        {"cache_file_name":"a.bin","last_cleaned_timestamp":0}],"other":true})");
    EXPECT_FALSE(cleaning_due_at("a.bin", now));  // 604,799 s ago; the later element is not read
    // A difference of exactly 604,800 s, seven days, is already due.
    EXPECT_TRUE(cleaning_due_at("b.bin", now));   // 604,800 s ago
    EXPECT_FALSE(cleaning_due_at("c.bin", now));  // stored time after the clock
    // Once the clock reaches the stored time plus seven days, c.bin is due.
    EXPECT_TRUE(cleaning_due_at("c.bin", 1765700100 + 604800));
    EXPECT_TRUE(cleaning_due_at("new.bin", now));

    // Recording updates the first a.bin element in place and leaves the later one at 0. A new name
    // is appended at the end.
    record_cleaning_time_at("a.bin", now);
    record_cleaning_time_at("z.bin", now + 1);
    const Bytes text = read_file(stamps);
    const auto parsed = load_cleaning_timestamps(std::string(text.begin(), text.end()));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->timestamps.size(), 5u);
    EXPECT_EQ(parsed->timestamps[0], (SingleCleaningTimestamp{"a.bin", now}));
    EXPECT_EQ(parsed->timestamps[3], (SingleCleaningTimestamp{"a.bin", 0}));
    EXPECT_EQ(parsed->timestamps[4], (SingleCleaningTimestamp{"z.bin", now + 1}));

    // Unparseable content: due, and replaced by this name's element alone.
    write_text(stamps, "{\"timestamps\":[{\"cache_file_name\":\"a.bin\"}]}");
    EXPECT_TRUE(cleaning_due_at("a.bin", now));
    record_cleaning_time_at("a.bin", now);
    const Bytes rewritten = read_file(stamps);
    EXPECT_EQ(std::string(rewritten.begin(), rewritten.end()),
              "{\n  \"timestamps\": [\n    {\n      \"cache_file_name\": \"a.bin\",\n"
              "      \"last_cleaned_timestamp\": 1765700000\n    }\n  ]\n}");
    EXPECT_EQ(serialize_cleaning_timestamps({}), "{\n  \"timestamps\": []\n}");
}

// Neither reading nor writing the time stamps waits on a FIFO in their place.
TEST(CacheCleaning, FifoInPlaceOfTheTimestampsIsLeftAlone) {
    cache_folder();
    const fs::path stamps = cache_folder() / "cleaning_timestamps.json";
    fs::remove(stamps);
    ASSERT_EQ(::mkfifo(stamps.c_str(), 0600), 0);
    ImagesEntry gone = example_entry();
    gone.path = "/no/such/file.jpg";
    ASSERT_TRUE(save_cache_to_file_generalized("stamped.bin", by_path({gone}), false).warnings.empty());
    LoadedCache loaded;
    // With a FIFO at the stamps name, the load neither waits nor warns, and cleaning runs as if no
    // stamps were there.
    ASSERT_TRUE(returns_in_time([&] { loaded = load_cache_from_file_generalized("stamped.bin", true, {}); }, {stamps}))
        << "the load hung";
    ASSERT_TRUE(loaded.entries);
    EXPECT_TRUE(loaded.entries->empty());  // cleaning ran, as with unreadable time stamps
    EXPECT_TRUE(loaded.messages.warnings.empty());
    EXPECT_TRUE(fs::is_fifo(stamps));
    // Recording leaves the FIFO in place and returns at once.
    EXPECT_TRUE(returns_in_time([&] { record_cleaning_time_at("stamped.bin", 1); }, {stamps}));
    EXPECT_TRUE(fs::is_fifo(stamps));
    fs::remove(stamps);
}

// The time stamps are replaced whole, never written through a link.
TEST(CacheCleaning, TimestampsAreNotWrittenThroughALink) {
    cache_folder();
    const fs::path stamps = cache_folder() / "cleaning_timestamps.json";
    const fs::path elsewhere = cache_folder() / "stamps_elsewhere.json";
    fs::remove(stamps);
    write_text(elsewhere, R"({"timestamps":[]})");
    fs::create_symlink(elsewhere, stamps);
    // With a link at the stamps name, recording writes nothing: the target keeps its text and the
    // link stays a link.
    record_cleaning_time_at("linked.bin", 5);
    const Bytes kept = read_file(elsewhere);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), R"({"timestamps":[]})");
    EXPECT_TRUE(fs::is_symlink(stamps));
    fs::remove(stamps);
}

TEST(CacheCleaning, TimestampReaderRefusesWhatDoesNotFit) {
    // Refused: no timestamps key, duplicate keys at either level, a negative or fractional time, a
    // positional element with one value, and trailing text.
    for (const std::string text : {
             R"({})",
             R"({"timestamps":[],"timestamps":[]})",
             R"({"timestamps":[{"cache_file_name":"a","cache_file_name":"b","last_cleaned_timestamp":1}]})",
             R"({"timestamps":[{"cache_file_name":"a","last_cleaned_timestamp":-1}]})",
             R"({"timestamps":[{"cache_file_name":"a","last_cleaned_timestamp":1.5}]})",
             R"({"timestamps":[["a"]]})",
             R"({"timestamps":[]} x)",
         }) {
        EXPECT_FALSE(load_cleaning_timestamps(text)) << text;
    }
    // Deep nesting fails as in the cache JSON reader instead of exhausting the stack.
    EXPECT_FALSE(load_cleaning_timestamps(std::string(100000, '{')));
}

}  // namespace
}  // namespace quillet_core
