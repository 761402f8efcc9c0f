// The programs the editor offers to permit: executable names, the program of a command, the
// program associated with an item and the file manager, on the desktop of fixtures/platform/xdg.
#include "panel/associated_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace {

const std::string kXdg = std::string(PLATFORM_FIXTURE_DIR) + "/xdg";

platform::XdgDirs fixtureDirs() {
    platform::XdgDirs dirs;
    dirs.dataHome = kXdg + "/data-home";
    dirs.dataDirs = {kXdg + "/data"};
    dirs.configHome = kXdg + "/config-home";
    dirs.configDirs = {kXdg + "/config"};
    return dirs;
}

// A folder of programs to search, like PATH.
class ProgramFolder {
  public:
    std::string add(const std::string& name) {
        std::string path = dir_.file(name);
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    std::string path() const { return dir_.path().string(); }

  private:
    TempDir dir_;
};

std::string canonical(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

TEST(IsExecutableName, FiveCharactersEndingInAnExecutableExtension) {
    for (const char* name : {"X.EXE", "x.exe", "a.Bat", "AB.COM", "lib.dLL", "/bin/ls.exe"})
        EXPECT_TRUE(panel::IsExecutableName(name)) << name;
    for (const char* name : {".EXE", "X.EX", "x.exe ", "x.exe/", "X.SH", "", "exe"})
        EXPECT_FALSE(panel::IsExecutableName(name)) << name;
}

TEST(ProgramOfCommand, TakesTheQuotedTextOrTheTextBeforeTheFirstBlank) {
    struct Case {
        const char* command;
        const char* name;  // null: not found
        const char* path;
    };
    const Case cases[] = {
        {"\"/opt/Note Pad/notepad\" %U", "notepad", "/opt/Note Pad/notepad"},
        {"\"/opt/Note Pad/notepad", "notepad", "/opt/Note Pad/notepad"},  // no closing quote
        {"/usr/bin/gedit --new-window %U", "gedit", "/usr/bin/gedit"},
        {"/usr/bin/gedit", "gedit", "/usr/bin/gedit"},
        {"nowhere-to-be-found %f", "nowhere-to-be-found", "nowhere-to-be-found"},
        {"", nullptr, nullptr},
        {"\"\" %U", nullptr, nullptr},
        {" leading-blank", nullptr, nullptr},
        {"/usr/bin/ %U", nullptr, nullptr},
        {"/opt/a:b %U", nullptr, nullptr},  // a name with ':' cannot be permitted
    };
    for (const Case& c : cases) {
        panel::AssociatedProgram program = panel::ProgramOfCommand(c.command, "");
        EXPECT_EQ(program.found, c.name != nullptr) << c.command;
        if (c.name) {
            EXPECT_EQ(program.name, c.name) << c.command;
            EXPECT_EQ(program.path, c.path) << c.command;
            EXPECT_EQ(program.entry, c.path) << c.command;  // the path where there is one
        }
    }
    // A bare name is looked up along the search path.
    ProgramFolder folder;
    const std::string editor = folder.add("editor");
    panel::AssociatedProgram found =
        panel::ProgramOfCommand("editor %F", "/nonexistent:" + folder.path());
    EXPECT_EQ(found.name, "editor");
    EXPECT_EQ(found.path, canonical(editor));
    EXPECT_EQ(found.entry, canonical(editor));

    // A program reached through a symbolic link is permitted by its real path: that is the
    // path the filter sees it run under.
    std::filesystem::create_symlink(editor, folder.path() + "/ed");
    panel::AssociatedProgram linked = panel::ProgramOfCommand("ed %F", folder.path());
    EXPECT_EQ(linked.name, "ed");
    EXPECT_EQ(linked.entry, canonical(editor));
}

TEST(LookupAssociatedProgram, FollowsTheItemsExtensionToItsProgram) {
    const platform::XdgDirs dirs = fixtureDirs();
    struct Case {
        const char* item;
        const char* name;  // null: not found
        const char* path;
    };
    const Case cases[] = {
        {"/HOME/U/DOCS/*.TXT", "notepad", "/opt/Note Pad/notepad"},
        {"/home/u/*.md", "editor", "/home/user/bin/editor"},
        {"/HOME/U/REPORT.TAR.GZ", nullptr, nullptr},  // ".GZ": a type without a program
        {"/HOME/U/*.DOC", nullptr, nullptr},          // no type
        {"/HOME/U/DOCS/*", nullptr, nullptr},         // no '.'
        {".TXT", nullptr, nullptr},                   // the '.' comes first
        {"/HOME/U/.CONFIG/*", nullptr, nullptr},      // ".CONFIG/*" is no extension
    };
    for (const Case& c : cases) {
        panel::AssociatedProgram program = panel::LookupAssociatedProgram(c.item, dirs, "");
        EXPECT_EQ(program.found, c.name != nullptr) << c.item;
        if (c.name) {
            EXPECT_EQ(program.name, c.name) << c.item;
            EXPECT_EQ(program.path, c.path) << c.item;
        }
    }
}

TEST(LookupFileManager, IsTheProgramThatOpensFolders) {
    ProgramFolder folder;
    const std::string nautilus = folder.add("nautilus");
    panel::AssociatedProgram manager = panel::LookupFileManager(fixtureDirs(), folder.path());
    EXPECT_TRUE(manager.found);
    EXPECT_EQ(manager.name, "nautilus");
    EXPECT_EQ(manager.path, canonical(nautilus));

    platform::XdgDirs none = fixtureDirs();
    none.configDirs.clear();  // the only default for folders is in the system's list
    EXPECT_FALSE(panel::LookupFileManager(none, folder.path()).found);
}

}  // namespace
