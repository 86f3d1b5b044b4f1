/*
 * Pins down the platform rules for audio devices and cameras by their exact answers. The rules for
 * Windows, macOS and Linux are picked with rules_for(), so a Linux run checks the other two
 * systems as well, and the free functions are compared with the Linux set. Camera listing is fed
 * from a temporary folder tree for Linux and from a callable returning raw entries for macOS, so
 * no camera is needed.
 */
#include "audio/platform_support.h"
#include "audio/tests/fake_backend.h"
#include "foundation/platform.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tarkel::audio {
namespace {

namespace fs = std::filesystem;

TEST(PlatformFlags, ExactlyOneIsSetAndTheLinuxBuildAnswersAsLinux) {
    // Converted to int and summed, so both no flag set and two set at once fail.
    EXPECT_EQ(int(foundation::LINUX) + int(foundation::WINDOWS) + int(foundation::MACOS), 1);
    ASSERT_TRUE(foundation::LINUX) << "these tests run on Linux";
    EXPECT_EQ(foundation::OS_LABEL, "Linux");
    EXPECT_EQ(PREFERRED_OUTPUT_HOSTAPI, "ALSA");
    EXPECT_EQ(RAW_CAPTURE_HOSTAPI, "ALSA");
    const auto blocklist = INPUT_NAME_BLOCKLIST();
    EXPECT_EQ(std::vector<std::string_view>(blocklist.begin(), blocklist.end()),
              (std::vector<std::string_view>{"monitor of ", ".monitor", "loopback"}));
    EXPECT_FALSE(input_excludes_duplex());
    EXPECT_FALSE(supports_phantom_pin_probe());
    EXPECT_TRUE(foundation::supports_dll_plugins());
    EXPECT_FALSE(raw_input_extra_settings().has_value());
    EXPECT_FALSE(supports_camera_vid_pid_match());
    EXPECT_TRUE(camera_usb_ids_by_index().empty());
    EXPECT_TRUE(camera_is_builtin_by_index().empty());
    EXPECT_EQ(opencv_capture_backend(), cv::CAP_V4L2);
}

// Two spellings of x64 and of arm64 collapse into one name. The names outside those pairs come
// back in lower case, as I686 gives i686.
TEST(PlatformArch, MachineNamesMapToTheUpdateQueryNames) {
    struct Row {
        const char* machine;
        const char* arch;
    };
    for (const Row& row : {Row{"AMD64", "x64"}, Row{"x86_64", "x64"}, Row{"aarch64", "arm64"}, Row{"ARM64", "arm64"},
                           Row{"riscv64", "riscv64"}, Row{"I686", "i686"}, Row{"", ""}}) {
        SCOPED_TRACE(row.machine);
        EXPECT_EQ(arch_from_machine(row.machine), row.arch);
    }
    EXPECT_FALSE(ARCH().empty());
}

// Both halves have to match: the host API is ALSA after trimming and case folding, and the name
// contains a lower-case "(hw:card,device)" with digits in both places. Text may follow the closing
// parenthesis, as in the hw:10,3 row.
TEST(PlatformRawCapture, LinuxRawDevicesAreAlsaHwNodes) {
    struct Row {
        const char* what;
        std::optional<std::string_view> name;
        std::optional<std::string_view> hostapi;
        bool raw;
    };
    const Row rows[] = {
        {"host API trimmed and case-folded", "USB Audio: - (hw:1,0)", "  alsa ", true},
        {"plug layer: default", "default", "ALSA", false},
        {"plug layer: pulse", "pulse", "ALSA", false},
        {"plug layer: sysdefault", "sysdefault", "ALSA", false},
        {"multi-digit card and device", "Quonn (hw:10,3) extra", "ALSA", true},
        {"pattern is case-sensitive", "Card (HW:1,0)", "ALSA", false},
        {"device number required", "Card (hw:1)", "ALSA", false},
        {"plughw is not hw", "Card (plughw:1,0)", "ALSA", false},
        {"another host API", "Card (hw:0,0)", "JACK Audio Connection Kit", false},
        {"absent host API", "Card (hw:0,0)", std::nullopt, false},
        {"absent name", std::nullopt, "ALSA", false},
        {"Windows names mean nothing here", "Mic (WDM)", "Windows WDM-KS", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(is_raw_capture_device(row.name, row.hostapi), row.raw);
    }
}

TEST(PlatformRules, EachSystemHoldsItsOwnHostApisListsAndSwitches) {
    using List = std::vector<std::string_view>;
    struct Row {
        Os os;
        std::string_view raw_hostapi;
        std::string_view output_hostapi;
        List blocklist;
        bool excludes_duplex;
        bool phantom_pin_probe;
        bool extra_settings;
    };
    const Row rows[] = {
        {Os::Linux, "ALSA", "ALSA", {"monitor of ", ".monitor", "loopback"}, false, false, false},
        {Os::Windows,
         "Windows WDM-KS",
         "Windows WASAPI",
         {"stereo mix", "loopback", "what u hear", "what you hear", "wave out", "output"},
         true,
         true,
         false},
        {Os::macOS,
         "Core Audio",
         "Core Audio",
         {"blackhole", "soundflower", "loopback audio", "ishowu", "multi-output"},
         false,
         false,
         true},
    };
    for (const Row& row : rows) {
        const PlatformRules rules = rules_for(row.os);
        SCOPED_TRACE(std::string(rules.raw_capture_hostapi));
        EXPECT_EQ(rules.os, row.os);
        EXPECT_EQ(rules.raw_capture_hostapi, row.raw_hostapi);
        EXPECT_EQ(rules.preferred_output_hostapi, row.output_hostapi);
        EXPECT_EQ(List(rules.input_name_blocklist.begin(), rules.input_name_blocklist.end()), row.blocklist);
        EXPECT_EQ(rules.input_excludes_duplex, row.excludes_duplex);
        EXPECT_EQ(rules.supports_phantom_pin_probe, row.phantom_pin_probe);
        // Fatal on a mismatch, because the block below dereferences the optional.
        ASSERT_EQ(rules.raw_input_extra_settings.has_value(), row.extra_settings);
        if (row.extra_settings) {
            EXPECT_TRUE(rules.raw_input_extra_settings->change_device_parameters);
            EXPECT_TRUE(rules.raw_input_extra_settings->fail_if_conversion_required);
        }
    }
    // The build's own rules are the ones the free functions answer from.
    const PlatformRules here = current_rules();
    EXPECT_EQ(here.os, Os::Linux);
    EXPECT_EQ(here.raw_capture_hostapi, RAW_CAPTURE_HOSTAPI);
    // Compares addresses, not text: both views have to look at the same storage, so a second list
    // with equal entries would fail.
    EXPECT_EQ(here.input_name_blocklist.data(), INPUT_NAME_BLOCKLIST().data());
}

// On Windows and macOS the host API alone decides and the device name is ignored; Linux asks for
// the hw node in the name as well. A pair that is raw on Linux, "Card (hw:0,0)" with ALSA, is not
// raw under the Windows rules.
TEST(PlatformRules, RawCaptureIsTheHostApiOnWindowsAndMacosAndAHardwareNodeOnLinuxToo) {
    struct Row {
        Os os;
        std::string_view name;
        std::optional<std::string_view> hostapi;
        bool raw;
    };
    const Row rows[] = {
        {Os::Windows, "Microphone (Velmora Raw)", "Windows WDM-KS", true},
        {Os::Windows, "Microphone (Velmora Raw)", " windows wdm-ks\t", true},
        {Os::Windows, "Microphone (Velmora Raw)", "Windows WASAPI", false},
        {Os::Windows, "Card (hw:0,0)", "ALSA", false},
        {Os::Windows, "Microphone", std::nullopt, false},
        {Os::macOS, "MacBook Pro Microphone", "Core Audio", true},
        {Os::macOS, "Velmora Raw", "CORE AUDIO", true},
        {Os::macOS, "Velmora Raw", "Windows WDM-KS", false},
        {Os::Linux, "Velmora Raw: USB Audio (hw:2,0)", "ALSA", true},
        {Os::Linux, "Velmora Raw", "ALSA", false},
        {Os::Linux, "Velmora Raw (hw:2,0)", "Core Audio", false},
        // Unicode white space around a host-API name is white space too.
        {Os::Linux, "Card (hw:1,0)", "\u00a0ALSA\u2003", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " on " + std::string(row.hostapi.value_or("none")));
        EXPECT_EQ(rules_for(row.os).is_raw_capture_device(row.name, row.hostapi), row.raw);
    }
}

// Trimming takes ideographic and no-break spaces along with ASCII blanks. Folded text can be
// longer than its source: U+0130 takes two bytes in UTF-8 and its lowered form three, so a buffer
// sized from the input would be too short.
TEST(PlatformRules, NamesFoldWithUnicodeWhiteSpaceAndCaseMapping) {
    EXPECT_EQ(folded_name("  ALSA \t"), "alsa");
    EXPECT_EQ(folded_name("\u3000Headset (G\u00c4RTNER)\u00a0"), "headset (g\u00e4rtner)");
    EXPECT_EQ(folded_name("\u0130"), "i\u0307");  // one capital, two code points lowered
    EXPECT_EQ(folded_name(""), "");
}

// The model id is tried first, the unique id is the fallback. Of a unique id with 0x and 16 hex
// digits the last eight count: 0x141000000c4564ab ends in 0c45 and 64ab, which are 3141 and 25771.
// A seventeenth digit makes it unusable.
TEST(PlatformCameras, UsbIdsFromModelOrUniqueId) {
    using Ids = std::optional<std::pair<int, int>>;
    struct Row {
        const char* what;
        const char* model_id;
        const char* unique_id;
        Ids ids;
    };
    const Row rows[] = {
        {"UVC model id in decimal", "VendorID_3141 ProductID_25771", "", Ids({3141, 25771})},
        {"Apple model id in hexadecimal", "Apple Camera VendorID_0x106B ProductID_0x1570", "", Ids({4203, 5488})},
        {"upper-case X does not match", "VendorID_0X106B ProductID_0X1570", "", std::nullopt},
        {"parts need white space between", "VendorID_3141ProductID_25771", "", std::nullopt},
        {"leading zero is malformed, unique id decides", "VendorID_03141 ProductID_25771", "0x141000000c4564ab",
         Ids({3141, 25771})},
        {"unique id with blanks around", "UVC Camera", "  0x141000000c4564ab ", Ids({3141, 25771})},
        {"unique id with a further digit", "", "0x141000000c4564ab0", std::nullopt},
        {"unique id with upper-case X", "", "0X141000000c4564ab", std::nullopt},
        {"neither usable", "iPhone", "ABCD-1234", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(_parse_usb_ids(row.model_id, row.unique_id), row.ids);
    }
    // Each id is written in upper-case hex padded to four digits: 3141 is 0x0C45. Four is a
    // minimum width, so 0x12345 keeps its five digits instead of being cut.
    EXPECT_EQ(_usb_id_text(3141, 25771), "VID_0C45&PID_64AB");
    EXPECT_EQ(_usb_id_text(4203, 5488), "VID_106B&PID_1570");
    EXPECT_EQ(_usb_id_text(5, 5), "VID_0005&PID_0005");
    EXPECT_EQ(_usb_id_text(0x12345, 1), "VID_12345&PID_0001");
}

// Builds a small folder tree shaped like the one _camera_names_in() reads: one directory per node,
// with the camera's name in a file called `name`.
class Video4LinuxTree : public ::testing::Test {
protected:
    // A test may take the folder's permissions away; give them back so the folder can go.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, ignored);
    }
    // Without a name the directory is still created but has no `name` file, which is how a test
    // gets an unreadable name.
    void node(const std::string& entry, const std::optional<std::string>& name) {
        fs::create_directories(root / entry);
        // Binary mode stores the bytes as given, and the temporary stream closes at the end of the
        // statement, so the file is complete when it is read.
        if (name) std::ofstream(root / entry / "name", std::ios::binary) << *name;
    }
    tarkel::testing::TempDir dir;
    // Has to follow `dir`, since members are initialised in declaration order and this one calls
    // dir.path().
    fs::path root = dir.path();
};

// The keys are integers, so 10 sorts after 5, where text order would put video10 before video3.
// The line end after a name is removed.
TEST_F(Video4LinuxTree, NamesAreKeyedByNodeNumber) {
    node("video0", "USB Camera: USB Camera\n");
    node("video1", "USB Camera: USB Camera\n");  // the UVC metadata node is listed too
    node("video10", "Second\n");
    node("video3", "\n");          // empty name: the node's own name
    node("video4", std::nullopt);  // unreadable name: left out
    node("videox", "not a node\n");
    node("vbi0", "not video\n");
    // 0xff can never occur in UTF-8; the reader turns it into U+FFFD, the three bytes EF BF BD
    // expected below, and keeps the rest of the name.
    node("video5", std::string("Bad \xff byte"));
    const auto names = _camera_names_in(root);
    const std::map<int, std::string> expected = {{0, "USB Camera: USB Camera"},
                                                 {1, "USB Camera: USB Camera"},
                                                 {3, "video3"},
                                                 {5, "Bad \xEF\xBF\xBD byte"},
                                                 {10, "Second"}};
    EXPECT_EQ(names, expected);
}

TEST_F(Video4LinuxTree, MissingDirectoryGivesNoNames) { EXPECT_TRUE(_camera_names_in(root / "absent").empty()); }

// Cameras are sorted by unique id in byte order: empty, digits, upper case, lower case. The two
// entries sharing an id keep the order they were listed in. Numbering follows the sort, and a
// missing name is filled from the number, so the first becomes Camera 0.
TEST(PlatformMacCameras, OrderNumberAndClassifyWithoutThePlatform) {
    const std::vector<RawCameraEntry> raw = {
        {"FaceTime HD Camera", "0x8020000005ac8514", "Apple Camera VendorID_0x05AC ProductID_0x8514"},
        {"USB Cam", "0x1410000003141234", "UVC Camera VendorID_3141 ProductID_25771"},
        {"", "", ""},                           // empty unique id sorts first
        {"Phone", "A-phone-id", "iPhone15,2"},  // upper-case letters sort before lower
        {"Muxed twin", "0x1410000003141234", "UVC Camera VendorID_3141 ProductID_25771"},
        {"Studio", "a-lower", "Studio Display"},
        {"Apple by vid", "b-other", "VendorID_4203 ProductID_1"},
    };
    const auto cameras = _macos_cameras_from([&] { return raw; });
    ASSERT_EQ(cameras.size(), raw.size());
    const std::vector<std::string> order = {"Camera 0", "USB Cam", "Muxed twin",  "FaceTime HD Camera",
                                            "Phone",    "Studio",  "Apple by vid"};
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cameras[i].index, static_cast<int>(i));
        EXPECT_EQ(cameras[i].name, order[i]);
        EXPECT_EQ(cameras[i].vid.has_value(), cameras[i].pid.has_value());
    }
    // Both ids are usable here and the model id wins: the unique id ends in 03141234, which would
    // have given 788 and 4660.
    EXPECT_EQ(cameras[1].vid, 3141);
    EXPECT_EQ(cameras[1].pid, 25771);
    EXPECT_FALSE(cameras[1].builtin);
    EXPECT_TRUE(cameras[3].builtin) << "Apple vendor id";
    EXPECT_FALSE(cameras[4].vid.has_value());
    EXPECT_FALSE(cameras[4].builtin);
    EXPECT_TRUE(cameras[6].builtin) << "vendor id 4203";
    EXPECT_FALSE(cameras[0].builtin) << "the built-in test sees the empty raw name";

