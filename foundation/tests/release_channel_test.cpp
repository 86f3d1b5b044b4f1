/*
 * Pins down how the update channel is chosen: the environment variable's value first, then a
 * stored value, then "stable". The ReleaseChannelRule tests pass both values straight in or read
 * the variable itself, while the fixture's tests write INI text into a temporary folder and check
 * what is read back from it. Rows run in a loop under SCOPED_TRACE, so a failure names its row.
 */
#include "foundation/release_channel.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarkel::foundation {
namespace {

TEST(ReleaseChannelRule, TheVariableStrippedWinsThenTheStoredValueThenStable) {
    // In env and stored, nullopt means not set at all, which is kept apart from an empty or blank
    // string.
    struct Row {
        const char* name;
        std::optional<std::string> env;
        std::optional<std::string> stored;
        std::string channel;
        bool dev;
    };
    // Only the variable is stripped: " \t " becomes empty and gives way to the stored value, while
    // a stored " development" keeps its blank, comes back unchanged and so is not the development
    // channel.
    const std::vector<Row> rows = {
        {"the variable says development", "development", "stable", "development", true},
        {"blanks around the word", " development ", "stable", "development", true},
        {"another letter case", "Development", "development", "Development", false},
        {"stable over a stored development", "stable", "development", "stable", false},
        {"unset: the stored value", std::nullopt, "development", "development", true},
        {"blank counts as unset", " \t ", "development", "development", true},
        {"a stored value is taken as it is", std::nullopt, " development", " development", false},
        {"nothing stored", std::nullopt, std::nullopt, "stable", false},
        {"blank and nothing stored", "", std::nullopt, "stable", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The views point into the row's own strings, which live in rows until the loop is over.
        std::optional<std::string_view> env, stored;
        if (row.env) env = *row.env;
        if (row.stored) stored = *row.stored;
        EXPECT_EQ(release_channel(env, stored), row.channel);
        EXPECT_EQ(is_dev_channel(env, stored), row.dev);
    }
}

TEST(ReleaseChannelRule, TheVariableIsReadNow) {
    {
        // The blank comes back untouched, so stripping is left to the rule above and not done by
        // the read. The inner block ends this guard before the next one takes the same variable.
        const tarkel::testing::EnvGuard set(UPDATE_CHANNEL_VARIABLE, " development");
        EXPECT_EQ(update_channel_variable(), " development");
    }
    const tarkel::testing::EnvGuard unset(UPDATE_CHANNEL_VARIABLE, std::nullopt);
    EXPECT_EQ(update_channel_variable(), std::nullopt);
}

class ReleaseChannel : public ::testing::Test {
protected:
    std::filesystem::path settings(const std::string& text) { return dir_.write("settings.ini", text); }
    tarkel::testing::TempDir dir_;
};

TEST_F(ReleaseChannel, FollowsTheVariableThenTheSettingsFile) {
    struct Row {
        const char* name;
        std::optional<std::string> env;
        std::string ini;
        bool dev;
    };
    // A later duplicate wins within a section: stable, then development, gives true. One
    // unreadable line or invalid byte discards the whole file, even a good key above it, and the
    // result falls back to stable.
    const std::vector<Row> rows = {
        {"variable with blanks wins", " development ", "[General]\nupdate_channel=stable\n", true},
        {"variable stable beats the file", "stable", "[General]\nupdate_channel=development\n", false},
        {"variable of blanks counts as unset", "   ", "[General]\nupdate_channel=development\n", true},
        {"only the exact word", "Development", "", false},
        {"percent signs and duplicates elsewhere", std::nullopt,
         "[General]\nupdate_channel=stable\nratio=50%\nupdate_channel = development\n[Other]\nx:1\nx:2\n", true},
        {"key names without case", std::nullopt, "[General]\nUPDATE_CHANNEL: development\n", true},
        {"only another section", std::nullopt, "[Other]\nupdate_channel=development\n", false},
        {"section names with case", std::nullopt, "[general]\nupdate_channel=development\n", false},
        {"key before any section", std::nullopt, "update_channel=development\n[General]\n", false},
        {"a line that is no key", std::nullopt, "[General]\nupdate_channel=development\ngarbage\n", false},
        {"comments and CRLF", std::nullopt, "; top\r\n[General]\r\n# note\r\nupdate_channel=development\r\n", true},
        {"a continued value is no longer the word", std::nullopt, "[General]\nupdate_channel=development\n  more\n",
         false},
        {"invalid UTF-8", std::nullopt, "[General]\nupdate_channel=development\nname=\xff\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto path = settings(row.ini);
        std::optional<std::string_view> env;
        if (row.env) env = *row.env;
        EXPECT_EQ(dev_channel(env, path), row.dev);
    }
    // A file that does not exist counts as nothing stored and raises no error.
    EXPECT_FALSE(dev_channel(std::nullopt, dir_ / "missing.ini"));
}

TEST_F(ReleaseChannel, OtherGeneralSettingsAreReadFromTheSameFile) {
    // The lookup below takes no path, so the environment must lead it to the temporary folder.
    // LOCALAPPDATA is cleared because it would win over XDG_DATA_HOME.
    tarkel::testing::EnvGuard data_home("XDG_DATA_HOME", dir_.path().string());
    tarkel::testing::EnvGuard local("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(stored_general_setting("speech_model_host"), std::nullopt) << "no file";
    dir_.write("TarkelStudio/settings.ini", "[General]\nSpeech_Model_Host = https://mirror.example/models\n");
    EXPECT_EQ(stored_general_setting("speech_model_host"), "https://mirror.example/models");
    EXPECT_EQ(stored_general_setting("update_channel"), std::nullopt);
    // A key before any section makes the file invalid. The value found a moment ago must be gone
    // too, so a result remembered from the earlier call would fail here.
    dir_.write("TarkelStudio/settings.ini", "speech_model_host=https://x\n");
    EXPECT_EQ(stored_general_setting("speech_model_host"), std::nullopt) << "no valid INI";
}

}  // namespace
}  // namespace tarkel::foundation
