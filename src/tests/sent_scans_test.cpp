// A delete is judged by the scan whose results it comes from: its groups and the stats it took.
// Through the command bodies, as the page calls them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "src/commands/delete_marked.h"
#include "src/commands/scan.h"
#include "src/commands/sent_paths.h"
#include "src/tests/delete_support.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace delete_test;
using pel_platform::Expected;

using pel_app_test::exact_scan_args;

// A blurry scan that finds `paths` as they are now, each on its own.
ScanEngine blurry_finding(std::vector<fs::path> paths) {
    ScanEngine engine;
    engine.blurry_job = [paths](const ScanParams&, const fs::path&, EventSink&, const std::atomic<bool>&,
                                AnalysisCache*) -> Expected<std::vector<PhotoRecord>> {
        std::vector<PhotoRecord> records;
        for (const fs::path& p : paths) records.push_back(record_of(p));
        return records;
    };
    return engine;
}

struct Report {
    std::vector<std::string> deleted;
    std::vector<std::string> missing;
    std::vector<std::pair<std::string, std::string>> failed;  // path, reason
};

class SentScansTest : public testing::Test {
protected:
    SentScansTest() { fs::create_directories(source_); }

    fs::path file(const std::string& name, const std::string& text) {
        const fs::path path = source_ / name;
        make_file(path, text);
        return path;
    }

    // An exact scan of the source folder under `id`; answers its marked and its kept paths.
    void exact_scan(const std::string& id, std::vector<std::string>& marked, std::vector<std::string>& kept) {
        const auto answer = scan(app_, state_, scans_, exact_scan_args(source_, id));
        ASSERT_TRUE(answer) << answer.error();
        for (const PhotoGroup& group : answer->groups)
            for (const PhotoRecord& r : group.files) (r.marked ? marked : kept).push_back(r.path);
    }

    void blurry_scan(const std::string& id, std::vector<fs::path> paths) {
        const auto answer = scan_blurry(app_, state_, scans_, exact_scan_args(source_, id), blurry_finding(std::move(paths)));
        ASSERT_TRUE(answer) << answer.error();
    }

    Report delete_from(const json& scan_id, const std::vector<std::string>& paths) {
        json args{{"paths", paths}};
        if (!scan_id.is_null()) args["scanId"] = scan_id;
        const auto answer = delete_marked(app_, scans_, deletions_, args);
        EXPECT_TRUE(answer) << answer.error();
        Report report;
        if (!answer) return report;
        const json parsed = json::parse(*answer);
        report.deleted = parsed.at("deleted").get<std::vector<std::string>>();
        report.missing = parsed.at("missing").get<std::vector<std::string>>();
        for (const json& f : parsed.at("failed"))
            report.failed.emplace_back(f.at("path").get<std::string>(), f.at("reason").get<std::string>());
        return report;
    }

    static std::vector<std::pair<std::string, std::string>> all_refused(const std::vector<std::string>& paths,
                                                                        std::string_view reason) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::string& p : paths) out.emplace_back(p, std::string(reason));
        return out;
    }

    pel_test::TempDir dir_{"sent_scans_test_"};
    fs::path source_ = dir_ / "source";
    TestApp app_;
    ScanState state_;
    SentScans scans_;
    Deletions deletions_;
};

// Five pairs; the kept copies then rewritten (three) or removed (two); a blurry scan of what is
// left; then Delete Marked on the exact scan's results. The blurry scan must not vouch for the
// exact scan's groups: every marked copy stays.
TEST_F(SentScansTest, ALaterBlurryScanLeavesTheExactScansGroupsGuarded) {
    for (int i = 0; i < 5; ++i) {
        file("pair" + std::to_string(i) + "-a.txt", "photo " + std::to_string(i));
        file("pair" + std::to_string(i) + "-b.txt", "photo " + std::to_string(i));
    }
    std::vector<std::string> marked, kept;
    exact_scan("page-results-1", marked, kept);
    ASSERT_EQ(marked.size(), 5u);
    ASSERT_EQ(kept.size(), 5u);
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> rewritten(kept.begin(), kept.begin() + 3), removed(kept.begin() + 3, kept.end());
    for (const std::string& k : rewritten) make_file(k, "another photo altogether: " + k);
    for (const std::string& k : removed) fs::remove(k);
    std::vector<fs::path> on_disk(marked.begin(), marked.end());
    on_disk.insert(on_disk.end(), rewritten.begin(), rewritten.end());
    blurry_scan("page-blurry-1", on_disk);

    const Report report = delete_from("page-results-1", marked);

    EXPECT_EQ(report.deleted, std::vector<std::string>{});
    EXPECT_EQ(report.missing, std::vector<std::string>{});
    ASSERT_EQ(report.failed.size(), 5u);
    for (const auto& [path, reason] : report.failed) {
        // Each marked copy is refused by what became of the one kept beside it.
        const std::string pair = fs::path(path).filename().native().substr(0, 5);
        const bool keeper_gone = std::any_of(removed.begin(), removed.end(), [&](const std::string& k) {
            return fs::path(k).filename().native().starts_with(pair);
        });
        EXPECT_EQ(reason, keeper_gone ? kKeptPhotoGoneReason : kKeptPhotoChangedReason) << path;
    }
    for (const std::string& m : marked) EXPECT_TRUE(fs::exists(m)) << m;
}