    // Neither id of the first entry yields a vendor id, so its name is searched for FaceTime
    // regardless of case. Sorting by x and y keeps the listed order.
    const auto facetime = _macos_cameras_from([] {
        return std::vector<RawCameraEntry>{{"My FACETIME cam", "x", ""}, {"Other", "y", "VendorID_3141 ProductID_1"}};
    });
    EXPECT_TRUE(facetime[0].builtin) << "the name decides when there is no vendor id";
    EXPECT_FALSE(facetime[1].builtin);
}

// The exception is caught inside the call and logged with its type, without the std:: prefix, and
// its message. The lambda only throws, so its return type is written out; deduction would give
// void, which cannot supply the entries.
TEST(PlatformMacCameras, AFailedListingIsOneLineAndNoCameras) {
    testing::CapturedConsole err;
    const auto cameras =
        _macos_cameras_from([]() -> std::vector<RawCameraEntry> { throw std::runtime_error("cannot load libobjc"); });
    EXPECT_TRUE(cameras.empty());
    EXPECT_EQ(err.text(), "[camera] AVFoundation enumerate failed: runtime_error: cannot load libobjc\n");
}

// The silent console separates this from a failed listing, which is empty too but writes a line.
TEST(PlatformMacCameras, OffMacNothingIsListedOrLoaded) {
    testing::CapturedConsole err;
    EXPECT_TRUE(_macos_avfoundation_cameras().empty());
    EXPECT_TRUE(macos_cameras().empty());
    EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace tarkel::audio
