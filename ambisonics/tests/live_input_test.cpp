/*
 * Tests the live capture path at two levels: the ring alone, then the player with fake devices.
 * Captured frames carry their own frame number as their value, so a test can tell from the samples
 * which frames came out, were dropped or were replaced by silence. In the player tests, blocks go
 * into the newest input record, cross the ring on the capture callback, and are pulled out as
 * stereo by the output callback. The backends differ in where their work runs: on the test's
 * thread, on threads of each stream, or on an owner that can be held up.
 */
#include "ambisonics/ambisonics_player.h"
#include "ambisonics/live_ring.h"

#include "ambisonics/tests/allocation_counter.h"
#include "ambisonics/tests/pass_through.h"
#include "ambisonics/view_renderer.h"
#include "audio/tests/fake_backend.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::ambisonics {
namespace {

using audio::testing::FakeBackend;
using audio::testing::FakeStreamRecord;
constexpr std::size_t BACKLOG = AmbisonicsPlayer::LIVE_MAX_BACKLOG;

/// `frames` captured frames of `channels`, channel c of frame f holding f + first + c / 8.
std::vector<float> captured(std::size_t frames, std::size_t first = 0, std::size_t channels = 4) {
    std::vector<float> out;
    // The sums are exact in float: frame numbers here stay far below 2^24 and the channel part is
    // a multiple of 1/8, so the tests can compare with plain equality. Frame 5, column 2 holds
    // 5.25.
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            out.push_back(static_cast<float>(first + f) + static_cast<float>(c) / 8.0f);
    return out;
}

// A LiveRing with the player's own backlog and prime lengths and room for four backlogs. It
// numbers frames on across pushes, so a frame taken later still tells which push it came from.
struct Ring {
    LiveRing ring{4 * BACKLOG, BACKLOG, AmbisonicsPlayer::LIVE_PRIME};
    std::mutex lock;
    std::size_t next = 0;  // the next frame number pushed

