// A recorder slot's capture and export in the window. Record starts the worker on the window's
// capture broker, the blocks of the fake backend's stream fill the take, and the worker's last
// message turns the slot recorded or idle; the worker runs by hand on the test's thread, each of
// its polls moving the fake clock and running the test's step for that poll. Export writes the
// finished take through the save dialog, read back here with libsndfile itself.
#include "audio/audio_broker.h"
#include "audio/sound_file.h"
#include "gui/devices_slice.h"
#include "gui/model/gui_constants.h"
#include "gui/tests/plugin_build.h"
#include "gui/tests/recording_files.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;
using testing::read_back;
using testing::ReadBack;

// The key the window gives its first recorder slot. The slot helpers below add exactly one slot to
// a fresh window, so the tests can name it without asking for it.
const std::string SLOT = "<live>/Recording 1";

// Order matters to a test built on this: recording_slot() only queues the worker, capture() then
// runs it and applies its result, and only after that do the slot's state, audio and status line
// show how the take ended.
class RecorderCaptureTest : public testing::WindowTest {
protected:
    // The device table is replaced before a test touches the window's devices, so index 2 is the
    // 12-channel board that the slot helpers select.
    RecorderCaptureTest() { seams_.backend->table = audio::testing::linux_device_table(); }
    // The hook refers to locals of capture(). A failed ASSERT there returns before the hook is
    // cleared, so it is cleared here too, before the base fixture is torn down.
    ~RecorderCaptureTest() override { seams_.clock->on_sleep = nullptr; }

    audio::InputBroker& broker() { return *probe().devices().input_broker(); }

    // A slot on the board's input (device 2: 12 channels at 48 kHz), recording.
    FileWidget& recording_slot() {
        // The input selection is written straight into the devices slice, so no drop-down has to
        // be driven. It has to be in place before Record, which asks for the stream with these
        // values.
        testing::SliceAccess::input(devices()).device_idx = 2;
        testing::SliceAccess::input(devices()).channels = 12;
        testing::SliceAccess::input(devices()).rate = 48000;
        testing::SliceAccess::input(devices()).is_quonn = true;
        recorder()._on_add_recorder_clicked();
        const FileWidget* fw = panes().file_widget_for(SLOT);
        EXPECT_NE(fw, nullptr);
        // With the manual launcher the worker is only queued by this click. The path is already
        // set when the call returns, while no block has been captured yet.
        recorder()._on_recorder_record_clicked(SLOT);
        EXPECT_EQ(recorder().recording_path(), SLOT);
        return writable(*fw);
    }
    // Runs the capture worker to its end, `step(poll)` after each of its sleeps, then hands what
    // it posted to the window.
    void capture(const std::function<void(int poll)>& step) {
        // Counts the worker's sleeps from 1, because the hook increments before it calls the step.
        int poll = 0;
        seams_.clock->on_sleep = [&] { step(++poll); };
        // The worker runs to its end inside this call, on this thread, so the references held by
        // the hook stay valid. A failed ASSERT leaves only this helper; the test that called it
        // goes on.
        ASSERT_TRUE(seams_.manual->run_named("recorder-capture"));
        seams_.clock->on_sleep = nullptr;
        // The worker's messages wait in a queue until this drain. Without it the slot would still
        // count as recording after the worker has ended.
        render()._drain_results();
    }
    // Goes to the stream opened last, so one must be open. The vector holds whole frames, its
    // length a multiple of the stream's 12 channels.
    void deliver(const std::vector<float>& interleaved) { seams_.backend->last()->deliver(interleaved); }
};

TEST_F(RecorderCaptureTest, RecordCapturesFromTheWindowsBrokerUntilStopAndTheSlotEndsRecorded) {
    FileWidget& fw = recording_slot();
    const std::string name = lf(SLOT).basename();
    // 128 frames of 12 channels make 1536 samples. Dividing by a power of two keeps each value
    // exact in a float, the last being 1535/2048, so the checks below can compare with EXPECT_EQ.
    std::vector<float> block(128 * 12);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i) / 2048.0f;
    capture([&](int poll) {
        if (poll == 1) {
            // The worker subscribes before its first sleep, so the stream is already there to
            // deliver to at poll 1.
            EXPECT_TRUE(broker().is_open()) << "the take subscribed to the window's broker";
            deliver(block);
            deliver(block);
        }
        // Stop comes one poll after the blocks, on the same button that starts a take. It is
        // clicked from inside the worker's sleep, and the worker then finishes by itself.
        if (poll == 2) fw.record_btn()->click();  // Stop
    });

    EXPECT_EQ(recorder().recording_path(), std::nullopt);
    EXPECT_EQ(fw.record_state(), RecorderState::recorded);
    EXPECT_TRUE(fw.recorder_export_btn()->isEnabled());
    EXPECT_FALSE(broker().is_open()) << "the take's end closed the stream";
    const LoadedFile& take = lf(SLOT);
    EXPECT_FALSE(take.live());
    const AudioBuffer audio = take.audio();
    // Two blocks of 128 frames.
    ASSERT_EQ(audio.frames(), 256u) << "cut to what was captured";
    ASSERT_EQ(audio.channels(), 12u);
    EXPECT_EQ(audio(0, 0), 0.0f);
    // Row 127, column 11 is sample 127 * 12 + 11 = 1535, the end of the first block. Row 255 is
    // the end of the second, so equal values show that the blocks lie back to back.
    EXPECT_EQ(audio(127, 11), block.back());
    EXPECT_EQ(audio(255, 11), block.back());
    EXPECT_FALSE(std::isnan(take.capture_t0()));
    EXPECT_EQ(statuses_.back(), "Loaded " + name + ".");
}

