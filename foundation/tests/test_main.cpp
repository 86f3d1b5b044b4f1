// The main of every test program of the tree: each runs in per-user folders of its own (HOME, the
// XDG folders; foundation/tests/private_user_folders.h), removed when it ends, however it is
// started, by CTest or by hand, so no test reads or writes the user's own data, settings, models
// or caches, and neither does any program a test starts. A test program that a test starts (its
// own program again, for one test in a fresh process) keeps the folders that test handed it, the
// test's own or ones it chose for the child, and only then: the folder it is handed must be one a
// test process made, marked inside, or it makes its own, whatever the environment says.
#include "foundation/tests/private_user_folders.h"

#include <gtest/gtest.h>

#include <optional>

int main(int argc, char** argv) {
    using tarkel::testing::PrivateUserFolders;
    std::optional<PrivateUserFolders> folders;
    if (!PrivateUserFolders::inherited()) folders.emplace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