// A request the back end cannot place in a scan it holds deletes nothing.
TEST_F(SentScansTest, ADeleteNamingNoHeldScanRefusesEveryPath) {
    const fs::path a = file("a.txt", "same"), b = file("b.txt", "same");
    std::vector<std::string> marked, kept;
    exact_scan("first", marked, kept);
    ASSERT_EQ(marked.size(), 1u);
    // Blurry scans, however many, leave it held; later scans of its own kind push it out.
    for (int i = 0; i < 2 * int(SentScans::kKeptScans); ++i) blurry_scan("blurry-" + std::to_string(i), {});
    EXPECT_NE(scans_.find("first"), nullptr);
    for (int i = 0; i < int(SentScans::kKeptScans); ++i) {
        std::vector<std::string> later_marked, later_kept;
        exact_scan("later-" + std::to_string(i), later_marked, later_kept);
    }
    const std::vector<std::string> paths = {marked[0], kept[0]};

    for (const json& id : {json(), json(""), json("never-sent"), json(7), json("first")}) {
        const Report report = delete_from(id, paths);
        EXPECT_EQ(report.deleted, std::vector<std::string>{}) << id;
        EXPECT_EQ(report.failed, all_refused(paths, kNotSentReason)) << id;
    }
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

// Each delete is judged by its own scan, whatever scans came in between, and a scan that reuses
// an id takes nothing from the scan that had it first.
TEST_F(SentScansTest, InterleavedScansJudgeEachDeleteByItsOwnScan) {
    const fs::path a = file("a.txt", "pair"), b = file("b.txt", "pair");
    std::vector<std::string> marked, kept;
    exact_scan("results-1", marked, kept);
    ASSERT_EQ(marked.size(), 1u);
    const fs::path keeper = kept[0], copy = marked[0];
    make_file(keeper, "rewritten since the exact scan");
    const fs::path lone = file("lone.txt", "only in the blurry scan");
    blurry_scan("blurry-1", {keeper, copy, lone});
    // A scan under a used id registers nothing under it.
    const fs::path stray = file("stray.txt", "sent by a scan with a used id");
    blurry_scan("results-1", {stray});

    // The exact scan's group still guards the copy; the blurry scan knows it on its own.
    EXPECT_EQ(delete_from("results-1", {copy}).failed, all_refused({copy}, kKeptPhotoChangedReason));
    EXPECT_EQ(delete_from("results-1", {lone, stray}).failed, all_refused({lone, stray}, kNotSentReason));
    EXPECT_EQ(delete_from("blurry-1", {stray}).failed, all_refused({stray}, kNotSentReason));
    const Report blurry = delete_from("blurry-1", {lone});
    EXPECT_EQ(blurry.deleted, std::vector<std::string>{lone});
    EXPECT_TRUE(blurry.failed.empty());
    // And back to the exact scan after the blurry delete: unchanged judgment.
    EXPECT_EQ(delete_from("results-1", {copy}).failed, all_refused({copy}, kKeptPhotoChangedReason));
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(stray));
}

TEST(SentScans, KeepsTheLastScansOfEachKindAndNeverHandsAnIdToASecondScan) {
    SentScans scans;
    EXPECT_EQ(scans.find(""), nullptr);
    const auto first = scans.open("s0", ScanKind::Groups);
    EXPECT_EQ(scans.find("s0"), first);
    // A reused id, of either kind: records of its own, kept under none.
    EXPECT_NE(scans.open("s0", ScanKind::Groups), scans.find("s0"));
    EXPECT_NE(scans.open("s0", ScanKind::Blurry), scans.find("s0"));
    EXPECT_EQ(scans.find("s0"), first);
    (void)scans.open("", ScanKind::Groups);
    EXPECT_EQ(scans.find(""), nullptr);
    (void)scans.open(std::string(SentScans::kMaxIdBytes + 1, 'x'), ScanKind::Groups);
    EXPECT_EQ(scans.find(std::string(SentScans::kMaxIdBytes + 1, 'x')), nullptr);

    for (size_t i = 0; i < 3 * SentScans::kKeptScans; ++i) (void)scans.open("b" + std::to_string(i), ScanKind::Blurry);
    EXPECT_EQ(scans.find("s0"), first);
    EXPECT_EQ(scans.find("b0"), nullptr);
    for (size_t i = 1; i < SentScans::kKeptScans; ++i) (void)scans.open("s" + std::to_string(i), ScanKind::Groups);
    EXPECT_EQ(scans.find("s0"), first);
    (void)scans.open("s-next", ScanKind::Groups);
    EXPECT_EQ(scans.find("s0"), nullptr);  // the oldest of its kind went
    EXPECT_NE(scans.find("s1"), nullptr);
    EXPECT_NE(scans.find("s-next"), nullptr);
    // Dropped is not free again.
    (void)scans.open("s0", ScanKind::Groups);
    EXPECT_EQ(scans.find("s0"), nullptr);
}

}  // namespace
}  // namespace pel_app_lib
