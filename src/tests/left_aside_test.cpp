// The files left aside as the page is shown them: looked at again when it asks (a file put back by
// hand goes, one under neither name is told so, a volume that does not answer holds nothing), and
// let go by the user only where neither name shows the file. The test process takes a mount
// namespace of its own before main (its FUSE volume is nobody else's); that takes root.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/aside_journal.h"
#include "src/commands/delete_proof.h"
#include "src/commands/left_aside.h"
#include "src/tests/delete_support.h"
#include "test_support/mount_namespace.h"

namespace pel_app_lib {
namespace {

using namespace delete_test;
using pel_platform::AsideEntry;
using pel_platform::pending_aside_entries;

[[maybe_unused]] const bool taken_before_main = pel_test::mount_namespace_refusal().empty();

struct Listed {
    std::string name;
    bool checked;
    bool gone;
    bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& l, std::ostream* os) { *os << l.name << (l.checked ? " checked" : "") << (l.gone ? " gone" : ""); }

std::vector<Listed> listed(const LeftAsideFiles& files) {
    std::vector<Listed> out;
    for (const LeftAsideFile& f : files.list()) out.push_back({f.name, f.checked, f.gone});
    return out;
}

std::vector<std::string> pending_names(const fs::path& journal) {
    std::vector<std::string> names;
    const auto pending = pending_aside_entries(journal);
    if (!pending) return {"cannot read: " + pending.error()};
    for (const AsideEntry& e : *pending) names.push_back(e.name);
    return names;
}

LeftAsideFile file_of(const AsideEntry& e, bool checked = true) { return {e.folder, e.name, e.aside, checked}; }

// Four files left aside: one still aside, one put back by hand, one gone from both names, and one
// of a folder that is not there. The page's look drops the second and tells the third; the user
// may let go of the third alone, and the journal forgets it.
TEST(LeftAside, ALookDropsAFilePutBackByHandAndTheUserLetsGoOfOneUnderNeitherName) {
    const pel_test::TempDir tmp("pel_left_");
    const fs::path folder = tmp / "photos", journal = tmp / "delete-journal";
    make_file(folder / ".pelisto-aside-1-0-1", "still aside");
    make_file(folder / ".pelisto-aside-1-0-2", "put back");
    make_file(folder / ".pelisto-aside-1-0-3", "deleted by hand");
    fs::create_directories(tmp / "away");
    const AsideEntry aside = recorded_entry(folder, "aside.jpg", ".pelisto-aside-1-0-1", ".pelisto-aside-1-0-1");
    const AsideEntry back = recorded_entry(folder, "back.jpg", ".pelisto-aside-1-0-2", ".pelisto-aside-1-0-2");
    const AsideEntry neither = recorded_entry(folder, "neither.jpg", ".pelisto-aside-1-0-3", ".pelisto-aside-1-0-3");
    const AsideEntry away = recorded_entry(tmp / "away", "away.jpg", ".pelisto-aside-1-0-4", ".pelisto-aside-1-0-4");
    {
        auto opened = pel_platform::AsideJournal::open(journal);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(opened->record(std::vector<AsideEntry>{aside, back, neither, away}));
    }
    fs::remove_all(tmp / "away");
    fs::rename(folder / ".pelisto-aside-1-0-2", folder / "back.jpg");
    fs::remove(folder / ".pelisto-aside-1-0-3");
    LeftAsideFiles files;
    for (const AsideEntry& e : {aside, back, neither}) files.add(file_of(e, false));
    files.add(file_of(away, false));

    look_again_at_left_aside(files, journal);

    EXPECT_EQ(listed(files), (std::vector<Listed>{{"aside.jpg", true, false},
                                                  {"neither.jpg", false, true},
                                                  {"away.jpg", false, false}}));
    const auto key = [&](const AsideEntry& e) { return left_aside_key(file_of(e)); };
    struct Refused {
        const char* what;
        std::string key;
        std::string reason;
    };
    for (const Refused& r : {
             Refused{"a file still aside", key(aside), "the file is still under its aside name"},
             Refused{"a folder not there", key(away),
                     "its folder cannot be looked at: its folder cannot be opened: No such file or directory (os error 2)"},
             Refused{"a file not listed", key(back), "no such file left aside"},
         }) {
        const auto dismissed = dismiss_left_aside(files, journal, r.key);
        ASSERT_FALSE(dismissed) << r.what;
        EXPECT_EQ(dismissed.error(), r.reason) << r.what;
    }
    EXPECT_EQ(listing(folder), (std::vector<std::string>{".pelisto-aside-1-0-1", "back.jpg"}));

    ASSERT_TRUE(dismiss_left_aside(files, journal, key(neither)));

    EXPECT_EQ(listed(files), (std::vector<Listed>{{"aside.jpg", true, false}, {"away.jpg", false, false}}));
    EXPECT_EQ(pending_names(journal), (std::vector<std::string>{"aside.jpg", "back.jpg", "away.jpg"}));
    EXPECT_EQ(listing(folder), (std::vector<std::string>{".pelisto-aside-1-0-1", "back.jpg"}));
}

// Lines of the oldest form, never acted on: the start drops one whose file is back under its own
// name, tells one under neither name so, and that one can be let go; the next start lists it no
// more. One still aside stays.
TEST(LeftAside, AnEntryOfTheOldestFormCanBeLetGo) {
    const pel_test::TempDir tmp("pel_left_");
    const fs::path folder = tmp / "photos", journal = tmp / "delete-journal";
    make_file(folder / "back.jpg", "put back by hand");
    make_file(folder / ".pelisto-aside-1-0-8", "aside");
    const auto line = [&](const char* name, const char* aside) {
        return "aside " + folder.native() + " " + name + " " + aside + "\n";
    };
    pel_test::write_text(journal, line("old.jpg", ".pelisto-aside-1-0-9") + line("back.jpg", ".pelisto-aside-1-0-7") +
                                      line("aside.jpg", ".pelisto-aside-1-0-8"));
    const JournalReplay start = replay_delete_journal(journal);
    ASSERT_EQ(start.left.size(), 2u);
    EXPECT_EQ(start.left[0].entry.name, "old.jpg");
    EXPECT_TRUE(start.left[0].gone);
    EXPECT_EQ(start.left[1].entry.name, "aside.jpg");
    EXPECT_TRUE(start.left[1].seen);
    EXPECT_FALSE(start.left[1].gone);
    EXPECT_EQ(pel_test::read_text(journal), line("old.jpg", ".pelisto-aside-1-0-9") + line("aside.jpg", ".pelisto-aside-1-0-8"));
    LeftAsideFiles files;
    for (const pel_platform::LeftAside& left : start.left)
        files.add({left.entry.folder, left.entry.name, left.entry.aside, left.seen, left.gone});
    look_again_at_left_aside(files, journal);
    ASSERT_EQ(listed(files), (std::vector<Listed>{{"old.jpg", false, true}, {"aside.jpg", true, false}}));

    ASSERT_TRUE(dismiss_left_aside(files, journal, left_aside_key(files.list()[0])));

    EXPECT_EQ(listed(files), (std::vector<Listed>{{"aside.jpg", true, false}}));
    const JournalReplay next = replay_delete_journal(journal);
    ASSERT_EQ(next.left.size(), 1u);
    EXPECT_EQ(next.left[0].entry.name, "aside.jpg");
}

// A volume that does not answer holds the look for its bound alone, and a later look not at all
// while the first still waits; the files elsewhere are looked at all the same.
TEST(LeftAside, AVolumeThatDoesNotAnswerHoldsTheLookForItsBoundAlone) {
    NEEDS_MOUNTS();
    const pel_test::TempDir tmp("pel_left_");
    const fs::path source = tmp / "gated-source", volume = tmp / "gated", gate = tmp / "gate";
    fs::create_directories(source);
    const std::string tool = PEL_GATE_FS;
    ASSERT_FALSE(tool.empty()) << "the gated test volume needs libfuse3-dev (scripts/install-deps.sh)";
    const pel_test::FuseMount mounted({tool, source.native(), volume.native(), gate.native()}, volume);
    ASSERT_TRUE(mounted.error().empty()) << mounted.error();
    const fs::path journal = tmp / "delete-journal";
    // Made beside the volume, and not looked at through it: the system has nothing of it to answer
    // from itself.
    make_file(source / "a" / ".pelisto-aside-1-0-1", "held");
    make_file(tmp / "here" / ".pelisto-aside-1-0-2", "here");
    const AsideEntry held = recorded_entry(volume / "a", "held.jpg", ".pelisto-aside-1-0-1", "none");
    const AsideEntry here = recorded_entry(tmp / "here", "here.jpg", ".pelisto-aside-1-0-2", ".pelisto-aside-1-0-2");
    {
        auto opened = pel_platform::AsideJournal::open(journal);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(opened->record(std::vector<AsideEntry>{held, here}));
    }
    fs::rename(tmp / "here" / ".pelisto-aside-1-0-2", tmp / "here" / "here.jpg");
    LeftAsideFiles files;
    files.add(file_of(held, false));
    files.add(file_of(here));
    pel_test::write_text(gate.native() + ".looks", "hold");

    look_again_at_left_aside(files, journal, std::chrono::milliseconds(200));
    look_again_at_left_aside(files, journal, std::chrono::seconds(600));

    EXPECT_EQ(listed(files), (std::vector<Listed>{{"held.jpg", false, false}}));
    fs::remove(gate.native() + ".looks");
    // Once the gate opens and the held look ends, the volume is looked at again.
    for (int i = 0; i < 500 && !files.list()[0].checked; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        look_again_at_left_aside(files, journal, std::chrono::milliseconds(200));
    }
    EXPECT_EQ(listed(files), (std::vector<Listed>{{"held.jpg", true, false}}));
}

}  // namespace
}  // namespace pel_app_lib
