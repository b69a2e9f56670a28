#include "src/engine/collect.h"

#include "src/engine/path_rules.h"
#include "platform/aside_name.h"
#include "test_support/environment.h"
#include "test_support/failing_listing.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
namespace files = pel_platform::files;

using files::list_folder_kinds;
using Texts = std::vector<std::string>;

SourceFolder folder(const fs::path& path, bool include_subfolders = true, bool enabled = true) {
    return SourceFolder{path.native(), include_subfolders, enabled};
}

ScanParams params(std::vector<SourceFolder> folders, std::vector<std::string> extra = {},
                  FileScope scope = FileScope::Photos) {
    ScanParams p;
    p.folders = std::move(folders);
    p.files = std::move(extra);
    p.file_scope = scope;
    return p;
}

Texts texts(const PathTexts& paths) {
    Texts out;
    for (size_t k = 0; k < paths.size(); ++k) out.push_back(paths.text(k));
    return out;
}

// The system's listing in name order, or its reverse, so that the expected order is fixed.
FolderKindLister sorted_lister(bool reverse = false) {
    return [reverse](const fs::path& f, bool follow) {
        auto listing = list_folder_kinds(f, follow);
        if (listing) {
            std::sort(listing->begin(), listing->end(),
                      [&](const auto& a, const auto& b) { return reverse ? b.name < a.name : a.name < b.name; });
        }
        return listing;
    };
}

class Collect : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(is_excluded_path(tmp_.path()))
            << "the temporary folder lies in an excluded folder; set TMPDIR elsewhere";
    }

    // Creates the file (and its folders) under the temporary folder; returns its path.
    fs::path touch(const std::string& relative) {
        const fs::path path = tmp_ / relative;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(pel_test::write_text(path, relative));
        return path;
    }

    std::string at(const std::string& relative) const { return (tmp_ / relative).native(); }

    PathTexts collect(const ScanParams& p, const FolderKindLister& lister = sorted_lister()) {
        return collect_scan_files(p, cancel_, lister);
    }

    pel_test::TempDir tmp_{"pel_collect_test_"};
    std::atomic<bool> cancel_{false};
};

TEST_F(Collect, FolderFilesComeBeforeSubfoldersAndTheLastListedSubfolderFirst) {
    for (const char* f : {"root/b.jpg", "root/a.jpg", "root/notes.txt", "root/A/x.jpg", "root/A/A1/y.jpg",
                          "root/B/z.jpg", "root/C/w.jpg"}) {
        touch(f);
    }
    const auto p = params({folder(tmp_ / "root")});
    // Listed A, B, C, a.jpg, b.jpg, notes.txt.
    EXPECT_EQ(texts(collect(p, sorted_lister())),
              (Texts{at("root/a.jpg"), at("root/b.jpg"), at("root/C/w.jpg"), at("root/B/z.jpg"),
                     at("root/A/x.jpg"), at("root/A/A1/y.jpg")}));
    // Listed the other way round.
    EXPECT_EQ(texts(collect(p, sorted_lister(true))),
              (Texts{at("root/b.jpg"), at("root/a.jpg"), at("root/A/x.jpg"), at("root/A/A1/y.jpg"),
                     at("root/B/z.jpg"), at("root/C/w.jpg")}));
    // The system's own order, whatever it is, for the source folder's own files.
    const auto listing = files::list_folder(tmp_ / "root");
    ASSERT_TRUE(listing);
    Texts own;
    for (const auto& e : *listing)
        if (e.name.ends_with(".jpg")) own.push_back(at("root/" + e.name));
    const Texts all = texts(collect_scan_files(p, cancel_));
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(Texts(all.begin(), all.begin() + 2), own);
}

TEST_F(Collect, PathsAreTheSourceTextJoinedWithTheNames) {
    touch("root/sub/a.jpg");
    const std::string written = at("root") + "//./";
    EXPECT_EQ(texts(collect(params({SourceFolder{written, true, true}}))), (Texts{written + "sub/a.jpg"}));
    // Relative to the working folder, as given.
    const fs::path cwd = fs::current_path();
    fs::current_path(tmp_.path());
    const auto relative = collect(params({SourceFolder{"root", true, true}}));
    fs::current_path(cwd);
    EXPECT_EQ(texts(relative), (Texts{"root/sub/a.jpg"}));
}

