/*
 * Drives a DoaCameraWindow whose audio backend, trackers, clock, device lookups and module checks
 * are fakes, and checks its controls, reports, log lines, life cycle and pixels. WindowUnderTest
 * wires the fakes in: a block given to deliver() goes through the broker and the window's worker
 * to a FakeTracker, which records what it was asked in the shared TrackerLog. The fake clock moves
 * when a test stores a new `now`, so stalls and deadlines are exact, while posted outcomes need
 * the event loop turned by settle() or pump_until. A stall is counted from the last block, so the
 * stall tests deliver one before they move the clock.
 */
#include "views/doa_camera_window.h"

#include "audio/tests/fake_backend.h"
#include "doa/tests/camera_fakes.h"
#include "foundation/parked_workers.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "views/doa_camera_widget.h"
#include "views/tests/doa_camera_window_probe.h"
#include "views/tests/qt_test_support.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using foundation::Object;
using foundation::Value;
using testing::DoaCameraWindowProbe;

// What the fake trackers of one window were asked: each creation with its gate and spec, and
// every call as "<tracker number>:<call>".
// Trackers are made and closed on the GUI thread; hops run on the worker.
struct TrackerLog {
    // One list for the trackers of a window, so it also shows the order between them: "0:close"
    // before "1:hold 0.4" means the old tracker was closed before the new one got its hold.
    std::vector<std::string> calls;
    // One entry per creation that succeeded; a refused one throws before it is added. Its size
    // after the push is the new tracker's number, so created trackers count from 1.
    std::vector<doa::EngineSpec> specs;
    std::vector<bool> vads;
    // Makes set_hold_latency throw before it notes anything, so a refused hold leaves no entry in
    // `calls`.
    bool refuse_hold = false;
    /// Creation fails with this text; none: it succeeds.
    std::optional<std::string> refuse_creation{};
    /// What every hop returns, and whether it throws instead.
    std::vector<doa::DoaTrack> tracks{};
    // Atomic because a test sets it while the worker may be inside process_hop. `tracks` is a
    // plain vector, so fill it before the window starts its worker.
    std::atomic<bool> throw_on_hop{false};
    /// A hop waits while this is set; `hops` counts the hops begun, per tracker number.
    std::atomic<bool> hold_hops{false};
    // Indexed by tracker number with at(), so numbers 0 to 7 fit and a hop of tracker 8 would
    // throw std::out_of_range on the worker. Enlarge it before writing a test that feeds more
    // trackers.
    std::array<std::atomic<int>, 8> hops{};
};

// `open_` is atomic because close() runs on the GUI thread while a hop may be running on the
// worker. After close(), ok() is false and hops return no tracks. Each instance holds a share of
// the log, so a worker that outlives the window still has something valid to count in.
class FakeTracker : public doa::DoaTracker {
public:
    // The id is both the prefix of the noted calls and the slot in `hops`; 0 is used for the
    // tracker that go_live() puts in.
    FakeTracker(std::shared_ptr<TrackerLog> log, int id) : log_(std::move(log)), id_(id) {}
    bool ok() const override { return open_; }
    // Counts the hop, then waits while `hold_hops` is set, then throws or answers. The wait ends
    // after 30 s at the latest, so a test that fails with the flag still set does not hang the
    // worker for good.
    std::vector<doa::DoaTrack> process_hop(const doa::HopView&, double) override {
        // Counted before the wait, so a test can see that a hop has begun while it is still held.
        ++log_->hops.at(static_cast<std::size_t>(id_));
        (void)tarkel::testing::eventually([&] { return !log_->hold_hops.load(); }, std::chrono::seconds(30));
        // The text of this error is what the self-heal test expects to find in the reason for the
        // rebuild.
        if (log_->throw_on_hop.load()) throw std::runtime_error("DoA needs 12 channels, got 4");
        // `open_` is read after the wait, so a hop held while its tracker was closed comes back
        // with no tracks.
        return open_ ? log_->tracks : std::vector<doa::DoaTrack>{};
    }
    void set_vad(bool on) override { note(std::string("vad ") + (on ? "on" : "off")); }
    void set_hold_latency(double latency_s) override {
        // Thrown as DoaEngineError, the type whose name the window's log line must carry.
        if (log_->refuse_hold) throw doa::DoaEngineError("no hold here");
        note("hold " + foundation::format_g(latency_s));
    }
    // Notes each call, so closing a tracker twice would show as two entries; the tests compare the
    // whole list and so require one close per tracker.
    void close() override {
        open_ = false;
        note("close");
    }

private:
    // Appends without a lock, which works because the methods that note run on the GUI thread.
    // process_hop runs on the worker and must not call it; it counts in the atomic `hops` instead.
    void note(const std::string& call) { log_->calls.push_back(std::to_string(id_) + ":" + call); }
    std::shared_ptr<TrackerLog> log_;
    int id_;
    std::atomic<bool> open_{true};
};

// The Velmora Raw board's capture device in the fake table.
constexpr int RAW_DEVICE = 2;

// What a test may vary about the window, with defaults for a working one. Tests fill it with
// designated initializers, which must follow the order of declaration: `.settings` before `.ring`
// before `.ring_allowed`. A new member belongs where the existing uses still compile.
struct Build {
    Value settings{};
    // The answer of the module's ring probe, as opposed to `ring_allowed`, which is the owner's
    // option for the kit. Either one being false keeps the window on the halfsphere search.
    bool ring = true;
    bool hold = true;
    bool ring_allowed = true;
    // With std::nullopt the status line shows the missing calibration from the start, which the
    // start tests use to see that a good start leaves that line alone.
    std::optional<std::filesystem::path> calibration = std::filesystem::path("cal.json");
    std::string kit_label{};
    std::optional<int> input_channels{};
    std::optional<doa::EngineSpec> spec{};
    // False hands the window a null broker, which makes a start fail before the provider is asked.
    bool broker = true;
    std::optional<std::string> camera_vid_pid{};
};

// A window over fake trackers, module probes and the capture broker on the fake audio backend
// (its clock `now`), every report it sends kept in `reports`. The device provider answers from
// `devices` front first (the Velmora Raw board once it is empty); `rescans` counts the rescans.
struct WindowUnderTest {
    // Shared rather than plain because the tracker factory and each FakeTracker keep their own
    // reference.
    std::shared_ptr<TrackerLog> log = std::make_shared<TrackerLog>();
    std::vector<Value> reports;
    // Declared before the broker, which keeps using it: members are destroyed in reverse order, so
    // the broker goes first.
    audio::testing::FakeBackend backend;
    // Read by both the broker and the canvas, so one store moves stall ages and overlay deadlines
    // together. It starts at 100.0, which is why the tests speak of times such as 101.51 and
    // 115.0. Atomic because the readers may be on other threads.
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(100.0);
    audio::InputBroker broker{backend, [now = now] { return now->load(); }};
    // One entry is used up per lookup. An entry whose device is std::nullopt stands for a
    // microphone that is not there.
    std::vector<CaptureDeviceChoice> devices;
    int rescans = 0;
    /// Device lookups asked of the provider.
    std::atomic<int> lookups{0};
    /// Called at each lookup (none: nothing).
    std::function<void()> on_lookup;
    /// While set, the provider keeps each answer in `held` for the test to give later.
    bool hold_answers = false;
    std::vector<DoaCameraWindow::DeviceAnswer> held;
    // Declared last so that it would be destroyed first even without the explicit reset in the
    // destructor: its callbacks capture `this` and reach the members above.
    std::unique_ptr<DoaCameraWindow> window;

    // Makes the application object before the window, as Qt needs one before a widget exists. The
    // seams and options capture `this` or shared state, so the fixture has to stay where it was
    // built.
    explicit WindowUnderTest(const Build& build = {}) {
        testing::test_application();
        backend.table = audio::testing::linux_device_table();
        // Holds back what the build writes to stderr. It ends with the constructor, so a test that
        // checks log text opens its own capture afterwards.
        tarkel::testing::CapturedStderr quiet;
        DoaCameraWindowSeams seams;
        seams.make_tracker = [log = log](bool vad, const doa::EngineSpec& spec) -> std::unique_ptr<doa::DoaTracker> {
            // Checked first, so a refused creation leaves `vads` and `specs` untouched and uses up
            // no number.
            if (log->refuse_creation) throw doa::DoaEngineError(*log->refuse_creation);
            log->vads.push_back(vad);
            log->specs.push_back(spec);
            // The spec has just been pushed, so the first tracker gets 1 and the second 2.
            return std::make_unique<FakeTracker>(log, static_cast<int>(log->specs.size()));
        };
        seams.camera_attached = [](const std::string&) { return true; };
        // The canvas gets the same clock as the broker, which lets a test reach the overlay's
        // deadline without waiting for it.
        seams.canvas_clock = [now = now] { return now->load(); };
        seams.ring_search_available = [ring = build.ring] { return ring; };
        seams.hold_available = [hold = build.hold] { return hold; };
        DoaCameraWindowOptions options;
        options.kit_label = build.kit_label;
        options.engine_spec = build.spec;
        options.input_channels = build.input_channels;
        options.view_settings = build.settings;
        options.ring_allowed = build.ring_allowed;
        options.on_view_change = [this](const Value& record) { reports.push_back(record); };
        options.input_broker = build.broker ? &broker : nullptr;
        options.rescan_callback = [this] { ++rescans; };
        options.camera_vid_pid = build.camera_vid_pid;
        // Answers a lookup in one of three ways: keeps the answer for later while `hold_answers`
        // is set, gives the board when `devices` is empty, or gives the front entry. The lookup is
        // counted before that choice, so held ones count too.
        auto provider = [this](const DoaCameraWindow::DeviceAnswer& answer) {
            ++lookups;
            if (on_lookup) on_lookup();
            // Comes before the queue is looked at, so a held lookup uses up no entry of `devices`.
            if (hold_answers) {
                held.push_back(answer);
                return;
            }
            if (devices.empty()) {
                answer(CaptureDeviceChoice{RAW_DEVICE, "Velmora Raw"});
                return;
            }
            // Taken out and erased before the answer is given, so that a further lookup set off by
            // the answer finds the following entry instead of the same one.
            const CaptureDeviceChoice next = devices.front();
            devices.erase(devices.begin());
            answer(next);
        };
        window = std::make_unique<DoaCameraWindow>(nullptr, provider, build.calibration, std::move(options),
                                                   std::move(seams));
    }
    // Destroys the window while the backend, broker and log still exist, then waits for the
    // workers it left behind, since those may still use them. The minute exceeds the 30 s for
    // which a held hop can last, so a tracker left held still finishes in time. A test may already
    // have reset the window; resetting it again does nothing.
    ~WindowUnderTest() {
        tarkel::testing::CapturedStderr quiet;
        window.reset();
        EXPECT_TRUE(foundation::wait_for_parked_workers(std::chrono::minutes(1)));
    }
    /// The input stream the broker opened.
    [[nodiscard]] audio::testing::FakeStreamRecord& stream() const { return *backend.streams.back(); }
    /// One 128-frame block of the board, every sample `level`.
    void deliver(float level) const { stream().deliver(std::vector<float>(128 * 12, level)); }
    // The probe is a thin reference made anew at each call; one kept past the window's destruction
    // would dangle.
    [[nodiscard]] DoaCameraWindowProbe probe() const { return DoaCameraWindowProbe(*window); }
    [[nodiscard]] doa::CameraCanvasCore& canvas() const { return window->camera_canvas().core(); }
    /// Shows the window and waits for its start's posted outcome.
    void show() const {
        // Showing only begins the start, whose outcome is posted. Without the settle below, a test
        // could look before the window has subscribed.
        window->show();
        probe().settle();
    }
    // Shown, with tracker number 0 running (not counted among the creations).
    void go_live() { probe().set_live(std::make_unique<FakeTracker>(log, 0)); }
};

