// A recorder slot's capture in the window: Record starts the worker on the window's capture broker,
// the blocks of the fake backend's stream fill the take, and the worker's last message turns the
// slot recorded or idle. The worker runs by hand on the test's thread; each of its polls moves the
// fake clock and runs the test's step for that poll.
#include "audio/audio_broker.h"
#include "gui/devices_slice.h"
#include "gui/model/gui_constants.h"
#include "gui/tests/window_test.h"

#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;

const std::string SLOT = "<live>/Recording 1";

class RecorderCaptureTest : public testing::WindowTest {
protected:
    RecorderCaptureTest() { seams_.backend->table = audio::testing::linux_device_table(); }
    ~RecorderCaptureTest() override { seams_.clock->on_sleep = nullptr; }

    RecorderSlice& recorder() { return probe().recorder(); }
    audio::InputBroker& broker() { return *probe().devices()._input_broker; }

    // A slot on the board's input (device 2: 12 channels at 48 kHz), recording.
    FileWidget& recording_slot() {
        ctx()._input_device_idx = 2;
        ctx()._input_device_channels = 12;
        ctx()._input_device_rate = 48000;
        ctx()._input_device_is_quonn = true;
        recorder()._on_add_recorder_clicked();
        FileWidget* fw = panes()._file_widget_for(SLOT);
        EXPECT_NE(fw, nullptr);
        recorder()._on_recorder_record_clicked(SLOT);
        EXPECT_EQ(ctx()._recording_path, SLOT);
        return *fw;
    }
    // Runs the capture worker to its end, `step(poll)` after each of its sleeps, then hands what
    // it posted to the window.
    void capture(const std::function<void(int poll)>& step) {
        int poll = 0;
        seams_.clock->on_sleep = [&] { step(++poll); };
        ASSERT_TRUE(seams_.manual->run_named("recorder-capture"));
        seams_.clock->on_sleep = nullptr;
        render()._drain_results();
    }
    void deliver(const std::vector<float>& interleaved) { seams_.backend->last()->deliver(interleaved); }
};

TEST_F(RecorderCaptureTest, RecordCapturesFromTheWindowsBrokerUntilStopAndTheSlotEndsRecorded) {
    FileWidget& fw = recording_slot();
    const std::string name = lf(SLOT).basename;
    std::vector<float> block(128 * 12);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i) / 2048.0f;
    capture([&](int poll) {
        if (poll == 1) {
            EXPECT_TRUE(broker().is_open()) << "the take subscribed to the window's broker";
            deliver(block);
            deliver(block);
        }
        if (poll == 2) fw.record_btn()->click();  // Stop
    });

    EXPECT_EQ(ctx()._recording_path, std::nullopt);
    EXPECT_EQ(fw.record_state(), RecorderState::recorded);
    EXPECT_TRUE(fw.recorder_export_btn()->isEnabled());
    EXPECT_FALSE(broker().is_open()) << "the take's end closed the stream";
    const LoadedFile& take = lf(SLOT);
    EXPECT_FALSE(take.live.load());
    const AudioBuffer audio = take.audio();
    ASSERT_EQ(audio.frames(), 256u) << "cut to what was captured";
    ASSERT_EQ(audio.channels(), 12u);
    EXPECT_EQ(audio(0, 0), 0.0f);
    EXPECT_EQ(audio(127, 11), block.back());
    EXPECT_EQ(audio(255, 11), block.back());
    EXPECT_FALSE(std::isnan(take.capture_t0.load()));
    EXPECT_EQ(statuses_.back(), "Loaded " + name + ".");
}

TEST_F(RecorderCaptureTest, ARefusedSubscriptionLeavesTheSlotIdleWithTheBrokersReason) {
    // A live monitor holds the board at two channels.
    const audio::Subscriber monitor = audio::make_subscriber([](const audio::CaptureBlock&, std::string_view) {});
    broker().subscribe(monitor, 2, 2, 48000);
    FileWidget& fw = recording_slot();
    const std::string name = lf(SLOT).basename;
    capture([](int) { ADD_FAILURE() << "no poll without a subscription"; });

    EXPECT_EQ(ctx()._recording_path, std::nullopt);
    EXPECT_EQ(fw.record_state(), RecorderState::idle);
    EXPECT_EQ(lf(SLOT).audio().frames(), 0u);
    EXPECT_EQ(statuses_.back(), "Recording error (" + name +
                                    "): InputBroker already open at device=2 (2 ch, 48000 Hz) -- can't add subscriber "
                                    "wanting 12 ch / 48000 Hz on device 2.");
    EXPECT_EQ(broker().n_subscribers(), 1u) << "the monitor keeps its stream";
    broker().unsubscribe(monitor);
}

}  // namespace
}  // namespace tarkel::gui