    // The block has four channels, and `columns` says which of them feeds each ring column. With
    // the default order, column 0 keeps the bare frame number that take() returns.
    void push(std::size_t frames, std::array<int, 4> columns = {0, 1, 2, 3}) {
        const std::vector<float> block = captured(frames, next);
        ring.push(block.data(), frames, 4, columns, lock);
        next += frames;
    }
    /// The W column of `frames` taken rows.
    std::vector<float> take(std::size_t frames) {
        // Filled with -1, which no pushed frame or silence holds, so a sample that the ring left
        // unwritten would show up in the comparison.
        std::vector<float> rows(frames * 4, -1.0f);
        ring.take(frames, rows);
        std::vector<float> w;
        for (std::size_t f = 0; f < frames; ++f) w.push_back(rows[f * 4]);
        return w;
    }
    /// Pushes and takes 2048 frames, leaving the ring primed and empty.
    void prime() {
        // Just enough to prime, and the two takes use up exactly what was pushed. Running down to
        // zero frames is not an underrun; only a take that finds too little ends the priming.
        // Frames pushed next start at number 2048.
        push(2048);
        (void)take(1024);
        (void)take(1024);
    }
};

// The expected W column for `count` frames in sequence: channel 0 adds nothing to the frame
// number.
std::vector<float> run(std::size_t from, std::size_t count) {
    std::vector<float> v;
    for (std::size_t i = 0; i < count; ++i) v.push_back(static_cast<float>(from + i));
    return v;
}

std::vector<float> zeros(std::size_t count) { return std::vector<float>(count, 0.0f); }

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LiveRing, PrimesTakesAndSplitsBlocks) {
    {
        Ring r;
        r.push(2047);
        // One frame short of the prime length: the take gives silence and uses up nothing, so all
        // 2047 frames are still there for the next one.
        EXPECT_EQ(r.take(1024), zeros(1024));
        EXPECT_EQ(r.ring.frames(), 2047u);
        EXPECT_FALSE(r.ring.primed());
        r.push(1);
        EXPECT_EQ(r.take(1024), run(0, 1024));  // primes in the same call
        EXPECT_TRUE(r.ring.primed());
    }
    // `left` lists the lengths of the blocks still in the ring after one take of 1024, the front
    // one counted by what remains of it.
    struct Case {
        const char* what;
        std::vector<std::size_t> blocks;
        std::vector<float> taken;
        std::vector<std::size_t> left;
        bool primed_after;
    };
    // Frames are numbered from 2048 on, after the priming.
    const Case cases[] = {
        {"1500 block, 1024 asked", {1500}, run(2048, 1024), {476}, true},
        {"front block of exactly the need", {1024, 1500}, run(2048, 1024), {1500}, true},
        {"300 + 300 + 600", {300, 300, 600}, run(2048, 1024), {176}, true},
        {"600 then the ring runs dry", {600}, joined(run(2048, 600), zeros(424)), {}, false},
        {"empty", {}, zeros(1024), {}, false},
    };
    // Each case takes once from a primed ring. With blocks 300, 300 and 600 the take uses 300 +
    // 300 + 424 frames, leaving 176 of the last block. With only 600 the other 424 rows are zeros
    // and the ring must prime anew.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ring r;
        r.prime();
        for (const std::size_t b : c.blocks) r.push(b);
        EXPECT_EQ(r.take(1024), c.taken);
        EXPECT_EQ(r.ring.block_lengths(), c.left);
        std::size_t left = 0;
        for (const std::size_t l : c.left) left += l;
        EXPECT_EQ(r.ring.frames(), left);
        EXPECT_EQ(r.ring.primed(), c.primed_after);
    }
    // After an underrun: zeros until 2048 frames gather again.
    Ring r;
    r.prime();
    r.push(600);
    (void)r.take(1024);
    // Frames 2648 to 4647. With 2000 waiting, 1024 could be served, yet an unprimed ring stays
    // silent until it holds 2048. The 48 frames pushed below reach that, and the output resumes at
    // 2648 with none lost.
    r.push(2000);
    EXPECT_EQ(r.take(1024), zeros(1024));
    r.push(48);
    EXPECT_EQ(r.take(1024), run(2648, 1024));
}

TEST(LiveRing, DropsTheOldestBlocksPastTheBacklog) {
    Ring fours;
    // Three blocks make 12288 frames, which fits the backlog. A fourth would make 16384, so the
    // oldest whole block goes and the ring then starts at frame 4096.
    for (int i = 0; i < 3; ++i) fours.push(4096);
    EXPECT_EQ(fours.ring.block_lengths(), (std::vector<std::size_t>{4096, 4096, 4096}));
    fours.push(4096);
    EXPECT_EQ(fours.ring.block_lengths(), (std::vector<std::size_t>{4096, 4096, 4096}));
    EXPECT_EQ(fours.take(1)[0], 4096.0f);  // the first block went

    Ring fives;
    // The third push would reach 15000 frames, past the backlog, so the first 5000 go in one piece
    // rather than being trimmed to the limit.
    for (int i = 0; i < 3; ++i) fives.push(5000);
    EXPECT_EQ(fives.ring.frames(), 10000u);

    Ring lone;
    // Past the backlog by itself, but a block is not dropped for its own length: the newest one
    // stays even when it alone is over.
    lone.push(13000);
    EXPECT_EQ(lone.ring.block_lengths(), (std::vector<std::size_t>{13000}));
    lone.push(100);  // the lone block goes only when another comes
    EXPECT_EQ(lone.ring.block_lengths(), (std::vector<std::size_t>{100}));

    Ring huge;
    // Longer than the whole ring, so only the newest 4 * BACKLOG frames are kept and the first
    // frame taken is number 60000 - 4 * BACKLOG.
    huge.push(60000);
    EXPECT_EQ(huge.ring.block_lengths(), (std::vector<std::size_t>{4 * BACKLOG}));
    EXPECT_EQ(huge.take(1)[0], static_cast<float>(60000 - 4 * BACKLOG));
    // A large block after a lone large one that fills most of the ring still lands whole.
    Ring crowded;
    // Together 70000 frames exceed the ring's full room, so the old block must make way before the
    // new one is written; otherwise the new block would be cut. The first frame taken is then
    // 40000, the start of the second push.
    crowded.push(40000);
    crowded.push(30000);
    EXPECT_EQ(crowded.ring.block_lengths(), (std::vector<std::size_t>{30000}));
    EXPECT_EQ(crowded.take(1)[0], 40000.0f);

    // Columns are taken in the order asked.
    Ring reordered;
    // Frame 0 holds 0, 0.125, 0.25 and 0.375 in its four channels, so the order 2, 3, 0, 1 gives
    // 0.25, 0.375, 0, 0.125.
    reordered.push(2048, {2, 3, 0, 1});
    std::vector<float> rows(4);
    reordered.ring.take(1, rows);
    EXPECT_EQ(rows, (std::vector<float>{0.25f, 0.375f, 0.0f, 0.125f}));
}

