// Deleting marked files on real folders. The whole test process runs under a temporary HOME with
// its own data folder, so the trash is the test's own, and every folder a test makes lies inside
// that tree, on the same volume as the trash. The environment is set before any test runs.
#include "src/commands/delete_marked.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/aside_journal.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/trash.h"
#include "platform/utf8.h"
#include "src/commands/delete_proof.h"
#include "src/commands/json_writer.h"
#include "src/commands/scan.h"
#include "src/commands/wire_format.h"
#include "src/engine/analysis.h"
#include "src/tests/delete_support.h"
#include "src/tests/engine_support.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace delete_test;

// ---- The trash ----------------------------------------------------------------------------------

TEST(DeleteMarked, MovesASentFileToTheTrashWithItsInfo) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path photo = tmp / "photos" / "trash me.jpg";
    make_file(photo, "the photo");
    SentPaths sent;
    send(sent, {photo});
    TestApp app;
    LogLines log;

    const auto answer = delete_marked(app, sent, deletions, json{{"paths", {photo.native()}}});

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, R"({"deleted":[")" + photo.native() + R"("],"permanent":[],"missing":[],"failed":[]})");
    EXPECT_FALSE(exists_entry(photo));
    const auto in_trash = trashed(photo);
    ASSERT_TRUE(in_trash);
    EXPECT_EQ(pel_test::read_text(in_trash->file), "the photo");
    const std::string info = in_trash->info;
    EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
    // The space is escaped in the info file's URI form; the rest of the path is plain.
    const std::string folder = (tmp / "photos").native();
    EXPECT_NE(info.find("\nPath=" + folder + "/trash%20me.jpg\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    EXPECT_TRUE(log.lines().empty());
}

// A name that is not UTF-8 beside the name its display text spells, of the same size and time:
// the page's delete takes the file it was shown, by its bytes, and the lookalike stays.
TEST(DeleteMarked, ANameThatIsNotUtf8IsDeletedByItsBytesAndItsLookalikeStays) {
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path folder = tmp / "photos";
    const fs::path raw = folder / "x\xff.jpg";
    const fs::path lookalike = folder / "x\xef\xbf\xbd.jpg";
    make_file(folder / "dup.jpg", "the photo bytes");
    make_file(raw, "the photo bytes");
    make_file(lookalike, "other bytes, 15");
    fs::last_write_time(lookalike, fs::last_write_time(raw));
    TestApp app;
    ScanState state;
    SentScans sent;
    Deletions deletions;
    const auto scanned = scan(app, state, sent, pel_app_test::exact_scan_args(folder, "page-1"));
    ASSERT_TRUE(scanned) << scanned.error();
    ASSERT_EQ(scanned->groups.size(), 1u);

    // The answer as the page reads it, and the page's message naming the file it was shown.
    std::string answer;
    serialize_scan_result(*scanned, answer);
    const json page = parse_page_json(answer);
    ASSERT_FALSE(page.is_discarded()) << answer;
    std::string shown;
    for (const json& f : page["groups"][0]["files"])
        if (f["name"] != "dup.jpg") shown = f["path"].get<std::string>();
    std::string message = R"({"scanId":"page-1","paths":[)";
    append_json_string(shown, message);
    message += "]}";
    const size_t trashed_before = trash_count();

    const auto deleted = delete_marked(app, sent, deletions, parse_page_json(message));

    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(parse_page_json(*deleted)["deleted"], json::array({raw.native()})) << *deleted;
    EXPECT_EQ(trash_count(), trashed_before + 1);
    EXPECT_EQ(pel_test::read_text(trashed(raw).value().file), "the photo bytes");
    EXPECT_EQ(pel_test::read_text(lookalike), "other bytes, 15");
    EXPECT_FALSE(exists_entry(raw));
}

TEST(DeleteMarked, ALinkIsRemovedItselfAndWhatItLeadsToStays) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path target = tmp / "photos" / "target.jpg";
    const fs::path nas = tmp / "nas";
    make_file(target, "kept");
    fs::create_directories(nas);
    const fs::path local_link = tmp / "links" / "trashed-link.jpg";
    const fs::path nas_link = nas / "removed-link.jpg";
    fs::create_directories(local_link.parent_path());
    fs::create_symlink(target, local_link);
    fs::create_symlink(target, nas_link);
    SentPaths sent;
    send(sent, {local_link});
    const auto local = delete_job(texts({local_link}), sent, deletions, system_with_share(nas));
    // The nas link is the same file by its key: a call of its own, as a later delete would be.
    send(sent, {nas_link});
    const auto network = delete_job(texts({nas_link}), sent, deletions, system_with_share(nas));

    EXPECT_EQ(local.deleted, texts({local_link}));
    EXPECT_EQ(network.permanent, texts({nas_link}));
    EXPECT_FALSE(exists_entry(local_link));
    EXPECT_FALSE(exists_entry(nas_link));
    EXPECT_TRUE(fs::is_symlink(trashed(local_link).value().file));
    EXPECT_EQ(pel_test::read_text(target), "kept");
}

TEST(DeleteMarked, AVolumeWithoutATrashRefusesAndTheFileStays) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path photo = tmp / "refused.jpg";
    make_file(photo, "stays");
    SentPaths sent;
    send(sent, {photo});
    // The trash folder cannot be made: a file holds its name.
    const fs::path trash = TrashHome::trash_files().parent_path();
    const fs::path aside = trash.parent_path() / "Trash.aside";
    const bool had_trash = fs::exists(trash);
    if (had_trash) fs::rename(trash, aside);
    make_file(trash, "not a folder");

    const DeleteReport report = delete_job(texts({photo}), sent, deletions);

    fs::remove(trash);
    if (had_trash) fs::rename(aside, trash);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].path, photo.native());
    EXPECT_TRUE(report.failed[0].reason.starts_with("Cannot move to trash: ")) << report.failed[0].reason;
    EXPECT_GT(report.failed[0].reason.size(), std::string_view("Cannot move to trash: ").size());
    EXPECT_EQ(report.failed[0].code, "trash-failed");
    EXPECT_TRUE(report.deleted.empty() && report.missing.empty());
    EXPECT_EQ(pel_test::read_text(photo), "stays");
}

// ---- Network shares -----------------------------------------------------------------------------

TEST(DeleteMarked, AReadOnlyFileOnANetworkShareIsRemovedPermanently) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path nas = tmp / "nas";
    const fs::path on_share = nas / "photos" / "read-only.jpg";
    const fs::path local = tmp / "local" / "local.jpg";
    make_file(on_share, "on the share");
    make_file(local, "local");
    ASSERT_EQ(::chmod(on_share.c_str(), 0444), 0);
    SentPaths sent;
    send(sent, {on_share, local});
    TestApp app;
    LogLines log;
    const size_t trashed_before = trash_count();

    const auto answer =
        delete_marked(app, sent, deletions, json{{"paths", {on_share.native(), local.native()}}}, system_with_share(nas));

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, R"({"deleted":[")" + on_share.native() + R"(",")" + local.native() + R"("],"permanent":[")" +
                           on_share.native() + R"("],"missing":[],"failed":[]})");
    EXPECT_FALSE(exists_entry(on_share));
    EXPECT_FALSE(exists_entry(local));
    EXPECT_EQ(trash_count(), trashed_before + 1) << "only the local file goes to the trash";
    EXPECT_FALSE(trashed(on_share));
    EXPECT_EQ(log.messages(spdlog::level::warn),
              std::vector<std::string>{"1 file(s) deleted permanently: no Recycle Bin on a network share"});
}

// The volume is the one the file's folder really lies on, not the one its path names.
TEST(DeleteMarked, ALinkedFolderTakesTheFileToTheVolumeItLeadsTo) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path nas = tmp / "nas";
    make_file(tmp / "local" / "kept" / "via-share.jpg", "local bytes");
    make_file(nas / "photos" / "via-local.jpg", "share bytes");
    fs::create_directory_symlink(tmp / "local" / "kept", nas / "to-local");
    fs::create_directory_symlink(nas / "photos", tmp / "local" / "to-share");
    const fs::path via_share = nas / "to-local" / "via-share.jpg";         // really local
    const fs::path via_local = tmp / "local" / "to-share" / "via-local.jpg";  // really on the share
    SentPaths sent;
    send(sent, {via_share, via_local});
    TestApp app;
    const size_t trashed_before = trash_count();

    const auto answer =
        delete_marked(app, sent, deletions, json{{"paths", {via_share.native(), via_local.native()}}}, system_with_share(nas));

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, R"({"deleted":[")" + via_share.native() + R"(",")" + via_local.native() +
                           R"("],"permanent":[")" + via_local.native() + R"("],"missing":[],"failed":[]})");
    EXPECT_EQ(trash_count(), trashed_before + 1);
    EXPECT_EQ(pel_test::read_text(trashed(tmp / "local" / "kept" / "via-share.jpg").value().file), "local bytes");
    EXPECT_FALSE(exists_entry(nas / "photos" / "via-local.jpg"));
}

