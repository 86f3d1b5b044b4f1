/*
 * Drives a DoaWindow through showing, hiding, failing and switching estimators, with a fake audio
 * backend under a real InputBroker. A test hands a block to the fake stream; the broker passes it
 * on, the window's worker gives the converted capsule columns to the estimator, and the reading
 * reaches the labels and the sphere on a tick. A start finishes in the event loop, so tests call
 * settle() after show(). EstimatorLog is shared between the test and the worker, and its Gate can
 * hold the worker at a chosen stage. Both clocks are values that the tests set.
 */
#include "views/doa_sphere_window.h"

#include "audio/tests/fake_backend.h"
#include "foundation/parked_workers.h"
#include "foundation/tests/test_support.h"
#include "kits/processing_sources.h"
#include "streaming/pellow_estimator.h"
#include "streaming/tests/pellow_capsule_waves.h"
#include "views/doa_sphere_widget.h"
#include "views/tests/doa_sphere_window_probe.h"
#include "views/tests/qt_test_support.h"

#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <QtCore/QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using foundation::Object;
using foundation::Value;
using testing::DoaWindowProbe;

// Where a test holds the fake estimators' worker: each stage (a block, a close, a build) waits
// while the gate is shut, until the test lets one through or opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool shut = false;
    // Passes are counted, so one given before the worker arrives is not lost: the next stage to
    // reach the shut gate uses it up and goes straight on.
    int passes = 0;
    std::string waiting;  // the stage held, "" when none is

    // The wait releases the lock, so the test can call held() or pass_one() meanwhile. After 30
    // seconds the stage goes on by itself, so a gate left shut cannot block the worker for good.
    void at(const char* stage) {
        std::unique_lock lock(mutex);
        if (!shut) return;
        // Set before the wait and cleared after it, both under the lock, so held() names a stage
        // just while the worker stands at it.
        waiting = stage;
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return !shut || passes > 0; });
        if (passes > 0) --passes;
        waiting.clear();
    }
    void close() {
        const std::lock_guard lock(mutex);
        shut = true;
    }
    void pass_one() {
        const std::lock_guard lock(mutex);
        ++passes;
        changed.notify_all();
    }
    void open() {
        const std::lock_guard lock(mutex);
        // Unlike a pass, this lets later stages through as well, until close() shuts the gate
        // again.
        shut = false;
        changed.notify_all();
    }
    [[nodiscard]] std::string held() {
        const std::lock_guard lock(mutex);
        return waiting;
    }
};

// What the fake estimators of one window saw: each creation, the first W and X samples of every
// block, and the closes. Estimators run on the worker, so everything is under one lock.
struct EstimatorLog {
    std::mutex mutex;
    std::vector<std::string> made;  // "standard 3d", "standard 2d", "light"
    // Gets its entry before chunk throws, so blocks() counts failing blocks too and a test can
    // wait for them.
    std::vector<std::pair<float, float>> first_w_x;
    int closes = 0;
    /// What creation throws (none: it succeeds), what chunk returns or throws.
    std::optional<std::string> refuse{};
    // Azimuth 30, elevation -20 and intensity 0.9. The values are the same for each block unless a
    // test changes them, which lets a test expect an unchanged display after a further block.
    streaming::PellowDoaReading reading{30.0, -20.0, 0.9};
    std::optional<std::string> chunk_error{};
    Gate gate;

    // Returns a copy, so the caller can compare it after the lock has been released.
    [[nodiscard]] std::vector<std::string> creations() {
        const std::lock_guard lock(mutex);
        return made;
    }
    [[nodiscard]] std::size_t blocks() {
        const std::lock_guard lock(mutex);
        return first_w_x.size();
    }
};

class FakeEstimator : public streaming::PellowEstimator {
public:
    explicit FakeEstimator(std::shared_ptr<EstimatorLog> log) : log_(std::move(log)) {}
    streaming::PellowDoaReading chunk(signal::AudioView w, signal::AudioView x, signal::AudioView,
                                      signal::AudioView) override {
        // The gate comes before the lock. Were the lock held while the worker waits here, a test
        // calling blocks() or creations() would be stuck as well.
        log_->gate.at("block");
        const std::lock_guard lock(log_->mutex);
        log_->first_w_x.emplace_back(w(0, 0), x(0, 0));
        if (log_->chunk_error) throw signal::AlgoInputError(*log_->chunk_error);
        return log_->reading;
    }
    void close() override {
        log_->gate.at("close");
        const std::lock_guard lock(log_->mutex);
        ++log_->closes;
    }

private:
    // Shared ownership, so the log lasts as long as an estimator that is closed late on a worker.
    std::shared_ptr<EstimatorLog> log_;
};

// The index the provider answers unless a test changes it. The window logs it as idx=2.
constexpr int RAW_DEVICE = 2;

// The defaults give the ordinary case, a working broker with fake estimators, so a test names just
// what differs, as in Build{.broker = false}.
struct Build {
    Value settings{};
    // When false, the window gets a null broker pointer.
    bool broker = true;
    /// The shipped kit module's estimators in place of the fakes.
    bool shipped = false;
};

