/*
 * Checks how a board's id is taken from its USB serial string and how an audio device's name is
 * traced back to that id. A snapshot holds the ids seen on the serial ports and, on Windows, a
 * name map and a board order built from the audio interfaces. On Linux the link runs through
 * sysfs, from card number up to USB device; on Windows a lookup by name is followed by one by
 * position. The tests mostly run tables of rows against fakes: a sysfs tree in a temporary folder,
 * a devnode tree and a SetupAPI list. The pieces are tested singly first, then joined through the
 * snapshot.
 */
#include "devices/usb_identity.h"

#include "devices/quonn.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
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
    // The id is eight hex digits, a dash and eight more, after trimming. The text must end there
    // or go on with a dash. "0123ABCD-4567EF01-b7-m2" gives its first 17 characters in lower case,
    // and the short id is the last four of those. With nine digits after the dash, the eighteenth
    // character is neither the end nor a dash, so nothing is returned.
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
    // Walks the whole code space, surrogates included, so a character wrongly added to the set is
    // found as surely as one left out.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const UCharDirection direction = u_charDirection(c);
        const bool icu = u_charType(c) == U_SPACE_SEPARATOR || direction == U_WHITE_SPACE_NEUTRAL ||
                         direction == U_BLOCK_SEPARATOR || direction == U_SEGMENT_SEPARATOR;
        // The bool adds 0 or 1. The count is checked apart from the comparison, so the test also
        // notices if both sides were to change together.
        count += icu;
        if (icu != foundation::is_unicode_space(static_cast<char32_t>(c)))
            differing.push_back(static_cast<char32_t>(c));
    }
    EXPECT_EQ(count, 29);
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(differing.empty()) << "first differing code point U+" << std::hex << int(differing.front());
}

// A port with the Quonn vendor and product ids, so that only the serial decides what becomes of
// it.
SerialPortInfo quonn(std::string device, std::optional<std::string> serial) {
    return {std::move(device), QUONN_VID, QUONN_PID, std::move(serial)};
}

