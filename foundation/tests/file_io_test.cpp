#include "foundation/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarkel::foundation {
namespace {

TEST(ReadFile, GivesTheBytesOrAFileSystemErrorNamingThePath) {
    auto dir = std::filesystem::temp_directory_path() / "tarkel_read_file_test";
    std::filesystem::create_directories(dir);
    const std::string bytes("a\0b\r\n\xff", 6);
    std::ofstream(dir / "data.bin", std::ios::binary) << bytes;
    EXPECT_EQ(read_file(dir / "data.bin"), bytes);

    for (const auto& bad : {dir / "missing.bin", dir}) {
        SCOPED_TRACE(bad.string());
        try {
            (void)read_file(bad);
            FAIL() << "read something that is no readable file";
        } catch (const std::filesystem::filesystem_error& error) {
            EXPECT_EQ(error.path1(), bad);
            EXPECT_TRUE(error.code());
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarkel::foundation