// A sphere window on the capture broker over the fake audio backend, W X Y Z on columns 4 to 7,
// fake estimators, its reports kept in `reports`. `device` is what the provider answers;
// `lookup_error` makes it throw.
struct SphereUnderTest {
    std::shared_ptr<EstimatorLog> log = std::make_shared<EstimatorLog>();
    std::vector<Value> reports;
    audio::testing::FakeBackend backend;
    /// The capture broker's clock, by which it dates blocks and tells how long none has come.
    std::shared_ptr<std::atomic<double>> broker_now = std::make_shared<std::atomic<double>>(100.0);
    // Time starts at 100 and stands still until a test stores another value. The lambda keeps its
    // own share of that value. The broker is declared after the backend it uses, so it is
    // destroyed before it.
    audio::InputBroker broker{backend, [now = broker_now] { return now->load(); }};
    std::optional<int> device = RAW_DEVICE;
    std::optional<std::string> lookup_error;
    // Handed to the window as its clock and separate from the broker's: the diagnostics test moves
    // this one, the stall test the other.
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(0.0);
    std::unique_ptr<DoaWindow> window;

    explicit SphereUnderTest(const Build& build = {}) {
        testing::test_application();
        backend.table = audio::testing::linux_device_table();
        DoaWindowSeams seams;
        // For a shipped build the seam stays unset, and the window makes its own estimators.
        if (!build.shipped)
            seams.make_estimator = [log = log](const std::string& algorithm,
                                               bool three_d) -> std::unique_ptr<streaming::PellowEstimator> {
                // The gate and the refusal come before the record is made, so the list of
                // creations holds just the builds that succeeded.
                log->gate.at("build");
                if (log->refuse) throw signal::AlgoInputError(*log->refuse);
                const std::lock_guard lock(log->mutex);
                // Light has no 2-D or 3-D form in the log, so its entry leaves the mode out.
                log->made.push_back(algorithm == "light" ? "light" : algorithm + (three_d ? " 3d" : " 2d"));
                return std::make_unique<FakeEstimator>(log);
            };
        seams.clock = [now = now] { return now->load(); };
        // Reads device and lookup_error through this at each call, so a test can change them after
        // construction, before it shows the window.
        auto provider = [this](const DoaWindow::DeviceAnswer& answer) {
            if (lookup_error) throw std::runtime_error(*lookup_error);
            answer({device, "Velmora Raw"});
        };
        window = std::make_unique<DoaWindow>(
            nullptr, provider, 4, 5, 6, 7, Value(), build.broker ? &broker : nullptr, build.settings,
            [this](const Value& v) { reports.push_back(v); }, std::move(seams));
    }
    // The gate is opened first, since a worker held at it could delay the window's end by up to 30
    // seconds. The window then goes while the broker and the backend still exist, and workers
    // still parked are waited for before those members are destroyed.
    ~SphereUnderTest() {
        log->gate.open();
        tarkel::testing::CapturedStderr quiet;
        window.reset();
        EXPECT_TRUE(foundation::wait_for_parked_workers(std::chrono::minutes(1)));
    }
    [[nodiscard]] DoaWindowProbe probe() const { return DoaWindowProbe(*window); }
    // The stream opened last, so after a hide and a show it is the one in use. At least one stream
    // must have been opened.
    [[nodiscard]] audio::testing::FakeStreamRecord& stream() const { return *backend.streams.back(); }
    /// One 128 x 12 float block whose column c holds c / 10.
    void deliver_columns() const {
        std::vector<float> block(128 * 12);
        // The samples are interleaved, 12 to a frame: index 16 is column 4 of the second frame and
        // gets 0.4.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 12) / 10.0f;
        stream().deliver(block);
    }
};

// An absent argument leaves its key out of the record altogether, so a test can tell a missing
// setting from a stored one.
Value settings(std::optional<Value> algorithm, std::optional<bool> three_d) {
    Object record;
    if (algorithm) record.set("algorithm", *algorithm);
    if (three_d) record.set("three_d", *three_d);
    return record;
}

// The window's own records are expected to hold both keys, even when the stored settings held
// neither.
Value report(const char* algorithm, bool three_d) { return settings(Value(algorithm), three_d); }