// Lets a test store just the keys it is about and leave the others to the window's defaults.
Value record(std::initializer_list<std::pair<const char*, Value>> members) {
    Object object;
    for (const auto& [key, value] : members) object.set(key, value);
    return object;
}

// The full record the window sends after a change. Each report carries the five values, not just
// the changed one, so comparing whole records also catches a neighbour that moved by mistake.
Value report(bool vad, int n, bool grid, bool three_d, double hold) {
    return record(
        {{"vad", vad}, {"n_speakers", n}, {"show_grid", grid}, {"three_d", three_d}, {"hold_latency_s", hold}});
}

std::vector<std::string> item_texts(const QComboBox& combo) {
    std::vector<std::string> texts;
    for (int i = 0; i < combo.count(); ++i) texts.push_back(combo.itemText(i).toStdString());
    return texts;
}

// The list when the stored hold is one of these or cannot be used. A stored value between them
// gets its own item, as HoldChoicesKeepAStoredValueInOrder shows.
const std::vector<std::string> SIX_HOLDS{"Off", "0.2 s", "0.3 s", "0.5 s", "0.75 s", "1 s"};

// Pins what a user sees on first use: voice gating on, grid off, one speaker, the halfsphere
// search and no hold. The fake module offers both ring and hold, so the azimuth box and the hold
// list are enabled here.
TEST(DoaCameraWindowBuild, DefaultsWithoutStoredSettings) {
    WindowUnderTest t;
    const DoaCameraWindowProbe p = t.probe();
    EXPECT_TRUE(p.vad_box().isChecked());
    EXPECT_FALSE(p.grid_box().isChecked());
    EXPECT_EQ(p.speakers().currentText(), "1");
    EXPECT_TRUE(p.three_d_box().isChecked());
    EXPECT_FALSE(p.two_d_box().isChecked());
    EXPECT_TRUE(p.two_d_box().isEnabled());
    EXPECT_EQ(item_texts(p.hold()), SIX_HOLDS);
    EXPECT_EQ(p.hold().currentText(), "Off");
    EXPECT_TRUE(p.hold().isEnabled());
    EXPECT_EQ(t.canvas().n_speakers(), 1);
    EXPECT_FALSE(t.canvas().show_grid());
    EXPECT_EQ(t.canvas().grid_mode(), "halfsphere");
    EXPECT_EQ(t.window->size(), QSize(640, 528));
    // Qt adds the system menu to every window with a title bar.
    EXPECT_EQ(t.window->windowFlags() & ~Qt::WindowSystemMenuHint,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                  Qt::WindowMaximizeButtonHint);
    // The field is measured for three negative components with four decimals plus 24 px, so a
    // coordinate with three minus signs is not cut off.
    EXPECT_EQ(
        p.mark_value().width(),
        QFontMetrics(p.mark_value().font()).horizontalAdvance(QStringLiteral("(-0.0000, -0.0000, -0.0000)")) + 24);
    EXPECT_TRUE(p.mark_value().isReadOnly());
    EXPECT_EQ(p.mark_value().placeholderText(), "click the talker");
    EXPECT_EQ(p.mark_hint().toolTip(),
              "<qt>Click a talker in the picture to mark the direction; the coordinate is copied ready to paste into "
              "an Audacity label. Right-click clears the mark.</qt>");
    EXPECT_EQ(p.mark_value().toolTip(), p.mark_hint().toolTip());
}

// Numbers lose their fraction and are then kept within 1 to 3: 2.9 gives 2, 7 gives 3, -4 gives 1.
// Text counts when it is a whole number, so "2" gives 2 but "2.5" falls back to 1 like other
// unreadable values. 1e300 must be limited before it becomes an int, because converting a double
// that does not fit is undefined in C++.
TEST(DoaCameraWindowBuild, StoredSpeakerCountsAreBroughtIntoRange) {
    const struct {
        Value stored;
        int expected;
    } cases[] = {
        {0, 1},
        {7, 3},
        {2.9, 2},
        {"2", 2},
        {-4, 1},
        {Value(), 1},
        {"", 1},
        {"two", 1},
        {"2.5", 1},
        {true, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {1e300, 3},
        {-std::numeric_limits<double>::infinity(), 1},
    };
    for (const auto& c : cases) {
        // A new window per row, because stored settings are read while the window is built.
        WindowUnderTest t(Build{.settings = record({{"n_speakers", c.stored}})});
        EXPECT_EQ(t.probe().n_speakers(), c.expected) << c.stored.literal();
        // The list starts at one speaker, so the index is the count less one.
        EXPECT_EQ(t.probe().speakers().currentIndex(), c.expected - 1) << c.stored.literal();
        EXPECT_EQ(t.canvas().n_speakers(), c.expected) << c.stored.literal();
    }
}

// The ring is used when it is stored, the module has it and the kit allows it; otherwise the
// window shows the halfsphere whatever was stored. The tooltip explains a disabled azimuth box.
// When both reasons apply the ceiling text wins, as rebuilding the module would not help such a
// kit.
TEST(DoaCameraWindowBuild, SearchModeFollowsTheRingsAvailability) {
    const QString module_text =
        "This build of vmblock_tarkels.vmp2 has no azimuth-ring search. Rebuild it with build.bat wasm.";
    const QString ceiling_text =
        "An azimuth-only search scans the horizon of the array, which for an array on the ceiling is the ceiling "
        "itself, so this kit searches azimuth and elevation only.";
    const struct {
        bool ring, ring_allowed, three_d_stored;
        bool three_d, two_d_enabled;
        QString tip;
    } cases[] = {
        {true, true, false, false, true, ""},
        {true, true, true, true, true, ""},
        {false, true, false, true, false, module_text},
        {true, false, false, true, false, ceiling_text},
        {false, false, false, true, false, ceiling_text},
    };
    for (const auto& c : cases) {
        WindowUnderTest t(
            Build{.settings = record({{"three_d", c.three_d_stored}}), .ring = c.ring, .ring_allowed = c.ring_allowed});
        const DoaCameraWindowProbe p = t.probe();
        SCOPED_TRACE(::testing::Message() << c.ring << c.ring_allowed << c.three_d_stored);
        EXPECT_EQ(p.three_d(), c.three_d);
        EXPECT_EQ(p.three_d_box().isChecked(), c.three_d);
        EXPECT_EQ(p.two_d_box().isChecked(), !c.three_d);
        EXPECT_EQ(t.canvas().grid_mode(), c.three_d ? "halfsphere" : "ring");
        EXPECT_EQ(p.two_d_box().isEnabled(), c.two_d_enabled);
        EXPECT_EQ(p.two_d_box().toolTip(), c.tip);
        // What the tracker would be built with has to agree with the boxes and the canvas, which
        // the checks above cover.
        EXPECT_EQ(t.window->_effective_spec()->search_grid, c.three_d ? "halfsphere" : "ring");
    }
}

// A stored hold that is not on offer is kept and sorted in: 0.4 lands between 0.3 and 0.5. One
// that is too long comes down to 1 s, so 5 adds no item. Text and infinity give Off, and so does a
// valid 0.5 when the module has no hold.
TEST(DoaCameraWindowBuild, HoldChoicesKeepAStoredValueInOrder) {
    const QString no_hold = "This build of vmblock_tarkels.vmp2 has no hold. Rebuild it with build.bat wasm.";
    const struct {
        Value stored;
        bool hold;
        std::vector<std::string> items;
        std::string current;
    } cases[] = {
        {0.4, true, {"Off", "0.2 s", "0.3 s", "0.4 s", "0.5 s", "0.75 s", "1 s"}, "0.4 s"},
        {5, true, SIX_HOLDS, "1 s"},
        {"soon", true, SIX_HOLDS, "Off"},
        {std::numeric_limits<double>::infinity(), true, SIX_HOLDS, "Off"},
        {0.75, true, SIX_HOLDS, "0.75 s"},
        {0.5, false, SIX_HOLDS, "Off"},
    };
    for (const auto& c : cases) {
        WindowUnderTest t(Build{.settings = record({{"hold_latency_s", c.stored}}), .hold = c.hold});
        const DoaCameraWindowProbe p = t.probe();
        SCOPED_TRACE(c.stored.literal());
        EXPECT_EQ(item_texts(p.hold()), c.items);
        EXPECT_EQ(p.hold().currentText().toStdString(), c.current);
        // The item data holds the seconds that the handler reads back, so it must match the
        // window's own value and not just look right as text.
        EXPECT_EQ(p.hold().currentData().toDouble(), p.hold_s());
        EXPECT_EQ(p.hold().isEnabled(), c.hold);
        for (QWidget* widget : {static_cast<QWidget*>(&p.hold_label()), static_cast<QWidget*>(&p.hold())}) {
            // Compares two truths: the tooltip is there when the hold is missing and absent when
            // it is available.
            EXPECT_EQ(widget->toolTip() == no_hold, !c.hold);
            EXPECT_EQ(widget->statusTip(), widget->toolTip());
        }
    }
}

// A calibration file whose camera the check refuses (the earlier calibration tool's file for a
// held board) is no calibration: the status line names the file and the reason, and the picture
// shows no grid and no dot, only the arrow at its edge toward the talker.
TEST(DoaCameraWindowBuild, ARefusedCalibrationIsSaidAndDrawsNoDotAndNoGrid) {
    // Declared before the window so that the directory outlives it.
    tarkel::testing::TempDir dir;
    const std::filesystem::path held = doa::testing::write_held_board_calibration(dir / "doa_camera_calibration.json");
    WindowUnderTest t(Build{.settings = record({{"show_grid", true}}), .calibration = held});
    QLabel& status = t.probe().status_label();
    EXPECT_TRUE(status.isVisibleTo(t.window.get()));
    EXPECT_EQ(status.text().toStdString(),
              "The camera calibration doa_camera_calibration.json can't be used: fx is -106982 px, not 220 to 22029 px "
              "for a 1920 x 1080 picture. No dot is drawn until calibrate_camera.sh measures the camera again.");
    // Given a fixed width and the height its wrapped text needs, because the window was not shown
    // and the label may not have been laid out. The grab below then holds the full text.
    status.resize(900, status.heightForWidth(900));
    const QImage line = status.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int red = 0;
    for (int y = 0; y < line.height(); ++y)
        for (int x = 0; x < line.width(); ++x) {
            const QColor c = line.pixelColor(x, y);
            // Adds 1 for each pixel where red clearly dominates; the loose limits also take in
            // part of the softened edges of the letters.
            red += c.red() > 150 && c.green() < 110 && c.blue() < 110;
        }
    EXPECT_GT(red, 100) << "the line in the status colour";

    DoaCameraWidget& canvas = t.window->camera_canvas();
    EXPECT_FALSE(canvas.core().calibrated());
    // One track with direction (0.6, 0.1, 0.8) and energy 1.0, given straight to the canvas with
    // no tracker or worker in between.
    canvas.set_doa({{0.6f, 0.1f, 0.8f, 1.0f}});
    canvas.resize(640, 480);  // the picture unscaled
    // Draws at once instead of waiting for the paint timer, so the pixmap read next already holds
    // the track.
    canvas._tick();
    const QImage picture = canvas.pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(640, 480));
    int grid = 0, green = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // An exact match on the grid's grey. It depends on the picture being unscaled, as
            // scaling would blend the thin lines into other shades and let a grid go unnoticed.
            grid += c == QColor(90, 90, 90);
            green += c.green() > 200 && c.red() < 60 && c.blue() < 60;
        }
    EXPECT_EQ(grid, 0) << "no search grid";
    // Works out the expected arrow from the same direction and picture size, so the checks follow
    // the geometry rather than fixed pixel positions.
    const auto arrow = doa::edge_arrow_points(0.6, 0.1, 0.8, {640, 480});
    ASSERT_TRUE(arrow);
    EXPECT_LT(arrow->tip.x, 40) << "toward the left edge of the mirrored picture";
    // Samples halfway between base and tip, inside the arrow and away from its softened outline.
    const QColor middle = picture.pixelColor((arrow->base.x + arrow->tip.x) / 2, (arrow->base.y + arrow->tip.y) / 2);
    EXPECT_GT(middle.green(), 200) << "the edge arrow";
    // The arrow itself is green, so the count cannot be zero. The limit of 400 pixels, out of
    // 307200 in the picture, leaves room for the arrow and not for a dot as well.
    EXPECT_LT(green, 400) << "an arrow's worth of green, no dot";
}