TEST(DeleteMarked, AFailedRemovalIsMissingWhenTheFileIsGoneAfterItElseFailed) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path nas = tmp / "nas";
    const fs::path refused = nas / "refused.jpg";
    const fs::path vanished = nas / "vanished.jpg";
    const fs::path local_refused = tmp / "local" / "refused.jpg";
    for (const fs::path& p : {refused, local_refused}) make_file(p, "x");
    make_file(vanished, "vanishes");
    SentPaths sent;
    send(sent, {refused, vanished, local_refused});
    DeleteSystem system = system_with_share(nas);
    const auto calls = trash_refusing(EPERM);
    calls->unlink = [&](int dir, const char* name) -> std::optional<int> {
        // One removal takes the file and still reports an error, the other leaves it. The file
        // comes under a name of the deletion's own, in its folder's descriptor.
        if (is_trash_files(dir) || held_folder(dir).filename() == "info") return std::nullopt;
        EXPECT_TRUE(std::string_view(name).starts_with(".pelisto-aside-")) << name;
        const fs::path p = held_folder(dir) / name;
        if (pel_test::read_text(p) == "vanishes") fs::remove(p);
        return call_error(EPERM);
    };
    system.calls = calls.get();

    const DeleteReport report = delete_job(texts({refused, vanished, local_refused}), sent, deletions, system);

    const DeleteReport expected{{},
                                {},
                                {vanished.native()},
                                {{refused.native(), "Operation not permitted (os error 1)", "remove-failed"},
                                 {local_refused.native(), trash_move_failed_reason("Operation not permitted (os error 1)"),
                                  "trash-move-failed"}}};
    EXPECT_EQ(report, expected);
    EXPECT_TRUE(fs::exists(refused));
    EXPECT_TRUE(fs::exists(local_refused));
}

// ---- Files that vanish --------------------------------------------------------------------------

TEST(DeleteMarked, AFileThatVanishesBeforeItsRemovalIsMissing) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path nas = tmp / "nas";
    fs::create_directories(nas);
    struct Case {
        const char* name;
        fs::path path;
        enum { AfterPresence, DuringTrash, DuringNetworkRemoval } when;
    };
    const Case cases[] = {
        {"between the presence test and the comparison", tmp / "a" / "gone.jpg", Case::AfterPresence},
        {"when the trash is asked", tmp / "b" / "gone.jpg", Case::DuringTrash},
        {"when the network removal is asked", nas / "gone.jpg", Case::DuringNetworkRemoval},
    };
    for (const Case& c : cases) {
        make_file(c.path, "x");
        SentPaths sent;
        send(sent, {c.path});
        DeleteSystem system = system_with_share(nas);
        TestCalls calls;
        system.calls = &calls;
        bool asked = false;
        if (c.when == Case::AfterPresence) {
            system.probe = [&](const fs::path& p) {
                if (asked) return probe_presence(p);
                asked = true;
                fs::remove(p);
                return Presence::Present;
            };
        } else if (c.when == Case::DuringTrash) {
            calls.rename = [](int from_dir, const char* from, int to_dir, const char*, unsigned) -> std::optional<int> {
                if (is_trash_files(to_dir)) fs::remove(held_folder(from_dir) / from);
                return std::nullopt;
            };
        } else {
            calls.unlink = [](int dir, const char* name) -> std::optional<int> {
                fs::remove(held_folder(dir) / name);
                return std::nullopt;
            };
        }
        const size_t trashed_before = trash_count();

        const DeleteReport report = delete_job(texts({c.path}), sent, deletions, system);

        EXPECT_EQ(report, (DeleteReport{{}, {}, {c.path.native()}, {}})) << c.name;
        EXPECT_EQ(trash_count(), trashed_before) << c.name;
    }
}

// ---- Paths that are refused or skipped ----------------------------------------------------------

TEST(DeleteMarked, PathsNoScanSentFailWithAReasonAndExcludedOnesAreInNoList) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path excluded = tmp / ".cache" / "thumb.jpg";
    const fs::path never_sent = tmp / "photos" / "never-sent.jpg";
    const fs::path folder = tmp / "photos" / "folder";
    const fs::path sent_one = tmp / "photos" / "sent.jpg";
    make_file(excluded, "e");
    make_file(never_sent, "n");
    make_file(folder / "inside.jpg", "i");
    make_file(sent_one, "s");
    SentPaths sent;
    send(sent, {excluded, sent_one});
    LogLines log;

    const std::vector<std::string> paths = {excluded.native(), never_sent.native(), folder.native(),
                                            excluded.native(), sent_one.native() + "/", "sent.jpg", "",
                                            never_sent.native()};
    const DeleteReport report = delete_job(paths, sent, deletions);

    // A path the page never got is told to the user, once per text; an excluded one is not.
    const std::string reason(kNotSentReason);
    const std::string code = "not-in-scan";
    EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {{never_sent.native(), reason, code}, {folder.native(), reason, code},
                                                 {sent_one.native() + "/", reason, code}, {"sent.jpg", reason, code},
                                                 {"", reason, code}}}));
    for (const fs::path& p : {excluded, never_sent, folder / "inside.jpg", sent_one}) EXPECT_TRUE(fs::exists(p)) << p;
    const std::string no_scan = "refusing to delete a path no scan has shown: ";
    EXPECT_EQ(log.messages(spdlog::level::warn),
              (std::vector<std::string>{"refusing to delete excluded path: " + excluded.native(),
                                        no_scan + never_sent.native(), no_scan + folder.native(),
                                        "refusing to delete excluded path: " + excluded.native(),
                                        no_scan + sent_one.native() + "/", no_scan + "sent.jpg", no_scan,
                                        "skipping repeated delete of the same file: " + never_sent.native()}));
}

TEST(DeleteMarked, TheSameFileTwiceIsHandledOnceAndTheRepeatSkipped) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path photo = tmp / "photos" / "twice.jpg";
    const fs::path through_link = tmp / "alias" / "twice.jpg";  // alias links to photos
    const fs::path gone = tmp / "photos" / "gone.jpg";
    const fs::path gone_through_link = tmp / "alias" / "gone.jpg";
    make_file(photo, "p");
    make_file(gone, "g");
    fs::create_directory_symlink(tmp / "photos", tmp / "alias");
    SentPaths sent;
    // Two scans, one over the folder and one over its link, sent both texts.
    send(sent, {photo, through_link, gone, gone_through_link});
    fs::remove(gone);
    LogLines log;

    const DeleteReport report = delete_job(
        texts({photo, through_link, photo, gone, gone_through_link, gone, tmp / "photos" / "." / "twice.jpg"}), sent, deletions);

    EXPECT_EQ(report, (DeleteReport{{photo.native()}, {}, {gone.native()},
                                    {{(tmp / "photos" / "." / "twice.jpg").native(), std::string(kNotSentReason), "not-in-scan"}}}));
    const std::string skip = "skipping repeated delete of the same file: ";
    EXPECT_EQ(log.messages(spdlog::level::warn),
              (std::vector<std::string>{skip + through_link.native(), skip + photo.native(),
                                        skip + gone_through_link.native(), skip + gone.native(),
                                        "refusing to delete a path no scan has shown: " +
                                            (tmp / "photos" / "." / "twice.jpg").native()}));
}

// ---- Files that changed since the scan ----------------------------------------------------------

void set_mtime(const fs::path& p, const fs::file_time_type& t) { fs::last_write_time(p, t); }