/// A backend that notes, whenever a capture opens, whether every earlier stream was closed by then.
/// Each posted call runs on the test's thread before the player's operation returns.
class OrderedBackend : public FakeBackend {
public:
    OrderedBackend() : FakeBackend(audio::CallThread::caller) {}
    std::vector<bool> all_closed_at_input_open;

protected:
    std::unique_ptr<audio::AudioStream> open_input_stream(const audio::InputStreamRequest& request,
                                                          audio::InputCallback callback) override {
        // Checked before the base class adds the new stream to `streams`, so the capture being
        // opened does not count against itself. With no earlier stream the answer is true.
        bool closed = true;
        for (const auto& stream : streams) closed = closed && stream->closed;
        all_closed_at_input_open.push_back(closed);
        return FakeBackend::open_input_stream(request, std::move(callback));
    }
};

// A player on the ordered backend with a pass-through renderer. `four` decides whether the
// renderer also gets a four-channel table, and with it whether it uses Z.
struct LiveRig {
    std::shared_ptr<OrderedBackend> backend = std::make_shared<OrderedBackend>();
    std::shared_ptr<ViewRenderer> renderer;
    std::unique_ptr<AmbisonicsPlayer> player;

    explicit LiveRig(bool four = true) : renderer(testing::pass_through_renderer(four)) {
        backend->table = audio::testing::linux_device_table();
        player = std::make_unique<AmbisonicsPlayer>(backend, renderer);
    }
    // Searches from the back because closed streams stay in the list: after a restart this is the
    // newest capture, not the first. Null when no capture was ever opened. output() works the same
    // way.
    FakeStreamRecord* input() const {
        for (auto it = backend->streams.rbegin(); it != backend->streams.rend(); ++it)
            if ((*it)->is_input) return it->get();
        return nullptr;
    }
    FakeStreamRecord* output() const {
        for (auto it = backend->streams.rbegin(); it != backend->streams.rend(); ++it)
            if (!(*it)->is_input) return it->get();
        return nullptr;
    }
};

// By default device 2 of the fake table with four channels in order. Tests change the columns or
// the channel count to reach the reordering and the refusals.
InputChoice choice(int device = 2, int channels = 4, std::array<int, 4> columns = {0, 1, 2, 3}) {
    return InputChoice("Raw board", device, channels, columns);
}

