// The AEC Speaker's playback during a take and the calibration that trims the take's start: the
// reference fixed at Record, the player armed on the fake backend (output blocks rendered by
// hand), the sweep's echo measured in rows the test writes into the take as capture would, and
// the trim applied while live (as the capture callback applies it) or after the end.
#include "audio/audio_backend.h"
#include "audio/echo_calibration.h"
#include "audio/portaudio_backend.h"
#include "audio/reference_player.h"
#include "audio/sound_file.h"
#include "audio/tests/fake_backend.h"
#include "audio/tests/library_leaks.h"
#include "audio/tests/pulse_server.h"
#include "doa/doa_take_writer.h"
#include "foundation/placeholders.h"
#include "gui/file_widget.h"
#include "gui/model/loaded_file.h"
#include "gui/model/render_key.h"
#include "gui/tests/loopback_kit.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/recording_files.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/topic_access.h"
#include "gui/tests/window_test.h"
#include "signal/resampler.h"
#include "views/echo_reference_pane.h"
#include "views/processor_pane.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::gui {
namespace {

using audio::testing::CapturedConsole;
using audio::testing::FakeStreamRecord;
using signal::AudioBuffer;
using testing::LoopbackKit;
using views::testing::pump_for;
using views::testing::pump_until;

const std::string SLOT = "<live>/Recording 1";
constexpr int SR = 48000;
constexpr int CHANNELS = 8;
constexpr int MARKED = 7;  // a column holding its row number, to see which rows a trim kept

std::string one_decimal(double value) {
    return foundation::fill_placeholders("{v:.1f}", std::array<foundation::Placeholder, 1>{{{"v", value}}});
}

// Whether `console` holds the calibration's line "[aec-cal] <device>: echo <samples> samples (<ms> ms)
// after playback on ch<0-5> (confidence <n>); reference aligned to lead it by 2.9 ms".
bool holds_echo_line(const std::string& console, std::int64_t samples, const std::string& ms) {
    for (std::size_t at = console.find("[aec-cal] "); at != std::string::npos;
         at = console.find("[aec-cal] ", at + 1)) {
        const std::size_t end = console.find('\n', at);
        if (end == std::string::npos) return false;
        const std::string line = console.substr(at, end - at);
        const std::string echo = ": echo " + std::to_string(samples) + " samples (" + ms + " ms) after playback on ch";
        const std::size_t device_end = line.find(": ");
        if (device_end == 10 || device_end == std::string::npos || line.compare(device_end, echo.size(), echo) != 0)
            continue;
        const std::string rest = line.substr(device_end + echo.size());
        const std::string confidence = " (confidence ";
        const std::string tail = "); reference aligned to lead it by 2.9 ms";
        if (rest.size() <= 1 + confidence.size() + tail.size() || rest[0] < '0' || rest[0] > '5' ||
            rest.compare(1, confidence.size(), confidence) != 0 || !rest.ends_with(tail))
            continue;
        const std::string digits =
            rest.substr(1 + confidence.size(), rest.size() - 1 - confidence.size() - tail.size());
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    }
    return false;
}

// A camera take writer that only keeps its audio start.
class FakeTakeWriter final : public doa::DoaTakeWriter {
public:
    std::string video_path() const override { return "take.avi"; }
    std::string sidecar_path() const override { return "take.json"; }
    const std::vector<double>& frame_times() const override { return frames_; }
    std::int64_t bytes_written() const override { return 0; }
    std::string error() const override { return {}; }
    bool active() const override { return true; }
    int dropped_frames() const override { return 0; }
    double measured_fps() const override { return 30.0; }
    double audio_t0() const override { return audio_t0_; }
    void set_audio_t0(double seconds) override { audio_t0_ = seconds; }
    void write(const doa::BgrFrame&, double) override {}
    void close() override {}
    foundation::Object sidecar_dict(const std::string&, const std::string&) const override { return {}; }

private:
    std::vector<double> frames_;
    double audio_t0_ = -1.0;
};

class RecorderCalibrationTest : public testing::WindowTest {
protected:
    RecorderCalibrationTest() {
        testing::SliceAccess::input(devices()).device_idx = 5;
        testing::SliceAccess::input(devices()).channels = CHANNELS;
        testing::SliceAccess::input(devices()).rate = SR;
        testing::SliceAccess::input(devices()).is_quonn = false;
        ctx().timed_status_sink = [this](const QString& text, int ms) { timed_.emplace_back(text.toStdString(), ms); };
        backend().table = audio::testing::linux_device_table();  // device 5: "pulse"
    }
    ~RecorderCalibrationTest() override { seams_.clock->on_sleep = nullptr; }
    audio::testing::FakeBackend& backend() { return *seams_.backend; }