TEST_F(RecorderCaptureTest, ARefusedSubscriptionLeavesTheSlotIdleWithTheBrokersReason) {
    // A live monitor holds the board at two channels.
    const audio::Subscriber monitor = audio::make_subscriber([](const audio::CaptureBlock&, std::string_view) {});
    // Subscribed before the worker runs, so the board's stream is already open with 2 channels
    // when the take asks for 12. The broker runs one format per open stream and refuses the
    // second.
    broker().subscribe(monitor, 2, 2, 48000);
    FileWidget& fw = recording_slot();
    const std::string name = lf(SLOT).basename();
    // The refusal ends the worker before its first sleep, so a call of this step is itself the
    // failure.
    capture([](int) { ADD_FAILURE() << "no poll without a subscription"; });

    EXPECT_EQ(recorder().recording_path(), std::nullopt);
    EXPECT_EQ(fw.record_state(), RecorderState::idle);
    EXPECT_EQ(lf(SLOT).audio().frames(), 0u);
    // The slot's name comes from the window; the text after the colon is the broker's own, with
    // both the open and the wanted format.
    EXPECT_EQ(statuses_.back(), "Recording error (" + name +
                                    "): InputBroker already open at device=2 (2 ch, 48000 Hz) -- can't add subscriber "
                                    "wanting 12 ch / 48000 Hz on device 2.");
    EXPECT_EQ(broker().n_subscribers(), 1u) << "the monitor keeps its stream";
    broker().unsubscribe(monitor);
}

// ---- export ----

namespace fs = std::filesystem;

