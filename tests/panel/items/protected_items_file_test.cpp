// Loading the item list from Corvantis.ini and saving it back.
#include <gtest/gtest.h>

#include <string>

#include "item_file_fixture.h"

namespace {

using itemtest::ItemFile;
using itemtest::ItemView;
using itemtest::view;

TEST_F(ItemFile, LoadReadsEachLineWithItsProgramsAsWritten) {
    writeIni(
        "[Advanced]\n"
        "FirstRun=NO\n"
        "\n"
        "[protection]\n"
        "/home/u/docs/*=notepad:\n"
        "  /srv/www/*  =  HTTPD:PHP-FPM:  \n"
        "/a/*=A::B:\n"               // an empty name ends the list
        "/b/*=A\n"                   // no ':' after the name: no program
        "/c/*=:A:\n"                 // a leading ':' ends the list at once
        "/d/*=A:B\n"                 // the last name without ':' is not a program
        "/e/*=\n"                    // no programs
        "=X:\n"                      // an empty name still makes an item
        "/f/*=/usr/bin/Less:cat:\n"  // an entry by path is its own path
        "\n"
        "[NOTEPAD]\n"
        "ProcPath=  /usr/bin/notepad  \n"
        "ProcDesc=  My Editor  \n"
        "[httpd]\n"
        "ProcPath=/usr/sbin/httpd\n");
    EXPECT_EQ(items_.LoadProtectedItems(), 9);
    const std::vector<ItemView> expected = {
        {"/home/u/docs/*", {"notepad|/usr/bin/notepad|My Editor"}},
        // A program without a section of its own has no path and no description.
        {"/srv/www/*", {"HTTPD|/usr/sbin/httpd|", "PHP-FPM||"}},
        {"/a/*", {"A||"}},
        {"/b/*", {}},
        {"/c/*", {}},
        {"/d/*", {"A||"}},
        {"/e/*", {}},
        {"", {"X||"}},
        {"/f/*", {"/usr/bin/Less|/usr/bin/Less|", "cat||"}},
    };
    EXPECT_EQ(view(items_), expected);
}

TEST_F(ItemFile, SaveRewritesTheItemSectionAsWrittenAndKeepsTheRest) {
    writeIni(
        "[Advanced]\n"
        "FirstRun=NO\n"
        "[protection]\n"
        "/home/u/docs/*=notepad:\n"
        "/b/*=A\n"
        "/d/*=A:B\n"
        "[NOTEPAD]\n"
        "ProcPath=/usr/bin/notepad\n"
        "ProcDesc=My Editor\n"
        "[OLD]\n"
        "ProcPath=/usr/bin/old\n"
        "ProcDesc=no longer used\n");
    items_.LoadProtectedItems();
    ASSERT_TRUE(items_.SaveProtectedItems());
    // Program sections are written as the list holds them; sections of programs no longer
    // used stay.
    EXPECT_EQ(ini(),
              "[Advanced]\n"
              "FirstRun=NO\n"
              "[protection]\n"
              "/home/u/docs/*=notepad:\n"
              "/b/*=\n"
              "/d/*=A:\n"
              "[NOTEPAD]\n"
              "ProcPath=/usr/bin/notepad\n"
              "ProcDesc=My Editor\n"
              "[OLD]\n"
              "ProcPath=/usr/bin/old\n"
              "ProcDesc=no longer used\n"
              "\n"
              "[A]\n"
              "ProcPath=\n"
              "ProcDesc=\n");
}

TEST_F(ItemFile, MissingFileLoadsNothingAndSaveCreatesIt) {
    EXPECT_EQ(items_.LoadProtectedItems(), 0);
    EXPECT_TRUE(items_.itemList().empty());
    items_.AddPermittedProgram(items_.AddProtectedItem("/X/*"), "nautilus", "/usr/bin/nautilus",
                               "Windows explorer", true);
    ASSERT_TRUE(items_.SaveProtectedItems());
    EXPECT_EQ(ini(),
              "[protection]\n"
              "/X/*=nautilus:\n"
              "\n"
              "[nautilus]\n"
              "ProcPath=/usr/bin/nautilus\n"
              "ProcDesc=Windows explorer\n");
    // Read back as written, with its section.
    EXPECT_EQ(items_.LoadProtectedItems(), 1);
    EXPECT_EQ(view(items_),
              (std::vector<ItemView>{{"/X/*", {"nautilus|/usr/bin/nautilus|Windows explorer"}}}));
}

TEST_F(ItemFile, ALongLineEndsTheLoadingAndShorterOnesStayWhole) {
    // A line of 1023 characters is loaded whole, its name of 600 characters uncut.
    const std::string longName = "/" + std::string(599, 'N');
    const std::string programs = std::string(1023 - longName.size() - 1 - 1, 'P') + ":";
    const std::string name1024 = "/" + std::string(1024 - 1 - 1 - 2, 'M');
    writeIni("[protection]\n/first/*=A:\n" + longName + "=" + programs + "\n" + name1024 +
             "=B:\n/after/*=C:\n");
    EXPECT_EQ(items_.LoadProtectedItems(), 2);
    ASSERT_EQ(items_.itemList().size(), 2u);
    EXPECT_EQ(items_.itemList().back().name, longName);
    EXPECT_EQ(items_.itemList().back().permitted.front().name,
              programs.substr(0, programs.size() - 1));
}

TEST_F(ItemFile, TheSectionIsReadAsFarAsItsWholeLinesFitTheBuffer) {
    // Lines of 1000 characters: 65 of them with their zeros and the final zero fit 65536 bytes.
    std::string text = "[protection]\n";
    for (int i = 0; i < 70; ++i) {
        std::string name = "/" + std::to_string(100 + i) + "/";
        text += name + std::string(1000 - name.size() - 3, 'x') + "=A:\n";
    }
    writeIni(text);
    EXPECT_EQ(items_.LoadProtectedItems(), 65);
}

TEST_F(ItemFile, DuplicateNamesCollapseIntoTheLaterValue) {
    auto* first = items_.AddProtectedItem("/SAME/*");
    items_.AddPermittedProgram(first, "A", "/bin/a", "", true);
    items_.AddProtectedItem("/OTHER/*");
    auto* second = items_.AddProtectedItem("/SAME/*");
    items_.AddPermittedProgram(second, "B", "/bin/b", "", true);
    ASSERT_TRUE(items_.SaveProtectedItems());
    EXPECT_NE(ini().find("[protection]\n/SAME/*=B:\n/OTHER/*=\n"), std::string::npos) << ini();
    EXPECT_EQ(items_.LoadProtectedItems(), 2);
    EXPECT_EQ(view(items_), (std::vector<ItemView>{{"/SAME/*", {"B|/bin/b|"}}, {"/OTHER/*", {}}}));
}

TEST_F(ItemFile, ItemsThatPermitOneProgramShareItsSection) {
    auto* a = items_.AddProtectedItem("/A/*");
    items_.AddPermittedProgram(a, "EDIT", "/old/edit", "old", true);
    auto* b = items_.AddProtectedItem("/B/*");
    items_.AddPermittedProgram(b, "EDIT", "/new/edit", "new", true);
    ASSERT_TRUE(items_.SaveProtectedItems());
    EXPECT_NE(ini().find("[EDIT]\nProcPath=/new/edit\nProcDesc=new\n"), std::string::npos);
    items_.LoadProtectedItems();
    EXPECT_EQ(view(items_), (std::vector<ItemView>{{"/A/*", {"EDIT|/new/edit|new"}},
                                                   {"/B/*", {"EDIT|/new/edit|new"}}}));
}

TEST_F(ItemFile, WhatCannotBeStoredIsLeftOutAndReported) {
    writeIni("[protection]\n/stale/*=A:\n");
    items_.AddProtectedItem("/GOOD/*");
    items_.AddProtectedItem("");        // a name of blanks, as the editor lets it through
    items_.AddProtectedItem("/A=B/*");  // would read back as another name
    // A program named like the item section would turn its path into an item.
    items_.AddPermittedProgram(items_.AddProtectedItem("/D/*"), "Protection", "/x", "", true);
    EXPECT_FALSE(items_.SaveProtectedItems());
    EXPECT_EQ(ini(), "[protection]\n/GOOD/*=\n/D/*=Protection:\n");
    EXPECT_EQ(items_.LoadProtectedItems(), 2);
}

TEST_F(ItemFile, DeleteThenReloadBringsTheItemBack) {
    writeIni("[protection]\n/A/*=X:\n/B/*=\n");
    items_.LoadProtectedItems();
    items_.currentItem = items_.FindProtectedItem("/a/*  ");
    ASSERT_NE(items_.currentItem, nullptr);
    EXPECT_EQ(items_.RemoveProtectedItem(items_.currentItem), 0);
    EXPECT_EQ(items_.currentItem, nullptr);
    EXPECT_EQ(view(items_), (std::vector<ItemView>{{"/B/*", {}}}));
    EXPECT_EQ(items_.LoadProtectedItems(), 2);
    EXPECT_EQ(view(items_), (std::vector<ItemView>{{"/A/*", {"X||"}}, {"/B/*", {}}}));
}

}  // namespace
