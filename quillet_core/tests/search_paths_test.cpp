/*
 * Tests how search paths are taken in and prepared for a similar-image search. set_included_paths
 * sorts the given paths into included folders and files and warns about missing or unusable ones.
 * prepare_search_paths then removes duplicates and nested entries, drops excluded and reference
 * folders that lie outside the included ones, narrows the extension sets to the tool's own list,
 * and sets a critical message when nothing is left to search. The Windows cases go through
 * windows_search_path_rules over a FakeVolume table of path kinds and final paths, while the host
 * cases use a real temporary folder and the default rules. Each test builds a Search and passes
 * state(), then reads the results back from the Search members.
 */
#include "quillet_core/src/tools/similar_images/search_paths.h"

#include "quillet_core/src/localizer_core.h"
#include "quillet_core/src/tools/similar_images/extensions.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>

namespace quillet_core {
namespace {

namespace fs = std::filesystem;

// Holds the members that both functions read and change. Recursion is on and reference folders are
// off until prepare_search_paths turns them on.
struct Search {
    SearchPaths paths;
    ExtensionFilter extensions;
    bool recursive = true;
    bool use_reference_folders = false;
    ToolMessages messages;

    // The tests read the changes back from the Search members, so the state built here must refer
    // to those members rather than copies of them.
    SearchPathsState state() {
        return {paths, extensions, recursive, use_reference_folders, messages};
    }
};

// A Windows machine as a table: path text -> kind and final path.
struct FakeVolume {
    // Each key is the exact path text. An empty final path means the volume reports no final path
    // for that entry.
    std::map<std::string, std::pair<PathKind, std::string>> entries;