// Fills the slot's record directly instead of capturing, so a take can have a chosen length and
// known samples. An export is complete when its click returns: the tests read the status and the
// file at once, with no job to run between.
class RecorderExportTest : public RecorderCaptureTest {
protected:
    // The slot's take as its end leaves it: `frames` rows of the slot's 12 columns, sample (f, c)
    // = c + (f mod 64) / 64, from the capture board.
    void finish_take(std::size_t frames, int channels = 12) {
        LoadedFile& take = lf(SLOT);
        AudioBuffer audio = AudioBuffer::matrix(frames, static_cast<std::size_t>(channels));
        // Sample (65, 3) is 3 + 1/64 = 3.015625, exact in a float. Most columns lie above 1.0, so
        // a writer that scaled or clipped would be noticed.
        for (std::size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                audio(f, static_cast<std::size_t>(c)) = static_cast<float>(c) + static_cast<float>(f % 64) / 64.0f;
        testing::SliceAccess::set_audio(take, audio);
        testing::SliceAccess::fields(take).n_channels = channels;
        // Counts frames, not frames times channels.
        testing::SliceAccess::fields(take).loaded_samples.store(static_cast<std::int64_t>(frames));
        testing::SliceAccess::fields(take).live.store(false);
        testing::SliceAccess::fields(take).loading.store(false);
        // The save dialog's suggested name, "take.wav", is made from this.
        testing::SliceAccess::fields(take).basename = "take";
        // A disabled button ignores click(), so the tests that click Export depend on this call.
        // An empty take leaves it disabled.
        files().enable_recorder_export(SLOT, frames > 0);
    }
    // A slot on the board's input that has not recorded yet.
    FileWidget& idle_slot() {
        // The same board as in recording_slot(), but Record is not clicked, so no worker is
        // queued.
        testing::SliceAccess::input(devices()).device_idx = 2;
        testing::SliceAccess::input(devices()).channels = 12;
        testing::SliceAccess::input(devices()).rate = 48000;
        recorder()._on_add_recorder_clicked();
        return writable(*panes().file_widget_for(SLOT));
    }
    fs::path folder(const std::string& name) {
        const fs::path path = seams_.dir / name;
        fs::create_directories(path);
        return path;
    }
    // Empty while no export has stored a folder, since an unset key converts to an empty string.
    std::string remembered() { return ctx().settings.value("last_export_dir").toString().toStdString(); }
    std::vector<views::testing::ScriptedDialogs::Call> save_dialogs() {
        std::vector<views::testing::ScriptedDialogs::Call> calls;
        // Other kinds of dialog are left out, so the counts in the tests are of save dialogs
        // alone.
        for (const auto& call : seams_.dialogs->calls)
            if (call.kind == "save_file_name") calls.push_back(call);
        return calls;
    }
    // Answers are queued and must be in place before the click that opens the dialog. A dialog
    // that finds none queued counts as cancelled.
    void answer(const fs::path& path) { seams_.dialogs->file_names.push_back(QString::fromStdString(path.string())); }
};

TEST_F(RecorderExportTest, ExportBeforeAnyRecordSaysSoAndOpensNoDialog) {
    idle_slot();
    // The handler is called directly, so its own check for an empty take is what answers, whatever
    // the button's state.
    recorder()._on_recorder_export_clicked(SLOT);
    EXPECT_EQ(statuses_.back(), "Nothing to export — record first.");
    {
        // The marked text comes back only if the message is looked up in the "MainWindow" context
        // when it is shown.
        views::testing::MarkingTranslator translator("MainWindow");
        QCoreApplication::installTranslator(&translator);
        recorder()._on_recorder_export_clicked(SLOT);
        QCoreApplication::removeTranslator(&translator);
        EXPECT_EQ(QString::fromStdString(statuses_.back()),
                  views::testing::MarkingTranslator::mark("Nothing to export — record first."));
    }
    EXPECT_TRUE(save_dialogs().empty());
    const std::size_t statuses = statuses_.size();
    recorder()._on_recorder_export_clicked("<live>/Recording 9");  // no slot: nothing
    EXPECT_EQ(statuses_.size(), statuses);
}

TEST_F(RecorderExportTest, TheExportButtonWritesTheWholeTakeAsFloatAtItsRateAndTheFolderIsRemembered) {
    FileWidget& fw = idle_slot();
    // This choice brings no WAV map, so all 12 columns are written in board order.
    fw.set_selected_hardware("External");
    ASSERT_EQ(fw.selected_hardware(), "External");
    finish_take(48000);
    const std::size_t statuses = statuses_.size();

    // No answer is queued, which cancels the dialog.
    fw.recorder_export_btn()->click();  // cancelled
    ASSERT_EQ(save_dialogs().size(), 1u);
    EXPECT_EQ(save_dialogs()[0].caption, "Export recording");
    EXPECT_EQ(save_dialogs()[0].dir_or_text, "take.wav") << "the bare name while no folder is remembered";
    EXPECT_EQ(save_dialogs()[0].filter, "WAV files (*.wav)");
    EXPECT_EQ(statuses_.size(), statuses) << "a cancel shows nothing";
    EXPECT_EQ(remembered(), "");

    const fs::path first = folder("first");
    answer(first / "take one.wav");
    fw.recorder_export_btn()->click();
    // The name is that of the chosen file, not the slot's, and 48000 frames at 48 kHz make 1.00 s.
    EXPECT_EQ(statuses_.back(), "Exported take one.wav (12 ch, 1.00s).");
    const ReadBack back = read_back(first / "take one.wav");
    EXPECT_EQ(back.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(back.rate, 48000);
    EXPECT_EQ(back.channels, 12);
    EXPECT_EQ(back.frames, 48000);
    const AudioBuffer take = lf(SLOT).audio();
    // Both sides are interleaved by frame, so one pass compares all 48000 * 12 samples.
    EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(), take.samples().begin())) << "unscaled, in order";
    EXPECT_EQ(remembered(), first.string());

    // The next export starts there; once that folder is gone, on the bare name again.
    answer(first / "again.wav");
    // The suggestion joins the remembered folder with the slot's own name; the name chosen last
    // time, "take one.wav", is not reused.
    recorder()._on_recorder_export_clicked(SLOT);
    EXPECT_EQ(save_dialogs().back().dir_or_text.toStdString(), (first / "take.wav").string());
    // The setting still names this folder after it is deleted, so the next export has to notice
    // that it is gone.
    fs::remove_all(first);
    const fs::path second = folder("second");
    answer(second / "take.wav");
    recorder()._on_recorder_export_clicked(SLOT);
    EXPECT_EQ(save_dialogs().back().dir_or_text, "take.wav");
    EXPECT_EQ(remembered(), second.string());
    EXPECT_TRUE(fs::exists(second / "take.wav"));
}

