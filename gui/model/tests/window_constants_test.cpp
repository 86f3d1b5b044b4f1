/*
 * Pins fixed values and small arithmetic behind the windows: Core Audio selectors, default view
 * settings and the size of a download in KiB.
 */
#include "gui/model/window_constants.h"
#include "gui/model/sample_download.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace tarkel::gui {
namespace {

// The first character lands in the highest byte, so `dev#` becomes 0x64657623. Passing through
// uint8_t stops a character above 0x7F from spreading its sign into the other bytes. The code must
// have at least four characters.
constexpr std::uint32_t four_char_code(std::string_view code) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

TEST(WindowConstants, CoreAudioSelectorsAreTheirFourCharacterCodes) {
    EXPECT_EQ(kAudioHardwarePropertyDevices, four_char_code("dev#"));
    EXPECT_EQ(kAudioObjectPropertyScopeGlobal, four_char_code("glob"));
}

TEST(WindowConstants, DoaViewTablesHoldTheirDefaultsInOrder) {
    const auto& camera = doa_view_defaults();
    // A wrong size stops the test here, before the first member is indexed.
    ASSERT_EQ(camera.size(), 5u);
    EXPECT_EQ(camera.members()[0].first, "vad");
    EXPECT_EQ(*camera.find("vad"), foundation::Value(true));
    EXPECT_EQ(*camera.find("n_speakers"), foundation::Value(1));
    EXPECT_EQ(*camera.find("show_grid"), foundation::Value(false));
    EXPECT_EQ(*camera.find("three_d"), foundation::Value(true));
    // The default must be stored as a real, not merely equal zero.
    EXPECT_TRUE(camera.find("hold_latency_s")->is_real());
    EXPECT_EQ(camera.find("hold_latency_s")->as_real(), 0.0);

    const auto& pellow = pellow_doa_defaults();
    ASSERT_EQ(pellow.size(), 2u);
    EXPECT_EQ(*pellow.find("algorithm"), foundation::Value("standard"));
    EXPECT_EQ(*pellow.find("three_d"), foundation::Value(false));
}

TEST(SampleDownload, TotalInKibDropsTheRemainderAndIsNeverZero) {
    struct Case {
        std::int64_t bytes;
        std::int64_t kib;
    };
    // 0 and 1023 would divide to 0 and are raised to 1, while 2047 drops its remainder. The last
    // case gives a KiB count too large for 32 bits.
    for (const Case& row : {Case{0, 1}, Case{1023, 1}, Case{1024, 1}, Case{2047, 1}, Case{2048, 2},
                            Case{std::int64_t{5} << 40, std::int64_t{5} << 30}}) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(sample_dl_total_kib(row.bytes), row.kib);
    }
}

}  // namespace
}  // namespace tarkel::gui
