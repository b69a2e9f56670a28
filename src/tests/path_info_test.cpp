/*
 * Tests the path-inspection command. inspect_path describes one path under a file scope, or gives
 * nothing when the path is left out. inspect_paths reads JSON arguments and runs a job over the
 * list; the tests can replace that job with their own. serialize_path_infos writes the results as
 * compact JSON, and the posix and windows path_display_name functions choose the name shown for a
 * path. The fixture builds the same small tree before each TEST_F, so the expected sizes and kinds
 * are known in advance.
 */
#include "src/commands/path_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pel_app_lib;
using nlohmann::json;

// Folders are expected with size 0 and supported false; the field order (path, name, folder flag,
// size, supported) matches the key order the serializer test expects.
PathInfo folder_info(std::string path, std::string name) { return {std::move(path), std::move(name), true, 0, false}; }
PathInfo file_info(std::string path, std::string name, uint64_t size, bool supported) {
    return {std::move(path), std::move(name), false, size, supported};
}

// A small tree: photos/ with a photo, a text file and a clip, links to a folder and to a file, a
// dangling link, a link loop and a FIFO.
class InspectTest : public testing::Test {
protected:
    // The contents fix the sizes the tests compare: "jpg" is 3 bytes, "notes" 5, "clip!!" 6,
    // "readme!" 7. The link named loop.jpg targets itself, so following it fails, and the FIFO
    // carries a .jpg name so only its kind can exclude it.
    InspectTest() {
        fs::create_directory(photos_);
        EXPECT_TRUE(pel_test::write_text(photos_ / "a.jpg", "jpg"));
        EXPECT_TRUE(pel_test::write_text(photos_ / "notes.txt", "notes"));
        EXPECT_TRUE(pel_test::write_text(photos_ / "clip.mp4", "clip!!"));
        EXPECT_TRUE(pel_test::write_text(photos_ / "README", "readme!"));
        fs::create_directory_symlink(photos_, dir_ / "link_dir");
        fs::create_symlink(photos_ / "a.jpg", dir_ / "link.jpg");
        fs::create_symlink(dir_ / "gone", dir_ / "dangling.jpg");
        fs::create_symlink(dir_ / "loop.jpg", dir_ / "loop.jpg");
        EXPECT_EQ(::mkfifo((dir_ / "pipe.jpg").c_str(), 0600), 0);
    }

    // Joins with plain string concatenation rather than fs::path's operator/, so trailing slashes,
    // ".", ".." and an embedded NUL reach inspect_path exactly as written; for example,
    // at("photos/") keeps its final slash.
    std::string at(const std::string& relative) const { return (dir_.path().native() + "/") + relative; }

    // Declared before photos_ because members are initialised in declaration order, and photos_ is
    // built from dir_.
    pel_test::TempDir dir_{"path_info_test_"};
    fs::path photos_ = dir_ / "photos";
};

TEST_F(InspectTest, EachKindOfPathIsAnsweredOrLeftOut) {
    const std::string root = dir_.path().native();
    // Expected names keep ".." paths whole, while trailing slashes and a final "." fall back to
    // the folder's own name. A file path with a trailing slash, the empty string, and a NUL-cut
    // name all give nullopt.
    const std::vector<std::tuple<std::string, std::optional<PathInfo>>> cases = {
        {"/", folder_info("/", "/")},
        {"//", folder_info("//", "//")},
        {at("photos"), folder_info(at("photos"), "photos")},
        {at("photos/"), folder_info(at("photos/"), "photos")},
        {at("photos//"), folder_info(at("photos//"), "photos")},
        {at("photos/."), folder_info(at("photos/."), "photos")},
        {at("photos/.."), folder_info(at("photos/.."), at("photos/.."))},
        {at("photos/a.jpg"), file_info(at("photos/a.jpg"), "a.jpg", 3, true)},
        {at("photos/notes.txt"), file_info(at("photos/notes.txt"), "notes.txt", 5, false)},
        // Links are followed: a link to a folder is a folder, one to a file has the file's size.
        {at("link_dir"), folder_info(at("link_dir"), "link_dir")},
        {at("link_dir/"), folder_info(at("link_dir/"), "link_dir")},
        {at("link.jpg"), file_info(at("link.jpg"), "link.jpg", 3, true)},
        // A link that exists but cannot be followed describes itself.
        {at("loop.jpg"), file_info(at("loop.jpg"), "loop.jpg", (dir_ / "loop.jpg").native().size(), true)},
        {at("dangling.jpg"), std::nullopt},
        {at("pipe.jpg"), std::nullopt},
        {at("missing.jpg"), std::nullopt},
        {at("photos/a.jpg/"), std::nullopt},
        {"", std::nullopt},
        // The system would see the name up to the NUL, a file that exists.
        {at("photos/a.jpg") + std::string(1, '\0') + "x", std::nullopt},
    };
    // Comparing whole optionals checks both that a path is kept or dropped and every field when it
    // is kept; streaming the path names the failing case.
    for (const auto& [path, expected] : cases) EXPECT_EQ(inspect_path(path, FileScope::Photos), expected) << path;
}