TEST(BoardSnapshotTest, CollectsEachQuonnBoardOnceInOrder) {
    // Two boards should come out of seven ports. ACM0 and ACM1 differ in case and tail but give
    // one id. ACM4 and ttyS0 carry well-formed serials and still drop out, for their product id or
    // for having no ids. The last two have no serial, or one of another shape.
    const std::vector<SerialPortInfo> ports{
        quonn("/dev/ttyACM3", "FFFF0000-00000002-b1-m1"),
        quonn("/dev/ttyACM0", "0123abcd-4567ef01-b7-m1"),
        quonn("/dev/ttyACM1", "0123ABCD-4567EF01-b8-m2"),  // the same board under another build and mode
        {"/dev/ttyACM4", QUONN_VID, 0x0001, "aaaaaaaa-bbbbbbbb"},
        {"/dev/ttyS0", std::nullopt, std::nullopt, "aaaaaaaa-cccccccc"},
        quonn("/dev/ttyACM5", std::nullopt),
        quonn("/dev/ttyACM6", "old-firmware-7"),
    };
    // The result is sorted by id, not in port order: the ffff0000 board is listed first and comes
    // out last.
    EXPECT_EQ(snapshot([&] { return ports; }).uids(),
              (std::vector<std::string>{"0123abcd-4567ef01", "ffff0000-00000002"}));
    // A failing port listing yields a snapshot without boards; the exception does not reach the
    // caller.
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
        // Upper-case hex, line feeds and spaces around the values make the reader trim and ignore
        // case, here for the ids and the serial alike.
        device("usb1/1-1", "16C0\n", "0498\n", "  0123ABCD-4567ef01-b7-m1 \n");
        device("usb1/1-2", "16c0", "0498", "00000000-0000000b");
        device("usb1/1-3", "16c0", "0498", std::nullopt);
        device("usb1/1-1/1-1.4", "0d8c", "0014", "0123abcd-99999999");  // another maker's card below a Quonn
        dir_.write("devices/usb1/1-2/1-2:1.0/idVendor", "16c0");        // idProduct missing: no ids here
        card("card3", "usb1/1-1/1-1:1.0/sound/card3");
        card("card12", "usb1/1-2/1-2:1.0/sound/card12");
        // Leads to another board than card3 does, so a row with (hw:03,0) shows that the card
        // number is used as written, not turned into an integer.
        card("card03", "usb1/1-2/1-2:1.0/sound/card03");
        card("card4", "usb1/1-1/1-1.4/1-1.4:1.0/sound/card4");
        card("card5", "usb1/1-3/1-3:1.0/sound/card5");
        // Nothing on this path has USB ids, so the climb must end without a result.
        card("card6", "pci0000:00/0000:00:1f.3/sound/card6");
        std::filesystem::create_directories(sound() / "card7");
        // The root is its own parent, so a climb that waited for the path to run out would not end
        // here.
        std::filesystem::create_directory_symlink("/", sound() / "card7" / "device");
    }

    // Without a serial no file is written at all, as opposed to an empty one.
    void device(const std::string& at, const char* vid, const char* pid, std::optional<std::string> serial) {
        dir_.write("devices/" + at + "/idVendor", vid);
        dir_.write("devices/" + at + "/idProduct", pid);
        if (serial) dir_.write("devices/" + at + "/serial", *serial);
    }
    // Creates the target before linking to it, so the link resolves when the lookup follows it.
    // The intermediate folders come into being here too, without id files.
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
    // The first "(hw:card,device)" in the name decides, and its device number plays no part: the
    // third row names cards 3 and 12 and gets the board of card 3. From the card's folder the
    // climb stops at the first USB device with both ids. Card 4 therefore yields nothing, though a
    // Quonn with a good serial lies above it.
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
    const std::string row = "Velmora Raw (hw:3,0)";    // board 0123abcd-4567ef01 by sysfs
    const std::string other = "Velmora Raw (hw:6,0)";  // no board by sysfs
    // The consoles saw no board, one board, two including the one sysfs finds, and two others.
    const BoardSnapshot none({}, {}, {}, sound());
    const BoardSnapshot one({"ffff0000-00000001"}, {}, {}, sound());
    const BoardSnapshot two_with({"0123abcd-4567ef01", "ffff0000-00000001"}, {}, {}, sound());
    const BoardSnapshot two_without({"ffff0000-00000001", "ffff0000-00000002"}, {}, {}, sound());
    // With no board seen, the sysfs answer stands alone.
    EXPECT_EQ(none.board_id_for(row), "0123abcd-4567ef01");
    EXPECT_EQ(none.board_id_for(other), std::nullopt);
    // A single board is the answer for any name, even where sysfs points to another id.
    EXPECT_EQ(one.board_id_for(row), "ffff0000-00000001");
    EXPECT_EQ(one.board_id_for(other, "ALSA", 0, 1), "ffff0000-00000001");
    // With several boards the sysfs answer counts only if the consoles saw that id. Otherwise the
    // result is empty, not a guess among the boards.
    EXPECT_EQ(two_with.board_id_for(row, "ALSA", 1, 2), "0123abcd-4567ef01");
    EXPECT_EQ(two_with.board_id_for(other), std::nullopt);
    EXPECT_EQ(two_without.board_id_for(row), std::nullopt);
}

// ---- Windows: names, the devnode walk, the audio interface maps and the lookup tiers ----