// Covers what the window derives from its options. An empty kit label becomes "Sound Tracking",
// and an input channel count of 0 falls back to 12 while 8 is kept. The cardioid columns come from
// the spec's input_cols when it has them, otherwise they are 1, 3, 5 and 7.
TEST(DoaCameraWindowBuild, TitleStatusChannelsAndCardioidColumns) {
    doa::EngineSpec camera_feed;
    camera_feed.input_cols = std::vector<int>{0, 1, 2, 3};
    {
        WindowUnderTest t(Build{.calibration = std::nullopt, .input_channels = 8, .spec = camera_feed});
        EXPECT_EQ(t.window->windowTitle(), "DoA — Sound Tracking");
        EXPECT_TRUE(t.probe().status_label().isVisibleTo(t.window.get()));
        EXPECT_EQ(t.probe().status_label().text(),
                  "No camera calibration for this kit yet — run calibrate_camera.sh to measure one.");
        EXPECT_EQ(t.window->input_channels(), 8);
        EXPECT_EQ(t.window->cardioid_cols(), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(t.window->_engine_spec(), camera_feed);
    }
    {
        // Here the calibration path is present, so the status line is hidden although it already
        // holds its opening text.
        WindowUnderTest t(Build{.kit_label = "Wadrel Sound Tracking", .input_channels = 0});
        EXPECT_EQ(t.window->windowTitle(), "DoA — Wadrel Sound Tracking");
        EXPECT_FALSE(t.probe().status_label().isVisibleTo(t.window.get()));
        EXPECT_EQ(t.probe().status_label().text(), "Opening mic…");
        EXPECT_EQ(t.window->input_channels(), 12);
        EXPECT_EQ(t.window->cardioid_cols(), (std::vector<int>{1, 3, 5, 7}));
        EXPECT_EQ(t.window->_engine_spec(), doa::DEFAULT_SPEC);
    }
}

// The five stored values all differ from the defaults, so each control is set to something new
// during the build. If a handler were connected too early, that would show as a report or a
// tracker.
TEST(DoaCameraWindowBuild, BuildingRunsNoHandlerAndMakesNoTracker) {
    WindowUnderTest t(Build{
        .settings = record(
            {{"vad", false}, {"n_speakers", 2}, {"show_grid", true}, {"three_d", false}, {"hold_latency_s", 0.4}})});
    EXPECT_TRUE(t.reports.empty());
    EXPECT_TRUE(t.log->specs.empty());
    EXPECT_EQ(t.probe().engine(), nullptr);
    const DoaCameraWindowProbe p = t.probe();
    EXPECT_FALSE(p.vad_box().isChecked());
    EXPECT_TRUE(p.grid_box().isChecked());
    EXPECT_TRUE(t.canvas().show_grid());
    EXPECT_EQ(t.canvas().n_speakers(), 2);
    EXPECT_EQ(p.hold().currentText(), "0.4 s");
}

// The recorder sees two specs: the one the owner gave, unchanged, and the one in force, where the
// window's search mode and hold replace the spec's own. With 0.9 in the spec and 0.3 stored, the
// effective hold is 0.3.
TEST(DoaCameraWindowBuild, TheRecordersSideSeesCanvasKitAndSpecs) {
    doa::EngineSpec spec;
    spec.input_gain = 4.0;
    spec.hold_latency_s = 0.9;
    WindowUnderTest t(Build{.settings = record({{"three_d", false}, {"hold_latency_s", 0.3}}), .spec = spec});
    // The cast goes through the interface, so the checks below call what a recorder calls and not
    // the window's own overloads.
    auto* seam = dynamic_cast<doa::DoaCaptureWindow*>(t.window.get());
    ASSERT_NE(seam, nullptr);
    EXPECT_EQ(seam->canvas(), static_cast<doa::DoaCaptureCanvas*>(&t.window->camera_canvas()));
    EXPECT_EQ(seam->kit(), "Sound Tracking");
    EXPECT_EQ(seam->_engine_spec(), spec);
    doa::EngineSpec expected = doa::spec_for_search_mode(spec, false);
    expected.hold_latency_s = 0.3;
    EXPECT_EQ(seam->_effective_spec(), expected);
}

// ---- the controls ----

TEST(DoaCameraWindowControls, EachControlChangesItsTargetsAndReportsOnce) {
    // The changes add up on one window: each expected report repeats the values set before it, so
    // a control that put a neighbour back would fail the next comparison. Tracker 0 is put in by
    // hand, hence the "0:" in the calls.
    WindowUnderTest t;
    t.go_live();
    const DoaCameraWindowProbe p = t.probe();

    p.vad_box().click();
    EXPECT_FALSE(p.vad());
    EXPECT_EQ(t.log->calls, std::vector<std::string>{"0:vad off"});
    ASSERT_EQ(t.reports.size(), 1u);
    EXPECT_EQ(t.reports.back(), report(false, 1, false, true, 0.0));

    p.grid_box().click();
    EXPECT_TRUE(t.canvas().show_grid());
    ASSERT_EQ(t.reports.size(), 2u);
    EXPECT_EQ(t.reports.back(), report(false, 1, true, true, 0.0));

    p.speakers().setCurrentIndex(2);
    EXPECT_EQ(t.canvas().n_speakers(), 3);
    ASSERT_EQ(t.reports.size(), 3u);
    EXPECT_EQ(t.reports.back(), report(false, 3, true, true, 0.0));

    // Index 4 of the six choices is 0.75 s. The running tracker gets the value directly, without
    // being made anew.
    p.hold().setCurrentIndex(4);
    EXPECT_EQ(t.log->calls.back(), "0:hold 0.75");
    ASSERT_EQ(t.reports.size(), 4u);
    EXPECT_EQ(t.reports.back(), report(false, 3, true, true, 0.75));
    EXPECT_TRUE(t.log->specs.empty()) << "no control but the search mode rebuilds";
}

// Puts item data into the lists that the window would not offer, to check the handlers' own
// limits. Speakers: 5 gives 3, 0 gives 1, no value gives 1. Hold: 1.5 gives 1.0, not-a-number and
// no value give 0.0, and 0.5 gives 0.0 when the module has no hold.
TEST(DoaCameraWindowControls, ItemDataIsClampedAsTheTrackerRunsIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QVariant speakers_data;
        int speakers;
        QVariant hold_data;
        bool hold_available;
        double hold;
    } cases[] = {
        {5, 3, 1.5, true, 1.0},
        {0, 1, nan, true, 0.0},
        {QVariant(), 1, QVariant(), true, 0.0},
        {2, 2, 0.5, false, 0.0},
    };
    for (const auto& c : cases) {
        WindowUnderTest t(Build{.hold = c.hold_available});
        const DoaCameraWindowProbe p = t.probe();
        // Changes an item that is not the current one, so that selecting it afterwards is a real
        // index change and runs the handler.
        p.speakers().setItemData(1, c.speakers_data);
        p.speakers().setCurrentIndex(1);
        EXPECT_EQ(p.n_speakers(), c.speakers);
        EXPECT_EQ(t.canvas().n_speakers(), c.speakers);
        p.hold().setItemData(2, c.hold_data);
        p.hold().setCurrentIndex(2);
        EXPECT_EQ(p.hold_s(), c.hold);
        // Two even when the limited value equals the one before, as with 0 speakers becoming the
        // initial 1: a report follows each selection, not each new value.
        ASSERT_EQ(t.reports.size(), 2u);
        EXPECT_EQ(*t.reports.back().get("hold_latency_s"), Value(c.hold));
    }
}

