// The window's answers to a capture pin that will not open: the trial open behind an Input pick and
// behind the DoA windows' raw-endpoint lookup, the probe cache they share, the move to the pin's
// shared-mode twin with its warning glyph, the DoA capture lookup's host-API pin, and the native
// event hook.
#include "audio/audio_broker.h"
#include "audio/tests/fake_backend.h"
#include "gui/model/capture_lookup.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "kits/tarkel_config.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QTextDocument>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using audio::Os;
using audio::testing::CapturedConsole;
using audio::testing::FakeDeviceTable;
using testing::MainWindowProbe;
using testing::TestSeams;

const std::string GRELLIS = "Microphone (Velmora Grellis)";

// A Windows machine: the Grellis board's WDM-KS pin is a phantom (it fails at start) and its
// WASAPI twin takes 32 and 16 kHz only; a headset whose pin opens; a speaker for the Output list.
FakeDeviceTable windows_machine() {
    FakeDeviceTable table;
    const int wdmks = table.add_host_api("Windows WDM-KS");
    const int wasapi = table.add_host_api("Windows WASAPI");
    table.add_device(GRELLIS, wdmks, 4, 0, {48000.0, 32000.0});  // 0
    table.devices[0].faults.start = true;
    table.add_device(GRELLIS, wasapi, 4, 0, {32000.0, 16000.0});    // 1
    table.add_device("Headset Mic", wdmks, 2, 0);                   // 2
    table.add_device("Headset Mic", wasapi, 2, 0);                  // 3
    table.add_device("Speakers (Realtek(R) Audio)", wasapi, 0, 2);  // 4
    return table;
}

// The Quonn board in raw mode plugged in as well, its pin wedged too, with its twin: 5 and 6.
void plug_quonn(FakeDeviceTable& table) {
    table.add_device("Microphone (Velmora Raw)", 0, 12, 0);
    table.devices.back().faults.start = true;
    table.add_device("Microphone (Velmora Raw)", 1, 12, 0);
}

class CaptureFallbackTest : public ::testing::Test {
protected:
    CaptureFallbackTest() { views::testing::test_application(); }
    ~CaptureFallbackTest() override { kits::set_stable_only(false); }

    void open(Os os, FakeDeviceTable table) {
        seams_.platform_rules = audio::rules_for(os);
        seams_.backend->table = std::move(table);
        window_ = std::make_unique<MainWindow>(seams_.deps());
    }
    MainWindowProbe probe() { return MainWindowProbe(*window_); }
    DevicesSlice& devices() { return probe().devices(); }
    WindowContext& ctx() { return probe().ctx(); }
    RecorderSlice& recorder() { return probe().recorder(); }
    QComboBox& inputs() { return *ctx().ui.input_device_combo; }
    QLabel& glyph() { return *ctx().ui.input_fallback_label; }
    std::size_t input_streams() {
        std::size_t n = 0;
        for (const auto& stream : seams_.backend->streams) n += stream->is_input ? 1 : 0;
        return n;
    }
    // The row of the device at `device_index` and `rate`; -1 when there is none.
    int row_of(int device_index, int rate) {
        for (int i = 0; i < inputs().count(); ++i) {
            const auto row = inputs().itemData(i).value<InputDeviceRow>();
            if (row.device_index == device_index && row.rate == rate) return i;
        }
        return -1;
    }
    std::string input_state() {
        const SelectedInput& c = devices().input();
        return (c.device_idx ? std::to_string(*c.device_idx) : "none") + " @ " + std::to_string(c.rate) + " x" +
               std::to_string(c.channels) + (c.fallback ? " via '" + c.fallback_wasapi_name + "'" : "");
    }
    // What a posted lookup answers; the test owner answers before the call returns.
    static DeviceChoice answer_of(const std::function<void(DevicesSlice::DeviceAnswer)>& ask) {
        std::optional<DeviceChoice> told;
        ask([&](const DeviceChoice& choice) { told = choice; });
        EXPECT_TRUE(told.has_value()) << "answered at once";
        return told.value_or(DeviceChoice{std::nullopt, ""});
    }
    DeviceChoice found(void (DevicesSlice::*lookup)(DevicesSlice::DeviceAnswer)) {
        return answer_of([&](DevicesSlice::DeviceAnswer told) { (devices().*lookup)(std::move(told)); });
    }
    DeviceChoice wkm_or_wasapi(int index, const std::string& name, int want_channels) {
        return answer_of([&](DevicesSlice::DeviceAnswer told) {
            devices()._wkm_or_wasapi(index, name, want_channels, std::move(told));
        });
    }
    static QString tooltip_for(const QString& translated_source, const std::string& twin) {
        QString text = translated_source;
        return Qt::convertFromPlainText(text.replace("{wasapi_name}", QString::fromStdString(twin)));
    }