TEST(WindowsNames, NormaliseTrimsUnicodeSpaceAndFoldsCase) {
    struct Row {
        const char* name;
        const char* expected;
    };
    // Both ends are trimmed, while spaces inside, even double or no-break ones, are kept. Case is
    // folded rather than lowered, which is why the sharp s becomes "ss".
    const std::vector<Row> rows{
        {"", ""},
        {" \t\u3000", ""},
        {"VELMORA  RAW", "velmora  raw"},
        {"Velmora Raw", "velmora raw"},
        {"Stra\u00dfe", "strasse"},
        {"\u00a0Velmora Raw\t", "velmora raw"},
        {"\tVelmora\u00a0Raw\u00a0", "velmora\u00a0raw"},
        {"  2- Velmora Raw (Wave) ", "2- velmora raw (wave)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_normalize_name(row.name), row.expected);
    }
}

TEST(WindowsNames, StripTheNumberPrefixAndThePinSuffix) {
    struct Row {
        // The function under test is part of the row, so one table serves both strippers.
        std::string (*strip)(std::string_view);
        const char* name;
        const char* expected;
    };
    // The number prefix is decimal digits of any script, directly followed by a dash and optional
    // space, and it is removed once: "2-3- velmora raw" keeps "3- ". The pin suffix needs white
    // space before its parenthesis and no parenthesis within, and only the last one goes. A
    // trailing space also prevents the match, so names have to be normalised before they are
    // stripped.
    const std::vector<Row> rows{
        {_strip_num_prefix, "12-velmora raw", "velmora raw"},
        {_strip_num_prefix, "2-   velmora raw", "velmora raw"},
        {_strip_num_prefix, "2-\u00a0\u3000velmora raw", "velmora raw"},
        {_strip_num_prefix, "\u0662- velmora raw", "velmora raw"},          // an Arabic-Indic two
        {_strip_num_prefix, "\u00b2- velmora raw", "\u00b2- velmora raw"},  // a superscript is no decimal digit
        {_strip_num_prefix, "2 - velmora raw", "2 - velmora raw"},
        {_strip_num_prefix, "velmora raw 2-", "velmora raw 2-"},
        {_strip_num_prefix, "-velmora raw", "-velmora raw"},
        {_strip_num_prefix, "2-3- velmora raw", "3- velmora raw"},
        {_strip_num_prefix, "2-", ""},
        {_strip_pin_suffix, "velmora raw (a) (b)", "velmora raw (a)"},
        {_strip_pin_suffix, "velmora raw  (wave)", "velmora raw"},
        {_strip_pin_suffix, "velmora raw\u00a0(wave)", "velmora raw"},
        {_strip_pin_suffix, "velmora raw ()", "velmora raw"},
        {_strip_pin_suffix, "mic (a)\n", "mic\n"},  // the end may stand before a last line feed
        {_strip_pin_suffix, "velmora raw(wave)", "velmora raw(wave)"},
        {_strip_pin_suffix, "mic (a (b))", "mic (a (b))"},
        {_strip_pin_suffix, "(wave)", "(wave)"},
        {_strip_pin_suffix, "velmora raw (wave) ", "velmora raw (wave) "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.strip(row.name), row.expected);
    }
}

// The forms the name tier tries of a PortAudio name, down to the KS filter's own name.
TEST(WindowsNames, AnEndpointNameComesDownToTheFilterName) {
    const std::string normalized = _normalize_name("2- Velmora Raw (Wave)");
    EXPECT_EQ(normalized, "2- velmora raw (wave)");
    // Each stripper takes off its own part and leaves the other in place; only both together give
    // the filter's name.
    EXPECT_EQ(_strip_num_prefix(normalized), "velmora raw (wave)");
    EXPECT_EQ(_strip_pin_suffix(normalized), "2- velmora raw");
    EXPECT_EQ(_strip_num_prefix(_strip_pin_suffix(normalized)), "velmora raw");
    EXPECT_EQ(_strip_num_prefix(_strip_pin_suffix(normalized)), _normalize_name("Velmora Raw"));
}

// A devnode tree: each devnode's id (none: CM_Get_Device_IDW fails) and parent (none: CM_Get_Parent
// fails); a devnode in `throwing` breaks the walk.
class FakeCfgMgr final : public CfgMgrApi {
public:
    struct Node {
        std::optional<std::string> id;
        std::optional<DevInst> parent;
    };

    // Adding a devnode again replaces it, which a test uses to cut a finished chain.
    void add(DevInst devinst, std::optional<std::string> id, std::optional<DevInst> parent = std::nullopt) {
        nodes_[devinst] = {std::move(id), parent};
    }
    void break_at(DevInst devinst) { throwing_.insert(devinst); }

    // An unknown devnode gives the same answer as one whose id cannot be read; only a devnode
    // marked by break_at() throws.
    std::optional<std::string> device_id(DevInst devinst) const override {
        if (throwing_.contains(devinst)) throw std::runtime_error("devnode walk broke");
        const auto at = nodes_.find(devinst);
        return at == nodes_.end() ? std::nullopt : at->second.id;
    }
    std::optional<DevInst> parent(DevInst devinst) const override {
        // Counted so that a test can prove that no climb took place. The counter is mutable
        // because the interface's method is const.
        ++parent_calls;
        const auto at = nodes_.find(devinst);
        return at == nodes_.end() ? std::nullopt : at->second.parent;
    }

    mutable int parent_calls = 0;

private:
    std::map<DevInst, Node> nodes_;
    std::set<DevInst> throwing_;
};

// Devnodes 1, 2, ...: each the parent of the one before; the last has no readable parent.
FakeCfgMgr chain(const std::vector<std::optional<std::string>>& ids) {
    FakeCfgMgr tree;
    // Three ids give devnode 1 with parent 2, 2 with parent 3, and 3 with none. Numbering starts
    // at 1, the devnode the tests begin their walk from.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto devinst = static_cast<DevInst>(i + 1);
        tree.add(devinst, ids[i], i + 1 < ids.size() ? std::optional<DevInst>(devinst + 1) : std::nullopt);
    }
    return tree;
}