TEST_F(Collect, OnlyEnabledFoldersAndTheirSubfoldersWhenIncluded) {
    touch("one/a.jpg");
    touch("one/sub/b.jpg");
    touch("two/c.jpg");
    touch("two/sub/d.jpg");
    EXPECT_EQ(texts(collect(params({folder(tmp_ / "one", true, false), folder(tmp_ / "two", false)}))),
              (Texts{at("two/c.jpg")}));
}

TEST_F(Collect, EachFileOnceAtItsFirstPlace) {
    touch("root/a.jpg");
    touch("root/sub/b.jpg");
    touch("root/sub/deep/c.jpg");
    touch("other/o.jpg");
    fs::create_directory_symlink(tmp_ / "root", tmp_ / "root_link");
    fs::create_symlink(tmp_ / "other" / "o.jpg", tmp_ / "o_link.jpg");
    fs::create_symlink(tmp_ / "root" / "a.jpg", tmp_ / "root" / "sub" / "a_link.jpg");

    // The same folder twice, first without its subfolders.
    EXPECT_EQ(texts(collect(params({folder(tmp_ / "root", false), folder(tmp_ / "root")}))),
              (Texts{at("root/a.jpg"), at("root/sub/b.jpg"), at("root/sub/deep/c.jpg")}));
    // Overlapping folders, the inner one first; the same folder through a link; extra files
    // written in other ways; a link inside the walk is not collected, an extra one is its file.
    EXPECT_EQ(texts(collect(params({folder(tmp_ / "root" / "sub"), folder(tmp_ / "root"),
                                    folder(tmp_ / "root_link")},
                                   {at("root/a.jpg"), at("root") + "//sub/./b.jpg", at("root_link/a.jpg"),
                                    at("o_link.jpg"), at("other/o.jpg"), at("o_link.jpg")}))),
              (Texts{at("root/sub/b.jpg"), at("root/sub/deep/c.jpg"), at("root/a.jpg"), at("o_link.jpg")}));
    // Only extra files: in their order.
    EXPECT_EQ(texts(collect(params({}, {at("other/o.jpg"), at("root/a.jpg")}))),
              (Texts{at("other/o.jpg"), at("root/a.jpg")}));
}

TEST_F(Collect, AFolderThatTwoSourceFoldersReachIsListedForEach) {
    touch("root/a.jpg");
    touch("root/sub/b.jpg");
    std::vector<std::string> listed;
    const FolderKindLister counting = [&](const fs::path& f, bool follow) {
        listed.push_back(f.native());
        return list_folder_kinds(f, follow);
    };
    const auto got = collect(params({folder(tmp_ / "root" / "sub"), folder(tmp_ / "root")}), counting);
    EXPECT_EQ(texts(got), (Texts{at("root/sub/b.jpg"), at("root/a.jpg")}));
    EXPECT_EQ(listed, (Texts{at("root/sub"), at("root"), at("root/sub")}));
}

TEST_F(Collect, FilesOfOneNameInOtherFoldersAreEachKept) {
    for (const char* f : {"s/a.jpg", "s/x/a.jpg", "s/y/a.jpg", "s/y/z/a.jpg"}) touch(f);
    EXPECT_EQ(texts(collect(params({folder(tmp_ / "s")}))),
              (Texts{at("s/a.jpg"), at("s/y/a.jpg"), at("s/y/z/a.jpg"), at("s/x/a.jpg")}));
}

TEST_F(Collect, FileScopes) {
    for (const char* f : {"s/a.jpg", "s/b.CR3", "s/c.MTS", "s/notes", "s/.jpg", "s/d.jpg.", "s/.hidden.png"}) {
        touch(f);
    }
    const auto in = [&](FileScope scope) { return texts(collect(params({folder(tmp_ / "s")}, {}, scope))); };
    EXPECT_EQ(in(FileScope::Photos), (Texts{at("s/.hidden.png"), at("s/a.jpg"), at("s/b.CR3")}));
    EXPECT_EQ(in(FileScope::PhotosVideo),
              (Texts{at("s/.hidden.png"), at("s/a.jpg"), at("s/b.CR3"), at("s/c.MTS")}));
    EXPECT_EQ(in(FileScope::All), (Texts{at("s/.hidden.png"), at("s/.jpg"), at("s/a.jpg"), at("s/b.CR3"),
                                         at("s/c.MTS"), at("s/d.jpg."), at("s/notes")}));
    // The extra files pass the same rule.
    EXPECT_EQ(texts(collect(params({}, {at("s/notes"), at("s/c.MTS"), at("s/a.jpg")}, FileScope::PhotosVideo))),
              (Texts{at("s/c.MTS"), at("s/a.jpg")}));
}