TEST_F(RecorderExportTest, APluginTakeIsLaidOutAsItsWavMapWithTheReferenceInItsLoopbackColumn) {
    // Three microphones read WAV columns 2, 0, 1 from board columns 4, 5, 6; the loopback input
    // reads WAV column 3.
    const int none = kits::CHANNEL_NONE;
    testing::PluginBuild kit("Desk", {"Beam"}, "cap-1.0", 48000, 4, {"Out"}, [none](kits::testing::FakeIface& iface) {
        iface.wav_channels_ = {2, 0, 1, 3};
        iface.quonn_channels_ = {4, 5, 6};
        iface.audiodev_channels_ = {7, 8, 9};
        // Only the fourth input reads a loopback; the three microphones have none.
        iface.loopback_channels_ = {none, none, none, 0};
        iface.n_loopback_ = 1;
    });
    FileWidget& fw = idle_slot();
    fw.set_selected_hardware(QString::fromStdString(kit.family));
    ASSERT_EQ(fw.selected_hardware().toStdString(), kit.family);
    finish_take(4800);
    // Two samples against a take of 4800 frames, so the column must go on with zeros from frame 2.
    testing::SliceAccess::fields(lf(SLOT)).take_echo_ref.store(
        std::make_shared<const AudioBuffer>(AudioBuffer::vector({0.5f, -0.5f})));

    const fs::path out = folder("out") / "take.wav";
    answer(out);
    recorder()._on_recorder_export_clicked(SLOT);
    EXPECT_EQ(statuses_.back(), "Exported take.wav (4 ch, 0.10s).");
    const ReadBack back = read_back(out);
    ASSERT_EQ(back.channels, 4);
    ASSERT_EQ(back.frames, 4800);
    const AudioBuffer take = lf(SLOT).audio();
    // Two frames inside the reference, the first one past its end, and the take's last.
    for (const std::size_t f : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4799}}) {
        SCOPED_TRACE(f);
        const std::vector<float> frame(back.samples.begin() + static_cast<std::ptrdiff_t>(f * 4),
                                       back.samples.begin() + static_cast<std::ptrdiff_t>(f * 4 + 4));
        const float reference = f == 0 ? 0.5f : f == 1 ? -0.5f : 0.0f;
        // WAV column 0 belongs to the second microphone, on board column 5; column 1 to the third,
        // on 6; column 2 to the first, on 4. The reference fills column 3.
        EXPECT_EQ(frame, (std::vector<float>{take(f, 5), take(f, 6), take(f, 4), reference}));
    }
}

TEST_F(RecorderExportTest, AFailedWriteLeavesNoFileAndKeepsTheRememberedFolder) {
    FileWidget& fw = idle_slot();
    fw.set_selected_hardware("External");
    finish_take(480);
    const fs::path kept = folder("kept");
    // An existing folder is remembered first, so a failed export that changed the setting would
    // show.
    ctx().settings.setValue("last_export_dir", QString::fromStdString(kept.string()));
    const fs::path out = folder("out");
    // The writer's refusal names the file it would have written.
    const auto writer_text = [](const fs::path& path) {
        // The expected text is taken from the container check itself, so a new wording there does
        // not break this test.
        try {
            audio::check_float_container(path);
        } catch (const std::exception& error) {
            return "could not write " + path.string() + ": " + error.what();
        }
        // Reached only if the check accepts the path; the comparison below then fails with a
        // readable value.
        return std::string("(accepted)");
    };
    struct Case {
        const char* name;
        fs::path path;
        std::optional<std::string> error;  // none: the writer's own text, whatever it is
    };
    // The missing folder has no expected text, because that message depends on the system. The
    // other two are refused for their container, judged by the extension.
    const std::vector<Case> cases{
        {"a folder that does not exist", out / "missing" / "take.wav", std::nullopt},
        {"a container without float samples", out / "take.flac", writer_text(out / "take.flac")},
        {"no extension", out / "take", writer_text(out / "take")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.path);
        recorder()._on_recorder_export_clicked(SLOT);
        ASSERT_TRUE(statuses_.back().starts_with("Export failed: ")) << statuses_.back();
        if (c.error) {
            EXPECT_EQ(statuses_.back(), "Export failed: " + *c.error);
        }
        // Some reason must follow the prefix, which is all that can be asked of the first case.
        EXPECT_GT(statuses_.back().size(), std::string("Export failed: ").size());
        EXPECT_TRUE(fs::is_empty(out)) << "nothing left behind";
        EXPECT_EQ(remembered(), kept.string());
    }

    // AIFF can hold float samples, so the same take now succeeds, and only this success moves the
    // remembered folder.
    answer(out / "take.aiff");
    recorder()._on_recorder_export_clicked(SLOT);
    EXPECT_EQ(statuses_.back(), "Exported take.aiff (12 ch, 0.01s).");
    EXPECT_EQ(read_back(out / "take.aiff").format, SF_FORMAT_AIFF | SF_FORMAT_FLOAT);
    EXPECT_EQ(remembered(), out.string());
}

}  // namespace
}  // namespace tarkel::gui
