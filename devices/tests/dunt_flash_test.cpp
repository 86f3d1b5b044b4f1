// The Dunt flasher's write, verification and loader exit over a scripted port, the flash job's
// outcomes, the job end to end against the fake ROM loader on a pseudo-terminal, and the
// command-line flasher.
#include "devices/dunt.h"
#include "devices/tests/dunt_images.h"
#include "devices/tests/fake_rom_peer.h"
#include "devices/tests/scripted_port.h"

#include "foundation/digest.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::devices::dunt {
namespace {

using tarkel::testing::from_hex;
using tarkel::testing::message_of;
using tarkel::testing::TempDir;

// A write's control that keeps each report as (done, total).
foundation::JobControl recording(std::vector<std::pair<std::int64_t, std::int64_t>>& calls) {
    return foundation::JobControl(std::stop_token(),
                                  [&calls](std::string_view stage, std::int64_t done, std::int64_t total) {
                                      EXPECT_EQ(stage, FLASH_STAGE);
                                      calls.emplace_back(done, total);
                                  });
}

constexpr const char* NO_SYNC =
    "No response from the Dunt bootloader. Make sure you held the \u201c+\u201d (volume up) button while plugging "
    "the device in.";
// RFC 1321, appendix A.5.
constexpr const char* MD5_OF_ABC = "900150983cd24fb0d6963f7d28e17f72";

std::string le32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string inflated(const std::string& stream) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    while (status == Z_OK) {
        char buffer[65536];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

std::size_t level9_size(const std::string& image) {
    uLongf size = compressBound(static_cast<uLong>(image.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(image.data()),
                        static_cast<uLong>(image.size()), 9),
              Z_OK);
    return size;
}

// Random bytes whose level-9 zlib stream is exactly `stream_size` long.
std::string image_compressing_to(std::size_t stream_size) {
    for (std::size_t size = stream_size - 64; size < stream_size; ++size) {
        std::string image = random_bytes(size, 7);
        if (level9_size(image) == stream_size) return image;
    }
    throw std::runtime_error("no image compresses to " + std::to_string(stream_size) + " bytes");
}

// A ROM that answers every command at once; MD5 with `md5`.
void answer_everything(ScriptedPort& port, std::string md5 = "") {
    port.respond = [&port, md5](const SentPacket& packet) {
        port.answer(packet.op, packet.op == CMD_READ_REG ? CHIP_MAGIC_ESP32S3 : 0,
                    packet.op == CMD_SPI_FLASH_MD5 ? md5 : "");
    };
}

// ---- the write ----

TEST(AttachFlash, AttachesAndDeclaresSixteenMebibytes) {
    ScriptedPort port;
    answer_everything(port);
    RomClient client(port, port.clock);
    client.attach_flash();
    ASSERT_EQ(port.packets.size(), 2u);
    EXPECT_EQ(port.packets[0].op, 0x0Du);
    EXPECT_EQ(port.packets[0].data, std::string(8, '\0'));
    EXPECT_EQ(port.packets[1].op, 0x0Bu);
    EXPECT_EQ(port.packets[1].data, from_hex("00000000"
                                             "00000001"
                                             "00000100"
                                             "00100000"
                                             "00010000"
                                             "ffff0000"));
}

TEST(DataChecksum, StartsAt0xEFAndXorsEveryByte) {
    EXPECT_EQ(data_checksum(from_hex("010203")), 0xEFu);
    EXPECT_EQ(data_checksum(from_hex("ef")), 0x00u);
    EXPECT_EQ(data_checksum(""), 0xEFu);
}

TEST(FlashImage, SendsTheStreamInNumberedPacketsAndReportsEachOne) {
    struct Row {
        std::size_t stream;
        std::vector<std::uint32_t> lengths;
    };
    const std::vector<Row> rows = {{2048, {1024, 1024}}, {2049, {1024, 1024, 1}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stream);
        const std::string image = image_compressing_to(row.stream);
        ScriptedPort port;
        answer_everything(port);
        RomClient client(port, port.clock);
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        client.flash_image(image, 0x2000, recording(calls));

        ASSERT_EQ(port.packets.size(), 1 + row.lengths.size());
        const std::uint32_t erase = (image.size() + 1023) / 1024 * 1024;
        EXPECT_EQ(port.packets[0].op, 0x10u);
        EXPECT_EQ(port.packets[0].data, le32(erase) + le32(row.lengths.size()) + le32(1024) + le32(0x2000) + le32(0));
        std::string stream;
        std::vector<std::pair<std::int64_t, std::int64_t>> expected_calls;
        for (std::size_t seq = 0; seq < row.lengths.size(); ++seq) {
            const SentPacket& packet = port.packets[1 + seq];
            EXPECT_EQ(packet.op, 0x11u);
            ASSERT_EQ(packet.data.size(), 16 + row.lengths[seq]);
            EXPECT_EQ(packet.data.substr(0, 16), le32(row.lengths[seq]) + le32(seq) + le32(0) + le32(0));
            const std::string block = packet.data.substr(16);
            std::uint32_t sum = 0xEF;
            for (const char c : block) sum ^= static_cast<unsigned char>(c);
            EXPECT_EQ(packet.checksum, sum);
            stream += block;
            expected_calls.emplace_back(stream.size(), row.stream);
        }
        EXPECT_EQ(inflated(stream), image);
        EXPECT_EQ(calls, expected_calls);
        EXPECT_EQ(calls.back().first, static_cast<std::int64_t>(row.stream));
        EXPECT_EQ(calls.back().second, static_cast<std::int64_t>(row.stream));

        // Without a callback the same bytes go on the wire.
        ScriptedPort quiet;
        answer_everything(quiet);
        RomClient silent_client(quiet, quiet.clock);
        silent_client.flash_image(image, 0x2000);
        EXPECT_EQ(quiet.writes, port.writes);
    }
}

TEST(FlashImage, ErasesWholeBlocksOfTheImage) {
    const std::vector<std::pair<std::size_t, std::uint32_t>> rows = {{0, 0}, {1, 1024}, {1024, 1024}, {1025, 2048}};
    for (const auto& [size, erase] : rows) {
        SCOPED_TRACE(size);
        ScriptedPort port;
        answer_everything(port);
        RomClient client(port, port.clock);
        client.flash_image(std::string(size, '\x11'), 0);
        EXPECT_EQ(rom_wire::u32_at(port.packets[0].data, 0), erase);
        // An empty image still makes a stream, sent in one packet.
        EXPECT_EQ(rom_wire::u32_at(port.packets[0].data, 4), 1u);
        EXPECT_EQ(port.packets.size(), 2u);
    }
}

TEST(FlashImage, GivesTheEraseThirtySecondsPerMebibyteAndAtLeastFive) {
    // The BEGIN's answer comes just before or just after the expected wait: 174,763 bytes are
    // given 5.0000095 s.
    struct Row {
        std::size_t size;
        double answer_s;
        bool answered;
    };
    const std::vector<Row> rows = {
        {174'762, 4.99998, true},  {174'762, 5.000005, false}, {174'763, 5.000005, true},
        {174'763, 5.00002, false}, {1 << 20, 29.99998, true},  {1 << 20, 30.00002, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.size) + " bytes, answered at " + std::to_string(row.answer_s));
        ScriptedPort port;
        port.respond = [&](const SentPacket& packet) {
            port.answer(packet.op, 0, "", 0, 0, packet.op == CMD_FLASH_DEFL_BEGIN ? row.answer_s : 0);
        };
        RomClient client(port, port.clock);
        const std::string error = message_of<FlashError>([&] { client.flash_image(std::string(row.size, '\0'), 0); });
        EXPECT_EQ(error, row.answered ? "(no error)" : "Timeout waiting for bootloader response (command 0x10).");
    }
}

TEST(FlashImage, StopsAtTheFirstUnansweredPacket) {
    const std::string image = random_bytes(5000, 3);
    for (const int k : {0, 2}) {
        SCOPED_TRACE(k);
        ScriptedPort port;
        port.respond = [&](const SentPacket& packet) {
            if (packet.op != CMD_FLASH_DEFL_DATA || rom_wire::u32_at(packet.data, 4) < static_cast<std::uint32_t>(k))
                port.answer(packet.op);
        };
        RomClient client(port, port.clock);
        int calls = 0;
        EXPECT_EQ(message_of<FlashError>([&] {
                      client.flash_image(image, 0,
                                         foundation::JobControl(std::stop_token(), [&](auto, auto, auto) { ++calls; }));
                  }),
                  "Timeout waiting for bootloader response (command 0x11).");
        EXPECT_EQ(calls, k);
        EXPECT_EQ(port.packets.size(), static_cast<std::size_t>(k) + 2);
    }
}

TEST(FlashImage, RefusesAnOffsetBeyondThirtyTwoBitsBeforeSending) {
    ScriptedPort port;
    answer_everything(port);
    RomClient client(port, port.clock);
    EXPECT_THROW(client.flash_image("abc", std::uint64_t{1} << 32), InternalError);
    EXPECT_THROW(client.verify_md5("abc", std::uint64_t{1} << 32), InternalError);
    EXPECT_TRUE(port.writes.empty());
}

// ---- verification and the loader's exit ----

TEST(VerifyMd5, JudgesTheFirst32CharactersOfTheAnswerInAnyCase) {
    const std::string raw = from_hex(MD5_OF_ABC);
    const std::string replacement = "\uFFFD";
    // The 16 raw digest bytes as ASCII with replacement, lower-cased.
    const std::string raw_text = replacement + "\x01" + "p" + replacement + "<" + replacement + "o" + replacement +
                                 replacement + replacement + "?}(" + replacement + "\x7f" + "r";
    struct Row {
        const char* name;
        std::string payload;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"lower case", MD5_OF_ABC, "(no error)"},
        {"upper case", "900150983CD24FB0D6963F7D28E17F72", "(no error)"},
        {"40 bytes", std::string(MD5_OF_ABC) + "deadbeef", "(no error)"},
        {"raw digest bytes", raw, "Verification failed: flash MD5 " + raw_text + " != image MD5 " + MD5_OF_ABC + "."},
        {"31 characters", std::string(MD5_OF_ABC).substr(0, 31),
         "Verification failed: flash MD5 " + std::string(MD5_OF_ABC).substr(0, 31) + " != image MD5 " + MD5_OF_ABC +
             "."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPort port;
        answer_everything(port, row.payload);
        RomClient client(port, port.clock);
        EXPECT_EQ(message_of<FlashError>([&] { client.verify_md5("abc", 0); }), row.error);
        ASSERT_EQ(port.packets.size(), 1u);
        EXPECT_EQ(port.packets[0].op, 0x13u);
        EXPECT_EQ(port.packets[0].data, from_hex("00000000030000000000000000000000"));
    }
}

TEST(VerifyMd5, WaitsEightSecondsPerMebibyteAndAtLeastEight) {
    struct Row {
        std::size_t size;
        double answer_s;
        bool answered;
    };
    const std::vector<Row> rows = {
        {1 << 20, 7.99998, true},
        {1 << 20, 8.00002, false},
        {1'572'864, 11.99998, true},
        {1'572'864, 12.00002, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.size) + " bytes, answered at " + std::to_string(row.answer_s));
        const std::string image(row.size, '\0');
        ScriptedPort port;
        port.respond = [&](const SentPacket& packet) {
            port.answer(packet.op, 0, foundation::md5_hex(image), 0, 0, row.answer_s);
        };
        RomClient client(port, port.clock);
        EXPECT_EQ(message_of<FlashError>([&] { client.verify_md5(image, 0); }),
                  row.answered ? "(no error)" : "Timeout waiting for bootloader response (command 0x13).");
    }
}

TEST(Finish, EndsTheWriteThenPulsesResetWhateverTheEndGets) {
    struct Row {
        const char* name;
        bool compressed;
        bool answered;
        unsigned status;
        unsigned op;
    };
    const std::vector<Row> rows = {
        {"compressed", true, true, 0, 0x12},
        {"plain", false, true, 0, 0x04},
        {"rejected", true, true, 1, 0x12},
        {"unanswered", true, false, 0, 0x12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPort port;
        port.respond = [&](const SentPacket& packet) {
            if (row.answered) port.answer(packet.op, 0, "", row.status, row.status ? 0x05 : 0);
        };
        RomClient client(port, port.clock);
        client.finish(row.compressed);
        ASSERT_EQ(port.packets.size(), 1u);
        EXPECT_EQ(port.packets[0].op, row.op);
        EXPECT_EQ(port.packets[0].data, from_hex("01000000"));
        EXPECT_EQ(port.actions(),
                  (std::vector<std::string>{"write", "flush", "dtr off", "rts on", "sleep 200 ms", "rts off"}));
    }
    ScriptedPort port;
    answer_everything(port);
    RomClient client(port, port.clock);
    client.finish();
    EXPECT_EQ(port.packets.at(0).op, 0x04u);
}

TEST(Finish, AFailingLineEndsThePulseQuietlyAndAPortErrorDuringTheEndPassesOut) {
    ScriptedPort port;
    answer_everything(port);
    port.fail = [](const std::string& call) {
        if (call == "dtr off") throw SerialError("Input/output error");
    };
    RomClient client(port, port.clock);
    EXPECT_NO_THROW(client.finish(true));
    EXPECT_EQ(port.actions(), (std::vector<std::string>{"write", "flush", "dtr off"}));

    ScriptedPort gone;
    gone.fail = [](const std::string& call) {
        if (call == "write") throw SerialError("Input/output error");
    };
    RomClient gone_client(gone, gone.clock);
    EXPECT_EQ(message_of<SerialError>([&] { gone_client.finish(true); }), "Input/output error");
    EXPECT_EQ(gone.actions(), std::vector<std::string>{"write"});
}

// ---- the flash job ----

TEST(FlashFirmware, ThrowsEveryFailureAsAFlashErrorAndClosesWhatItOpened) {
    TempDir dir;
    const std::string image = merged_image(100'000);
    const std::filesystem::path good = dir.write("dunt-1.bin", image);
    std::string bad_bytes = image;
    bad_bytes[0] = '\0';
    const std::filesystem::path bad = dir.write("bad.bin", bad_bytes);
    const std::filesystem::path huge = dir.write("huge.bin", merged_image((16u << 20) + 1));

    struct Row {
        const char* name;
        std::filesystem::path image;
        std::function<void(ScriptedPort&)> script;
        foundation::JobControl::ProgressSink progress;
        std::string expected;  // the FlashError's message; "(no error)" for a flash that worked
        bool opened;
        bool reset;  // the END and the reset pulse came
    };
    auto rom = [&](std::string md5) { return [md5](ScriptedPort& port) { answer_everything(port, md5); }; };
    const std::string md5 = foundation::md5_hex(image);
    const std::vector<Row> rows = {
        {"an image without header", bad, rom(md5), {}, "Firmware image has no ESP image header.", false, false},
        {"an image beyond the flash",
         huge,
         rom(md5),
         {},
         "firmware image is 16777217 bytes, larger than the 16 MiB flash",
         false,
         false},
        {"a missing image",
         dir / "gone.bin",
         rom(md5),
         {},
         "Cannot read firmware image: No such file or directory: '" + (dir / "gone.bin").string() + "'",
         false,
         false},
        {"silence", good, [](ScriptedPort&) {}, {}, NO_SYNC, true, false},
        {"a throwing callback", good, rom(md5), [](auto, auto, auto) { throw std::runtime_error("window gone"); },
         "Flashing failed: window gone", true, false},
        {"an error without text", good, rom(md5), [](auto, auto, auto) { throw std::runtime_error(""); },
         "Flashing failed: ", true, false},
        {"a mismatch",
         good,
         rom(std::string(32, '0')),
         {},
         "Verification failed: flash MD5 " + std::string(32, '0') + " != image MD5 " + md5 + ".",
         true,
         false},
        {"a port gone mid-write",
         good,
         [&](ScriptedPort& port) {
             answer_everything(port, md5);
             port.fail = [&port](const std::string& call) {
                 if (call == "write" && port.packets.size() == 6) throw SerialError("Input/output error");
             };
         },
         {},
         "Flashing failed: Input/output error",
         true,
         false},
        {"success", good, rom(md5), {}, "(no error)", true, true},
        {"success and a failing close",
         good,
         [&](ScriptedPort& port) {
             answer_everything(port, md5);
             port.fail = [](const std::string& call) {
                 if (call == "close") throw SerialError("Input/output error");
             };
         },
         {},
         "(no error)",
         true,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPort port;
        row.script(port);
        std::vector<std::string> opened;
        EXPECT_EQ(message_of<FlashError>([&] {
                      flash_firmware("/dev/ttyACM0", row.image, foundation::JobControl(std::stop_token(), row.progress),
                                     opener_of(port, &opened), port.clock);
                  }),
                  row.expected);
        EXPECT_EQ(opened.size(), row.opened ? 1u : 0u);
        if (!row.opened) {
            EXPECT_TRUE(port.log.empty());
            continue;
        }
        EXPECT_EQ(port.actions().back(), "close");
        const std::vector<unsigned> ops = port.ops();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x12u), row.reset ? 1 : 0);
        EXPECT_EQ(std::count(port.log.begin(), port.log.end(), "rts on"), row.reset ? 1 : 0);
    }
}

TEST(FlashFirmware, RunsTheConversationInOrder) {
    TempDir dir;
    const std::string image = merged_image(70'000);
    ScriptedPort port;
    answer_everything(port, foundation::md5_hex(image));
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    flash_firmware("/dev/ttyACM0", dir.write("dunt-1.bin", image), recording(calls), opener_of(port), port.clock);
    std::vector<unsigned> expected = {0x08, 0x0A, 0x0D, 0x0B, 0x10};
    expected.insert(expected.end(), calls.size(), 0x11);
    expected.insert(expected.end(), {0x13, 0x12});
    EXPECT_EQ(port.ops(), expected);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, calls.back().second);
    EXPECT_EQ(rom_wire::u32_at(port.packets[4].data, 12), FLASH_OFFSET);
    const std::vector<std::string> actions = port.actions();
    EXPECT_EQ(std::vector<std::string>(actions.end() - 5, actions.end()),
              (std::vector<std::string>{"dtr off", "rts on", "sleep 200 ms", "rts off", "close"}));
}

TEST(FlashFirmware, LetsACancelOutAfterClosingThePort) {
    TempDir dir;
    const std::string image = merged_image(70'000);
    ScriptedPort port;
    answer_everything(port, foundation::md5_hex(image));
    EXPECT_THROW(flash_firmware("/dev/ttyACM0", dir.write("dunt-1.bin", image),
                                foundation::JobControl(std::stop_token(), [](auto, auto, auto) { throw Cancelled(); }),
                                opener_of(port), port.clock),
                 Cancelled);
    EXPECT_EQ(port.actions().back(), "close");
}

// ---- end to end on a pseudo-terminal, against the fake ROM loader ----

TEST(FlashFirmwareOnAPty, WritesAndVerifiesAMergedImage) {
    TempDir dir;
    const std::string image = merged_image(1'572'864);
    const std::filesystem::path path = dir.write("dunt-1.5.bin", image);
    FakeRomPeer peer;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    flash_firmware(peer.device(), path, recording(calls));
    EXPECT_TRUE(peer.faults().empty()) << ::testing::PrintToString(peer.faults());
    EXPECT_TRUE(peer.stream_finished());
    EXPECT_TRUE(peer.flash(0, image.size()) == image);
    EXPECT_EQ(peer.flash(static_cast<std::uint32_t>(image.size()), 16), std::string(16, '\xFF'));
    ASSERT_EQ(static_cast<int>(calls.size()), peer.data_packets());
    EXPECT_EQ(calls.back().first, calls.back().second);
}

TEST(FlashFirmwareOnAPty, ReportsACorruptedFlashAndALoaderThatStopsMidStream) {
    TempDir dir;
    const std::string image = merged_image(200'000, 5);
    const std::filesystem::path path = dir.write("dunt-2.bin", image);

    FakeRomPeer corrupting({.corrupt_flash_at = 0x9000});
    std::string corrupted = image;
    corrupted[0x9000] = static_cast<char>(~corrupted[0x9000]);
    EXPECT_EQ(message_of<FlashError>([&] { flash_firmware(corrupting.device(), path); }),
              "Verification failed: flash MD5 " + foundation::md5_hex(corrupted) + " != image MD5 " +
                  foundation::md5_hex(image) + ".");
    const std::vector<unsigned> ops = corrupting.received_ops();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x12u), 0);

    FakeRomPeer stopping({.stop_after_data_packets = 3});
    EXPECT_EQ(message_of<FlashError>([&] { flash_firmware(stopping.device(), path); }),
              "Timeout waiting for bootloader response (command 0x11).");
    EXPECT_EQ(stopping.data_packets(), 3);
}

// ---- the command line ----

struct MainRun {
    int status = -1;
    std::string out, err;
    std::vector<std::string> calls;
};

// _main over fakes: the image finder gives `shipped`, the port finder `port`, and the job calls
// the progress with `reports` and then throws a FlashError with `refusal` unless it is none.
MainRun run_main(const std::vector<std::string>& argv, std::optional<std::filesystem::path> shipped,
                 std::optional<std::string> port, std::optional<std::string> refusal = std::nullopt,
                 std::vector<std::pair<std::uint64_t, std::uint64_t>> reports = {}) {
    MainRun run;
    MainDeps deps;
    deps.find_firmware = [&] {
        run.calls.push_back("find_firmware");
        return shipped;
    };
    deps.find_bootloader_port = [&] {
        run.calls.push_back("find_bootloader_port");
        return port;
    };
    deps.flash_firmware = [&](const std::string& com_port, const std::filesystem::path& image,
                              const foundation::JobControl& control) {
        run.calls.push_back("flash " + com_port + " " + image.string());
        for (const auto& [done, total] : reports)
            control.progress(FLASH_STAGE, static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
        if (refusal) throw FlashError(*refusal);
    };
    const tarkel::testing::ConsoleCapture console;
    run.status = _main(argv, deps);
    run.out = console.out();
    run.err = console.err();
    return run;
}

TEST(FlasherMain, SaysWhatIsMissingWithStatusTwo) {
    const MainRun no_image = run_main({}, std::nullopt, "/dev/ttyACM0");
    EXPECT_EQ(no_image.status, 2);
    EXPECT_EQ(no_image.err, "No assets/firmware/dunt-*.bin found and no image given.\n");
    EXPECT_EQ(no_image.out, "");
    EXPECT_EQ(no_image.calls, std::vector<std::string>{"find_firmware"});

    const MainRun no_port = run_main({"dunt-1.bin"}, std::nullopt, std::nullopt);
    EXPECT_EQ(no_port.status, 2);
    EXPECT_EQ(
        no_port.err,
        "No Dunt bootloader found. Hold the \"+\" (volume up) button while plugging the device in, then retry.\n");
    EXPECT_EQ(no_port.out, "");
    EXPECT_EQ(no_port.calls, std::vector<std::string>{"find_bootloader_port"});
}

TEST(FlasherMain, DrawsTheProgressLineAndReportsSuccess) {
    const MainRun run = run_main({}, "/opt/app/assets/firmware/dunt-1.4.bin", "/dev/ttyACM0", std::nullopt,
                                 {{300, 900}, {899, 900}, {900, 900}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "Flashing dunt-1.4.bin on /dev/ttyACM0\u2026\n"
              "\r  300/900 bytes (33%)\r  899/900 bytes (99%)\r  900/900 bytes (100%)\n"
              "Flashing successful \u2014 unplug the Dunt and plug it back in.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.calls, (std::vector<std::string>{"find_firmware", "find_bootloader_port",
                                                   "flash /dev/ttyACM0 /opt/app/assets/firmware/dunt-1.4.bin"}));
}

TEST(FlasherMain, TakesTheFirstArgumentAsTheImageAndReportsAFailure) {
    const MainRun run = run_main({"--help", "second"}, "/shipped/dunt-9.bin", "/dev/ttyACM1",
                                 "Firmware image has no ESP image header.");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Flashing --help on /dev/ttyACM1\u2026\n\n");
    EXPECT_EQ(run.err, "FAILED: Firmware image has no ESP image header.\n");
    EXPECT_EQ(run.calls, (std::vector<std::string>{"find_bootloader_port", "flash /dev/ttyACM1 --help"}));
}

TEST(FlasherMain, TheProgramExitsTwoWhenNoImageShips) {
    TempDir scratch;
    const tarkel::testing::ProgramRun run =
        tarkel::testing::run_program(std::string(TARKEL_TEST_BIN_DIR) + "/dunt_flash", {}, {}, scratch.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "No assets/firmware/dunt-*.bin found and no image given.\n");
}

}  // namespace
}  // namespace tarkel::devices::dunt
