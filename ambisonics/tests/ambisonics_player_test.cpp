#include "ambisonics/ambisonics_player.h"

#include "ambisonics/tests/allocation_counter.h"
#include "ambisonics/tests/pass_through.h"
#include "ambisonics/view_renderer.h"
#include "ambisonics/window_model.h"
#include "audio/output_limiter.h"
#include "audio/sound_file.h"
#include "audio/tests/fake_backend.h"
#include "signal/invalid_argument.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace tarkel::ambisonics {
namespace {

using audio::testing::FakeBackend;
constexpr double PI = std::numbers::pi;

// The backends run each posted call on the test's thread before the player's operation returns.
std::shared_ptr<FakeBackend> caller_backend(audio::OutputLimiting limiting = audio::OutputLimiting::off) {
    return std::make_shared<FakeBackend>(limiting, audio::CallThread::caller);
}

struct Rig {
    std::shared_ptr<FakeBackend> backend = caller_backend();
    std::shared_ptr<ViewRenderer> renderer{testing::pass_through_renderer(true)};
    AmbisonicsPlayer player{backend, renderer};

    /// One output block of the running stream.
    std::vector<float> block(std::size_t frames = 1024) { return backend->last()->render(frames); }
};

signal::AudioBuffer noise_take(std::size_t frames, unsigned seed = 1) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0.0, 0.1);
    std::vector<double> x(frames);
    for (double& v : x) v = normal(generator);
    return testing::plane_wave(x, 0.7);
}

signal::AudioBuffer tone_take(std::size_t frames, double amplitude, double az) {
    std::vector<double> x(frames);
    for (std::size_t t = 0; t < frames; ++t) x[t] = amplitude * std::sin(2.0 * PI * 1000.0 * t / 48000.0);
    return testing::plane_wave(x, az);
}

/// What a renderer of its own makes of `take` for `head`, block by block, the take's rows followed
/// by zero rows once it runs out, clipped as the player clips.
std::vector<float> rendered(const signal::AudioBuffer& take, std::size_t blocks, const Mat3& head) {
    auto renderer = testing::pass_through_renderer(true);
    std::vector<float> out;
    std::vector<float> block(1024 * 4);
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t t = 0; t < 1024; ++t)
            for (std::size_t c = 0; c < 4; ++c)
                block[t * 4 + c] = b * 1024 + t < take.frames() ? take(b * 1024 + t, c) : 0.0f;
        const signal::AudioBuffer stereo = renderer->process(signal::AudioView::matrix(block.data(), 1024, 4), head);
        for (std::size_t t = 0; t < 1024; ++t)
            for (std::size_t c = 0; c < 2; ++c) out.push_back(std::clamp(stereo(t, c), -1.0f, 1.0f));
    }
    return out;
}

