// The Windows SDK's macros of a device change, as the native-event hook sees them beside these
// constants: the header must compile under them.
#define WM_DEVICECHANGE 0x0219
#define DBT_DEVNODES_CHANGED 0x0007
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#include "gui/model/gui_constants.h"

#include "foundation/platform.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tarkel::gui {
namespace {

TEST(GuiConstants, DeviceAliasesAreThePlatformLayersOnLinux) {
    if (!foundation::LINUX) GTEST_SKIP() << "the values below are Linux's";
    EXPECT_EQ(PREFERRED_HOSTAPI, "ALSA");
    EXPECT_EQ(RECORDER_HOSTAPI, "ALSA");
    const auto blocklist = RECORDER_INPUT_NAME_BLOCKLIST();
    EXPECT_EQ(std::vector<std::string_view>(blocklist.begin(), blocklist.end()),
              (std::vector<std::string_view>{"monitor of ", ".monitor", "loopback"}));
}

TEST(GuiConstants, DeviceChangeCodesAreWindowsOwnBesideItsMacros) {
    EXPECT_EQ(DEVICE_CHANGE_MESSAGE, WM_DEVICECHANGE);
    EXPECT_EQ(DEVICE_NODES_CHANGED, DBT_DEVNODES_CHANGED);
    EXPECT_EQ(DEVICE_ARRIVAL, DBT_DEVICEARRIVAL);
    EXPECT_EQ(DEVICE_REMOVE_COMPLETE, DBT_DEVICEREMOVECOMPLETE);
}

TEST(SampleFileInfo, EmptyByDefaultAndEqualFieldByField) {
    const SampleFileInfo empty;
    EXPECT_FALSE(empty.local || empty.cached || empty.remote);

    const samples::RemoteSample remote("voices/Kit." + std::string(64, 'a') + ".wav", std::string(64, 'b'));
    const SampleFileInfo full{"/samples/Kit.wav", "/cache/Kit.wav", remote};
    EXPECT_EQ(full, (SampleFileInfo{"/samples/Kit.wav", "/cache/Kit.wav", remote}));
    // Each field on its own makes two clips differ.
    EXPECT_NE(full, (SampleFileInfo{std::nullopt, "/cache/Kit.wav", remote}));
    EXPECT_NE(full, (SampleFileInfo{"/samples/Kit.wav", "/cache/Other.wav", remote}));
    EXPECT_NE(full, (SampleFileInfo{"/samples/Kit.wav", "/cache/Kit.wav",
                                    samples::RemoteSample(remote.path(), std::string(64, 'c'))}));
    SampleFileInfo filled;  // the menu fills a clip's places one by one
    filled.local = "/samples/Kit.wav";
    filled.cached = "/cache/Kit.wav";
    filled.remote = remote;
    EXPECT_EQ(filled, full);
}

}  // namespace
}  // namespace tarkel::gui