    TestSeams seams_;
    std::unique_ptr<MainWindow> window_;
};

const QString TOOLTIP_SOURCE = QString::fromUtf8(
    "WDM-KS could not open this device, so it is being captured through WASAPI shared mode via "
    "\"{wasapi_name}\". Audio now passes through the Windows audio engine instead of bypassing it — you must "
    "configure the device manually (sample rate, channel count, and disable enhancements such as Voice Clarity) "
    "for correct operation.");

TEST_F(CaptureFallbackTest, APhantomPinMovesTheInputToItsTwinOncePerPlugCycle) {
    CapturedConsole err;
    open(Os::Windows, windows_machine());
    // The fill chose the Grellis pin at 48 kHz; its trial open failed, so capture went to the twin
    // at the highest rate it takes below 48 kHz. The row and its text stay the pin's.
    ASSERT_EQ(inputs().currentIndex(), row_of(0, 48000));
    EXPECT_EQ(input_state(), "1 @ 32000 x4 via '" + GRELLIS + "'");
    EXPECT_EQ(devices().input_device_name(), inputs().currentText().toStdString());
    EXPECT_EQ(devices().wdmks_probe_ok(), (std::map<std::string, bool>{{GRELLIS, false}}));
    EXPECT_EQ(input_streams(), 1u);
    EXPECT_EQ(err.lines().front(),
              "[input] WDM-KS probe-open failed for idx=0 (4ch @ 48000): AudioDeviceError: Unanticipated host "
              "error [PaErrorCode -9999]");
    EXPECT_FALSE(glyph().isHidden());
    EXPECT_EQ(glyph().toolTip(), tooltip_for(TOOLTIP_SOURCE, GRELLIS));

    // A pin that opens clears the fallback and hides the glyph.
    inputs().setCurrentIndex(row_of(2, 48000));
    EXPECT_EQ(input_state(), "2 @ 48000 x2");
    EXPECT_TRUE(glyph().isHidden());
    EXPECT_EQ(glyph().toolTip(), QString());
    EXPECT_EQ(input_streams(), 2u);

    // Picked again at another rate: the cached answer, no second open of the wedged pin.
    inputs().setCurrentIndex(row_of(0, 32000));
    EXPECT_EQ(input_state(), "1 @ 32000 x4 via '" + GRELLIS + "'");
    inputs().setCurrentIndex(row_of(2, 48000));
    EXPECT_EQ(input_streams(), 2u);

    // The DoA path shares the cache: the wedged Quonn pin is opened once, then its twin is taken
    // straight away.
    plug_quonn(seams_.backend->table);
    err.clear();
    EXPECT_EQ(found(&DevicesSlice::_find_velmora_raw_wkm), (DeviceChoice{6, "Microphone (Velmora Raw)"}));
    EXPECT_EQ(input_streams(), 3u);
    EXPECT_EQ(found(&DevicesSlice::_find_velmora_raw_wkm), (DeviceChoice{6, "Microphone (Velmora Raw)"}));
    EXPECT_EQ(input_streams(), 3u);
    const std::string twin_line =
        "[input] Velmora Raw WDM-KS pin idx=5 won't open (-9996); using WASAPI-shared twin idx=6 ('Microphone "
        "(Velmora Raw)')";
    EXPECT_EQ(err.lines(),
              (std::vector<std::string>{"[input] WDM-KS probe-open failed for idx=5 (12ch @ 48000): AudioDeviceError: "
                                        "Unanticipated host error [PaErrorCode -9999]",
                                        twin_line, twin_line}));

    // A new plug cycle (the rescan empties the cache) trial-opens again.
    testing::SliceAccess::wdmks_probe_ok(devices()).clear();
    inputs().setCurrentIndex(row_of(0, 48000));
    EXPECT_EQ(input_streams(), 4u);
}

