// Loading on the main window: the load messages a file-load worker or a capture posts, handled by
// the drain (progress, completion with sections and the camera take, failures of a file or a take),
// and the demo recording loaded and rendered end to end. Recordings, blocks and tracks are
// registered through the probe; the fake clock decides the redraw intervals.
#include "audio/audio_backend.h"
#include "audio/sound_file.h"
#include "doa/doa_take.h"
#include "doa/doa_take_writer.h"
#include "foundation/error.h"
#include "foundation/tests/test_support.h"
#include "foundation/worker_set.h"
#include "gui/model/label_sidecar.h"
#include "gui/model/loaded_file.h"
#include "gui/model/render_math.h"
#include "gui/model/result_queue.h"
#include "gui/tests/demo_load.h"
#include "gui/tests/file_widget_probe.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "plot/envelope.h"
#include "plot/figure.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/tests/qt_test_support.h"
#include "views/waveform_plot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;

views::PaneOption source_row(const QString& label) {
    return views::PaneOption{label, std::nullopt, std::nullopt, std::nullopt, false};
}

class FileLoadTest : public testing::WindowTest {
protected:
    // Puts the fake clock at exactly `t` seconds: from 0, so the interval comparisons are exact.
    void clock_at(double t) {
        seams_.clock->advance(-seams_.clock->now());
        seams_.clock->advance(t);
    }
    void drain(ResultMessage message) {
        ctx()._result_q->put(std::move(message));
        render()._drain_results();
    }
    // The end of a 48 kHz load as the loader posts it, with the sidecar beside `key` read.
    static LoadDoneMessage done(const std::string& key, std::int64_t frames) {
        return LoadDoneMessage{key, frames, read_label_sections(key, 48000)};
    }
    // The block of `key` as a file still loading: its rows hold samples, none counts yet.
    FileWidget& loading_file(const std::string& key, int n_panes, std::size_t frames) {
        FileWidget& fw = file(key, n_panes, 1, 48000, frames);
        testing::SliceAccess::fields(lf(key)).loading = true;
        testing::SliceAccess::fields(lf(key)).loaded_samples = 0;
        return fw;
    }
    // A recorder slot's block whose take of `frames` rows x 2 is being captured.
    FileWidget& recording_take(const std::string& key, std::size_t frames) {
        FileWidget& fw = file(key, 1, 2, 48000, frames, "External", true);
        LoadedFile& take = lf(key);
        testing::SliceAccess::fields(take).live = true;
        testing::SliceAccess::fields(take).loading = true;
        testing::SliceAccess::recording_path(recorder()) = key;
        fw.set_recorder_state(RecorderState::recording);
        return fw;
    }
    std::string in_dir(const std::string& name) { return (seams_.dir / name).string(); }
    static const plot::Axis& x_axis(const ProcessorPane& pp) { return pp.plot()->main_lane().panel().x; }
    // The take as a recorder writes it beside `wav`: ten 32 x 24 frames through the real writer,
    // frame i at `frame_time(i)` s, its sidecar beside.
    static void write_take_beside(const std::filesystem::path& wav, const std::function<double(int)>& frame_time) {
        doa::DoaTakeWriterArgs args;
        args.video_path = doa::video_path_for(wav);
        args.sidecar_path = doa::sidecar_path_for(wav);
        args.frame_size = {32, 24};
        args.sample_rate = 48000;
        args.audio_t0 = 10.0;
        const auto writer = doa::open_take_writer(args);
        const std::vector<std::uint8_t> grey(32 * 24 * 3, 128);
        for (int i = 0; i < 10; ++i)
            writer->write({.size = {32, 24}, .pixels = grey.data(), .stride = 32 * 3}, frame_time(i));
        writer->close();
        ASSERT_EQ(writer->error(), "");
    }
    // `wav`'s load of `frames` rows to its end, its take read by the program's own loader; what it
    // wrote to standard error.
    std::string load_with_its_take(const std::filesystem::path& wav, std::int64_t frames) {
        ctx().deps.load_take = doa::load_take;
        loading_file(wav.string(), 1, static_cast<std::size_t>(frames));
        tarkel::testing::CapturedStderr err;
        drain(LoadDoneMessage{wav.string(), frames});
        finish_jobs();
        return err.text();
    }
};

// ---- progress ----