TEST(LiveInput, StartsStopsAndFails) {
    LiveRig rig(false);
    // A twelve-channel device of which four columns are used: the stream is opened with all 12
    // channels, and the columns are picked out afterwards.
    ASSERT_TRUE(rig.player->start_live(choice(2, 12, {2, 3, 0, 1})));
    EXPECT_TRUE(rig.player->is_live());
    EXPECT_TRUE(rig.player->is_playing());
    EXPECT_EQ(rig.player->error(), std::nullopt);
    EXPECT_FALSE(rig.renderer->use_z());
    const audio::InputStreamRequest& request = rig.input()->input;
    EXPECT_EQ(request.device, 2);
    EXPECT_EQ(request.channels, 12);
    EXPECT_EQ(request.format, audio::SampleFormat::float32);
    EXPECT_EQ(request.sample_rate, 48000.0);
    EXPECT_EQ(request.frames_per_buffer, 0u);
    EXPECT_EQ(request.suggested_latency_s, 0.01);
    // The output renders silence until 2048 frames have gathered.
    rig.input()->deliver(captured(1500, 0, 12));
    for (const float v : rig.output()->render(1024)) ASSERT_EQ(v, 0.0f);

    // start_live while live: everything earlier is closed before the new capture opens.
    LiveRig again(true);
    ASSERT_TRUE(again.player->start_live(choice()));
    EXPECT_TRUE(again.renderer->use_z());
    // 3000 frames are more than the prime length, so had they survived the restart the next render
    // would not be silent.
    again.input()->deliver(captured(3000));
    ASSERT_TRUE(again.player->start_live(choice()));
    // One entry per capture opened. The first is true because there was nothing to close, the
    // second because the restart closed both earlier streams first.
    EXPECT_EQ(again.backend->all_closed_at_input_open, (std::vector<bool>{true, true}));
    for (const float v : again.output()->render(1024)) ASSERT_EQ(v, 0.0f);  // the ring was emptied

    // pause keeps the capture; stop_live ends it; a second stop_live does nothing.
    again.player->pause();
    EXPECT_FALSE(again.player->is_playing());
    EXPECT_TRUE(again.player->is_live());
    // 20480 frames while paused, more than the backlog, with no output taking any: the capture
    // must go on accepting blocks as the ring drops old ones.
    for (int i = 0; i < 20; ++i) again.input()->deliver(captured(1024));
    again.player->stop_live();
    EXPECT_FALSE(again.player->is_live());
    EXPECT_EQ(again.backend->open_count(), 0u);
    again.player->stop_live();
    // play() ends live monitoring first, also when nothing is loaded.
    ASSERT_TRUE(again.player->start_live(choice()));
    // False because no take is loaded, yet the live streams are closed all the same: ending the
    // monitoring does not depend on playback being possible.
    EXPECT_FALSE(again.player->play());
    EXPECT_FALSE(again.player->is_live());
    EXPECT_EQ(again.backend->open_count(), 0u);

    // A capture that will not open, while a take was playing: false, nothing open.
    LiveRig failing;
    // The fault is on the capture device only. The take that was playing is stopped before the
    // capture is tried, and it is not resumed after the failure.
    failing.backend->table.devices[2].faults.open = true;
    failing.player->load(testing::plane_wave(std::vector<double>(5000, 0.1), 0.0));
    ASSERT_TRUE(failing.player->play());
    EXPECT_FALSE(failing.player->start_live(choice()));
    EXPECT_EQ(failing.player->error(),
              "AudioDeviceError: Error opening InputStream: Device unavailable [PaErrorCode -9985]");
    EXPECT_FALSE(failing.player->is_live());
    EXPECT_FALSE(failing.player->is_playing());
    EXPECT_EQ(failing.backend->open_count(), 0u);
    // An output that will not open after a good capture.
    failing.backend->table.devices[2].faults.open = false;
    // Here the capture opens first and the output is then refused, so the player has to close the
    // capture again rather than leave it running without an output.
    failing.backend->refuse_output = true;
    EXPECT_FALSE(failing.player->start_live(choice()));
    EXPECT_EQ(failing.player->error(),
              "AudioDeviceError: Error opening OutputStream: Device unavailable [PaErrorCode -9985]");
    EXPECT_TRUE(failing.input()->closed);
    EXPECT_FALSE(failing.player->is_live());
    EXPECT_EQ(failing.backend->open_count(), 0u);
    // Bad columns are refused before anything changes but error.
    failing.backend->refuse_output = false;
    ASSERT_TRUE(failing.player->play());
    const std::size_t opened = failing.backend->streams.size();
    EXPECT_FALSE(failing.player->start_live(choice(2, 4, {0, 1, 2, 5})));
    EXPECT_EQ(failing.player->error(), "InvalidArgument: capture column 5 is outside the 4 opened channels");
    // Column 0 is also outside zero channels, but the message is about the channel count, so that
    // check comes first.
    EXPECT_FALSE(failing.player->start_live(choice(2, 0, {0, 0, 0, 0})));
    EXPECT_EQ(failing.player->error(), "InvalidArgument: a capture needs at least 1 channel, got 0");
    // No stream was opened by either refusal, and the take started above plays on: arguments are
    // checked before the running playback is touched.
    EXPECT_EQ(failing.backend->streams.size(), opened);
    EXPECT_TRUE(failing.player->is_playing());
    EXPECT_FALSE(failing.player->is_live());
}