TEST(DeleteMarked, AFileChangedSinceTheScanStays) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    struct Case {
        const char* name;
        void (*change)(const fs::path& path, const fs::path& scratch);
        bool deleted;
    };
    const Case cases[] = {
        {"grown", [](const fs::path& p, const fs::path&) { ASSERT_TRUE(pel_test::write_text(p, "the photo, edited")); },
         false},
        {"rewritten, same size, newer time",
         [](const fs::path& p, const fs::path&) {
             const auto before = fs::last_write_time(p);
             ASSERT_TRUE(pel_test::write_text(p, "THE PHOTO"));
             set_mtime(p, before + std::chrono::seconds(2));
         },
         false},
        {"replaced by another file of the same size and time",
         [](const fs::path& p, const fs::path& scratch) {
             const auto before = fs::last_write_time(p);
             make_file(scratch, "the other");
             set_mtime(scratch, before);
             fs::rename(scratch, p);
         },
         false},
        {"replaced by a folder",
         [](const fs::path& p, const fs::path&) {
             fs::remove(p);
             fs::create_directory(p);
         },
         false},
        {"replaced by a link to another file",
         [](const fs::path& p, const fs::path& scratch) {
             make_file(scratch, "the photo");
             set_mtime(scratch, fs::last_write_time(p));
             fs::remove(p);
             fs::create_symlink(scratch, p);
         },
         false},
        {"rewritten, same size, its time put back",
         [](const fs::path& p, const fs::path&) {
             ASSERT_TRUE(pel_app_test::rewrite_in_place(p, {'T', 'H', 'E', ' ', 'P', 'H', 'O', 'T', 'O'},
                                                        /*put_time_back=*/true));
         },
         false},
        {"unchanged", [](const fs::path&, const fs::path&) {}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path photo = tmp / fmt::format("case{}", n) / "photo.jpg";
        const fs::path scratch = tmp / fmt::format("case{}", n) / "scratch.jpg";
        ++n;
        make_file(photo, "the photo");
        SentPaths sent;
        send(sent, {photo});
        c.change(photo, scratch);
        const auto before = fs::symlink_status(photo).type();

        const DeleteReport report = delete_job(texts({photo}), sent, deletions);

        if (c.deleted) {
            EXPECT_EQ(report, (DeleteReport{{photo.native()}, {}, {}, {}})) << c.name;
            continue;
        }
        EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {{photo.native(), std::string(kChangedSinceScanReason), "changed-since-scan"}}}))
            << c.name;
        EXPECT_EQ(fs::symlink_status(photo).type(), before) << c.name;
    }
}

TEST(DeleteMarked, APathThatNamedNoFileWhenSentIsNeverRemoved) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path folder = tmp / "sent-folder";
    const fs::path later = tmp / "made-later.jpg";
    fs::create_directories(folder);
    SentPaths sent;
    send(sent, {folder, later});
    make_file(later, "");  // the record's size 0 and time 0 do not make it the scan's file

    const DeleteReport report = delete_job(texts({folder, later}), sent, deletions);

    const std::string changed(kChangedSinceScanReason);
    const std::string code = "changed-since-scan";
    EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {{folder.native(), changed, code}, {later.native(), changed, code}}}));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::exists(later));
}

// ---- The file a group keeps ---------------------------------------------------------------------

// Two groups of a photo and its copy, both copies to be deleted, after something befell the first
// group's kept photo: the first copy stays unless a kept photo is still the scan's, the second
// copy goes to the trash whatever happened to the other group.
TEST(DeleteMarkedGroups, ACopyStaysWhenTheFileItsGroupKeepsIsNoLongerTheScans) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    struct Case {
        const char* name;
        void (*befall)(const fs::path& kept, const fs::path& elsewhere);
        std::string_view refusal;  // empty: the copy goes
        std::string_view code = {};
    };
    const Case cases[] = {
        {"moved to another folder", [](const fs::path& k, const fs::path& e) { fs::rename(k, e); }, kKeptPhotoGoneReason,
         "kept-copy-gone"},
        {"deleted", [](const fs::path& k, const fs::path&) { fs::remove(k); }, kKeptPhotoGoneReason, "kept-copy-gone"},
        {"rewritten", [](const fs::path& k, const fs::path&) { ASSERT_TRUE(pel_test::write_text(k, "another photo")); },
         kKeptPhotoChangedReason, "kept-copy-changed"},
        {"replaced by a folder",
         [](const fs::path& k, const fs::path&) {
             fs::remove(k);
             fs::create_directory(k);
         },
         kKeptPhotoChangedReason, "kept-copy-changed"},
        {"left alone", [](const fs::path&, const fs::path&) {}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path root = tmp / fmt::format("case{}", n++);
        const fs::path kept = root / "a" / "kept.jpg", copy = root / "b" / "copy.jpg";
        const fs::path other_kept = root / "a" / "other.jpg", other_copy = root / "b" / "other copy.jpg";
        for (const fs::path& p : {kept, copy}) make_file(p, "the photo");
        for (const fs::path& p : {other_kept, other_copy}) make_file(p, "another photo");
        fs::create_directories(root / "elsewhere");
        SentPaths sent;
        send_groups(sent, {{kept, copy}, {other_kept, other_copy}});
        c.befall(kept, root / "elsewhere" / "kept.jpg");

        const DeleteReport report = delete_job(texts({copy, other_copy}), sent, deletions);

        if (c.refusal.empty()) {
            EXPECT_EQ(report, (DeleteReport{{copy.native(), other_copy.native()}, {}, {}, {}})) << c.name;
            EXPECT_FALSE(exists_entry(copy)) << c.name;
        } else {
            EXPECT_EQ(report, (DeleteReport{{other_copy.native()}, {}, {}, {{copy.native(), std::string(c.refusal), std::string(c.code)}}}))
                << c.name;
            EXPECT_EQ(pel_test::read_text(copy), "the photo") << c.name;
        }
        EXPECT_FALSE(exists_entry(other_copy)) << c.name;
        EXPECT_EQ(pel_test::read_text(other_kept), "another photo") << c.name;
    }
}

TEST(DeleteMarkedGroups, OneKeptFileIsEnoughAndAGroupSentWhollyKeepsAll) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path gone = tmp / "gone.jpg", there = tmp / "there.jpg", copy = tmp / "copy.jpg";
    const fs::path all1 = tmp / "all1.jpg", all2 = tmp / "all2.jpg";
    const fs::path alone = tmp / "alone.jpg", alone_kept = tmp / "alone kept.jpg";
    for (const fs::path& p : {gone, there, copy, all1, all2, alone, alone_kept}) make_file(p, "bytes");
    SentPaths sent;
    send_groups(sent, {{gone, there, copy}, {all1, all2}, {alone_kept, alone}});
    // Sent again on its own (a blurry-photo scan): it belongs to no group any more.
    send(sent, {alone});
    fs::remove(gone);
    fs::remove(alone_kept);

    const DeleteReport report = delete_job(texts({copy, all1, all2, alone}), sent, deletions);

    // A group marked whole keeps both, refused for that and not as if its kept copy had gone.
    const std::string reason(kWholeGroupMarkedReason);
    const std::string code = "whole-group-marked";
    EXPECT_EQ(report, (DeleteReport{{copy.native(), alone.native()}, {}, {}, {{all1.native(), reason, code}, {all2.native(), reason, code}}}));
    EXPECT_TRUE(fs::exists(there));
    EXPECT_TRUE(fs::exists(all1));
    EXPECT_TRUE(fs::exists(all2));
}

TEST(DeleteMarkedGroups, TheKeptFileIsLookedAtAgainBeforeEachRemoval) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path kept = tmp / "kept.jpg", first = tmp / "first.jpg", second = tmp / "second.jpg";
    for (const fs::path& p : {kept, first, second}) make_file(p, "bytes");
    SentPaths sent;
    send_groups(sent, {{kept, first, second}});
    DeleteSystem system;
    // Another program takes the kept photo away as the first copy's proof ends.
    system.checkpoint = [&](DeleteStep step, const fs::path& path) {
        if (step == DeleteStep::BeforeRemoval && path == first) fs::remove(kept);
    };

    const DeleteReport report = delete_job(texts({first, second}), sent, deletions, system);

    EXPECT_EQ(report, (DeleteReport{{first.native()}, {}, {}, {{second.native(), std::string(kKeptPhotoGoneReason), "kept-copy-gone"}}}));
    EXPECT_TRUE(fs::exists(second));
}