TEST(DoaSphereWindowSettings, OnlyTheExactWordLightSelectsTheLightEstimator) {
    struct Row {
        const char* name;
        Value stored;
        int index;
        bool three_d_checked;
        bool boxes_enabled;
        Value current;
    };
    // The capital in Light makes it an unknown word, so the estimator is Standard while the stored
    // 3-D choice still counts. Exact light unticks 3-D and disables both boxes although true was
    // stored, and the current record then reads false.
    const std::vector<Row> rows{
        {"none", Value(), 0, false, true, report("standard", false)},
        {"empty", Object(), 0, false, true, report("standard", false)},
        {"Light", settings(Value("Light"), true), 0, true, true, report("standard", true)},
        {"light 3-D", settings(Value("light"), true), 1, false, false, report("light", false)},
        {"standard 3-D", settings(Value("standard"), true), 0, true, true, report("standard", true)},
        {"a number", settings(Value(2), std::nullopt), 0, false, true, report("standard", false)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SphereUnderTest t(Build{.settings = row.stored});
        const DoaWindowProbe p = t.probe();
        EXPECT_EQ(p.algorithm().currentIndex(), row.index);
        EXPECT_EQ(p.three_d_box().isChecked(), row.three_d_checked);
        EXPECT_EQ(p.two_d_box().isChecked(), !row.three_d_checked);
        EXPECT_EQ(p.two_d_box().isEnabled(), row.boxes_enabled);
        EXPECT_EQ(p.three_d_box().isEnabled(), row.boxes_enabled);
        EXPECT_EQ(t.window->current_doa_settings(), row.current);
        EXPECT_EQ(t.window->sphere().three_d_mode(), row.three_d_checked);
        EXPECT_FALSE(p.running()) << "building opens nothing";
        // Filling the controls from the stored settings must not count as a change, so nothing is
        // reported.
        EXPECT_TRUE(t.reports.empty());
    }
}

TEST(DoaSphereWindowSettings, StandardsChoiceSurvivesLightAndEachChangeIsReportedOnce) {
    SphereUnderTest t(Build{.settings = settings(Value("light"), true)});
    const DoaWindowProbe p = t.probe();
    p.algorithm().setCurrentIndex(0);
    EXPECT_TRUE(p.three_d_box().isChecked()) << "the stored Standard choice";
    p.two_d_box().click();
    p.algorithm().setCurrentIndex(1);
    EXPECT_TRUE(p.two_d_box().isChecked());
    p.algorithm().setCurrentIndex(0);
    EXPECT_TRUE(p.two_d_box().isChecked());
    // Four changes give four reports: back to Standard with its stored 3-D, the click on 2-D,
    // Light, and Standard again, now with the 2-D choice made before Light.
    EXPECT_EQ(t.reports, (std::vector<Value>{report("standard", true), report("standard", false),
                                             report("light", false), report("standard", false)}));
    EXPECT_TRUE(t.log->creations().empty()) << "a stopped window builds no estimator";
}

TEST(DoaSphereWindowLife, AShowRunsTheEstimatorOnTheKitsColumnsAndHidingStopsIt) {
    SphereUnderTest t(Build{.settings = settings(Value("standard"), true)});
    tarkel::testing::CapturedStderr err;
    // This begins the start, but its outcome is posted to the event loop, so the state is not
    // final until settle() has turned the loop.
    t.window->show();
    t.probe().settle();
    const DoaWindowProbe p = t.probe();
    ASSERT_TRUE(p.running()) << p.status_label().text().toStdString();
    EXPECT_EQ(t.stream().input.channels, 12);
    EXPECT_EQ(t.stream().input.sample_rate, 48000.0);
    EXPECT_EQ(t.log->creations(), std::vector<std::string>{"standard 3d"});
    EXPECT_TRUE(p.timer().isActive());
    EXPECT_EQ(p.timer().interval(), 16);
    EXPECT_EQ(p.status_label().text(), "Live");
    EXPECT_TRUE(p.status_label().isHidden());
    EXPECT_NE(err.text().find("[doa] subscribed to broker device='Velmora Raw' idx=2\n"), std::string::npos);

    t.deliver_columns();
    // The block is handled on the worker, so the test has to wait for the count and cannot read
    // the log straight after the delivery.
    ASSERT_TRUE(testing::pump_until([&] { return t.log->blocks() == 1; }));
    // The capsules W, L, R, Z from columns 4 to 7, in B-format: X is sqrt(2) (L + R - W).
    EXPECT_EQ(t.log->first_w_x[0].first, 0.4f) << "W from column 4";
    // 0.4, 0.5 and 0.6 give sqrt(2) x 0.7, about 0.99. W passes through unchanged and is compared
    // exactly, whereas X is computed and gets a float tolerance.
    EXPECT_FLOAT_EQ(t.log->first_w_x[0].second, std::sqrt(2.0f) * (0.5f + 0.6f - 0.4f)) << "X from columns 4 to 6";
    // The fake counts a block before it returns the reading, so one tick right after the count
    // could come too early. Ticking goes on until the text appears.
    ASSERT_TRUE(testing::pump_until([&] {
        p.tick();
        return p.readout().text() == "HORIZ:  30°    ELEV: -20°";
    })) << p.readout().text().toStdString();
    EXPECT_EQ(t.window->sphere().azim_deg(), 30.0);
    EXPECT_EQ(t.window->sphere().intensity(), 0.9);
    EXPECT_EQ(err.text().find("[doa] first broker chunk: shape=(128, 12) dtype=float32\n") != std::string::npos, true);

    // A minimise stops everything; the restore starts again with a fresh estimator.
    t.window->showMinimized();
    testing::pump_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(p.running());
    EXPECT_EQ(t.broker.n_subscribers(), 0u);
    EXPECT_FALSE(p.timer().isActive());
    t.window->showNormal();
    p.settle();
    EXPECT_TRUE(p.running());
    EXPECT_EQ(t.log->creations().size(), 2u);
    // Goes to the stream of the second start, so that the log check below covers two starts that
    // each had a block.
    t.deliver_columns();
    t.window->close();
    EXPECT_FALSE(p.running());
    // One close belongs to the minimise and one to this close, so each of the two estimators was
    // closed once.
    EXPECT_EQ(t.log->closes, 2);
    EXPECT_EQ(t.broker.n_subscribers(), 0u);
    const std::string text = err.text();
    // Equal first and last positions mean one occurrence, since the line was already found above.
    // Without that earlier check, two failed searches would compare equal too.
    EXPECT_EQ(text.find("first broker chunk"), text.rfind("first broker chunk")) << "logged once a window";
    t.window->close();
    EXPECT_EQ(t.log->closes, 2) << "a second close finds nothing to stop";
}

TEST(DoaSphereWindowLife, AHideWhoseStopHangsKeepsTheWindowResponsiveAndTheNextShowRunsOnceItReturns) {
    SphereUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.window->show();
    t.probe().settle();
    const DoaWindowProbe p = t.probe();
    ASSERT_TRUE(p.running());
    // The stop of the stream waits on a suspended sound server until the test lets it go.
    std::atomic<bool> halting{false};
    std::atomic<bool> answers{false};
    // The flags are atomic because the halt runs off the test's thread, as the ticks counted below
    // prove. Should the test stop before it sets answers, the wait ends after 30 seconds.
    t.stream().on_halt = [&] {
        halting.store(true);
        (void)tarkel::testing::eventually([&] { return answers.load(); }, std::chrono::seconds(30));
    };
    int ticks_while_waited_for = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Counts just the stretch between the start of the halt and the moment the broker gives
        // the device up. Ticks outside it would not tell whether the wait blocks the event loop.
        if (halting.load() && t.broker.answering()) ++ticks_while_waited_for;
    });
    ticker.start(10);

    t.window->hide();
    // The window counts as stopped at once, although its stream's halt is held up.
    EXPECT_FALSE(p.running());
    ASSERT_TRUE(testing::pump_until([&] { return !t.broker.answering(); }));
    EXPECT_GT(ticks_while_waited_for, 0) << "the event loop stood still while the broker waited for the stop";
    // The owner's watcher says so just after it gives the call up.
    EXPECT_TRUE(testing::pump_until([&] {
        return err.text().find("[broker] the input device stopped answering; reopening when it returns\n") !=
               std::string::npos;
    }));
    // A start while the broker is not answering is turned down with the reason in the status line.
    t.window->show();
    t.probe().settle();
    EXPECT_FALSE(p.running());
    EXPECT_EQ(p.status_label().text().toStdString(),
              "Mic in use with incompatible settings — the input device stopped answering; reopening when it returns");

    answers.store(true);
    ASSERT_TRUE(testing::pump_until([&] { return t.broker.answering(); }));
    // Hiding and showing makes a fresh start, which now succeeds. The front stream checked below
    // is the one that hung, and it has to be closed by then.
    t.window->hide();
    t.window->show();
    t.probe().settle();
    EXPECT_TRUE(p.running());
    EXPECT_TRUE(t.backend.streams.front()->closed);
    t.window->close();
}

