/*
 * Tests how the config and cache folders are chosen from the environment, and the text helpers
 * behind that choice. Every fixture test starts from a fresh HOME and fresh XDG folders under its
 * own temporary root, with both QUILLET overrides unset. resolve_config_cache_path builds on
 * default_project_folders, which gives the fallback folders, and on resolve_folder_override, which
 * turns a bad override into a warning and the default. Its result holds the folders, or nothing,
 * plus message and warning texts. The set/get slot is tested in death tests, so each block runs in
 * a child process with the slot still empty.
 */
#include "quillet_core/src/common/config_cache_path.h"

#include "platform/path_text.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace quillet_core {
namespace {

namespace fs = std::filesystem;

// Each test gets its own HOME and XDG folders and no overrides.
class ConfigCachePathTest : public ::testing::Test {
protected:
    // setenv with overwrite 1 replaces whatever an earlier test left. Unsetting both overrides
    // keeps values from the shell or another test out of the default cases.
    void SetUp() override {
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "xdg-config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "xdg-data").c_str(), 1);
        ::unsetenv("QUILLET_CONFIG_PATH");
        ::unsetenv("QUILLET_CACHE_PATH");
    }
    // The expected config default lies under XDG_CONFIG_HOME, while the cache default lies under
    // XDG_DATA_HOME rather than a cache home.
    fs::path default_config() const { return root_ / "xdg-config/Tollbeck/Pelisto/config"; }
    fs::path default_cache() const { return root_ / "xdg-data/Tollbeck/Pelisto/cache"; }

