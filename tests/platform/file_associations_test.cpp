// File types and their opening commands, looked up in a small desktop under
// tests/fixtures/platform/xdg: a user's and a system's data folder (MIME globs, subclasses,
// desktop entries, mimeinfo.cache) and a user's and a system's configuration folder
// (mimeapps.list).
#include "platform/file_associations.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

const std::string kXdg = std::string(PLATFORM_FIXTURE_DIR) + "/xdg";

platform::XdgDirs fixtureDirs(std::vector<std::string> desktops = {}) {
    platform::XdgDirs dirs;
    dirs.dataHome = kXdg + "/data-home";
    dirs.dataDirs = {kXdg + "/missing", kXdg + "/data"};
    dirs.configHome = kXdg + "/config-home";
    dirs.configDirs = {kXdg + "/config"};
    dirs.desktops = std::move(desktops);
    return dirs;
}

TEST(FileTypeOfExtension, PicksTheHeaviestPatternForTheExtension) {
    struct Case {
        const char* extension;
        const char* type;  // "" when no pattern matches
    };
    const Case cases[] = {
        {".txt", "text/x-user-plain"},  // a tie of weights: the user's folder wins
        {".TXT", "text/x-user-plain"},  // case does not matter unless the pattern says so
        {".c", "text/x-csrc"},          // an exact match outranks one without regard to case
        {".C", "text/x-c++src"},
        {".CPP", "text/x-c++src"},
        {".md", "text/markdown"},  // the heavier of two patterns
        {".gz", "application/gzip"},
        {".log", ""},  // only plain "*.ext" patterns name an extension's type
        {".old", ""},  // the user's folder cleared the system's patterns of this type
        {".png", "image/png"},
        {".doc", ""},
        {".", ""},
        {"", ""},
    };
    const platform::XdgDirs dirs = fixtureDirs();
    for (const Case& c : cases)
        EXPECT_EQ(platform::fileTypeOfExtension(c.extension, dirs), c.type) << c.extension;
}

TEST(OpenCommandOfFileType, FollowsDefaultsAssociationsAndParents) {
    struct Case {
        const char* type;
        const char* command;
    };
    const Case cases[] = {
        // Missing and hidden applications are passed over; quotes stay for the caller.
        {"text/plain", "\"/opt/Note Pad/notepad\" %U"},
        // The common list of the user's folder outranks the system's list.
        {"image/png", "\"/opt/Note Pad/notepad\" %U"},
        // Escapes resolved (\s is a blank).
        {"inode/directory", "nautilus --new-window %U"},
        // Added associations: an entry without a command is passed over; the user's copy of an
        // entry hides the system's.
        {"application/pdf", "/home/user/bin/editor %F"},
        // mimeinfo.cache, without the removed association; an id with '-' finds a subfolder.
        {"application/x-tex", "/usr/bin/viewer %f"},
        {"text/markdown", "/home/user/bin/editor %F"},
        // No application of its own: the parent type's, also through the user's subclasses.
        {"text/x-csrc", "\"/opt/Note Pad/notepad\" %U"},
        {"text/x-user-plain", "\"/opt/Note Pad/notepad\" %U"},
        // Parents that name each other end the search.
        {"application/x-loop", ""},
        {"application/x-unknown", ""},
        {"", ""},
    };
    const platform::XdgDirs dirs = fixtureDirs();
    for (const Case& c : cases)
        EXPECT_EQ(platform::openCommandOfFileType(c.type, dirs), c.command) << c.type;
    // The current desktop's own list comes before the common one.
    EXPECT_EQ(platform::openCommandOfFileType("image/png", fixtureDirs({"test"})),
              "/usr/bin/viewer %f");
}

TEST(OpenCommandOfFileType, IdsNeverLeaveTheApplicationsFolders) {
    // Each id of this list names an installed entry through a folder; none is taken.
    platform::XdgDirs dirs = fixtureDirs();
    dirs.configHome = kXdg + "/config-hostile";
    EXPECT_EQ(platform::openCommandOfFileType("text/x-hostile", dirs), "");
}

TEST(XdgDirs, ComeFromTheEnvironmentWithTheirDefaults) {
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                             "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"}) {
        const char* value = getenv(name);
        saved.push_back({name, value ? value : "", value != nullptr});
    }

    setenv("HOME", "/home/u", 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
    setenv("XDG_CONFIG_HOME", "relative/config", 1);  // relative folders are ignored
    setenv("XDG_CONFIG_DIRS", "relative:/etc/a::/etc/b", 1);
    setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    platform::XdgDirs dirs = platform::XdgDirs::fromEnvironment();
    EXPECT_EQ(dirs.dataHome, "/home/u/.local/share");
    EXPECT_EQ(dirs.dataDirs, (std::vector<std::string>{"/usr/local/share", "/usr/share"}));
    EXPECT_EQ(dirs.configHome, "/home/u/.config");
    EXPECT_EQ(dirs.configDirs, (std::vector<std::string>{"/etc/a", "/etc/b"}));
    EXPECT_EQ(dirs.desktops, (std::vector<std::string>{"ubuntu", "gnome"}));

    setenv("XDG_CONFIG_DIRS", "relative", 1);
    EXPECT_EQ(platform::XdgDirs::fromEnvironment().configDirs,
              std::vector<std::string>{"/etc/xdg"});

    for (const Saved& s : saved) {
        if (s.set)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
}

}  // namespace