std::vector<float> blocks(Rig& rig, std::size_t n) {
    std::vector<float> out;
    for (std::size_t b = 0; b < n; ++b) {
        const std::vector<float> one = rig.block();
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

TEST(AmbisonicsPlayer, TransportsThroughTheTake) {
    {
        Rig rig;
        EXPECT_FALSE(rig.player.is_playing());
        EXPECT_EQ(rig.player.position(), 0);
        EXPECT_EQ(rig.player.length(), 0);
        EXPECT_FALSE(rig.player.finished());
        EXPECT_EQ(rig.player.error(), std::nullopt);
        EXPECT_EQ(rig.player.renderer().mode(), RenderMode::beam);
        rig.player.seek(100);
        EXPECT_EQ(rig.player.position(), 0);
        EXPECT_FALSE(rig.player.play());  // nothing loaded
        EXPECT_EQ(rig.player.error(), std::nullopt);
        EXPECT_EQ(rig.backend->streams.size(), 0u);
    }
    // Takes of 48000, 2048 and 1500 frames played to their end: position after each block.
    struct Run {
        std::size_t frames;
        std::vector<std::int64_t> positions;
        std::size_t finishing_block;
    };
    for (const Run& run :
         {Run{48000, {}, 47}, Run{2048, {1024, 2048, 2048}, 3}, Run{1500, {1024, 1500, 1500}, 2}, Run{0, {0}, 1}}) {
        SCOPED_TRACE(run.frames);
        Rig rig;
        rig.player.load(noise_take(run.frames));
        ASSERT_TRUE(rig.player.play());
        for (std::size_t b = 1; b <= run.finishing_block + 1; ++b) {
            (void)rig.block();
            if (b - 1 < run.positions.size()) {
                EXPECT_EQ(rig.player.position(), run.positions[b - 1]) << b;
            }
            EXPECT_EQ(rig.player.finished(), b >= run.finishing_block) << b;
            if (run.frames == 48000 && b == 46) {
                EXPECT_EQ(rig.player.position(), 46 * 1024);
            }
        }
        EXPECT_EQ(rig.player.position(), static_cast<std::int64_t>(run.frames));
        EXPECT_TRUE(rig.player.is_playing());
    }
    // A short last block is the take's rows followed by zero rows.
    {
        Rig rig;
        const signal::AudioBuffer take = noise_take(1500);
        rig.player.load(take);
        ASSERT_TRUE(rig.player.play());
        EXPECT_EQ(blocks(rig, 3), rendered(take, 3, Mat3{}));
    }
}

TEST(AmbisonicsPlayer, SeeksPausesAndResumes) {
    const signal::AudioBuffer take = noise_take(8192);
    Rig rig;
    rig.player.load(take);
    rig.player.seek(-5);
    EXPECT_EQ(rig.player.position(), 0);
    rig.player.seek(1'000'000);
    EXPECT_EQ(rig.player.position(), 8192);
    EXPECT_FALSE(rig.player.finished());
    // play rewinds on the position: from 0 with a reset renderer, as a fresh renderer hears it.
    ASSERT_TRUE(rig.player.play());
    EXPECT_EQ(rig.player.position(), 0);
    const std::vector<float> first = blocks(rig, 3);
    EXPECT_EQ(first, rendered(take, 3, Mat3{}));
    // pause mid-way and play again: it goes on from the same histories, as if never paused.
    rig.player.pause();
    EXPECT_FALSE(rig.player.is_playing());
    EXPECT_EQ(rig.player.position(), 3 * 1024);
    ASSERT_TRUE(rig.player.play());
    std::vector<float> all = first;
    const std::vector<float> rest = blocks(rig, 2);
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(all, rendered(take, 5, Mat3{}));
    // play while playing reopens at the same position.
    const std::size_t opened = rig.backend->streams.size();
    ASSERT_TRUE(rig.player.play());
    EXPECT_EQ(rig.backend->streams.size(), opened + 1);
    EXPECT_TRUE(rig.backend->streams[opened - 1]->closed);
    EXPECT_EQ(rig.player.position(), 5 * 1024);
    // Past the end: zeros would follow, finished each block, position fixed; a seek clears it.
    rig.player.seek(8192);
    (void)rig.block();
    EXPECT_TRUE(rig.player.finished());
    EXPECT_EQ(rig.player.position(), 8192);
    // load while running switches at the next block.
    const signal::AudioBuffer other = noise_take(4096, 9);
    rig.player.load(other);
    EXPECT_FALSE(rig.player.finished());
    EXPECT_EQ(blocks(rig, 2), rendered(other, 2, Mat3{}));
    EXPECT_EQ(rig.player.position(), 2048);
    rig.player.close();
    EXPECT_FALSE(rig.player.is_playing());
    EXPECT_EQ(rig.backend->open_count(), 0u);
    EXPECT_EQ(rig.player.length(), 4096);
    EXPECT_EQ(rig.player.position(), 2048);
    rig.player.close();

    EXPECT_THROW(rig.player.load(signal::AudioBuffer::matrix(10, 3)), signal::InvalidArgument);
    try {
        rig.player.load(signal::AudioBuffer::matrix(10, 3));
    } catch (const signal::InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "capsules must have 4 columns (W, L, R, Z), got 3");
    }
    EXPECT_EQ(rig.player.length(), 4096);
}

/// The 1 kHz amplitude of the left channel over the last 960 frames of interleaved stereo.
double left_gain_at_1k(const std::vector<float>& stereo) {
    const std::size_t frames = stereo.size() / 2;
    std::complex<double> sum = 0.0;
    for (std::size_t t = frames - 960; t < frames; ++t)
        sum += double(stereo[2 * t]) * std::exp(std::complex<double>(0.0, -2.0 * PI * 1000.0 * t / 48000.0));
    return 2.0 * std::abs(sum) / 960.0;
}

TEST(AmbisonicsPlayer, GainHeadAndFrontOffsetShapeTheBlock) {
    Rig rig;
    const std::pair<double, double> gains[] = {
        {0.0, 1.0}, {6.0, 1.9952623149688795}, {-24.0, 0.06309573444801933}, {24.0, 15.848931924611133}};
    for (const auto& [db, linear] : gains) {
        rig.player.set_gain_db(db);
        EXPECT_EQ(rig.player.gain(), linear) << db;
    }
    // Clipping: a 1.5 tone and a 0.1 tone at +24 dB both peak at exactly ±1.
    for (const auto& [amplitude, db] : {std::pair{1.5, 0.0}, {0.1, 24.0}}) {
        Rig loud;
        loud.player.load(tone_take(8192, amplitude, 0.0));
        loud.player.set_gain_db(db);
        ASSERT_TRUE(loud.player.play());
        const std::vector<float> out = blocks(loud, 6);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0f) << amplitude;
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), -1.0f) << amplitude;
    }
    {
        Rig silent;
        silent.player.load(tone_take(4096, 0.5, 0.0));
        silent.player.set_gain_db(std::numeric_limits<double>::quiet_NaN());
        ASSERT_TRUE(silent.player.play());
        for (const float v : blocks(silent, 3)) ASSERT_EQ(v, 0.0f);
    }
    // The identity head turned by an offset of π/2 faces the field's left: a wave from there is
    // heard at full level by the beam.
    {
        Rig left;
        left.player.load(tone_take(6144, 1.0, PI / 2));
        left.player.set_front_offset(PI / 2);
        ASSERT_TRUE(left.player.play());
        EXPECT_NEAR(left_gain_at_1k(blocks(left, 6)), 1.0, 6e-4);
    }
    // set_yaw(y) with offset f renders yaw_matrix(y + f); a new player's first block the identity.
    const signal::AudioBuffer take = noise_take(4096, 3);
    {
        Rig turned;
        turned.player.load(take);
        turned.player.set_yaw(0.4);
        turned.player.set_front_offset(-1.1);
        ASSERT_TRUE(turned.player.play());
        const std::vector<float> got = blocks(turned, 3);
        const std::vector<float> want = rendered(take, 3, yaw_matrix(0.4 - 1.1));
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << i;
    }
    {
        Rig copied;
        copied.player.load(take);
        const double c = std::cos(0.3), s = std::sin(0.3);
        std::vector<double> head = {c, 0, s, 0, 1, 0, -s, 0, c};
        copied.player.set_orientation(head);
        head.assign(9, 0.0);  // the player holds its own copy
        EXPECT_THROW(copied.player.set_orientation(std::vector<double>(8, 1.0)), signal::InvalidArgument);
        try {
            copied.player.set_orientation(std::vector<double>(10, 1.0));
        } catch (const signal::InvalidArgument& error) {
            EXPECT_STREQ(error.what(), "a head orientation needs 9 numbers, got 10");
        }
        ASSERT_TRUE(copied.player.play());
        EXPECT_EQ(blocks(copied, 2), rendered(take, 2, Mat3{{c, 0, s, 0, 1, 0, -s, 0, c}}));
    }
    // Modes: checked, and taken up at the next block.
    rig.player.set_render_mode("stereo");
    for (const char* bad : {"Stereo", "", "mono"}) {
        try {
            rig.player.set_render_mode(bad);
            ADD_FAILURE() << bad;
        } catch (const signal::InvalidArgument& error) {
            EXPECT_EQ(std::string(error.what()), "unknown rendering mode '" + std::string(bad) + "'");
        }
        EXPECT_EQ(rig.player.renderer().mode(), RenderMode::stereo);
    }
}

