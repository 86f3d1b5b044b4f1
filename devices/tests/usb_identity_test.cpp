#include "devices/usb_identity.h"

#include "devices/quonn.h"
#include "foundation/text.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <string>
#include <vector>

namespace tarkel::devices {
namespace {

TEST(StableUid, TakesTheBoardIdOfTheFirmwaresShapeAlone) {
    using O = std::optional<std::string>;
    struct Row {
        const char* name;
        O serial;
        O uid;
        O short_id;
    };
    const std::vector<Row> rows{
        {"none", std::nullopt, std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
        {"blank", " \t\n", std::nullopt, std::nullopt},
        {"a bare board id", "0123abcd-4567ef01", "0123abcd-4567ef01", "ef01"},
        {"upper case with its tail", "0123ABCD-4567EF01-b7-m2", "0123abcd-4567ef01", "ef01"},
        {"tabs, a no-break space and a line end around it", "\t\u00a00123abcd-4567ef01-1-2\u00a0\r\n",
         "0123abcd-4567ef01", "ef01"},
        {"17 characters and a dash", "0123abcd-4567ef01-", "0123abcd-4567ef01", "ef01"},
        {"9 digits after the dash", "0123abcd-4567ef012", std::nullopt, std::nullopt},
        {"a letter beyond f", "0123abcg-4567ef01", std::nullopt, std::nullopt},
        {"another separator", "0123abcd_4567ef01", std::nullopt, std::nullopt},
        {"text before it", "QUONN-0123abcd-4567ef01", std::nullopt, std::nullopt},
        {"seven digits first", "123abcd-4567ef01", std::nullopt, std::nullopt},
        {"a display form", "ef01", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stable_uid(row.serial), row.uid);
        EXPECT_EQ(short_board_id(row.serial), row.short_id);
    }
}

// The trimming rule is Unicode's Zs and the bidirectional classes WS, B and S: the same 29
// characters as the white space the program strips everywhere else.
TEST(StableUid, TrimsExactlyTheUnicodeSpaceSet) {
    std::vector<char32_t> differing;
    int count = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const UCharDirection direction = u_charDirection(c);
        const bool icu = u_charType(c) == U_SPACE_SEPARATOR || direction == U_WHITE_SPACE_NEUTRAL ||
                         direction == U_BLOCK_SEPARATOR || direction == U_SEGMENT_SEPARATOR;
        count += icu;
        if (icu != foundation::is_unicode_space(static_cast<char32_t>(c))) differing.push_back(static_cast<char32_t>(c));
    }
    EXPECT_EQ(count, 29);
    EXPECT_TRUE(differing.empty()) << "first differing code point U+" << std::hex << int(differing.front());
}

SerialPortInfo quonn(std::string device, std::optional<std::string> serial) {
    return {std::move(device), QUONN_VID, QUONN_PID, std::move(serial)};
}

TEST(BoardSnapshotTest, CollectsEachQuonnBoardOnceInOrder) {
    const std::vector<SerialPortInfo> ports{
        quonn("/dev/ttyACM3", "FFFF0000-00000002-b1-m1"),
        quonn("/dev/ttyACM0", "0123abcd-4567ef01-b7-m1"),
        quonn("/dev/ttyACM1", "0123ABCD-4567EF01-b8-m2"),  // the same board under another build and mode
        {"/dev/ttyACM4", QUONN_VID, 0x0001, "aaaaaaaa-bbbbbbbb"},
        {"/dev/ttyS0", std::nullopt, std::nullopt, "aaaaaaaa-cccccccc"},
        quonn("/dev/ttyACM5", std::nullopt),
        quonn("/dev/ttyACM6", "old-firmware-7"),
    };
    EXPECT_EQ(snapshot([&] { return ports; }).uids(),
              (std::vector<std::string>{"0123abcd-4567ef01", "ffff0000-00000002"}));
    EXPECT_TRUE(snapshot([]() -> std::vector<SerialPortInfo> { throw SerialError("listing failed"); }).uids().empty());
    const BoardSnapshot empty({});
    EXPECT_TRUE(empty.name_map().empty());
    EXPECT_TRUE(empty.ks_order().empty());
}

// A sysfs tree like the kernel's: sound cards link into the USB device tree, where an interface
// folder lies below the USB device, under a hub with ids of its own.
class SysfsTree : public ::testing::Test {
protected:
    SysfsTree() {
        device("usb1", "1d6b", "0002", std::nullopt);
        device("usb1/1-1", "16C0\n", "0498\n", "  0123ABCD-4567ef01-b7-m1 \n");
        device("usb1/1-2", "16c0", "0498", "00000000-0000000b");
        device("usb1/1-3", "16c0", "0498", std::nullopt);
        device("usb1/1-1/1-1.4", "0d8c", "0014", "0123abcd-99999999");  // another maker's card below a Quonn
        dir_.write("devices/usb1/1-2/1-2:1.0/idVendor", "16c0");         // idProduct missing: no ids here
        card("card3", "usb1/1-1/1-1:1.0/sound/card3");
        card("card12", "usb1/1-2/1-2:1.0/sound/card12");
        card("card03", "usb1/1-2/1-2:1.0/sound/card03");
        card("card4", "usb1/1-1/1-1.4/1-1.4:1.0/sound/card4");
        card("card5", "usb1/1-3/1-3:1.0/sound/card5");
        card("card6", "pci0000:00/0000:00:1f.3/sound/card6");
        std::filesystem::create_directories(sound() / "card7");
        std::filesystem::create_directory_symlink("/", sound() / "card7" / "device");
    }