// An error from the tracker or the owner's callback must not undo what the user chose. It becomes
// one log line with the error's type and text, and the control, the stored value and the canvas
// keep the change.
TEST(DoaCameraWindowControls, FailuresOfTheHoldSetterAndTheOwnerAreLoggedAndTheChangeStays) {
    WindowUnderTest t;
    t.go_live();
    t.log->refuse_hold = true;
    {
        tarkel::testing::CapturedStderr err;
        // Index 3 is 0.5 s. The tracker throws on it, yet the window keeps 0.5 and still sends its
        // report.
        t.probe().hold().setCurrentIndex(3);
        EXPECT_EQ(err.text(), "[doa-cam] couldn't set the hold: DoaEngineError: no hold here\n");
    }
    EXPECT_EQ(t.probe().hold_s(), 0.5);
    ASSERT_EQ(t.reports.size(), 1u);

    // Built by hand because the fixture's callback records reports and does not throw. Its
    // provider answers with an empty choice, meaning no device.
    DoaCameraWindowOptions options;
    options.on_view_change = [](const Value&) { throw std::runtime_error("settings file is read-only"); };
    DoaCameraWindowSeams seams;
    seams.ring_search_available = [] { return true; };
    seams.hold_available = [] { return true; };
    tarkel::testing::CapturedStderr err;
    DoaCameraWindow window(
        nullptr, [](const DoaCameraWindow::DeviceAnswer& answer) { answer({}); }, std::nullopt, options, seams);
    DoaCameraWindowProbe(window).grid_box().click();
    EXPECT_EQ(err.text(), "[doa-cam] view-change callback failed: runtime_error: settings file is read-only\n");
    EXPECT_TRUE(window.camera_canvas().core().show_grid());
}

// While showing, a new search mode closes the tracker and makes another, as the grid is fixed in
// the spec a tracker is created with. While not showing, only the canvas and the stored mode
// change, and the next start uses them.
TEST(DoaCameraWindowControls, SearchModeRebuildsOnlyWhileShowing) {
    {
        WindowUnderTest t;
        t.go_live();
        tarkel::testing::CapturedStderr err;
        t.probe().two_d_box().click();
        // rfind with position 0 equal to 0 means "begins with", so lines that the restart logs
        // afterwards do not matter.
        EXPECT_EQ(err.text().rfind("[doa-cam] search grid -> horizon ring (Azimuth)\n", 0), 0u) << err.text();
        EXPECT_EQ(t.canvas().grid_mode(), "ring");
        ASSERT_EQ(t.log->specs.size(), 1u) << "one rebuild";
        EXPECT_EQ(t.log->specs[0].search_grid, "ring");
        EXPECT_EQ(t.log->calls, std::vector<std::string>{"0:close"});
        EXPECT_TRUE(t.probe().engine()->ok());
        ASSERT_EQ(t.reports.size(), 1u);
        EXPECT_EQ(t.reports[0], report(true, 1, false, false, 0.0));
    }
    {
        WindowUnderTest t;
        tarkel::testing::CapturedStderr err;
        t.probe().two_d_box().click();
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(t.canvas().grid_mode(), "ring");
        EXPECT_TRUE(t.log->specs.empty());
        ASSERT_EQ(t.reports.size(), 1u);
        EXPECT_EQ(t.reports[0], report(true, 1, false, false, 0.0));
        // The mode already in force: a report, nothing restarted.
        emit t.probe().three_d_box().toggled(false);
        EXPECT_EQ(t.reports.size(), 2u);
        EXPECT_TRUE(t.log->specs.empty());
    }
}

// The handler checks the ring's availability itself and does not rely on the box being disabled.
// It puts both boxes back, and as nothing changed, the owner hears nothing.
TEST(DoaCameraWindowControls, ARefusedRingRequestChangesNothingAndReportsNothing) {
    WindowUnderTest t(Build{.ring = false});
    t.go_live();
    t.probe().two_d_box().setEnabled(true);  // as if the user still reached it
    t.probe().two_d_box().click();
    EXPECT_TRUE(t.probe().three_d_box().isChecked());
    EXPECT_FALSE(t.probe().two_d_box().isChecked());
    EXPECT_TRUE(t.probe().three_d());
    EXPECT_EQ(t.canvas().grid_mode(), "halfsphere");
    EXPECT_TRUE(t.reports.empty());
    EXPECT_TRUE(t.log->specs.empty());
}

// The analysis settings can be read with no tracker running. They are gathered from several
// places: the trim from the canvas, the gain from the spec, the rest from the window's stored view
// settings.
TEST(DoaCameraWindowControls, AnalysisSettingsWithoutATracker) {
    doa::EngineSpec spec;
    spec.input_gain = 6.5;
    WindowUnderTest t(
        Build{.settings = record({{"n_speakers", 2}, {"vad", false}, {"hold_latency_s", 0.2}}), .spec = spec});
    t.window->camera_canvas().set_angle_trim(3.0, -1.5);
    EXPECT_EQ(t.window->current_doa_settings(), record({{"n_speakers", 2},
                                                        {"vad", false},
                                                        {"trim", Value::Array{3.0, -1.5}},
                                                        {"input_gain", 6.5},
                                                        {"hold_latency_s", 0.2},
                                                        {"three_d", true}}));
}

// The coordinate is written with four decimals, so 0.991 becomes 0.9910 and -0.05 becomes -0.0500.
// The same text goes to the field and the clipboard.
TEST(DoaCameraWindowControls, AMarkIsShownCopiedAndClearedByARightClick) {
    WindowUnderTest t;
    const DoaCameraWindowProbe p = t.probe();
    // Puts known text there first, so a coordinate left by something else cannot pass for the
    // copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const doa::Direction mark{0.1234, -0.05, 0.991};
    t.canvas().set_marked_direction(mark);
    // The direction is set on the core and the signal sent by hand, which tests the window's
    // reaction without depending on where a click in the picture lands.
    emit t.window->camera_canvas().markedDirectionChanged(mark);
    EXPECT_EQ(p.mark_value().text(), "(0.1234, -0.0500, 0.9910)");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "(0.1234, -0.0500, 0.9910)");
    EXPECT_EQ(p.mark_copied().text(), "copied");

    QTest::mouseClick(&t.window->camera_canvas(), Qt::RightButton);
    EXPECT_EQ(p.mark_value().text(), "");
    EXPECT_EQ(p.mark_copied().text(), "");
    // A mark is not one of the stored view settings, so the owner is not told.
    EXPECT_TRUE(t.reports.empty());
}

// ---- stored settings adopted in place ----

TEST(DoaCameraWindowViewSettings, ADotCountAloneChangesOnlyTheDotsAndTellsNoOne) {
    // The same limits as for a count stored at build time: 5 gives 3, 0 gives 1, 2.9 gives 2, and
    // a boolean gives 1.
    const struct {
        Value given;
        int expected;
    } cases[] = {{5, 3}, {0, 1}, {2.9, 2}, {"2", 2}, {false, 1}};
    for (const auto& c : cases) {
        // Starts with the voice box off and a hold of 0.3, both away from the defaults, so a
        // partial update that put the missing fields back to defaults would show.
        WindowUnderTest t(Build{.settings = record({{"vad", false}, {"hold_latency_s", 0.3}})});
        t.window->set_view_settings({.n_speakers = c.given});
        const DoaCameraWindowProbe p = t.probe();
        EXPECT_EQ(p.n_speakers(), c.expected) << c.given.literal();
        EXPECT_EQ(p.speakers().currentIndex(), c.expected - 1);
        EXPECT_EQ(t.canvas().n_speakers(), c.expected);
        EXPECT_FALSE(p.vad());
        EXPECT_EQ(p.hold_s(), 0.3);
        EXPECT_TRUE(t.reports.empty());
    }
}