TEST(DeleteMarkedGroups, HardLinksOfOneFileAreAllDeletedThoughEachRemovalMovesTheirChangeTime) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    // Kept and marked links of one file; marked links of one file beside a kept copy of its own.
    const fs::path kept = tmp / "a" / "kept.jpg", first = tmp / "b" / "first.jpg", second = tmp / "c" / "second.jpg";
    const fs::path copy = tmp / "a" / "copy.jpg", link1 = tmp / "b" / "link1.jpg", link2 = tmp / "c" / "link2.jpg";
    make_file(kept, "the photo");
    make_file(copy, "another photo");
    for (const auto& [target, link] : {std::pair{kept, first}, {kept, second}, {copy, link1}, {copy, link2}}) {
        fs::create_directories(link.parent_path());
        fs::create_hard_link(target, link);
    }
    const fs::path other = tmp / "d" / "other.jpg";
    make_file(other, "another photo");
    SentPaths sent;
    send_groups(sent, {{kept, first, second}, {other, link1, link2}});
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    pel_app_test::wait_past_change_time(st);

    const DeleteReport report = delete_job(texts({first, second, link1, link2}), sent, deletions);

    EXPECT_EQ(report, (DeleteReport{{first.native(), second.native(), link1.native(), link2.native()}, {}, {}, {}}));
    EXPECT_EQ(pel_test::read_text(kept), "the photo");
    EXPECT_EQ(pel_test::read_text(other), "another photo");
}

// A link of a file whose other link this job removed, or the kept photo such a link is, rewritten
// after that removal with the same size and its time put back: only the change the removal made
// is forgiven, so the rewrite shows and the file stays.
TEST(DeleteMarkedGroups, ALinkRewrittenAfterTheJobRemovedAnotherLinkOfItStays) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    struct Case {
        const char* name;
        bool rewrite_kept;  // else the second link to delete
    };
    for (const Case& c : {Case{"the second link", false}, Case{"the kept photo", true}}) {
        const fs::path root = tmp / (c.rewrite_kept ? "kept" : "link");
        // A copy and two links of one file; kept: the copy, or the first link of the file.
        const fs::path file = root / "a" / "photo.jpg", first = root / "b" / "first.jpg", second = root / "c" / "second.jpg";
        const fs::path copy = root / "d" / "copy.jpg";
        make_file(file, "the photo");
        make_file(copy, "the photo");
        for (const fs::path& link : {first, second}) {
            fs::create_directories(link.parent_path());
            fs::create_hard_link(file, link);
        }
        SentPaths sent;
        // The kept photo is the copy when the link is rewritten, and the file's own first name
        // when that is: the marked copy then has no other copy left.
        if (c.rewrite_kept)
            send_groups(sent, {{file, first, copy}});
        else
            send_groups(sent, {{copy, first, second}});
        const std::vector<fs::path> marked = c.rewrite_kept ? std::vector{first, copy} : std::vector{first, second};
        DeleteSystem system;
        // Once the first link has gone, as the job turns to the next path.
        system.probe = [&](const fs::path& p) {
            if (p == marked[1]) {
                EXPECT_TRUE(pel_app_test::rewrite_in_place(file, {'o', 't', 'h', 'e', 'r', ' ', 'o', 'n', 'e'}, true));
            }
            return probe_presence(p);
        };

        const DeleteReport report = delete_job(texts(marked), sent, deletions, system);

        const fs::path stays = marked[1];
        const std::string reason(c.rewrite_kept ? kKeptPhotoChangedReason : kChangedSinceScanReason);
        const std::string code = c.rewrite_kept ? "kept-copy-changed" : "changed-since-scan";
        EXPECT_EQ(report, (DeleteReport{{first.native()}, {}, {}, {{stays.native(), reason, code}}})) << c.name;
        EXPECT_TRUE(fs::exists(stays)) << c.name;
    }
}

// A kept photo, a hard link of it and a byte-identical copy; the link and the copy marked. Once
// the link is aside and checked, the kept photo is rewritten in place with other bytes of its
// size and its time put back, as a tool that keeps times does; the link's removal then moves the
// kept photo's change time once more. That change time proves nothing of the rewrite: the copy
// is compared with the kept photo by its bytes, and stays. Unrewritten, both go. Before, the
// copy went, to the Trash or for good, with the group's bytes only in the link.
TEST(DeleteMarkedGroups, AKeptPhotoRewrittenAsItsLinkGoesIsChangedForTheCopy) {
    const pel_test::TempDir tmp("pel_delete_");
    struct Case {
        const char* name;
        bool permanent;
        bool rewrite;
    };
    for (const Case& c : {Case{"trash", false, true}, Case{"permanent", true, true}, Case{"unrewritten", false, false},
                          Case{"unrewritten-permanent", true, false}}) {
        const fs::path root = tmp / c.name;
        const fs::path kept = root / "a" / "kept.jpg", link = root / "b" / "link.jpg", copy = root / "c" / "copy.jpg";
        make_file(kept, "the photo");
        make_file(copy, "the photo");
        fs::create_directories(link.parent_path());
        fs::create_hard_link(kept, link);
        SentPaths sent;
        send_groups(sent, {{kept, link, copy}});
        struct stat st {};
        ASSERT_EQ(::stat(kept.c_str(), &st), 0);
        pel_app_test::wait_past_change_time(st);
        DeleteSystem system = c.permanent ? system_with_share(root) : DeleteSystem{};
        system.checkpoint = [&](DeleteStep step, const fs::path& p) {
            if (c.rewrite && step == DeleteStep::BeforeRemoval && p == link) {
                EXPECT_TRUE(pel_app_test::rewrite_in_place(kept, {'t', 'h', 'e', ' ', 'p', 'h', '0', 't', 'o'}, true));
            }
        };
        Deletions deletions;

        const DeleteReport report = delete_job(texts({link, copy}), sent, deletions, system);

        const std::vector<std::string> permanent = c.permanent ? texts({link}) : std::vector<std::string>{};
        if (c.rewrite) {
            EXPECT_EQ(report, (DeleteReport{{link.native()}, permanent, {}, {{copy.native(), std::string(kKeptPhotoChangedReason), "kept-copy-changed"}}}))
                << c.name;
            EXPECT_EQ(pel_test::read_text(copy), "the photo") << c.name;
        } else {
            EXPECT_EQ(report, (DeleteReport{texts({link, copy}), c.permanent ? texts({link, copy}) : permanent, {}, {}}))
                << c.name << ": " << (report.failed.empty() ? "" : report.failed[0].code);
        }
        EXPECT_TRUE(fs::exists(kept)) << c.name;
    }
}

// The program's own move aside and back is no change of the user's for a later job: a file an
// earlier delete put back (the Trash refused it) is still the scan's file for the next one.
TEST(DeleteMarkedGroups, AFilePutBackByAnEarlierJobIsStillTheScansForTheNext) {
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path kept = tmp / "a" / "kept.jpg", copy = tmp / "b" / "copy.jpg";
    for (const fs::path& p : {kept, copy}) make_file(p, "the photo");
    SentPaths sent;
    send_groups(sent, {{kept, copy}});
    const int64_t scanned_ctime = record_of(copy).seen.ctime_ns;
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    pel_app_test::wait_past_change_time(st);
    // A share that refuses to remove the file: it goes back from its aside name.
    DeleteSystem refusing = system_with_share(tmp / "b");
    const auto calls = aside_removal_refusing(EPERM);
    refusing.calls = calls.get();
    Deletions deletions;

    const DeleteReport first = delete_job(texts({copy}), sent, deletions, refusing);
    ASSERT_EQ(first.failed.size(), 1u);
    ASSERT_EQ(first.failed[0].code, "remove-failed");
    ASSERT_NE(record_of(copy).seen.ctime_ns, scanned_ctime)
        << "the move aside and back left the change time as it was";

    EXPECT_EQ(delete_job(texts({copy}), sent, deletions, system_with_share(tmp / "b")),
              (DeleteReport{{copy.native()}, {copy.native()}, {}, {}}));
    EXPECT_EQ(pel_test::read_text(kept), "the photo");
}