    void device(const std::string& at, const char* vid, const char* pid, std::optional<std::string> serial) {
        dir_.write("devices/" + at + "/idVendor", vid);
        dir_.write("devices/" + at + "/idProduct", pid);
        if (serial) dir_.write("devices/" + at + "/serial", *serial);
    }
    void card(const std::string& name, const std::string& target) {
        const auto folder = dir_ / ("devices/" + target);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(sound() / name);
        std::filesystem::create_directory_symlink(folder, sound() / name / "device");
    }
    [[nodiscard]] std::filesystem::path sound() const { return dir_ / "class/sound"; }

    testing::TempDir dir_;
};

TEST_F(SysfsTree, FindsTheBoardBehindACardByItsUsbDevice) {
    using O = std::optional<std::string>;
    const O a = "0123abcd-4567ef01";
    const O b = "00000000-0000000b";
    struct Row {
        const char* name;
        O expected;
    };
    const std::vector<Row> rows{
        {"Velmora Raw: USB Audio (hw:3,0)", a},
        {"Velmora Raw: USB Audio (hw:3,7)", a},
        {"(hw:3,0) Velmora Raw (hw:12,0)", a},
        {"Velmora Raw: USB Audio (hw:12,0)", b},
        {"Velmora Raw (hw:03,0)", b},
        {"Velmora Raw (hw:\u0663,0)", std::nullopt},  // card٣, a folder that does not exist
        {"Velmora Raw hw:3,0", std::nullopt},
        {"Velmora Raw (hw:3)", std::nullopt},
        {"another maker's card below a Quonn hub (hw:4,0)", std::nullopt},
        {"a Quonn without a serial (hw:5,0)", std::nullopt},
        {"no USB device at all (hw:6,0)", std::nullopt},
        {"a device link to the root (hw:7,0)", std::nullopt},
        {"no such card (hw:9,0)", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_linux_uid_for_name(row.name, sound()), row.expected);
    }
}

TEST_F(SysfsTree, NamesOnlyABoardTheConsolesSawWhenThereAreSeveral) {
    const std::string row = "Velmora Raw (hw:3,0)";  // board 0123abcd-4567ef01 by sysfs
    const std::string other = "Velmora Raw (hw:6,0)";  // no board by sysfs
    const BoardSnapshot none({}, {}, {}, sound());
    const BoardSnapshot one({"ffff0000-00000001"}, {}, {}, sound());
    const BoardSnapshot two_with({"0123abcd-4567ef01", "ffff0000-00000001"}, {}, {}, sound());
    const BoardSnapshot two_without({"ffff0000-00000001", "ffff0000-00000002"}, {}, {}, sound());
    EXPECT_EQ(none.board_id_for(row), "0123abcd-4567ef01");
    EXPECT_EQ(none.board_id_for(other), std::nullopt);
    EXPECT_EQ(one.board_id_for(row), "ffff0000-00000001");
    EXPECT_EQ(one.board_id_for(other, "ALSA", 0, 1), "ffff0000-00000001");
    EXPECT_EQ(two_with.board_id_for(row, "ALSA", 1, 2), "0123abcd-4567ef01");
    EXPECT_EQ(two_with.board_id_for(other), std::nullopt);
    EXPECT_EQ(two_without.board_id_for(row), std::nullopt);
}

}  // namespace
}  // namespace tarkel::devices
