// The Dunt flasher's conversation up to the write: framing, commands, the handshake and the chip
// check over a scripted port, port discovery and the connect check, and the image's location and
// validation. The connect check runs once more end to end against the fake ROM loader.
#include "devices/dunt.h"
#include "devices/tests/dunt_images.h"
#include "devices/tests/fake_rom_peer.h"
#include "devices/tests/scripted_port.h"

#include "foundation/runtime_paths.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarkel::devices::dunt {
namespace {

using tarkel::testing::from_hex;
using tarkel::testing::message_of;
using tarkel::testing::TempDir;

// The data every SYNC must carry: 07 07 12 20 and then 32 times 0x55, 36 bytes in all. It is
// written out here, not taken from the flasher, so a change there makes the tests fail.
const std::string SYNC_DATA = from_hex("07071220") + std::string(32, '\x55');
constexpr const char* NO_SYNC =
    "No response from the Dunt bootloader. Make sure you held the \u201c+\u201d (volume up) button while plugging "
    "the device in.";

// ---- framing ----

TEST(SlipEncode, EscapesTheEscapeByteBeforeTheDelimiter) {
    struct Row {
        const char* payload;
        const char* frame;
    };
    // Escaping db before c0 keeps the db that an escaped c0 brings in from being escaped again: c0
    // db must become db dc db dd, while the other order would turn c0 into db dd dc. In the third
    // row only the leading db changes. An empty payload still gets both delimiters.
    const std::vector<Row> rows = {
        {"", "c0c0"},
        {"c0db", "c0dbdcdbddc0"},
        {"dbdddc", "c0dbdddddcc0"},
        {"0107", "c00107c0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.payload);
        EXPECT_EQ(slip_encode(from_hex(row.payload)), from_hex(row.frame));
    }
}

TEST(ReadFrame, TakesFramesOutOfWhatTheLineCarries) {
    struct Row {
        const char* name;
        std::vector<std::string> arrivals;  // hex, one arrival 0.1 s after the other
        std::vector<std::string> frames;    // hex bodies the reader gives, one call each (1 s each)
        const char* left;                   // hex of what stays buffered: checked by the next frame
    };
    // Bytes before the first c0 are dropped, and adjacent delimiters give no empty frames. In the
    // escape row db dd dc db dc must give db dc c0: replacing db dd first would leave a db dc in
    // front that a second replacement turns into c0. In the last row the first read ends with the
    // c0 that opens the second frame, so the reader must keep it until 42 c0 arrives.
    const std::vector<Row> rows = {
        {"garbage before a frame", {"78797ac041c0"}, {"41"}, ""},
        {"back-to-back delimiters", {"c0c0c041c0"}, {"41"}, ""},
        {"escapes unescaped in order", {"c0dbdddcdbdcc0"}, {"dbdcc0"}, ""},
        {"a lone db stays", {"c041dbc0"}, {"41db"}, ""},
        {"a frame split over reads", {"c04142", "4344c0"}, {"41424344"}, ""},
        {"two frames in one read", {"c041c0c042c0"}, {"41", "42"}, ""},
        {"a lone opening delimiter kept", {"c041c0c0", "42c0"}, {"41", "42"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPort port;
        for (std::size_t i = 0; i < row.arrivals.size(); ++i) port.arrive(from_hex(row.arrivals[i]), 0.1 * i);
        RomClient client(port, port.clock);
        for (const std::string& frame : row.frames) EXPECT_EQ(client._read_frame(1.0), from_hex(frame));
    }
}

// What the reader has taken from the port stays in the client between calls. The first call drops
// 55, holds c0 41 and uses up its 0.2 s; the second gets 42 c0 at 0.5 s and joins the halves to 41
// 42. The same arrival also carried c0 43 c0, which waits in the buffer for the third call.
TEST(ReadFrame, KeepsAPartialFrameAcrossATimeOutAndNeedsNoReadForABufferedOne) {
    ScriptedPort port;
    port.arrive(from_hex("55c041"));
    port.arrive(from_hex("42c0c043c0"), 0.5);
    RomClient client(port, port.clock);
    EXPECT_EQ(client._read_frame(0.2), std::nullopt);
    EXPECT_GE(port.clock.micros(), 200'000);
    EXPECT_EQ(client._read_frame(1.0), from_hex("4142"));
    const int reads = port.reads;
    // A zero timeout still gives a frame that is already buffered, and the unchanged read count
    // shows that the port was not asked. With nothing left, a negative timeout gives nullopt.
    EXPECT_EQ(client._read_frame(0), from_hex("43"));
    EXPECT_EQ(port.reads, reads);
    EXPECT_EQ(client._read_frame(-1), std::nullopt);
}

TEST(ReadFrame, AnUnclosedFrameSwallowsTheNextOne) {
    // The closing delimiter of the first never comes: the next frame's opening one closes it, and
    // that frame's body then stands before a delimiter the reader takes as an opening one.
    ScriptedPort port;
    port.arrive(from_hex("c04142c04344c0"));
    RomClient client(port, port.clock);
    EXPECT_EQ(client._read_frame(1.0), from_hex("4142"));
    EXPECT_EQ(client._read_frame(0.2), std::nullopt);
}

// ---- commands ----

TEST(Command, SendsOnePacketInOneWriteAndReturnsValueAndPayload) {
    ScriptedPort port;
    port.respond = [&](const SentPacket&) { port.answer(0x0A, 0xDEADBEEF, "xy"); };
    RomClient client(port, port.clock);
    const RomClient::Response response = client.command(0x0A, from_hex("00100040"), 0x1234);
    EXPECT_EQ(response.value, 0xDEADBEEFu);
    EXPECT_EQ(response.payload, "xy");
    ASSERT_EQ(port.writes.size(), 1u);
    // Between the delimiters stand direction 00, opcode 0a, length 04 00, checksum 34 12 00 00 and
    // the four data bytes. Length and checksum are little-endian, and the length counts the data
    // alone, without the 8 header bytes.
    EXPECT_EQ(port.writes[0], from_hex("c0000a04003412000000100040c0"));
    EXPECT_EQ(port.actions(), (std::vector<std::string>{"write", "flush"}));
}

TEST(Command, SkipsWhatDoesNotAnswerItAndTakesALateAnswerOfTheSameOpcode) {
    ScriptedPort port;
    // Left over from before: a stale SYNC answer and a stale READ_REG answer, then noise.
    port.arrive(rom_wire::slip_frame(rom_wire::response(0x08, 1)));
    port.arrive(rom_wire::slip_frame(rom_wire::response(0x0A, 7)));
    RomClient client(port, port.clock);
    // No responder is set yet, so the 7 can only come from the leftover. It shows that command()
    // does not clear the input before it writes; dropping old bytes is left to sync().
    EXPECT_EQ(client.command(0x0A, "").value, 7u);

    // Four answers come 0.1 s apart and only the last one is taken. Each of the others fails on
    // one point: minimum length, opcode or direction byte.
    port.respond = [&](const SentPacket&) {
        port.arrive(rom_wire::slip_frame(from_hex("010a0000000000000000")), 0.1);  // under 12 bytes
        port.arrive(rom_wire::slip_frame(rom_wire::response(0x0B, 2)), 0.2);       // another opcode
        std::string request = rom_wire::response(0x0A, 3);
        request[0] = '\0';
        port.arrive(rom_wire::slip_frame(request), 0.3);  // a request, not a response
        std::string wrong_size = rom_wire::response(0x0A, 4, "abc");
        // The true size is 7, three payload bytes and four status bytes, while 0x40 claims 64. The
        // payload must still be abc, cut from the 15 bytes that came: 8 header bytes off the front
        // and 4 status bytes off the end.
        wrong_size[2] = '\x40';
        port.arrive(rom_wire::slip_frame(wrong_size), 0.4);  // its size field disagrees: the length counts
    };
    const RomClient::Response response = client.command(0x0A, "");
    EXPECT_EQ(response.value, 4u);
    EXPECT_EQ(response.payload, "abc");
}

TEST(Command, StatusByteZeroIsSuccessWhateverTheErrorByteAndTwelveBytesGiveAnEmptyPayload) {
    ScriptedPort port;
    // The error byte counts only when the status is not 0. Without a payload the body is 8 header
    // bytes and 4 status bytes, the shortest answer command() accepts.
    port.respond = [&](const SentPacket&) { port.answer(0x0D, 5, "", 0, 0x0C); };
    RomClient client(port, port.clock);
    const RomClient::Response response = client.command(0x0D, std::string(8, '\0'));
    EXPECT_EQ(response.value, 5u);
    EXPECT_EQ(response.payload, "");
}

TEST(Command, ARejectionNamesOpcodeAndRomErrorInTwoLowerCaseDigits) {
    ScriptedPort port;
    // Both numbers are below 0x10, so the text also checks the padding: 0x0a, not 0xa.
    port.respond = [&](const SentPacket&) { port.answer(0x0A, 0, "", 1, 0x0C); };
    RomClient client(port, port.clock);
    EXPECT_EQ(message_of<FlashError>([&] { (void)client.command(0x0A, ""); }),
              "Bootloader rejected command 0x0a (ROM error 0x0c).");
}

TEST(Command, TimesOutOnOneDeadlineFromTheEndOfTheFlush) {
    ScriptedPort port;
    // With no timeout passed, command() waits 3 s. If the unrelated answer at 2.9 s restarted that
    // wait, the matching one at 3.02 s would be accepted and nothing thrown. The clock must
    // therefore stop at 3.0 s or later, but before 3.02 s.
    port.respond = [&](const SentPacket&) {
        port.answer(0x0B, 0, "", 0, 0, 2.9);  // skipped, and it does not extend the wait
        port.answer(0x0A, 0, "", 0, 0, 3.02);
    };
    RomClient client(port, port.clock);
    EXPECT_EQ(message_of<FlashError>([&] { (void)client.command(0x0A, ""); }),
              "Timeout waiting for bootloader response (command 0x0a).");
    EXPECT_GE(port.clock.micros(), 3'000'000);
    EXPECT_LT(port.clock.micros(), 3'020'000);

    // With no time to wait one packet still goes out; only the reading is left out, because the
    // deadline has already been reached.
    for (const double timeout : {0.0, -1.0}) {
        ScriptedPort silent;
        RomClient quick(silent, silent.clock);
        EXPECT_EQ(message_of<FlashError>([&] { (void)quick.command(0x08, "", 0, timeout); }),
                  "Timeout waiting for bootloader response (command 0x08).");
        EXPECT_EQ(silent.reads, 0);
        EXPECT_EQ(silent.writes.size(), 1u);
    }
}

TEST(Command, RefusesWhatDoesNotFitItsFieldBeforeWriting) {
    ScriptedPort port;
    RomClient client(port, port.clock);
    // Each call goes one step past a field: 8 bits for the opcode, 16 for the length (at most
    // 65535 data bytes) and 32 for the checksum. A value cut down to fit would send a different,
    // well-formed command, so nothing may reach the port.
    EXPECT_THROW((void)client.command(0x100, ""), InternalError);
    EXPECT_THROW((void)client.command(0x11, std::string(65536, 'x')), InternalError);
    EXPECT_THROW((void)client.command(0x11, "", std::uint64_t{1} << 32), InternalError);
    EXPECT_TRUE(port.writes.empty());
}

TEST(Command, PortErrorsPassThroughUnconverted) {
    ScriptedPort port;
    // The hook gets the name of the port call and can throw in its place. The error must come out
    // as a SerialError, so that callers can tell a lost port from a complaint of the loader.
    port.fail = [](const std::string& call) {
        if (call == "read") throw SerialError("Input/output error");
    };
    RomClient client(port, port.clock);
    EXPECT_EQ(message_of<SerialError>([&] { (void)client.command(0x0A, ""); }), "Input/output error");
}

// ---- the handshake and the chip check ----

// A loader that answers only SYNC number `answered` (counting from 1), every other one never.
void answer_sync(ScriptedPort& port, int answered, unsigned status = 0) {
    // The number and the status are copied because the responder runs after this function has
    // returned; the port is held by reference and must outlive it.
    port.respond = [&port, answered, status](const SentPacket& packet) {
        if (packet.op != CMD_SYNC) return;
        // The packet being answered is already in port.packets, so the size is the number of the
        // current SYNC, and an answered of 0 never matches. With a status other than 0 the number
        // is ignored and every SYNC is rejected.
        if (status != 0 || static_cast<int>(port.packets.size()) == answered) {
            port.answer(CMD_SYNC, 0, "", status, status ? 0x05 : 0, 0.01);
        }
    };
}

TEST(Sync, StopsAtTheFirstAnsweredAttemptAndLeavesEmptyInput) {
    for (const int answered : {1, 3}) {
        SCOPED_TRACE(answered);
        ScriptedPort port;
        answer_sync(port, answered);
        RomClient client(port, port.clock);
        client.sync();
        ASSERT_EQ(port.packets.size(), static_cast<std::size_t>(answered));
        for (const SentPacket& packet : port.packets) {
            EXPECT_EQ(packet.op, CMD_SYNC);
            EXPECT_EQ(packet.data, SYNC_DATA);
            EXPECT_EQ(packet.checksum, 0u);
        }
        // Every attempt clears the input before it writes, so an old answer still waiting in the
        // port cannot count for it. After success comes a 50 ms pause and one more clearing, which
        // drops whatever came in meanwhile. For answered = 3 that makes 3 times 3 plus 2, or 11
        // actions.
        std::vector<std::string> expected;
        for (int i = 0; i < answered; ++i) expected.insert(expected.end(), {"reset input", "write", "flush"});
        expected.insert(expected.end(), {"sleep 50 ms", "reset input"});
        EXPECT_EQ(port.actions(), expected);
        // A failed attempt waited 0.5 s.
        if (answered == 3) {
            EXPECT_GE(port.packets[2].flushed_at_us, 1'000'000);
        }
    }
}

// The user sees the same text whether the loader was silent or rejected each SYNC. What ended the
// last attempt travels along as the error's cause, in the words command() gave it.
TEST(Sync, GivesUpAfterSevenAttemptsWithTheFixedTextAndTheLastCause) {
    struct Row {
        const char* name;
        unsigned status;
        const char* cause;
    };
    const std::vector<Row> rows = {
        {"silent", 0, "Timeout waiting for bootloader response (command 0x08)."},
        {"rejecting", 1, "Bootloader rejected command 0x08 (ROM error 0x05)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPort port;
        answer_sync(port, 0, row.status);
        RomClient client(port, port.clock);
        try {
            client.sync();
            ADD_FAILURE() << "sync returned";
        } catch (const FlashError& error) {
            EXPECT_STREQ(error.what(), NO_SYNC);
            // This has to stop the test when it fails, because rethrowing a null exception pointer
            // is undefined behaviour.
            ASSERT_TRUE(error.cause());
            EXPECT_EQ(message_of<FlashError>([&] { std::rethrow_exception(error.cause()); }), row.cause);
        }
        EXPECT_EQ(port.packets.size(), 7u);
    }
}

TEST(Sync, APartialFrameOfOneAttemptNeverReachesTheNext) {
    ScriptedPort port;
    // The first attempt reads c0 01 08 into the client's own buffer, where clearing the port's
    // input cannot reach it. sync() must empty that buffer too, or the second attempt's bytes
    // would complete the answer. Attempts three to seven get nothing, so the handshake ends in the
    // usual text.
    port.respond = [&](const SentPacket&) {
        if (port.packets.size() == 1) port.arrive(from_hex("c00108"), 0.1);  // the start of an answer, then silence
        if (port.packets.size() == 2) port.arrive(from_hex("0400000000000000000000c0"), 0.1);
    };
    RomClient client(port, port.clock);
    // Glued to the first attempt's bytes the second's would make a whole SYNC answer.
    EXPECT_EQ(message_of<FlashError>([&] { client.sync(); }), NO_SYNC);
}

TEST(Sync, APortErrorEndsItAtOnce) {
    ScriptedPort port;
    int discards = 0;
    port.fail = [&](const std::string& call) {
        // The first clearing belongs to attempt one, which gets no answer; the second opens
        // attempt two. Throwing there must end sync() without further tries: one packet was sent,
        // and the SerialError is not replaced by the handshake text.
        if (call == "reset input" && ++discards == 2) throw SerialError("Input/output error");
    };
    RomClient client(port, port.clock);
    EXPECT_EQ(message_of<SerialError>([&] { client.sync(); }), "Input/output error");
    EXPECT_EQ(port.packets.size(), 1u);
}

TEST(CheckChip, AcceptsOnlyAnEsp32S3) {
    struct Row {
        std::uint32_t magic;
        const char* error;
    };
    // Only the value 9 is accepted. A refusal prints the value in hex without padding, so 0 gives
    // 0x0 and 255 gives 0xff.
    const std::vector<Row> rows = {
        {9, "(no error)"},
        {0, "Connected device is not an ESP32-S3 (chip magic 0x0) \u2014 is this an Dunt?"},
        {255, "Connected device is not an ESP32-S3 (chip magic 0xff) \u2014 is this an Dunt?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.magic);
        ScriptedPort port;
        port.respond = [&](const SentPacket&) { port.answer(CMD_READ_REG, row.magic); };
        RomClient client(port, port.clock);
        EXPECT_EQ(message_of<FlashError>([&] { client.check_chip(); }), row.error);
        ASSERT_EQ(port.packets.size(), 1u);
        EXPECT_EQ(port.packets[0].op, CMD_READ_REG);
        // The data is the register address 0x40001000, lowest byte first.
        EXPECT_EQ(port.packets[0].data, from_hex("00100040"));
    }
}

// ---- ports ----

TEST(FindBootloaderPort, PicksTheLowestSerialThenDeviceAmongBootloaderPorts) {
    auto port = [](std::string device, std::optional<int> vid, std::optional<int> pid,
                   std::optional<std::string> serial = std::nullopt) {
        return SerialPortInfo{std::move(device), vid, pid, std::move(serial)};
    };
    struct Row {
        const char* name;
        std::vector<SerialPortInfo> ports;
        std::optional<std::string> expected;
    };
    // Vendor and product id must both match 0x303a and 0x1001. Among the matches the serial
    // decides, and a missing or empty one sorts before any text. Serials compare by character, so
    // 10 comes before 9, and equal ones fall back to the device name. Rows with two matches list
    // the winner second, so simply taking the first match would fail.
    const std::vector<Row> rows = {
        {"no ports", {}, std::nullopt},
        {"no USB ids", {port("/dev/ttyS0", std::nullopt, std::nullopt)}, std::nullopt},
        {"another product", {port("/dev/ttyACM0", 0x303A, 0x1002), port("/dev/ttyACM1", 0x303B, 0x1001)}, std::nullopt},
        {"serial A before B",
         {port("/dev/ttyACM0", 0x303A, 0x1001, "B"), port("/dev/ttyACM1", 0x303A, 0x1001, "A")},
         "/dev/ttyACM1"},
        {"no serial first",
         {port("/dev/ttyACM0", 0x303A, 0x1001, "A"), port("/dev/ttyACM1", 0x303A, 0x1001)},
         "/dev/ttyACM1"},
        {"empty serial first",
         {port("/dev/ttyACM0", 0x303A, 0x1001, "A"), port("/dev/ttyACM1", 0x303A, 0x1001, "")},
         "/dev/ttyACM1"},
        {"same serial, lower device",
         {port("/dev/ttyACM3", 0x303A, 0x1001, "S"), port("/dev/ttyACM2", 0x303A, 0x1001, "S")},
         "/dev/ttyACM2"},
        {"serials compare as text",
         {port("/dev/ttyACM0", 0x303A, 0x1001, "9"), port("/dev/ttyACM1", 0x303A, 0x1001, "10")},
         "/dev/ttyACM1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(find_bootloader_port([&] { return row.ports; }), row.expected);
    }
    // A failure to list the ports counts as no port found: the caller gets nullopt and no
    // exception.
    EXPECT_EQ(find_bootloader_port([]() -> std::vector<SerialPortInfo> { throw SerialError("udev is gone"); }),
              std::nullopt);
}

TEST(Open, UsesTheLoadersLineAndTurnsEveryFailureIntoTheOpenText) {
    ScriptedPort port;
    std::vector<std::string> opened;
    SerialSettings settings;
    const auto open = _open("/dev/ttyACM4", opener_of(port, &opened, &settings));
    EXPECT_EQ(opened, std::vector<std::string>{"/dev/ttyACM4"});
    EXPECT_EQ(settings.baud, 115200);
    EXPECT_EQ(settings.read_timeout_s, 0.05);
    EXPECT_EQ(settings.write_timeout_s, 5.0);

    // No opener is passed here, so the path goes to the system, and the expected text needs a
    // machine without a /dev/ttyACM9. The system's own message stands between the fixed words.
    EXPECT_EQ(message_of<FlashError>([] { (void)_open("/dev/ttyACM9"); }),
              "Cannot open /dev/ttyACM9: No such file or directory. Is another program using it?");
}

TEST(ProbeBootloader, ClosesThePortOnEveryPath) {
    const PortOpener refusing = [](const std::string&, const SerialSettings&) -> std::unique_ptr<SerialPort> {
        throw SerialError("Device or resource busy");
    };
    EXPECT_EQ(message_of<FlashError>([&] { (void)probe_bootloader("/dev/ttyACM0", refusing); }),
              "Cannot open /dev/ttyACM0: Device or resource busy. Is another program using it?");

    struct Row {
        const char* name;
        std::uint32_t magic;
        bool answers;
        bool close_fails;
        std::string connected;  // none: refused
        std::string refusal;
    };
    // The first two rows differ only in the close: once the chip is confirmed, an error while
    // closing must not spoil the result. In the silent row the magic is never asked for.
    const std::vector<Row> rows = {
        {"an ESP32-S3", 9, true, false, "Connected to the Dunt bootloader on /dev/ttyACM0.", ""},
        {"a close that fails", 9, true, true, "Connected to the Dunt bootloader on /dev/ttyACM0.", ""},
        {"silence", 9, false, false, "", NO_SYNC},
        {"another chip", 0, true, false, "",
         "Connected device is not an ESP32-S3 (chip magic 0x0) \u2014 is this an Dunt?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPort port;
        port.respond = [&](const SentPacket& packet) {
            if (row.answers) port.answer(packet.op, packet.op == CMD_READ_REG ? row.magic : 0);
        };
        port.fail = [&](const std::string& call) {
            if (call == "close" && row.close_fails) throw SerialError("Input/output error");
        };
        if (row.refusal.empty()) {
            EXPECT_EQ(probe_bootloader("/dev/ttyACM0", opener_of(port), port.clock), row.connected);
        } else {
            EXPECT_EQ(
                message_of<FlashError>([&] { (void)probe_bootloader("/dev/ttyACM0", opener_of(port), port.clock); }),
                row.refusal);
        }
        // The close has to come last on success and on refusal alike. The last opcode tells how
        // far the probe got: a loader that never answers SYNC is not asked for its register.
        EXPECT_EQ(port.actions().back(), "close");
        EXPECT_EQ(port.ops().back(), row.answers ? CMD_READ_REG : CMD_SYNC);
    }

    ScriptedPort unplugged;
    // A failing write ends the probe with the port's own SerialError, and that path must close the
    // port as well.
    unplugged.fail = [](const std::string& call) {
        if (call == "write") throw SerialError("Input/output error");
    };
    EXPECT_EQ(
        message_of<SerialError>([&] { (void)probe_bootloader("/dev/ttyACM0", opener_of(unplugged), unplugged.clock); }),
        "Input/output error");
    EXPECT_EQ(unplugged.actions().back(), "close");
}

// ---- on a pseudo-terminal, against the fake ROM loader ----

TEST(ProbeBootloaderOnAPty, SucceedsAfterTwoSilentSyncs) {
    // Real time passes here: the two unanswered SYNCs cost about 0.5 s each. The empty fault list
    // is checked apart from the opcodes because the peer answers some malformed packets too and
    // only notes what was wrong with them.
    FakeRomPeer peer({.silent_syncs = 2});
    EXPECT_EQ(probe_bootloader(peer.device()), "Connected to the Dunt bootloader on " + peer.device() + ".");
    EXPECT_EQ(peer.received_ops(), (std::vector<unsigned>{0x08, 0x08, 0x08, 0x0A}));
    EXPECT_TRUE(peer.faults().empty());
}

TEST(ProbeBootloaderOnAPty, ReportsASilentBoardAndAnotherChip) {
    FakeRomPeer silent({.silent = true});
    EXPECT_EQ(message_of<FlashError>([&] { (void)probe_bootloader(silent.device()); }), NO_SYNC);
    EXPECT_EQ(silent.received_ops(), std::vector<unsigned>(7, 0x08));

    FakeRomPeer other({.chip_magic = 0});
    EXPECT_EQ(message_of<FlashError>([&] { (void)probe_bootloader(other.device()); }),
              "Connected device is not an ESP32-S3 (chip magic 0x0) \u2014 is this an Dunt?");
}

TEST(ProbeBootloaderOnAPty, ABoardUnpluggedMidProbeGivesThePortsError) {
    // On the first SYNC the peer closes its end instead of answering. The probe must report that
    // as a SerialError and not go on to the text about the volume button.
    FakeRomPeer peer({.hang_up_after_syncs = 1});
    EXPECT_EQ(message_of<SerialError>([&] { (void)probe_bootloader(peer.device()); }), "Input/output error");
}

// ---- the image ----

TEST(FindFirmware, TakesTheHighestNameOfTheFirstFolderThatHasOne) {
    struct Row {
        const char* name;
        std::vector<std::string> bundle;  // names under <bundle>/assets/firmware; a trailing '/' makes a folder
        std::vector<std::string> source;
        bool has_bundle;
        std::optional<std::string> expected;  // "bundle/<name>" or "source/<name>"
    };
    // The bundle is tried before the source tree, and the first folder with a matching name ends
    // the search even if the next holds a higher one. Names compare as text: dunt-1.9.bin beats
    // dunt-1.10.bin because 9 sorts after 1. A name must start with dunt- and end in .bin exactly,
    // with nothing required in between. A folder with such a name is taken too.
    const std::vector<Row> rows = {
        {"nothing anywhere", {}, {}, true, std::nullopt},
        {"no bundle: only the source tree", {"dunt-9.bin"}, {"dunt-1.bin"}, false, "source/dunt-1.bin"},
        {"the first folder wins", {"dunt-1.0.bin"}, {"dunt-2.0.bin"}, true, "bundle/dunt-1.0.bin"},
        {"an empty first folder is passed", {"readme.txt"}, {"dunt-2.0.bin"}, true, "source/dunt-2.0.bin"},
        {"text order, not versions", {"dunt-1.9.bin", "dunt-1.10.bin"}, {}, true, "bundle/dunt-1.9.bin"},
        {"nothing between dash and extension", {}, {"dunt-.bin"}, true, "source/dunt-.bin"},
        {"letter case counts", {"Dunt-1.bin", "dunt-1.BIN", "dunt-1.bin.txt", "xdunt-1.bin"}, {}, true, std::nullopt},
        {"a folder counts", {"dunt-3.bin/", "dunt-2.bin"}, {}, true, "bundle/dunt-3.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        for (const auto& [where, names] : {std::pair{"bundle", row.bundle}, std::pair{"source", row.source}}) {
            for (const std::string& name : names) {
                const std::filesystem::path file = dir / where / "assets" / "firmware" / name;
                if (name.ends_with('/')) {
                    std::filesystem::create_directories(file);
                } else {
                    (void)dir.write(std::filesystem::path(where) / "assets" / "firmware" / name, "image");
                }
            }
        }
        // In the row without a bundle dunt-9.bin still lies on disk, but its folder is not passed
        // on, so finding it would mean the search left the folders it was given.
        const foundation::ShippedFolders folders{row.has_bundle ? std::optional(dir / "bundle") : std::nullopt,
                                                 dir / "source"};
        const std::optional<std::filesystem::path> found = find_firmware(folders);
        if (!row.expected) {
            EXPECT_EQ(found, std::nullopt);
            continue;
        }
        const std::string expected = *row.expected;
        // For bundle/dunt-1.0.bin the part before the slash is the folder, and the file name
        // starts at position 7.
        const std::string where = expected.substr(0, expected.find('/'));
        EXPECT_EQ(found, dir / where / "assets" / "firmware" / expected.substr(where.size() + 1));
    }
}

TEST(FindFirmware, FindsNoImageInTheSourceOrBuildTree) {
    // A synthetic image there would be offered to real hardware.
    EXPECT_EQ(find_firmware(foundation::ShippedFolders{TARKEL_TEST_BIN_DIR, TARKEL_TEST_SOURCE_DIR}), std::nullopt);
}

TEST(ValidateFirmware, RunsItsTestsInOrder) {
    struct Row {
        const char* name;
        std::string bytes;
        const char* expected;
    };
    // The image is taken by value, so each row changes its own copy of the good one. As many bytes
    // are replaced as are put in, which keeps the size and with it the outcome of the size checks.
    auto with = [](std::string image, std::size_t at, std::string bytes) {
        image.replace(at, bytes.size(), bytes);
        return image;
    };
    // 65537 bytes is the smallest size that still has a byte at 0x10000, where the app image must
    // begin.
    const std::string good = merged_image(65537);
    // A row that breaks two rules fixes their order: a missing header is reported before a wrong
    // chip id. The id is two little-endian bytes at offset 12, so 00 09 reads as 0x0900, or 2304.
    // Strings that contain a zero byte are given a length, as they would otherwise end at it. The
    // upper limit is inclusive: 16777216 bytes pass and one more fails.
    const std::vector<Row> rows = {
        {"just big enough", good, "ok"},
        {"65536 bytes", merged_image(65537).substr(0, 65536), "Firmware image too small to be a merged image."},
        {"empty", "", "Firmware image too small to be a merged image."},
        {"no header magic", with(good, 0, "\xE8"), "Firmware image has no ESP image header."},
        {"no header magic and another chip", with(with(good, 0, std::string(1, '\0')), 12, "\x05"),
         "Firmware image has no ESP image header."},
        {"chip bytes 00 09", with(good, 12, std::string("\x00\x09", 2)),
         "Firmware image targets chip id 2304, not ESP32-S3 (9)."},
        {"chip 0", with(good, 12, std::string("\x00\x00", 2)), "Firmware image targets chip id 0, not ESP32-S3 (9)."},
        {"partition magic reversed", with(good, 0x8000, "\x50\xAA"),
         "Firmware image has no partition table at 0x8000."},
        {"no app image", with(good, 0x10000, std::string(1, '\0')), "Firmware image has no app image at 0x10000."},
        {"the whole flash", merged_image(16u << 20), "ok"},
        {"one byte more than the flash", merged_image((16u << 20) + 1),
         "firmware image is 16777217 bytes, larger than the 16 MiB flash"},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A passing image throws nothing, which message_of tells as "(no error)".
        const std::string expected = std::string_view(row.expected) == "ok" ? "(no error)" : row.expected;
        EXPECT_EQ(message_of<FlashError>([&] { validate_firmware_bytes(row.bytes); }), expected);
        // The same bytes go through a file as well, so both entry points must give the same
        // verdict and text.
        EXPECT_EQ(message_of<FlashError>([&] { validate_firmware(dir.write("image.bin", row.bytes)); }), expected);
    }
}

TEST(ValidateFirmware, ReportsAFileThatCannotBeRead) {
    TempDir dir;
    // find_firmware can return a folder named like an image, so trying to read one has to end in
    // an error that names the path.
    std::filesystem::create_directories(dir / "dunt-3.bin");
    EXPECT_EQ(message_of<FlashError>([&] { validate_firmware(dir / "dunt-3.bin"); }),
              "Cannot read firmware image: Is a directory: '" + (dir / "dunt-3.bin").string() + "'");
    EXPECT_EQ(message_of<FlashError>([&] { validate_firmware(dir / "missing.bin"); }),
              "Cannot read firmware image: No such file or directory: '" + (dir / "missing.bin").string() + "'");
}

}  // namespace
}  // namespace tarkel::devices::dunt
