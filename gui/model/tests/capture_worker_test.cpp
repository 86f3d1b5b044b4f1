// The take's capture worker and block callback on a real broker over the fake audio backend. The
// worker runs on the test's thread; each of its 0.025 s sleeps moves a hand-held clock and runs the
// test's script for that poll, which delivers blocks as the audio thread would, so every poll sees
// exactly what the script has delivered by then.
#include "gui/model/capture_worker.h"

#include "audio/audio_broker.h"
#include "audio/tests/fake_backend.h"
#include "gui/model/loaded_file.h"
#include "gui/model/result_queue.h"
#include "gui/model/tests/record_access.h"
#include "gui/model/tests/worker_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using audio::testing::CapturedConsole;
using audio::testing::FakeBackend;
using signal::AudioBuffer;
using testing::drain_lines;

// The index is the device's place in the Linux table, so the opening-line test depends on this
// row's name and its 12 inputs.
constexpr int BOARD = 2;  // "Velmora Raw: USB Audio (hw:2,0)", 12 inputs on ALSA
const std::string KEY = "<live>/Recording 1";

// `frames` x `channels` float samples, sample (f, c) = base + f + c / 100.
std::vector<float> ramp(std::size_t frames, std::size_t channels, float base) {
    // Each value names its own frame and channel: ramp(128, 12, 3000) holds 3044.0 at frame 44,
    // channel 0 and about 3127.11 at frame 127, channel 11. The channel part stays below 1 for up
    // to 100 channels, so a stored row shows which source frame it came from.
    std::vector<float> block(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            block[f * channels + c] = base + static_cast<float>(f) + static_cast<float>(c) / 100.0f;
    return block;
}

// A test sets script_, calls run(), which returns once the worker has ended, then reads the queue,
// the console and the take. GoogleTest builds a new fixture for each test, but cases looped over
// inside one test share backend, broker, queue and clock, so a case has to reset what an earlier
// one changed.
class CaptureWorkerTest : public ::testing::Test {
protected:
    CaptureWorkerTest() { backend_->table = audio::testing::linux_device_table(); }

    // The take as Record hands it over: zeros of `frames` rows, live, nothing captured.
    static std::shared_ptr<LoadedFile> take(int channels, std::size_t frames, int rate = 48000) {
        auto lf = std::make_shared<LoadedFile>(
            LoadedFile::Fields{.path = KEY,
                               .basename = "Tarkel_Quad_2026-12-20_010203",
                               .sample_rate = rate,
                               .n_channels = channels,
                               .audio = AudioBuffer::matrix(frames, static_cast<std::size_t>(channels)),
                               .key = KEY,
                               .loading = true,
                               .live = true});
        return lf;
    }
    // Runs the worker to its end, `script(poll)` after each of its sleeps (counted from 1).
    void run(const std::shared_ptr<LoadedFile>& lf, int channels, int rate = 48000, int device = BOARD) {
        polls_ = 0;
        _input_stream_worker(
            lf, device, channels, rate,
            CaptureSeams{.broker = broker_, .backend = backend_, .queue = queue_, .sleep = [this](double seconds) {
                             // The clock moves before the script runs, so a block delivered in a
                             // poll finds the time already advanced by that sleep. An empty
                             // script_ is passed over, because calling an empty std::function
                             // throws.
                             now_.store(now_.load() + seconds);
                             ++polls_;
                             if (script_) script_(polls_);
                         }});
    }
    // Hands one block to the capture stream, as its audio thread does.
    template <class Sample>
    void deliver(const std::vector<Sample>& interleaved) {
        backend_->last()->deliver(interleaved);
    }
    std::vector<std::string> messages() { return drain_lines(*queue_); }
    static std::vector<float> row(const LoadedFile& lf, std::size_t frame) {
        const AudioBuffer audio = lf.audio();
        std::vector<float> out;
        for (std::size_t c = 0; c < audio.channels(); ++c) out.push_back(audio(frame, c));
        return out;
    }

    // Members are initialised in the order they are declared, and broker_ both dereferences
    // backend_ and is given a clock that reads now_, so those two have to stay above it.
    // Destruction runs the other way and lets the broker go first.
    std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
    std::atomic<double> now_{1000.0};
    std::shared_ptr<audio::InputBroker> broker_ =
        std::make_shared<audio::InputBroker>(*backend_, [this] { return now_.load(); });
    std::shared_ptr<ResultQueue> queue_ = std::make_shared<ResultQueue>();
    std::function<void(int poll)> script_;
    int polls_ = 0;
    CapturedConsole console_;
};

// Integers are scaled by 1 / 2^31: 1073741824 becomes 0.5 and -2147483648 becomes -1. 2147483647
// comes out as exactly 1.0f, since a float's 24-bit significand cannot hold it and rounds it up to
// 2^31. 0x7fffff00 is 8388607 x 256, so it gives 8388607 / 8388608 with nothing lost.
TEST_F(CaptureWorkerTest, BlocksAreStoredInTheTakeFloatUnchangedAndIntegersScaledToFullScale) {
    struct Case {
        const char* name;
        bool int32;  // the device refuses float32, so the broker opens int32
        int channels;
        std::vector<float> float_block;
        std::vector<std::int32_t> int_block;
        std::vector<float> stored;
    };
    const float tiny = std::numeric_limits<float>::denorm_min();
    const std::vector<Case> cases{
        {"float32 as delivered, beyond full scale too",
         false,
         2,
         {0.123456789f, -1.5f, tiny, 2.0f},
         {},
         {0.123456789f, -1.5f, tiny, 2.0f}},
        {"int32 full scale and half scale",
         true,
         2,
         {},
         {-2147483647 - 1, 1073741824, 0, 2147483647},
         {-1.0f, 0.5f, 0.0f, 1.0f}},
        {"a 24-bit sample in the upper bits converts without loss",
         true,
         1,
         {},
         {0x7fffff00, -256},
         {8388607.0f / 8388608.0f, -1.0f / 8388608.0f}},
        {"a one-channel take", false, 1, {0.25f, -0.75f}, {}, {0.25f, -0.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal set lives in the shared backend, so it is emptied first; otherwise the
        // one-channel float case would still be refused float32.
        backend_->refused_formats.clear();
        if (c.int32) backend_->refused_formats.insert(audio::SampleFormat::float32);
        const std::shared_ptr<LoadedFile> lf = take(c.channels, 4800);
        // Poll 1 delivers one block and any later poll cancels, so the take holds exactly that
        // block. The lambda keeps references to this iteration's lf and c; they stay valid because
        // run() returns within the iteration and the next case replaces script_.
        script_ = [&](int poll) {
            if (poll == 1) {
                if (c.int32)
                    deliver(c.int_block);
                else
                    deliver(c.float_block);
            } else {
                testing::RecordAccess::fields(*lf).cancel.store(true);
            }
        };
        run(lf, c.channels, 48000, 0);  // the built-in card: two inputs
        const std::size_t frames = c.stored.size() / static_cast<std::size_t>(c.channels);
        EXPECT_EQ(messages(), std::vector<std::string>{"load_done " + KEY + " " + std::to_string(frames)});
        std::vector<float> stored;
        for (std::size_t f = 0; f < frames; ++f)
            for (float v : row(*lf, f)) stored.push_back(v);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(row(*lf, frames), std::vector<float>(static_cast<std::size_t>(c.channels), 0.0f))
            << "nothing past the block";
    }
}

// The cancel flag is set before the worker starts, yet the stream is still opened, announced and
// closed: the take ends as load_done with 0 samples, not as an error. An unknown device turns the
// description fields into None, while the request part stays as it is.
TEST_F(CaptureWorkerTest, TheOpeningLineNamesTheDeviceAndAStopBeforeAnyBlockEndsWithNothingCaptured) {
    struct Case {
        const char* name;
        int device;
        bool fail_queries;
        std::string opening;
    };
    const std::vector<Case> cases{
        {"a listed device", BOARD, false,
         "[recorder] opening via broker device idx=2 name='Velmora Raw: USB Audio (hw:2,0)' hostapi='ALSA' "
         "max_in=12 defaultSR=48000.0 request: 12ch @ 48000 Hz"},
        {"a device the library does not list", 99, false,
         "[recorder] opening via broker device idx=99 name=None hostapi=None max_in=None defaultSR=None "
         "request: 12ch @ 48000 Hz"},
        {"a library that cannot list its devices", BOARD, true,
         "[recorder] opening via broker device idx=2 name=None hostapi=None max_in=None defaultSR=None "
         "request: 12ch @ 48000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend_->fail_queries = c.fail_queries;
        console_.clear();
        const std::shared_ptr<LoadedFile> lf = take(12, 48000);
        testing::RecordAccess::fields(*lf).cancel.store(true);
        run(lf, 12, 48000, c.device);
        EXPECT_EQ(messages(), std::vector<std::string>{"load_done " + KEY + " 0"});
        std::vector<std::string> lines = console_.lines();
        std::erase_if(lines, [](const std::string& line) { return !line.starts_with("[recorder] "); });
        EXPECT_EQ(lines, (std::vector<std::string>{c.opening, "[recorder] worker done, captured 0 samples (0.00s)"}));
        EXPECT_TRUE(std::isnan(lf->capture_t0()));
        EXPECT_FALSE(broker_->is_open()) << "the last subscriber closed the stream";
    }
}

// Three blocks bring 384 frames. The skip of 300 takes blocks one and two whole (300 - 128 - 128 =
// 44) and the first 44 frames of block three, leaving 84 rows. Row 0 is therefore 3000 + 44, and
// row 83 is the third block's last frame, 127.
TEST_F(CaptureWorkerTest, ASkipSwallowsWholeBlocksWithoutMovingTheFillOrTheStartTimeThenStoresTheRest) {
    const std::shared_ptr<LoadedFile> lf = take(12, 48000);
    testing::RecordAccess::fields(*lf).echo_cal_skip.store(300);  // two whole blocks of 128 and 44 frames of the third
    std::vector<double> capture_times;
    script_ = [&](int poll) {
        if (poll <= 3) {
            deliver(ramp(128, 12, 1000.0f * static_cast<float>(poll)));
            capture_times.push_back(broker_->chunk_capture_time());
        }
        if (poll <= 2) {
            EXPECT_EQ(lf->loaded_samples(), 0) << poll;
            EXPECT_TRUE(std::isnan(lf->capture_t0())) << "a swallowed block sets no start time";
        }
        if (poll == 4) testing::RecordAccess::fields(*lf).cancel.store(true);
    };
    run(lf, 12);
    EXPECT_EQ(messages(), std::vector<std::string>{"load_done " + KEY + " 84"});
    EXPECT_EQ(lf->echo_cal_skip(), 0);
    EXPECT_FLOAT_EQ(row(*lf, 0)[0], 3044.0f) << "the third block's frame 44 comes first";
    EXPECT_FLOAT_EQ(row(*lf, 83)[11], 3127.11f);
    ASSERT_EQ(capture_times.size(), 3u);
    // The start time is the block's capture time as it stands, with nothing added for the 44
    // swallowed frames. A trim, by contrast, does move it.
    EXPECT_EQ(lf->capture_t0(), capture_times[2]) << "the capture time of the first block that wrote";
}

// With 256 rows in, a trim of 100 keeps 156 and the third block makes it 284; row 0 is then frame
// 100 of the first block. A trim of 300 drops all 256, and the 44 still owed come off the third
// block, leaving 84 rows from 3044 on. Both move the start time by the full trim, 100 / 48000 or
// 300 / 48000 s.
TEST_F(CaptureWorkerTest, AWaitingTrimIsAppliedAtTheNextBlockBeforeItIsStored) {
    struct Case {
        const char* name;
        std::int64_t trim;
        std::int64_t loaded_after;  // after the block that applies it
        float first_row;            // column 0 of row 0 then
    };
    // Two blocks (256 rows) are in when the trim is requested; the third applies it.
    const std::vector<Case> cases{
        {"a trim inside what was captured moves the rest down", 100, 156 + 128, 1100.0f},
        {"a trim past it drops everything and skips the rest of the next block", 300, 84, 3044.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<LoadedFile> lf = take(12, 48000);
        double first_block_time = 0.0;
        script_ = [&](int poll) {
            if (poll <= 3) deliver(ramp(128, 12, 1000.0f * static_cast<float>(poll)));
            if (poll == 1) first_block_time = broker_->chunk_capture_time();
            if (poll == 2) {
                // The state is written first and the trim last, with release: a reader that picks
                // up the trim with acquire also sees the state that goes with it. Swapped, the
                // trim could be applied while the state still reads as the old one.
                testing::RecordAccess::fields(*lf).echo_cal_next.store(EchoCalState::done, std::memory_order_relaxed);
                testing::RecordAccess::fields(*lf).echo_cal_trim.store(c.trim, std::memory_order_release);
                EXPECT_EQ(lf->loaded_samples(), 256) << "the trim waits for the audio thread";
            }
            if (poll == 4) testing::RecordAccess::fields(*lf).cancel.store(true);
        };
        run(lf, 12);
        EXPECT_EQ(messages(), std::vector<std::string>{"load_done " + KEY + " " + std::to_string(c.loaded_after)});
        EXPECT_EQ(lf->echo_cal_trim(), LoadedFile::NO_TRIM);
        EXPECT_EQ(lf->echo_cal_state(), EchoCalState::done);
        EXPECT_EQ(lf->echo_cal_skip(), 0);
        EXPECT_FLOAT_EQ(row(*lf, 0)[0], c.first_row);
        EXPECT_DOUBLE_EQ(lf->capture_t0(), first_block_time + static_cast<double>(c.trim) / 48000.0)
            << "the start time moves with the rows dropped";
    }
}

// Two blocks fill 256 of the 300 rows, the third fits with 44 frames, so row 299 is 3000 + 43, and
// the fourth leaves no trace. No script step cancels; the full buffer alone ends the worker, with
// a normal load_done. 300 / 48000 is 0.00625 s, printed as 0.01.
TEST_F(CaptureWorkerTest, AFullBufferCutsTheLastBlockIgnoresLaterOnesAndEndsTheTake) {
    const std::shared_ptr<LoadedFile> lf = take(12, 300);
    script_ = [&](int poll) {
        if (poll == 1) {
            deliver(ramp(128, 12, 1000.0f));
            deliver(ramp(128, 12, 2000.0f));
        }
        if (poll == 2) {
            deliver(ramp(128, 12, 3000.0f));  // only 44 frames fit
            deliver(ramp(128, 12, 4000.0f));  // nothing fits
        }
        EXPECT_LE(poll, 2) << "the worker ends at the poll after the buffer filled";
    };
    run(lf, 12);
    EXPECT_EQ(messages(), std::vector<std::string>{"load_done " + KEY + " 300"});
    EXPECT_FLOAT_EQ(row(*lf, 299)[0], 3043.0f);
    EXPECT_EQ(console_.lines().back(), "[recorder] worker done, captured 300 samples (0.01s)");
    EXPECT_FALSE(broker_->is_open());
}

// A message needs 2400 new samples since the last one, 0.05 s at 48000 Hz. Blocks of 128 first
// pass that at 19 x 128 = 2432, then at 4864. After poll 40 the take holds 5120; the burst at poll
// 41 adds another 5120, more than two steps' worth, yet gives one message, at 10240.
TEST_F(CaptureWorkerTest, ProgressGoesOutAfterAtLeastAFiftiethOfASecondOfNewAudioAtMostOncePerPoll) {
    const std::shared_ptr<LoadedFile> lf = take(12, 48000 * 2);
    script_ = [&](int poll) {
        if (poll <= 40) deliver(ramp(128, 12, 0.0f));  // one block per poll: 2400 samples after 18.75 polls
        if (poll == 41)
            for (int i = 0; i < 40; ++i) deliver(ramp(128, 12, 0.0f));
        if (poll == 42) testing::RecordAccess::fields(*lf).cancel.store(true);
    };
    run(lf, 12);
    EXPECT_EQ(messages(), (std::vector<std::string>{"load_progress " + KEY + " 2432", "load_progress " + KEY + " 4864",
                                                    "load_progress " + KEY + " 10240", "load_done " + KEY + " 10240"}));
}

TEST_F(CaptureWorkerTest, AStreamThatNeverDeliversFailsAtTheFirstPollPastOneAndAHalfSeconds) {
    const std::shared_ptr<LoadedFile> lf = take(12, 48000);
    const double opened = now_.load();  // the clock stands still until the worker's first sleep
    std::vector<double> elapsed;        // since the open, at each poll
    script_ = [&](int) { elapsed.push_back(now_.load() - opened); };
    run(lf, 12);
    // The clock is a sum of 0.025 steps, and rounding may put the sixtieth just beside 1.5. The
    // test therefore looks for the first poll past the limit instead of naming a poll number, and
    // then requires it to be the last.
    const auto first_late = std::find_if(elapsed.begin(), elapsed.end(), [](double t) { return t > 1.5; });
    ASSERT_NE(first_late, elapsed.end());
    EXPECT_EQ(first_late + 1, elapsed.end()) << "the poll that finds it late is the last";
    const std::string text =
        "Stream opened but produced no audio within 1.5s — the device may still be held by another stream. Wait a "
        "moment and try again.";
    EXPECT_EQ(messages(), std::vector<std::string>{"load_error " + KEY + " " + text});
    EXPECT_EQ(console_.lines().back(), "[recorder] worker aborted: CaptureError: " + text);
    EXPECT_FALSE(broker_->is_open()) << "unsubscribed, the silent stream closed";
}

// A stream is shared by subscribers who ask for the same device, channels and rate. The first take
// joins the 12-channel stream and leaves it running at its end; the second asks for 2 channels and
// gets the broker's error, which reaches the queue as load_error before the worker has slept once.
TEST_F(CaptureWorkerTest, ATakeSharesAStreamOfItsShapeAndIsRefusedByAnotherLeavingItsHolderSubscribed) {
    std::atomic<int> other_blocks{0};
    const audio::Subscriber other =
        audio::make_subscriber([&](const audio::CaptureBlock&, std::string_view) { other_blocks.fetch_add(1); });

    // Another consumer (a live monitor) holds the board at 12 channels: the take joins it.
    broker_->subscribe(other, BOARD, 12, 48000);
    std::shared_ptr<LoadedFile> lf = take(12, 48000);
    script_ = [&](int poll) {
        if (poll == 1) deliver(ramp(128, 12, 0.0f));
        if (poll == 2) testing::RecordAccess::fields(*lf).cancel.store(true);
    };
    run(lf, 12);
    EXPECT_EQ(messages(), std::vector<std::string>{"load_done " + KEY + " 128"});
    EXPECT_EQ(other_blocks.load(), 1) << "both heard the block";
    EXPECT_EQ(broker_->n_subscribers(), 1u);
    EXPECT_TRUE(broker_->is_open()) << "the other consumer keeps the stream";

    // At another width the broker refuses the take; nothing is unsubscribed.
    lf = take(2, 48000);
    script_ = nullptr;
    run(lf, 2);
    const std::string refusal =
        "InputBroker already open at device=2 (12 ch, 48000 Hz) -- can't add subscriber wanting 2 ch / 48000 Hz on "
        "device 2.";
    EXPECT_EQ(messages(), std::vector<std::string>{"load_error " + KEY + " " + refusal});
    EXPECT_EQ(console_.lines().back(), "[recorder] worker aborted: BrokerError: " + refusal);
    EXPECT_EQ(polls_, 0);
    EXPECT_EQ(broker_->n_subscribers(), 1u);
    EXPECT_TRUE(broker_->is_open());
    // The subscriber's callback refers to the local other_blocks, while the broker belongs to the
    // fixture and lives longer, so the subscription is ended before the local goes.
    broker_->unsubscribe(other);
}

// The mismatch shows up while poll 1 delivers. The worker reports it as soon as that sleep is
// over, so there is no second poll, and no row is stored, not even the two channels that were
// there.
TEST_F(CaptureWorkerTest, ABlockThatCannotBeStoredFailsTheTakeAtTheNextPoll) {
    // A take buffer wider than the stream the worker asks for.
    const std::shared_ptr<LoadedFile> lf = take(12, 48000);
    script_ = [&](int poll) {
        if (poll == 1) deliver(ramp(128, 2, 0.0f));
        EXPECT_LE(poll, 1);
    };
    run(lf, 2);
    const std::string text = "a capture block has 2 channels, the take needs 12";
    EXPECT_EQ(messages(), std::vector<std::string>{"load_error " + KEY + " " + text});
    EXPECT_EQ(console_.lines().back(), "[recorder] worker aborted: CaptureError: " + text);
    EXPECT_EQ(lf->loaded_samples(), 0);
    EXPECT_FALSE(broker_->is_open());
}

}  // namespace
}  // namespace tarkel::gui