    // The slot on `kit` (the loopback kit by default) with one track, holding a source of
    // `frames` samples at `rate` unless `frames` is 0.
    FileWidget& slot(std::size_t frames = 4800, int rate = SR, const std::optional<QString>& kit = std::nullopt) {
        probe().register_file(testing::recording(SLOT, CHANNELS, SR, 0));
        FileWidget& fw =
            writable(probe().files()._create_file_widget(SLOT, lf(SLOT), true, true, kit.value_or(kit_.family)));
        panes().rebuild_source_list_for_proc(probe().register_pane(fw).proc_id());
        if (frames > 0) {
            std::vector<float> source(frames);
            for (std::size_t i = 0; i < frames; ++i) source[i] = 0.25f * std::sin(0.01f * static_cast<float>(i));
            testing::SliceAccess::fields(lf(SLOT)).echo_ref_path = "/refs/speech.wav";
            testing::SliceAccess::fields(lf(SLOT)).echo_ref_source = AudioBuffer::vector(source);
            testing::SliceAccess::fields(lf(SLOT)).echo_ref_source_sr = rate;
        }
        return fw;
    }
    void record_click() { recorder()._on_recorder_record_clicked(SLOT); }
    // No take records any more, and the arming that looked for its capture has ended, the player
    // it held dropped while the window's audio backend still lives.
    void no_take() {
        testing::SliceAccess::recording_path(recorder()).reset();
        pump_for(std::chrono::milliseconds(60));
    }
    // Record; a take that plays a reference starts once the worker that makes it has run (here).
    void record() {
        record_click();
        if (seams_.manual->run_named("echo-take-reference")) {
            EXPECT_TRUE(pump_until([&] { return recorder().recording_path() == SLOT; }));
        }
    }
    // The first block's capture time, as the capture callback stamps it.
    void capture_starts(double t0 = 5.0) {
        testing::SliceAccess::fields(lf(SLOT)).capture_t0.store(t0, std::memory_order_release);
    }
    FakeStreamRecord* output_stream() {
        for (const auto& stream : backend().streams)
            if (!stream->is_input) return stream.get();
        return nullptr;
    }
    // Record, then the first captured block and the player's start.
    FakeStreamRecord& playing() {
        record();
        capture_starts();
        EXPECT_TRUE(pump_until([&] { return recorder().ref_player() != nullptr; }));
        FakeStreamRecord* stream = output_stream();
        if (!stream) throw std::logic_error("no output stream");
        return *stream;
    }
    // What the take's AEC Speaker plays, its pieces joined.
    std::vector<float> played_signal() {
        std::vector<float> joined;
        for (const AudioBuffer& piece : *lf(SLOT).echo_cal_played())
            joined.insert(joined.end(), piece.samples().begin(), piece.samples().end());
        return joined;
    }
    // `rows` captured rows: the played signal, delayed by `lag` and halved, on every microphone
    // column, the loopback column silent, MARKED holding the row number.
    void capture(std::int64_t rows, std::int64_t lag) {
        LoadedFile& take = lf(SLOT);
        AudioBuffer audio = take.audio();
        const std::vector<float> played = played_signal();
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::int64_t p = r - lag;
            const float echo = p >= 0 && p < static_cast<std::int64_t>(played.size())
                                   ? 0.5f * played[static_cast<std::size_t>(p)]
                                   : 0.0f;
            for (int c = 0; c < 6; ++c) audio(static_cast<std::size_t>(r), static_cast<std::size_t>(c)) = echo;
            audio(static_cast<std::size_t>(r), MARKED) = static_cast<float>(r);
        }
        testing::SliceAccess::fields(take).loaded_samples.store(rows, std::memory_order_release);
    }
    // Runs the take's capture worker to its end, `step(poll)` after each of its sleeps, then hands
    // what it posted to the window.
    void run_capture(const std::function<void(int poll)>& step) {
        int poll = 0;
        seams_.clock->on_sleep = [&] {
            step(++poll);
            if (poll == 100) recorder()._stop_recording();  // a test that went wrong ends all the same
        };
        ASSERT_TRUE(seams_.manual->run_named("recorder-capture"));
        seams_.clock->on_sleep = nullptr;
        render()._drain_results();
    }
    // Captured rows [from, from + n) through the capture stream, laid out as capture() lays them.
    void deliver(std::int64_t from, std::int64_t n, std::int64_t lag) {
        const std::vector<float> played = played_signal();
        std::vector<float> interleaved(static_cast<std::size_t>(n * CHANNELS), 0.0f);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t p = from + i - lag;
            const float echo = p >= 0 && p < static_cast<std::int64_t>(played.size())
                                   ? 0.5f * played[static_cast<std::size_t>(p)]
                                   : 0.0f;
            float* frame = interleaved.data() + i * CHANNELS;
            for (int c = 0; c < 6; ++c) frame[c] = echo;
            frame[MARKED] = static_cast<float>(from + i);
        }
        for (const auto& stream : backend().streams)
            if (stream->is_input && stream->running()) return stream->deliver(interleaved);
        throw std::logic_error("no capture stream");
    }
    bool trim_pending() { return lf(SLOT).echo_cal_trim() != LoadedFile::NO_TRIM; }
    EchoCalState state() { return lf(SLOT).echo_cal_state(); }
    static const plot::Axis& x_axis(ProcessorPane& pp) { return pp.plot()->main_lane().panel().x; }
    static plot::Range x_range(ProcessorPane& pp) { return pp.plot()->main_lane().view_box().x_range(); }

    LoopbackKit kit_;
    CapturedConsole console_;
    /// Every message shown for a time, with its milliseconds.
    std::vector<std::pair<std::string, int>> timed_;
};