TEST_F(Collect, NamesThatAreNoTextKeepTheirBytes) {
    touch("s/caf\xe9.jpg");
    touch("s/caf\xe8.jpg");
    EXPECT_EQ(texts(collect(params({folder(tmp_ / "s")}, {at("s/caf\xe9.jpg")}))),
              (Texts{at("s/caf\xe8.jpg"), at("s/caf\xe9.jpg")}));
}

TEST_F(Collect, ExcludedFoldersAndFilesAreSkipped) {
    for (const char* f : {"s/a.jpg", "s/node_modules/b.jpg", "s/.git/c.jpg", "s/.cache/d.jpg",
                          "s/$Windows.~BT/e.jpg", "s/Windows Backup/f.jpg", "s/AppData",
                          "s/Users/ann/AppData/Local/Pictures/g.jpg", "s/.Trash-1000/h.jpg"}) {
        touch(f);
    }
    EXPECT_EQ(texts(collect(params({folder(tmp_ / "s")}, {}, FileScope::All))),
              (Texts{at("s/a.jpg"), at("s/Windows Backup/f.jpg")}));
    // A source folder inside an excluded folder yields nothing, whatever it holds; so does an
    // excluded extra file.
    EXPECT_TRUE(collect(params({folder(tmp_ / "s/Users/ann/AppData/Local/Pictures")},
                               {at("s/node_modules/b.jpg")}))
                    .empty());
}

// A file a delete left aside holds a copy's bytes under a name of ours, and the home Trash holds
// files already trashed: found as copies, they would be marked and deleted again.
TEST_F(Collect, FilesLeftAsideAndTheHomeTrashAreNeverCollected) {
    const std::string aside = "s/" + pel_platform::aside_name(4242, 3, 0x5f3e1);
    touch("s/a.jpg");
    touch(aside);
    touch("s/.pelisto-aside-1");  // the prefix is enough
    touch("s/sub/.pelisto-aside-77-0-1a.jpg");
    touch("s/data/Trash/files/a.jpg");
    touch("s/data/Trash/info/a.jpg.trashinfo");
    touch("s/data/kept.jpg");
    touch("s/elsewhere/Trash/b.jpg");  // a folder of that name, but not the home Trash
    const pel_test::ScopedVariable data("XDG_DATA_HOME", at("s/data"));
    for (const bool through_lister : {false, true}) {
        SCOPED_TRACE(through_lister ? "listed for the test" : "the system's listing");
        const ScanParams p = params({folder(tmp_ / "s")}, {at(aside), at("s/data/Trash/files/a.jpg")}, FileScope::All);
        Texts got = texts(through_lister ? collect(p) : collect_scan_files(p, cancel_));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (Texts{at("s/a.jpg"), at("s/data/kept.jpg"), at("s/elsewhere/Trash/b.jpg")}));
    }
    // Chosen as a source folder, the home Trash yields nothing.
    EXPECT_TRUE(collect(params({folder(tmp_ / "s/data/Trash")}, {}, FileScope::All)).empty());
}