    // With all three variables gone there is no base for a default, and default_project_folders is
    // expected to return nothing.
    void no_known_folders() {
        ::unsetenv("HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
    }

    // tmp_ is declared before root_, so it is constructed first; root_'s initializer reads
    // tmp_.path() and depends on that order.
    const pel_test::TempDir tmp_{"pel_config_test_"};
    const fs::path root_ = tmp_.path();
};

// Resolving with no overrides should create both default folders and give one message naming both,
// with no warnings.
TEST_F(ConfigCachePathTest, DefaultsLieUnderTheKnownFoldersAndAreCreated) {
    const auto resolved = resolve_config_cache_path("Pelisto");
    ASSERT_TRUE(resolved.folders);
    EXPECT_EQ(resolved.folders->config_folder, default_config());
    EXPECT_EQ(resolved.folders->cache_folder, default_cache());
    EXPECT_TRUE(fs::is_directory(default_config()));
    EXPECT_TRUE(fs::is_directory(default_cache()));
    EXPECT_TRUE(resolved.texts.warnings.empty());
    EXPECT_EQ(resolved.texts.messages,
              std::vector<std::string>{"Config folder set to \"" + default_config().native() +
                                       "\" and cache folder set to \"" + default_cache().native() + "\""});
}

// A relative XDG_DATA_HOME counts as unset, just as a missing XDG_CONFIG_HOME does, so both fall
// back to paths under HOME.
TEST_F(ConfigCachePathTest, KnownFoldersFallBackToHomeAndIgnoreRelativeValues) {
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    const auto defaults = default_project_folders("Pelisto");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->cache_folder, root_ / ".local/share/Tollbeck/Pelisto/cache");
    EXPECT_EQ(defaults->config_folder, root_ / ".config/Tollbeck/Pelisto/config");
    // Once HOME is removed as well, no fallback remains and the result is empty.
    no_known_folders();
    EXPECT_FALSE(default_project_folders("Pelisto"));
}

// The cache override is padded with ASCII and non-ASCII Unicode white space and names a folder
// that does not exist yet. The config override is a symlink to a directory.
TEST_F(ConfigCachePathTest, OverridesAreTrimmedCreatedAndCanonical) {
    const fs::path wanted = root_ / "over" / "cache";
    fs::create_directories(root_ / "real");
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    ::setenv("QUILLET_CACHE_PATH", (" \t\u3000" + wanted.native() + "\u00a0 ").c_str(), 1);
    ::setenv("QUILLET_CONFIG_PATH", (root_ / "link").c_str(), 1);
    // Expected: the padding is trimmed and the missing folder created. The config folder comes
    // back canonical, resolved through the link to root_/"real", with no warnings.
    const auto resolved = resolve_config_cache_path("Pelisto");
    ASSERT_TRUE(resolved.folders);
    EXPECT_EQ(resolved.folders->cache_folder, wanted);
    EXPECT_TRUE(fs::is_directory(wanted));
    EXPECT_EQ(resolved.folders->config_folder, root_ / "real");
    EXPECT_TRUE(resolved.texts.warnings.empty());
}

// An override made only of blanks trims to nothing. The single expected warning is the config one,
// so a blank override falls back to the default without a warning.
TEST_F(ConfigCachePathTest, BadOverridesWarnAndUseTheDefault) {
    ::setenv("QUILLET_CACHE_PATH", "   ", 1);
    // The temporary stream writes and closes within this statement, so the regular file exists
    // before resolution looks at it.
    std::ofstream(root_ / "a_file") << "x";
    ::setenv("QUILLET_CONFIG_PATH", (root_ / "a_file").c_str(), 1);
    auto resolved = resolve_config_cache_path("Pelisto");
    ASSERT_TRUE(resolved.folders);
    EXPECT_EQ(resolved.folders->cache_folder, default_cache());
    EXPECT_EQ(resolved.folders->config_folder, default_config());
    EXPECT_EQ(resolved.texts.warnings,
              std::vector<std::string>{"Config folder \"" + (root_ / "a_file").native() +
                                       "\" is not a directory, using default folder \"" +
                                       default_config().native() + "\""});

    // Called directly with no default, a path below a regular file reports "does not exist". The
    // missing default is shown as "<not available>" and the call returns an empty result.
    std::vector<std::string> warnings;
    EXPECT_FALSE(resolve_folder_override((root_ / "a_file/below").native(), std::nullopt, "Cache",
                                         warnings));
    EXPECT_EQ(warnings, std::vector<std::string>{"Cache folder \"" + (root_ / "a_file/below").native() +
                                                 "\" does not exist, using default folder \"<not available>\""});
}

// Without known folders one override is not enough. The resolution fails as a whole and its last
// warning says config and cache are not used.
TEST_F(ConfigCachePathTest, MissingKnownFolderNeedsBothOverrides) {
    no_known_folders();
    ::setenv("QUILLET_CACHE_PATH", (root_ / "c").c_str(), 1);
    auto resolved = resolve_config_cache_path("Pelisto");
    EXPECT_FALSE(resolved.folders);
    EXPECT_EQ(resolved.texts.warnings.back(),
              "Cannot set config/cache path - config and cache will not be used.");

    ::setenv("QUILLET_CONFIG_PATH", (root_ / "k").c_str(), 1);
    // With both overrides set, the folders are taken exactly as given, even without any known
    // folder.
    resolved = resolve_config_cache_path("Pelisto");
    ASSERT_TRUE(resolved.folders);
    EXPECT_EQ(resolved.folders->cache_folder, root_ / "c");
    EXPECT_EQ(resolved.folders->config_folder, root_ / "k");
}

TEST_F(ConfigCachePathTest, DefaultThatCannotBeCreatedIsRecordedWithAWarning) {
    fs::create_directories(root_ / "xdg-data");
    // A regular file at the first path component blocks creation of the cache default's
    // directories.
    std::ofstream(root_ / "xdg-data/Tollbeck") << "in the way";
    // The default path is still returned, and the failure shows up as exactly one warning.
    // rfind(prefix, 0) == 0 checks that the warning starts with that prefix and leaves the OS
    // reason free.
    const auto resolved = resolve_config_cache_path("Pelisto");
    ASSERT_TRUE(resolved.folders);
    EXPECT_EQ(resolved.folders->cache_folder, default_cache());
    ASSERT_EQ(resolved.texts.warnings.size(), 1u);
    EXPECT_EQ(resolved.texts.warnings[0].rfind("Cannot create cache folder \"" + default_cache().native() + "\", reason ", 0), 0u)
        << resolved.texts.warnings[0];
}

// Each death or exit block runs in a child process, so the slot set in one block is empty again in
// the next.
TEST_F(ConfigCachePathTest, SlotIsSetOnceAndReadAfterwards) {
    // Reading the slot before it is set ends the process with this message.
    EXPECT_DEATH(get_config_cache_path(), "Cannot fail if set_config_cache_path was called before");
    EXPECT_DEATH(
        {
            set_config_cache_path("Pelisto");
            set_config_cache_path("Pelisto");
        },
        "Cannot set config/cache path twice");
    // With no known folders, setting the slot still succeeds and stores an empty value. Exit code
    // 0 proves that the later get returns no folders and does not die.
    EXPECT_EXIT(
        {
            no_known_folders();
            set_config_cache_path("Pelisto");
            std::exit(get_config_cache_path().has_value() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ConfigCachePathText, DebugTextAndTrimming) {
    // debug_text quotes both paths in a fixed "ConfigCachePath { ... }" layout.
    EXPECT_EQ(debug_text({"/c", "/d"}), "ConfigCachePath { config_folder: \"/c\", cache_folder: \"/d\" }");
    // Non-ASCII Unicode white space and a newline are trimmed from both ends, while the inner
    // blank is kept.
    EXPECT_EQ(trim_unicode_white_space("\u2028 a b \u205f\n"), "a b");
    // A lone lead byte of a multi-byte sequence is returned unchanged rather than dropped.
    EXPECT_EQ(trim_unicode_white_space("\xC3"), "\xC3");
}

// Ill-formed UTF-8 (an overlong form too, as is_valid_utf8 has it) holds no white space to trim,
// and a component with it is not valid Unicode.
TEST(ConfigCachePathText, IllFormedSequencesAreNoCharacters) {
    EXPECT_EQ(trim_unicode_white_space("\xC0\xA0" "a"), "\xC0\xA0" "a");          // an overlong blank
    EXPECT_EQ(trim_unicode_white_space("a\xE0\x80\x89"), "a\xE0\x80\x89");        // an overlong tab
    EXPECT_EQ(trim_unicode_white_space(" a\xED\xA0\x80 "), "a\xED\xA0\x80");     // an encoded surrogate
    EXPECT_EQ(windows::simplify_verbatim_path("\\\\?\\C:\\a\xC0\xAF" "b"), "\\\\?\\C:\\a\xC0\xAF" "b");
    EXPECT_EQ(windows::simplify_verbatim_path("\\\\?\\C:\\a\xF4\x90\x80\x80"), "\\\\?\\C:\\a\xF4\x90\x80\x80");
    // A well-formed multi-byte name does not block simplification, unlike the ill-formed ones
    // above.
    EXPECT_EQ(windows::simplify_verbatim_path("\\\\?\\C:\\\xC3\xA9t\xC3\xA9"), "C:\\\xC3\xA9t\xC3\xA9");
}

// Each row is an input and the expected output. A reserved device name, with or without an
// extension or spaces, keeps the prefix (COM0 is not one). So do "..", a trailing dot or blank, a
// wildcard, a control byte, a doubled separator and a UNC path. A path without the prefix passes
// through unchanged.
TEST(VerbatimPrefix, SimplifiedOnlyWhenThePathMeansTheSame) {
    // A single component of 256 characters keeps the prefix, while the 250-character component
    // further down loses it.
    const std::string long_name(256, 'n');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(\\?\C:\Users\Ann\Pics)", R"(C:\Users\Ann\Pics)"},
        {R"(\\?\d:\)", R"(d:\)"},
        {R"(\\?\C:\dir\con.txt)", R"(\\?\C:\dir\con.txt)"},
        {R"(\\?\C:\dir\LPT9)", R"(\\?\C:\dir\LPT9)"},
        {R"(\\?\C:\dir\COM0)", R"(C:\dir\COM0)"},
        {R"(\\?\C:\dir\nul .a)", R"(\\?\C:\dir\nul .a)"},
        {R"(\\?\C:\)" + long_name, R"(\\?\C:\)" + long_name},
        {R"(\\?\C:\x\)" + std::string(250, 'n'), R"(C:\x\)" + std::string(250, 'n')},
        {R"(\\?\C:\a\..\b)", R"(\\?\C:\a\..\b)"},
        {R"(\\?\C:\a.)", R"(\\?\C:\a.)"},
        {R"(\\?\C:\a )", R"(\\?\C:\a )"},
        {R"(\\?\C:\a?b)", R"(\\?\C:\a?b)"},
        {"\\\\?\\C:\\a\x01", "\\\\?\\C:\\a\x01"},
        {R"(\\?\C:\a\\b)", R"(\\?\C:\a\\b)"},
        {R"(\\?\UNC\server\share)", R"(\\?\UNC\server\share)"},
        {R"(C:\plain)", R"(C:\plain)"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(windows::simplify_verbatim_path(input), expected) << input;
    }
    // 260 UTF-16 units in all is the longest that loses its prefix.
    const std::string fits = R"(\\?\C:\)" + std::string(200, 'a') + "\\" + std::string(52, 'b');
    // 4 prefix characters + "C:\" (3) + 200 + 1 separator + 52 = 260 characters in all.
    ASSERT_EQ(fits.size(), 260u);
    // substr(4) is the path with only the four-character verbatim prefix removed.
    EXPECT_EQ(windows::simplify_verbatim_path(fits), fits.substr(4));
    // One character more, 261 in all, keeps the prefix.
    EXPECT_EQ(windows::simplify_verbatim_path(fits + "b"), fits + "b");
}

}  // namespace
}  // namespace quillet_core