// ---- the reference fixed at Record ----

TEST_F(RecorderCalibrationTest, RecordFixesTheReferenceAtTheTakesRateOnlyForALoopbackKitWithASource) {
    struct Case {
        const char* name;
        std::size_t source_frames;  // 0: no source
        int source_rate;
        std::optional<QString> kit;
        bool pending;
    };
    const std::vector<Case> cases{
        {"no source", 0, SR, std::nullopt, false},
        {"a kit without loopback", 4800, SR, QString("External"), false},
        {"a 44.1 kHz source", 4410, 44100, std::nullopt, true},
        {"a source at the take's rate", 4800, SR, std::nullopt, true},
    };
    const auto same_bits = [](const AudioBuffer& got, const AudioBuffer& want) {
        return got.frames() == want.frames() && got.channels() == want.channels() &&
               std::memcmp(got.data(), want.data(), want.byte_size()) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slot(c.source_frames, c.source_rate, c.kit);
        LoadedFile& take = lf(SLOT);
        // What an earlier take left.
        testing::SliceAccess::fields(take).take_echo_ref_path = "/refs/old.wav";
        testing::SliceAccess::fields(take).echo_cal_state.store(EchoCalState::done);
        testing::SliceAccess::fields(take).echo_cal_next.store(EchoCalState::failed);
        testing::SliceAccess::fields(take).echo_cal_trim.store(100);
        testing::SliceAccess::fields(take).echo_cal_skip.store(7);
        record();

        EXPECT_EQ(take.echo_cal_next(), EchoCalState::none);
        EXPECT_FALSE(trim_pending());
        EXPECT_EQ(take.echo_cal_skip(), 0);
        const std::shared_ptr<const AudioBuffer> reference = take.take_echo_ref();
        if (!c.pending) {
            EXPECT_EQ(state(), EchoCalState::none);
            EXPECT_EQ(reference, nullptr);
            EXPECT_FALSE(take.take_echo_ref_path());
            EXPECT_FALSE(take.echo_cal_played());
        } else {
            EXPECT_EQ(state(), EchoCalState::pending);
            EXPECT_EQ(take.take_echo_ref_path(), "/refs/speech.wav");
            // What the whole conversions make of the source, one after the other (a take at
            // another rate than the speaker's: gui/model/tests/echo_reference_test.cpp).
            const AudioBuffer& source = *take.echo_ref_source();
            const AudioBuffer expected =
                c.source_rate == SR ? source : signal::resample_oneshot(source.view(), c.source_rate, SR);
            ASSERT_NE(reference, nullptr);
            EXPECT_TRUE(same_bits(*reference, expected));
            EXPECT_EQ(reference->same_samples(source), c.source_rate == SR)
                << "the source's own samples at its rate, never written";
            ASSERT_TRUE(take.echo_cal_played());
            EXPECT_EQ(played_signal(), audio::playback_signal(expected.samples(), SR));
            EXPECT_TRUE(take.echo_cal_played()->back().same_samples(*reference)) << "played as it is, not copied";
            ASSERT_TRUE(take.echo_cal_speaker());
            ASSERT_EQ(take.echo_cal_speaker()->size(), take.echo_cal_played()->size());
            for (std::size_t i = 0; i < take.echo_cal_played()->size(); ++i)
                EXPECT_TRUE((*take.echo_cal_speaker())[i].same_samples((*take.echo_cal_played())[i]))
                    << "the speaker's rate";
        }
        // The capture starts; only a pending take plays, and what it plays is the speaker's signal.
        capture_starts();
        pump_for(std::chrono::milliseconds(80));
        EXPECT_EQ(output_stream() != nullptr, c.pending);
        EXPECT_EQ(recorder().ref_player() != nullptr, c.pending);
        if (c.pending && recorder().ref_player()) {
            ASSERT_EQ(recorder().ref_player()->signal().size(), take.echo_cal_speaker()->size());
            for (std::size_t i = 0; i < take.echo_cal_speaker()->size(); ++i)
                EXPECT_TRUE(recorder().ref_player()->signal()[i].same_samples((*take.echo_cal_speaker())[i]));
        }

        recorder()._stop_echo_ref_playback();
        testing::SliceAccess::recording_path(recorder()).reset();
        probe().files()._on_file_remove_requested(SLOT);
        backend().streams.clear();
    }
}

// ---- the reference made on a worker ----