TEST(AmbisonicsPlayer, OpensAndReopensTheOutputDevice) {
    Rig rig;
    rig.player.load(noise_take(20000));
    rig.player.set_output_device(3);
    EXPECT_EQ(rig.backend->streams.size(), 0u);
    ASSERT_TRUE(rig.player.play());
    const audio::OutputStreamRequest& request = rig.backend->last()->output;
    EXPECT_EQ(request.device, 3);
    EXPECT_EQ(request.channels, 2);
    EXPECT_EQ(request.sample_rate, 48000.0);
    EXPECT_EQ(request.frames_per_buffer, 1024u);
    EXPECT_EQ(request.latency, audio::LatencyHint::high);
    EXPECT_TRUE(rig.backend->last()->running());
    (void)blocks(rig, 2);
    rig.player.set_output_device(std::nullopt);
    EXPECT_EQ(rig.backend->streams.size(), 2u);
    EXPECT_TRUE(rig.backend->streams[0]->closed);
    EXPECT_EQ(rig.backend->last()->output.device, std::nullopt);
    (void)rig.block();
    EXPECT_EQ(rig.player.position(), 3 * 1024);

    // A reopen that fails: stopped, error set, the call itself fine; then a good open clears it.
    rig.backend->refuse_output = true;
    rig.player.set_output_device(1);
    EXPECT_FALSE(rig.player.is_playing());
    EXPECT_EQ(rig.player.error(),
              "AudioDeviceError: Error opening OutputStream: Device unavailable [PaErrorCode -9985]");
    EXPECT_FALSE(rig.player.play());
    rig.backend->refuse_output = false;
    rig.backend->unstartable_output = true;
    EXPECT_FALSE(rig.player.play());
    EXPECT_EQ(rig.player.error(), "AudioDeviceError: Unanticipated host error [PaErrorCode -9999]");
    EXPECT_EQ(rig.backend->open_count(), 0u);
    rig.backend->unstartable_output = false;
    ASSERT_TRUE(rig.player.play());
    EXPECT_EQ(rig.player.error(), std::nullopt);
    EXPECT_EQ(rig.player.position(), 3 * 1024);
}

