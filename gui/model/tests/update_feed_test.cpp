/*
 * Checks how the update feed's address is built, first the base query from a host name and then
 * the full address with the channel and, except on Windows, the system and machine appended.
 */
#include "gui/model/update_feed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

TEST(UpdateFeed, TheBaseQueryLiesOnTheBuildsHost) {
    EXPECT_EQ(appcast_base_url("downloads.example.org"),
              "https://downloads.example.org/software_downloads/download.php?file=TarkelStudio&query=manifest");
}

TEST(UpdateFeed, TheAddressCarriesTheStoredChannelAndOffWindowsTheSystemAndMachine) {
    const std::string base = "https://h/software_downloads/download.php?file=TarkelStudio&query=manifest";
    using audio::Os;
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        Os os;
        std::string arch;
        std::string tail;
    };
    // Only the exact words `stable` and `development` are passed on; another word, another letter
    // case or no stored value gives `stable`. The Windows rows pass `x64` too, yet it must not
    // appear in the tail.
    const std::vector<Row> rows = {
        {"Linux x86_64 on development", "development", Os::Linux, "x64",
         "&update_channel=development&os=linux&arch=x64"},
        {"Windows ends with the channel", "stable", Os::Windows, "x64", "&update_channel=stable"},
        {"macOS on arm64", "stable", Os::macOS, "arm64", "&update_channel=stable&os=macos&arch=arm64"},
        {"a stored word outside the two asks stable", "nightly", Os::Linux, "x64",
         "&update_channel=stable&os=linux&arch=x64"},
        {"the exact letter case only", "Development", Os::Windows, "x64", "&update_channel=stable"},
        {"nothing stored", std::nullopt, Os::Linux, "riscv64", "&update_channel=stable&os=linux&arch=riscv64"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<std::string_view> stored;
        // The view borrows the row's string, which lives in `rows` beyond the call; with nothing
        // stored the optional stays empty.
        if (row.stored) stored = *row.stored;
        EXPECT_EQ(update_feed_address(base, stored, row.os, row.arch), base + row.tail);
    }
}

}  // namespace
}  // namespace tarkel::gui