TEST_F(RecorderCalibrationTest, RecordWaitsOnTheEventLoopWhileAWorkerMakesTheTakesReferenceThenStarts) {
    FileWidget& fw = slot(4410, 44100);
    record_click();
    EXPECT_FALSE(recorder().recording_path()) << "no take before its reference";
    EXPECT_EQ(lf(SLOT).take_echo_ref(), nullptr);
    ASSERT_FALSE(seams_.manual->started().empty());
    EXPECT_EQ(seams_.manual->started().back(), "echo-take-reference") << "made on a worker, not here";
    record_click();  // a second click is the same wish, not a Stop
    pump_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(recorder().recording_path()) << "Record looks again on the event loop";

    ASSERT_TRUE(seams_.manual->run_named("echo-take-reference"));
    EXPECT_FALSE(seams_.manual->run_named("echo-take-reference")) << "made once";
    ASSERT_TRUE(pump_until([&] { return recorder().recording_path() == SLOT; }));
    const std::shared_ptr<const AudioBuffer> reference = lf(SLOT).take_echo_ref();
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(state(), EchoCalState::pending);
    const std::vector<std::string>& started = seams_.manual->started();
    EXPECT_NE(std::find(started.begin(), started.end(), "recorder-capture"), started.end());
    // The track shows the take's very reference, its waveform's summary made on the worker.
    WaveformPlot& plot = *testing::SliceAccess::echo_pane(fw).plot();
    ASSERT_TRUE(plot.raw());
    EXPECT_TRUE(plot.raw()->same_samples(*reference));
    EXPECT_TRUE(plot.summary(0).covers({reference->first_sample(), reference->frames(), 1, 1},
                                       static_cast<std::int64_t>(reference->frames())));
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder().recording_path(), SLOT) << "the second click started no second Record";
    no_take();
}

TEST_F(RecorderCalibrationTest, AReferenceMadeAheadLetsRecordStartAtOnceAndANewInputRateMakesItAgain) {
    slot();
    recorder()._prepare_take_echo_ref(SLOT);
    testing::SliceAccess::input(devices()).rate = 16000;
    testing::TopicAccess::publish(devices().input_changed);
    testing::SliceAccess::input(devices()).rate = SR;
    testing::TopicAccess::publish(devices().input_changed);
    // The 48 kHz one, the 16 kHz one that replaced it, and the 48 kHz one again: the two before
    // were dropped, so nothing of them lands.
    EXPECT_EQ(std::count(seams_.manual->started().begin(), seams_.manual->started().end(), "echo-take-reference"), 3);
    finish_jobs();
    record_click();
    EXPECT_EQ(recorder().recording_path(), SLOT) << "at once";
    ASSERT_NE(lf(SLOT).take_echo_ref(), nullptr);
    EXPECT_TRUE(lf(SLOT).take_echo_ref()->same_samples(*lf(SLOT).echo_ref_source())) << "made at 48 kHz";
    no_take();
}

TEST_F(RecorderCalibrationTest, ANewerSourceOrAClosedSlotLeavesNothingOfAReferenceStillBeingMade) {
    slot();
    record_click();
    // A newer pick's source arrives while the first is being made: the take plays the newer one.
    std::vector<float> newer(2400);
    for (std::size_t i = 0; i < newer.size(); ++i) newer[i] = 0.5f - 0.0001f * static_cast<float>(i);
    const std::filesystem::path file = seams_.dir / "newer.wav";
    audio::write_float_sound_file(file, AudioBuffer::vector(newer).view(), SR);
    ASSERT_TRUE(recorder()._set_echo_reference(SLOT, file.string()));
    ASSERT_TRUE(seams_.manual->run_named("echo-reference"));
    ASSERT_TRUE(pump_until([&] { return lf(SLOT).echo_ref_path() == file.string(); }));
    EXPECT_FALSE(recorder().recording_path());
    // Both references' workers, the first one's and the newer one's, and nothing else: Record's
    // own check, which may come due at any point from here on, starts the take's capture worker,
    // which is left waiting.
    ASSERT_TRUE(seams_.manual->run_named("echo-take-reference"));
    ASSERT_TRUE(seams_.manual->run_named("echo-take-reference"));
    ASSERT_TRUE(pump_until([&] { return recorder().recording_path() == SLOT; }));
    ASSERT_NE(lf(SLOT).take_echo_ref(), nullptr);
    EXPECT_EQ(
        std::vector<float>(lf(SLOT).take_echo_ref()->samples().begin(), lf(SLOT).take_echo_ref()->samples().end()),
        newer);
    no_take();
    probe().files()._on_file_remove_requested(SLOT);
    EXPECT_EQ(testing::SliceAccess::take_echo_refs_held(recorder()), 0u);

    // A slot closed while its take waits: the worker's end finds nothing, and nothing starts.
    slot();
    record_click();
    probe().files()._on_file_remove_requested(SLOT);
    EXPECT_EQ(testing::SliceAccess::take_echo_refs_held(recorder()), 0u);
    finish_jobs();
    pump_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(recorder().recording_path());
    EXPECT_EQ(output_stream(), nullptr);
    EXPECT_EQ(testing::SliceAccess::take_echo_refs_held(recorder()), 0u);
}

// ---- arming ----