TEST_F(InspectTest, SupportedFollowsTheScopeForFilesOnly) {
    struct Case {
        std::string name;
        bool photos, photos_video, all;
    };
    // Each row gives the expected supported flag under Photos, PhotosVideo and All. Folders, and
    // links to folders, stay unsupported in every scope, and README, which has no extension,
    // counts only under All.
    const std::vector<Case> cases = {
        {"photos/a.jpg", true, true, true},
        {"photos/clip.mp4", false, true, true},
        {"photos/notes.txt", false, false, true},
        {"photos/README", false, false, true},
        {"photos", false, false, false},
        {"link_dir", false, false, false},
    };
    for (const Case& c : cases) {
        // Returns false when the path is missing so that the three scope checks still run after
        // the presence check fails.
        const auto scoped = [&](FileScope scope) {
            const auto info = inspect_path(at(c.name), scope);
            EXPECT_TRUE(info.has_value()) << c.name;
            return info && info->supported;
        };
        EXPECT_EQ(scoped(FileScope::Photos), c.photos) << c.name;
        EXPECT_EQ(scoped(FileScope::PhotosVideo), c.photos_video) << c.name;
        EXPECT_EQ(scoped(FileScope::All), c.all) << c.name;
    }
}

TEST_F(InspectTest, ANameThatIsNoUtf8IsShownWithReplacementCharacters) {
    // 0xE9 on its own is not valid UTF-8, so the name is expected with U+FFFD (EF BF BD) in its
    // place, while path is expected back byte for byte.
    const std::string path = at("caf\xE9.jpg");
    ASSERT_TRUE(pel_test::write_text(fs::path(path), "x"));
    const auto info = inspect_path(path, FileScope::Photos);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->path, path);
    EXPECT_EQ(info->name, "caf\xEF\xBF\xBD.jpg");
    EXPECT_TRUE(info->supported);
}