TEST_F(FileLoadTest, ProgressMovesTheFillLevelForwardAndRedrawsRawTracksOncePerInterval) {
    FileWidget& fw = loading_file("/x/take.wav", 2, 1000);
    ProcessorPane& raw = pane(fw, 0);
    ProcessorPane& mode = pane(fw, 1);
    mode.set_options({source_row("Delay and Sum")}, false);
    LoadedFile& take = lf("/x/take.wav");

    clock_at(0.3);  // the first message redraws: a track never drawn counts as drawn at 0
    drain(LoadProgressMessage{"/x/take.wav", 500, {}});
    EXPECT_EQ(take.loaded_samples(), 500);
    EXPECT_EQ(raw.plot()->valid_end(), 500);
    ASSERT_TRUE(raw.plot()->raw());
    EXPECT_EQ((*raw.plot()->raw())(499, 0), 0.1f) << "the samples as loaded, no gain";
    EXPECT_FALSE(mode.plot()->raw()) << "a kit mode waits for the whole file";
    EXPECT_EQ(statuses_.back(), "Loading take.wav\u2026 50%");

    clock_at(0.59);
    drain(LoadProgressMessage{"/x/take.wav", 700, {}});
    EXPECT_EQ(take.loaded_samples(), 700);
    EXPECT_EQ(raw.plot()->valid_end(), 500) << "0.29 s after the last redraw";
    const AudioBuffer& shown = *raw.plot()->raw();
    EXPECT_TRUE(raw.plot()->summary(0).covers({shown.first_sample(), shown.frames(), shown.frame_stride()}, 700))
        << "its summary keeps up with the load between redraws";
    EXPECT_EQ(statuses_.back(), "Loading take.wav\u2026 70%");

    clock_at(0.6);
    drain(LoadProgressMessage{"/x/take.wav", 800, {}});
    EXPECT_EQ(raw.plot()->valid_end(), 800) << "0.3 s after it";

    clock_at(0.9);
    drain(LoadProgressMessage{"/x/take.wav", 100, {}});
    EXPECT_EQ(take.loaded_samples(), 800) << "the fill level never moves back";
    EXPECT_EQ(raw.plot()->valid_end(), 800);
    EXPECT_EQ(statuses_.back(), "Loading take.wav\u2026 80%");
    EXPECT_EQ(statuses_.size(), 4u);
}

// The loader's summary blocks grow a raw track's summary in place of its samples (the blocks here
// are unlike the samples, all 0.1, to tell which it was grown from); progress merged before a
// drain keeps every block, in order; rows the loader sent no blocks for are read from the samples.
TEST_F(FileLoadTest, TheLoadersSummaryBlocksGrowARawTracksSummaryInPlaceOfItsSamples) {
    FileWidget& fw = loading_file("/x/take.wav", 1, 1000);
    ProcessorPane& raw = pane(fw, 0);
    const auto blocks = [](std::int64_t first, float extent) {
        return std::vector<plot::EnvelopeSummary::Stretch>{{first, {-extent}, {extent}}};
    };
    clock_at(0.3);
    ctx()._result_q->put(LoadProgressMessage{"/x/take.wav", 300, blocks(0, 0.5f)});
    ctx()._result_q->put(LoadProgressMessage{"/x/take.wav", 600, blocks(1, 0.25f)});
    render()._drain_results();
    ASSERT_TRUE(raw.plot()->raw());
    const AudioBuffer& shown = *raw.plot()->raw();
    const plot::ChannelView column{shown.first_sample(), shown.frames(), shown.frame_stride()};
    const plot::EnvelopeSummary& summary = raw.plot()->summary(0);
    EXPECT_TRUE(summary.covers(column, 512));
    EXPECT_EQ(summary.extremes(column, 0, 256).hi, 0.5f);
    EXPECT_EQ(summary.extremes(column, 256, 512).lo, -0.25f);

    drain(LoadProgressMessage{"/x/take.wav", 1000, {}});
    EXPECT_TRUE(summary.covers(column, 1000));
    EXPECT_EQ(summary.extremes(column, 512, 768).hi, 0.1f);
}