// ---- The path changes while it is checked -------------------------------------------------------

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// What the job removes is what it compared: a file put in the path's place before the move makes
// it refuse (the move took another file than the scan's), and the file the scan saw and the one
// put in its place both stay as they were. Moved through the folder's descriptor (into the Trash,
// or aside to be removed for good), the file the scan saw goes even when the folder link is
// re-pointed after the move, and the other folder's file stays.
TEST(DeleteMarkedProof, APathReplacedOrRePointedWhileItIsCheckedIsRefused) {
    Deletions deletions;
    struct Case {
        const char* name;
        DeleteStep when;
        bool repoint;  // else the file is moved away and another put in its place
        bool permanent;
        bool deleted;
    };
    const Case cases[] = {
        {"replaced before the move into the Trash", DeleteStep::BeforeAside, false, false, false},
        {"replaced before the move aside, for good", DeleteStep::BeforeAside, false, true, false},
        {"folder re-pointed while the kept copy is looked at", DeleteStep::Aside, true, false, true},
        {"folder re-pointed while the kept copy is looked at, for good", DeleteStep::Aside, true, true, true},
        {"folder re-pointed once the proof is done", DeleteStep::BeforeRemoval, true, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const pel_test::TempDir tmp("pel_delete_");
        const fs::path real = tmp / "real", other = tmp / "other", link = tmp / fmt::format("link{}", n++);
        make_file(real / "copy.jpg", "the photo");
        make_file(tmp / "kept" / "kept.jpg", "the photo");
        make_file(other / "copy.jpg", "the other");
        fs::create_directory_symlink(real, link);
        const fs::path marked = link / "copy.jpg", kept = tmp / "kept" / "kept.jpg";
        SentPaths sent;
        send_groups(sent, {{kept, marked}});
        DeleteSystem system = c.permanent ? system_with_share(tmp.path()) : DeleteSystem{};
        system.checkpoint = [&](DeleteStep step, const fs::path&) {
            if (step != c.when) return;
            if (c.repoint) {
                fs::remove(link);
                fs::create_directory_symlink(other, link);
            } else {
                fs::rename(real / "copy.jpg", real / "copy.jpg.bak");
                make_file(real / "copy.jpg", "the replacement");
            }
        };
        const size_t trashed_before = trash_count();

        const DeleteReport report = delete_job(texts({marked}), sent, deletions, system);

        if (c.deleted) {
            const std::vector<std::string> permanent = c.permanent ? texts({marked}) : std::vector<std::string>{};
            EXPECT_EQ(report, (DeleteReport{{marked.native()}, permanent, {}, {}})) << c.name;
            EXPECT_EQ(names_in(real), std::vector<std::string>{}) << c.name;
            if (!c.permanent) {
                const auto in_trash = trashed(real / "copy.jpg");
                ASSERT_TRUE(in_trash) << c.name;
                EXPECT_EQ(pel_test::read_text(in_trash->file), "the photo") << c.name;
            }
        } else {
            EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {{marked.native(), std::string(kChangedSinceScanReason),
                                                          "changed-since-scan"}}}))
                << c.name;
            if (c.repoint) {
                EXPECT_EQ(names_in(real), std::vector<std::string>{"copy.jpg"}) << c.name;
                EXPECT_EQ(pel_test::read_text(real / "copy.jpg"), "the photo") << c.name;
            } else {
                EXPECT_EQ(names_in(real), (std::vector<std::string>{"copy.jpg", "copy.jpg.bak"})) << c.name;
                EXPECT_EQ(pel_test::read_text(real / "copy.jpg"), "the replacement") << c.name;
                EXPECT_EQ(pel_test::read_text(real / "copy.jpg.bak"), "the photo") << c.name;
            }
        }
        EXPECT_EQ(names_in(other), std::vector<std::string>{"copy.jpg"}) << c.name;
        EXPECT_EQ(pel_test::read_text(other / "copy.jpg"), "the other") << c.name;
        EXPECT_EQ(pel_test::read_text(kept), "the photo") << c.name;
        EXPECT_EQ(trash_count(), trashed_before + (c.deleted && !c.permanent ? 1 : 0)) << c.name;
    }
}

// The kept copy taken away by another program while the file is aside: the true reason, and the
// file back under its own name.
TEST(DeleteMarkedProof, AKeptCopyThatGoesWhileTheFileIsAsideIsNoSameFile) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path kept = tmp / "a" / "kept.jpg", copy = tmp / "b" / "copy.jpg";
    make_file(kept, "the photo");
    make_file(copy, "the photo");
    SentPaths sent;
    send_groups(sent, {{kept, copy}});
    DeleteSystem system;
    system.checkpoint = [&](DeleteStep step, const fs::path&) {
        if (step == DeleteStep::Aside) fs::remove(kept);
    };

    EXPECT_EQ(delete_job(texts({copy}), sent, deletions, system),
              (DeleteReport{{}, {}, {}, {{copy.native(), std::string(kKeptPhotoGoneReason), "kept-copy-gone"}}}));
    EXPECT_EQ(names_in(tmp / "b"), std::vector<std::string>{"copy.jpg"});
}

// A file whose own name was taken while it was aside (on a share, removed for good) stays under
// its aside name: the user is shown where it is, in the list of files left aside that the event
// carries whole. A job that leaves nothing aside sends no event.
TEST(DeleteMarkedProof, AFileThatCannotBePutBackIsListedForTheUser) {
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path kept = tmp / "a" / "kept.jpg", copy = tmp / "b" / "copy.jpg";
    const fs::path other_kept = tmp / "a" / "other.jpg", other_copy = tmp / "b" / "other copy.jpg";
    for (const fs::path& p : {kept, copy}) make_file(p, "the photo");
    for (const fs::path& p : {other_kept, other_copy}) make_file(p, "another photo");
    SentPaths sent;
    send_groups(sent, {{kept, copy}, {other_kept, other_copy}});
    DeleteSystem system = system_with_share(tmp / "b");
    system.checkpoint = [&](DeleteStep step, const fs::path& p) {
        if (step != DeleteStep::Aside || p != copy) return;
        fs::remove(kept);  // the file must go back...
        make_file(copy, "a newer file");  // ...and its name is taken meanwhile
    };
    TestApp app;
    Deletions deletions;

    const auto answer = delete_marked(app, sent, deletions, json{{"paths", {copy.native()}}}, system);

    ASSERT_TRUE(answer) << answer.error();
    const json failed = json::parse(*answer)["failed"];
    ASSERT_EQ(failed.size(), 1u) << *answer;
    EXPECT_EQ(failed[0]["code"], "not-put-back");
    const std::vector<LeftAsideFile> left = deletions.left_aside().list();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].folder, tmp / "b");
    EXPECT_EQ(left[0].name, "copy.jpg");
    EXPECT_TRUE(left[0].aside.starts_with(".pelisto-aside-")) << left[0].aside;
    EXPECT_EQ(pel_test::read_text(tmp / "b" / left[0].aside), "the photo");
    EXPECT_EQ(pel_test::read_text(copy), "a newer file");
    std::string listed;
    serialize_left_aside(left, listed);
    const std::vector<std::pair<std::string, std::string>> told = {{std::string(kLeftAsideEvent), listed}};
    const auto left_aside_events = [&] {
        std::vector<std::pair<std::string, std::string>> events = app.sink.events;
        std::erase_if(events, [](const auto& e) { return e.first != kLeftAsideEvent; });
        return events;
    };
    EXPECT_EQ(left_aside_events(), told);

    ASSERT_TRUE(delete_marked(app, sent, deletions, json{{"paths", {other_copy.native()}}}));
    EXPECT_FALSE(exists_entry(other_copy));
    EXPECT_EQ(left_aside_events(), told);
}

// ---- The journal of files moved aside -----------------------------------------------------------

// A job killed while the file is aside (on a share, to be removed for good) leaves it recorded;
// the replay at the next start puts it back under its own name, byte for byte, and the journal is
// empty after.
TEST(DeleteMarkedJournal, AJobKilledWhileAFileIsAsideIsPutBackByTheReplay) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path journal = tmp / "data" / "delete-journal";
    const fs::path kept = tmp / "a" / "kept.jpg", copy = tmp / "b" / "a copy\n\xff.jpg";
    make_file(kept, "the photo");
    make_file(copy, "the photo");
    SentPaths sent;
    send_groups(sent, {{kept, copy}});
    DeleteSystem system = system_with_share(tmp / "b");
    system.journal_file = [&] { return journal; };
    system.checkpoint = [](DeleteStep step, const fs::path&) {
        if (step == DeleteStep::Aside) ::raise(SIGKILL);
    };

    const pid_t child = ::fork();
    if (child == 0) {
        (void)delete_job(texts({copy}), sent, deletions, system);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_FALSE(exists_entry(copy));
    const auto left = pel_platform::pending_aside_entries(journal);
    ASSERT_TRUE(left && left->size() == 1u);
    EXPECT_EQ((*left)[0].name, copy.filename().native());
    EXPECT_EQ(pel_test::read_text(tmp / "b" / (*left)[0].aside), "the photo");
    LogLines log;

    replay_delete_journal(journal);

    EXPECT_EQ(names_in(tmp / "b"), std::vector<std::string>{copy.filename().native()});
    EXPECT_EQ(pel_test::read_text(copy), "the photo");
    EXPECT_EQ(pel_platform::pending_aside_entries(journal)->size(), 0u);
    EXPECT_EQ(log.messages(spdlog::level::warn),
              std::vector<std::string>{"put back under its own name after an interrupted delete: " +
                                       pel_platform::utf8_lossy(copy.native())});
}