TEST(LiveInput, RendersTheCaptureAsATakeWouldBe) {
    // A plane wave captured in blocks of 441, 1000, 256 and 4096 frames while the output asks for
    // 1024-frame blocks at the same pace.
    const std::size_t total = 48000;
    // A fixed seed, so each run feeds the same noise.
    std::mt19937 generator(5);
    std::normal_distribution<double> normal(0.0, 0.1);
    std::vector<double> signal(total);
    for (double& v : signal) v = normal(generator);
    const signal::AudioBuffer wave = testing::plane_wave(signal, 1.1, 0.3);

    LiveRig rig(true);
    ASSERT_TRUE(rig.player->start_live(choice()));
    std::vector<float> heard;
    const std::size_t sizes[] = {441, 1000, 256, 4096};
    std::size_t delivered = 0;
    // Stops while 4096 frames are still left, so that the largest block can be cut from the wave
    // without reading past its end.
    for (std::size_t i = 0; delivered < total - 4096; ++i) {
        const std::size_t n = sizes[i % 4];
        std::vector<float> block(wave.data() + delivered * 4, wave.data() + (delivered + n) * 4);
        rig.input()->deliver(block);
        delivered += n;
        // The output never asks for more than has been captured. After 441 + 1000 frames it
        // renders one block, silent since 1441 is below the prime length; at 5793 delivered the
        // ring primes. From then on fewer than 2048 frames wait before each push, so nothing is
        // dropped and no underrun breaks the sequence.
        while (heard.size() / 2 + 1024 <= delivered) {
            const std::vector<float> out = rig.output()->render(1024);
            heard.insert(heard.end(), out.begin(), out.end());
        }
    }
    std::size_t silent = 0;  // frames rendered before the ring primed
    while (silent < heard.size() / 2 && heard[2 * silent] == 0.0f && heard[2 * silent + 1] == 0.0f) ++silent;
    // The ring primes at the start of a take, so the silence is made of whole output blocks.
    EXPECT_EQ(silent % 1024, 0u);
    EXPECT_GT(silent, 0u);

    auto reference = testing::pass_through_renderer(true);
    const signal::AudioBuffer want = reference->process(wave.view(), 0.0);
    double worst = 0.0;
    // The live output is the reference shifted by the silent frames: heard frame `silent` matches
    // frame 0 of the wave rendered in one piece. Odd block lengths must leave no trace at the
    // joins.
    for (std::size_t t = silent; t < heard.size() / 2; ++t)
        for (std::size_t c = 0; c < 2; ++c)
            worst = std::max(worst, std::abs(double(heard[2 * t + c]) - want(t - silent, c)));
    EXPECT_LT(worst, 1e-6);
}