TEST(WinInstanceSerial, ReadsTheSerialOfTheFirstQuonnIdUpTheTree) {
    using O = std::optional<std::string>;
    // Only this form carries the board's serial. The composite id below has &MI_00 after the
    // product id and the filter id is on another bus, so the walk has to climb past both.
    const O quonn = "USB\\VID_16C0&PID_0498\\0123ABCD-4567EF01-b7-m1";
    const O composite = "USB\\VID_16C0&PID_0498&MI_00\\6&1A2B3C4D&0&0000";
    const O ks_filter = "SWD\\MMDEVAPI\\{0.0.1.00000000}";
    struct Row {
        const char* name;
        std::vector<O> ids;
        O expected;
    };
    // A match needs the USB bus, both ids, a backslash right after the product id and at least one
    // character behind it; letter case does not matter. The serial is the whole rest, further
    // backslashes included. A devnode with no readable id is stepped over. The walk looks at six
    // devnodes, the start and five ancestors, so a board in seventh place is not found.
    const std::vector<Row> rows{
        {"its own id", {quonn}, "0123ABCD-4567EF01-b7-m1"},
        {"an id in lower case", {"usb\\vid_16c0&pid_0498\\abc"}, "abc"},
        {"backslashes in the serial", {"USB\\VID_16C0&PID_0498\\A\\B"}, "A\\B"},
        {"an id ending after the product id", {"USB\\VID_16C0&PID_0498\\"}, std::nullopt},
        {"a fifth product-id digit", {"USB\\VID_16C0&PID_04980\\A"}, std::nullopt},
        {"another bus", {"HDAUDIO\\VID_16C0&PID_0498\\A"}, std::nullopt},
        {"another maker", {"USB\\VID_0D8C&PID_0014\\A"}, std::nullopt},
        {"a composite interface below the board", {ks_filter, composite, quonn}, "0123ABCD-4567EF01-b7-m1"},
        {"a failing id below the board", {std::nullopt, quonn}, "0123ABCD-4567EF01-b7-m1"},
        {"the sixth devnode",
         {ks_filter, composite, ks_filter, ks_filter, ks_filter, quonn},
         "0123ABCD-4567EF01-b7-m1"},
        {"the seventh devnode",
         {ks_filter, composite, ks_filter, ks_filter, ks_filter, ks_filter, quonn},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_win_instance_serial(chain(row.ids), 1), row.expected);
    }

    // Both devnodes match, and the first must win without its parent being asked for.
    FakeCfgMgr own = chain({quonn, quonn});
    EXPECT_TRUE(_win_instance_serial(own, 1).has_value());
    EXPECT_EQ(own.parent_calls, 0);
    FakeCfgMgr orphan = chain({ks_filter, quonn});
    // Replaces devnode 1, so the matching devnode 2 still exists but can no longer be reached.
    orphan.add(1, ks_filter, std::nullopt);  // its parent cannot be read
    EXPECT_EQ(_win_instance_serial(orphan, 1), std::nullopt);
}

// A SetupAPI list: devnodes with their friendly name and description (none: the property call
// fails; 512 characters or more do not fit the buffer and fail as well), interfaces with their
// devnode (none: the detail call fails). Counts what is read and how often a list is released.
class FakeSetupApi final : public SetupApi {
public:
    struct Devnode {
        DevInst devinst;
        std::optional<std::string> friendly_name;
        std::optional<std::string> description;
    };

    // Set by each test before the call. The position in these two vectors is the index the code
    // under test enumerates by, and the two are independent of each other.
    std::vector<Devnode> devnodes;
    std::vector<std::optional<DevInst>> interfaces;
    // When false, open_list() returns null, which stands for a list that could not be created.
    bool creatable = true;
    // Property reads in call order, failed ones included. This and the counters are mutable
    // because the lists hold the fake by const reference.
    mutable std::vector<std::pair<DevInst, DeviceProperty>> reads;
    mutable int lists = 0;
    mutable int releases = 0;

    std::unique_ptr<AudioInterfaceList> open_list() const override {
        if (!creatable) return nullptr;
        ++lists;
        return std::make_unique<List>(*this);
    }

private:
    class List final : public AudioInterfaceList {
    public:
        explicit List(const FakeSetupApi& setup) : setup_(setup) {}
        // A release is the destruction of the list, so the count shows whether it is freed on the
        // exception path as well.
        ~List() override { ++setup_.releases; }