TEST_F(CaptureFallbackTest, NoTwinOrNoRateAtOrBelowLeavesThePinWithTheGlyphHidden) {
    FakeDeviceTable table = windows_machine();
    table.devices[1].accepts = {{48000.0, audio::SampleFormat::float32}};  // the twin only above 32 kHz
    open(Os::Windows, table);
    inputs().setCurrentIndex(row_of(0, 32000));
    EXPECT_EQ(input_state(), "0 @ 32000 x4");
    EXPECT_TRUE(glyph().isHidden());

    FakeDeviceTable lonely;
    const int wdmks = lonely.add_host_api("Windows WDM-KS");
    lonely.add_host_api("Windows WASAPI");
    lonely.add_device("Phantom Webcam Mic", wdmks, 2, 0);
    lonely.devices[0].faults.start = true;
    open(Os::Windows, lonely);
    EXPECT_EQ(input_state(), "0 @ 48000 x2");
    EXPECT_TRUE(glyph().isHidden());
    EXPECT_EQ(wkm_or_wasapi(0, "Phantom Webcam Mic", 2), (DeviceChoice{0, "Phantom Webcam Mic"}))
        << "a wedged pin without twin: the pin itself";
}

TEST_F(CaptureFallbackTest, NothingIsOpenedWhileTheBrokerIsOpenOrATakeRecords) {
    open(Os::Windows, windows_machine());
    ASSERT_EQ(input_state(), "1 @ 32000 x4 via '" + GRELLIS + "'");
    testing::SliceAccess::wdmks_probe_ok(devices()).clear();
    const std::size_t before = input_streams();

    // The broker's own stream on the headset pin, then a take; in each, a pick keeps the fallback
    // as it was and the DoA path hands back the pin it was given.
    auto handle = devices().input_broker()->subscribe(
        audio::make_subscriber([](const audio::CaptureBlock&, std::string_view) {}), 2, 2, 48000);
    const std::size_t with_broker = input_streams();
    ASSERT_EQ(with_broker, before + 1);
    inputs().setCurrentIndex(row_of(2, 48000));
    EXPECT_EQ(input_state(), "2 @ 48000 x2 via '" + GRELLIS + "'");
    EXPECT_EQ(wkm_or_wasapi(5, "Microphone (Velmora Raw)", 12), (DeviceChoice{5, "Microphone (Velmora Raw)"}));
    devices().input_broker()->unsubscribe(handle);

    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
    inputs().setCurrentIndex(row_of(0, 48000));
    EXPECT_EQ(wkm_or_wasapi(5, "Microphone (Velmora Raw)", 12), (DeviceChoice{5, "Microphone (Velmora Raw)"}));
    EXPECT_EQ(input_streams(), with_broker);
    EXPECT_TRUE(devices().wdmks_probe_ok().empty()) << "no cache read or write either";
}

TEST_F(CaptureFallbackTest, LinuxAndMacRulesNeverOpenACaptureDeviceToTestIt) {
    for (const Os os : {Os::Linux, Os::macOS}) {
        SCOPED_TRACE(os == Os::Linux ? "Linux" : "macOS");
        FakeDeviceTable table =
            os == Os::Linux ? audio::testing::linux_device_table() : audio::testing::macos_device_table();
        for (auto& device : table.devices) device.faults.start = true;
        seams_.backend->streams.clear();
        open(os, table);
        for (int i = 0; i < inputs().count(); ++i) inputs().setCurrentIndex(i);
        const DeviceChoice raw = found(&DevicesSlice::_find_velmora_raw_wkm);
        ASSERT_TRUE(raw.first.has_value());
        EXPECT_EQ(wkm_or_wasapi(*raw.first, raw.second, 12), raw);
        EXPECT_EQ(input_streams(), 0u);
        EXPECT_FALSE(devices().input().fallback);
    }
}

