// The typed view of the shared section on a block of this process: the layout's offsets and the
// bounded waits on the slots' sequence counter when another process left it odd.
#include <gtest/gtest.h>

#include <cstring>

#include "shared_section.h"

namespace {

using namespace std::chrono_literals;

class Section : public ::testing::Test {
  protected:
    uint32_t counter() const {
        uint32_t value;
        std::memcpy(&value, block + 2300, 4);
        return value;
    }
    alignas(8) unsigned char block[engine::kSharedSectionSize + 3]{};
    engine::SharedSection section{block};
};

TEST_F(Section, ValuesLieWhereTheLayoutSays) {
    EventRecord record{};
    record.Tag = 0xA1B2C3D4;
    std::strcpy(record.Path, "/p");
    section.writeLogSlot(record);
    record.Tag = 0x11223344;
    section.writeWarnSlot(record);
    section.setGuiWindow(0xCAFE);
    section.setPopupsHidden(1);

    uint32_t word;
    std::memcpy(&word, block + 0, 4);
    EXPECT_EQ(word, 0xA1B2C3D4u);
    std::memcpy(&word, block + 2304, 4);
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_STREQ(reinterpret_cast<const char*>(block + 2304 + 526), "/p");
    std::memcpy(&word, block + 4604, 4);
    EXPECT_EQ(word, 0xCAFEu);
    EXPECT_EQ(block[4608], 1);
    EXPECT_EQ(counter(), 4u) << "two writes, each leaving the counter even";
    EXPECT_EQ(block[4609], 0) << "nothing beyond the 4609 bytes";
}

// A writer that stopped in the middle of a copy leaves the counter odd. Readers then give an
// empty record rather than a half-written one; the next writer goes ahead after a short wait and
// leaves the counter even again.
TEST_F(Section, AnOddCounterLeftBehindDelaysButNeverBlocks) {
    EventRecord record{};
    record.Tag = 5;
    section.writeWarnSlot(record);
    const uint32_t odd = counter() + 1;
    std::memcpy(block + 2300, &odd, 4);

    EventRecord out;
    std::memset(&out, 0x5A, sizeof(out));
    EXPECT_FALSE(section.readWarnSlot(out, 5ms));
    const EventRecord empty{};
    EXPECT_EQ(std::memcmp(&out, &empty, sizeof(out)), 0);

    record.Tag = 6;
    section.writeWarnSlot(record);
    EXPECT_EQ(counter() % 2, 0u);
    ASSERT_TRUE(section.readWarnSlot(out, 5ms));
    EXPECT_EQ(out.Tag, 6u);
}

}  // namespace