// The order is fixed: the voice setting goes to the running tracker 0, the new mode then replaces
// it with tracker 1, and the new hold goes to tracker 1. Sending the hold first would give it to a
// tracker about to be closed.
TEST(DoaCameraWindowViewSettings, ModeAndHoldTogetherRebuildFirstThenHoldTheNewTracker) {
    WindowUnderTest t(Build{.settings = record({{"hold_latency_s", 0.2}})});
    t.go_live();
    tarkel::testing::CapturedStderr err;
    t.window->set_view_settings({.vad = false, .show_grid = true, .three_d = false, .hold_latency_s = 0.4});
    EXPECT_EQ(err.text().rfind("[doa-cam] search grid -> horizon ring (Azimuth)\n", 0), 0u) << err.text();
    EXPECT_EQ(t.log->calls, (std::vector<std::string>{"0:vad off", "0:close", "1:hold 0.4"}));
    ASSERT_EQ(t.log->specs.size(), 1u);
    EXPECT_EQ(t.log->specs[0].search_grid, "ring");
    // The replacement is made before the new hold is taken, so its spec still says 0.2 and the
    // later call brings it to 0.4.
    EXPECT_EQ(t.log->specs[0].hold_latency_s, 0.2) << "the new tracker starts with the previous hold";
    EXPECT_EQ(t.log->vads, std::vector<bool>{false});
    const DoaCameraWindowProbe p = t.probe();
    EXPECT_TRUE(p.two_d_box().isChecked());
    EXPECT_TRUE(p.grid_box().isChecked());
    EXPECT_FALSE(p.vad_box().isChecked());
    // Unlike at build time, where 0.4 is sorted in between 0.3 and 0.5, a value adopted later goes
    // after the last item.
    EXPECT_EQ(item_texts(p.hold()).back(), "0.4 s") << "appended at the end";
    EXPECT_EQ(p.hold().currentText(), "0.4 s");
    EXPECT_TRUE(t.reports.empty());
}

// Two kinds of unusable settings. A ring or hold the module lacks is dropped without an error. An
// unreadable speaker count throws, while an unreadable hold simply means Off.
TEST(DoaCameraWindowViewSettings, RingRefusedAndUnreadableValues) {
    {
        WindowUnderTest t(Build{.ring = false, .hold = false});
        t.go_live();
        t.window->set_view_settings({.three_d = false, .hold_latency_s = 0.5});
        EXPECT_TRUE(t.probe().three_d_box().isChecked());
        EXPECT_TRUE(t.probe().three_d());
        EXPECT_TRUE(t.log->specs.empty());
        EXPECT_EQ(t.probe().hold_s(), 0.0);
        EXPECT_EQ(t.probe().hold().currentText(), "Off");
    }
    {
        WindowUnderTest t;
        EXPECT_THROW(t.window->set_view_settings({.vad = false, .n_speakers = "many", .show_grid = true}),
                     InvalidViewSettings);
        // The fields are applied one after another and not taken back on an error, so a caller
        // that catches the exception has a window with part of the settings in force.
        EXPECT_FALSE(t.probe().vad()) << "the step before the count took effect";
        EXPECT_FALSE(t.probe().grid_box().isChecked()) << "the steps after it did not";
        t.window->set_view_settings({.hold_latency_s = "later"});
        EXPECT_EQ(t.probe().hold().currentText(), "Off");
        EXPECT_TRUE(t.reports.empty());
    }
}

// ---- pixels ----

// ---- the window's life ----

// VMR_DOA_NO_CAMERA for the scope: no camera is looked for or opened.
class NoCamera : testing::ScopedVariable {
public:
    // Make it before the window: the variable must be set when the window starts its camera, and
    // being declared first it is restored after the window has gone.
    NoCamera() : ScopedVariable("VMR_DOA_NO_CAMERA", "1") {}
};

// The search goes on one character past each match, so overlapping matches would count separately:
// "aa" is found twice in "aaa". The log phrases looked for here do not overlap themselves.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The canvas's newest tracks as its next paint draws them.
doa::CameraCanvasCore::Tracks drawn_tracks(DoaCameraWindow& window) {
    // Ticks by hand, so a caller that polls this does not depend on when the paint timer fires.
    window.camera_canvas()._tick();
    return window.camera_canvas().core().readout_tracks();
}

// Follows one session from end to end: show, first track, minimise, restore, close. Hiding by
// minimising must not be taken for a close, and the second close at the end must not add a second
// summary.
TEST(DoaCameraWindowLife, AShowTracksAMinimiseKeepsItAndACloseReleasesAllWithOneSummary) {
    const NoCamera no_camera;
    WindowUnderTest t;
    // Filled before the show, as the worker reads this vector without a lock once it runs.
    t.log->tracks = {{0.0f, 0.0f, 1.0f, 0.8f}};
    tarkel::testing::CapturedStderr err;
    t.show();
    ASSERT_TRUE(t.probe().has_subscription()) << err.text();
    EXPECT_EQ(t.broker.n_subscribers(), 1u);
    EXPECT_EQ(t.stream().input.channels, 12);
    EXPECT_EQ(t.stream().input.sample_rate, 48000.0);
    EXPECT_NE(err.text().find("[doa-cam] VMR_DOA_NO_CAMERA set -- skipping camera (black canvas + dot only)\n"),
              std::string::npos);
    t.deliver(0.1f);
    ASSERT_TRUE(testing::pump_until([&] { return !drawn_tracks(*t.window).empty(); }));
    EXPECT_EQ(drawn_tracks(*t.window)[0].energy, 0.8f);

    // A minimise stops nothing; the restore starts no second session.
    t.window->showMinimized();
    // Gives the window-state events time to arrive; without it the checks would run before the
    // window could have reacted wrongly.
    testing::pump_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(t.probe().showing());
    EXPECT_EQ(t.broker.n_subscribers(), 1u);
    t.window->showNormal();
    testing::pump_for(std::chrono::milliseconds(10));
    EXPECT_EQ(count_of(err.text(), "showEvent: starting"), 1u);
    EXPECT_TRUE(t.window->camera_canvas().paint_timer()->isActive());

    t.window->close();
    EXPECT_FALSE(t.probe().showing());
    EXPECT_EQ(t.broker.n_subscribers(), 0u);
    // The unsubscribe takes effect at once, but the stream is closed later on the broker's own
    // thread, so this has to be waited for.
    EXPECT_TRUE(testing::pump_until([&] { return !t.broker.is_open(); })) << "the broker's worker closes it";
    EXPECT_EQ(t.probe().engine(), nullptr);
    EXPECT_EQ(t.log->calls, std::vector<std::string>{"1:close"});
    EXPECT_FALSE(t.window->camera_canvas().paint_timer()->isActive());
    t.window->close_programmatically();
    // The summary comes after the worker has ended, so the log is complete only once the parked
    // work is done.
    ASSERT_TRUE(foundation::wait_for_parked_workers(std::chrono::minutes(1)));
    const std::string text = err.text();
    EXPECT_EQ(count_of(text, "[doa-cam] === DOA SESSION SUMMARY ==="), 1u) << text;
    EXPECT_EQ(count_of(text, "[doa-cam:worker] loop exit (stop_flag set)"), 1u);
    EXPECT_LT(text.find("loop exit"), text.find("SESSION SUMMARY")) << "the worker had ended first";
    EXPECT_NE(text.find("VERDICT: OK: dot shown at "), std::string::npos) << text;
}

// The summary belongs to a session. Without a show there was none, so closing must leave the log
// empty.
TEST(DoaCameraWindowLife, AWindowNeverShownWritesNoSummary) {
    WindowUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.window->close_programmatically();
    ASSERT_TRUE(foundation::wait_for_parked_workers(std::chrono::minutes(1)));
    EXPECT_EQ(err.text(), "");
}

