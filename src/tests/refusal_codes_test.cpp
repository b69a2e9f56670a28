// The refusal codes the back end writes are those the page words: both read one list,
// web/src/bridge/refusalCodes.json (the page's test checks that every language words each).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "src/commands/delete_marked.h"
#include "src/commands/sent_paths.h"
#include "src/tests/delete_support.h"

namespace pel_app_lib {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace delete_test;

// Opens refusalCodes.json under PEL_SOURCE_DIR and parses it without exceptions, so a missing or
// malformed file gives a value that is not an array: the expectation fails and an empty set comes
// back. Each entry must be a string. A duplicate is caught because the set then holds fewer codes
// than the list has entries.
std::set<std::string> listed_codes() {
    std::ifstream in(fs::path(PEL_SOURCE_DIR) / "web" / "src" / "bridge" / "refusalCodes.json");
    EXPECT_TRUE(in) << "the list of refusal codes is missing";
    const json list = json::parse(in, nullptr, false);
    EXPECT_TRUE(list.is_array());
    std::set<std::string> codes;
    if (list.is_array())
        for (const json& code : list) codes.insert(code.get<std::string>());
    EXPECT_EQ(codes.size(), list.size()) << "a code listed twice";
    return codes;
}

TEST(RefusalCodes, TheBackEndsCodesAreTheListedOnes) {
    // The back end's codes go into a set, so order and repeats in kAll do not count. Only the two
    // sets of strings must match, in both directions.
    const std::set<std::string> codes(delete_code::kAll.begin(), delete_code::kAll.end());
    EXPECT_EQ(codes, listed_codes());
}

TEST(RefusalCodes, EveryRefusalTheBackEndWritesCarriesAListedCode) {
    {
        const std::set<std::string> codes = listed_codes();
        const pel_test::TempDir tmp("pel_codes_");
        // One refusal of each kind a plain folder can give.
        const fs::path changed = tmp / "changed.jpg", gone_keeper = tmp / "gone-keeper.jpg",
                       copy_of_gone = tmp / "copy-of-gone.jpg", changed_keeper = tmp / "changed-keeper.jpg",
                       copy_of_changed = tmp / "copy-of-changed.jpg", unsent = tmp / "unsent.jpg",
                       whole_one = tmp / "whole-1.jpg", whole_two = tmp / "whole-2.jpg";
        // Every file starts with the same bytes, so each group sent below is a true pair of
        // copies.
        for (const fs::path& p : {changed, gone_keeper, copy_of_gone, changed_keeper, copy_of_changed, unsent,
                                  whole_one, whole_two})
            make_file(p, "bytes");
        SentScans scans;
        const auto sent = scans.open("codes", ScanKind::Groups);
        send(*sent, {changed});
        send_groups(*sent, {{gone_keeper, copy_of_gone}, {changed_keeper, copy_of_changed}, {whole_one, whole_two}});
        // Rewritten after it was sent, so the file no longer matches what the scan recorded;
        // changed_keeper below is rewritten the same way.
        make_file(changed, "other bytes");
        make_file(changed_keeper, "other bytes");
        // The kept file of the first group is removed, so copy_of_gone has no kept file left.
        fs::remove(gone_keeper);
        TestApp app;
        Deletions deletions;
        // Both whole_one and whole_two are asked for, the whole of one group; unsent was never
        // sent by any scan.
        const std::vector<std::string> paths = {changed, copy_of_gone, copy_of_changed, unsent, whole_one, whole_two};

        // The second pass names a scan that was never opened, so every path is refused for that
        // reason instead; both passes must carry listed codes.
        for (const std::string id : {"codes", "no-such-scan"}) {
            const auto answer = delete_marked(app, scans, deletions, json{{"scanId", id}, {"paths", paths}});
            // Refusals do not make the command fail: the answer succeeds and carries them in its
            // "failed" array.
            ASSERT_TRUE(answer) << answer.error();
            const json failed = json::parse(*answer).at("failed");
            // Every path asked for must be refused, one entry each; a path that was deleted
            // instead would shrink the array.
            ASSERT_EQ(failed.size(), paths.size()) << *answer;
            for (const json& f : failed) {
                ASSERT_TRUE(f.contains("code")) << f;
                EXPECT_TRUE(codes.contains(f.at("code").get<std::string>())) << f;
            }
        }
    }
}

}  // namespace
}  // namespace pel_app_lib
