// Permitted-program entries by name and by path, and how strong an entry by path is.
#include "panel/program_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "panel/permit_rows.h"
#include "temp_dir.h"

namespace {

using panel::EntryStrength;
using platform::PathLink;

// Builds a chain link for a regular file; the group defaults to 0, root's group, whose write bit
// alone does not weaken an entry, as the "writable by root's group" case shows.
PathLink file(uint32_t owner, uint32_t mode, uint32_t group = 0) {
    return PathLink{"f", owner, group, mode, false, false};
}
// The sixth field marks a folder and the fifth a symbolic link, as the "a link" case below sets
// it.
PathLink folder(uint32_t owner, uint32_t mode, uint32_t group = 0) {
    return PathLink{"d", owner, group, mode, false, true};
}

// The chain is the file first, then each folder up to "/".
TEST(JudgePathChain, OnlyRootMayChangeAnyLinkOfTheChain) {
    struct Case {
        const char* name;
        std::vector<PathLink> chain;
        EntryStrength strength;
    };
    // Any link owned by a user other than root, writable by others, or writable by a nonzero group
    // gives WeakPath; for example 0757 on the file sets the others' write bit. A sticky folder is
    // not counted against a root-owned link below it. An empty chain, or one whose first link is a
    // folder or a link, gives NotResolved.
    const Case cases[] = {
        {"root's program in root's folders",
         {file(0, 0755), folder(0, 0755), folder(0, 0755)},
         EntryStrength::Path},
        {"a user's program", {file(1000, 0755), folder(0, 0755)}, EntryStrength::WeakPath},
        {"in a user's folder",
         {file(0, 0755), folder(1000, 0755), folder(0, 0755)},
         EntryStrength::WeakPath},
        {"a user's folder further up",
         {file(0, 0755), folder(0, 0755), folder(1000, 0755), folder(0, 0755)},
         EntryStrength::WeakPath},
        {"writable by everybody", {file(0, 0757), folder(0, 0755)}, EntryStrength::WeakPath},
        {"a folder writable by everybody",
         {file(0, 0755), folder(0, 0777), folder(0, 0755)},
         EntryStrength::WeakPath},
        {"writable by a group of users",
         {file(0, 0775, 100), folder(0, 0755)},
         EntryStrength::WeakPath},
        {"writable by root's group", {file(0, 0775, 0), folder(0, 0775, 0)}, EntryStrength::Path},
        // Like /tmp: others may add names, but only root renames what root owns there.
        {"root's file in a sticky folder",
         {file(0, 0755), folder(0, 01777), folder(0, 0755)},
         EntryStrength::Path},
        {"root's folder in a sticky folder",
         {file(0, 0755), folder(0, 0755), folder(0, 01777), folder(0, 0755)},
         EntryStrength::Path},
        {"a user's file in a sticky folder",
         {file(1000, 0755), folder(0, 01777)},
         EntryStrength::WeakPath},
        {"a folder", {folder(0, 0755), folder(0, 0755)}, EntryStrength::NotResolved},
        {"a link",
         {PathLink{"l", 0, 0, 0777, true, false}, folder(0, 0755)},
         EntryStrength::NotResolved},
        {"missing", {}, EntryStrength::NotResolved},
    };
    // Each case's name is printed on failure so the failing chain can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(panel::JudgePathChain(c.chain), c.strength) << c.name;
}

// These results depend on the files of the machine running the tests, not on fixtures.
TEST(JudgeProgramEntry, LooksAtTheFilesOnThisMachine) {
    // A bare name without a '/' is judged Name.
    EXPECT_EQ(panel::JudgeProgramEntry("less"), EntryStrength::Name);
    // A path that does not exist gives NotResolved.
    EXPECT_EQ(panel::JudgeProgramEntry("/nonexistent/tool"), EntryStrength::NotResolved);
    // The shell that runs the tests: a root-owned program in root's folders on Debian.
    const std::string shell = std::filesystem::canonical("/bin/sh").string();
    EXPECT_EQ(panel::JudgeProgramEntry(shell), EntryStrength::Path) << shell;

    TempDir dir;
    const std::string tool = dir.file("tool");
    std::ofstream(tool) << "#!/bin/sh\n";
    ::chmod(tool.c_str(), 0755);
    ::chmod(dir.path().c_str(), 0777);  // anyone may replace what is in it
    EXPECT_EQ(panel::JudgeProgramEntry(tool), EntryStrength::WeakPath);
    std::filesystem::create_symlink(tool, dir.file("link"));
    // A link is judged as a link, while ProgramEntryOfPath follows it to the canonical target; a
    // missing path comes back unchanged.
    EXPECT_EQ(panel::JudgeProgramEntry(dir.file("link")), EntryStrength::NotResolved);
    EXPECT_EQ(panel::ProgramEntryOfPath(dir.file("link")), std::filesystem::canonical(tool));
    EXPECT_EQ(panel::ProgramEntryOfPath("/nonexistent/tool"), "/nonexistent/tool");

    // Only the two weaker strengths carry a note to show the user; null means nothing to warn
    // about.
    EXPECT_EQ(panel::EntryStrengthNote(EntryStrength::Name), nullptr);
    EXPECT_EQ(panel::EntryStrengthNote(EntryStrength::Path), nullptr);
    EXPECT_NE(panel::EntryStrengthNote(EntryStrength::WeakPath), nullptr);
    EXPECT_NE(panel::EntryStrengthNote(EntryStrength::NotResolved), nullptr);
}

TEST(EntryNamesProgram, PathsExactlyNamesWithoutRegardToCase) {
    struct Case {
        const char* entry;
        const char* program;
        bool names;
    };
    // An entry holding a '/' must equal the program's path exactly, case included; an entry
    // without one matches the program's whole file name regardless of case, so "nautilus" does not
    // match "nautilus-x". An empty entry matches nothing.
    const Case cases[] = {
        {"/usr/bin/nautilus", "/usr/bin/nautilus", true},
        {"/usr/bin/nautilus", "/home/u/nautilus", false},
        {"/usr/bin/nautilus", "/usr/bin/Nautilus", false},
        {"NAUTILUS", "/usr/bin/nautilus", true},
        {"nautilus", "nautilus", true},
        {"nautilus", "/usr/bin/nautilus-x", false},
        {"", "/usr/bin/nautilus", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel::EntryNamesProgram(c.entry, c.program), c.names)
            << c.entry << " / " << c.program;
}

// The file-manager box takes the rows that permit the file manager away, whether they name it
// by path or, as older lists do, by file name; other programs of that name by path stay.
TEST(PermitRows, RowsPermittingAProgramByNameOrPath) {
    panel::PermitRows rows;
    rows.AppendRow({"NAUTILUS", "/usr/bin/nautilus", "Windows explorer"});
    rows.AppendRow({"/usr/bin/nautilus", "/usr/bin/nautilus", "Windows explorer"});
    rows.AppendRow({"/home/u/nautilus", "/home/u/nautilus", ""});
    rows.AppendRow({"gedit", "", ""});
    // Rows 0 and 1 both permit this path, one by name and one by path.
    EXPECT_TRUE(rows.Permits("/usr/bin/nautilus"));
    EXPECT_FALSE(rows.Permits("/usr/bin/less"));
    // Removes rows 0 and 1; "/home/u/nautilus" is another path and "gedit" another name, so both
    // stay in their order.
    rows.RemoveRowsPermitting("/usr/bin/nautilus");
    ASSERT_EQ(rows.rows().size(), 2u);
    EXPECT_EQ(rows.rows()[0].name, "/home/u/nautilus");
    EXPECT_EQ(rows.rows()[1].name, "gedit");
}

}  // namespace
