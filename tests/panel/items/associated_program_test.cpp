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

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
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
        {"\"/opt/Note Pad/notepad\" %U", "NOTEPAD", "/OPT/NOTE PAD/NOTEPAD"},
        {"\"/opt/Note Pad/notepad", "NOTEPAD", "/OPT/NOTE PAD/NOTEPAD"},  // no closing quote
        {"/usr/bin/gedit --new-window %U", "GEDIT", "/USR/BIN/GEDIT"},
        {"/usr/bin/gedit", "GEDIT", "/USR/BIN/GEDIT"},
        {"nowhere-to-be-found %f", "NOWHERE-TO-BE-FOUND", "NOWHERE-TO-BE-FOUND"},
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
        }
    }
    // A bare name is looked up along the search path.
    ProgramFolder folder;
    const std::string editor = folder.add("editor");
    panel::AssociatedProgram found =
        panel::ProgramOfCommand("editor %F", "/nonexistent:" + folder.path());
    EXPECT_EQ(found.name, "EDITOR");
    EXPECT_EQ(found.path, upper(editor));
}

TEST(LookupAssociatedProgram, FollowsTheItemsExtensionToItsProgram) {
    const platform::XdgDirs dirs = fixtureDirs();
    struct Case {
        const char* item;
        const char* name;  // null: not found
        const char* path;
    };
    const Case cases[] = {
        {"/HOME/U/DOCS/*.TXT", "NOTEPAD", "/OPT/NOTE PAD/NOTEPAD"},
        {"/HOME/U/*.MD", "EDITOR", "/HOME/USER/BIN/EDITOR"},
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
    EXPECT_EQ(manager.name, "NAUTILUS");
    EXPECT_EQ(manager.path, upper(nautilus));

    platform::XdgDirs none = fixtureDirs();
    none.configDirs.clear();  // the only default for folders is in the system's list
    EXPECT_FALSE(panel::LookupFileManager(none, folder.path()).found);
}

}  // namespace