TEST_F(InspectTest, TheCommandKeepsOrderAndRepeatsAndDropsWhatCannotBeRead) {
    // Expects the missing path to be dropped, the repeated notes.txt to appear twice in input
    // order, and clip.mp4 to be unsupported because the scope defaults to Photos.
    const json args = {{"paths", {at("photos/notes.txt"), at("missing"), at("photos"), at("photos/notes.txt"),
                                  at("photos/clip.mp4")}}};
    const auto answer = inspect_paths(args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, (std::vector<PathInfo>{file_info(at("photos/notes.txt"), "notes.txt", 5, false),
                                              folder_info(at("photos"), "photos"),
                                              file_info(at("photos/notes.txt"), "notes.txt", 5, false),
                                              file_info(at("photos/clip.mp4"), "clip.mp4", 6, false)}));

    // An empty list is expected to succeed with no results rather than fail.
    const auto empty = inspect_paths(json{{"paths", json::array()}});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(InspectTest, AnAbsentOrNullScopeMeansPhotos) {
    // clip.mp4 is expected to be supported only in scopes that include video; "all" is accepted in
    // object form with a null value as well as the string forms.
    const std::vector<std::tuple<json, bool>> cases = {
        {json{{"paths", {at("photos/clip.mp4")}}}, false},
        {json{{"paths", {at("photos/clip.mp4")}}, {"fileScope", nullptr}}, false},
        {json{{"paths", {at("photos/clip.mp4")}}, {"fileScope", "photos"}}, false},
        {json{{"paths", {at("photos/clip.mp4")}}, {"fileScope", "photosVideo"}}, true},
        {json{{"paths", {at("photos/clip.mp4")}}, {"fileScope", {{"all", nullptr}}}}, true},
    };
    for (const auto& [args, supported] : cases) {
        const auto answer = inspect_paths(args);
        ASSERT_TRUE(answer) << args.dump() << ": " << answer.error();
        ASSERT_EQ(answer->size(), 1u);
        EXPECT_EQ(answer->at(0).supported, supported) << args.dump();
    }
}

TEST(InspectArguments, BadArgumentsNameTheirKey) {
    // Only the first start.size() characters are compared, so the entries that end right after the
    // key check only which key is named. "Photos" with a capital letter is expected to be an
    // unknown variant.
    const std::vector<std::tuple<json, std::string>> cases = {
        {json::object(),
         "invalid args `paths` for command `inspect_paths`: command inspect_paths missing required key paths"},
        {json::array(),
         "invalid args `paths` for command `inspect_paths`: command inspect_paths missing required key paths"},
        {json{{"fileScope", "all"}},
         "invalid args `paths` for command `inspect_paths`: command inspect_paths missing required key paths"},
        {json{{"paths", "/tmp"}}, "invalid args `paths` for command `inspect_paths`: invalid type"},
        {json{{"paths", {"/tmp", 3}}}, "invalid args `paths` for command `inspect_paths`: invalid type"},
        {json{{"paths", nullptr}}, "invalid args `paths` for command `inspect_paths`: invalid type"},
        // `paths` is read first.
        {json{{"paths", 1}, {"fileScope", "Photos"}}, "invalid args `paths` for command `inspect_paths`: "},
        {json{{"paths", json::array()}, {"fileScope", "Photos"}},
         "invalid args `fileScope` for command `inspect_paths`: unknown variant"},
        {json{{"paths", json::array()}, {"fileScope", 2}},
         "invalid args `fileScope` for command `inspect_paths`: invalid type"},
    };
    for (const auto& [args, start] : cases) {
        bool ran = false;
        // The stub job records whether it ran; every case must fail during argument checking,
        // before any job starts.
        const auto answer = inspect_paths(args, [&](std::span<const std::string>, FileScope) {
            ran = true;
            return std::vector<PathInfo>{};
        });
        ASSERT_FALSE(answer) << args.dump();
        EXPECT_EQ(answer.error().substr(0, start.size()), start) << args.dump();
        EXPECT_FALSE(ran) << args.dump();
    }
}

TEST(InspectArguments, AJobThatThrowsAnswersInspectTask) {
    // The job throws to check that the exception becomes an error value rather than escaping
    // inspect_paths.
    const auto answer = inspect_paths(json{{"paths", {"/"}}}, [](std::span<const std::string>, FileScope)
                                                                  -> std::vector<PathInfo> {
        throw std::runtime_error("out of luck");
    });
    ASSERT_FALSE(answer);
    // rfind with position 0 can only match at the start, so this checks that the error begins with
    // "inspect task: ".
    EXPECT_EQ(answer.error().rfind("inspect task: ", 0), 0u) << answer.error();
    EXPECT_NE(answer.error().find("out of luck"), std::string::npos) << answer.error();
}

TEST(InspectJson, KeysInOrderWithoutWhiteSpace) {
    std::string out;
    serialize_path_infos({}, out);
    EXPECT_EQ(out, "[]");

    out.clear();
    const std::vector<PathInfo> infos = {folder_info("/", "/"),
                                         file_info("/a \"b\"\\c.jpg", "\"b\"\\c.jpg", 18446744073709551615u, true)};
    serialize_path_infos(infos, out);
    EXPECT_EQ(out,
              R"([{"path":"/","name":"/","isDir":true,"size":0,"supported":false},)"
              R"({"path":"/a \"b\"\\c.jpg","name":"\"b\"\\c.jpg","isDir":false,"size":18446744073709551615,"supported":true}])");
    // Checks that the escaped output also parses as JSON, beyond matching the expected text.
    EXPECT_TRUE(json::accept(out));
}

TEST(InspectName, PosixRule) {
    // Expects trailing slashes and a final "." to be skipped, while paths ending in ".." and a
    // lone "." or "./" are returned whole. A backslash counts as an ordinary character, and the
    // empty path gives an empty name.
    const std::vector<std::tuple<std::string, std::string>> cases = {
        {"/", "/"},           {"//", "//"},     {"/home/ann/Photos", "Photos"}, {"/home/ann/Photos/", "Photos"},
        {"/media/disk//", "disk"}, {"/a/./b/.", "b"}, {"/a/..", "/a/.."},  {"/a/../", "/a/../"},
        {"a", "a"},           {".", "."},       {"./", "./"},                   {"", ""},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(posix::path_display_name(path), name) << path;
}

TEST(InspectName, WindowsRule) {
    const std::vector<std::tuple<std::string, std::string>> cases = {
        {R"(D:\)", R"(D:\)"},
        {"D:", "D:"},
        {R"(C:\Photos\)", "Photos"},
        {R"(C:\Photos\2024)", "2024"},
        {"C:/Photos/Trip/", "Trip"},
        {R"(C:\Photos\.\)", "Photos"},
        {R"(C:\Photos\..)", R"(C:\Photos\..)"},
        {"C:notes.txt", "notes.txt"},
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(\\server\share\)", R"(\\server\share\)"},
        {R"(\\server\share\pics\)", "pics"},
        {R"(\\?\C:\)", R"(\\?\C:\)"},
        {R"(\\?\C:\Users\ann\)", "ann"},
        {R"(\\?\C:\a/b)", "a/b"},
        {R"(\\?\UNC\server\share\)", R"(\\?\UNC\server\share\)"},
        {R"(\\?\UNC\server\share\x.jpg)", "x.jpg"},
        {R"(\\.\COM1)", R"(\\.\COM1)"},
        {R"(\Photos\)", "Photos"},
        {R"(\)", R"(\)"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(windows::path_display_name(path), name) << path;
}

}  // namespace