TEST(DoaCameraWindowStart, AttemptsRescansAndFailures) {
    // One start and what it must lead to. The tracker is made first, then the device is looked up;
    // if the lookup or the subscription fails, one rescan and a second attempt follow. So an
    // absence listed once is healed by the rescan, while two in a row make the start fail.
    struct Row {
        const char* name;
        // Answers for the lookups in order; once they run out the provider gives the board. An
        // empty list therefore means the board is found at once.
        std::vector<CaptureDeviceChoice> devices;
        bool broker;
        std::optional<std::string> refuse_creation;
        bool other_stream;  // the broker already runs 8 channels for someone else
        bool ok;
        int rescans;
        int lookups_left;  // devices the provider was not asked for
        // Compared as a prefix and only for failed starts, so the "refused format" row need not
        // repeat the broker's own wording.
        const char* status;
    };
    const std::vector<Row> rows{
        {"present", {}, true, {}, false, true, 0, 0, ""},
        {"absent once", {{std::nullopt, ""}}, true, {}, false, true, 1, 0, ""},
        {"absent twice",
         {{std::nullopt, ""}, {std::nullopt, ""}},
         true,
         {},
         false,
         false,
         1,
         0,
         "Mic stream failed: Velmora Raw not detected."},
        {"no broker", {{RAW_DEVICE, ""}}, false, {}, false, false, 0, 1, "Velmora Raw not detected."},
        {"no tracker", {{RAW_DEVICE, ""}}, true, "no module", false, false, 0, 1, "DoA engine init failed: no module"},
        {"refused format", {}, true, {}, true, false, 1, 0, "Mic stream failed: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowUnderTest t(Build{.calibration = std::nullopt, .broker = row.broker});
        const QString calibration_text = t.probe().status_label().text();
        t.devices = row.devices;
        t.log->refuse_creation = row.refuse_creation;
        audio::Subscriber other;
        // The other subscriber holds the stream at 8 channels, so the window's wish for 12 on the
        // same device is refused on both attempts.
        if (row.other_stream)
            other = t.broker.subscribe(audio::make_subscriber([](const audio::CaptureBlock&, std::string_view) {}),
                                       RAW_DEVICE, 8, 48000);
        tarkel::testing::CapturedStderr err;
        EXPECT_EQ(t.probe().start(), row.ok);
        EXPECT_EQ(t.rescans, row.rescans);
        EXPECT_EQ(static_cast<int>(t.devices.size()), row.lookups_left);
        EXPECT_EQ(t.probe().has_subscription(), row.ok);
        EXPECT_EQ(t.probe().engine() != nullptr, row.ok);
        if (row.ok) {
            EXPECT_EQ(t.probe().status_label().text(), calibration_text) << "the calibration line stays";
            EXPECT_NE(err.text().find("[doa-cam] worker thread started (alive=True)\n"), std::string::npos);
        } else {
            EXPECT_TRUE(t.probe().status_label().text().startsWith(QString::fromUtf8(row.status)))
                << t.probe().status_label().text().toStdString();
            // A tracker that was made must be closed again when the start fails, and exactly once
            // although there may have been two attempts. In the row where its creation failed
            // there is none to close.
            EXPECT_EQ(t.log->calls,
                      row.refuse_creation ? std::vector<std::string>{} : std::vector<std::string>{"1:close"});
        }
        if (other) t.broker.unsubscribe(other);
    }
}

// The provider answers later, as the window's device lookup on the audio library's owner does: the
// start waits for it without subscribing, subscribes once it came, and an answer reaching a window
// that is gone is dropped.
TEST(DoaCameraWindowStart, ALookupAnsweredLaterSubscribesThenAndOneForAWindowGoneIsDropped) {
    WindowUnderTest t;
    t.hold_answers = true;
    // Does not settle: the provider keeps the answer, so waiting for the outcome here would only
    // run into the timeout.
    t.probe().start_unsettled();
    ASSERT_EQ(t.held.size(), 1u);
    EXPECT_TRUE(t.probe().start_pending());
    EXPECT_FALSE(t.probe().has_subscription());
    EXPECT_TRUE(t.backend.streams.empty()) << "nothing opens before the device is known";
    t.held.front()({RAW_DEVICE, "Velmora Raw"});
    t.probe().settle();
    EXPECT_TRUE(t.probe().has_subscription());
    EXPECT_EQ(t.backend.streams.size(), 1u);

    WindowUnderTest gone;
    gone.hold_answers = true;
    gone.probe().start_unsettled();
    ASSERT_EQ(gone.held.size(), 1u);
    // A copy taken while the window lives and called after it is destroyed, which is how a slow
    // lookup would end. The answer must notice by itself that its window is gone.
    const DoaCameraWindow::DeviceAnswer late = gone.held.front();
    {
        tarkel::testing::CapturedStderr quiet;
        gone.window.reset();
    }
    late({RAW_DEVICE, "Velmora Raw"});
    EXPECT_TRUE(gone.backend.streams.empty());
}

TEST(DoaCameraWindowStart, AGoodStartAfterAFailedOneGivesTheStatusLineBack) {
    const NoCamera no_camera;
    WindowUnderTest t;
    t.show();
    t.window->hide();
    tarkel::testing::CapturedStderr quiet;
    // isHidden() tells whether the label itself was hidden, whatever its parent does. The window
    // is hidden here, so isVisible() would be false in both cases and prove nothing.
    EXPECT_TRUE(t.probe().status_label().isHidden());
    // Two absences use up both attempts of the first start. The list is then empty, so the second
    // start finds the board.
    t.devices = {{std::nullopt, ""}, {std::nullopt, ""}};
    EXPECT_FALSE(t.probe().start());
    EXPECT_FALSE(t.probe().status_label().isHidden());
    EXPECT_EQ(t.probe().session().diag.snapshot().start_error, "Mic stream failed: Velmora Raw not detected.");
    EXPECT_TRUE(t.probe().start());
    EXPECT_TRUE(t.probe().status_label().isHidden());
    const doa::CameraSessionDiag diag = t.probe().session().diag.snapshot();
    EXPECT_EQ(diag.start_ok, true);
    EXPECT_EQ(diag.start_error, "Mic stream failed: Velmora Raw not detected.") << "kept from the failure";
}

// Walks through the three reasons for a rebuild on one window, so the attempt numbers run on from
// 1/5 to 3/5, and then checks that the budget ends at five.
TEST(DoaCameraWindowSelfHeal, StallLockCapAndADeadWorker) {
    const NoCamera no_camera;
    WindowUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.show();
    t.deliver(0.0f);  // the broker's last callback at 100.0
    const auto heals = [&] { return count_of(err.text(), "[doa-cam] self-heal: "); };

    // The block came at 100.0, so the silence is exactly 1.5 s. The rule asks for more than that,
    // and 1.51 s below is enough; the log rounds it to 1.5.
    t.now->store(101.5);
    t.probe().selfheal_check();
    EXPECT_EQ(heals(), 0u) << "1.5 s is no stall yet";
    t.now->store(101.51);
    t.probe().selfheal_check();
    EXPECT_NE(err.text().find("[doa-cam] self-heal: mic stopped delivering for 1.5s -- re-opening mic stream + "
                              "engine (attempt 1/5)\n"),
              std::string::npos)
        << err.text();
    EXPECT_EQ(t.log->specs.size(), 2u) << "the show's tracker and one new one";
    EXPECT_TRUE(t.probe().has_subscription());

    // A new stream has not called back yet: only the lock rule can act.
    t.probe().session().diag.update(
        [](doa::CameraSessionDiag& d) { d.hops = d.voiced_hops = 900, d.max_e_ever = 0.001; });
    // The energy of 0.001 says the engine has locked before, so many voiced hops are no reason to
    // rebuild. Setting it to 0.0 below is the one change that makes the rule act.
    t.probe().selfheal_check();
    EXPECT_EQ(heals(), 1u);
    t.probe().session().diag.update([](doa::CameraSessionDiag& d) { d.max_e_ever = 0.0; });
    t.probe().selfheal_check();
    EXPECT_NE(err.text().find("self-heal: audio flowing (900 hops) but engine never locked -- re-opening mic stream + "
                              "engine (attempt 2/5)\n"),
              std::string::npos);
    // Without a fresh count the old 900 hops would condemn the new tracker at the very next check.
    EXPECT_EQ(t.probe().session().diag.snapshot().hops, 0) << "the rebuild starts the count again";

    // A worker that died of its tracker's error.
    t.log->throw_on_hop = true;
    t.deliver(0.1f);
    ASSERT_TRUE(testing::pump_until([&] { return err.text().find("UNCAUGHT") != std::string::npos; }));
    // Repeats the check because the worker may still be ending when its error line appears. It
    // cannot run past 3: the rebuild brings a new worker, and nothing is delivered to that one.
    ASSERT_TRUE(testing::pump_until([&] {
        t.probe().selfheal_check();
        return heals() == 3u;
    }));
    EXPECT_NE(err.text().find("self-heal: tracking worker stopped: runtime_error: DoA needs 12 channels, got 4 -- "
                              "re-opening mic stream + engine (attempt 3/5)\n"),
              std::string::npos);
    t.log->throw_on_hop = false;

    // Five at most.
    for (int i = 0; i < 4; ++i) {
        // Each round stalls the current stream anew: a block sets its last callback, then 2 s
        // pass, over the limit of 1.5. Three rebuilds are used up, so the first two rounds make
        // attempts 4 and 5 and the last two do nothing.
        t.deliver(0.0f);
        t.now->store(t.now->load() + 2.0);
        t.probe().selfheal_check();
    }
    EXPECT_EQ(heals(), 5u);
    EXPECT_EQ(t.probe().reheal_count(), 5);
}

// A rebuild whose device is slow to come (its lookup answered late) while the stalled stream
// lives on for another subscriber: no check meanwhile, the window's own among them, starts the
// device again, however long the stream has been silent; once the answer comes, the new path is
// judged on its own.
TEST(DoaCameraWindowSelfHeal, ARebuildWaitingForItsDeviceIsNotStartedAgain) {
    const NoCamera no_camera;
    WindowUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.show();
    // Uses the same device and format, so it shares the stream. After the window lets go, the
    // stream and its old last callback therefore remain, and a check that judged by them would see
    // an ever longer stall.
    const audio::Subscriber other = t.broker.subscribe(
        audio::make_subscriber([](const audio::CaptureBlock&, std::string_view) {}), RAW_DEVICE, 12, 48000);
    t.deliver(0.0f);
    const auto heals = [&] { return count_of(err.text(), "[doa-cam] self-heal: "); };
    t.hold_answers = true;
    t.now->store(t.now->load() + 2.0);
    // Settling would wait for an answer that this test is holding back.
    t.probe().selfheal_check_unsettled();
    ASSERT_EQ(heals(), 1u) << err.text();
    ASSERT_TRUE(t.probe().start_pending());
    for (int i = 0; i < 3; ++i) {
        // Three times 2 s on top of the first 2 s: the old stream has been silent for 8 s while
        // the rebuild waits.
        t.now->store(t.now->load() + 2.0);
        t.probe().selfheal_check_unsettled();
    }
    testing::pump_for(std::chrono::milliseconds(1500));  // the window's own check comes due as well
    EXPECT_EQ(heals(), 1u) << err.text();
    EXPECT_EQ(t.probe().reheal_count(), 1);
    ASSERT_EQ(t.held.size(), 1u) << "the device was asked for once more";

    t.held.front()({RAW_DEVICE, "Velmora Raw"});
    t.probe().settle();
    EXPECT_TRUE(t.probe().has_subscription());
    // Gives the stream a callback at the present time, so the check that follows finds no silence.
    t.deliver(0.0f);
    t.probe().selfheal_check();
    EXPECT_EQ(heals(), 1u) << err.text();
    t.broker.unsubscribe(other);
}

// One second of a quiet room on the board (white noise at -60 dBFS on every column, seeded), in
// 375 blocks of 128 frames with the clock moving on, then the self-heal's check.
void quiet_second(WindowUnderTest& t, std::mt19937& rng) {
    // A deviation of 0.001 of full scale is 20 * log10(0.001) = -60 dBFS. The assertions below
    // leave only this helper when they fail; the calling test goes on.
    std::normal_distribution<float> noise(0.0f, 1e-3f);
    std::vector<float> block(128 * 12);
    for (int b = 0; b < 375; ++b) {
        for (float& v : block) v = noise(rng);
        // Lets the worker catch up before the next block, as the fake delivers far faster than
        // real time and would otherwise pile up a second's worth of blocks on a slow machine.
        ASSERT_TRUE(tarkel::testing::eventually([&] { return t.probe().queued() <= 100; }, std::chrono::seconds(30)));
        // The clock moves before the delivery, so the block is stamped with the new time. 375
        // steps of 128 / 48000 s make exactly one second, and no gap comes near the stall limit.
        t.now->store(t.now->load() + 128.0 / 48000.0);
        t.stream().deliver(block);
    }
    ASSERT_TRUE(testing::pump_until([&] { return t.probe().queued() == 0; }));
    t.probe().selfheal_check();
}

// Silence in the room is not silence of the device. Blocks keep coming, so there is no stall, and
// a tracker that never locks on faint noise is no reason for a rebuild either.
TEST(DoaCameraWindowSelfHeal, AQuietRoomIsNoStallAndAStallAfterItIsMended) {
    const NoCamera no_camera;
    WindowUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.show();
    std::mt19937 rng(11);
    for (int second = 0; second < 60; ++second) quiet_second(t, rng);
    EXPECT_EQ(count_of(err.text(), "[doa-cam] self-heal: "), 0u) << err.text();
    const doa::CameraSessionDiag diag = t.probe().session().diag.snapshot();
    // 60 seconds of 375 blocks are 22500; the limit of 20000 shows that nearly all reached the
    // tracker without demanding an exact count.
    EXPECT_GT(diag.hops, 20000) << "the hops were fed to the tracker, which never locked";
    EXPECT_EQ(diag.max_e_ever, 0.0);

    // The capture stops: the next checks past STALL_S rebuild the audio path.
    t.now->store(t.now->load() + 1.0);
    t.probe().selfheal_check();
    EXPECT_EQ(count_of(err.text(), "[doa-cam] self-heal: "), 0u) << "1 s is no stall yet";
    // Together with the second above this makes 1.6 s since the last block, past the limit of 1.5.
    t.now->store(t.now->load() + 0.6);
    t.probe().selfheal_check();
    EXPECT_NE(err.text().find("[doa-cam] self-heal: mic stopped delivering for 1.6s -- re-opening mic stream + "
                              "engine (attempt 1/5)\n"),
              std::string::npos)
        << err.text();
}

// The limit of five rebuilds is not for the whole session: after a minute of flowing audio the
// count goes back to zero, so a later stall is treated like the first.
TEST(DoaCameraWindowSelfHeal, AMinuteOfAudioAfterTheStallsMakesTheBudgetWholeAgain) {
    const NoCamera no_camera;
    WindowUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.show();
    for (int i = 0; i < 5; ++i) {
        t.deliver(0.0f);
        t.now->store(t.now->load() + 2.0);
        t.probe().selfheal_check();
    }
    ASSERT_EQ(t.probe().reheal_count(), 5);
    // A sixth stall of the same kind. The check sees it but has no attempt left, so the stream
    // stays as it is, and the audio below arrives on it.
    t.deliver(0.0f);
    t.now->store(t.now->load() + 2.0);
    t.probe().selfheal_check();
    EXPECT_EQ(count_of(err.text(), "[doa-cam] self-heal: "), 5u) << "the budget is spent";

    std::mt19937 rng(12);
    for (int second = 0; second < 59; ++second) quiet_second(t, rng);
    EXPECT_EQ(t.probe().reheal_count(), 5) << "not yet a minute";
    // 59 seconds were too few; three more make 62, a little past the minute so that the check does
    // not hang on the exact edge.
    for (int second = 0; second < 3; ++second) quiet_second(t, rng);
    EXPECT_EQ(t.probe().reheal_count(), 0);
    t.now->store(t.now->load() + 2.0);
    t.probe().selfheal_check();
    // Starts at the last stall message, because "attempt 1/5" is also in the log from the first
    // rebuild.
    EXPECT_NE(err.text().find("engine (attempt 1/5)\n", err.text().rfind("mic stopped delivering")), std::string::npos)
        << err.text();
    EXPECT_EQ(count_of(err.text(), "[doa-cam] self-heal: "), 6u);
}

TEST(DoaCameraWindowDevice, AStopThatHangsLeavesTheWindowResponsiveAndTheDeviceComesBackByItself) {
    const NoCamera no_camera;
    WindowUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.show();
    t.deliver(0.0f);
    // The sound server is suspended: the stop of the stalled stream joins a thread that waits on
    // it, for 30 s unless the test lets it go.
    std::atomic<bool> halting{false};
    std::atomic<bool> answers{false};
    // Set on the stream that is open now. The stream opened later is another record without this
    // hook, so its stop does not hang.
    t.stream().on_halt = [&] {
        halting.store(true);
        (void)tarkel::testing::eventually([&] { return answers.load(); }, std::chrono::seconds(30));
    };
    // A timer of the window's thread fires only while its event loop turns; the ticks counted
    // while the stop hangs and the broker still waits for it show that nothing waits with it.
    int ticks = 0;
    int ticks_while_waited_for = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        if (halting.load() && t.broker.answering()) ++ticks_while_waited_for;
    });
    ticker.start(10);
    // The device list waits for the library's lock, which a real stop holds while it hangs.
    int asked_during_stop = 0;
    t.on_lookup = [&] {
        // Counts lookups made between the start of the hanging stop and its release. With the real
        // library each of them would block behind that stop.
        if (halting.load() && !answers.load()) ++asked_during_stop;
    };

    t.now->store(t.now->load() + 2.0);
    // Must not settle: the test needs the time during which the stop is still pending.
    t.probe().selfheal_check_unsettled();  // the stall's rebuild
    const std::string line =
        "Mic stream failed: the input device stopped answering; reopening when it returns — "
        "waiting for the device to come back…";
    ASSERT_TRUE(testing::pump_until([&] { return t.probe().status_label().text().toStdString() == line; }))
        << t.probe().status_label().text().toStdString();
    EXPECT_TRUE(halting.load());
    EXPECT_FALSE(answers.load()) << "the stop was given up on while it still hangs";
    // Ticks alone would not do, as they go on before and after. These were counted while the
    // broker was still waiting, so the window's thread was not waiting with it.
    EXPECT_GT(ticks_while_waited_for, 0) << "the event loop stood still while the broker waited for the stop";
    EXPECT_FALSE(t.probe().status_label().isHidden());
    EXPECT_EQ(count_of(err.text(), "[broker] the input device stopped answering; reopening when it returns\n"), 1u)
        << err.text();
    EXPECT_NE(err.text().find("[doa-cam] mic stream failed: the input device stopped answering; reopening when it "
                              "returns -- waiting for the device, next try in 1 s\n"),
              std::string::npos)
        << err.text();
    // Remembered so that the wait below proves further turns of the event loop, at least 20 more
    // ticks, and not just a log line.
    const int before = ticks;
    const int lookups = t.lookups.load();
    // Past the first try, which must not ask for the device: the lookup reads the library's device
    // list, which waits behind the stop.
    ASSERT_TRUE(testing::pump_until(
        [&] { return ticks >= before + 20 && err.text().find("next try in 2 s") != std::string::npos; }));
    EXPECT_FALSE(answers.load());
    EXPECT_EQ(t.lookups.load(), lookups);
    EXPECT_EQ(asked_during_stop, 0) << "the rebuild looked the device up before it posted the stop";

    // The server resumes: a later try opens the device, and the line clears.
    answers.store(true);
    // This wait is in real time, because the tries are timed by back-off and the fake clock does
    // not hurry them.
    ASSERT_TRUE(testing::pump_until([&] { return t.probe().has_subscription(); }, std::chrono::seconds(20)))
        << err.text();
    EXPECT_TRUE(t.probe().status_label().isHidden());
    // The front record is the stream whose stop hung; the one in use now is at the back, which is
    // where deliver() sends its block.
    EXPECT_TRUE(t.backend.streams.front()->closed) << "the abandoned stream is closed once its stop returns";
    t.deliver(0.1f);
    EXPECT_TRUE(testing::pump_until([&] { return t.probe().queued() == 0; }));
}