TEST(DoaSphereWindowLife, Int32FullScaleIsScaledIntoPlusMinusOne) {
    SphereUnderTest t;
    // With float32 refused, the capture has to deliver int32, which must be divided by 2^31 before
    // the estimator sees it.
    t.backend.refused_formats = {audio::SampleFormat::float32};
    tarkel::testing::CapturedStderr quiet;
    t.window->show();
    t.probe().settle();
    ASSERT_TRUE(t.probe().running());
    std::vector<std::int32_t> block(128 * 12, 0);
    block[4] = std::numeric_limits<std::int32_t>::min();
    // 2147483647 / 2147483648 is nearer to 1 than to the next float below, 1 - 2^-24, so as a
    // float it is exactly 1.0.
    block[5] = std::numeric_limits<std::int32_t>::max();
    t.stream().deliver(block);
    ASSERT_TRUE(testing::pump_until([&] { return t.log->blocks() == 1; }));
    // W -1 and L +1 exactly, so the front dipole sqrt(2) (L + R - W) is 2 sqrt(2).
    EXPECT_EQ(t.log->first_w_x[0].first, -1.0f);
    EXPECT_FLOAT_EQ(t.log->first_w_x[0].second, 2.0f * std::sqrt(2.0f));
}

TEST(DoaSphereWindowLife, TheShippedEstimatorPutsRawCapsulePlaneWavesAtTheirDirections) {
    namespace waves = pellow_capsule_waves;
    const std::string fixtures = std::string(TARKEL_TEST_SOURCE_DIR) + "/streaming/tests/fixtures";
    const std::vector<waves::Wave> planes = waves::load_waves(fixtures);
    const std::vector<float> src = waves::source(fixtures);
    SphereUnderTest t(Build{.settings = settings(Value("standard"), true), .shipped = true});
    tarkel::testing::CapturedStderr quiet;
    t.window->show();
    t.probe().settle();
    const DoaWindowProbe p = t.probe();
    ASSERT_TRUE(p.running()) << p.status_label().text().toStdString();
    const auto drained = [&] { return testing::pump_until([&] { return p.queued() == 0; }); };
    // The block of `frames` at frame `at`, the queue drained when it runs full; false when it
    // does not drain.
    const auto deliver = [&](const std::vector<float>& frames, std::size_t at) {
        // A frame is 12 samples, so the block at frame 128 takes samples 1536 to 3071.
        t.stream().deliver(std::vector<float>(frames.begin() + static_cast<std::ptrdiff_t>(at * 12),
                                              frames.begin() + static_cast<std::ptrdiff_t>((at + 128) * 12)));
        // Blocks are delivered without pauses, much faster than a device would. Past 100 waiting
        // blocks the test lets the worker catch up instead of letting the queue grow.
        return p.queued() <= 100 || drained();
    };
    for (const waves::Wave& wave : planes) {
        SCOPED_TRACE(std::to_string(wave.azimuth_deg) + "/" + std::to_string(wave.elevation_up_deg));
        // The capsules W, L, R, Z on columns 4 to 7 of 12, as the capture delivers them.
        const std::vector<float> frames = waves::recording({wave}, src, 12, {4, 5, 6, 7});
        int judged = 0;
        // The condition stops before a block that would run past the end, so a remainder shorter
        // than 128 frames is left out.
        for (std::size_t at = 0; at + 128 <= waves::WAVE_FRAMES; at += 128) {
            ASSERT_TRUE(deliver(frames, at));
            // Skips the frames before JUDGE_FROM and after that judges one block in 25: block 25
            // starts at frame 3200.
            if (at < waves::JUDGE_FROM || (at / 128) % 25 != 0) continue;
            ASSERT_TRUE(drained());
            p.tick();
            ++judged;
            // 3 degrees for the Standard estimator, which the B-format fixtures hold to 2.
            ASSERT_TRUE(t.window->sphere().azim_deg());
            EXPECT_LE(waves::azimuth_error(*t.window->sphere().azim_deg(), wave.azimuth_deg), 3.0) << at;
            // Positive downward: a source above the kit reads negative.
            EXPECT_NEAR(*t.window->sphere().elev_deg(), -wave.elevation_up_deg, 3.0) << at;
        }
        // Makes sure the loop did judge, since a wave with no judged block would otherwise pass
        // without a check.
        EXPECT_GE(judged, 3);
    }
    // A switch to Light builds the shipped Light estimator on the worker, and it reads on: azimuth
    // only, where the last Standard reading was 30 degrees below the horizon.
    ASSERT_EQ(p.readout().text(), "HORIZ: 330°    ELEV: +30°");
    p.algorithm().setCurrentIndex(1);
    const std::vector<float> frames = waves::recording({planes.front()}, src, 12, {4, 5, 6, 7});
    for (std::size_t at = 0; at + 128 <= waves::WAVE_FRAMES; at += 128) ASSERT_TRUE(deliver(frames, at));
    ASSERT_TRUE(drained());
    // The reading asserted before the switch had an elevation of +30, so a +0 here has to come
    // from the new estimator and cannot be left over.
    EXPECT_TRUE(testing::pump_until([&] {
        p.tick();
        return p.readout().text().endsWith("ELEV:  +0°");
    })) << p.readout().text().toStdString();
    t.window->close();
}