// A start while another process still has the journal open (its delete held in a volume's request
// past its closing) replays nothing: the file in hand may yet move aside, and an entry dropped now
// would leave it there for good. Once that process has let go, the next start puts it back.
TEST(DeleteMarkedJournal, TheReplayLeavesTheEntriesOfAProcessStillEnding) {
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path folder = tmp / "photos";
    make_file(folder / "copy.jpg", "the photo");
    LogLines log(spdlog::level::warn);
    {
        auto still_ending = pel_platform::AsideJournal::open(journal);
        ASSERT_TRUE(still_ending) << still_ending.error();
        ASSERT_TRUE(still_ending->record(recorded_entry(folder, "copy.jpg", ".pelisto-aside-1-0-1", "copy.jpg")));

        replay_delete_journal(journal);  // the file not yet moved: under its own name

        fs::rename(folder / "copy.jpg", folder / ".pelisto-aside-1-0-1");  // the held move lands
        const auto left = pel_platform::pending_aside_entries(journal);
        ASSERT_TRUE(left);
        EXPECT_EQ(*left, (std::vector<pel_platform::AsideEntry>{{folder, "copy.jpg", ".pelisto-aside-1-0-1", {}, {}}}));
        EXPECT_EQ(log.messages(spdlog::level::warn),
                  std::vector<std::string>{"delete journal " + journal.native() +
                                           ": a program still ending has it open; what its delete left aside is put "
                                           "back at a later start"});
    }

    replay_delete_journal(journal);

    EXPECT_EQ(pel_test::read_text(folder / "copy.jpg"), "the photo");
    EXPECT_FALSE(fs::exists(folder / ".pelisto-aside-1-0-1"));
}

// The replay never puts a file over a name that is taken: both stay, the entry stays in the
// journal for the next start, and the log says where the file is. A line torn by a kill is no
// entry; an entry whose file is gone is dropped.
TEST(DeleteMarkedJournal, TheReplayNeverOverwritesATakenName) {
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path folder = tmp / "photos";
    make_file(folder / ".pelisto-aside-1-0-1", "moved aside");
    make_file(folder / "taken.jpg", "a newer file");
    {
        auto opened = pel_platform::AsideJournal::open(journal);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(opened->record(recorded_entry(folder, "taken.jpg", ".pelisto-aside-1-0-1", ".pelisto-aside-1-0-1")));
        ASSERT_TRUE(opened->record(recorded_entry(folder, "gone.jpg", ".pelisto-aside-1-0-2", "gone.jpg")));
    }
    {
        FILE* torn = std::fopen(journal.c_str(), "a");
        ASSERT_NE(torn, nullptr);
        std::fputs("aside /x y .pelisto-", torn);
        std::fclose(torn);
    }
    LogLines log(spdlog::level::warn);

    replay_delete_journal(journal);

    EXPECT_EQ(pel_test::read_text(folder / "taken.jpg"), "a newer file");
    EXPECT_EQ(pel_test::read_text(folder / ".pelisto-aside-1-0-1"), "moved aside");
    const auto left = pel_platform::pending_aside_entries(journal);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (std::vector<pel_platform::AsideEntry>{{folder, "taken.jpg", ".pelisto-aside-1-0-1", {}, {}}}));
    EXPECT_EQ(log.messages(spdlog::level::err),
              std::vector<std::string>{"could not put back " + (folder / ".pelisto-aside-1-0-1").native() +
                                       " as taken.jpg after an interrupted delete: its own name is taken by another file"});
}

TEST(DeleteMarkedJournal, NamesAreKeptByteForByte) {
    const std::string bytes = std::string("a b%\n\t\xff\x01/\xc3\xa9", 11);
    EXPECT_EQ(pel_platform::decode_journal_bytes(pel_platform::encode_journal_bytes(bytes)), bytes);
    EXPECT_EQ(pel_platform::encode_journal_bytes(bytes).find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(pel_platform::decode_journal_bytes("bad%4"), std::nullopt);
}

// A finished job leaves nothing in its journal, nor any file aside.
TEST(DeleteMarkedJournal, AFinishedJobLeavesTheJournalEmpty) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path journal = tmp / "delete-journal";
    const fs::path kept = tmp / "kept.jpg", copy = tmp / "copy.jpg", changed = tmp / "changed.jpg";
    for (const fs::path& p : {kept, copy, changed}) make_file(p, "the photo");
    SentPaths sent;
    send_groups(sent, {{kept, copy, changed}});
    DeleteSystem system;
    system.journal_file = [&] { return journal; };
    const auto refusing = trash_refusing(EPERM);
    system.calls = refusing.get();

    const DeleteReport report = delete_job(texts({copy}), sent, deletions, system);

    EXPECT_EQ(report, (DeleteReport{{}, {}, {}, {{copy.native(), trash_move_failed_reason("Operation not permitted (os error 1)"),
                                                  "trash-move-failed"}}}));
    EXPECT_EQ(pel_test::read_text(journal), "");
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"changed.jpg", "copy.jpg", "delete-journal", "delete-journal.lock", "kept.jpg"}));
}

// ---- Two requests at once -----------------------------------------------------------------------

// Pairs of identical files, each pair a group; one request deletes every group's first file, the
// other every group's second, both at once: whichever goes first removes its files, the other
// finds each group's other file gone and removes nothing.
TEST(DeleteMarkedTogether, TwoRequestsAtOnceNeverEmptyAGroup) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    constexpr size_t kGroups = 150;
    std::vector<fs::path> firsts, seconds;
    std::vector<std::vector<fs::path>> groups;
    for (size_t i = 0; i < kGroups; ++i) {
        firsts.push_back(tmp / "a" / fmt::format("{}.jpg", i));
        seconds.push_back(tmp / "b" / fmt::format("{}.jpg", i));
        make_file(firsts.back(), fmt::format("photo {}", i));
        make_file(seconds.back(), fmt::format("photo {}", i));
        groups.push_back({firsts.back(), seconds.back()});
    }
    SentPaths sent;
    send_groups(sent, groups);
    TestApp app;
    const auto request = [&](const std::vector<fs::path>& paths) {
        return json{{"paths", texts(paths)}};
    };
    std::atomic<int> ready{0};
    const auto call = [&](const std::vector<fs::path>& paths) {
        const json args = request(paths);
        ready.fetch_add(1);
        while (ready.load() < 2) {}
        auto answer = delete_marked(app, sent, deletions, args);
        EXPECT_TRUE(answer) << (answer ? "" : answer.error());
        return answer ? json::parse(*answer) : json();
    };
    auto first_call = std::async(std::launch::async, call, firsts);
    auto second_call = std::async(std::launch::async, call, seconds);
    const json one = first_call.get(), two = second_call.get();

    size_t emptied = 0;
    for (size_t i = 0; i < kGroups; ++i)
        if (!fs::exists(firsts[i]) && !fs::exists(seconds[i])) ++emptied;
    EXPECT_EQ(emptied, 0u);
    // Every path is accounted for: one request removed its files, the other refused all of its.
    std::set<std::string> accounted;
    size_t deleted = 0;
    for (const json& report : {one, two}) {
        deleted += report["deleted"].size();
        for (const auto& path : report["deleted"]) accounted.insert(path.get<std::string>());
        for (const auto& failure : report["failed"]) {
            EXPECT_EQ(failure["reason"], std::string(kKeptPhotoGoneReason));
            EXPECT_EQ(failure["code"], "kept-copy-gone");
            accounted.insert(failure["path"].get<std::string>());
        }
        EXPECT_TRUE(report["missing"].empty());
    }
    EXPECT_EQ(deleted, kGroups);
    EXPECT_EQ(accounted.size(), 2 * kGroups);
}