TEST(LiveInput, CallbacksAllocateNothingAndShareTheRingSafely) {
    LiveRig rig(true);
    ASSERT_TRUE(rig.player->start_live(choice()));
    FakeStreamRecord& input = *rig.input();
    FakeStreamRecord& output = *rig.output();
    const std::size_t sizes[] = {1, 64, 441, 1000, 4096, 13000};
    std::vector<std::vector<float>> blocks;
    // All blocks and the output buffer are made before the counter is read, so that whatever is
    // counted afterwards comes from the callbacks.
    for (const std::size_t n : sizes) blocks.push_back(captured(n));
    std::vector<float> out(2048);
    const std::size_t before = testing::allocations();
    for (int i = 0; i < 5000; ++i) {
        const std::vector<float>& block = blocks[static_cast<std::size_t>(i) % 6];
        input.on_input(block.data(), block.size() / 4, 0);
        // Two output calls for five input calls take far fewer frames than arrive, so the loop
        // covers dropping as well as plain pushing, and the 13000-frame block goes past the
        // backlog by itself.
        if (i % 5 < 2) (void)output.on_output(out.data(), 1024, 0);
    }
    EXPECT_EQ(testing::allocations(), before);

    // An input and an output thread at once.
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Modulo 5 leaves out the 13000-frame block, the last of the six.
            const std::vector<float>& block = blocks[static_cast<std::size_t>(i) % 5];
            input.on_input(block.data(), block.size() / 4, 0);
        }
    });
    std::thread playback([&] {
        std::vector<float> local(2048);
        for (int i = 0; i < 3000; ++i) (void)output.on_output(local.data(), 1024, 0);
    });
    // A third thread turns the view while the output callback renders with it.
    for (int i = 0; i < 1000; ++i) rig.player->set_yaw(0.01 * i);
    // The playback thread ends by count and the capture thread by the flag. Joining playback first
    // keeps the capture pushing through all 3000 renders.
    playback.join();
    stop = true;
    capture.join();
    rig.player->close();
    EXPECT_EQ(rig.backend->open_count(), 0u);
}

/// Streams that run their callbacks on threads of their own from start() until stop(), which
/// waits for the running call to return, as the audio library's streams do.
class ThreadedBackend : public FakeBackend {
public:
    class Stream : public audio::AudioStream {
    public:
        explicit Stream(std::function<void(std::mt19937&)> call) : call_(std::move(call)) {}
        ~Stream() override { stop(); }
        void start() override {
            // Set before the thread exists; the other way round the new thread could read false
            // and leave its loop at once.
            running_ = true;
            thread_ = std::thread([this] {
                std::mt19937 generator(7);
                while (running_.load()) call_(generator);
            });
        }
        void stop() override {
            running_ = false;
            // After the join no callback of this stream is running or can begin. The joinable()
            // check lets stop() be repeated, as by close() and then the destructor. It must not be
            // called from the stream's own callback, since a thread cannot join itself.
            if (thread_.joinable()) thread_.join();
        }
        void close() override { stop(); }
        double input_latency_s() const override { return 0.01; }
        bool ended() const override { return false; }

    private:
        std::function<void(std::mt19937&)> call_;
        std::atomic<bool> running_{false};
        std::thread thread_;
    };

protected:
    std::unique_ptr<audio::AudioStream> open_input_stream(const audio::InputStreamRequest& request,
                                                          audio::InputCallback callback) override {
        const auto channels = static_cast<std::size_t>(request.channels);
        // The block is made once, when the stream opens. Each call passes on its first 1 to 4096
        // frames, so the length varies but never passes the block's end.
        return std::make_unique<Stream>([channels, callback, block = captured(4096, 0, channels)](std::mt19937& g) {
            callback(block.data(), 1 + g() % 4096, 0);
        });
    }
    std::unique_ptr<audio::AudioStream> open_output_stream(const audio::OutputStreamRequest&,
                                                           audio::OutputCallback callback) override {
        return std::make_unique<Stream>(
            [callback, out = std::vector<float>(2048)](std::mt19937&) mutable { (void)callback(out.data(), 1024, 0); });
    }
};