TEST_F(RecorderCalibrationTest, ThePlayerStartsAtThePollAfterTheFirstCapturedBlockOnTheAecSpeaker) {
    slot();
    record();
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(output_stream(), nullptr) << "nothing plays before capture runs";
    EXPECT_EQ(recorder().ref_player(), nullptr);

    capture_starts();
    ASSERT_TRUE(pump_until([&] { return output_stream() != nullptr; }));
    FakeStreamRecord& stream = *output_stream();
    EXPECT_TRUE(stream.running());
    EXPECT_EQ(stream.output.device, probe().devices()._aec_output_device());
    EXPECT_EQ(recorder().ref_player_path(), SLOT);
    EXPECT_EQ(state(), EchoCalState::pending);

    // The speaker plays the played signal, the sweep first, on both of its channels.
    const std::vector<float> block = stream.render(audio::ReferencePlayer::BLOCK_FRAMES);
    const std::vector<float> played = played_signal();
    ASSERT_EQ(block.size(), 2 * audio::ReferencePlayer::BLOCK_FRAMES);
    for (std::size_t f = 0; f < audio::ReferencePlayer::BLOCK_FRAMES; ++f) {
        ASSERT_EQ(block[2 * f], played[f]) << f;
        ASSERT_EQ(block[2 * f + 1], played[f]) << f;
    }
}

// The window closes while the speaker's player waits for capture to start: the player goes with
// the slice, while the audio backend it stops on still lives, not with a poll that outlives both.
TEST_F(RecorderCalibrationTest, AWindowClosedWhileThePlayerWaitsForCaptureStopsThePlayerFirst) {
    slot();
    record();
    ASSERT_EQ(recorder().recording_path(), SLOT);
    pump_for(std::chrono::milliseconds(60));
    EXPECT_EQ(recorder().ref_player(), nullptr) << "still waiting for capture";
    const std::weak_ptr<audio::ReferencePlayer> arming = testing::SliceAccess::arming_player(recorder());
    ASSERT_FALSE(arming.expired());
    window_.reset();
    EXPECT_TRUE(arming.expired()) << "a poll the closed window left pending still holds the player";
}

TEST_F(RecorderCalibrationTest, ACaptureThatNeverStartsFailsSilentlyAndNothingPlays) {
    FileWidget& fw = slot();
    // The take as Record leaves it, armed at the last two polls of the bound.
    LoadedFile& take = lf(SLOT);
    testing::SliceAccess::set_audio(take, AudioBuffer::matrix(SR, CHANNELS));
    testing::SliceAccess::fields(take).live.store(true);
    recorder()._prepare_take_echo_ref(SLOT);
    finish_jobs();
    recorder()._snapshot_take_echo_ref(take, fw, SR);
    testing::SliceAccess::recording_path(recorder()) = SLOT;
    const std::size_t shown = statuses_.size();
    recorder()._arm_echo_ref_playback(SLOT, take, RecorderSlice::_ECHO_REF_ARM_MAX_POLLS - 2);
    ASSERT_TRUE(pump_until([&] { return state() == EchoCalState::failed; }));
    capture_starts();
    pump_for(std::chrono::milliseconds(200));
    EXPECT_EQ(output_stream(), nullptr);
    EXPECT_EQ(recorder().ref_player(), nullptr);
    EXPECT_EQ(statuses_.size(), shown);
    EXPECT_TRUE(timed_.empty());
    EXPECT_EQ(console_.text(), "");
    EXPECT_FALSE(trim_pending());
}

