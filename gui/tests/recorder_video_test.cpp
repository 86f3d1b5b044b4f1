// A recorder slot's take video in the window: arming on the DoA camera window open on the slot,
// the wait for the take's first audio block, finalizing and discarding the capture, the kit's
// frame convention, the start-up prune of the scratch folder, the take video kept at close when it
// was never exported, and the copy beside an exported WAV file. The DoA windows, their canvases and
// the take writer are fakes at the seams the window reaches them through.
#include "doa/doa_capture_window.h"
#include "doa/doa_take.h"
#include "foundation/file_io.h"
#include "foundation/json_writer.h"
#include "foundation/runtime_paths.h"
#include "gui/model/doa_take_seam.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/topic_access.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"
#include "kits/tests/kit_registry_fakes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using doa::DoaTakeWriter;
using doa::DoaTakeWriterArgs;
using doa::EngineSpec;
using foundation::Object;
using foundation::Value;
using tarkel::testing::CapturedStderr;

// The slot's key in the recorder's writer and pending maps and in the launchers' window map. It
// also appears verbatim in the log lines these tests compare, such as "captured 3 frames (1.5 MB)
// for <live>/Recording 1".
const std::string SLOT = "<live>/Recording 1";
// Compared as a whole, newline included, so a second copy or any other output on stderr fails the
// test that uses it.
const std::string NO_AUDIO_LINE = "[doa-take] no audio callback yet — skipping video capture for this take\n";

// Counts matches that do not overlap, because each search resumes behind the previous match: "aa"
// in "aaaa" gives 2. `part` must not be empty, since an empty match would never move `at` forward.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A writer over real files: its video holds `video_bytes` bytes from the start; closing without
// frames deletes it, with frames writes a sidecar. Counts its closes.
class FakeWriter final : public DoaTakeWriter {
public:
    // The video file exists on disk as soon as the writer does, before any frame. Tests can
    // therefore tell a deleted video from one that was never filled, and the file size does not
    // depend on the number of frames.
    FakeWriter(DoaTakeWriterArgs args, std::size_t video_bytes) : args_(std::move(args)) {
        fs::create_directories(args_.video_path.parent_path());
        foundation::write_file_atomically(args_.video_path, std::string(video_bytes, 'v'));
    }
    std::string video_path() const override { return args_.video_path.string(); }
    std::string sidecar_path() const override { return args_.sidecar_path.string(); }
    const std::vector<double>& frame_times() const override { return times_; }
    // Asks the disk each time instead of keeping a count, so it gives 0 once close() or a test has
    // removed the video.
    std::int64_t bytes_written() const override {
        std::error_code missing;
        const auto size = fs::file_size(args_.video_path, missing);
        return missing ? 0 : static_cast<std::int64_t>(size);
    }
    std::string error() const override { return error_; }
    // A writer that failed to open is inactive from the start; any other becomes inactive with its
    // first close().
    bool active() const override { return error_.empty() && closes == 0; }
    int dropped_frames() const override { return 0; }
    double measured_fps() const override { return args_.fps_hint; }
    double audio_t0() const override { return args_.audio_t0; }
    void set_audio_t0(double seconds) override { args_.audio_t0 = seconds; }
    // The pixels are dropped and only the time is kept, so the number of entries in `times_` is
    // the take's frame count.
    void write(const doa::BgrFrame&, double t) override { times_.push_back(t); }
    // Nothing stops a second close, which would raise the count to 2; tests expecting exactly 1
    // thus catch a writer closed twice.
    void close() override {
        ++closes;
        // Thrown after the count and before any file is touched: the failed close is still
        // counted, the video stays and no sidecar is written.
        if (close_throws) throw Error("the encoder gave up");
        if (times_.empty())
            fs::remove(args_.video_path);
        else
            foundation::write_file_atomically(args_.sidecar_path, "{}\n");
    }
    // Empty names fall back to the scratch names, so for x.avi the record names "x.avi" and
    // "x.wav". An export passes the names of its own copies instead.
    Object sidecar_dict(const std::string& video_name, const std::string& audio_name) const override {
        Object record;
        record.set("version", 1);
        record.set("video", video_name.empty() ? args_.video_path.filename().string() : video_name);
        record.set("wav", audio_name.empty() ? args_.video_path.stem().string() + ".wav" : audio_name);
        record.set("audio_t0", args_.audio_t0);
        Value::Array times;
        for (double t : times_) times.emplace_back(t);
        record.set("frame_times", Value(std::move(times)));
        record.set("kit", "Caf\xc3\xa9 Kit");
        return record;
    }

    // Open to the tests, which read the arguments back to build a second writer over the same
    // paths.
    DoaTakeWriterArgs args_;
    std::vector<double> times_;
    // Set by the seam after construction. A non-empty text makes active() false.
    std::string error_;
    int closes = 0;
    bool close_throws = false;
};

class FakeCanvas final : public doa::DoaCaptureCanvas {
public:
    // The canvas holds a share of the same writer the recorder keeps in its map. `starts` counts
    // the calls, so a test can tell that a capture began once or not at all.
    void start_capture(std::shared_ptr<DoaTakeWriter> writer) override {
        ++starts;
        writer_ = std::move(writer);
    }
    // Hands the writer over and leaves the canvas empty in one step, so later paint ticks reach no
    // writer and a second stop returns null.
    std::shared_ptr<DoaTakeWriter> stop_capture() override { return std::exchange(writer_, nullptr); }
    doa::FrameSize frame_size() const override { return size; }
    // `n` paint ticks, one grey frame each, at t0, t0 + 1/30 s, ...
    void deliver(int n, double t0 = 100.0) {
        // Three bytes a pixel without row padding: 640 x 480 needs 921600 bytes with a stride of
        // 1920. The buffer outlives the loop, which matters because the frame only points into it.
        const std::vector<std::uint8_t> grey(static_cast<std::size_t>(size.width * size.height * 3), 128);
        const doa::BgrFrame frame{
            .size = size, .pixels = grey.data(), .stride = static_cast<std::size_t>(size.width * 3)};
        // The writer is looked up on each tick, so ticks without a capture are lost without an
        // error. Dividing by 30.0 keeps the fraction: three ticks from 100.0 fall at 100.0, about
        // 100.033 and about 100.067.
        for (int i = 0; i < n; ++i)
            if (writer_) writer_->write(frame, t0 + i / 30.0);
    }