        std::optional<DevInst> devnode(std::uint32_t index) override {
            // No value past the last entry is what ends the enumeration.
            if (index >= setup_.devnodes.size()) return std::nullopt;
            return setup_.devnodes[index].devinst;
        }
        std::optional<std::string> property(std::uint32_t index, DeviceProperty code) override {
            // at() throws on a bad index, so asking for a property of an entry that was not listed
            // fails the test.
            const Devnode& node = setup_.devnodes.at(index);
            setup_.reads.emplace_back(node.devinst, code);
            const std::optional<std::string>& value =
                code == DeviceProperty::friendly_name ? node.friendly_name : node.description;
            // Counted in code points, not bytes: 511 characters still fit and 512 do not.
            if (value && foundation::code_points(*value).size() >= 512) return std::nullopt;
            return value;
        }
        // There are two kinds of nothing here. An empty result means the list is over, whereas a
        // listed interface without a devnode means that this one's details could not be read and
        // the enumeration goes on.
        std::optional<ListedInterface> interface_at(std::uint32_t index) override {
            if (index >= setup_.interfaces.size()) return std::nullopt;
            return ListedInterface{setup_.interfaces[index]};
        }

    private:
        const FakeSetupApi& setup_;
    };
};

// Two Quonn boards A and B, a Quonn of an older firmware and another maker's card, each with KS
// devnodes below its USB device node the way a composite USB audio device has them.
class WindowsDevnodes : public ::testing::Test {
protected:
    static constexpr const char* A = "aaaaaaaa-00000001";
    static constexpr const char* B = "bbbbbbbb-00000002";
    // The values lie a hundred apart, so a device's interfaces can be numbered device + 1 to
    // device + 3 without clashing. The underlying type lets the enumerators be passed as DevInst
    // without a cast.
    enum : DevInst { BOARD_A = 100, BOARD_B = 200, OLD_QUONN = 300, FOREIGN = 900 };

    WindowsDevnodes() {
        // Upper case here and lower case in A, so the maps must hold the normalised id, not the
        // text of the devnode.
        tree_.add(BOARD_A, "USB\\VID_16C0&PID_0498\\AAAAAAAA-00000001-b7-m1", 1);
        tree_.add(BOARD_B, "USB\\VID_16C0&PID_0498\\bbbbbbbb-00000002-b7-m2", 1);
        // The right vendor and product with a serial that is not a board id: it is found by the
        // walk, yet must appear in neither map.
        tree_.add(OLD_QUONN, "USB\\VID_16C0&PID_0498\\QUONN0042", 1);
        tree_.add(FOREIGN, "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0256\\4&2A&0&0001");
        tree_.add(1, "USB\\ROOT_HUB30\\4&1C&0&0");
        // Gives each Quonn three interface devnodes; 101, for example, has an &MI_01 id and parent
        // 100. The tests list these, so each lookup has to climb to find the serial.
        for (const DevInst device : {BOARD_A, BOARD_B, OLD_QUONN})
            for (DevInst n = 1; n <= 3; ++n)
                tree_.add(device + n,
                          "USB\\VID_16C0&PID_0498&MI_0" + std::to_string(n) + "\\6&3B&0&000" + std::to_string(n),
                          device);
    }

    FakeCfgMgr tree_;
    FakeSetupApi setup_;
};