TEST(DoaSphereWindowStart, EachFailureSaysWhyAndLeavesTheWindowStopped) {
    struct Row {
        const char* name;
        bool broker;
        std::optional<int> device;
        std::optional<std::string> lookup_error;
        std::optional<std::string> refuse;
        bool other_stream;
        const char* status;
    };
    // In the busy row another subscriber holds the device with 8 channels, which does not fit the
    // window's 12. Its status is given by its beginning alone, because a reason follows. A null
    // device means that the lookup worked but found no microphone.
    const std::vector<Row> rows{
        {"no broker",
         false,
         RAW_DEVICE,
         {},
         {},
         false,
         "DoA window built without an InputBroker — this is a wiring bug; please file an issue."},
        {"lookup fails", true, RAW_DEVICE, "no audio library", {}, false, "Device lookup failed: no audio library"},
        {"no device", true, std::nullopt, {}, {}, false, "No Velmora Raw mic detected — plug one in."},
        {"busy", true, RAW_DEVICE, {}, {}, true, "Mic in use with incompatible settings — "},
        {"no estimator",
         true,
         RAW_DEVICE,
         {},
         "W, X, Y and Z need equal lengths",
         false,
         "Failed to start DoA stream: AlgoInputError: W, X, Y and Z need equal lengths"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SphereUnderTest t(Build{.broker = row.broker});
        t.device = row.device;
        t.lookup_error = row.lookup_error;
        t.log->refuse = row.refuse;
        tarkel::testing::CapturedStderr quiet;
        // Subscribed before the window is shown, so the window's request is the one that meets the
        // conflict.
        audio::Subscriber other;
        if (row.other_stream)
            other = t.broker.subscribe(audio::make_subscriber([](const audio::CaptureBlock&, std::string_view) {}),
                                       RAW_DEVICE, 8, 48000);
        // Gives the sphere a direction beforehand, so the test can see whether a failed start
        // keeps or clears it.
        t.window->sphere().set_doa(10.0, 0.0);
        t.window->show();
        t.probe().settle();
        const DoaWindowProbe p = t.probe();
        EXPECT_FALSE(p.running());
        EXPECT_FALSE(p.timer().isActive());
        EXPECT_FALSE(p.status_label().isHidden());
        EXPECT_TRUE(p.status_label().text().startsWith(QString::fromUtf8(row.status)))
            << p.status_label().text().toStdString();
        // A failed start leaves no subscription of its own; in the busy row the one that remains
        // belongs to the other subscriber.
        EXPECT_EQ(t.broker.n_subscribers(), row.other_stream ? 1u : 0u);
        // Just the row with neither a device nor a lookup error clears the direction. The other
        // failures leave the azimuth in place.
        EXPECT_EQ(t.window->sphere().azim_deg().has_value(), row.device.has_value() || row.lookup_error.has_value())
            << "a missing device takes the direction away";
        if (other) t.broker.unsubscribe(other);
    }
}

TEST(DoaSphereWindowLife, AnEstimatorThatFailsOnASettingsChangeLeavesASayingStatusLine) {
    SphereUnderTest t;
    tarkel::testing::CapturedStderr quiet;
    t.window->show();
    t.probe().settle();
    t.deliver_columns();
    ASSERT_TRUE(testing::pump_until([&] {
        t.probe().tick();
        return t.window->sphere().azim_deg().has_value();
    }));
    // Set once the first estimator is running, so that the next build is the one that throws.
    t.log->refuse = "no module";
    t.probe().three_d_box().click();
    EXPECT_TRUE(t.probe().running()) << "the stream runs on";
    // The worker builds the new estimator; the window shows why it could not.
    ASSERT_TRUE(testing::pump_until([&] {
        t.probe().tick();
        return t.probe().status_label().text() == "DoA error: AlgoInputError: no module";
    })) << t.probe().status_label().text().toStdString();
    EXPECT_FALSE(t.probe().status_label().isHidden());
    // With the refusal lifted a build would succeed and be listed, so a count that stays at 1
    // shows that none was made.
    t.log->refuse.reset();
    t.probe().two_d_box().click();
    testing::pump_for(std::chrono::milliseconds(50));  // the worker's look for it, every millisecond
    EXPECT_EQ(t.log->creations().size(), 1u) << "no estimator installed: none is built";
    // One report for each click, 3-D and then 2-D, although the first change's build failed.
    EXPECT_EQ(t.reports.size(), 2u);
}

// Standard to Light in a running window: the old estimator's close, which waits for the block in
// progress, and the new one's build run on the window's worker, and the window keeps turning
// (its refresh, and a test timer counting ticks) and shows the last reading while they are held.
TEST(DoaSphereWindowLife, AnEstimatorSwitchRunsOnTheWorkerWhileTheWindowTurns) {
    SphereUnderTest t;
    tarkel::testing::CapturedStderr quiet;
    t.window->show();
    t.probe().settle();
    const DoaWindowProbe p = t.probe();
    ASSERT_TRUE(p.running());
    t.deliver_columns();
    ASSERT_TRUE(testing::pump_until([&] { return p.readout().text() == "HORIZ:  30°    ELEV: -20°"; }));

    int ticks = 0;
    // Written out as a test property and not checked against a limit, since it varies with the
    // load on the machine.
    double longest_gap_ms = 0.0;
    auto last = std::chrono::steady_clock::now();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longest_gap_ms = std::max(longest_gap_ms, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        ++ticks;
    });
    // True when the worker has reached the stage, the test's timer has ticked five more times and
    // the worker is still held there. The second look at the stage matters: had the gate let go
    // meanwhile, the ticks would not prove that the window turns during the hold.
    const auto turns_while_held = [&](const char* stage) {
        if (!testing::pump_until([&] { return t.log->gate.held() == stage; })) return false;
        const int from = ticks;
        return testing::pump_until([&] { return ticks >= from + 5; }) && t.log->gate.held() == stage;
    };
    t.log->gate.close();
    // Set again just before the ticker starts, so that the time spent on the setup does not count
    // as a gap.
    last = std::chrono::steady_clock::now();
    ticker.start(5);

    // The worker holds the estimator in a block when the switch comes.
    t.deliver_columns();
    EXPECT_TRUE(turns_while_held("block"));
    // The switch comes while a block is held, so the old estimator cannot close yet. The first
    // pass releases the block, the second the close, and open() the build.
    p.algorithm().setCurrentIndex(1);
    EXPECT_EQ(t.reports, std::vector<Value>{report("light", false)}) << "told at once";
    t.log->gate.pass_one();
    EXPECT_TRUE(turns_while_held("close"));
    EXPECT_EQ(p.readout().text(), "HORIZ:  30°    ELEV: -20°") << "the last reading stays";
    t.log->gate.pass_one();
    EXPECT_TRUE(turns_while_held("build"));
    EXPECT_EQ(p.readout().text(), "HORIZ:  30°    ELEV: -20°");
    t.log->gate.open();
    ASSERT_TRUE(testing::pump_until([&] { return t.log->creations().size() == 2; }));
    // The default settings start Standard in 2-D, hence the first entry.
    EXPECT_EQ(t.log->creations(), (std::vector<std::string>{"standard 2d", "light"}));
    {
        const std::lock_guard lock(t.log->mutex);
        EXPECT_EQ(t.log->closes, 1);
    }
    t.deliver_columns();
    // One block before the gate was shut, the one held at it, and this one make three.
    EXPECT_TRUE(testing::pump_until([&] { return t.log->blocks() == 3; })) << "the new estimator takes the blocks";
    ticker.stop();
    RecordProperty("longest_gap_ms", std::to_string(longest_gap_ms));
}