// A request that comes while another runs waits for it, and its checks see what it removed.
TEST(DeleteMarkedTogether, ARequestThatMeetsARunningOneWaitsForItsEnd) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path kept = tmp / "kept.jpg", copy = tmp / "copy.jpg";
    make_file(kept, "the photo");
    make_file(copy, "the photo");
    SentPaths sent;
    send_groups(sent, {{kept, copy}});
    std::promise<void> started, go_on;
    DeleteSystem held;
    TestCalls calls;
    calls.rename = [&, go = go_on.get_future().share()](int, const char*, int to_dir, const char*,
                                                         unsigned) -> std::optional<int> {
        if (!is_trash_files(to_dir)) return std::nullopt;
        started.set_value();
        go.wait();
        return std::nullopt;
    };
    held.calls = &calls;
    std::atomic<bool> second_looked{false};
    DeleteSystem watched;
    watched.probe = [&](const fs::path& p) {
        second_looked.store(true);
        return probe_presence(p);
    };

    auto first = std::async(std::launch::async, [&] { return delete_job(texts({copy}), sent, deletions, held); });
    started.get_future().wait();
    auto second = std::async(std::launch::async, [&] { return delete_job(texts({kept}), sent, deletions, watched); });
    // The second has not looked at a file while the first is under way.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(second_looked.load());
    go_on.set_value();

    EXPECT_EQ(first.get(), (DeleteReport{{copy.native()}, {}, {}, {}}));
    EXPECT_EQ(second.get(), (DeleteReport{{}, {}, {}, {{kept.native(), std::string(kKeptPhotoGoneReason), "kept-copy-gone"}}}));
    EXPECT_EQ(pel_test::read_text(kept), "the photo");
}

// ---- The command --------------------------------------------------------------------------------

TEST(DeleteMarkedCommand, AnEmptyListAnswersFourEmptyListsAndLogsNothing) {
    Deletions deletions;
    TestApp app;
    SentPaths sent;
    LogLines log(spdlog::level::info);
    const auto answer = delete_marked(app, sent, deletions, json{{"paths", json::array()}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, R"({"deleted":[],"permanent":[],"missing":[],"failed":[]})");
    EXPECT_TRUE(log.lines().empty());
}

// The quit: a job finishes its file in hand and stops before the next, the closing waits for it,
// and the summary tells what was left; a delete that comes after the closing handles nothing.
TEST(DeleteMarkedCommand, AJobStopsBeforeItsNextFileOnceTheProgramCloses) {
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path first = tmp / "1.jpg", second = tmp / "2.jpg", third = tmp / "3.jpg";
    for (const fs::path& p : {first, second, third}) make_file(p, "a photo");
    SentPaths sent;
    send(sent, {first, second, third});
    TestApp app;
    Deletions deletions;
    LogLines log;
    std::future<void> closed;
    DeleteSystem system;
    system.checkpoint = [&](DeleteStep step, const fs::path& p) {
        if (step != DeleteStep::BeforeAside || p != first) return;
        closed = std::async(std::launch::async, [&] { deletions.close(std::chrono::minutes(1)); });
        while (!deletions.closing()) std::this_thread::yield();
    };

    const auto answer =
        delete_marked(app, sent, deletions, json{{"paths", texts({first, second, third})}}, system);

    ASSERT_TRUE(answer) << answer.error();
    closed.get();
    EXPECT_EQ(json::parse(*answer)["deleted"], json::array({first.native()})) << *answer;
    EXPECT_TRUE(exists_entry(second));
    EXPECT_TRUE(exists_entry(third));
    const auto warnings = log.messages(spdlog::level::warn);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "delete of marked files cut short: 2 not handled: the program was closing"),
              warnings.end())
        << ::testing::PrintToString(warnings);

    const auto after = delete_marked(app, sent, deletions, json{{"paths", texts({second})}});
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(*after, R"({"deleted":[],"permanent":[],"missing":[],"failed":[]})");
    EXPECT_TRUE(exists_entry(second));
}

TEST(DeleteMarkedCommand, AnArgumentOfAnotherShapeTouchesNoFile) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path photo = tmp / "photo.jpg";
    make_file(photo, "p");
    SentPaths sent;
    send(sent, {photo});
    TestApp app;
    const std::string invalid = "invalid args `paths` for command `delete_marked`: ";
    for (const json& args : {json{{"paths", photo.native()}}, json{{"paths", {photo.native(), 7}}}, json{{"path", {photo.native()}}},
                             json::array({json::array({photo.native()})})}) {
        const auto answer = delete_marked(app, sent, deletions, args);
        ASSERT_FALSE(answer) << args.dump();
        EXPECT_TRUE(answer.error().starts_with(invalid)) << answer.error();
    }
    EXPECT_EQ(delete_marked(app, sent, deletions, json::object()).error(),
              invalid + "command delete_marked missing required key paths");
    EXPECT_EQ(pel_test::read_text(photo), "p");
}

TEST(DeleteMarkedCommand, AJobThatEndsAbnormallyAnswersTheTaskTextAndKeepsWhatItRemoved) {
    Deletions deletions;
    const pel_test::TempDir tmp("pel_delete_");
    const fs::path first = tmp / "first.jpg";
    const fs::path second = tmp / "second.jpg";
    make_file(first, "1");
    make_file(second, "2");
    SentPaths sent;
    send(sent, {first, second});
    DeleteSystem system;
    TestCalls calls;
    calls.rename = [&](int, const char* from, int to_dir, const char*, unsigned) -> std::optional<int> {
        if (is_trash_files(to_dir) && second.filename() == from) throw std::runtime_error("the job broke");
        return std::nullopt;
    };
    system.calls = &calls;
    TestApp app;
    const auto answer = delete_marked(app, sent, deletions, json{{"paths", {first.native(), second.native()}}}, system);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "delete task: the job broke");
    EXPECT_FALSE(exists_entry(first));
    EXPECT_TRUE(exists_entry(second));
}

TEST(DeleteReportJson, KeysInOrderWithoutWhiteSpace) {
    std::string out;
    serialize_delete_report({{"/a/1.jpg", "/nas/2.jpg"},
                             {"/nas/2.jpg"},
                             {"/a/\"3\".jpg"},
                             {{"/a/4.jpg", "Cannot move to trash: no", "trash-failed"},
                              {"/a/5\n.jpg", "Permission denied (os error 13)", "remove-failed"}}},
                            out);
    EXPECT_EQ(out,
              R"j({"deleted":["/a/1.jpg","/nas/2.jpg"],"permanent":["/nas/2.jpg"],"missing":["/a/\"3\".jpg"],)j"
              R"j("failed":[{"path":"/a/4.jpg","reason":"Cannot move to trash: no","code":"trash-failed"},)j"
              R"j({"path":"/a/5\n.jpg","reason":"Permission denied (os error 13)","code":"remove-failed"}]})j");
}

// ---- The summary lines --------------------------------------------------------------------------

DeleteReport report_with_failures(size_t n) {
    DeleteReport report;
    for (size_t i = 1; i <= n; ++i) report.failed.push_back({fmt::format("/p/{}.jpg", i), fmt::format("r{}", i), "trash-failed"});
    return report;
}

TEST(DeleteSummary, TheCountsThenMissingThenPermanentThenEachFailure) {
    using L = LogLines::Line;
    constexpr auto info = spdlog::level::info;
    constexpr auto warn = spdlog::level::warn;
    struct Case {
        const char* name;
        DeleteReport report;
        std::vector<L> lines;
    };
    // Every failure has its line, however many there are.
    std::vector<L> twelve = {{info, "delete of marked files: 0 moved to the Trash, 0 removed permanently, 0 missing, 12 refused"}};
    for (int i = 1; i <= 12; ++i) twelve.push_back({warn, fmt::format("not deleted: /p/{0}.jpg: r{0}", i)});
    DeleteReport mixed = report_with_failures(1);
    mixed.deleted = {"/nas/a.jpg", "/b.jpg", "/c.jpg"};
    mixed.permanent = {"/nas/a.jpg"};
    mixed.missing = {R"(/x/say "hi".jpg)", R"(/x/back\slash.jpg)", "/x/line\nbreak\t\x01.jpg", "/x/fourth.jpg"};
    const Case cases[] = {
        {"nothing asked",
         DeleteReport{},
         {{info, "delete of marked files: 0 moved to the Trash, 0 removed permanently, 0 missing, 0 refused"}}},
        {"all to the trash",
         DeleteReport{{"/a.jpg", "/b.jpg"}, {}, {}, {}},
         {{info, "delete of marked files: 2 moved to the Trash, 0 removed permanently, 0 missing, 0 refused"}}},
        {"twelve failures", report_with_failures(12), twelve},
        {"all four kinds",
         mixed,
         {{info, "delete of marked files: 2 moved to the Trash, 1 removed permanently, 4 missing, 1 refused"},
          {warn, R"(4 marked file(s) were already gone from disk; first: ["/x/say \"hi\".jpg", "/x/back\\slash.jpg", )"
                 R"("/x/line\nbreak\t\u{1}.jpg"])"},
          {warn, "1 file(s) deleted permanently: no Recycle Bin on a network share"},
          {warn, "not deleted: /p/1.jpg: r1"}}},
    };
    for (const Case& c : cases) {
        LogLines log(info);
        log_delete_summary(c.report);
        EXPECT_EQ(log.lines(), c.lines) << c.name;
    }
}

