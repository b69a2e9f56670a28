/*
 * Checks the engine's path rules: reading a file's extension, matching files to a scope by
 * extension, leaving system and tool folders out on Windows and POSIX text, recognising the aside
 * names a delete leaves, leaving out the home Trash wherever $XDG_DATA_HOME points, and building
 * the keys that identify files and folders. Most tests are tables of cases, each checked with the
 * input attached to the failure message. The POSIX exclusion rule is written out a second time as
 * reference_posix_excluded, and one test compares the real rule with it over thousands of joined
 * paths. The filesystem tests build real folders, files and symlinks in a temporary directory, and
 * some set XDG_DATA_HOME and HOME, so their expectations depend on that layout.
 */
#include "src/engine/path_rules.h"

#include "platform/aside_name.h"
#include "test_support/environment.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;

// The cases fix the edge rules. A dot that starts the name is no extension. A trailing dot gives
// an empty extension, which is not the same as none. Trailing separators and "." components are
// stepped over, but ".." is not: "a/photo.jpg/." reads as "photo.jpg" and gives "jpg", while
// "a/b.jpg/.." gives nothing.
TEST(PathExtension, TakesTheTextAfterTheLastDotOfTheLastComponent) {
    struct Case {
        std::string path;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {"photo.JPG", "JPG"},
        {"archive.tar.gz", "gz"},
        {"dir/.jpg", std::nullopt},  // the dot is the name's first character
        {"photo", std::nullopt},
        {"photo.", ""},
        {"..jpg", "jpg"},
        {"dir.d/photo", std::nullopt},  // a dot in a folder's name does not count
        {"a/photo.jpg/", "jpg"},         // trailing separators are no component
        {"a/photo.jpg//", "jpg"},
        {"a/photo.jpg/.", "jpg"},  // nor is a "." component
        {"a/photo.jpg/./", "jpg"},
        {"a/b.jpg/..", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
        {"/", std::nullopt},
        {"/.", std::nullopt},
        {"", std::nullopt},
        {"/photos/caf\xe9.jpg", "jpg"},  // a name is bytes
        {"/photos/a.\xff", "\xff"},
    };
    for (const auto& c : cases) {
        const fs::path path(c.path);
        // Because `got` views `path`, the path is kept in a named local for the whole loop body.
        // Passing a temporary would leave `got` dangling before the checks below.
        const auto got = path_extension(path);  // a view into `path`
        // Presence is compared first, so "photo." (empty extension) and "photo" (none) stay
        // distinct. The text is compared only when both sides have a value.
        EXPECT_EQ(got.has_value(), c.extension.has_value()) << c.path;
        if (got && c.extension) {
            EXPECT_EQ(*got, *c.extension) << c.path;
        }
    }
}

// For each case the table gives the expected Photos and PhotosVideo results, and All must accept
// every path. The cases expect ASCII case to be ignored ("x.Heic", "clip.WebM"), but otherwise the
// extension must match exactly: a trailing space, an accented letter or a byte that is no text
// fails.
TEST(FileScope, PhotosVideoAndAll) {
    struct Case {
        std::string path;
        bool photos;
        bool photos_video;
    };
    const Case cases[] = {
        {"IMG_1.JPEG", true, true},
        {"raw.CR3", true, true},
        {"x.Heic", true, true},
        {"a.hif", true, true},
        {"b.3FR", true, true},
        {"c.x3f", true, true},
        {"/photos/caf\xe9.JPG", true, true},  // only the extension has to be text
        {"d.jpg/", true, true},
        {"clip.MTS", false, true},
        {"clip.m2ts", false, true},
        {"clip.Ts", false, true},
        {"clip.WebM", false, true},
        {"notes", false, false},
        {".jpg", false, false},
        {"a.jpg.", false, false},
        {"a.jxl", false, false},  // decodable, but no photo extension of the scan
        {"a.tga", false, false},
        {"song.mp3", false, false},
        {"a.jpg.txt", false, false},
        {"a.\xff", false, false},      // an extension that is no text matches nothing
        {"a.jp\xc3\xa9g", false, false},
        {"a.j\xe9pg", false, false},
        {"a.JPG ", false, false},
    };
    for (const auto& c : cases) {
        const fs::path path(c.path);
        EXPECT_EQ(is_image_extension(path), c.photos) << c.path;
        EXPECT_EQ(matches_file_scope(path, FileScope::Photos), c.photos) << c.path;
        EXPECT_EQ(matches_file_scope(path, FileScope::PhotosVideo), c.photos_video) << c.path;
        EXPECT_TRUE(matches_file_scope(path, FileScope::All)) << c.path;
        // For "d.jpg/" filename() is empty, so the name comes from parent_path(), here "d.jpg".
        // This mirrors how path_extension skips trailing separators, so the name-only check and
        // the path check see the same component.
        const std::string name = path.filename().empty() ? path.parent_path().filename() : path.filename();
        for (const auto scope : {FileScope::Photos, FileScope::PhotosVideo, FileScope::All}) {
            // The name-only form must agree with the path form for all three scopes, so a caller
            // that already has just the entry name gets the same answer.
            EXPECT_EQ(name_matches_file_scope(name, scope), matches_file_scope(path, scope)) << c.path;
        }
    }
    // An empty path has no extension, yet All still accepts it, so the All scope does not depend
    // on the name.
    EXPECT_TRUE(matches_file_scope(fs::path(), FileScope::All));
}

// The cases expect whole folder names to match without regard to case, with "\" and "/" both as
// separators and the "\\?\" prefix allowed. "$windows.~" is matched as the start of a folder name.
// Neighbours such as "Windows Backup", "Windows.old", ".github" and "MyAppDataCopy" stay in, and
// drive roots and empty text are never excluded.
TEST(WindowsExcludedPath, TenFragmentsInTheWrappedLowerCaseText) {
    struct Case {
        std::string path;
        bool excluded;
    };
    const Case cases[] = {
        {"C:\\Windows\\System32\\a.jpg", true},
        {"c:/program files (x86)/x/b.png", true},
        {"D:\\Photos\\$Windows.~BT\\c.jpg", true},
        {"D:\\Photos\\$WINDOWS.~WS", true},  // every folder whose name begins with it
        {"\\\\server\\share\\node_modules\\d.jpg", true},
        {"D:\\Photos\\Windows Backup\\e.jpg", false},
        {"D:\\MyAppDataCopy\\f.jpg", false},
        {"C:\\Users\\user\\AppData\\Local\\Pictures", true},
        {"C:\\Users\\user\\AppData", true},  // the folder itself, or a file named so
        {"D:\\Backup\\Windows", true},
        {"D:\\Backup\\Windows\\\\", true},
        {"C:\\Program Files\\x", true},
        {"C:\\ProgramData", true},
        {"E:\\$Recycle.Bin\\S-1-5\\x.jpg", true},
        {"E:/System Volume Information/x", true},
        {"\\\\?\\C:\\Windows\\x.jpg", true},
        {"D:\\code\\.git\\x.png", true},
        {"D:\\code\\.github\\x.png", false},
        {"D:\\code\\git\\x.png", false},
        {"D:\\Photos\\Windows.old\\x.jpg", false},
        {"D:\\Photos\\windows", true},
        {"C:\\", false},  // a drive root
        {"C:", false},
        {"", false},
        {"D:\\caf\xc3\xa9\\Windows\\x", true},
        {"D:\\\xff\\x.jpg", false},
    };
    for (const auto& c : cases) EXPECT_EQ(windows::is_excluded_path(c.path), c.excluded) << c.path;
}

// The posix rule as written: the text in ASCII lower case wrapped in "/", then fragments anywhere
// and system folders at the start only, but for three exceptions.
bool reference_posix_excluded(std::string text) {
    // Only A to Z are lowered. Every other byte, including bytes that are no text, passes
    // unchanged, so the rule never needs the path to be valid UTF-8.
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    std::string wrapped = "/";
    // Leading and trailing slashes are stripped and exactly one is put back on each side. So
    // "//usr//share" becomes "/usr//share/" and still starts with "/usr/". Empty text, or text
    // made only of slashes, leaves "/" here and then "//" after the push, which matches no
    // fragment and no root.
    const size_t begin = text.find_first_not_of('/');
    if (begin != std::string::npos) wrapped.append(text, begin, text.find_last_not_of('/') - begin + 1);
    wrapped.push_back('/');
    text = wrapped;
    // Most fragments are closed by "/", so only a whole component matches. "/$windows.~" and
    // "/.trash-" are left open and match any component that begins with them, so ".Trash-1000" is
    // lowered to "/.trash-1000/" and matches.
    const std::array<std::string, 16> fragments = {
        "/windows/",     "/program files/", "/program files (x86)/", "/programdata/", "/appdata/",
        "/$recycle.bin/", "/system volume information/", "/$windows.~", "/node_modules/", "/.git/",
        "/.cache/",      "/.config/",       "/.local/",              "/.trash/",      "/.trash-",
        "/lost+found/"};
    // A fragment match returns before the root check, so the exceptions below never bring back a
    // tool folder. For example, "/run/user/1000/gvfs/.../.cache/x.jpg" is still excluded.
    for (const auto& f : fragments)
        if (text.find(f) != std::string::npos) return true;
    const std::array<std::string, 16> roots = {"/proc/", "/sys/",  "/dev/",  "/run/",  "/boot/", "/usr/",
                                               "/etc/",  "/var/",  "/bin/",  "/sbin/", "/lib/",  "/lib32/",
                                               "/lib64/", "/libx32/", "/opt/", "/snap/"};
    // Roots count only at the start of the wrapped text, so "/tmp/proc/x" passes while
    // "usr/share", wrapped to "/usr/share/", is excluded.
    const bool root = std::any_of(roots.begin(), roots.end(), [&](const auto& r) { return text.starts_with(r); });
    // The desktop's share mounts: /run/user/<uid>/gvfs/, <uid> all digits.
    bool gvfs = false;
    if (text.starts_with("/run/user/")) {
        // 10 is the length of "/run/user/", so `uid` is the next component. For
        // "/run/user/1000/gvfs/x/", end is 14, uid is "1000", and the compare at 14 finds
        // "/gvfs/".
        const size_t end = text.find('/', 10);
        const std::string uid = text.substr(10, end == std::string::npos ? std::string::npos : end - 10);
        // If the text is just "/run/user/", end is npos and uid is empty. The emptiness test then
        // stops the chain before compare() is reached with an out-of-range position. A doubled
        // slash, as in "1000//gvfs", fails the compare, so that path stays excluded.
        gvfs = !uid.empty() && uid.find_first_not_of("0123456789") == std::string::npos &&
               text.compare(end, 6, "/gvfs/") == 0;
    }
    // The exceptions only matter for paths under a root: "/run/media/", "/var/home/" and the gvfs
    // mounts sit under the excluded "/run" and "/var". "/run/mediax/x" does not start with
    // "/run/media/", so it stays excluded.
    return root && !text.starts_with("/run/media/") && !text.starts_with("/var/home/") && !gvfs;
}

TEST(PosixExcludedPath, SystemFoldersAtTheStartToolFoldersAnywhere) {
    struct Case {
        std::string path;
        bool excluded;
    };
    const Case cases[] = {
        // system folders, at the start only
        {"/proc/1/fd", true},
        {"/sys", true},
        {"/dev/sda", true},
        {"/boot/x.jpg", true},
        {"/usr/share/backgrounds/a.jpg", true},
        {"/usr", true},
        {"/usr/", true},
        {"//usr//share", true},
        {"/USR/x", true},
        {"/etc/x", true},
        {"/bin", true},
        {"/sbin/x", true},
        {"/lib/x", true},
        {"/lib32/x", true},
        {"/lib64/x", true},
        {"/libx32/x", true},
        {"/opt/app/x.png", true},
        {"/snap/x", true},
        {"usr/share", true},  // wrapped like any other text
        {"/home/ann/usr/x.jpg", false},
        {"/tmp/proc/x", false},
        {"/procs/x", false},
        {"/library/x", false},
        // the exceptions
        {"/run/media/ann/disk/x.jpg", false},
        {"/run/media", false},
        {"/run/Media/ann", false},
        {"/run/user/1000/x.jpg", true},
        // the desktop's own network mounts are sources a user may choose
        {"/run/user/1000/gvfs", false},
        {"/run/user/1000/gvfs/", false},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=photos/2024/x.jpg", false},
        {"/run/user/0/GVFS/sftp:host=h/x.jpg", false},
        {"/run/user/1000//gvfs/x.jpg", true},  // the exceptions are written with single "/", as the rule reads them
        {"/run/user/1000/gvfs/smb-share:server=nas,share=home/.cache/x.jpg", true},
        {"/run/user/1000/gvfs/sftp:host=h/usr/x.jpg", false},
        {"/run/user/1000", true},
        {"/run/user/1000/gvfsd/x.jpg", true},
        {"/run/user/ann/gvfs/x.jpg", true},
        {"/run/user//gvfs/x.jpg", true},
        {"/run/user/1000/doc/gvfs/x.jpg", true},
        {"/run/gvfs/x.jpg", true},
        {"/var/run/user/1000/gvfs/x.jpg", true},
        {"/run", true},
        {"/run/mediax/x", true},
        {"/var/home/ann/x.jpg", false},
        {"/var/tmp/x.jpg", true},
        {"/var/homework/x", true},
        {"/media/run/media/x", false},
        // never excluded
        {"/", false},
        {"//", false},
        {"", false},
        {"/tmp", false},
        {"/home", false},
        {"/mnt", false},
        {"/media", false},
        {"/media/disk/Photos/x.jpg", false},
        {"photos/x.jpg", false},
        // tool folders anywhere
        {"/home/ann/.cache/thumbnails/x.png", true},
        {"/home/ann/.config", true},
        {"/home/ann/.local/share/x.jpg", true},
        {"/home/ann/.Trash/x.jpg", true},
        {"/media/disk/.Trash-1000/files/x.jpg", true},
        {"/media/disk/lost+found/x", true},
        {"/home/ann/.cachex/x", false},
        {"/home/ann/.localized/x", false},
        {"/home/ann/.trashcan/x", false},
        {"/home/ann/trash/x", false},
        // the Windows folders, on a mounted Windows volume
        {"/mnt/win/Windows/System32/a.jpg", true},
        {"/mnt/win/program files (x86)/x/b.png", true},
        {"/home/ann/Photos/$Windows.~BT/c.jpg", true},
        {"/mnt/share/node_modules/d.jpg", true},
        {"/home/ann/Photos/Windows Backup/e.jpg", false},
        {"/home/ann/MyAppDataCopy/f.jpg", false},
        {"/mnt/win/Users/ann/AppData/Local/Pictures", true},
        {"/home/ann/code/.git", true},
        {"/home/ann/code//.git//", true},
        // names are bytes
        {"/home/ann/caf\xe9/x.jpg", false},
        {"/home/ann/\xff/.git/x", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posix::is_excluded_path(c.path), c.excluded) << c.path;
        // Every case is also run against the reference, so the table and the written rule are held
        // to the same answers.
        EXPECT_EQ(reference_posix_excluded(c.path), c.excluded) << "reference: " << c.path;
    }
}

// The 23 pieces include empty text, single and doubled slashes, mixed case, open fragments with
// and without their end, and parts that together spell "/run/user/1000/gvfs". That gives 23 x 23 x
// 23 x 2 = 24334 absolute paths. The relative form ignores c, so each relative path repeats 23
// times.
TEST(PosixExcludedPath, ReadsComponentsAsTheWrappedTextIsSearched) {
    // Every joining of these pieces, against the rule as written.
    const std::vector<std::string> pieces = {"",        "/",     "//",      "usr",      "run",  "media",
                                             "var",     "home",  ".git",    ".Trash-1", ".trash", "x.jpg",
                                             "$windows.~bt", "Windows", "lost+found", "a b", ".gitx", "USR",
                                             "user",    "1000",  "gvfs",    "user/1000", "1000/gvfs"};
    for (const auto& a : pieces) {
        for (const auto& b : pieces) {
            for (const auto& c : pieces) {
                for (const char* sep : {"/", "//"}) {
                    // For example, a = "run", sep = "/", b = "user/1000", c = "gvfs" gives
                    // "/run/user/1000/gvfs", one of the gvfs exceptions. With sep = "//" the same
                    // pieces must be excluded.
                    const std::string path = "/" + a + sep + b + "/" + c;
                    EXPECT_EQ(posix::is_excluded_path(path), reference_posix_excluded(path)) << path;
                    // Dropping the leading slash tests how text that does not start with "/" is
                    // wrapped.
                    const std::string relative = a + sep + b;
                    EXPECT_EQ(posix::is_excluded_path(relative), reference_posix_excluded(relative)) << relative;
                }
            }
        }
    }
}

// For each folder that is not itself excluded (asserted first), asking about an entry by folder
// and name must give the same answer as the rule applied to the joined path.
TEST(ExcludedEntry, AgreesWithTheRuleOnTheJoinedPath) {
    const std::vector<std::string> names = {"usr",   "run",          "media",   "home",        "proc",
                                            ".git",  "$WINDOWS.~BT", "Windows", ".Trash-1000", "x.jpg",
                                            "lost+found", "usr2",    "AppData", "\xff", "gvfs"};
    const std::vector<std::string> posix_folders = {"/",          "//",        "",           "/home",
                                                    "/home/ann/", "/run/media", "/var/home", "photos",
                                                    "/media/disk", "/mnt/win/x", "/run/user/1000/gvfs",
                                                    "/run/user/1000/gvfs/sftp:host=h"};
    for (const auto& folder : posix_folders) {
        ASSERT_FALSE(posix::is_excluded_path(folder)) << folder;
        for (const auto& name : names) {
            std::string joined = folder;
            // A slash is added only when the folder lacks one. So "/" with "usr" gives "/usr", and
            // "" with a name gives a bare relative name.
            if (!joined.empty() && joined.back() != '/') joined += '/';
            joined += name;
            EXPECT_EQ(posix::is_excluded_entry(folder, name), posix::is_excluded_path(joined)) << joined;
        }
    }
    const std::vector<std::string> windows_folders = {"C:\\", "C:", "D:\\Photos", "\\\\server\\share",
                                                      "D:\\Photos\\Windows Backup"};
    for (const auto& folder : windows_folders) {
        ASSERT_FALSE(windows::is_excluded_path(folder)) << folder;
        for (const auto& name : names) {
            // Windows folders are always joined with a backslash, so "C:\" gives a doubled
            // separator, which both functions must read the same way.
            const std::string joined = folder + "\\" + name;
            EXPECT_EQ(windows::is_excluded_entry(folder, name), windows::is_excluded_path(joined)) << joined;
        }
    }
    EXPECT_TRUE(posix::is_excluded_entry("/", "usr"));
    // The same name "usr" is excluded at the root but not under "/run/media", one of the
    // exceptions.
    EXPECT_FALSE(posix::is_excluded_entry("/run/media", "usr"));
}

// A delete's aside names: the exact form is what the replay may act on; any name with the prefix
// is left out of every scan, whichever road reaches it.
TEST(AsideName, FormAndExclusion) {
    // `prefix` is the answer expected from is_aside_name, which only checks the start of the name.
    // `form` is the answer expected from is_aside_name_form. The cases expect three fields after
    // the prefix, separated by "-": a process number that is not 0 and has no leading zero, then a
    // decimal number and a lower-case hex stamp. Each must fit in 64 bits, and "0" is the only
    // form allowed to start with a zero.
    struct Case {
        std::string name;
        bool prefix;
        bool form;
    };
    const Case cases[] = {
        {pel_platform::aside_name(4242, 0, 0x1a2b), true, true},
        {pel_platform::aside_name(1, UINT64_MAX, UINT64_MAX), true, true},
        {".pelisto-aside-4242-7-1a2b", true, true},
        {".pelisto-aside-4242-7-0", true, true},
        {".pelisto-aside-1", true, false},  // the prefix alone is enough to leave a file out
        {".pelisto-aside-", true, false},
        {".pelisto-aside-4242-7-", true, false},
        {".pelisto-aside-4242--1a2b", true, false},
        {".pelisto-aside-0-7-1a2b", true, false},     // no process 0
        {".pelisto-aside-04242-7-1a2b", true, false}, // leading zero
        {".pelisto-aside-4242-07-1a2b", true, false},
        {".pelisto-aside-4242-7-01a2b", true, false},
        {".pelisto-aside-4242-7-1A2B", true, false},  // the stamp is lower-case hex
        {".pelisto-aside-4242-7-1a2b-9", true, false},
        {".pelisto-aside-4242-7-1a2b.jpg", true, false},
        {".pelisto-aside-4242-7-1a2b/../x", true, false},
        {".pelisto-aside-4242-18446744073709551616-1", true, false},  // past 64 bits
        {".pelisto-aside-4242-7-10000000000000000", true, false},
        {".pelisto-aside-+42-7-1", true, false},
        {".pelisto-aside-42 -7-1", true, false},
        {".Pelisto-Aside-4242-7-1a2b", false, false},  // byte for byte, as the delete names it
        {"pelisto-aside-4242-7-1a2b", false, false},
        {"x.pelisto-aside-4242-7-1a2b", false, false},
        {".pelisto-asid-4242-7-1a2b", false, false},
        {"photo.jpg", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pel_platform::is_aside_name(c.name), c.prefix);
        EXPECT_EQ(pel_platform::is_aside_name_form(c.name), c.form);
        // Empty names and names containing "/" cannot be a single folder entry, so only the prefix
        // checks apply to them.
        if (c.name.empty() || c.name.find('/') != std::string::npos) continue;
        // The walk's question, the whole path's (an extra file, a delete's check) and a folder of
        // that name's contents.
        EXPECT_EQ(posix::is_excluded_entry("/home/ann/Photos", c.name), c.prefix);
        EXPECT_EQ(posix::is_excluded_entry("/", c.name), c.prefix);
        EXPECT_EQ(posix::is_excluded_path("/home/ann/Photos/" + c.name), c.prefix);
        EXPECT_EQ(posix::is_excluded_path("/home/ann/Photos/" + c.name + "/x.jpg"), c.prefix);
        EXPECT_EQ(is_excluded_path(fs::path("/media/disk") / c.name), c.prefix);
        // The Windows rule is expected to ignore case here as well, so the mixed-case spelling is
        // left out on Windows even though is_aside_name rejects it.
        EXPECT_EQ(windows::is_excluded_path("D:\\Photos\\" + c.name), c.prefix || c.name.starts_with(".Pelisto-Aside-"));
    }
}

using pel_test::ScopedVariable;

// With $XDG_DATA_HOME outside ".local" the home Trash lies where no other rule sees it: its files
// would be found as copies and "trashed" again, leaving their entries without a file.
TEST(HomeTrash, IsExcludedWhereverTheDataFolderIs) {
    const pel_test::TempDir tmp("pel_home_trash_test_");
    const fs::path data = tmp / "data";
    fs::create_directories(data / "Trash" / "files");
    fs::create_directories(data / "trash");  // another folder, on a volume that keeps case
    fs::create_directories(tmp / "other" / "Trash");
    fs::create_directories(data / "sub");
    // The link gives a second spelling of the data folder, and "elsewhere" inside data points to
    // tmp/other. Paths through either link show whether the rule resolves links before comparing.
    fs::create_directory_symlink(data, tmp / "link");
    fs::create_directory_symlink(tmp / "other", data / "elsewhere");
    const ScopedVariable xdg("XDG_DATA_HOME", data.native());
    const ScopedVariable home("HOME", (tmp / "home").native());
    const std::string d = data.native(), t = tmp.path().native();

    const struct {
        std::string path;
        bool excluded;
    } cases[] = {
        {d + "/Trash", true},
        {d + "/Trash/", true},
        {d + "/Trash/files/photo.jpg", true},
        {d + "/Trash/info/photo.jpg.trashinfo", true},
        {d + "//Trash//files", true},
        {d + "/./Trash/files/x.jpg", true},
        {d + "/sub/../Trash/files/x.jpg", true},
        {d + "/elsewhere/../Trash/files/x.jpg", false},  // ".." of the link's target: other/..
        {t + "/link/Trash/files/x.jpg", true},  // the same folder through a link
        {d + "/trash/x.jpg", false},
        {d + "/Trash2/x.jpg", false},
        {d + "/Trashes/x.jpg", false},
        {d + "/photo.jpg", false},
        {d, false},
        {t + "/other/Trash/x.jpg", false},
        {t + "/data/sub/Trash/x.jpg", false},
        {"/srv/Trash/x.jpg", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posix::is_excluded_path(c.path), c.excluded) << c.path;
        // The POSIX rule and the fs::path form are expected to agree on every case.
        EXPECT_EQ(is_excluded_path(fs::path(c.path)), c.excluded) << c.path;
    }
    // The walk asks for the entry itself, and then never lists it.
    EXPECT_TRUE(is_excluded_entry(d, "Trash"));
    EXPECT_TRUE(is_excluded_entry(d + "/", "Trash"));
    EXPECT_TRUE(is_excluded_entry(t + "/link", "Trash"));
    // Only the exact name "Trash" directly inside the data folder is excluded. "trash" and a Trash
    // reached through "other" are not.
    EXPECT_FALSE(is_excluded_entry(d, "trash"));
    EXPECT_FALSE(is_excluded_entry(t + "/other", "Trash"));
    EXPECT_FALSE(is_excluded_entry(d, "files"));

    // A relative $XDG_DATA_HOME counts for nothing: the home Trash is then below ~/.local.
    const ScopedVariable relative("XDG_DATA_HOME", "data");
    EXPECT_FALSE(posix::is_excluded_path(d + "/Trash/files/x.jpg"));
    EXPECT_FALSE(is_excluded_entry(d, "Trash"));
    // This path is caught by the "/.local/" fragment in the text alone, so it is excluded even
    // though tmp/home was never created.
    EXPECT_TRUE(posix::is_excluded_path(t + "/home/.local/share/Trash/files/x.jpg"));
}

TEST(WindowsPathKey, FinalPathLowerCasedElseTheTextInItsWindowsForm) {
    struct Case {
        std::string path;
        std::string key;
    };
    // The fallback lowers ASCII letters only, turns "/" into "\" and drops trailing separators.
    // "C:\" therefore becomes "c:", and the multi-byte letters pass through unchanged.
    const Case fallbacks[] = {
        {"C:/Photos/Missing/", "c:\\photos\\missing"},
        {"C:\\PHOTOS\\A.JPG\\\\", "c:\\photos\\a.jpg"},
        {"\\\\Server\\Share\\X\\", "\\\\server\\share\\x"},
        {"C:\\", "c:"},
        {"D:/Caf\xc3\x89/\xc3\x89t\xc3\xa9", "d:\\caf\xc3\x89\\\xc3\x89t\xc3\xa9"},  // ASCII letters only
        {"relative/Dir", "relative\\dir"},
        {"", ""},
    };
    for (const auto& c : fallbacks) EXPECT_EQ(windows::fallback_path_key(c.path), c.key) << c.path;

    // A final path is only lowered: its separators, including any "/", are kept as they are.
    const Case finals[] = {
        {"\\\\?\\C:\\PHOTOS\\A.JPG", "\\\\?\\c:\\photos\\a.jpg"},
        {"\\\\?\\UNC\\Server\\Share\\A.jpg", "\\\\?\\unc\\server\\share\\a.jpg"},
        {"\\\\?\\C:\\Dir/With/Slashes", "\\\\?\\c:\\dir/with/slashes"},  // nothing else changes
    };
    for (const auto& c : finals) EXPECT_EQ(windows::path_key_of_final_path(c.path), c.key) << c.path;

    std::string key;
    // The parent and name are joined with one backslash, and one is not added when the parent
    // already ends in "\". The name is lowered as well.
    windows::assign_child_path_key(key, "\\\\?\\c:\\photos", "A.JPG");
    EXPECT_EQ(key, "\\\\?\\c:\\photos\\a.jpg");
    windows::assign_child_path_key(key, "\\\\?\\c:\\", "B.jpg");
    EXPECT_EQ(key, "\\\\?\\c:\\b.jpg");
}

TEST(PosixPathKey, FallbackDropsTrailingSlashesOnly) {
    struct Case {
        std::string path;
        std::string key;
    };
    // Only trailing slashes go. Inner "//" and "." stay, since nothing is resolved for a missing
    // path, and "/" and "//" both become "/".
    const Case cases[] = {
        {"/nonexistent_pel/Missing/", "/nonexistent_pel/Missing"},
        {"/nonexistent_pel/Missing//", "/nonexistent_pel/Missing"},
        {"/nonexistent_pel//a/./b", "/nonexistent_pel//a/./b"},
        {"relative/Dir", "relative/Dir"},
        {"/", "/"},
        {"//", "/"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(posix::fallback_path_key(c.path), c.key) << c.path;
    // path_key falls back to the text form when the path does not exist.
    EXPECT_EQ(path_key("/nonexistent_pel/Missing/"), "/nonexistent_pel/Missing");
    EXPECT_EQ(path_key("/"), folder_key("/"));
    // resolved_path_key gives no value for a missing path, where path_key gives the fallback text.
    EXPECT_FALSE(resolved_path_key("/nonexistent_pel/x"));
}

TEST(PosixPathKey, EveryWayOfWritingAnExistingFileGivesTheKeyOfItsEntry) {
    const pel_test::TempDir tmp("pel_path_key_test_");
    const fs::path dir = tmp / "Photos";
    fs::create_directories(dir / "sub");
    ASSERT_TRUE(pel_test::write_text(dir / "sub" / "a.jpg", "x"));
    ASSERT_TRUE(pel_test::write_text(dir / "sub" / "A.JPG", "y"));
    fs::create_directory_symlink(dir, tmp / "link");
    fs::create_symlink(dir / "sub" / "a.jpg", tmp / "file_link");
    // The entry: the folder realpath() puts the file in, by device and inode, and its name.
    const std::string real = *folder_key(fs::canonical(dir / "sub")) + "/a.jpg";
    EXPECT_EQ(real, child_path_key(*folder_key(tmp / "link" / "sub"), "a.jpg"));

    // The ways tried are: doubled slashes with ".", a ".." detour, a folder link and a link to the
    // file itself. All must yield the key of the one real entry.
    for (const fs::path& way : {dir / "sub" / "a.jpg", fs::path(dir.native() + "//sub/./a.jpg"),
                                dir / "sub" / ".." / "sub" / "a.jpg", tmp / "link" / "sub" / "a.jpg",
                                tmp / "file_link"}) {
        EXPECT_EQ(path_key(way), real) << way;
    }
    // Names are case-sensitive bytes.
    EXPECT_NE(path_key(dir / "sub" / "A.JPG"), real);
    // When the folder does not exist, the key is the text as given.
    EXPECT_EQ(path_key(dir / "SUB" / "a.jpg"), (dir / "SUB" / "a.jpg").native());  // no such folder

    // A link that leads nowhere, or round in a loop, keeps its text.
    fs::create_symlink(tmp / "gone", tmp / "dangling");
    fs::create_symlink(tmp / "loop_b", tmp / "loop_a");
    fs::create_symlink(tmp / "loop_a", tmp / "loop_b");
    EXPECT_EQ(path_key(tmp / "dangling"), (tmp / "dangling").native());
    // A path that cannot be resolved keeps its text, minus the trailing slash that the fallback
    // drops.
    EXPECT_EQ(path_key(fs::path((tmp / "loop_a").native() + "/")), (tmp / "loop_a").native());
}

// The two names differ in a single byte that is no text. Their keys must stay apart and keep that
// byte at the end.
TEST(PosixPathKey, NamesThatAreNoTextKeepTheirBytes) {
    const pel_test::TempDir tmp("pel_path_key_test_");
    ASSERT_TRUE(pel_test::write_text(tmp / "caf\xe9.jpg", "x"));
    ASSERT_TRUE(pel_test::write_text(tmp / "caf\xe8.jpg", "y"));
    const std::string a = path_key(tmp / "caf\xe9.jpg");
    const std::string b = path_key(tmp / "caf\xe8.jpg");
    EXPECT_NE(a, b);  // both would read "caf\uFFFD.jpg" as display text
    EXPECT_TRUE(a.ends_with("/caf\xe9.jpg")) << a;
}

TEST(ChildPathKey, IsTheKeyOfTheEntryWithoutResolvingIt) {
    const pel_test::TempDir tmp("pel_path_key_test_");
    fs::create_directories(tmp / "Dir" / "Sub");
    ASSERT_TRUE(pel_test::write_text(tmp / "Dir" / "IMG 1.JPG", "x"));
    fs::create_directory_symlink(tmp / "Dir", tmp / "link");
    const fs::path folder = tmp / "link";  // the folder's key resolves the link
    const std::string listed = *folder_key(folder);
    // The key built from the listed folder and a name must equal the resolved key of the same
    // entry, for both a file and a folder.
    for (const std::string name : {"IMG 1.JPG", "Sub"}) {
        EXPECT_EQ(child_path_key(listed, name), path_key(folder / name)) << name;
    }
    // folder_key gives no value for a file or a missing path, so callers must check it before
    // dereferencing, as the lines above do.
    EXPECT_FALSE(folder_key(folder / "IMG 1.JPG"));  // a file is no folder
    EXPECT_FALSE(folder_key(tmp / "gone"));
    // A root parent gets no doubled slash.
    EXPECT_EQ(child_path_key("/", "tmp"), "/tmp");
    std::string key = "left over";
    // assign_child_path_key replaces the old contents of `key` rather than appending to them.
    assign_child_path_key(key, "/a", "b");
    EXPECT_EQ(key, "/a/b");
}

}  // namespace
}  // namespace pel_app_lib