TEST(DoaSphereWindowWorker, OneLinePerDistinctFailureAndAStickyStatus) {
    SphereUnderTest t;
    tarkel::testing::CapturedStderr err;
    t.window->show();
    t.probe().settle();
    // Three equal failures and one with another text must give two log lines, not four.
    t.log->chunk_error = "block of 127 samples";
    // One at a time: a failure abandons the rest of its pass.
    for (std::size_t i = 1; i <= 3; ++i) {
        t.deliver_columns();
        ASSERT_TRUE(testing::pump_until([&] { return t.log->blocks() == i; }));
    }
    t.log->chunk_error = "block of 126 samples";
    t.deliver_columns();
    ASSERT_TRUE(testing::pump_until([&] { return t.log->blocks() == 4; }));
    // The fifth block succeeds and returns a reading, yet the status must go on naming the last
    // failure.
    t.log->chunk_error.reset();
    t.deliver_columns();
    ASSERT_TRUE(testing::pump_until([&] { return t.log->blocks() == 5; }));
    t.window->close();
    const std::string text = err.text();
    const auto count = [&](const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("[doa-window:worker] AlgoInputError: block of 127 samples\n"), 1u) << text;
    EXPECT_EQ(count("[doa-window:worker] AlgoInputError: block of 126 samples\n"), 1u);
    t.probe().tick();
    EXPECT_EQ(t.probe().status_label().text(), "DoA error: AlgoInputError: block of 126 samples")
        << "sticky even after good blocks";
    EXPECT_EQ(t.probe().readout().text(), "Azimuth: —    Elevation: —");
}

