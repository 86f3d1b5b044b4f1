#include "foundation/settings_file.h"

#include "foundation/release_channel.h"
#include "foundation/runtime_paths.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

namespace fs = std::filesystem;

std::string line_for(const fs::path& path, const std::string& reason) {
    return "[settings] " + path.string() + ": " + reason +
           "; the default settings are used and the file is left as it is\n";
}

// What stands at the settings path decides whether it is the settings file: a regular file within
// the bound, itself or at the end of its links, or nothing at all. A FIFO, a folder, a link to
// either or to nothing, and a file past the bound are refused, none of them read nor waited on (a
// FIFO nobody writes would hold a blocking open for ever).
class SettingsFile : public ::testing::Test {
protected:
    SettingsFile() {
        fs::create_directory(dir_ / "folder");
        EXPECT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
        (void)dir_.write("plain.ini", "[General]\nupdate_channel=development\n");
        std::ofstream(dir_ / "large.ini") << "[General]\nupdate_channel=development\n";
        fs::resize_file(dir_ / "large.ini", SETTINGS_MAX_BYTES + 1);
        for (const char* target : {"plain.ini", "pipe", "folder", "gone.ini"})
            fs::create_symlink(dir_ / target, dir_ / (std::string("to_") + target));
    }
    tarkel::testing::TempDir dir_;
};

TEST_F(SettingsFile, OnlyARegularFileWithinTheBoundOrNothingIsTheSettingsFile) {
    struct Row {
        const char* name;
        std::optional<std::string> refusal;
    };
    const std::vector<Row> rows = {
        {"missing.ini", std::nullopt},       {"plain.ini", std::nullopt},          {"to_plain.ini", std::nullopt},
        {"pipe", "not a regular file"},      {"to_pipe", "not a regular file"},    {"folder", "not a regular file"},
        {"to_folder", "not a regular file"}, {"to_gone.ini", "a link to nothing"}, {"large.ini", "larger than 1 MiB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = dir_ / row.name;
        EXPECT_EQ(settings_file_refusal(path), row.refusal);
        const tarkel::testing::CapturedStderr err;
        const std::optional<std::string> text = read_settings_file(path);
        (void)read_settings_file(path);
        if (!row.refusal) {
            EXPECT_EQ(text.has_value(), fs::exists(path));
            EXPECT_EQ(err.text(), "");
            EXPECT_EQ(settings_file_to_open(path), path);
        } else {
            EXPECT_EQ(text, std::nullopt);
            EXPECT_EQ(err.text(), line_for(path, *row.refusal)) << "one line for the process";
            // The windowed program's store opens a file of its own for it, the same at every call.
            const fs::path stand_in = settings_file_to_open(path);
            EXPECT_NE(stand_in, path);
            EXPECT_EQ(stand_in.parent_path().parent_path(), fs::temp_directory_path());
            EXPECT_EQ(settings_file_to_open(path), stand_in);
            EXPECT_EQ(err.text(), line_for(path, *row.refusal));
        }
    }
    EXPECT_EQ(read_settings_file(dir_ / "to_plain.ini"), "[General]\nupdate_channel=development\n");
    EXPECT_NE(settings_file_to_open(dir_ / "pipe"), settings_file_to_open(dir_ / "to_pipe"));
}

// The batch program reads its channel and its other settings from the same file: one that is no
// regular file reads as the defaults (the stable channel), at once.
TEST_F(SettingsFile, TheBatchProgramsSettingsOfAFileThatIsNoRegularFileAreTheDefaults) {
    const tarkel::testing::CapturedStderr err;
    EXPECT_FALSE(dev_channel(std::nullopt, dir_ / "to_pipe"));
    EXPECT_TRUE(dev_channel(std::nullopt, dir_ / "to_plain.ini"));
    EXPECT_FALSE(dev_channel(std::nullopt, dir_ / "large.ini"));
    const tarkel::testing::OwnDataFolder data;
    fs::create_directory(data.path() / "TarkelStudio");
    ASSERT_EQ(::mkfifo(settings_file().c_str(), 0600), 0);
    EXPECT_EQ(stored_general_setting("update_channel"), std::nullopt);
    EXPECT_EQ(err.text(), line_for(dir_ / "to_pipe", "not a regular file") +
                              line_for(dir_ / "large.ini", "larger than 1 MiB") +
                              line_for(settings_file(), "not a regular file"));
}

}  // namespace
}  // namespace tarkel::foundation