TEST(LiveInput, StartsAndStopsWhileBothCallbacksRun) {
    auto backend = std::make_shared<ThreadedBackend>();
    backend->table = audio::testing::linux_device_table();
    AmbisonicsPlayer player(backend, testing::pass_through_renderer(true));
    player.load(testing::plane_wave(std::vector<double>(48000, 0.1), 0.2));
    // The operations mix at different periods: the column order swaps each round, every third
    // round pauses first, and every fifth ends live monitoring through play() instead of
    // stop_live(). After such a round the next start_live begins while the take is still playing.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(player.start_live(
            choice(2, 4, i % 2 == 0 ? std::array<int, 4>{0, 1, 2, 3} : std::array<int, 4>{3, 2, 1, 0})));
        if (i % 3 == 0) player.pause();
        player.set_yaw(0.01 * i);
        if (i % 5 == 0) {
            ASSERT_TRUE(player.play());
            EXPECT_FALSE(player.is_live());
        } else {
            player.stop_live();
        }
        EXPECT_FALSE(player.is_live());
    }
    player.close();
    EXPECT_FALSE(player.is_playing());
}

// The capture's stop hangs: stop_live returns at once and is told once that the device stopped
// answering; the audio thread, still in the stream, reaches nothing of the player, which may go
// meanwhile; once the device lets go the stream is closed.
TEST(LiveInputHang, AStopThatHangsReturnsAtOnceAndTheStreamIsClosedOnceTheDeviceLetsGo) {
    auto backend = std::make_shared<FakeBackend>();  // calls on an owner of its own, as in the program
    backend->table = audio::testing::linux_device_table();
    auto player = std::make_unique<AmbisonicsPlayer>(backend, testing::pass_through_renderer(true));
    audio::testing::CapturedConsole err;
    ASSERT_TRUE(player->start_live(choice()));
    // The opens are posted to the backend's owner, so the test waits for them before it looks at
    // the streams. The capture is opened first and is therefore at the front.
    backend->owner().drain();
    ASSERT_EQ(backend->streams.size(), 2u);
    // A shared pointer, so the record and its callback can still be used after the player has been
    // destroyed.
    const std::shared_ptr<FakeStreamRecord> input = backend->streams.front();
    ASSERT_TRUE(input->is_input && input->running());

    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    // Runs inside the stream's stop and holds it there until the test lets go. The 30 second limit
    // keeps a failed test from hanging for good.
    input->on_halt = [&] {
        holding.store(true);
        (void)tarkel::testing::eventually([&] { return released.load(); }, std::chrono::seconds(30));
    };
    std::mutex told_lock;
    std::vector<std::optional<std::string>> told;
    player->stop_live([&](const std::optional<std::string>& failure) {
        const std::lock_guard guard(told_lock);
        told.push_back(failure);
    });
    EXPECT_FALSE(player->is_live());
    EXPECT_FALSE(player->is_playing());
    // Copies the list under the lock, because the report can arrive on another thread while the
    // test is polling.
    const auto seen = [&] {
        const std::lock_guard guard(told_lock);
        return told;
    };
    ASSERT_TRUE(tarkel::testing::eventually([&] { return !seen().empty(); }));
    EXPECT_TRUE(holding.load());
    EXPECT_EQ(seen(), (std::vector<std::optional<std::string>>{std::string(audio::DEVICE_NOT_ANSWERING)}));

    const std::vector<float> block = captured(1024);
    // The device has not stopped yet, so its callback can still fire: once with the player alive
    // but no longer live, and once after the player is destroyed.
    input->on_input(block.data(), 1024, 0);
    player.reset();
    input->on_input(block.data(), 1024, 0);  // its player is gone

    // Draining the owner waits for the held stop and the close that follows it. The late success
    // must not be reported as well, so the list still has its one entry.
    released.store(true);
    backend->owner().drain();
    EXPECT_TRUE(input->closed);
    EXPECT_EQ(backend->open_count(), 0u);
    EXPECT_EQ(seen().size(), 1u);
}

}  // namespace
}  // namespace tarkel::ambisonics