    std::shared_ptr<DoaTakeWriter> writer_;
    doa::FrameSize size{640, 480};
    int starts = 0;
};

// A real widget, so that being shown or hidden is genuine Qt state, combined with the interface
// through which a capture reaches the canvas, the kit and the engine. A null `camera` stands for a
// window that has no canvas.
class FakeDoaWindow final : public QWidget, public doa::DoaCaptureWindow {
public:
    doa::DoaCaptureCanvas* canvas() override { return camera; }
    std::string kit() const override { return kit_id; }
    std::optional<EngineSpec> _effective_spec() const override { return effective; }
    std::optional<EngineSpec> _engine_spec() const override { return running; }
    foundation::Value current_doa_settings() const override { return foundation::Object(); }

    doa::DoaCaptureCanvas* camera = nullptr;
    std::string kit_id;
    // Takes precedence over `running` when both are set. With neither set, the capture is
    // described by the default engine.
    std::optional<EngineSpec> effective;
    std::optional<EngineSpec> running;
};

// A description told apart by its model name.
EngineSpec engine(double gain, const std::string& model) { return {.model = model, .input_gain = gain}; }

// Stands in for writer creation and for the calibration lookup. Every failure is a switch, so a
// test can break a single step and leave the others working.
class FakeSeam final : public DoaTakeSeam {
public:
    std::shared_ptr<DoaTakeWriter> make_writer(const DoaTakeWriterArgs& args) override {
        // Thrown before the arguments are recorded, so `made` stays empty for a call that failed
        // this way.
        if (make_throws) throw Error("no room for the video");
        made.push_back(args);
        // Such writers are recorded in `made` but not in `writers`. A test that sets
        // `real_writers` must take its writer from the recorder's maps, because `writers.back()`
        // would have no element.
        if (real_writers) return doa_take_video()->make_writer(args);
        auto writer = std::make_shared<FakeWriter>(args, video_bytes);
        // A video that cannot be opened is reported by a writer carrying an error, not by a null
        // pointer or an exception. The caller has to look at the writer before starting the canvas
        // on it.
        writer->error_ = writer_error;
        if (!writer_error.empty()) foundation::write_err("[doa-take] video writer unavailable: " + writer_error + "\n");
        writers.push_back(writer);
        return writer;
    }
    // Only a kit equal to `calibrated_kit` has a file. No kit and an unknown kit both give
    // nullopt, which is an ordinary answer, while `find_throws` plays a lookup that breaks.
    std::optional<fs::path> find_calibration_file(std::optional<std::string_view> kit) const override {
        if (find_throws) throw Error("registry gone");
        if (!kit || *kit != calibrated_kit) return std::nullopt;
        return fs::path("/kits/cam.json");
    }
    std::string read_frame_convention(const fs::path&) const override {
        if (read_throws) throw Error("not a calibration");
        return convention;
    }

    std::vector<DoaTakeWriterArgs> made;
    std::vector<std::shared_ptr<FakeWriter>> writers;
    // 1572864 bytes, exactly 1.5 MB when divided by 1048576, the figure the finalize line is
    // expected to print.
    std::size_t video_bytes = 3 * 1048576 / 2;
    bool real_writers = false;  // the program's own writers instead of fakes
    std::string writer_error;
    bool make_throws = false;
    std::string calibrated_kit = "Cam Kit";
    std::string convention = "unflipped";
    bool find_throws = false;
    bool read_throws = false;
};

class RecorderVideoTest : public testing::WindowTest {
protected:
    RecorderVideoTest() {
        // The seam has to be in place before anything is armed. Tests keep changing its switches
        // through `seam_`, because both pointers share one object.
        ctx().deps.doa_take_video = seam_;
        file(SLOT, 0, 12, 48000, 0, "External", true);
        // The base name decides the scratch file names: the video is this name with .avi and the
        // sidecar is this name with .doatake.json. Two takes of the slot share their paths unless
        // a test changes it.
        testing::SliceAccess::fields(lf(SLOT)).basename = "Tarkel_2026-12-20_010203";
        window_on_slot_.camera = &canvas_;
        window_on_slot_.kit_id = "Cam Kit";
        // Needed by every test that captures, because arming passes over a hidden window without a
        // word.
        window_on_slot_.show();
        testing::SliceAccess::doa_windows(probe().launchers()).set(SLOT, &window_on_slot_);
    }
    // The window map holds plain addresses, and `window_on_slot_` is destroyed before the base
    // fixture with its main window. Clearing the map first keeps the launchers from reaching a
    // destroyed widget.
    ~RecorderVideoTest() override { testing::SliceAccess::doa_windows(probe().launchers()).clear(); }

    // The slot recording, as Record leaves it; its first block stored when `first_block` is set.
    void record(std::optional<double> first_block = 1234.5) {
        // No audio device runs here. The recorder takes the slot as recording from this path, and
        // the stored block time is what arming waits for; without a value the "no time yet" marker
        // is stored.
        testing::SliceAccess::recording_path(recorder()) = SLOT;
        testing::SliceAccess::fields(lf(SLOT)).capture_t0.store(first_block.value_or(LoadedFile::NO_CAPTURE_TIME));
    }
    void arm() { recorder()._arm_doa_video_capture(SLOT, lf(SLOT), 48000); }
    // A take captured with `frames` frames on the slot's canvas, finalized as the take's end does.
    FakeWriter& finished_take(int frames) {
        // The steps keep the order of a real take: recording, armed, frames, recording over,
        // finalize. The returned reference stays valid as long as the seam's `writers` list holds
        // that writer.
        record();
        arm();
        canvas_.deliver(frames);
        testing::SliceAccess::recording_path(recorder()).reset();
        recorder()._finalize_doa_video_capture(SLOT);
        return *seam_->writers.back();
    }
    static fs::path scratch() { return foundation::user_data_dir() / "takes"; }