// Whether `text` holds a whole line "[doa-diag] q_avg=D.D drains/s=D.D chunk_ms/s=D.D emits/s=D.D",
// each D.D one or more digits, a point and one digit.
bool holds_diag_line(const std::string& text) {
    // Moves the caller's position past a run of digits, through the reference, and tells whether
    // there was at least one.
    const auto digits = [&](std::size_t& at) {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at > from;
    };
    for (std::size_t start = text.find("[doa-diag] "); start != std::string::npos;
         start = text.find("[doa-diag] ", start + 1)) {
        // 11 is the length of the marker with its trailing blank.
        std::size_t at = start + 11;
        bool whole = true;
        // The later keys carry the blank that separates the fields. For q_avg=12.5 the digits 12
        // are taken, the point is stepped over, and one digit has to follow; 12.50 fails because
        // the position then ends two places after the tenth's start.
        for (const std::string key : {"q_avg=", " drains/s=", " chunk_ms/s=", " emits/s="}) {
            whole = whole && text.compare(at, key.size(), key) == 0;
            if (!whole) break;
            at += key.size();
            whole = digits(at) && at < text.size() && text[at] == '.';
            if (!whole) break;
            const std::size_t tenth = ++at;
            whole = digits(at) && at == tenth + 1;
            if (!whole) break;
        }
        // The line must end right after the last field. If it does not, the search goes on from
        // the next marker, so a broken line does not hide a whole one.
        if (whole && at < text.size() && text[at] == '\n') return true;
    }
    return false;
}

TEST(DoaSphereWindowWorker, DiagnosticsComeOnceASecondOnlyUnderDoaDiag) {
    // The variable is set while the window is built and is gone before it is shown, so the test
    // passes if the window reads it during construction. The optional allows the setting to end
    // before the end of the scope.
    std::optional<testing::ScopedVariable> diag(std::in_place, "DOA_DIAG", "1");
    SphereUnderTest t;
    diag.reset();
    tarkel::testing::CapturedStderr err;
    t.window->show();
    t.probe().settle();
    t.deliver_columns();
    ASSERT_TRUE(testing::pump_until([&] { return t.log->blocks() == 1; }));
    // The first block was handled at time 0. At 1.25 more than a second has gone by, so the next
    // block brings the line.
    t.now->store(1.25);
    t.deliver_columns();
    ASSERT_TRUE(testing::pump_until([&] { return err.text().find("[doa-diag]") != std::string::npos; }));
    t.window->close();
    EXPECT_TRUE(holds_diag_line(err.text())) << err.text();

    SphereUnderTest quiet_window;  // DOA_DIAG unset
    tarkel::testing::CapturedStderr err2;
    quiet_window.window->show();
    quiet_window.probe().settle();
    quiet_window.deliver_columns();
    // Well past a second, so the silence checked below cannot come from the interval not having
    // run out.
    quiet_window.now->store(5.0);
    quiet_window.deliver_columns();
    ASSERT_TRUE(testing::pump_until([&] { return quiet_window.log->blocks() == 2; }));
    quiet_window.window->close();
    EXPECT_EQ(err2.text().find("[doa-diag]"), std::string::npos);
}

TEST(DoaSphereWindowReadout, RoundsHalfToEvenWrapsAndAligns) {
    testing::test_application();
    struct Row {
        double azimuth, elevation;
        const char* text;
    };
    // 359.6 rounds to 360 and then shows as 0, so the wrap has to follow the rounding. 2.5 goes to
    // 2, 3.5 to 4 and -2.5 to -2, each to its even neighbour. Both numbers fill three places and
    // the elevation carries its sign, so the text keeps its width.
    for (const Row& row : {Row{359.6, 0.0, "HORIZ:   0°    ELEV:  +0°"}, Row{-10.0, 45.0, "HORIZ: 350°    ELEV: +45°"},
                           Row{2.5, -12.0, "HORIZ:   2°    ELEV: -12°"}, Row{3.5, -2.5, "HORIZ:   4°    ELEV:  -2°"},
                           Row{720.4, 90.0, "HORIZ:   0°    ELEV: +90°"}})
        EXPECT_EQ(sphere_readout_text(row.azimuth, row.elevation).toStdString(), row.text) << row.azimuth;
}

