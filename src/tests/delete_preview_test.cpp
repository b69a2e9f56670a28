// The delete preview: how many received paths lie on network volumes and which volumes, under a
// mount table the test writes over real temporary folders.
#include "src/commands/delete_preview.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "src/tests/engine_support.h"
#include "test_support/temp_dir.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct TestApp : AppHandle {
    pel_app_test::RecordingSink sink;
    EventSink& events() override { return sink; }
    pel_platform::Expected<fs::path> app_cache_dir() override { return fs::path("/nonexistent"); }
};

class DeletePreviewJob : public ::testing::Test {
protected:
    void SetUp() override {
        for (const fs::path& folder : {nas_, nas2_, local_}) fs::create_directories(folder);
        // The table mounts nas_ over NFS and nas2_ and gone_ over CIFS, above an ext4 root. gone_
        // is never created, so its mount point does not exist on disk.
        mounts_ = parse_mount_table("1 0 0:1 / / rw - ext4 /dev/vda rw\n"
                                    "2 1 0:2 / " + nas_.native() + " rw - nfs4 srv:/a rw\n"
                                    "3 1 0:3 / " + nas2_.native() + " rw - cifs //srv/b rw\n"
                                    "4 1 0:4 / " + gone_.native() + " rw - cifs //down/c rw\n");
    }

    // Joins a file name onto a folder and gives the result as a plain string, the form the preview
    // receives.
    std::string in(const fs::path& folder, const char* name) const { return (folder / name).native(); }
    // A volume as the preview reports it: the mount point with a trailing slash.
    std::string root(const fs::path& folder) const { return folder.native() + "/"; }

    pel_test::TempDir tmp_{"pel_preview_"};
    fs::path nas_ = tmp_ / "nas";
    fs::path nas2_ = tmp_ / "nas2";
    fs::path local_ = tmp_ / "local";
    fs::path gone_ = tmp_ / "unreachable";  // mounted by the table, not reachable
    MountTable mounts_;
};

// Each case gives the paths sent, the expected count of paths on network volumes, and the volumes
// in the order their first path appears.
TEST_F(DeletePreviewJob, CountsNetworkPathsAndListsTheirVolumesFirstMetFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        DeletePreview preview;
    };
    // In the fourth case, the nas2_ path comes first, so the volumes list reads nas2_ then nas_,
    // and all three paths count.
    const Case cases[] = {
        {"no paths", {}, {0, {}}},
        {"three on one share and one local",
         {in(nas_, "a.jpg"), in(local_, "b.jpg"), in(nas_, "c.jpg"), in(nas_, "sub/d.jpg")},
         {3, {root(nas_)}}},
        {"the same network path twice counts twice", {in(nas_, "a.jpg"), in(nas_, "a.jpg")}, {2, {root(nas_)}}},
        {"two shares in the order first met",
         {in(nas2_, "a.jpg"), in(nas_, "b.jpg"), in(nas2_, "c.jpg")},
         {3, {root(nas2_), root(nas_)}}},
        {"the root is the mount point, however the path writes it",
         {tmp_.path().native() + "//nas///a.jpg"},
         {1, {root(nas_)}}},
        {"an unreachable share, a relative path and a local one never count",
         {in(gone_, "a.jpg"), "nas/a.jpg", "a.jpg", in(local_, "a.jpg")},
         {0, {}}},
        {"files that do not exist are counted like the others", {in(nas_, "never there.jpg")}, {1, {root(nas_)}}},
    };
    // The case name is printed with a failure, so a broken case can be found in the table.
    for (const Case& c : cases) EXPECT_EQ(delete_preview_job(c.paths, mounts_), c.preview) << c.name;
}

// A linked folder on the way leads the file onto the volume where the folder really lies.
TEST_F(DeletePreviewJob, JudgesTheVolumeOfTheFoldersRealPlace) {
    // nas_/to-local leads back to local_, so a.jpg under it is local. local_/to-share leads to
    // nas2_, so b.jpg is on the share. This gives one path on one volume.
    fs::create_directory_symlink(local_, nas_ / "to-local");
    fs::create_directory_symlink(nas2_, local_ / "to-share");
    const DeletePreview preview = delete_preview_job(
        std::vector<std::string>{in(nas_ / "to-local", "a.jpg"), in(local_ / "to-share", "b.jpg")}, mounts_);
    EXPECT_EQ(preview, (DeletePreview{1, {root(nas2_)}}));
}

// The four fields are set in order: permanent count, permanent volumes, unanswered count,
// unanswered volumes. The quote marks inside a volume name come out escaped in the JSON.
TEST(DeletePreviewJson, KeysInOrderWithoutWhiteSpace) {
    std::string out;
    serialize_delete_preview({2, {"/mnt/nas/", "/media/\"quoted\"/"}, 3, {"/mnt/gone/"}}, out);
    EXPECT_EQ(out, R"({"permanentCount":2,"permanentVolumes":["/mnt/nas/","/media/\"quoted\"/"],)"
                   R"("unansweredCount":3,"unansweredVolumes":["/mnt/gone/"]})");
    out.clear();
    // A default preview still writes all four keys, with zero counts and empty arrays.
    serialize_delete_preview({}, out);
    EXPECT_EQ(out, R"({"permanentCount":0,"permanentVolumes":[],"unansweredCount":0,"unansweredVolumes":[]})");
}

TEST(DeletePreviewCommand, AnswersThePreviewOrTheArgumentError) {
    TestApp app;
    Deletions deletions;
    const pel_test::TempDir tmp("pel_preview_");
    // An absolute path in an ordinary temporary folder and a relative path both count as local, so
    // both counts stay at zero.
    const auto local = delete_preview(app, deletions, json{{"paths", {(tmp / "a.jpg").native(), "relative.jpg"}}});
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, R"({"permanentCount":0,"permanentVolumes":[],"unansweredCount":0,"unansweredVolumes":[]})");

    struct Case {
        json args;
        std::string error;
    };
    const std::string invalid = "invalid args `paths` for command `delete_preview`: ";
    const std::string missing = invalid + "command delete_preview missing required key paths";
    // An empty object, a misnamed key and an array at the top level all lack "paths", and each
    // gives the same missing-key message.
    const Case cases[] = {
        {json::object(), missing},
        {json{{"path", json::array()}}, missing},
        {json::array({json::array()}), missing},
    };
    for (const Case& c : cases) {
        const auto answer = delete_preview(app, deletions, c.args);
        ASSERT_FALSE(answer) << c.args.dump();
        EXPECT_EQ(answer.error(), c.error) << c.args.dump();
    }
    // Here "paths" is present but holds a string, an array of numbers or null. The error keeps the
    // invalid-args prefix but must not be the missing-key text.
    for (const json& bad : {json("a.jpg"), json::array({1}), json(nullptr)}) {
        const auto answer = delete_preview(app, deletions, json{{"paths", bad}});
        ASSERT_FALSE(answer) << bad.dump();
        EXPECT_TRUE(answer.error().starts_with(invalid)) << answer.error();
        EXPECT_NE(answer.error(), missing) << bad.dump();
    }
}

}  // namespace
}  // namespace pel_app_lib