TEST_F(WindowsDevnodes, MapNamesOfOneBoardAndOrderBoardsByTheirFirstInterface) {
    using Map = std::map<std::string, std::string>;
    using Order = std::vector<std::string>;
    using D = FakeSetupApi::Devnode;
    // The shortest name the fake refuses, so the row that uses it must fall back to the
    // description.
    const std::string long_name(512, 'x');
    struct Row {
        const char* name;
        std::vector<D> devnodes;
        std::vector<std::optional<DevInst>> interfaces;
        Map map;
        Order order;
    };
    // The name map comes from the devnodes and the order from the interfaces, so a row may fill
    // one and leave the other empty. A name used by two boards is removed for good: in the A, B, A
    // row the third devnode must not bring it back. The order keeps a board's first appearance, so
    // B, B, A, A becomes B, A. An empty friendly name still counts as read: it maps nothing and
    // does not fall back to the description.
    const std::vector<Row> rows{
        {"nothing listed", {}, {}, {}, {}},
        {"no Quonn among them", {{FOREIGN, "Realtek Audio", "x"}}, {FOREIGN, FOREIGN}, {}, {}},
        {"one board with two interfaces",
         {{BOARD_A + 1, "Velmora Raw", "USB Audio"}},
         {BOARD_A + 1, BOARD_A + 1},
         {{"velmora raw", A}},
         {A}},
        {"two identical boards",
         {{BOARD_B + 1, "Velmora Raw", ""}, {BOARD_A + 1, "Velmora Raw", ""}},
         {BOARD_B + 1, BOARD_B + 1, BOARD_A + 1, BOARD_A + 1},
         {},
         {B, A}},
        {"A, B, A: dropped at B for good",
         {{BOARD_A + 1, "Velmora Raw", ""},
          {BOARD_B + 1, "VELMORA RAW", ""},
          {BOARD_A + 2, "Velmora Raw", ""},
          {BOARD_B + 2, "Velmora Mic", ""}},
         {},
         {{"velmora mic", B}},
         {}},
        {"two devnodes of one board with one name",
         {{BOARD_A + 1, "Velmora Raw", ""}, {BOARD_A + 2, " velmora raw", ""}},
         {},
         {{"velmora raw", A}},
         {}},
        {"no friendly name: the description",
         {{BOARD_A + 1, std::nullopt, "Quonn Audio"}},
         {},
         {{"quonn audio", A}},
         {}},
        {"no readable name at all", {{BOARD_A + 1, std::nullopt, std::nullopt}}, {BOARD_A + 1}, {}, {A}},
        {"an empty friendly name", {{BOARD_A + 1, "", "Quonn Audio"}}, {}, {}, {}},
        {"a friendly name of 512 characters", {{BOARD_A + 1, long_name, "Quonn Audio"}}, {}, {{"quonn audio", A}}, {}},
        {"a board of an older firmware", {{OLD_QUONN + 1, "Velmora Raw", ""}}, {OLD_QUONN + 1}, {}, {}},
        {"a failing detail call between two boards",
         {},
         {BOARD_B + 1, std::nullopt, BOARD_A + 1, FOREIGN, BOARD_B + 2},
         {},
         {B, A}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture is shared by the rows, so both vectors are replaced, including with empty
        // ones.
        setup_.devnodes = row.devnodes;
        setup_.interfaces = row.interfaces;
        const WindowsAudioMaps maps = _windows_audio_maps(setup_, tree_);
        EXPECT_EQ(maps.name_map, row.map);
        EXPECT_EQ(maps.ks_order, row.order);
    }
    // One list was opened per row and each was given back, also where nothing matched.
    EXPECT_EQ(setup_.releases, setup_.lists);
    EXPECT_EQ(setup_.lists, static_cast<int>(rows.size()));
}

TEST_F(WindowsDevnodes, ReadNoPropertyOfAnotherMakersDeviceAndNoDescriptionAfterAFriendlyName) {
    setup_.devnodes = {{FOREIGN, "Realtek Audio", "x"},
                       {OLD_QUONN + 1, "Velmora Raw", "x"},
                       {BOARD_A + 1, "", "x"},
                       {BOARD_B + 1, std::nullopt, "Quonn Audio"}};
    EXPECT_EQ(_windows_audio_maps(setup_, tree_).name_map, (std::map<std::string, std::string>{{"quonn audio", B}}));
    // The two devices without a board id cause no read at all, so the id is worked out before any
    // property is fetched. Board A's friendly name is empty but was read, so its description is
    // left alone; board B's could not be read, so the description follows.
    EXPECT_EQ(setup_.reads,
              (std::vector<std::pair<DevInst, DeviceProperty>>{{BOARD_A + 1, DeviceProperty::friendly_name},
                                                               {BOARD_B + 1, DeviceProperty::friendly_name},
                                                               {BOARD_B + 1, DeviceProperty::device_desc}}));
}

TEST_F(WindowsDevnodes, ReleaseTheListOnceAlsoWhenTheWalkBreaks) {
    // Without a list there is nothing to enumerate and nothing to release, and the result is empty
    // maps rather than an exception.
    setup_.creatable = false;
    const WindowsAudioMaps none = _windows_audio_maps(setup_, tree_);
    EXPECT_TRUE(none.name_map.empty() && none.ks_order.empty());
    EXPECT_EQ(setup_.releases, 0);

    setup_.creatable = true;
    // Board A's devnode is handled before the walk throws on this one, so the list is open and
    // partly read at that moment.
    tree_.break_at(BOARD_B + 1);
    setup_.devnodes = {{BOARD_A + 1, "Velmora Raw", ""}, {BOARD_B + 1, "Velmora Mic", ""}};
    EXPECT_THROW(static_cast<void>(_windows_audio_maps(setup_, tree_)), std::runtime_error);
    EXPECT_EQ(setup_.releases, 1);

    // The devnode pass now succeeds and the break comes in the interface pass, which must release
    // the list too.
    setup_.devnodes = {{BOARD_A + 1, "Velmora Raw", ""}};
    setup_.interfaces = {BOARD_A + 1, BOARD_B + 1};
    EXPECT_THROW(static_cast<void>(_windows_audio_maps(setup_, tree_)), std::runtime_error);
    EXPECT_EQ(setup_.releases, 2);

    // The snapshot keeps its boards and loses only the views.
    const std::vector<SerialPortInfo> ports{quonn("COM3", "AAAAAAAA-00000001-b7-m1"), quonn("COM4", B)};
    // The interfaces set above still break the walk, so the maps source throws again, this time
    // inside the snapshot.
    const BoardSnapshot boards = snapshot_on(
        audio::Os::Windows, [&] { return ports; }, [&] { return _windows_audio_maps(setup_, tree_); }, SYS_SOUND);
    EXPECT_EQ(boards.uids(), (std::vector<std::string>{A, B}));
    EXPECT_TRUE(boards.name_map().empty());
    EXPECT_TRUE(boards.ks_order().empty());
    EXPECT_EQ(setup_.releases, 3);
}

TEST(WindowsSnapshot, TakesTheViewsOnWindowsAlone) {
    const std::vector<SerialPortInfo> ports{quonn("COM3", "aaaaaaaa-00000001"), quonn("COM4", "bbbbbbbb-00000002")};
    int enumerations = 0;
    const WindowsMapsSource maps = [&] {
        // Shows that the source is asked once on Windows and not at all on Linux, where the count
        // stays at 1.
        ++enumerations;
        // The order differs from the sorted ids, so a snapshot that sorted this view would be
        // noticed.
        return WindowsAudioMaps{{{"velmora raw", "aaaaaaaa-00000001"}}, {"bbbbbbbb-00000002", "aaaaaaaa-00000001"}};
    };
    const BoardSnapshot windows = snapshot_on(
        audio::Os::Windows, [&] { return ports; }, maps, SYS_SOUND);
    EXPECT_EQ(windows.name_map(), (std::map<std::string, std::string>{{"velmora raw", "aaaaaaaa-00000001"}}));
    EXPECT_EQ(windows.ks_order(), (std::vector<std::string>{"bbbbbbbb-00000002", "aaaaaaaa-00000001"}));
    EXPECT_EQ(enumerations, 1);
    const BoardSnapshot on_linux = snapshot_on(
        audio::Os::Linux, [&] { return ports; }, maps, SYS_SOUND);
    EXPECT_TRUE(on_linux.name_map().empty() && on_linux.ks_order().empty());
    EXPECT_EQ(on_linux.uids().size(), 2u);
    EXPECT_EQ(enumerations, 1);
}

TEST(WinLookup, TriesEachNameFormExactlyThenWithoutNumberPrefixes) {
    using O = std::optional<std::string>;
    using Map = std::map<std::string, std::string>;
    const std::string A = "aaaaaaaa-00000001", B = "bbbbbbbb-00000002", C = "cccccccc-00000003";
    struct Row {
        const char* name;
        Map map;
        const char* pa_name;
        O expected;
    };
    // The forms are the normalised name and the same without its number, its pin, or both. They
    // are first looked up as they are, then compared with the keys stripped of their numbers,
    // where a form that fits two boards is skipped. "3- Mic (pin)" has no exact key; "mic (pin)"
    // fits A and B and is passed over, and "mic" then finds C through "9- mic". Two keys of the
    // same board are not ambiguous.
    const std::vector<Row> rows{
        {"an empty map", {}, "Mic", std::nullopt},
        {"the name itself", {{"mic", A}}, "  MIC  ", A},
        {"without its number", {{"mic", A}}, "2- Mic", A},
        {"without its pin", {{"mic", A}}, "Mic (pin)", A},
        {"without both", {{"mic", A}}, "2- Mic (pin)", A},
        {"the first exact form wins", {{"mic (pin)", A}, {"mic", B}}, "Mic (pin)", A},
        {"a key without its number", {{"1- mic", A}}, "Mic", A},
        {"two boards without their numbers", {{"1- mic", A}, {"2- mic", B}}, "Mic", std::nullopt},
        {"one board under two numbers", {{"1- mic", A}, {"3- mic", A}}, "Mic", A},
        {"an ambiguous form passed over", {{"1- mic (pin)", A}, {"2- mic (pin)", B}, {"9- mic", C}}, "3- Mic (pin)", C},
        {"no form at all", {{"velmora raw", A}}, "Realtek Mic", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built without boards or order, so only the name map can supply an answer.
        EXPECT_EQ(BoardSnapshot({}, row.map)._win_lookup(row.pa_name), row.expected);
    }
}

TEST(WinPositional, NamesTheKthBoardOnlyWhenEverySideSeesEachBoardOnce) {
    using O = std::optional<std::string>;
    using Ids = std::vector<std::string>;
    const std::string A = "aaaaaaaa-00000001", B = "bbbbbbbb-00000002", C = "cccccccc-00000003";
    struct Row {
        const char* name;
        Ids uids;
        Ids ks_order;
        std::optional<int> ordinal;
        std::optional<int> total;
        O expected;
    };
    // A position is trusted only if the KS order holds the same boards as the serial side, the
    // total equals their number and the ordinal lies from 0 to total - 1. The ordinal then indexes
    // the KS order: with ids A, B and order B, A, ordinal 0 is B. A total of 1 against two boards
    // means one filter is missing from the count, so positions no longer line up and nothing is
    // returned.
    const std::vector<Row> rows{
        {"one board, ordinal 0", {A}, {A}, 0, 1, A},
        {"the KS order, not the sorted ids: 0", {A, B}, {B, A}, 0, 2, B},
        {"the KS order, not the sorted ids: 1", {A, B}, {B, A}, 1, 2, A},
        {"a board on the serial side only", {A, B}, {A}, 0, 1, std::nullopt},
        {"a board on the serial side only, total 2", {A, B}, {A}, 0, 2, std::nullopt},
        {"a filter held by another program", {A, B}, {A, B}, 0, 1, std::nullopt},
        {"another board in the KS order", {A, B}, {A, C}, 0, 2, std::nullopt},
        {"ordinal -1", {A, B}, {A, B}, -1, 2, std::nullopt},
        {"ordinal equal to the total", {A, B}, {A, B}, 2, 2, std::nullopt},
        {"no ordinal", {A, B}, {A, B}, std::nullopt, 2, std::nullopt},
        {"no total", {A, B}, {A, B}, 0, std::nullopt, std::nullopt},
        {"an empty KS order", {}, {}, 0, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BoardSnapshot(row.uids, {}, row.ks_order)._win_positional(row.ordinal, row.total), row.expected);
    }
}

TEST(BoardIdForOn, AsksTheNameTierThenThePositionalTierOnWindows) {
    using O = std::optional<std::string>;
    const std::string A = "aaaaaaaa-00000001", B = "bbbbbbbb-00000002", C = "cccccccc-00000003";
    // "velmora pro" belongs to C, a board that none of the snapshots below has seen on a serial
    // port.
    const std::map<std::string, std::string> names{{"velmora mic", A}, {"velmora pro", C}};
    // The reverse of the sorted ids, so an answer by position cannot be mistaken for one by sorted
    // id.
    const std::vector<std::string> ks_order{B, A};
    const BoardSnapshot one({A}, names, ks_order);
    const BoardSnapshot none({}, names, {});
    const BoardSnapshot two({A, B}, names, ks_order);
    struct Row {
        const char* name;
        // A reference, so the three snapshots have to be declared before the table and outlive it.
        const BoardSnapshot& boards;
        const char* pa_name;
        std::optional<int> ordinal;
        O expected;
    };
    // A single board answers at once, whatever the name. Among several, the name comes before the
    // position: "1- Velmora Mic (Wave)" gives A, although ordinal 0 would give B. A name leading
    // to a board that was not seen is discarded, so "Velmora Pro" falls through to the position
    // and gives B. With no board seen there is nothing to check the name against, and C is
    // accepted.
    const std::vector<Row> rows{
        {"one board answers every row", one, "Realtek Mic", std::nullopt, A},
        {"no board seen: the name stands alone", none, "Velmora Pro", std::nullopt, C},
        {"no board seen: no position", none, "Velmora Raw", 0, std::nullopt},
        {"two boards: by name", two, "1- Velmora Mic (Wave)", 0, A},
        {"two boards: an unseen board's name gives way to the position", two, "Velmora Pro", 0, B},
        {"two boards: by position", two, "Velmora Raw", 1, A},
        {"two boards: neither", two, "Velmora Raw", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The total is 2 in each row, matching the two-entry KS order; only the ordinal varies.
        EXPECT_EQ(row.boards.board_id_for_on(audio::Os::Windows, row.pa_name, "Windows WDM-KS", row.ordinal, 2),
                  row.expected);
    }
    // The snapshot holds a matching name and a valid position, but outside Windows neither is
    // consulted. On macOS only a single board can be named. The Linux call below finds nothing
    // because the name has no "(hw:" part to follow.
    EXPECT_EQ(two.board_id_for_on(audio::Os::macOS, "Velmora Mic", "Core Audio", 0, 2), std::nullopt);
    EXPECT_EQ(one.board_id_for_on(audio::Os::macOS, "Velmora Mic"), A);
    EXPECT_EQ(two.board_id_for_on(audio::Os::Linux, "Velmora Mic", "ALSA", 0, 2), std::nullopt);
}

}  // namespace
}  // namespace tarkel::devices