TEST_F(CaptureFallbackTest, TheTooltipFollowsTheLanguageAndShowsAMarkupNameAsText) {
    const std::string twin = "Microphone (Velmora <b>Grellis</b> & Co)";
    FakeDeviceTable table = windows_machine();
    table.devices[1].info.name = twin;
    open(Os::Windows, table);
    ASSERT_EQ(devices().input().fallback_wasapi_name, twin);
    EXPECT_EQ(glyph().toolTip(), tooltip_for(TOOLTIP_SOURCE, twin));
    EXPECT_TRUE(glyph().toolTip().contains("&lt;b&gt;Grellis&lt;/b&gt;") && glyph().toolTip().contains("&amp;") &&
                !glyph().toolTip().contains("<b>"))
        << glyph().toolTip().toStdString();

    views::testing::MarkingTranslator marking("MainWindow");
    QCoreApplication::installTranslator(&marking);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window_.get(), &change);
    QCoreApplication::removeTranslator(&marking);
    EXPECT_EQ(glyph().toolTip(), tooltip_for(views::testing::MarkingTranslator::mark(TOOLTIP_SOURCE), twin));
}

TEST_F(CaptureFallbackTest, TheGlyphShowsTheWarningIconLeftOfTheInputList) {
    open(Os::Windows, windows_machine());
    window_->show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(glyph().isVisible());
    EXPECT_LT(glyph().mapTo(window_.get(), QPoint(0, 0)).x(), inputs().mapTo(window_.get(), QPoint(0, 0)).x());
    const QImage image = views::testing::grab_png(glyph(), "input_fallback_glyph");
    // The standard warning sign: a filled yellow triangle.
    EXPECT_GT(views::testing::count_pixels(image,
                                           [](QColor c) { return c.red() > 180 && c.green() > 140 && c.blue() < 110; }),
              30);

    inputs().setCurrentIndex(row_of(2, 48000));
    EXPECT_FALSE(glyph().isVisible());
}

TEST_F(CaptureFallbackTest, TheDoaLookupReadsTheHostApiPinAtEveryCall) {
    FakeDeviceTable table;
    const int wdmks = table.add_host_api("Windows WDM-KS");
    const int wasapi = table.add_host_api("Windows WASAPI");
    const int ds = table.add_host_api("Windows DirectSound");
    table.add_device("Corbex Mic", wdmks, 4, 0);
    table.add_device("Corbex Mic", wasapi, 4, 0);
    table.add_device("Corbex Mic", ds, 4, 0);
    open(Os::Windows, table);
    // A provider made for one window, as the DoA window builder hands it over.
    auto provider = [this] {
        return answer_of([this](DevicesSlice::DeviceAnswer told) {
            devices()._find_doa_capture_device(std::string("corbex"), 4, std::move(told));
        });
    };
    CapturedConsole err;
    EXPECT_EQ(provider().first, 0) << "no pin: the raw host API";
    devices()._pin_doa_audio_host_api("Windows WASAPI");
    EXPECT_EQ(provider().first, 1);
    devices()._pin_doa_audio_host_api("windows directsound");  // a later window's pin
    EXPECT_EQ(provider().first, 2);
    EXPECT_EQ(answer_of([this](DevicesSlice::DeviceAnswer told) {
                  devices()._find_doa_capture_device(std::nullopt, 4, std::move(told));
              }),
              (DeviceChoice{std::nullopt, ""}));
}

// The hook as Qt calls it.
class HookedWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::nativeEvent;
};

TEST_F(CaptureFallbackTest, ANonWindowsNativeEventStartsNothingAndGetsTheBaseAnswer) {
    seams_.backend->table = windows_machine();
    HookedWindow window(seams_.deps());
    QTimer& debounce = *MainWindowProbe(window).devices().device_change_timer();
    ASSERT_FALSE(debounce.isActive());
    int event = 0;
    qintptr result = 0;
    EXPECT_FALSE(window.nativeEvent("xcb_generic_event_t", &event, &result));
    EXPECT_FALSE(debounce.isActive());
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace tarkel::gui
