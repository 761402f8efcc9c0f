/*
 * Checks FolderSet against a brute-force loop over isAtOrBelow. For each probe path, covers must
 * equal whether the path lies at or below any folder. below must list, in the folders' original
 * order, every folder at or below the path.
 */
#include <gtest/gtest.h>

#include "protected_index.h"

namespace vestrald {
namespace {

// The hashed folder set answers exactly as isAtOrBelow does, folder by folder.
TEST(FolderSet, AgreesWithComparingEveryFolder) {
    // Folders mix upper case, trailing and doubled slashes and a relative entry, while probes are
    // lower case. FolderSet must therefore handle case and slashes exactly as isAtOrBelow does.
    const std::vector<std::string> folders = {"/DATA/SECRET", "/A/", "/A//B", "/HOME/U1/DOCS",
                                              "REL/X"};
    const char* paths[] = {"/data/secret",
                           "/data/secret/",
                           "/data/secret/x",
                           "/data/secretive",
                           "/data",
                           "/",
                           "/a",
                           "/a/",
                           "/a//b/c",
                           "/a/b",
                           "/home",
                           "/home/u1",
                           "/home/u1/docs",
                           "/HOME/U1/DOCSX",
                           "rel/x/y",
                           "rel",
                           "",
                           "/rel/x"};
    FolderSet set(folders);
    for (const char* path : paths) {
        bool covered = false;
        std::vector<std::string> below;
        for (const std::string& folder : folders) {
            // The argument order flips between the two calls: path under folder means covered, and
            // folder under path puts the folder into below.
            covered |= isAtOrBelow(path, folder);
            if (isAtOrBelow(folder, path))
                below.push_back(folder);
        }
        EXPECT_EQ(set.covers(path), covered) << path;
        // Vectors compare element by element, so below must also keep the folder list's order.
        EXPECT_EQ(set.below(path), below) << path;
    }
    // '/' sits above every absolute path, so it alone decides covers here.
    FolderSet root({"/", "/DATA"});
    EXPECT_TRUE(root.covers("/anything"));
    EXPECT_EQ(root.below("/"), (std::vector<std::string>{"/", "/DATA"}));
}

}  // namespace
}  // namespace vestrald