// ---- Many paths at once -------------------------------------------------------------------------

// What a path of the mix is, and what must become of it.
enum class Kind { Trashed, Permanent, Missing, Changed, NeverSent, Excluded, Folder, Repeat };

struct MixEntry {
    Kind kind;
    fs::path path;
    size_t of = 0;  // a repeat: the entry it repeats
};

// Builds a random mix of `count` paths in `root`, deletes them in one call and checks that every
// path met the fate of its kind, in the report and on the disk.
void check_random_mix(const fs::path& root, size_t count, uint32_t seed) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    Deletions deletions;
    std::mt19937 random(seed);
    const fs::path local = root / "local";
    const fs::path nas = root / "nas";
    const fs::path alias = root / "alias";  // a link to `local`
    fs::create_directories(local);
    fs::create_directories(nas);
    fs::create_directories(root / ".cache");
    fs::create_directory_symlink(local, alias);

    std::discrete_distribution<int> pick({34, 14, 8, 8, 8, 6, 4, 18});
    std::vector<MixEntry> entries;
    entries.reserve(count);
    const std::string stem = fmt::format("mix{}-", seed);
    for (size_t i = 0; i < count; ++i) {
        Kind kind = static_cast<Kind>(pick(random));
        if (kind == Kind::Repeat && entries.empty()) kind = Kind::NeverSent;
        const std::string name = stem + std::to_string(i) + ".jpg";
        const fs::path sub = fmt::format("d{}", i % 40);
        MixEntry e{kind, {}, 0};
        switch (kind) {
            case Kind::Permanent: e.path = nas / sub / name; break;
            case Kind::Excluded: e.path = root / ".cache" / name; break;
            case Kind::Folder: e.path = local / sub / fmt::format("folder-{}", i); break;
            case Kind::Repeat: {
                e.of = std::uniform_int_distribution<size_t>(0, entries.size() - 1)(random);
                while (entries[e.of].kind == Kind::Repeat) e.of = entries[e.of].of;
                const MixEntry& first = entries[e.of];
                const bool local_file = first.kind == Kind::Trashed || first.kind == Kind::Missing ||
                                        first.kind == Kind::Changed || first.kind == Kind::NeverSent;
                // Half the repeats of a local file reach it through the linked folder.
                if (local_file && random() % 2 == 0)
                    e.path = alias / fs::relative(first.path, local);
                else
                    e.path = first.path;
                break;
            }
            default: e.path = local / sub / name; break;
        }
        entries.push_back(e);
    }

    // The files, then what the scans sent, then the changes after the scan.
    for (const MixEntry& e : entries) {
        if (e.kind == Kind::Repeat) continue;
        if (e.kind == Kind::Folder) {
            fs::create_directories(e.path);
        } else {
            make_file(e.path, e.path.filename().native());
        }
    }
    // A repeat through the linked folder was sent by a scan of that folder.
    std::vector<fs::path> to_send;
    for (const MixEntry& e : entries) {
        const Kind kind = e.kind == Kind::Repeat ? entries[e.of].kind : e.kind;
        if (kind != Kind::NeverSent && kind != Kind::Folder) to_send.push_back(e.path);
    }
    SentPaths sent;
    send(sent, to_send);
    for (const MixEntry& e : entries) {
        if (e.kind == Kind::Missing) fs::remove(e.path);
        if (e.kind == Kind::Changed) {
            ASSERT_TRUE(pel_test::write_text(e.path, "changed since the scan"));
        }
    }

    std::vector<std::string> paths;
    DeleteReport expected;
    size_t refused = 0;
    size_t skipped = 0;
    size_t unsent = 0;  // in `failed`, with a refusal line
    std::set<std::string> unsent_texts;
    for (const MixEntry& e : entries) {
        paths.push_back(e.path.native());
        const Kind kind = e.kind == Kind::Repeat ? entries[e.of].kind : e.kind;
        if (kind == Kind::Excluded) {
            ++refused;
            continue;
        }
        // Reported once per text; the same text again is a repeat.
        if (kind == Kind::NeverSent || kind == Kind::Folder) {
            if (unsent_texts.insert(paths.back()).second) {
                ++unsent;
                expected.failed.push_back({paths.back(), std::string(kNotSentReason), "not-in-scan"});
            } else {
                ++skipped;
            }
            continue;
        }
        if (e.kind == Kind::Repeat) {
            ++skipped;
            continue;
        }
        switch (kind) {
            case Kind::Trashed: expected.deleted.push_back(paths.back()); break;
            case Kind::Permanent:
                expected.deleted.push_back(paths.back());
                expected.permanent.push_back(paths.back());
                break;
            case Kind::Missing: expected.missing.push_back(paths.back()); break;
            case Kind::Changed:
                expected.failed.push_back({paths.back(), std::string(kChangedSinceScanReason), "changed-since-scan"});
                break;
            default: break;
        }
    }
    const size_t trashed_before = trash_count();
    LogLines log;

    const DeleteReport report = delete_job(paths, sent, deletions, system_with_share(nas));

    EXPECT_EQ(report.deleted, expected.deleted);
    EXPECT_EQ(report.permanent, expected.permanent);
    EXPECT_EQ(report.missing, expected.missing);
    EXPECT_EQ(report.failed, expected.failed);
    // Each path in at most one list.
    std::set<std::string> listed;
    size_t entries_listed = report.deleted.size() + report.missing.size() + report.failed.size();
    listed.insert(report.deleted.begin(), report.deleted.end());
    listed.insert(report.missing.begin(), report.missing.end());
    for (const DeleteFailure& f : report.failed) listed.insert(f.path);
    EXPECT_EQ(listed.size(), entries_listed);
    EXPECT_EQ(entries_listed + refused + skipped, count);

    size_t refusal_lines = 0;
    size_t skip_lines = 0;
    for (const std::string& m : log.messages(spdlog::level::warn)) {
        refusal_lines += m.starts_with("refusing to delete ");
        skip_lines += m.starts_with("skipping repeated delete of the same file: ");
    }
    EXPECT_EQ(refusal_lines, refused + unsent);
    EXPECT_EQ(skip_lines, skipped);

    // On the disk: the removed are gone, the local ones in the trash, everything else as it was.
    size_t trashed = 0;
    for (const MixEntry& e : entries) {
        if (e.kind == Kind::Repeat) continue;
        const std::string content = e.path.filename().native();
        switch (e.kind) {
            case Kind::Trashed:
                EXPECT_FALSE(exists_entry(e.path)) << e.path;
                EXPECT_EQ(pel_test::read_text(delete_test::trashed(e.path).value().file), content) << e.path;
                ++trashed;
                break;
            case Kind::Permanent:
            case Kind::Missing: EXPECT_FALSE(exists_entry(e.path)) << e.path; break;
            case Kind::Changed: EXPECT_EQ(pel_test::read_text(e.path), "changed since the scan") << e.path; break;
            case Kind::Folder: EXPECT_TRUE(fs::is_directory(e.path)) << e.path; break;
            default: EXPECT_EQ(pel_test::read_text(e.path), content) << e.path; break;
        }
    }
    EXPECT_EQ(trash_count(), trashed_before + trashed);
}

TEST(DeleteMarkedMix, TenThousandPathsInOneCall) {
    const pel_test::TempDir tmp("pel_delete_");
    check_random_mix(tmp.path(), 10'000, 20261215);
}

TEST(DeleteMarkedMix, ManySmallMixes) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const pel_test::TempDir tmp("pel_delete_");
        check_random_mix(tmp.path(), 200, seed);
    }
}

}  // namespace
}  // namespace pel_app_lib