TEST(DoaSphereWindowPixels, AFailedStartShowsItsRedLineOverTheSpheresTopAndTheReadoutBelow) {
    SphereUnderTest t;
    // The provider then answers without a device, so the start fails and the status line appears.
    t.device.reset();
    tarkel::testing::CapturedStderr quiet;
    t.window->show();
    t.probe().settle();
    const DoaWindowProbe p = t.probe();
    const QImage image = testing::grab_png(*t.window, "doa_sphere_window_no_mic").convertToFormat(QImage::Format_RGB32);
    const QRect status = p.status_label().geometry();
    const QRect sphere = t.window->sphere().geometry();
    const QRect readout = p.readout().geometry();
    EXPECT_LT(p.algorithm().geometry().bottom(), status.top()) << "below the controls";
    EXPECT_EQ(status.topLeft(), sphere.topLeft());
    EXPECT_EQ(status.width(), sphere.width());
    EXPECT_LT(status.bottom(), sphere.center().y());
    EXPECT_LT(sphere.bottom(), readout.top());
    // The edges of glyphs blend into their background, so the test counts pixels near the red and
    // asks for more than 20, not for an exact shape.
    const auto red = [](QColor c) { return testing::near(c, QColor(0xc0, 0x39, 0x2b), 40); };
    EXPECT_GT(testing::count_pixels(image, red, status), 20);
    const auto dark = [](QColor c) { return c.lightness() < 80; };
    EXPECT_GT(testing::count_pixels(image, dark, readout), 20) << "the readout's dashes";
    // Light greys both mode boxes.
    p.algorithm().setCurrentIndex(1);
    const QImage light = t.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto darkest = [](QColor c) { return c.lightness() < 60; };
    // Disabled text is drawn paler, so not one pixel below lightness 60 may remain in either box.
    EXPECT_EQ(testing::count_pixels(light, darkest, p.two_d_box().geometry()), 0);
    EXPECT_EQ(testing::count_pixels(light, darkest, p.three_d_box().geometry()), 0);
}

// A stream that stops delivering for longer than the camera window waits before it rebuilds
// shows a red line over the top of the sphere, wrapped within it, saying that the window waits
// for the device, while the sphere and the readout keep the last reading; the next block clears
// it. The controls and the sphere stay where they were: every pixel outside the line is as it
// was, and once the line has gone the window is as before it came.
TEST(DoaSphereWindowPixels, AStalledStreamsLineComesAndGoesWithoutMovingTheControlsOrTheSphere) {
    SphereUnderTest t;
    tarkel::testing::CapturedStderr quiet;
    t.window->show();
    t.probe().settle();
    const DoaWindowProbe p = t.probe();
    ASSERT_TRUE(p.running());
    // A tick from the running timer could show or clear the line between two steps of the test.
    p.timer().stop();  // the test ticks
    t.deliver_columns();
    ASSERT_TRUE(testing::pump_until([&] { return t.log->blocks() == 1; }));
    // The reading reaches the window after the estimator has counted the block: on a busy machine
    // a tick right after the count found none, and the sphere changed under the stall's line.
    const QString waiting = p.readout().text();
    ASSERT_TRUE(testing::pump_until([&] {
        p.tick();
        return p.readout().text() != waiting;
    }));
    ASSERT_TRUE(p.status_label().isHidden());
    // Lets pending layout and paint events run before the picture is taken.
    testing::pump_for(std::chrono::milliseconds(20));
    const QImage before = t.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The window's own rectangle is in the list too, so a line that made the window grow would be
    // noticed.
    const auto places = [&] {
        return std::vector<QRect>{p.algorithm().geometry(),      p.two_d_box().geometry(), p.three_d_box().geometry(),
                                  t.window->sphere().geometry(), p.readout().geometry(),   t.window->rect()};
    };
    const std::vector<QRect> placed = places();

    // The broker's clock stood at 100.0 when the block came. At 101.5 the gap is exactly 1.5
    // seconds and still allowed; at 101.6 it is over the limit.
    t.broker_now->store(101.5);
    p.tick();
    EXPECT_TRUE(p.status_label().isHidden()) << "a second and a half without a block is no stall yet";
    t.broker_now->store(101.6);
    p.tick();
    ASSERT_FALSE(p.status_label().isHidden());
    EXPECT_EQ(p.status_label().text().toStdString(),
              "Mic stream failed: the input device stopped delivering sound — waiting for the device to come back…");
    testing::pump_for(std::chrono::milliseconds(20));
    const QImage stalled =
        testing::grab_png(*t.window, "doa_sphere_window_stalled").convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(places(), placed);
    const QRect status = p.status_label().geometry();
    EXPECT_TRUE(t.window->sphere().geometry().contains(status)) << "over the sphere, wrapped within it";
    const auto red = [](QColor c) { return testing::near(c, QColor(0xc0, 0x39, 0x2b), 40); };
    EXPECT_GT(testing::count_pixels(stalled, red, status), 100);
    int moved = 0;
    // Pixels under the line are left out, since they have to change. The comparison covers the
    // controls, the readout and the part of the sphere that the line leaves free.
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (!status.contains(x, y) && stalled.pixel(x, y) != before.pixel(x, y)) ++moved;
    EXPECT_EQ(moved, 0) << "pixels outside the line that changed";

    // This block arrives with the clock at 101.6, which ends the gap, so the next tick can hide
    // the line.
    t.deliver_columns();
    ASSERT_TRUE(testing::pump_until([&] { return t.log->blocks() == 2; }));
    p.tick();
    EXPECT_TRUE(p.status_label().isHidden());
    testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_EQ(places(), placed);
    // The fake gives the same reading for this block as for the first, so the sphere and the
    // readout repaint as they were and the two images can match pixel for pixel.
    EXPECT_TRUE(t.window->grab().toImage().convertToFormat(QImage::Format_RGB32) == before)
        << "the window as it was before the line";
}

}  // namespace
}  // namespace tarkel::views