TEST(AmbisonicsPlayer, CallbackNeverThrowsNorAllocates) {
    // Loud enough for the output limiter to act on every block: its work allocates nothing either.
    Rig rig{caller_backend(audio::OutputLimiting::on)};
    rig.player.load(noise_take(48000 * 50));
    rig.player.set_render_mode("binaural");
    rig.player.set_gain_db(40.0);
    ASSERT_TRUE(rig.player.play());
    audio::testing::FakeStreamRecord& stream = *rig.backend->last();
    std::vector<float> out(2 * (AmbisonicsPlayer::MAX_BLOCK + 1));
    (void)stream.on_output(out.data(), 1024, 0);
    // The limiter's line is written (and allocated) by the backend's reporter thread, off the callback.
    const std::size_t before = testing::thread_allocations();
    for (int i = 0; i < 2000; ++i) {
        rig.player.set_yaw(0.001 * i);
        ASSERT_EQ(stream.on_output(out.data(), 1024, 0), audio::CallbackResult::proceed);
    }
    EXPECT_EQ(stream.on_output(out.data(), AmbisonicsPlayer::MAX_BLOCK, 0), audio::CallbackResult::proceed);
    EXPECT_EQ(testing::thread_allocations(), before);
    // A block too large to render ends the stream; the player still counts as playing.
    EXPECT_EQ(stream.on_output(out.data(), AmbisonicsPlayer::MAX_BLOCK + 1, 0), audio::CallbackResult::complete);
    EXPECT_TRUE(rig.player.is_playing());
    rig.player.pause();
    EXPECT_FALSE(rig.player.is_playing());
}

