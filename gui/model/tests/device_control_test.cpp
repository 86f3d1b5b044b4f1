/*
 * Checks the layer that joins the serial-port functions to the console and board-identity
 * interfaces. Port lists become consoles with board ids, an open that throws becomes a failed
 * reply with its text, and a snapshot tells which board a capture row belongs to.
 */
#include "gui/model/device_control.h"

#include "devices/quonn.h"
#include "gui/model/board_identity.h"
#include "gui/model/quonn_console.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarkel::gui {
namespace {

using devices::QUONN_PID;
using devices::QUONN_VID;
using devices::SerialPortInfo;

// The id is the serial number without its -b and -m parts, in lower case: 0123ABCD-4567EF01-b7-m2
// gives 0123abcd-4567ef01. A serial of another form gives a console without an id, listed last;
// the port with another vendor and product is left out.
const std::vector<SerialPortInfo> PORTS{
    {"/dev/ttyACM2", QUONN_VID, QUONN_PID, "ffff0000-0000000b-b1-m1"},
    {"/dev/ttyACM0", QUONN_VID, QUONN_PID, "0123ABCD-4567EF01-b7-m2"},
    {"/dev/ttyACM1", QUONN_VID, QUONN_PID, "old-firmware"},
    {"/dev/ttyUSB0", 0x0403, 0x6001, "FT1234"},
};

TEST(DeviceControl, ListsTheConsolesInTheBoardsOrderWithTheirIds) {
    const auto console = device_quonn_console([] { return PORTS; });
    std::vector<std::pair<std::string, std::optional<std::string>>> listed;
    for (const QuonnPort& port : console->ports()) listed.emplace_back(port.device, port.board_id);
    EXPECT_EQ(listed, (decltype(listed){{"/dev/ttyACM0", "0123abcd-4567ef01"},
                                        {"/dev/ttyACM2", "ffff0000-0000000b"},
                                        {"/dev/ttyACM1", std::nullopt}}));
    const auto failing =
        device_quonn_console([]() -> std::vector<SerialPortInfo> { throw devices::SerialError("listing failed"); });
    EXPECT_TRUE(failing->ports().empty());
}

TEST(DeviceControl, SendsThroughTheBoardsCommand) {
    std::vector<std::string> opened;
    const auto console = device_quonn_console(
        devices::list_serial_ports,
        [&](const std::string& device, const devices::SerialSettings&) -> std::unique_ptr<devices::SerialPort> {
            opened.push_back(device);
            throw devices::SerialError("Permission denied");
        });
    const ConsoleReply reply = console->send_set_tarkel_raw("/dev/ttyACM0");
    EXPECT_EQ(reply, (ConsoleReply{false, "Cannot open /dev/ttyACM0: Permission denied"}));
    EXPECT_EQ(opened, std::vector<std::string>{"/dev/ttyACM0"});
}

TEST(DeviceControl, AnswersForRowsFromOneSnapshotOfTheConsoles) {
    // Without the first port a single id remains, so the row can be given it. With two ids and two
    // endpoints, the name hw:3,0 does not settle which board it is, and the answer is nullopt.
    const std::vector<SerialPortInfo> one(PORTS.begin() + 1, PORTS.end());
    const auto identity = device_board_identity([&] { return one; }, "/nonexistent/sound");
    EXPECT_EQ(identity->snapshot()->board_id_for("Velmora Raw (hw:3,0)", "ALSA", 0, 1), "0123abcd-4567ef01");
    const auto two = device_board_identity([] { return PORTS; }, "/nonexistent/sound");
    EXPECT_EQ(two->snapshot()->board_id_for("Velmora Raw (hw:3,0)", "ALSA", 0, 2), std::nullopt);
}

}  // namespace
}  // namespace tarkel::gui