TEST_F(Collect, LinksFifosAndSocketsInAFolderAreNeitherFollowedNorKept) {
    touch("s/a.jpg");
    touch("elsewhere/x.jpg");
    fs::create_directory_symlink(tmp_ / "elsewhere", tmp_ / "s" / "junction");
    fs::create_symlink(tmp_ / "elsewhere" / "x.jpg", tmp_ / "s" / "link.jpg");
    fs::create_symlink(tmp_ / "s", tmp_ / "s" / "loop");
    ASSERT_EQ(::mkfifo((tmp_ / "s" / "fifo.jpg").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = at("s/socket.jpg");
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    EXPECT_EQ(texts(collect(params({folder(tmp_ / "s")}, {}, FileScope::All))), (Texts{at("s/a.jpg")}));
    // Named among the extra files, a FIFO or socket is left out too, unopened.
    EXPECT_EQ(texts(collect(params({}, {at("s/fifo.jpg"), at("s/socket.jpg"), at("s/link.jpg")}))),
              (Texts{at("s/link.jpg")}));
    ::close(sock);
}

TEST_F(Collect, SourceFoldersThatCannotBeWalkedContributeNothing) {
    touch("good/a.jpg");
    touch("file.jpg");
    touch("locked/b.jpg");
    ASSERT_EQ(::mkfifo((tmp_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink(tmp_ / "loop_b", tmp_ / "loop_a");
    fs::create_symlink(tmp_ / "loop_a", tmp_ / "loop_b");
    fs::create_symlink(tmp_ / "gone", tmp_ / "dangling");
    fs::create_directory_symlink(tmp_ / "good", tmp_ / "good_link");
    fs::permissions(tmp_ / "locked", fs::perms::none);
    const bool can_lock = ::access((tmp_ / "locked").c_str(), R_OK) != 0;  // not as root

    const auto got = collect_scan_files(
        params({folder(tmp_ / "file.jpg"), folder(tmp_ / "missing"), folder(tmp_ / "fifo"),
                folder(tmp_ / "loop_a"), folder(tmp_ / "dangling"), folder(tmp_ / "locked"),
                folder(tmp_ / "good_link"), folder(tmp_ / "good")}),
        cancel_);
    fs::permissions(tmp_ / "locked", fs::perms::owner_all);
    Texts expected;
    if (!can_lock) expected.push_back(at("locked/b.jpg"));
    expected.push_back(at("good_link/a.jpg"));  // a source folder may be a link; good/a.jpg is the same file
    EXPECT_EQ(texts(got), expected);
}

TEST_F(Collect, ExtraFilesThatAreNoRegularFilesAreLeftOut) {
    touch("dir.jpg/inner.jpg");
    touch("a.jpg");
    EXPECT_EQ(texts(collect(params({}, {at("dir.jpg"), at("missing.jpg"), "", at("a.jpg") + "/", at("a.jpg")}))),
              (Texts{at("a.jpg")}));
}

TEST_F(Collect, EntriesThatCannotBeReadAreSkipped) {
    for (const char* f : {"s/a.jpg", "s/b.jpg", "s/c.jpg", "s/sub/d.jpg", "t/e.jpg"}) touch(f);
    // The listing of s fails after its first entry, the one of t fails as a whole, and every
    // entry of s/sub but d.jpg has lost its kind.
    size_t s_read = 0;
    const FolderKindLister lister = [&](const fs::path& f, bool follow) {
        if (f == tmp_ / "s") {
            ++s_read;
            auto listing = files::list_folder(f, pel_test::failing_after(1));
            if (listing) {
                EXPECT_EQ(listing->size(), 2u);
                EXPECT_TRUE(listing->back().name.empty() && !listing->back().stat);
            }
            return listing;
        }
        if (f == tmp_ / "t") {
            return pel_platform::Expected<std::vector<files::ListedEntry>>(
                pel_platform::unexpected(std::string("Input/output error (os error 5)")));
        }
        auto listing = list_folder_kinds(f, follow);
        if (listing) listing->push_back(files::ListedEntry{"lost.jpg", pel_platform::unexpected(std::string("gone"))});
        return listing;
    };
    const auto got = texts(collect(params({folder(tmp_ / "t"), folder(tmp_ / "s")}), lister));
    EXPECT_EQ(s_read, 1u);
    ASSERT_EQ(got.size(), 1u);  // the one entry read, whichever it is
    EXPECT_TRUE(got[0] == at("s/a.jpg") || got[0] == at("s/b.jpg") || got[0] == at("s/c.jpg") ||
                got[0] == at("s/sub/d.jpg"))
        << got[0];
}

TEST_F(Collect, AnEntryListedTwiceIsCollectedOnceAlsoBelowAFolderThatDoesNotResolve) {
    touch("s/a.jpg");
    const fs::path ghost = "/nonexistent_pel_collect/src";
    const FolderKindLister lister = [&](const fs::path& f, bool follow) {
        if (f == ghost) {
            std::vector<files::ListedEntry> entries;
            for (const char* name : {"x.jpg", "x.jpg", "y.jpg"})
                entries.push_back(files::ListedEntry{name, files::FileStat{files::EntryKind::Regular, 0, 0}});
            return pel_platform::Expected<std::vector<files::ListedEntry>>(std::move(entries));
        }
        auto listing = list_folder_kinds(f, follow);
        if (listing) listing->push_back(listing->front());
        return listing;
    };
    EXPECT_EQ(texts(collect(params({folder(ghost), folder(tmp_ / "s")}), lister)),
              (Texts{"/nonexistent_pel_collect/src/x.jpg", "/nonexistent_pel_collect/src/y.jpg", at("s/a.jpg")}));
}

TEST_F(Collect, CancelBeforeTheFirstEnabledFolderReturnsNothing) {
    touch("s/a.jpg");
    touch("b.jpg");
    cancel_ = true;
    EXPECT_TRUE(collect(params({folder(tmp_ / "s")}, {at("b.jpg")})).empty());
    // Without an enabled folder the flag is never read: the extra files are examined.
    EXPECT_EQ(texts(collect(params({folder(tmp_ / "s", true, false)}, {at("b.jpg")}))), (Texts{at("b.jpg")}));
}

TEST_F(Collect, CancelDuringAWalkAbandonsIt) {
    for (const char* f : {"s/a.jpg", "s/sub/b.jpg", "t/c.jpg", "d.jpg"}) touch(f);
    // Raised once the source folder s is listed: its own files stay, its subfolder is not taken.
    const FolderKindLister raising = [&](const fs::path& f, bool follow) {
        auto listing = list_folder_kinds(f, follow);
        if (f == tmp_ / "s") cancel_ = true;
        return listing;
    };
    // The next enabled folder's check ends the collection, extra files unexamined.
    EXPECT_EQ(texts(collect(params({folder(tmp_ / "s"), folder(tmp_ / "t", true, false), folder(tmp_ / "t")},
                                   {at("d.jpg")}), raising)),
              (Texts{at("s/a.jpg")}));
    // When no enabled folder follows, the extra files are still examined.
    cancel_ = false;
    EXPECT_EQ(texts(collect(params({folder(tmp_ / "s"), folder(tmp_ / "t", true, false)}, {at("d.jpg")}),
                            raising)),
              (Texts{at("s/a.jpg"), at("d.jpg")}));
}

TEST(PathTexts, TextsKeepTheirBytesAcrossBlocksAndMoves) {
    // Enough texts to fill several blocks of the list and of the text store, one of them larger
    // than a block, an empty one, and names that are no UTF-8.
    Texts expected;
    PathTexts list;
    for (size_t k = 0; k < 10000; ++k) {
        // Runs of five in one folder, as a walk gives them.
        const size_t run = k / 5;
        const std::string folder = run % 3 == 0 ? "" : run % 3 == 1 ? "/d" + std::to_string(run % 7) : "/e/";
        const std::string name = std::string(k % 50, 'n') + "\xff" + std::to_string(k);
        list.push_back_joined(folder, name);
        expected.push_back(folder.empty() ? name : folder.ends_with('/') ? folder + name : folder + "/" + name);
        if (k == 5000) {
            list.push_back(std::string(100000, 'L'));
            expected.push_back(std::string(100000, 'L'));
            list.push_back("");
            expected.emplace_back();
        }
    }
    PathTexts moved(std::move(list));
    EXPECT_TRUE(list.empty());
    moved.push_back("after");
    expected.push_back("after");
    PathTexts assigned;
    assigned = std::move(moved);
    ASSERT_EQ(texts(assigned), expected);
    EXPECT_EQ(assigned.path(3).native(), expected[3]);
    // A moved-from list starts again from nothing.
    list.push_back("again");
    EXPECT_EQ(texts(list), (Texts{"again"}));
}

}  // namespace
}  // namespace pel_app_lib