TEST_F(RecorderCalibrationTest, APlayerThatCannotStartFailsWithTheMessageAndTheTakeRecordsOnUntrimmed) {
    struct Case {
        const char* name;
        bool refuse_open;
        std::string error;
    };
    const std::vector<Case> cases{
        {"refused output stream", true, "Error opening OutputStream: Device unavailable [PaErrorCode -9985]"},
        {"stream that will not start", false, "Unanticipated host error [PaErrorCode -9999]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend().refuse_output = c.refuse_open;
        backend().unstartable_output = !c.refuse_open;
        slot();
        record();
        capture_starts();
        ASSERT_TRUE(pump_until([&] { return state() == EchoCalState::failed; }));
        EXPECT_EQ(
            timed_,
            (std::vector<std::pair<std::string, int>>{{"Couldn't start the AEC Speaker Playback: " + c.error, 10000}}));
        timed_.clear();
        EXPECT_EQ(recorder().ref_player(), nullptr);
        capture(SR, 0);
        pump_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(trim_pending()) << "no calibration without playback";
        EXPECT_EQ(lf(SLOT).loaded_samples(), SR);
        EXPECT_TRUE(recorder().recording_path()) << "the take records on";

        testing::SliceAccess::recording_path(recorder()).reset();
        probe().files()._on_file_remove_requested(SLOT);
    }
}

TEST_F(RecorderCalibrationTest, AStopBeforeTheFirstBlockPlaysNothingAndLeavesThePending) {
    slot();
    record();
    render()._on_load_done(SLOT, 0);
    capture_starts();
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(output_stream(), nullptr);
    EXPECT_EQ(state(), EchoCalState::pending);
    EXPECT_FALSE(trim_pending());
}

// ---- stopping ----

TEST_F(RecorderCalibrationTest, TheStopOfAnotherTakeLeavesThePlaybackAndOneWithoutAKeyStopsIt) {
    slot();
    FakeStreamRecord& stream = playing();
    recorder()._stop_echo_ref_playback("<live>/Recording 2");
    EXPECT_TRUE(stream.running());
    EXPECT_EQ(recorder().ref_player_path(), SLOT);

    recorder()._stop_echo_ref_playback();
    EXPECT_TRUE(stream.closed);
    EXPECT_EQ(recorder().ref_player(), nullptr);
    EXPECT_FALSE(recorder().ref_player_path());
    recorder()._stop_echo_ref_playback();  // nothing held: nothing happens

    // The take's end stops its own playback.
    probe().files()._on_file_remove_requested(SLOT);
    testing::SliceAccess::recording_path(recorder()).reset();
    slot();
    FakeStreamRecord& again = playing();
    render()._on_load_done(SLOT, 0);
    EXPECT_TRUE(again.closed);
    EXPECT_EQ(recorder().ref_player(), nullptr);
}

// ---- measuring and trimming ----

TEST_F(RecorderCalibrationTest, ATrimWhileLiveIsAppliedByTheNextBlockAndMovesTheTakesStart) {
    FileWidget& fw = slot();
    ProcessorPane& pp = testing::WindowTest::pane(fw);
    // A track on the marked column itself, which the window redraws as rows arrive.
    views::PaneOption marked;
    marked.label = QString::fromStdString(lf(SLOT).channel_label(MARKED));
    pp.set_options({marked});
    auto writer = std::make_shared<FakeTakeWriter>();
    testing::SliceAccess::doa_take_writers(recorder())[SLOT] = writer;
    record();
    LoadedFile& take = lf(SLOT);
    const std::int64_t lag = 2400;  // 50 ms
    const std::int64_t rows = 80000;
    const std::int64_t block = 128;
    double first_t0 = 0.0;
    std::int64_t trim = 0;
    FakeStreamRecord* speaker = nullptr;

    run_capture([&](int poll) {
        if (poll == 1) {
            deliver(0, block, lag);
            first_t0 = take.capture_t0();
            ASSERT_FALSE(std::isnan(first_t0)) << "the first block dates the take";
            ASSERT_TRUE(pump_until([&] { return recorder().ref_player() != nullptr; }));
            speaker = output_stream();
            for (std::int64_t r = block; r < rows; r += block) deliver(r, block, lag);
            ASSERT_TRUE(pump_until([&] { return trim_pending(); }));

            ASSERT_TRUE(take.echo_cal_latency());
            const std::int64_t found = *take.echo_cal_latency();
            EXPECT_NEAR(static_cast<double>(found), static_cast<double>(lag), 2.0);
            trim = audio::trim_samples(found, SR);
            EXPECT_EQ(take.echo_cal_trim(), trim);
            EXPECT_EQ(take.echo_cal_next(), EchoCalState::done);
            EXPECT_EQ(state(), EchoCalState::pending) << "until the trim is applied";
            const double ms = 1000.0 * static_cast<double>(found) / SR;
            EXPECT_TRUE(holds_echo_line(console_.text(), found, one_decimal(ms))) << console_.text();
            EXPECT_EQ(timed_, (std::vector<std::pair<std::string, int>>{
                                  {"AEC Speaker Playback calibrated: the echo reaches the mics " + one_decimal(ms) +
                                       " ms after it plays; the playback now leads the echo by 2.9 ms.",
                                   10000}}));
            pump_for(std::chrono::milliseconds(60));
            EXPECT_TRUE(trim_pending()) << "the GUI thread leaves a live take's trim to the callback";
            EXPECT_EQ(writer->audio_t0(), -1.0);
            seams_.clock->advance(10.0);  // past the panes' redraw interval
        }
        if (poll == 2) {
            deliver(rows, block, lag);  // applies the trim first
            ASSERT_TRUE(pump_until([&] { return writer->audio_t0() != -1.0; }));
            EXPECT_EQ(state(), EchoCalState::done);
            EXPECT_EQ(take.loaded_samples(), rows - trim + block);
            EXPECT_DOUBLE_EQ(take.capture_t0(), first_t0 + static_cast<double>(trim) / SR);
            EXPECT_DOUBLE_EQ(writer->audio_t0(), take.capture_t0());
            EXPECT_EQ(take.audio()(0, MARKED), static_cast<float>(trim)) << "row 0 is the first row kept";
            EXPECT_EQ(take.audio()(static_cast<std::size_t>(rows - trim), MARKED), static_cast<float>(rows))
                << "the block lands behind the kept rows";
            // The panes, held back while the calibration was pending, draw the take from its new start.
            const std::optional<DisplayBuffer>& shown = render().proc_result().at(pp.proc_id());
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->buf(0, 0), static_cast<float>(trim));
        }
        if (poll == 3) recorder()._stop_recording();
    });

    EXPECT_EQ(fw.record_state(), RecorderState::recorded);
    EXPECT_EQ(take.echo_cal_epoch(), 0) << "a trim while live moves rows, never the buffer";
    EXPECT_EQ(static_cast<std::int64_t>(take.audio().frames()), rows - trim + block);
    ASSERT_NE(speaker, nullptr);
    EXPECT_TRUE(speaker->closed) << "the take's end stops its playback";
    EXPECT_EQ(recorder().ref_player(), nullptr);
}