    SearchPathRules rules() const {
        // the rules outlive the volume they were made from
        auto table = std::make_shared<const decltype(entries)>(entries);
        auto lookup = [table](const fs::path& p) -> const std::pair<PathKind, std::string>* {
            const auto it = table->find(p.string());
            // A path missing from the table yields nullptr, which the kind lookup turns into
            // PathKind::Missing.
            return it == table->end() ? nullptr : &it->second;
        };
        return windows_search_path_rules(
            [lookup](const fs::path& p) {
                const auto* e = lookup(p);
                return e ? e->first : PathKind::Missing;
            },
            [lookup](const fs::path& p) -> std::optional<std::string> {
                const auto* e = lookup(p);
                // An unknown path, or an entry with an empty final path, gives no final path.
                if (!e || e->second.empty()) return std::nullopt;
                return e->second;
            });
    }
};

// Every entry is reachable under its given text and under its comparison form.
FakeVolume volume(std::initializer_list<std::tuple<std::string, PathKind, std::string>> rows) {
    FakeVolume v;
    // Lookups use p.string(), so a spelling that is not listed as a row is seen as Missing.
    for (const auto& [text, kind, final_path] : rows) v.entries[text] = {kind, final_path};
    return v;
}

PathList paths(std::initializer_list<const char*> texts) {
    PathList out;
    for (const char* t : texts) out.emplace_back(t);
    return out;
}

// Returns an empty string when there is no critical message, so it compares directly with the
// expected text.
std::string critical(const Search& s) { return s.messages.critical.value_or(""); }

TEST(StripVerbatimDrivePrefix, OnlyDrivePathsLoseTheirPrefix) {
    struct Case {
        const char* final_path;
        std::optional<std::string> expected;
    };
    // Only a prefixed path whose first character, even a multi-byte one, is followed by ':' loses
    // its prefix. UNC, volume, unprefixed and bare-prefix forms all give nullopt.
    const Case cases[] = {
        {"\\\\?\\C:\\Pics", "C:\\Pics"},
        {"\\\\?\\UNC\\server\\share\\Pics", std::nullopt},
        {"\\\\?\\Volume{1234}\\x", std::nullopt},
        {"C:\\Pics", std::nullopt},
        {"\\\\?\\", std::nullopt},
        {"\\\\?\\\xC3\x84:\\x", "\xC3\x84:\\x"},  // one two-byte character, then ":"
    };
    for (const auto& c : cases) EXPECT_EQ(strip_verbatim_drive_prefix(c.final_path), c.expected) << c.final_path;
}

TEST(SetIncludedPathsWindows, CanonicalComparisonFormAndWarnings) {
    // For drive paths the final path gives the comparison form, e.g. c:/Photos/../Pics →
    // \\?\C:\Pics → C:\pics. The UNC path's final path keeps its prefix, so that folder is kept as
    // it was given.
    const auto v = volume({
        {"c:/Photos/../Pics", PathKind::Folder, "\\\\?\\C:\\Pics"},
        {"C:\\pics", PathKind::Folder, "\\\\?\\C:\\Pics"},
        {"\\\\server\\share\\Pics", PathKind::Folder, "\\\\?\\UNC\\server\\share\\Pics"},
        {"d:/One.JPG", PathKind::File, "\\\\?\\D:\\One.JPG"},
        {"D:\\one.jpg", PathKind::File, ""},
        {"\\\\.\\pipe\\x", PathKind::Other, ""},
    });
    Search s;
    set_included_paths(s.state(),
                       paths({"c:/Photos/../Pics", "\\\\server\\share\\Pics", "d:/One.JPG",
                              "e:/gone", "\\\\.\\pipe\\x"}),
                       v.rules());
    EXPECT_EQ(s.paths.included_folders, paths({"C:\\pics", "\\\\server\\share\\Pics"}));
    EXPECT_EQ(s.paths.included_files, paths({"D:\\one.jpg"}));
    // All five given paths stay in included_paths, including the two that were ignored with a
    // warning.
    EXPECT_EQ(s.paths.included_paths.size(), 5u);
    // The warnings follow the input order: the missing path first, then the pipe, which is neither
    // a folder nor a file.
    EXPECT_EQ(s.messages.warnings,
              (std::vector<std::string>{
                  "Provided path must exist, ignoring e:/gone",
                  "Provided path must point to a vaild directory or file, ignoring \\\\.\\pipe\\x"}));
}

TEST(PrepareSearchPathsWindows, DuplicatesNestingAndCancelling) {
    // The final paths are empty, so each path's comparison form comes from its text alone.
    auto v = volume({
        {"C:\\a", PathKind::Folder, ""},
        {"C:\\a\\b", PathKind::Folder, ""},
        {"C:\\a\\b\\x.jpg", PathKind::File, ""},
        {"C:\\pics", PathKind::Folder, ""},
        {"C:\\other", PathKind::Folder, ""},
        {"C:\\pics\\skip", PathKind::Folder, ""},
    });
    const auto rules = v.rules();

    {  // the same folder in two spellings is one entry
        Search s;
        s.paths.included_paths = paths({"x"});
        // A trailing separator does not make a second folder, so the two spellings collapse into
        // one entry.
        s.paths.included_folders = paths({"C:\\pics", "C:\\pics\\"});
        prepare_search_paths(s.state(), rules);
        EXPECT_FALSE(s.messages.critical);
        EXPECT_EQ(s.paths.included_folders, paths({"C:\\pics"}));
    }
    // With recursion C:\a covers C:\a\b, so only C:\a stays. Without it both stay, sorted with
    // C:\a first even though the input had it second.
    for (const bool recursive : {true, false}) {
        Search s;
        s.recursive = recursive;
        s.paths.included_paths = paths({"x"});
        s.paths.included_folders = paths({"C:\\a\\b", "C:\\a"});
        s.paths.included_files = paths({"C:\\a\\b\\x.jpg"});
        prepare_search_paths(s.state(), rules);
        EXPECT_EQ(s.paths.included_folders,
                  recursive ? paths({"C:\\a"}) : paths({"C:\\a", "C:\\a\\b"}));
        // In both modes x.jpg lies inside an included folder, so it is not kept as a separate
        // file.
        EXPECT_TRUE(s.paths.included_files.empty()) << "a file inside an included folder";
    }
    {  // kept nested folders when asked
        Search s;
        s.paths.included_paths = paths({"x"});
        s.paths.included_folders = paths({"C:\\a\\b", "C:\\a"});
        // With keep_nested_folders both folders stay, still sorted.
        s.paths.keep_nested_folders = true;
        prepare_search_paths(s.state(), rules);
        EXPECT_EQ(s.paths.included_folders, paths({"C:\\a", "C:\\a\\b"}));
    }
    {  // an excluded folder outside every included folder is dropped; one inside stays
        Search s;
        s.paths.included_paths = paths({"x"});
        s.paths.included_folders = paths({"C:\\pics"});
        s.paths.excluded_folders = paths({"C:\\other", "C:\\pics\\skip"});
        prepare_search_paths(s.state(), rules);
        EXPECT_EQ(s.paths.excluded_folders, paths({"C:\\pics\\skip"}));
    }
    {  // a folder that vanished is removed without a word
        Search s;
        s.paths.included_paths = paths({"x"});
        // C:\vanished is not in the table, so its lookup reports Missing and the folder is dropped
        // without adding a warning.
        s.paths.included_folders = paths({"C:\\pics", "C:\\vanished"});
        prepare_search_paths(s.state(), rules);
        EXPECT_EQ(s.paths.included_folders, paths({"C:\\pics"}));
        EXPECT_TRUE(s.messages.warnings.empty());
    }
}

TEST(PrepareSearchPathsWindows, ReferencePaths) {
    const auto rules = volume({{"C:\\a", PathKind::Folder, ""}, {"C:\\a\\ref", PathKind::Folder, ""}}).rules();
    Search same;
    same.paths.included_paths = paths({"x"});
    same.paths.included_folders = paths({"C:\\a"});
    // A reference folder equal to the only included folder leaves nothing to compare against, so
    // the start is refused.
    same.paths.reference_folders = paths({"C:\\a"});
    prepare_search_paths(same.state(), rules);
    EXPECT_EQ(critical(same), format_core_message("core_reference_included_paths_same"));

    Search part;
    part.paths.included_paths = paths({"x"});
    part.paths.included_folders = paths({"C:\\a"});
    // Only C:\a\ref lies inside an included folder, so it alone stays, and reference use turns on.
    part.paths.reference_folders = paths({"C:\\a\\ref", "C:\\elsewhere"});
    prepare_search_paths(part.state(), rules);
    EXPECT_FALSE(part.messages.critical);
    EXPECT_EQ(part.paths.reference_folders, paths({"C:\\a\\ref"}));
    EXPECT_TRUE(part.use_reference_folders);
}

// Each refusal, with the state that leads to it.
TEST(PrepareSearchPaths, RefusedStarts) {
    const auto rules = volume({{"C:\\a", PathKind::Folder, ""}}).rules();
    // This is the tool's full extension list as it appears in the refusal message.
    const std::string all =
        "jpg, jpeg, png, tiff, tif, tga, ff, jif, jfi, bmp, webp, exr, qoi, jxl, ari, cr3, cr2, "
        "crw, erf, raf, 3fr, kdc, dcs, dcr, iiq, mos, mef, mrw, nef, nrw, orf, rw2, pef, srw, arw, "
        "srf, sr2";
    const std::string limited =
        "Cannot start scan, when all extensions available in this tool (" + all +
        ") were excluded from scan";
    struct Case {
        const char* name;
        std::function<void(Search&)> setup;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no included path", [](Search&) {},
         "Cannot start scan, because there are no included paths"},
        {"no existing included path",
         [](Search& s) { s.paths.included_paths = paths({"C:\\gone"}); },
         "Cannot start scan, because all included paths do not exist"},
        {"included folder inside an excluded one",
         [](Search& s) {
             s.paths.included_paths = paths({"C:\\a"});
             s.paths.included_folders = paths({"C:\\a"});
             s.paths.excluded_folders = paths({"C:\\"});
         },
         "No valid included path was chosen(excluded paths could have excluded all included paths)"},
        {"only gif allowed",
         [](Search& s) {
             s.paths.included_paths = s.paths.included_folders = paths({"C:\\a"});
             // gif is not among the tool's extensions, so once it is filtered out nothing is
             // allowed.
             s.extensions.allowed_extensions = {"gif"};
         },
         limited},
        {"upper-case JPG allowed",
         [](Search& s) {
             s.paths.included_paths = s.paths.included_folders = paths({"C:\\a"});
             // Upper-case JPG does not match jpg, so it is filtered out in the same way and leads
             // to the same refusal.
             s.extensions.allowed_extensions = {"JPG"};
         },
         limited},
        {"every tool extension excluded",
         [](Search& s) {
             s.paths.included_paths = s.paths.included_folders = paths({"C:\\a"});
             for (auto e : tool_extensions) s.extensions.excluded_extensions.insert(std::string(e));
         },
         limited},
    };
    for (const auto& c : cases) {
        Search s;
        c.setup(s);
        prepare_search_paths(s.state(), rules);
        EXPECT_EQ(critical(s), c.expected) << c.name;
        // No refusal turns on reference folders.
        EXPECT_FALSE(s.use_reference_folders) << c.name;
    }
}

TEST(PrepareSearchPaths, ExtensionSets) {
    const auto rules = volume({{"C:\\a", PathKind::Folder, ""}}).rules();
    {
        Search s;
        // The chained assignment puts the same list into included_paths and included_folders.
        s.paths.included_paths = s.paths.included_folders = paths({"C:\\a"});
        prepare_search_paths(s.state(), rules);
        ASSERT_FALSE(s.messages.critical);
        // An empty allowed set is filled with all 37 tool extensions, in the tool's own order.
        ASSERT_EQ(s.extensions.allowed_extensions.size(), 37u);
        for (std::size_t i = 0; i < tool_extensions.size(); ++i)
            EXPECT_EQ(s.extensions.allowed_extensions[i], tool_extensions[i]);
    }
    {  // foreign extensions leave, common ones leave both sets, the order stays
        Search s;
        s.paths.included_paths = s.paths.included_folders = paths({"C:\\a"});
        // Traced: gif and heic are dropped as foreign, jpg appears in both sets and leaves both,
        // and txt stays excluded, which leaves png and nef allowed.
        s.extensions.allowed_extensions = {"png", "gif", "jpg", "heic", "nef"};
        s.extensions.excluded_extensions = {"txt", "jpg"};
        prepare_search_paths(s.state(), rules);
        ASSERT_FALSE(s.messages.critical);
        EXPECT_EQ(s.extensions.allowed_extensions, (OrderedSet<std::string>{"png", "nef"}));
        EXPECT_EQ(s.extensions.excluded_extensions, (OrderedSet<std::string>{"txt"}));
    }
    {  // all 37 excluded: both sets end empty of them
        Search s;
        s.paths.included_paths = s.paths.included_folders = paths({"C:\\a"});
        // Every tool extension is excluded and so removed from both sets. The RefusedStarts test
        // shows this same state also gets the critical message.
        for (auto e : tool_extensions) s.extensions.excluded_extensions.insert(std::string(e));
        prepare_search_paths(s.state(), rules);
        EXPECT_TRUE(s.extensions.allowed_extensions.empty());
        EXPECT_TRUE(s.extensions.excluded_extensions.empty());
    }
}

class HostSearchPaths : public ::testing::Test {
protected:
    // Builds pics with a nested folder and a.jpg inside it, plus single.jpg at the root.
    void SetUp() override {
        fs::create_directories(root_ / "pics" / "nested");
        std::ofstream(root_ / "pics" / "a.jpg") << "x";
        std::ofstream(root_ / "single.jpg") << "x";
    }
    const pel_test::TempDir tmp_{"pel_search_paths_"};
    const fs::path root_ = tmp_.path();
};

TEST_F(HostSearchPaths, FoldersFilesLinksAndOddEntries) {
    // The symbolic link leads to pics. The FIFO exists but is neither a folder nor a file.
    fs::create_directory_symlink(root_ / "pics", root_ / "link");
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    Search s;
    set_included_paths(s.state(), {root_ / "pics" / ".." / "pics", root_ / "single.jpg", root_ / "link",
                                   root_ / "missing", root_ / "fifo"});
    // canonical forms: the link and the dotted path are the folder itself
    EXPECT_EQ(s.paths.included_folders, (PathList{root_ / "pics", root_ / "pics"}));
    EXPECT_EQ(s.paths.included_files, (PathList{root_ / "single.jpg"}));
    ASSERT_EQ(s.messages.warnings.size(), 2u);
    EXPECT_NE(s.messages.warnings[0].find("must exist"), std::string::npos);
    EXPECT_NE(s.messages.warnings[1].find("vaild directory or file"), std::string::npos);

    // Without explicit rules, the host's rules apply; the two copies of pics become one and
    // single.jpg stays.
    prepare_search_paths(s.state());
    EXPECT_FALSE(s.messages.critical);
    EXPECT_EQ(s.paths.included_folders, (PathList{root_ / "pics"}));
    EXPECT_EQ(s.paths.included_files, (PathList{root_ / "single.jpg"}));
}

TEST_F(HostSearchPaths, NamesAreCaseSensitiveAndNestedFoldersGo) {
    fs::create_directory(root_ / "Pics");
    Search s;
    // Names differ only by case, so Pics and pics are two folders. nested and a.jpg lie inside
    // pics and are dropped.
    set_included_paths(s.state(), {root_ / "pics" / "nested", root_ / "Pics", root_ / "pics",
                                   root_ / "pics" / "a.jpg"});
    prepare_search_paths(s.state());
    // Pics comes before pics because upper-case letters sort before lower-case ones in byte order.
    EXPECT_EQ(s.paths.included_folders, (PathList{root_ / "Pics", root_ / "pics"}));
    EXPECT_TRUE(s.paths.included_files.empty());
}

TEST_F(HostSearchPaths, PathsThatVanishBeforeTheSearchRefuseIt) {
    Search s;
    set_included_paths(s.state(), {root_ / "single.jpg"});
    // The file is removed after it was taken in, so prepare finds no included path left and
    // refuses the start without adding a warning.
    fs::remove(root_ / "single.jpg");
    prepare_search_paths(s.state());
    EXPECT_EQ(critical(s), format_core_message("core_missing_no_chosen_included_path"));
    EXPECT_TRUE(s.messages.warnings.empty());
}

}  // namespace
}  // namespace quillet_core