// The shipped demo take, in every mode at the window's starting gain, never reaches the limiter:
// it plays bit for bit as it would without one, and nothing is logged.
TEST(AmbisonicsPlayerLimiter, TheDemoTakePlaysBitForBitInEveryMode) {
    int rate = 0;
    const signal::AudioBuffer take = audio::read_sound_file(TARKEL_TEST_BIN_DIR "/assets/demo/pellow_demo.wav", &rate);
    ASSERT_EQ(rate, SAMPLE_RATE);
    const auto renderer = std::make_shared<ViewRenderer>();
    const auto reference = std::make_shared<ViewRenderer>();
    for (const std::string_view mode : RENDER_MODES) {
        SCOPED_TRACE(mode);
        audio::testing::CapturedConsole err;
        const auto limited = caller_backend(audio::OutputLimiting::on);
        const auto plain = caller_backend();
        AmbisonicsPlayer heard(limited, renderer);
        AmbisonicsPlayer unlimited(plain, reference);
        for (AmbisonicsPlayer* player : {&heard, &unlimited}) {
            player->set_render_mode(mode);
            player->set_gain_db(GAIN_DB_DEFAULT);
            player->load(take);
            ASSERT_TRUE(player->play());
        }
        float peak = 0.0f;
        for (std::size_t at = 0; !heard.finished(); at += HOP) {
            const std::vector<float> out = limited->last()->render(HOP);
            const std::vector<float> expected = plain->last()->render(HOP);
            ASSERT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0) << "frame " << at;
            for (const float v : out) peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, audio::OutputLimiter::CEILING);
        EXPECT_GT(peak, 0.01f) << "the take was heard";
        limited->report_limiting();
        EXPECT_EQ(err.text(), "");
    }
}

// A damaged table or a gain far past the range can drive the player to full scale: the output
// stage holds it at -1 dBFS and says so once.
TEST(AmbisonicsPlayerLimiter, HoldsAFullScaleTakeAtMinusOneDbfsAndSaysSoOnce) {
    audio::testing::CapturedConsole err;
    {
        Rig rig{caller_backend(audio::OutputLimiting::on)};
        rig.player.load(noise_take(48000));
        rig.player.set_gain_db(40.0);
        ASSERT_TRUE(rig.player.play());
        float peak = 0.0f;
        for (int b = 0; b < 40; ++b)
            for (const float v : rig.block()) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, audio::OutputLimiter::CEILING);
        EXPECT_GT(peak, 0.85f);
        rig.player.close();
    }
    EXPECT_EQ(err.text(),
              "[audio] output limiter engaged on the default output: a peak of +0.0 dBFS held at -1 dBFS\n");
}

TEST(AmbisonicsPlayer, HeadsArePublishedWhole) {
    // The seqlock under the head: a reader never sees two writes mixed.
    Seqlock<9> published;
    std::atomic<bool> done{false};
    std::atomic<long> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::array<double, 9> v = published.load();
            for (double x : v)
                if (x != v[0]) ++torn;
        }
    });
    for (int i = 0; i < 100000; ++i) {
        std::array<double, 9> v;
        v.fill(static_cast<double>(i));
        published.store(v);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);

    // The player under load from both sides (meaningful in the sanitizer build).
    Rig rig;
    rig.player.load(noise_take(48000 * 4));
    ASSERT_TRUE(rig.player.play());
    audio::testing::FakeStreamRecord& stream = *rig.backend->last();
    std::atomic<bool> stop{false};
    std::thread audio_thread([&] {
        std::vector<float> out(2048);
        while (!stop.load()) (void)stream.on_output(out.data(), 1024, 0);
    });
    for (int i = 0; i < 2000; ++i) {
        rig.player.set_yaw(0.01 * i);
        rig.player.set_gain_db(-0.01 * i);
        rig.player.set_render_mode(RENDER_MODES[static_cast<std::size_t>(i) % 3]);
        if (i % 100 == 0) rig.player.seek(i * 10);
        (void)rig.player.position();
        (void)rig.player.finished();
    }
    stop = true;
    audio_thread.join();
}

}  // namespace
}  // namespace tarkel::ambisonics