    // The takes' scratch folder is in a data folder of the fixture's own, so no later window of
    // this process prunes these takes and nothing of another folder's goes with them.
    const tarkel::testing::OwnDataFolder data_;
    // Shared with the window's dependencies. Tests that want fresh switches therefore assign a new
    // FakeSeam into this object; pointing `seam_` at another one would leave the window using the
    // old one.
    std::shared_ptr<FakeSeam> seam_ = std::make_shared<FakeSeam>();
    FakeCanvas canvas_;
    FakeDoaWindow window_on_slot_;
};

// ---- arming ----

TEST_F(RecorderVideoTest, ArmingNeedsAVisibleCameraWindowOnTheSlot) {
    QWidget sphere_window;  // a DoA window of a kit without a camera
    sphere_window.show();
    FakeDoaWindow no_canvas;
    no_canvas.show();
    FakeDoaWindow hidden;
    hidden.camera = &canvas_;
    struct Row {
        const char* name;
        QWidget* window;
    };
    for (const Row& row : {Row{"no window", nullptr}, Row{"sphere window", &sphere_window},
                           Row{"window without canvas", &no_canvas}, Row{"hidden camera window", &hidden}}) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty map, so the first row really has no window and the window
        // of an earlier row cannot answer for a later one.
        testing::SliceAccess::doa_windows(probe().launchers()).clear();
        if (row.window) testing::SliceAccess::doa_windows(probe().launchers()).set(SLOT, row.window);
        const CapturedStderr err;
        record(std::nullopt);  // not even a re-try may be scheduled
        arm();
        // The slot is recording and now has a block time. A re-try left behind by arming would
        // find all it waits for during the following 120 ms and make a writer.
        testing::SliceAccess::fields(lf(SLOT)).capture_t0.store(1.0);
        views::testing::pump_for(std::chrono::milliseconds(120));
        EXPECT_TRUE(seam_->made.empty());
        EXPECT_TRUE(recorder().doa_take_writers().empty());
        // A slot without a usable camera window is an ordinary case, so arming must not print
        // anything about it.
        EXPECT_EQ(err.text(), "");
    }
}

TEST_F(RecorderVideoTest, ArmingHandsTheWriterTheTakesArgumentsAndFeedsItFromTheCanvas) {
    // Differs from the canvas's default 640 x 480, so the size expected below can only have come
    // from the canvas at arming.
    canvas_.size = {1280, 720};
    window_on_slot_.effective = EngineSpec{.model = "heavy", .input_gain = 4.0, .search_grid = "ring"};
    // Both engines are set with different values. Gain 4.0 and model "heavy" in the writer's
    // arguments show that the effective one won over 7.0 and "running".
    window_on_slot_.running = engine(7.0, "running");
    const CapturedStderr err;
    record(1234.5);
    // The rate is not the 48000 the other tests use, which shows that the writer receives the rate
    // passed to arming.
    recorder()._arm_doa_video_capture(SLOT, lf(SLOT), 32000);

    ASSERT_EQ(seam_->made.size(), 1u);
    const DoaTakeWriterArgs& args = seam_->made[0];
    EXPECT_EQ(args.video_path, scratch() / "Tarkel_2026-12-20_010203.avi");
    EXPECT_EQ(args.sidecar_path, scratch() / "Tarkel_2026-12-20_010203.doatake.json");
    EXPECT_EQ(args.frame_size, (doa::FrameSize{1280, 720}));
    EXPECT_EQ(args.sample_rate, 32000);
    EXPECT_EQ(args.audio_t0, 1234.5);
    EXPECT_EQ(args.kit, "Cam Kit");
    EXPECT_EQ(args.frame_convention, "unflipped");
    EXPECT_EQ(args.doa_input_gain, 4.0);
    ASSERT_TRUE(args.engine);
    // The whole text is compared, so the order of the keys counts as well. The "array" entry is
    // present although the test's engine does not set it.
    EXPECT_EQ(foundation::json_document(Value(*args.engine)),
              "{\n  \"array\": \"tarkel_cardioid\",\n  \"rnnoise_model\": \"heavy\",\n  \"input_gain\": 4.0,\n"
              "  \"search_grid\": \"ring\"\n}\n");
    EXPECT_EQ(args.fps_hint, 30.0);
    EXPECT_EQ(err.text(),
              "[doa-take] capturing video for Tarkel_2026-12-20_010203 -> " + args.video_path.string() + "\n");

    ASSERT_EQ(recorder().doa_take_writers().count(SLOT), 1u);
    // Map and canvas share one writer: the canvas feeds it and the map lets the take's end find
    // it, which is why frames delivered next show up in this object.
    EXPECT_EQ(recorder().doa_take_writers().at(SLOT), seam_->writers[0]);
    canvas_.deliver(2);
    EXPECT_EQ(seam_->writers[0]->frame_times().size(), 2u);
}