TEST(DoaCameraWindowDevice, ADeviceThatVanishesIsTriedWithBackOffAndOnADeviceChange) {
    const NoCamera no_camera;
    WindowUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.show();
    t.deliver(0.0f);
    // A reference into the backend's table, so setting `open` takes the device away or brings it
    // back for the opens that follow.
    audio::testing::StreamFaults& faults = t.backend.table.devices[RAW_DEVICE].faults;
    const std::string gone =
        "InputBroker open failed -- AudioDeviceError: Error opening InputStream: Device "
        "unavailable [PaErrorCode -9985]";
    // Unplugged: the stall's rebuild cannot open it.
    const auto unplug = [&] {
        faults.open = true;
        // Moves past the stall limit, which works only if the current stream has delivered since
        // it was opened. Hence the deliver() before each use of this lambda.
        t.now->store(t.now->load() + 2.0);
        t.probe().selfheal_check();
        ASSERT_FALSE(t.probe().has_subscription());
        EXPECT_EQ(t.probe().status_label().text().toStdString(),
                  "Mic stream failed: " + gone + " — waiting for the device to come back…");
    };

    // Back-off: the try after one second still finds it gone and the next waits two; once it is
    // back a try opens it with no one asking.
    unplug();
    EXPECT_NE(err.text().find("[doa-cam] mic stream failed: " + gone + " -- waiting for the device, next try in 1 s\n"),
              std::string::npos)
        << err.text();
    ASSERT_TRUE(testing::pump_until([&] { return err.text().find("next try in 2 s") != std::string::npos; }));
    faults.open = false;
    // No check or device change is called here: the window's own retry has to find the device
    // again.
    ASSERT_TRUE(testing::pump_until([&] { return t.probe().has_subscription(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(t.probe().status_label().isHidden());
    t.deliver(0.1f);

    // A device change tries at once, and the back-off starts again from one second.
    unplug();
    // The last such line differs from the first, so a second one was written. Had the back-off
    // carried on from before, the new failure would have named a longer wait.
    EXPECT_NE(err.text().rfind("next try in 1 s"), err.text().find("next try in 1 s")) << "a fresh back-off";
    faults.open = false;
    // Settled right after, without pumping through the one second, so the subscription comes from
    // the device change and not from the timed try.
    t.window->devices_changed();
    t.probe().settle();
    EXPECT_TRUE(t.probe().has_subscription());
    EXPECT_TRUE(t.probe().status_label().isHidden());

    // A rescan that ends the capture stream under a live window: the change opens it again.
    t.broker.close();
    t.window->devices_changed();
    t.probe().settle();
    EXPECT_TRUE(t.probe().has_subscription());
    EXPECT_TRUE(t.broker.is_open());
    EXPECT_NE(err.text().find("[doa-cam] the device list changed and took the capture stream -- opening it again\n"),
              std::string::npos);
}

// Each run has its own queue and tracker. A worker that returns late from a hop must stop with its
// own run and not take blocks meant for the next one.
TEST(DoaCameraWindowLife, AWorkerStuckInAHopNeverReachesTheNextRunsTracker) {
    const NoCamera no_camera;
    WindowUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.show();
    t.log->hold_hops = true;
    t.deliver(0.1f);
    // Waits until tracker 1 is really inside its hop; a rebuild before that would not test the
    // late return.
    ASSERT_TRUE(testing::pump_until([&] { return t.log->hops[1].load() == 1; }));
    t.window->set_view_settings({.three_d = false});  // a rebuild while tracker 1 is in its hop
    t.probe().settle();
    ASSERT_EQ(t.log->specs.size(), 2u);
    EXPECT_TRUE(t.probe().has_subscription());
    t.log->hold_hops = false;
    t.deliver(0.1f);
    // The block goes to the new stream, and tracker 2 gets it, so the new run works although the
    // old worker had been stuck.
    ASSERT_TRUE(testing::pump_until([&] { return t.log->hops[2].load() == 1; }));
    t.window->close();
    EXPECT_EQ(t.log->hops[1].load(), 1) << "the late worker took nothing of the new run";
}

TEST(DoaCameraWindowLife, WatchdogAndEngineSpecChanges) {
    const NoCamera no_camera;
    WindowUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.show();
    // Called directly instead of waiting out its 25 s; the session is young and has shown no dot.
    t.probe().watchdog();
    const std::string text = err.text();
    const std::size_t at = text.find("[doa-cam] WATCHDOG: no dot after 25s\n  camera: ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("\n  provisional verdict: ", at), std::string::npos);

    // Only what the window itself overrides: nothing.
    doa::EngineSpec spec = doa::DEFAULT_SPEC;
    // The window puts its own search mode and hold over the spec, so a spec that differs from the
    // default in these two alone leaves the effective one unchanged. Going back to std::nullopt,
    // which stands for the default, changes nothing either.
    spec.search_grid = "ring";
    spec.hold_latency_s = 0.7;
    t.window->set_engine_spec(spec);
    t.probe().settle();
    t.window->set_engine_spec(std::nullopt);
    t.probe().settle();
    EXPECT_EQ(t.log->specs.size(), 1u);
    EXPECT_EQ(err.text().find("engine spec changed"), std::string::npos);
    // A new microphone rectangle: one rebuild while showing.
    spec.h_mm = 61.0;
    // This value reaches the tracker, so it takes one new tracker for the change to have effect.
    t.window->set_engine_spec(spec);
    t.probe().settle();
    ASSERT_EQ(t.log->specs.size(), 2u);
    EXPECT_EQ(t.log->specs[1].h_mm, 61.0);
    EXPECT_NE(err.text().find("[doa-cam] engine spec changed: " + t.window->_effective_spec()->text() + "\n"),
              std::string::npos);
    t.window->close();
    // Closed: logged and kept for the next show, no subscription.
    spec.h_mm = 62.0;
    t.window->set_engine_spec(spec);
    t.probe().settle();
    EXPECT_EQ(t.log->specs.size(), 2u);
    EXPECT_EQ(t.broker.n_subscribers(), 0u);
    // One line for the change while showing and one for the change while closed. The latter makes
    // no tracker until the next show.
    EXPECT_EQ(count_of(err.text(), "engine spec changed"), 2u);
    t.show();
    EXPECT_EQ(t.log->specs.back().h_mm, 62.0);
}

// The overlay has two ways to go, each tested with the other ruled out: the first window gets no
// frame, and for the second the clock stays at 100.0.
TEST(DoaCameraWindowLife, TheCameraOverlayGoesAtTheFirstFrameOrAfterFifteenSeconds) {
    {
        WindowUnderTest t;
        t.window->camera_canvas().set_status_text(QStringLiteral("Starting Camera…"));
        t.probe().clear_status_when_streaming();
        // 14.9 s after the start at 100.0, so still inside the fifteen. The pump below lets the
        // window look at the clock in the meantime.
        t.now->store(114.9);
        testing::pump_for(std::chrono::milliseconds(200));
        EXPECT_EQ(t.canvas().status_text(), "Starting Camera…");
        t.now->store(115.0);
        ASSERT_TRUE(testing::pump_until([&] { return !t.canvas().status_text(); })) << "cleared at the deadline";
    }
    {
        WindowUnderTest t;
        t.window->camera_canvas().set_status_text(QStringLiteral("Starting Camera…"));
        t.probe().clear_status_when_streaming();
        testing::pump_for(std::chrono::milliseconds(200));
        EXPECT_EQ(t.canvas().status_text(), "Starting Camera…");
        // Hands the canvas a capture with one decoded frame, as an opened camera would. The tick
        // after it is what takes the frame in.
        t.canvas().capture_slot()->publish(std::make_shared<doa::testing::QueuedCapture>(
            std::deque<std::optional<doa::DecodedFrame>>{doa::testing::l_glyph_frame()}, true));
        t.window->camera_canvas()._tick();
        ASSERT_TRUE(t.window->camera_canvas().first_frame_ready());
        ASSERT_TRUE(testing::pump_until([&] { return !t.canvas().status_text(); })) << "cleared after the first frame";
    }
}

// Checks the drawn picture rather than the properties: the warning must come out red above the
// canvas, and the unavailable azimuth box must look different from the enabled one.
TEST(DoaCameraWindowPixels, RedStatusLineAboveTheCanvasAndAGreyedAzimuthBox) {
    WindowUnderTest t(Build{.ring = false, .calibration = std::nullopt});
    const QImage image =
        testing::grab_png(*t.window, "doa_camera_window_no_calibration").convertToFormat(QImage::Format_RGB32);
    const DoaCameraWindowProbe p = t.probe();
    const QRect status = p.status_label().geometry();
    const QRect canvas = t.window->camera_canvas().geometry();
    EXPECT_LT(status.bottom(), canvas.top());
    // The tolerance of 40 takes in the softened edges of the letters, which are mixed with the
    // background.
    const auto red = [](QColor c) { return testing::near(c, QColor(0xc0, 0x39, 0x2b), 40); };
    EXPECT_GT(testing::count_pixels(image, red, status), 20);
    EXPECT_EQ(testing::count_pixels(image, red, canvas), 0);

    // The enabled box's label is drawn in the dark text colour, the disabled one's only in grey.
    const auto dark = [](QColor c) { return c.lightness() < 60; };
    EXPECT_GT(testing::count_pixels(image, dark, p.three_d_box().geometry()), 10);
    EXPECT_EQ(testing::count_pixels(image, dark, p.two_d_box().geometry()), 0);
}

// The failure text is much longer than the usual line. It has to wrap, and the window has to stay
// as wide as one without a problem, which the healthy window measures.
TEST(DoaCameraWindowPixels, AWaitingLineWrapsInsideTheWindowInRed) {
    const NoCamera no_camera;
    tarkel::testing::CapturedStderr quiet;
    WindowUnderTest healthy;
    healthy.show();
    testing::pump_for(std::chrono::milliseconds(50));
    WindowUnderTest t;
    // Set before the show, so the very first start fails and the line waits for the device.
    t.backend.table.devices[RAW_DEVICE].faults.open = true;
    t.show();
    testing::pump_for(std::chrono::milliseconds(50));
    const QImage image =
        testing::grab_png(*t.window, "doa_camera_window_waiting_for_device").convertToFormat(QImage::Format_RGB32);
    const QLabel& label = t.probe().status_label();
    ASSERT_TRUE(label.text().endsWith(QString::fromUtf8("— waiting for the device to come back…")));
    EXPECT_EQ(t.window->width(), healthy.window->width()) << "the reason wraps rather than widen the window";
    EXPECT_LE(label.geometry().right(), t.window->width());
    const int line = QFontMetrics(label.font()).lineSpacing();
    // Red text in the line's top and bottom halves: two lines at least.
    const auto red = [](QColor c) { return testing::near(c, QColor(0xc0, 0x39, 0x2b), 60); };
    QRect top = label.geometry();
    top.setHeight(line);
    QRect bottom = label.geometry();
    // Moving the top edge keeps the bottom one, which leaves a strip about one line high at the
    // foot of the label.
    bottom.setTop(label.geometry().bottom() - line);
    EXPECT_GE(label.height(), 2 * line);
    // Red in both strips proves that text is drawn on the first and the last line; the height
    // alone could also come from empty space.
    EXPECT_GT(testing::count_pixels(image, red, top), 20);
    EXPECT_GT(testing::count_pixels(image, red, bottom), 20);
    EXPECT_LT(label.geometry().bottom(), t.window->camera_canvas().geometry().top());
}

}  // namespace
}  // namespace tarkel::views
