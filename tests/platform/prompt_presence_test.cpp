// The agent presence file as the panel reads it: only the engine's own words count, and nothing
// planted in its place (a link, a pipe, other text) is believed or makes the reader wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/desktop_session.h"
#include "temp_dir.h"

namespace {

TEST(PromptPresence, OnlyTheEnginesWordsAreBelieved) {
    TempDir dir;
    const std::string path = platform::promptPresencePath(dir.file("prompt"));
    EXPECT_EQ(path, dir.file("prompt-agent"));
    EXPECT_EQ(platform::readPromptPresence(path), std::nullopt) << "no file";

    for (const char* word : {platform::kAgentConnected, platform::kAgentMissing,
                             platform::kAgentNotNeeded, platform::kAgentStoppedConnected}) {
        ASSERT_TRUE(platform::writePromptPresence(path, word));
        EXPECT_EQ(platform::readPromptPresence(path), std::string(word));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }

    struct Planted {
        const char* name;
        std::string content;
    };
    const Planted texts[] = {
        {"no line end", "missing"},
        {"another word", "everything is fine\n"},
        {"word with more after it", "missing but not really\n"},
        {"empty", ""},
    };
    for (const Planted& planted : texts) {
        writeWholeFile(path, planted.content);
        EXPECT_EQ(platform::readPromptPresence(path), std::nullopt) << planted.name;
    }

    // A link to a file that holds a word is not followed.
    std::filesystem::remove(path);
    writeWholeFile(dir.file("elsewhere"), "missing\n");
    std::filesystem::create_symlink(dir.file("elsewhere"), path);
    EXPECT_EQ(platform::readPromptPresence(path), std::nullopt) << "link";

    // A pipe with no writer answers at once.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    EXPECT_EQ(platform::readPromptPresence(path), std::nullopt) << "pipe";

    platform::removePromptPresence(path);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