TEST_F(RecorderVideoTest, TheEngineKitAndGroupFallBackInOrder) {
    // A plug-in kit keeps its ABI group on its interface, not in a DoA profile.
    auto plugin = kits::testing::fake("Orbit Array", "Track", "orbit-2.1");
    (void)kits::kit_registry().register_plugin_kit({plugin});
    // The label joins the kit's name and its version. With an empty window kit the writer's kit is
    // this full label, while the group is "Orbit Array" alone.
    const QString family = "Orbit Array (orbit-2.1)";
    FileWidget& fw = writable(*panes().file_widget_for(SLOT));
    // The label has to be offered as an option before it is selected as the slot's hardware.
    fw.set_hardware_options({family});
    fw.set_selected_hardware(family);

    struct Row {
        const char* name;
        std::optional<EngineSpec> effective, running;
        std::string window_kit;
        double gain;
        std::string model, kit, group;
    };
    const Row rows[] = {
        {"the window's own engine", std::nullopt, engine(7.0, "running"), "Cam Kit", 7.0, "running", "Cam Kit", ""},
        {"the default engine, the slot's kit and its group", std::nullopt, std::nullopt, "", 10.0, "mini",
         family.toStdString(), "Orbit Array"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window_on_slot_.effective = row.effective;
        window_on_slot_.running = row.running;
        window_on_slot_.kit_id = row.window_kit;
        // Both are emptied for each row: a writer left in the map belongs to the previous capture,
        // and `made[0]` would still hold the previous row's arguments.
        testing::SliceAccess::doa_take_writers(recorder()).clear();
        seam_->made.clear();
        record();
        arm();
        ASSERT_EQ(seam_->made.size(), 1u);
        EXPECT_EQ(seam_->made[0].doa_input_gain, row.gain);
        // The engine travels as a JSON object, so the model is looked up under its key in that
        // object, "rnnoise_model".
        EXPECT_EQ(seam_->made[0].engine->find("rnnoise_model")->as_text(), row.model);
        EXPECT_EQ(seam_->made[0].kit, row.kit);
        EXPECT_EQ(seam_->made[0].doa_group, row.group);
    }
    (void)kits::kit_registry().unregister_plugin_kit("orbit-2.1");
}

TEST_F(RecorderVideoTest, AFirstBlockAfterHalfASecondStartsTheCaptureAtTheNextRetry) {
    const CapturedStderr err;
    // Recording without a block time puts arming into its waiting state instead of starting the
    // capture at once.
    record(std::nullopt);
    arm();
    views::testing::pump_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(seam_->made.empty()) << "no writer before the first block";
    // From here only a re-try can start the capture, as the test does not arm again. The value
    // must come through unchanged as the take's audio start.
    testing::SliceAccess::fields(lf(SLOT)).capture_t0.store(77.25);
    ASSERT_TRUE(views::testing::pump_until([&] { return !seam_->made.empty(); }));
    EXPECT_EQ(seam_->made[0].audio_t0, 77.25);
    // One start and one log line show that the re-tries ended with the first success.
    EXPECT_EQ(canvas_.starts, 1);
    EXPECT_EQ(count_of(err.text(), "[doa-take] capturing video for"), 1u);
}

TEST_F(RecorderVideoTest, ArmingGivesUpOnceAfterFortyRetriesWithoutAudio) {
    const CapturedStderr err;
    record(std::nullopt);
    arm();
    // Waits for the line itself and not for a fixed time, since the retries run on the event loop
    // and their total length depends on it.
    ASSERT_TRUE(views::testing::pump_until([&] { return err.text().find(NO_AUDIO_LINE) != std::string::npos; }));
    // Nothing re-tries after giving up: a block arriving now starts nothing.
    testing::SliceAccess::fields(lf(SLOT)).capture_t0.store(5.0);
    views::testing::pump_for(std::chrono::milliseconds(150));
    // Equality with the single line covers both halves of the rule: the message came once, and the
    // late block added nothing.
    EXPECT_EQ(err.text(), NO_AUDIO_LINE);
    EXPECT_TRUE(seam_->made.empty());
}

// However the take ends before its first block, the arming's re-tries end with it: the slot
// recording again and a block arriving before the next poll (a stop and a new take within 50 ms, or
// a block between the stop and the take's end) start no capture for the ended take.
TEST_F(RecorderVideoTest, StopBeforeTheFirstBlockEndsTheRetriesSilently) {
    // Three ways out of a recording: the user's stop, and the render side's events for a take that
    // ended or failed. Each must cancel the pending re-try by itself.
    const struct {
        const char* name;
        std::function<void()> end;
    } rows[] = {
        {"stopped", [&] { recorder()._stop_recording(); }},
        {"ended", [&] { testing::TopicAccess::publish(render().load_events().take_ended, SLOT); }},
        {"failed", [&] { testing::TopicAccess::publish(render().load_events().take_failed, SLOT); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CapturedStderr err;
        record(std::nullopt);
        arm();
        row.end();
        // Makes the slot look just like one a re-try would accept, recording and with a block
        // time. An old re-try that checked only these two things would start a capture here.
        record(9.0);
        // A timer due after the arming's first re-try: the event loop runs that re-try first.
        bool polled = false;
        QTimer::singleShot(RecorderSlice::DOA_ARM_POLL_MS + 1, [&] { polled = true; });
        ASSERT_TRUE(views::testing::pump_until([&] { return polled; }));
        EXPECT_TRUE(seam_->made.empty());
        EXPECT_EQ(err.text(), "");
        // Leaves no slot recording, so the next row begins with its own record() call.
        testing::SliceAccess::recording_path(recorder()).reset();
    }
}

TEST_F(RecorderVideoTest, ASetUpThatFailsLeavesTheTakeWithoutVideo) {
    struct Row {
        const char* name;
        std::function<void(FakeSeam&)> arrange;
        std::string line;
    };
    const Row rows[] = {
        {"the writer cannot open its video", [](FakeSeam& s) { s.writer_error = "couldn't open x.avi for writing"; },
         "[doa-take] video writer unavailable: couldn't open x.avi for writing\n"},
        {"making the writer throws", [](FakeSeam& s) { s.make_throws = true; },
         "[doa-take] couldn't start video capture: Error: no room for the video\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        *seam_ = FakeSeam();
        // Each row gets a seam with default switches and breaks one thing on it, so the failure of
        // the first row does not reach the second.
        row.arrange(*seam_);
        canvas_.starts = 0;
        const CapturedStderr err;
        record();
        arm();
        // In the first row the line is the fake's own, so the recorder must add none to it. In the
        // second the recorder catches the exception and prints its type name and text.
        EXPECT_EQ(err.text(), row.line);
        EXPECT_TRUE(recorder().doa_take_writers().empty());
        // The canvas must not be started on a writer that failed, and none may stay in the map, or
        // the take's end would try to finish it.
        EXPECT_EQ(canvas_.starts, 0);
    }
}

// ---- the take's end ----

TEST_F(RecorderVideoTest, FinalizeWithFramesMakesTheTakePendingAndSaysSo) {
    const CapturedStderr err;
    FakeWriter& writer = finished_take(3);
    EXPECT_EQ(writer.closes, 1);
    EXPECT_TRUE(recorder().doa_take_writers().empty());
    ASSERT_EQ(recorder().doa_take_pending().count(SLOT), 1u);
    // The pending entry is the very object that captured, not a copy. Its frame times and paths
    // are what a later export uses.
    EXPECT_EQ(recorder().doa_take_pending().at(SLOT).get(), &writer);
    // Searched for, not compared, because arming has already printed its own line. The size comes
    // from the fake's 1572864 bytes and not from the three frames.
    EXPECT_NE(err.text().find("[doa-take] captured 3 frames (1.5 MB) for <live>/Recording 1\n"), std::string::npos)
        << err.text();
    EXPECT_EQ(canvas_.writer_, nullptr) << "the canvas no longer feeds the closed writer";

    // A second finalize finds no writer.
    recorder()._finalize_doa_video_capture(SLOT);
    // The count stays at 1 because finalize took the writer out of both the map and the canvas,
    // which makes repeating it harmless.
    EXPECT_EQ(writer.closes, 1);
    EXPECT_EQ(count_of(err.text(), "[doa-take] captured"), 1u);
}

TEST_F(RecorderVideoTest, FinalizeWithoutFramesLeavesNothingPendingAndNoLine) {
    // Both takes use the slot's one base name and so the same paths. Only the pending pointer
    // tells them apart, which is why the check below compares addresses and not files.
    FakeWriter& earlier = finished_take(2);
    const CapturedStderr err;
    FakeWriter& empty = finished_take(0);
    EXPECT_EQ(empty.closes, 1);
    // Closing without a frame removes the video, so an empty take leaves no file behind for the
    // scratch prune.
    EXPECT_FALSE(fs::exists(empty.video_path()));
    EXPECT_EQ(recorder().doa_take_pending().at(SLOT).get(), &earlier) << "the earlier take stays until replaced";
    EXPECT_EQ(err.text().find("[doa-take] captured"), std::string::npos);
}

TEST_F(RecorderVideoTest, FinalizeFindsTheWriterWhereverItIs) {
    // The window closed mid-take: finalize closes the map's writer with the frames it has.
    record();
    arm();
    canvas_.deliver(4);
    // Without its window the canvas cannot be reached, and the recorder's own map is the only way
    // left to the writer.
    testing::SliceAccess::doa_windows(probe().launchers()).clear();
    recorder()._finalize_doa_video_capture(SLOT);
    ASSERT_EQ(recorder().doa_take_pending().count(SLOT), 1u);
    EXPECT_EQ(recorder().doa_take_pending().at(SLOT)->frame_times().size(), 4u);

    // The map lost it, the canvas still feeds it: the canvas's writer is finished.
    testing::SliceAccess::doa_windows(probe().launchers()).set(SLOT, &window_on_slot_);
    // The canvas was never stopped and still holds the first writer; arming again puts the new one
    // in its place. The slot's window has to be back in the map before that.
    record();
    arm();
    canvas_.deliver(1);
    // Copied before the map is cleared, so there is something to compare with. The new take
    // replaces the four-frame one as the slot's pending take.
    const std::shared_ptr<DoaTakeWriter> fed = recorder().doa_take_writers().at(SLOT);
    testing::SliceAccess::doa_take_writers(recorder()).clear();
    recorder()._finalize_doa_video_capture(SLOT);
    EXPECT_EQ(recorder().doa_take_pending().at(SLOT), fed);
}

TEST_F(RecorderVideoTest, AFailingCloseAtFinalizeLeavesNoPendingTake) {
    record();
    arm();
    canvas_.deliver(2);
    // Set after the frames arrived, so the take has content and only the close fails. That alone
    // must keep it from becoming pending, since its file may not be complete.
    seam_->writers.back()->close_throws = true;
    const CapturedStderr err;
    recorder()._finalize_doa_video_capture(SLOT);
    EXPECT_EQ(err.text(), "[doa-take] finalize failed: Error: the encoder gave up\n");
    EXPECT_TRUE(recorder().doa_take_pending().empty());
}

TEST_F(RecorderVideoTest, DiscardDeletesACaptureButLeavesAFinishedTakesFiles) {
    const CapturedStderr err;
    FakeWriter& finished = finished_take(2);
    // After finalize the writer is only pending. Discarding drops that entry and does not touch
    // the closed take's files.
    recorder()._discard_doa_video_capture(SLOT);
    EXPECT_TRUE(recorder().doa_take_pending().empty());
    EXPECT_TRUE(fs::exists(finished.video_path()) && fs::exists(finished.sidecar_path()))
        << "left to the next start's prune";

    record();
    arm();
    canvas_.deliver(3);
    FakeWriter& capturing = *seam_->writers.back();
    // Here the writer is still in the map and on the canvas, so discarding has to stop the canvas,
    // close the writer and delete its files.
    recorder()._discard_doa_video_capture(SLOT);
    EXPECT_EQ(capturing.closes, 1);
    EXPECT_FALSE(fs::exists(capturing.video_path()));
    // Closing after three frames has just written a sidecar. Deleting must therefore come after
    // the close, or the sidecar would be left in the scratch folder.
    EXPECT_FALSE(fs::exists(capturing.sidecar_path()));
    EXPECT_TRUE(recorder().doa_take_writers().empty());
    EXPECT_EQ(canvas_.writer_, nullptr);
    EXPECT_EQ(err.text().find("discard"), std::string::npos);
}

TEST_F(RecorderVideoTest, AFailedTakeAndARemovedSlotDiscardTheirVideo) {
    record();
    arm();
    canvas_.deliver(3);
    FakeWriter& capturing = *seam_->writers.back();
    // A load error for a slot in the middle of a take counts as a failed take: its capture is
    // discarded with its files, not finalized.
    render()._on_load_error(SLOT, "device gone");
    EXPECT_TRUE(recorder().doa_take_writers().empty());
    EXPECT_FALSE(fs::exists(capturing.video_path()));

    (void)finished_take(2);
    ASSERT_EQ(recorder().doa_take_pending().count(SLOT), 1u);
    probe().files()._on_file_remove_requested(SLOT);
    EXPECT_TRUE(recorder().doa_take_pending().empty()) << "a finished take goes with its slot";
}

// ---- the kit's frame convention ----

TEST_F(RecorderVideoTest, FrameConventionComesFromTheKitsCalibrationOrIsEmpty) {
    // An empty result means the convention is unknown. A missing kit, a kit without a file, a file
    // recording nothing and both failures end there, so an exception from the seam never leaves
    // the recorder.
    struct Row {
        const char* name;
        std::optional<std::string> kit;
        std::function<void(FakeSeam&)> arrange;
        std::string convention;
    };
    const Row rows[] = {
        {"a calibration recording its convention", "Cam Kit", [](FakeSeam&) {}, "unflipped"},
        {"a calibration recording none", "Cam Kit", [](FakeSeam& s) { s.convention = ""; }, ""},
        {"a kit without a calibration file", "Other Kit", [](FakeSeam&) {}, ""},
        {"no kit", std::nullopt, [](FakeSeam&) {}, ""},
        {"the reader throws", "Cam Kit", [](FakeSeam& s) { s.read_throws = true; }, ""},
        {"the lookup throws", "Cam Kit", [](FakeSeam& s) { s.find_throws = true; }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        *seam_ = FakeSeam();
        row.arrange(*seam_);
        EXPECT_EQ(recorder()._calibration_frame_convention(row.kit), row.convention);
    }
}

// ---- the scratch folder ----

TEST(DoaTakeScratch, PruneDeletesLastRunsVideosAndSidecarsDirectlyInTakes) {
    // The prune is a static function, so this test needs no window and uses plain TEST with a data
    // folder of its own.
    views::testing::test_application();
    const tarkel::testing::OwnDataFolder data;
    const fs::path takes = foundation::user_data_dir() / "takes";
    // Creates the parent of the full path, so a name such as "inner/e.avi" also creates its
    // sub-folder.
    const auto put = [&](const std::string& name, std::size_t bytes) {
        fs::create_directories((takes / name).parent_path());
        foundation::write_file_atomically(takes / name, std::string(bytes, 'x'));
    };
    put("a.AVI", 1048576);  // the extension in any case
    put("b.avi", 600000);
    put("c.doatake.json", 4096);
    put("d.DOATAKE.JSON", 10);  // the sidecar ending only as written
    put("notes.txt", 10);
    put("inner/e.avi", 10);  // no sub-folder is entered
    // A folder with a video's ending: the name alone must not be enough to have it deleted.
    fs::create_directories(takes / "f.avi");
    {
        const CapturedStderr err;
        RecorderSlice::_prune_doa_take_scratch();
        // 1653072 bytes are 1.58 MB.
        EXPECT_EQ(err.text(), "[doa-take] pruned 2 MB of last session's capture scratch\n");
    }
    std::vector<std::string> left;
    // Walks into sub-folders as well, unlike the prune, to show that "inner/e.avi" is still there.
    // The names are sorted because a directory gives its entries in no fixed order.
    for (const auto& entry : fs::recursive_directory_iterator(takes))
        left.push_back(fs::relative(entry.path(), takes).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"d.DOATAKE.JSON", "f.avi", "inner", "inner/e.avi", "notes.txt"}));

    put("empty.avi", 0);
    const CapturedStderr err;
    RecorderSlice::_prune_doa_take_scratch();
    // The file goes although there is nothing to report: the line depends on the bytes freed, not
    // on the number of files.
    EXPECT_FALSE(fs::exists(takes / "empty.avi"));
    EXPECT_EQ(err.text(), "") << "only empty files went";
}

// The kept folder may lie on another file system than the scratch: every move here fails as a
// rename across file systems does, so the takes are copied, flushed and only then removed.
TEST_F(RecorderVideoTest, TakesNeverExportedSurviveTheCloseAndTheNextStart) {
    // Behaves like the system's rename, with -1 as the result and the reason in errno. EXDEV is
    // the code that calls for copying instead of giving up.
    ctx().deps.rename_file = [](const char*, const char*) {
        errno = EXDEV;
        return -1;
    };
    FakeWriter& exported = finished_take(2);
    const fs::path out = seams_.dir / "out";
    fs::create_directories(out);
    // Exporting leaves the take pending but marks it, and the close below must no longer count it
    // among the unexported ones.
    ASSERT_EQ(recorder()._export_doa_take(SLOT, (out / "kept.wav").string()).second, "");

    // A second slot's take, never exported, and a third still capturing when the window closes.
    const std::string other = "<live>/Recording 2";
    file(other, 0, 12, 48000, 0, "External", true);
    testing::SliceAccess::fields(lf(other)).basename = "Second";
    FakeCanvas other_canvas;
    FakeDoaWindow other_window;
    other_window.camera = &other_canvas;
    other_window.show();
    testing::SliceAccess::doa_windows(probe().launchers()).set(other, &other_window);
    // The same steps as record() and finished_take(), written out because those helpers work only
    // on the fixture's slot and canvas.
    testing::SliceAccess::recording_path(recorder()) = other;
    testing::SliceAccess::fields(lf(other)).capture_t0.store(3.0);
    recorder()._arm_doa_video_capture(other, lf(other), 48000);
    other_canvas.deliver(5);
    testing::SliceAccess::recording_path(recorder()).reset();
    recorder()._finalize_doa_video_capture(other);
    // A new base name gives the third take its own files. Under the old name its video would
    // overwrite the exported take's scratch video, which is checked after the close.
    testing::SliceAccess::fields(lf(SLOT)).basename = "Third";
    // The recording is left running, so the close has to finish this capture itself before it can
    // keep the take.
    record();
    arm();
    canvas_.deliver(1);

    const fs::path kept = scratch() / "unexported";
    {
        const CapturedStderr err;
        window_->close();
        // Each line is searched for separately, so the order in which the slots are handled at
        // close does not matter.
        EXPECT_NE(err.text().find("[doa-take] the video of <live>/Recording 2 was never exported; kept as " +
                                  (kept / "Second.avi").string() + "\n"),
                  std::string::npos)
            << err.text();
        EXPECT_NE(err.text().find("the video of <live>/Recording 1 was never exported; kept as " +
                                  (kept / "Third.avi").string()),
                  std::string::npos);
    }
    EXPECT_TRUE(fs::exists(kept / "Second.avi") && fs::exists(kept / "Second.doatake.json"));
    EXPECT_TRUE(fs::exists(kept / "Third.avi") && fs::exists(kept / "Third.doatake.json"));
    EXPECT_TRUE(fs::exists(exported.video_path())) << "an exported take stays in the scratch";

    const CapturedStderr err;
    // Plays the next start. The exported take lies directly in the scratch folder and goes; the
    // kept ones lie in a sub-folder, which the prune names in its output but does not empty.
    RecorderSlice::_prune_doa_take_scratch();
    EXPECT_FALSE(fs::exists(exported.video_path()));
    EXPECT_TRUE(fs::exists(kept / "Second.avi") && fs::exists(kept / "Third.avi"));
    EXPECT_NE(err.text().find("[doa-take] kept, never exported: " + (kept / "Second.avi").string() + "\n"),
              std::string::npos)
        << err.text();
}

// ---- export ----

struct FileFacts {
    std::string bytes;
    fs::file_time_type modified;
    fs::perms perms;
};
// Reads everything at once into values, so a snapshot taken before an export stays as it was
// whatever happens to the file afterwards.
FileFacts facts(const fs::path& file) {
    return {foundation::read_file(file), fs::last_write_time(file), fs::status(file).permissions()};
}

TEST_F(RecorderVideoTest, ExportCopiesTheVideoBesideTheWavWithASidecarNamingBoth) {
    // 400000 bytes are about 0.38 MB, so the status suffix rounds to "0 MB" and must still be
    // shown.
    seam_->video_bytes = 400000;  // under half a megabyte
    FakeWriter& writer = finished_take(3);
    // Unusual permissions and an age of 30 hours make the later comparison meaningful: a plain
    // copy would get default permissions and the present time.
    fs::permissions(writer.video_path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::last_write_time(writer.video_path(), fs::file_time_type::clock::now() - std::chrono::hours(30));
    const FileFacts scratch_video = facts(writer.video_path());

    const fs::path out = seams_.dir / "out";
    fs::create_directories(out);
    // Files already at the target names must be replaced. The dots in the name check that only the
    // last ending is exchanged: take.v2.final.wav leads to take.v2.final.avi, not take.avi.
    foundation::write_file_atomically(out / "take.v2.final.avi", "stale video");
    foundation::write_file_atomically(out / "take.v2.final.doatake.json", "stale sidecar");
    foundation::write_file_atomically(out / "take.v2.final.wav", "RIFF");

    const auto [suffix, error] = recorder()._export_doa_take(SLOT, (out / "take.v2.final.wav").string());
    EXPECT_EQ(error, "");
    EXPECT_EQ(suffix, " Video: 3 frames, 0 MB.");
    const FileFacts copy = facts(out / "take.v2.final.avi");
    EXPECT_EQ(copy.bytes, scratch_video.bytes);
    EXPECT_EQ(copy.modified, scratch_video.modified);
    EXPECT_EQ(copy.perms, scratch_video.perms);
    // Built from the same writer with the exported names, so everything except the two names has
    // to match what the take recorded.
    Object expected = writer.sidecar_dict("take.v2.final.avi", "take.v2.final.wav");
    EXPECT_EQ(foundation::read_file(out / "take.v2.final.doatake.json"), doa::sidecar_text(expected));
    EXPECT_NE(foundation::read_file(out / "take.v2.final.doatake.json").find("\"kit\": \"Caf\\u00e9 Kit\""),
              std::string::npos);
    // Export writes beside the WAV file and must leave the file itself alone.
    EXPECT_EQ(foundation::read_file(out / "take.v2.final.wav"), "RIFF");

    // Exported again under another name: a copy of its own, the take still pending.
    ASSERT_EQ(recorder()._export_doa_take(SLOT, (out / "second.wav").string()).second, "");
    // Compared with the scratch bytes, which shows that the first export copied the video and did
    // not move it away.
    EXPECT_EQ(foundation::read_file(out / "second.avi"), scratch_video.bytes);
    EXPECT_NE(foundation::read_file(out / "second.doatake.json")
                  .find("\"video\": \"second.avi\",\n  \"wav\": \"second.wav\""),
              std::string::npos);
    EXPECT_EQ(recorder().doa_take_pending().count(SLOT), 1u);
}

TEST_F(RecorderVideoTest, TheProgramsWriterRecordsATakeThatLoadsAndExports) {
    // Runs the whole path with the program's own writer and loader. finished_take() cannot be used
    // here, because it returns the last fake writer and there is none.
    seam_->real_writers = true;
    canvas_.size = {64, 48};
    const CapturedStderr err;
    record();
    arm();
    canvas_.deliver(5);
    testing::SliceAccess::recording_path(recorder()).reset();
    recorder()._finalize_doa_video_capture(SLOT);
    ASSERT_EQ(recorder().doa_take_pending().count(SLOT), 1u) << err.text();
    const DoaTakeWriter& writer = *recorder().doa_take_pending().at(SLOT);
    EXPECT_EQ(writer.error(), "");
    EXPECT_NE(err.text().find("[doa-take] captured 5 frames ("), std::string::npos) << err.text();
    // The loader is given the WAV path and finds the take's files by that name. The test writes no
    // WAV file into the scratch folder, so the path serves only as a name.
    const auto scratch_take = doa::load_take(fs::path(writer.video_path()).replace_extension(".wav"));
    ASSERT_TRUE(scratch_take);
    EXPECT_EQ(scratch_take->n_frames(), 5u);
    EXPECT_EQ(scratch_take->kit, "Cam Kit");

    const fs::path out = seams_.dir / "out";
    fs::create_directories(out);
    ASSERT_EQ(recorder()._export_doa_take(SLOT, (out / "mine.wav").string()).second, "");
    const auto exported = doa::load_take(out / "mine.wav");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->video_path, out / "mine.avi");
    // Exact equality of doubles: times such as 100.0333... must survive being written to the
    // sidecar, exported and read back without losing a digit.
    EXPECT_EQ(exported->frame_times, scratch_take->frame_times);
    EXPECT_EQ(exported->frame_convention, "unflipped");
}

TEST_F(RecorderVideoTest, ExportWithoutATakeVideoWritesNothing) {
    const fs::path out = seams_.dir / "out";
    fs::create_directories(out);
    // Two empty strings mean there was no video to export, which is neither a success with a
    // suffix nor an error.
    EXPECT_EQ(recorder()._export_doa_take(SLOT, (out / "a.wav").string()), (std::pair<std::string, std::string>{}));
    (void)finished_take(0);
    EXPECT_EQ(recorder()._export_doa_take(SLOT, (out / "a.wav").string()), (std::pair<std::string, std::string>{}));
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(RecorderVideoTest, AFailedCopyReportsItsErrorAndKeepsTheWav) {
    FakeWriter& writer = finished_take(2);
    // The take stays pending while its video is gone, so the export finds out only when it tries
    // to copy.
    fs::remove(writer.video_path());
    const fs::path out = seams_.dir / "out";
    fs::create_directories(out);
    foundation::write_file_atomically(out / "take.wav", "RIFF");
    const auto [suffix, error] = recorder()._export_doa_take(SLOT, (out / "take.wav").string());
    EXPECT_EQ(suffix, "");
    // The text begins with the kind of exception and includes the path that could not be read, so
    // the user can see which file is missing.
    EXPECT_TRUE(error.starts_with("filesystem_error: ")) << error;
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_NE(error.find(writer.video_path()), std::string::npos) << error;
    EXPECT_EQ(foundation::read_file(out / "take.wav"), "RIFF");
    // A failed copy must not leave an empty or partial video beside the WAV file.
    EXPECT_FALSE(fs::exists(out / "take.avi"));

    // A WAV file saved under the video's own name is never replaced by the video.
    writer = FakeWriter(writer.args_, 10);
    // The assignment keeps the object the pending map points to, while the new FakeWriter has put
    // a 10-byte video back on disk. The frame times were reset with it, so one is added to make it
    // a take with content again.
    writer.times_ = {1.0};
    foundation::write_file_atomically(out / "clip.avi", "RIFF");
    // The sound file is itself called clip.avi, so exchanging its ending gives the same path. The
    // export has to notice this before writing anything.
    const auto [none, clash] = recorder()._export_doa_take(SLOT, (out / "clip.avi").string());
    EXPECT_EQ(clash, "Error: the take's video would replace 'clip.avi'");
    EXPECT_EQ(foundation::read_file(out / "clip.avi"), "RIFF");
}

TEST_F(RecorderVideoTest, TheTakeExportsStatusSaysWhetherTheVideoFollowedTheWav) {
    // 2306867 / 1048576 is 2.2, shown in the status as "2 MB".
    seam_->video_bytes = 2306867;  // 2.2 MB
    FakeWriter& writer = finished_take(2);
    LoadedFile& take = lf(SLOT);
    // 4800 samples in 12 channels at 48000 Hz last 0.1 s, which gives the "12 ch, 0.10s" of the
    // status. The loaded count is set to the same length.
    testing::SliceAccess::set_audio(take, signal::AudioBuffer::matrix(4800, 12));
    testing::SliceAccess::fields(take).loaded_samples.store(4800);
    testing::SliceAccess::fields(take).basename = "take";
    const fs::path out = seams_.dir / "out";
    fs::create_directories(out);

    // Queues the answer of the save dialog that the next export click will open; each click needs
    // one entry.
    seams_.dialogs->file_names.push_back(QString::fromStdString((out / "take.wav").string()));
    recorder()._on_recorder_export_clicked(SLOT);
    EXPECT_EQ(statuses_.back(), "Exported take.wav (12 ch, 0.10s). Video: 2 frames, 2 MB.");
    EXPECT_TRUE(fs::exists(out / "take.avi") && fs::exists(out / "take.doatake.json"));

    // Breaks only the video. The second click must still save its WAV file and report both results
    // in one status line.
    fs::remove(writer.video_path());
    seams_.dialogs->file_names.push_back(QString::fromStdString((out / "again.wav").string()));
    const CapturedStderr err;
    recorder()._on_recorder_export_clicked(SLOT);
    const std::string line_start = "[doa-take] export of the video failed: ";
    ASSERT_TRUE(err.text().starts_with(line_start + "filesystem_error: ")) << err.text();
    // Cuts off the fixed start and the closing newline, leaving the bare error. The status must
    // carry exactly the text that was logged, and building it this way avoids repeating the
    // system's own wording.
    const std::string error = err.text().substr(line_start.size(), err.text().size() - line_start.size() - 1);
    EXPECT_EQ(statuses_.back(), "Exported again.wav (12 ch, 0.10s). Video export failed: " + error + ".");
    EXPECT_TRUE(fs::exists(out / "again.wav")) << "the WAV export stands";
}

}  // namespace
}  // namespace tarkel::gui