TEST_F(FileLoadTest, ATakeGrowsByItsCaptureWaitsForItsEchoCalibrationAndShowsNoLoadingText) {
    FileWidget& fw = recording_take("<live>/Recording 1", 1000);
    LoadedFile& take = lf("<live>/Recording 1");
    testing::SliceAccess::fields(take).loaded_samples = 400;  // the capture callback's count
    testing::SliceAccess::fields(take).echo_cal_state = EchoCalState::pending;

    clock_at(0.25);
    drain(LoadProgressMessage{"<live>/Recording 1", 900, {}});
    EXPECT_EQ(take.loaded_samples(), 400) << "a take's count is the capture's";
    EXPECT_FALSE(pane(fw).plot()->raw()) << "nothing is drawn while the calibration is pending";

    testing::SliceAccess::fields(take).echo_cal_state = EchoCalState::done;
    drain(LoadProgressMessage{"<live>/Recording 1", 900, {}});
    EXPECT_EQ(pane(fw).plot()->valid_end(), 400);
    testing::SliceAccess::fields(take).loaded_samples = 600;
    clock_at(0.49);
    drain(LoadProgressMessage{"<live>/Recording 1", 900, {}});
    EXPECT_EQ(pane(fw).plot()->valid_end(), 400);
    clock_at(0.5);
    drain(LoadProgressMessage{"<live>/Recording 1", 900, {}});
    EXPECT_EQ(pane(fw).plot()->valid_end(), 600) << "a take redraws every 0.25 s";
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(FileLoadTest, ProgressForAFileWithoutItsBlockMovesOnlyItsFillLevel) {
    probe().register_file(testing::recording("/x/a.wav", 1, 48000, 1000));
    testing::SliceAccess::fields(lf("/x/a.wav")).loading = true;
    testing::SliceAccess::fields(lf("/x/a.wav")).loaded_samples = 0;
    drain(LoadProgressMessage{"/x/a.wav", 300, {}});
    drain(LoadProgressMessage{"/x/gone.wav", 300, {}});
    drain(LoadDoneMessage{"/x/gone.wav", 300});
    EXPECT_EQ(lf("/x/a.wav").loaded_samples(), 300);
    EXPECT_TRUE(statuses_.empty());
}

// ---- completion ----

TEST_F(FileLoadTest, CompletionSelectsTheFirstStandard3questSectionAndRendersEveryTrackOverIt) {
    struct Row {
        const char* what;
        const char* labels;
        std::vector<std::string> names;
        int selected;
    };
    const std::vector<Row> rows = {
        {"the first of two matches, whatever its case",
         "0\t1\tNoise floor 3QUEST\n1\t3\tStandard 3QUEST 1\n3\t4\tstandard 3quest 2\n",
         {"Noise floor 3QUEST", "Standard 3QUEST 1", "standard 3quest 2"},
         1},
        {"no match", "0\t2\tintro\n2\t4\toutro\n", {"intro", "outro"}, 0},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string stem = "rec" + std::to_string(++n);
        seams_.dir.write(stem + "_labels.txt", row.labels);
        const std::string key = in_dir(stem + ".wav");
        FileWidget& fw = loading_file(key, 2, 4 * 48000);
        fw.set_recording_actions_enabled(false);
        tarkel::testing::CapturedStderr err;
        drain(done(key, 4 * 48000));

        const LoadedFile& loaded = lf(key);
        EXPECT_FALSE(loaded.loading());
        EXPECT_EQ(loaded.loaded_samples(), 4 * 48000);
        ASSERT_TRUE(loaded.sections());
        std::vector<std::string> names;
        for (const AudacitySection& section : *loaded.sections()) names.push_back(section.name);
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(loaded.section_idx(), row.selected);
        const QComboBox* selector = testing::FileWidgetProbe(fw).section_combo();
        EXPECT_EQ(selector->count(), static_cast<int>(row.names.size()));
        EXPECT_EQ(selector->currentIndex(), row.selected);
        EXPECT_TRUE(fw.duplicate_btn()->isEnabled());
        EXPECT_TRUE(fw.swap_btn()->isEnabled());

        const auto [start, end] = loaded.section_slice();
        const double duration = static_cast<double>(end - start) / 48000.0;
        for (const ProcessorPane* pp : fw.processor_panes()) {
            EXPECT_EQ(x_axis(*pp).limits().highest, duration) << "the active section's span";
            EXPECT_EQ(render().proc_xlimits_for().at(pp->proc_id()), key);
            const std::optional<DisplayBuffer>& shown = render().proc_result().at(pp->proc_id());
            ASSERT_TRUE(shown) << "every track is brought up to date";
            EXPECT_EQ(shown->buf.frames(), static_cast<std::size_t>(end - start)) << "over the section";
        }
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(statuses_.back(), "Loaded " + stem + ".wav.");
    }
}

TEST_F(FileLoadTest, WithoutASidecarOrWithABrokenOneTheFileLoadsWithoutSections) {
    struct Row {
        const char* what;
        std::optional<std::string> sidecar;
        std::function<std::string(const std::string&)> line;
    };
    const std::vector<Row> rows = {
        {"no sidecar", std::nullopt, [](const std::string&) { return std::string(); }},
        {"a sidecar that is no UTF-8", std::string("0\t1\tn\xff\n"),
         [](const std::string& path) {
             return "[sections] parse failed for " + path + ".wav: SidecarDecodeError: invalid UTF-8 at byte 5 of " +
                    path + "_labels.txt\n";
         }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string stem = "plain" + std::to_string(++n);
        if (row.sidecar) seams_.dir.write(stem + "_labels.txt", *row.sidecar);
        const std::string key = in_dir(stem + ".wav");
        FileWidget& fw = loading_file(key, 1, 4800);
        fw.set_sections({"stale"}, 0);
        LoadedFile& loaded = lf(key);
        testing::SliceAccess::fields(loaded).sections = std::vector<AudacitySection>{{"stale", 0, 10}};
        testing::SliceAccess::fields(loaded).section_idx = 2;
        tarkel::testing::CapturedStderr err;
        drain(done(key, 4800));

        EXPECT_FALSE(loaded.sections()) << "an earlier load's sections are replaced";
        EXPECT_EQ(loaded.section_idx(), 2) << "kept without sections";
        EXPECT_FALSE(testing::FileWidgetProbe(fw).section_combo()->isVisibleTo(&fw)) << "the selector hides";
        EXPECT_EQ(testing::FileWidgetProbe(fw).section_combo()->count(), 0);
        EXPECT_TRUE(render().proc_result().at(pane(fw).proc_id())) << "the track is still brought up to date";
        EXPECT_EQ(err.text(), row.line(in_dir(stem)));
        EXPECT_EQ(statuses_.back(), "Loaded " + stem + ".wav.");
    }
}

TEST_F(FileLoadTest, ACameraTakeBesideTheRecordingIsAttachedAndNamedAndABrokenOneIsNot) {
    auto take = std::make_shared<doa::DoaTake>();
    for (int i = 0; i < 512; ++i) take->frame_times.push_back(100.0 + 17.1 * i / 511.0);
    std::vector<std::filesystem::path> asked;
    ctx().deps.load_take = [&](const std::filesystem::path& audio_path) -> std::shared_ptr<const doa::DoaTake> {
        asked.push_back(audio_path);
        if (audio_path.filename() == "b.wav") throw Error("no frames in b.avi");
        return take;
    };
    loading_file("/x/a.wav", 1, 480);
    loading_file("/x/b.wav", 1, 480);
    {
        tarkel::testing::CapturedStderr err;
        drain(LoadDoneMessage{"/x/a.wav", 480});
        finish_jobs();
        EXPECT_EQ(err.text(), "[doa-take] found take for a.wav: 512 frames, 17.1s video\n");
        EXPECT_EQ(lf("/x/a.wav").doa_take(), take);
    }
    {
        tarkel::testing::CapturedStderr err;
        drain(LoadDoneMessage{"/x/b.wav", 480});
        finish_jobs();
        EXPECT_EQ(err.text(), "[doa-take] load failed for /x/b.wav: no frames in b.avi\n");
        EXPECT_FALSE(lf("/x/b.wav").doa_take());
        EXPECT_EQ(statuses_.back(), "Loaded b.wav.") << "the file loads all the same";
    }
    EXPECT_EQ(asked, (std::vector<std::filesystem::path>{"/x/a.wav", "/x/b.wav"}));
}

// A load that ends with the take its worker found attaches that one: the window never looks for
// the take itself, so a video beside the file costs the GUI thread nothing.
TEST_F(FileLoadTest, TheTakeTheLoaderFoundIsAttachedWithoutAProbeOnTheWindowsThread) {
    auto take = std::make_shared<doa::DoaTake>();
    for (int i = 0; i < 10; ++i) take->frame_times.push_back(1.0 + 0.1 * i);
    int asked = 0;
    ctx().deps.load_take = [&](const std::filesystem::path&) -> std::shared_ptr<const doa::DoaTake> {
        ++asked;
        return nullptr;
    };
    loading_file("/x/a.wav", 1, 480);
    loading_file("/x/b.wav", 1, 480);
    LoadDoneMessage found{"/x/a.wav", 480};
    found.take = take;
    LoadDoneMessage refused{"/x/b.wav", 480};
    refused.take = nullptr;
    tarkel::testing::CapturedStderr err;
    drain(std::move(found));
    drain(std::move(refused));
    EXPECT_EQ(err.text(), "[doa-take] found take for a.wav: 10 frames, 0.9s video\n");
    EXPECT_EQ(lf("/x/a.wav").doa_take(), take);
    EXPECT_FALSE(lf("/x/b.wav").doa_take());
    EXPECT_EQ(statuses_.back(), "Loaded b.wav.");
    EXPECT_EQ(asked, 0);
}

// An ended take's camera take is read from its video and sidecar on a worker: the take ends, and
// the window keeps turning, while the read runs; the take is attached and named once it is back.
TEST_F(FileLoadTest, AnEndedTakesCameraTakeLoadsOnAWorkerWhileTheWindowKeepsTurning) {
    ctx().deps.launcher = std::make_shared<foundation::ThreadLauncher>();
    auto take = std::make_shared<doa::DoaTake>();
    for (int i = 0; i < 10; ++i) take->frame_times.push_back(1.0 + 0.1 * i);
    std::atomic<bool> release{false};
    std::atomic<bool> loading{false};
    std::thread::id loaded_on;
    ctx().deps.load_take = [&](const std::filesystem::path&) -> std::shared_ptr<const doa::DoaTake> {
        loaded_on = std::this_thread::get_id();
        loading = true;
        // Bounded, so that a load on the window's thread fails the test instead of hanging it.
        (void)tarkel::testing::eventually([&] { return release.load(); });
        return take;
    };
    const std::string key = "<live>/Recording 1";
    FileWidget& fw = recording_take(key, 4800);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    tarkel::testing::CapturedStderr err;
    drain(LoadDoneMessage{key, 4800});
    EXPECT_FALSE(release.load()) << "the drain returned before the load could end";
    EXPECT_EQ(fw.record_state(), RecorderState::recorded);
    EXPECT_EQ(statuses_.back(), "Loaded Recording 1.");
    EXPECT_TRUE(views::testing::pump_until([&] { return loading.load() && ticks >= 5; }, std::chrono::seconds(10)));
    EXPECT_NE(loaded_on, std::this_thread::get_id());
    EXPECT_FALSE(lf(key).doa_take()) << "nothing is attached before the load is back";
    EXPECT_EQ(err.text(), "");
    release = true;
    EXPECT_TRUE(views::testing::pump_until([&] { return lf(key).doa_take() != nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(lf(key).doa_take(), take);
    EXPECT_EQ(err.text(), "[doa-take] found take for Recording 1: 10 frames, 0.9s video\n");
}

// A take read for a file that was removed, or replaced by a new load, before the read was back
// belongs to neither: nothing is attached and nothing named, a failed read included.
TEST_F(FileLoadTest, ATakeLoadedForAFileRemovedOrReplacedMeanwhileIsDropped) {
    auto take = std::make_shared<doa::DoaTake>();
    take->frame_times = {1.0, 2.0};
    struct Row {
        const char* what;
        bool replaced;
        bool throws;
    };
    for (const Row& row :
         {Row{"removed", false, false}, Row{"replaced", true, false}, Row{"removed, the read failing", false, true}}) {
        SCOPED_TRACE(row.what);
        ctx().deps.load_take = [&](const std::filesystem::path&) -> std::shared_ptr<const doa::DoaTake> {
            if (row.throws) throw Error("no frames in a.avi");
            return take;
        };
        const std::string key = std::string("<live>/") + row.what;
        recording_take(key, 4800);
        const std::shared_ptr<const LoadedFile> ended = files().registry().find(key);
        tarkel::testing::CapturedStderr err;
        drain(LoadDoneMessage{key, 4800});
        if (row.replaced)
            probe().register_file(testing::recording(key, 2, 48000, 4800));
        else
            testing::SliceAccess::drop_record(files(), key);
        finish_jobs();
        EXPECT_FALSE(ended->doa_take());
        if (row.replaced) {
            EXPECT_FALSE(lf(key).doa_take());
        }
        EXPECT_EQ(err.text(), "");
    }
}

TEST_F(FileLoadTest, ARecordingWithARealTakeBesideItFindsTheTake) {
    tarkel::testing::TempDir dir;
    const std::filesystem::path wav = dir / "take.wav";
    ASSERT_NO_FATAL_FAILURE(write_take_beside(wav, [](int i) { return 10.0 + i / 30.0; }));
    EXPECT_EQ(load_with_its_take(wav, 480), "[doa-take] found take for take.wav: 10 frames, 0.3s video\n");
    const std::shared_ptr<const doa::DoaTake>& take = lf(wav.string()).doa_take();
    ASSERT_TRUE(take);
    EXPECT_FALSE(take->inferred);
    EXPECT_EQ(take->audio_t0, 10.0);
}

// A take whose frames lie 100 s apart beside a recording of one second once loaded as "100
// frames, 9900.0s video" without a word to the user: its sidecar is set aside for the video's own
// frames over the recording, and the status line says why.
TEST_F(FileLoadTest, ATakeWhoseSidecarDisagreesWithTheRecordingIsLaidOnItsVideoAndTheUserIsTold) {
    tarkel::testing::TempDir dir;
    const std::filesystem::path wav = dir / "take.wav";
    const std::vector<float> second(48000, 0.0f);
    audio::write_float_sound_file(wav, signal::AudioView::vector(second), 48000);
    ASSERT_NO_FATAL_FAILURE(write_take_beside(wav, [](int i) { return 10.0 + 100.0 * i; }));
    const std::string err = load_with_its_take(wav, 48000);
    EXPECT_NE(err.find("[doa-take] found take for take.wav: 10 frames, 0.9s video\n"), std::string::npos) << err;
    const std::shared_ptr<const doa::DoaTake>& take = lf(wav.string()).doa_take();
    ASSERT_TRUE(take);
    EXPECT_TRUE(take->inferred);
    EXPECT_EQ(statuses_.back(),
              "Loaded take.wav. take.doatake.json places frame 1 at 100.00 s, outside the 1.00 s of take.wav, so the "
              "video's timing is estimated from its frame count.");
}

TEST_F(FileLoadTest, AnEndedTakeIsTrimmedToWhatWasCapturedAndMarkedRecorded) {
    struct Row {
        const char* what;
        std::int64_t captured;
        double span_s;
    };
    const std::vector<Row> rows = {
        {"stopped before any audio", 0, 0.001},
        {"stopped half way", 2400, 0.05},
        {"its whole allocation filled", 4800, 0.1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string key = std::string("<live>/") + row.what;
        FileWidget& fw = recording_take(key, 4800);
        const AudioBuffer allocation = lf(key).audio();
        drain(LoadDoneMessage{key, row.captured});

        const LoadedFile& take = lf(key);
        EXPECT_EQ(take.audio().frames(), static_cast<std::size_t>(row.captured));
        EXPECT_EQ(take.audio().channels(), 2u);
        EXPECT_EQ(take.audio().same_samples(allocation), row.captured == 4800) << "a shorter take is a copy";
        if (row.captured > 0) {
            EXPECT_EQ(take.audio()(static_cast<std::size_t>(row.captured) - 1, 1), 0.2f);
        }
        EXPECT_FALSE(take.live());
        EXPECT_FALSE(take.loading());
        EXPECT_FALSE(recorder().recording_path());
        EXPECT_EQ(fw.record_state(), RecorderState::recorded);
        EXPECT_EQ(fw.recorder_export_btn()->isEnabled(), row.captured > 0);
        EXPECT_EQ(x_axis(pane(fw)).limits().highest, row.span_s);
        EXPECT_EQ(render().proc_xlimits_for().at(pane(fw).proc_id()), key);
    }
}

TEST_F(FileLoadTest, ATakeWithALabelSidecarShowsItsSectionRatherThanTheWholeTake) {
    seams_.dir.write("take_labels.txt", "0.01\t0.03\tstandard 3quest\n");
    const std::string key = in_dir("take.wav");
    FileWidget& fw = recording_take(key, 4800);
    drain(done(key, 4800));
    EXPECT_EQ(fw.record_state(), RecorderState::recorded);
    EXPECT_NEAR(x_axis(pane(fw)).limits().highest.value_or(0.0), 0.02, 1e-12)
        << "the section's 0.02 s, not the take's 0.1 s";
}

TEST_F(FileLoadTest, AFileWhoseBlockWasRemovedStillGetsItsSectionsAndReportsLoaded) {
    seams_.dir.write("a_labels.txt", "0\t0.01\tstandard 3quest\n");
    const std::string key = in_dir("a.wav");
    probe().register_file(testing::recording(key, 1, 48000, 4800));
    testing::SliceAccess::fields(lf(key)).loading = true;
    drain(done(key, 4800));
    ASSERT_TRUE(lf(key).sections());
    EXPECT_EQ(lf(key).sections()->size(), 1u);
    EXPECT_FALSE(lf(key).loading());
    EXPECT_EQ(statuses_, std::vector<std::string>{"Loaded a.wav."});
}

// ---- failures ----

TEST_F(FileLoadTest, AFailedReadOfAFileIsClosedAsTheUserClosesItAndNamedInTheStatusBarOnly) {
    struct Row {
        const char* what;
        std::string key;
        bool registered;
        std::string status;
        std::string undo_line;
    };
    const std::vector<Row> rows = {
        {"a registered file: its basename", "/x/a.wav", true, "Load error (a.wav): Format not recognised.",
         "[undo] skipped snapshot for '/x/a.wav': file no longer on disk: '/x/a.wav'\n"},
        {"a key no longer registered: its last component", "/x/gone/b.wav#2", false,
         "Load error (b.wav#2): Format not recognised.",
         "[undo] skipped snapshot for '/x/gone/b.wav#2': no FileWidget for this path\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.registered) loading_file(row.key, 1, 480);
        tarkel::testing::CapturedStderr err;
        drain(LoadErrorMessage{row.key, "Format not recognised."});
        EXPECT_EQ(statuses_.back(), row.status);
        EXPECT_EQ(err.text(), row.undo_line) << "the close's undo decision, no line of the error itself";
        EXPECT_FALSE(files().registry().find(row.key)) << "closed";
        EXPECT_TRUE(files().blocks().empty());
    }
}

TEST_F(FileLoadTest, ACaptureFailureLeavesTheSlotInPlaceEmptyAndIdle) {
    struct Row {
        const char* what;
        bool recording_now;
        bool live;
    };
    for (const Row& row : {Row{"the slot recording now", true, false}, Row{"a live take", false, true}}) {
        SCOPED_TRACE(row.what);
        const std::string key = std::string("<live>/") + row.what;
        FileWidget& fw = recording_take(key, 4800);
        LoadedFile& take = lf(key);
        testing::SliceAccess::fields(take).loaded_samples = 1200;
        testing::SliceAccess::fields(take).live = row.live;
        if (!row.recording_now) testing::SliceAccess::recording_path(recorder()) = "<live>/another";
        tarkel::testing::CapturedStderr err;
        drain(LoadErrorMessage{key, "input overflowed"});

        EXPECT_EQ(take.audio().frames(), 0u);
        EXPECT_EQ(take.audio().channels(), 2u);
        EXPECT_EQ(take.loaded_samples(), 0);
        EXPECT_FALSE(take.live());
        EXPECT_FALSE(take.loading());
        EXPECT_FALSE(recorder().recording_path());
        EXPECT_EQ(fw.record_state(), RecorderState::idle);
        EXPECT_EQ(files().registry().find(key).get(), &take) << "the slot stays registered";
        EXPECT_NE(std::ranges::find(probe().blocks(), &fw), probe().blocks().end()) << "and on screen";
        EXPECT_EQ(err.text(), "[recorder] " + std::string(row.what) + ": recording error: input overflowed\n");
        EXPECT_EQ(statuses_.back(), "Recording error (" + std::string(row.what) + "): input overflowed");
    }
}

// ---- end to end ----

// A 16-bit WAV of `frames` x `channels` at 48 kHz whose data is sparse: zeros but for a burst of a
// second every minute, so it costs the disk almost nothing and its envelope still has a shape.
std::filesystem::path sparse_wav(const std::filesystem::path& path, std::int64_t frames, int channels) {
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels) * 2;
    std::string header = "RIFF";
    auto le = [&header](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    le(36 + data_bytes, 4);
    header += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(static_cast<std::uint64_t>(channels), 2);
    le(48000, 4);
    le(48000ull * static_cast<std::uint64_t>(channels) * 2, 4);
    le(static_cast<std::uint64_t>(channels) * 2, 2);
    le(16, 2);
    header += "data";
    le(data_bytes, 4);
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::vector<char> burst(static_cast<std::size_t>(48000 * channels * 2));
    for (std::size_t i = 0; i + 1 < burst.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(12000.0 * std::sin(0.01 * static_cast<double>(i)));
        burst[i] = static_cast<char>(v & 0xFF);
        burst[i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    for (std::int64_t at = 0; at + 48000 <= frames; at += 60 * 48000) {
        out.seekp(static_cast<std::streamoff>(header.size() + static_cast<std::uint64_t>(at) * channels * 2));
        out.write(burst.data(), static_cast<std::streamsize>(burst.size()));
    }
    out.seekp(static_cast<std::streamoff>(header.size() + data_bytes - 1));
    out.put('\0');
    return path;
}

// The first chunk is read while the handed file's block is built. A launcher that runs the load at
// once, on the window's thread, stands for a read that ends before the block is built.
struct LoadAtOnce final : foundation::Launcher {
    std::shared_ptr<foundation::Launcher> others;
    std::vector<std::string> order;
    foundation::WorkerThread start(std::string name, std::function<void(std::stop_token)> body) override {
        order.push_back(name);
        if (name != "file-load") return others->start(std::move(name), std::move(body));
        body(std::stop_token());
        return {};
    }
};

// The first chunk of a dropped file (the command line's files are dropped so too) waits for a later
// turn, after the layout and paint its new block asks for, so the drop's turn holds the block's
// build alone, and not in the pass of posted events that holds that layout and paint either (the
// load's wake, posted while the block was built, is in it too), so the loop turns between the two.
// It shows once the loop turns.
TEST(DropLoad, TheFirstChunkShowsOnALaterTurnThanTheBlocksBuild) {
    views::testing::test_application();
    testing::TestSeams seams;
    auto launcher = std::make_shared<LoadAtOnce>();
    launcher->others = seams.launcher;
    seams.launcher = launcher;
    MainWindow window(seams.deps());
    window.context().status_sink = [](const QString&) {};
    testing::MainWindowProbe probe(window);
    const std::string path = sparse_wav(seams.dir / "take.wav", 3 * 48000, 2).string();
    const auto rows_shown = [&] {
        const WaveformPlot& plot = *probe.files().blocks().back()->processor_panes().front()->plot();
        return plot.raw() ? plot.valid_end().value_or(3 * 48000) : std::int64_t{-1};
    };

    probe.shell()._on_drop({QString::fromStdString(path)});
    EXPECT_TRUE(probe.files().blocks().empty()) << "the file is opened on a worker first";
    ASSERT_TRUE(seams.manual->run_named("file-open"));
    QCoreApplication::sendPostedEvents();  // the opened file reaches the window, which builds its block
    ASSERT_GE(launcher->order.size(), 2u);
    EXPECT_EQ(launcher->order[0], "file-open");
    EXPECT_EQ(launcher->order[1], "file-load") << "the load starts before the block's own work";
    ASSERT_EQ(probe.files().blocks().size(), 1u);
    const LoadedFile& lf = *probe.files().registry().find(path);
    EXPECT_EQ(rows_shown(), 0) << "the track shows its buffer, no rows of it yet";
    EXPECT_EQ(lf.loaded_samples(), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rows_shown(), 0) << "not drawn in the pass of the block's layout and paint";
    EXPECT_TRUE(views::testing::pump_until([&] { return rows_shown() == 3 * 48000; }));
}

// Twenty minutes of two channels loading into a raw track (a channel as long as any of twenty
// minutes of twelve), Automatic Normalization on: the track's final curve is the envelope computed
// at once over the whole channel at the normalising scale, not the sum of the partial redraws. How long the window stalls meanwhile is measured by
// the gui_open benchmark.
TEST(LongLoad, TheFinalEnvelopeIsTheWholeChannels) {
    views::testing::test_application();
    testing::TestSeams seams(testing::Launching::threads);
    Deps deps = seams.deps();
    // Real time: a track redraws as the load grows at most every so many seconds of it.
    deps.clock = audio::monotonic_seconds;
    MainWindow window(std::move(deps));
    window.context().status_sink = [](const QString&) {};
    window.setWindowState(Qt::WindowNoState);
    window.resize(1500, 800);
    window.show();
    testing::MainWindowProbe probe(window);
    ASSERT_TRUE(probe.ctx()._auto_normalize) << "the finished track is drawn normalised, from the same summary";
    constexpr std::int64_t FRAMES = 20 * 60 * 48000;
    const std::string path = sparse_wav(seams.dir / "long.wav", FRAMES, 2).string();

    probe.files()._handle_drop({path}, false, QString("External"));
    ASSERT_TRUE(probe.opened());
    const LoadedFile& lf = *probe.files().registry().find(path);
    ASSERT_TRUE(views::testing::pump_until([&] { return !lf.loading() && probe.ctx().workers.running() == 0; },
                                           std::chrono::seconds(120)));
    views::testing::pump_for(std::chrono::milliseconds(100));

    const ProcessorPane& pane = *probe.files().blocks().back()->processor_panes().front();
    const WaveformPlot& plot = *pane.plot();
    ASSERT_TRUE(plot.raw());
    const signal::AudioBuffer& shown = *plot.raw();
    const double px = plot.main_lane().view_box().pixel_size().height();
    EXPECT_TRUE(shown.same_samples(lf.audio().column(0))) << "the recording's own column, not a scaled copy";
    const double peak = peak_normalize_full(shown);
    ASSERT_GT(peak, 0.3);
    EXPECT_NEAR(plot.scale(), 1.0 / peak, 1e-12) << "normalised to the channel's peak";
    const plot::Envelope whole = plot::minmax_envelope({shown.first_sample(), shown.frames(), shown.frame_stride()},
                                                       48000, plot.valid_end(), px, nullptr, plot.scale());
    const plot::Curve& curve = plot.curve();
    const plot::FloatArray* ys = std::get_if<plot::FloatArray>(&curve.y);
    ASSERT_TRUE(ys && *ys && curve.x);
    EXPECT_EQ(curve.mode, plot::CurveMode::pairs);
    EXPECT_TRUE(**ys == whole.y);
    EXPECT_TRUE(*curve.x == whole.x);
}

// A label name of 6 MB (beside 10 s of stereo, its sidecar one row) once held the window 5 s as
// the Section drop-down laid the name out whole: the loader cuts it to 1,024 characters off the
// window's thread, with one line, the drop-down shows its start, and the window keeps turning
// while the file loads.
TEST(LongSectionName, TheWindowKeepsTurningAndTheSelectorHoldsTheNameCut) {
    views::testing::test_application();
    testing::TestSeams seams(testing::Launching::threads);
    MainWindow window(seams.deps());
    window.context().status_sink = [](const QString&) {};
    window.show();
    testing::MainWindowProbe probe(window);
    const std::string path = sparse_wav(seams.dir / "long_name.wav", 10 * 48000, 2).string();
    const auto sidecar =
        seams.dir.write("long_name_labels.txt", "1.000000\t2.000000\t" + std::string(6 << 20, 'x') + "\n");

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    tarkel::testing::CapturedStderr err;
    probe.files()._handle_drop({path}, false, QString("External"));
    ASSERT_TRUE(probe.opened());
    const LoadedFile& lf = *probe.files().registry().find(path);
    EXPECT_TRUE(views::testing::pump_until(
        [&] { return !lf.loading() && probe.ctx().workers.running() == 0 && ticks >= 5; }, std::chrono::seconds(60)));

    const std::string cut = std::string(1024, 'x') + "…";
    ASSERT_TRUE(lf.sections());
    EXPECT_EQ(*lf.sections(), (std::vector<AudacitySection>{{cut, 48000, 96000}}));
    const QComboBox* selector = testing::FileWidgetProbe(*probe.blocks().back()).section_combo();
    ASSERT_EQ(selector->count(), 1);
    EXPECT_EQ(selector->itemText(0).toStdString(), std::string(FileWidget::SECTION_SHOWN_CHARS, 'x') + "…");
    EXPECT_EQ(selector->itemData(0, Qt::ToolTipRole).toString().toStdString(), cut);
    EXPECT_EQ(err.text(), "[sections] " + sidecar.string() + ": 1 name longer than 1,024 characters, cut there\n");
}

TEST(DemoLoad, TheDemoRecordingLoadsWithItsSectionsAndBothTracksRenderAndShowTheirTraces) {
    views::testing::test_application();
    testing::TestSeams seams(testing::Launching::threads);
    MainWindow window(seams.deps());
    std::vector<std::string> statuses;
    window.context().status_sink = [&](const QString& text) { statuses.push_back(text.toStdString()); };
    window.setWindowState(Qt::WindowNoState);
    window.resize(1500, 800);
    window.show();
    testing::MainWindowProbe probe(window);

    const std::vector<std::string> keys = testing::load_demo_recording(probe);
    ASSERT_TRUE(probe.settle());
    views::testing::pump_for(std::chrono::milliseconds(50));

    EXPECT_EQ(std::ranges::count(statuses, "Loaded tarkel_quad_demo.wav."), 1);
    EXPECT_EQ(std::ranges::count(statuses, "Loaded tarkel_quad_demo.wav (2)."), 1) << "the second load's name";
    EXPECT_EQ(probe.render().proc_cache().size(), 2u) << "both tracks cached";
    EXPECT_EQ(probe.render().in_flight().size(), 0u);
    ASSERT_EQ(probe.files().blocks().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const LoadedFile& demo = *probe.files().registry().find(keys[i]);
        EXPECT_FALSE(demo.loading());
        EXPECT_EQ(demo.loaded_samples(), static_cast<std::int64_t>(demo.audio().frames()));
        ASSERT_TRUE(demo.sections()) << "the demo's label sidecar";

        ProcessorPane* pp = &testing::SliceAccess::track(*probe.files().blocks()[i]);
        SCOPED_TRACE(pp->selected_source().toStdString());
        const std::optional<DisplayBuffer>& shown = probe.render().proc_result().at(pp->proc_id());
        ASSERT_TRUE(shown);
        EXPECT_GT(shown->buf.frames(), 0u);
        EXPECT_FALSE(pp->plot()->valid_end()) << "the whole output";
        const std::string_view color = views::PANE_COLORS[0];
        const QColor trace(QString::fromUtf8(color.data(), static_cast<qsizetype>(color.size())));
        const QImage picture = views::testing::grab_png(*pp->plot(), "demo_" + pp->selected_source().toStdString());
        const int inked = views::testing::count_pixels(picture, [&](QColor c) {
            return std::abs(c.red() - trace.red()) + std::abs(c.green() - trace.green()) +
                       std::abs(c.blue() - trace.blue()) <
                   60;
        });
        EXPECT_GT(inked, 200) << "the trace is drawn";
    }
}

}  // namespace
}  // namespace tarkel::gui