TEST_F(RecorderCalibrationTest, ATrimAfterTheEndReplacesTheBufferAndRendersTheTakeAgain) {
    struct Case {
        const char* name;
        std::int64_t rows;  // captured before the end
        std::int64_t lag;
        bool echo;  // whether the sweep's echo can be found
    };
    probe().register_file(testing::recording("/x/other.wav", 1, SR, 4800));
    const std::vector<Case> cases{
        {"the whole measuring window", 90000, 2400, true},
        {"a take shorter than its trim", 40000, 2400, true},
        {"stopped before the sweep was complete", 10000, 2400, false},
        {"a latency below the lead", 90000, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileWidget& fw = slot();
        ProcessorPane& pp = testing::WindowTest::pane(fw);
        const RenderKey mine = key_of(pp);
        const RenderKey theirs = make_render_key({.file_key = "/x/other.wav", .pipeline_rate = SR});
        playing();
        capture(c.rows, c.lag);
        testing::SliceAccess::in_flight(render()).enter(mine, AudioBuffer::vector(10));
        testing::SliceAccess::proc_cache(render()).put(mine, AudioBuffer::vector(10), 1.0);
        testing::SliceAccess::proc_cache(render()).put(theirs, AudioBuffer::vector(10), 1.0);
        render()._on_load_done(SLOT, c.rows);
        console_.clear();
        const std::int64_t epoch = lf(SLOT).echo_cal_epoch();
        ASSERT_TRUE(pump_until([&] { return state() != EchoCalState::pending; }));

        LoadedFile& take = lf(SLOT);
        const std::optional<std::int64_t> found = take.echo_cal_latency();
        EXPECT_EQ(found.has_value(), c.echo);
        const std::int64_t trim = audio::trim_samples(found, SR);
        const std::int64_t left = std::max<std::int64_t>(c.rows - trim, 0);
        EXPECT_EQ(state(), c.echo ? EchoCalState::done : EchoCalState::failed);
        EXPECT_EQ(take.echo_cal_epoch(), epoch + 1);
        EXPECT_EQ(take.loaded_samples(), left);
        ASSERT_EQ(static_cast<std::int64_t>(take.audio().frames()), left);
        if (left > 0) {
            EXPECT_EQ(take.audio()(0, MARKED), static_cast<float>(trim));
        }
        if (c.lag < audio::target_lead(SR)) {
            ASSERT_TRUE(found);
            EXPECT_EQ(trim, audio::preroll_samples(SR)) << "the pre-roll alone";
            const std::string lead = one_decimal(1000.0 * static_cast<double>(*found) / SR);
            EXPECT_NE(console_.text().find("reference aligned to lead it by " + lead + " ms"), std::string::npos)
                << console_.text();
        }
        if (!c.echo) {
            EXPECT_EQ(console_.text(), "[aec-cal] " + take.basename() +
                                           ": no clear echo of the sweep (confidence 0.0); reference left unaligned\n");
            EXPECT_EQ(timed_.back(),
                      (std::pair<std::string, int>{"AEC Speaker Playback calibration failed: no clear echo of the "
                                                   "sweep. Is the AEC Speaker on? The playback is left unaligned.",
                                                   10000}));
        }
        // The take's renders are void, another file's stay; every pane spans the trimmed take.
        EXPECT_FALSE(render().proc_cache_get(mine) && render().proc_cache_get(mine)->buf.frames() == 10);
        EXPECT_TRUE(render().proc_cache_get(theirs));
        const double duration = std::max(static_cast<double>(left) / SR, 0.001);
        EXPECT_EQ(x_axis(pp).limits().lowest, 0.0);
        EXPECT_EQ(x_axis(pp).limits().highest, duration);
        EXPECT_DOUBLE_EQ(x_range(pp).hi, duration);
        EXPECT_EQ(render().proc_xlimits_for().at(pp.proc_id()), SLOT);
        EXPECT_EQ(fw.recorder_export_btn()->isEnabled(), left > 0);

        probe().files()._on_file_remove_requested(SLOT);
    }
}

TEST_F(RecorderCalibrationTest, AChainWhoseSlotNowHoldsAnotherRecordEndsWithoutAChange) {
    slot();
    playing();
    capture(80000, 2400);
    const std::shared_ptr<const LoadedFile> first = files().registry().find(SLOT);
    files().add_record(SLOT, testing::recording(SLOT, CHANNELS, SR, 0));
    pump_for(std::chrono::milliseconds(150));
    EXPECT_EQ(first->echo_cal_trim(), LoadedFile::NO_TRIM);
    EXPECT_EQ(first->echo_cal_state(), EchoCalState::pending);
    EXPECT_EQ(console_.text(), "");
}

// ---- end to end ----

// A window over PortAudio and a private PulseAudio server whose null sink's monitor is the capture:
// the take plays its sweep and reference into the sink and records them back, so the measured
// latency is the server's own. After the trim, plain cross-correlation of the take's reference with
// a microphone column finds the echo the target lead behind it.
//
// The take plays nothing before its first captured block, so the sink is kept running the way a
// microphone keeps its clock; an idle null sink would hold that block back for up to 2 s, past the
// recorder's 1.5 s watchdog.
TEST(RecorderCalibrationOnPulse, TheTrimmedTakesReferenceLeadsItsEchoByTheTargetLead) {
    views::testing::test_application();
    audio::testing::LibraryLeaksIgnored library_leaks;
    audio::testing::PulseServer server(audio::testing::IdleSink::kept_running);
    if (const auto why = server.start()) GTEST_SKIP() << *why;
    std::shared_ptr<audio::PortAudioBackend> backend;
    try {
        backend = std::make_shared<audio::PortAudioBackend>();
    } catch (const audio::AudioDeviceError& error) {
        GTEST_SKIP() << "PortAudio cannot initialise here: " << error.what();
    }
    library_leaks.cover(*backend);
    const std::optional<int> pulse = audio::testing::pulse_device(*backend);
    if (!pulse) GTEST_SKIP() << audio::testing::NO_PULSE_DEVICE;

    LoopbackKit kit;
    testing::TestSeams seams(testing::Launching::threads);
    seams.platform_rules = audio::rules_for(audio::Os::Linux);
    Deps deps = seams.deps();
    deps.audio_backend = backend;
    // Real time: the capture worker polls a real stream.
    deps.clock = audio::monotonic_seconds;
    deps.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    MainWindow window(std::move(deps));
    testing::MainWindowProbe probe(window);
    CapturedConsole console;
    QComboBox& outputs = *probe.ui().device_combo;
    // The lists are read on the library's owner and come back through the window's events.
    ASSERT_TRUE(views::testing::pump_until([&] { return outputs.findText("pulse · 48 kHz") >= 0; }));
    outputs.setCurrentIndex(outputs.findText("pulse · 48 kHz"));
    testing::SliceAccess::input(probe.devices()).device_idx = *pulse;
    testing::SliceAccess::input(probe.devices()).channels = CHANNELS;
    testing::SliceAccess::input(probe.devices()).rate = SR;
    testing::SliceAccess::input(probe.devices()).is_quonn = false;

    probe.register_file(testing::recording(SLOT, CHANNELS, SR, 0));
    LoadedFile& take = testing::SliceAccess::record(probe.files(), SLOT);
    probe.files()._create_file_widget(SLOT, take, true, true, kit.family);
    // Two seconds of noise: one clear peak in the cross-correlation.
    std::vector<float> noise(2 * SR);
    std::uint32_t state = 12345;
    for (float& sample : noise) {
        state = state * 1664525u + 1013904223u;
        sample = 0.4f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    testing::SliceAccess::fields(take).echo_ref_path = "/refs/noise.wav";
    testing::SliceAccess::fields(take).echo_ref_source = AudioBuffer::vector(noise);
    testing::SliceAccess::fields(take).echo_ref_source_sr = SR;

    probe.recorder()._on_recorder_record_clicked(SLOT);
    // The take starts once its reference is made.
    ASSERT_TRUE(pump_until([&] { return probe.recorder().recording_path().has_value(); }, std::chrono::seconds(20)));
    const auto aborted = [&] { return console.text().find("[recorder] worker aborted") != std::string::npos; };
    ASSERT_TRUE(pump_until([&] { return take.echo_cal_state() != EchoCalState::pending || aborted(); },
                           std::chrono::seconds(20)))
        << console.text();
    ASSERT_FALSE(aborted()) << console.text();
    // Enough of the reference after the trim, then Stop and the take's end.
    ASSERT_TRUE(pump_until([&] { return take.loaded_samples() >= SR + SR / 2; }, std::chrono::seconds(20)));
    probe.recorder()._stop_recording();
    ASSERT_TRUE(pump_until([&] { return !probe.recorder().recording_path(); }, std::chrono::seconds(20)));

    ASSERT_EQ(take.echo_cal_state(), EchoCalState::done) << console.text();
    ASSERT_TRUE(take.echo_cal_latency());
    EXPECT_GE(take.echo_cal_confidence(), audio::MIN_CONFIDENCE);
    EXPECT_GT(*take.echo_cal_latency(), 0);
    EXPECT_LT(*take.echo_cal_latency(), 38400);

    // The exported file: its reference column (the kit's loopback input reads WAV column 6) leads
    // the echo on microphone column 0 by the target lead.
    const std::filesystem::path out = seams.dir / "take.wav";
    seams.dialogs->file_names.push_back(QString::fromStdString(out.string()));
    probe.recorder()._on_recorder_export_clicked(SLOT);
    const testing::ReadBack back = testing::read_back(out);
    ASSERT_EQ(back.channels, CHANNELS);
    ASSERT_EQ(back.rate, SR);
    const auto at = [&](std::int64_t frame, int column) {
        return static_cast<double>(back.samples[static_cast<std::size_t>(frame * back.channels + column)]);
    };
    const std::int64_t n = std::min<std::int64_t>(back.frames, SR);
    std::int64_t best = -1;
    double best_score = 0.0;
    for (std::int64_t d = 0; d < SR / 10; ++d) {
        double score = 0.0;
        for (std::int64_t i = 0; i + d < n; ++i) score += at(i, 6) * at(i + d, 0);
        if (score > best_score) {
            best_score = score;
            best = d;
        }
    }
    const std::int64_t lead = audio::target_lead(SR);
    EXPECT_TRUE(best == lead || best == lead + 1) << "the echo trails its reference by " << best << " samples";
}

}  // namespace
}  // namespace tarkel::gui
