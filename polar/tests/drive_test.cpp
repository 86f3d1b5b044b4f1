/*
 * Checks the default drive that the polar computation uses to run a kit over a whole recording.
 * `_default_drive` takes an interface, a column map, a sample rate and track parameters, and
 * returns a callable that turns a frames x channels buffer into the kit's output. The tests hold
 * that output against other routes to the same result, namely the batch program, the shared drive
 * loop and known kit arithmetic. Native test kits expose globals that show when an instance was
 * created and with which gain, and forwarding wrappers change one aspect of a kit at a time.
 */
#include "polar/drive.h"

#include "polar/tests/run_fixtures.h"

#include "audio/sound_file.h"
#include "cli/tests/cli_test_support.h"
#include "foundation/tests/test_support.h"
#include "kits/drive_loop.h"
#include "kits/kit_registry.h"
#include "kits/kit_registry_adapters.h"
#include "kits/kit_registry_wrappers.h"
#include "kits/processing_sources.h"
#include "plugin_hosts/plugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::polar {
namespace {

using testing::shipped_quad;

using signal::AudioBuffer;
using signal::AudioView;

// Takes the first interface in the library; `at` throws if there is none, where indexing would be
// undefined.
kits::KitInterfacePtr native(const char* path) { return kits::load_native_kit_interfaces(path).at(0); }

// A global of a native test kit already loaded by its host.
template <class T>
T& global(const char* path, const char* name) {
    // `RTLD_NOLOAD` yields a handle only for an image that is already loaded. Loading a second
    // copy would give globals that the running kit does not touch. The returned reference is good
    // for as long as the host keeps the image, and T must be the symbol's real type, since the
    // cast cannot check it.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) throw std::runtime_error(std::string("not loaded: ") + path);
    void* symbol = dlsym(handle, name);
    dlclose(handle);  // the host's own reference keeps the image
    if (!symbol) throw std::runtime_error(std::string("no symbol ") + name);
    return *static_cast<T*>(symbol);
}

// frames x channels of uniform noise in [-0.5, 0.5).
AudioBuffer noise(std::size_t frames, std::size_t channels, unsigned seed) {
    // A fixed seed repeats the same samples, so two drives can be given identical input.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> samples(frames * channels);
    for (float& v : samples) v = dist(gen);
    return AudioBuffer::matrix(std::move(samples), channels);
}

std::vector<float> values(const AudioBuffer& b) { return std::vector<float>(b.samples().begin(), b.samples().end()); }

TEST(PolarDrive, ShippedModesGiveOneColumnPerOutputTheyRender) {
    const AudioBuffer input = noise(4000, 4, 1);
    const std::vector<int> cols = {0, 1, 2, 3};
    const AudioBuffer das = _default_drive(shipped_quad("Delay and Sum"), cols, 16000, {})(input);
    // One output column still comes back as a matrix, so callers can treat mono and polyphonic
    // modes alike.
    EXPECT_FALSE(das.is_vector());
    EXPECT_EQ(das.frames(), 4000u);
    EXPECT_EQ(das.channels(), 1u);
    const AudioBuffer beams = _default_drive(shipped_quad("All Beams"), cols, 16000, {})(input);
    EXPECT_EQ(beams.frames(), 4000u);
    EXPECT_EQ(beams.channels(), 4u) << "polyphonic: every beam";
    // Beam and Omni is polyphonic too: its first column is the front beam, which is what Delay and
    // Sum computes at its default steering.
    const AudioBuffer both = _default_drive(shipped_quad("Beam and Omni"), cols, 16000, {})(input);
    ASSERT_EQ(both.channels(), 2u);
    std::vector<float> front(both.frames());
    // Samples are interleaved, so in a two-channel buffer frame f of the first column is at 2 f:
    // frame 3 is sample 6.
    for (std::size_t f = 0; f < front.size(); ++f) front[f] = both.samples()[2 * f];
    EXPECT_EQ(front, values(das));
}

TEST(PolarDrive, TwentyFiveSecondsEqualWhatTheBatchProgramWrites) {
    const cli::testing::TempDir dir;
    // 400000 frames, long enough for the drive to feed the kit in several pieces. Equal output
    // shows that the joins between them leave no trace.
    const AudioBuffer input = noise(25 * 16000, 4, 2);
    const auto in_path = dir / "in.wav";
    audio::write_float_sound_file(in_path, input, 16000);
    const auto out_path = dir / "out.wav";
    const auto run =
        cli::testing::run_program("--input " + cli::testing::sh(in_path.string()) +
                                      " --tarkel 'Tarkel Quad' --mode 'Delay and Sum' --param 'Steer Azimuth=30'"
                                      " --output " +
                                      cli::testing::sh(out_path.string()),
                                  dir);
    ASSERT_EQ(run.status, 0) << run.err;
    int rate = 0;
    const AudioBuffer written = audio::read_sound_file(out_path, &rate);
    ASSERT_EQ(rate, 16000);
    const kits::KitInterfacePtr das = shipped_quad("Delay and Sum");
    // Fed as 10 + 10 + 5 s; the program's own column map of the kit.
    const AudioBuffer driven = _default_drive(das, das->wav_channels(), 16000, {{"Steer Azimuth", 30.0}})(input);
    ASSERT_EQ(driven.frames(), written.frames());
    EXPECT_TRUE(values(driven) == values(written)) << "the drive and the batch program differ";
}

// A kit interface that bakes its own creation parameters over the wrapped one's, as a template
// bound to a calibration does.
struct Baked final : kits::ForwardingInterface {
    Baked(kits::KitInterfacePtr inner, kits::ParamConfig baked)
        : ForwardingInterface(std::move(inner)), baked_(baked) {}
    // Replaces the forwarded answer, so any baked configuration of the wrapped interface is
    // hidden.
    std::optional<kits::ParamConfig> baked_config() const override { return baked_; }
    kits::ParamConfig baked_;
};

// A kit interface whose streams return `extra` more frames at the end (or -extra fewer) than fed.
struct Reframed final : kits::ForwardingInterface {
    Reframed(kits::KitInterfacePtr inner, int extra) : ForwardingInterface(std::move(inner)), extra_(extra) {}
    // Blocks pass through `chunk` unchanged. The frame count is altered in `flush`, once the
    // wrapped stream has handed over its tail.
    struct Stream final : kits::KitStream {
        std::unique_ptr<kits::KitStream> inner;
        int extra;
        kits::KitStreamOutput chunk(std::span<const std::span<const float>> inputs) override {
            return inner->chunk(inputs);
        }
        kits::KitStreamOutput flush() override {
            kits::KitStreamOutput tail = inner->flush();
            // Samples are interleaved by column, so whole frames are added or removed in multiples
            // of this. With one column and extra = 5, a tail of 2 samples grows to 7.
            const auto per_frame = static_cast<std::size_t>(tail.columns);
            if (extra >= 0)
                tail.samples.resize(tail.samples.size() + static_cast<std::size_t>(extra) * per_frame, 0.5f);
            else
                tail.samples.resize(tail.samples.size() -
                                    std::min(tail.samples.size(), static_cast<std::size_t>(-extra) * per_frame));
            return tail;
        }
        void close() override { inner->close(); }
    };
    std::unique_ptr<kits::KitStream> open_stream(int channel, std::optional<kits::ParamConfig> config,
                                                 std::optional<int> rate) const override {
        auto stream = std::make_unique<Stream>();
        // The base class is named explicitly to get the wrapped kit's stream; an unqualified call
        // would come back to this override without end.
        stream->inner = ForwardingInterface::open_stream(channel, std::move(config), rate);
        stream->extra = extra_;
        return stream;
    }
    int extra_;
};

TEST(PolarDrive, RunsTheTrackSourceThroughTheSharedLoop) {
    const kits::KitInterfacePtr worked = native(POLAR_NATIVE_WORKED);
    // The host maps a private copy of the kit; its globals are that image's.
    const std::filesystem::path image = *kits::native_plugin_of(*worked)->_canonical_tmp_path();
    // These are references into the loaded image, so each later read shows the kit's state at that
    // moment.
    int& creates = global<int>(image.c_str(), "worked_creates");
    float& gain = global<float>(image.c_str(), "worked_gain");
    // Creations are compared with this starting count, not with 0, as loading the kit may already
    // have made instances.
    const int before = creates;

    {
        SCOPED_TRACE("an empty input opens nothing");
        const Drive drive = _default_drive(worked, {0}, 16000, {{"gain", 0.75}});
        EXPECT_EQ(creates, before) << "building opens nothing";
        // No instance is made for 0 frames, yet the output still has the kit's one channel, so
        // callers need no special case for its width.
        const AudioBuffer out = drive(AudioBuffer::matrix(0, 1));
        EXPECT_EQ(out.frames(), 0u);
        EXPECT_EQ(out.channels(), 1u);
        EXPECT_EQ(creates, before);
    }
    {
        SCOPED_TRACE("a column beyond the input");
        const Drive drive = _default_drive(worked, {1}, 16000, {});
        // Column 1 can be refused only here, when the width of the input is known. Column -2 is
        // wrong for any input, so it is refused when the drive is built.
        EXPECT_THROW((void)drive(noise(8, 1, 3)), signal::AlgoInputError);
        EXPECT_EQ(creates, before) << "refused before any instance";
        EXPECT_THROW((void)_default_drive(worked, {-2}, 16000, {}), signal::InvalidArgument);
    }
    {
        SCOPED_TRACE("the baked parameters win over the track's");
        const kits::KitInterfacePtr bound = std::make_shared<Baked>(worked, kits::ParamConfig{{"gain", 0.25}});
        (void)_default_drive(bound, {0}, 16000, {{"gain", 1.0}})(noise(8, 1, 4));
        // The global keeps the gain of the last instance, so it can be read after the temporary
        // drive is gone. 0.25 and 1.0 are exact in float32, which allows a plain comparison.
        EXPECT_EQ(gain, 0.25f);
        (void)_default_drive(worked, {0}, 16000, {{"gain", 1.0}})(noise(8, 1, 4));
        EXPECT_EQ(gain, 1.0f) << "without baked parameters the track's reach the kit";
    }
    {
        SCOPED_TRACE("non-finite samples as the drive loop replaces them");
        const AudioBuffer odd = AudioBuffer::matrix(
            {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.5f}, 1);
        const AudioBuffer driven = _default_drive(worked, {0}, 16000, {{"gain", 1.0}})(odd);
        const kits::DriveResult loop =
            kits::drive_factory(odd, 16000, kits::_bundled_plugin_factory(worked, {0}, 0, std::nullopt, 16000),
                                kits::ParamConfig{{"gain", 1.0}});
        EXPECT_EQ(values(driven), values(loop.output));
        // NaN would already fail the comparison above, as it is not equal to itself, but two equal
        // infinities would pass it. Finiteness is therefore checked separately.
        for (float v : values(driven)) EXPECT_TRUE(std::isfinite(v));
    }
    {
        SCOPED_TRACE("fewer and more frames than fed");
        const AudioBuffer input = noise(10, 1, 5);  // blocks of 4: 8 frames from the chunk, 2 from the flush
        // The flush loses both of its 2 frames, leaving the 8 from the chunk. A short output is
        // returned as it is, not padded to the input's length.
        const AudioBuffer fewer = _default_drive(std::make_shared<Reframed>(worked, -2), {0}, 16000, {})(input);
        EXPECT_EQ(fewer.frames(), 8u);
        // Here the kit returns 8 + 7 = 15 frames, and the drive cuts them to the 10 it was fed.
        const AudioBuffer more = _default_drive(std::make_shared<Reframed>(worked, 5), {0}, 16000, {})(input);
        EXPECT_EQ(more.frames(), 10u);
    }
}

TEST(PolarDrive, SilentColumnsFreshInstancesAndPolyphonicOutputs) {
    const kits::KitInterfacePtr mix = native(POLAR_NATIVE_MIX);
    // Output 0 of the mix kit is x0[t] + 2 x1[t - 1]: its one-frame memory of x1 shows a second call
    // that starts from the first call's state.
    const AudioBuffer input = noise(9, 2, 6);
    // One drive is called twice on purpose: equal results mean that the kit starts from fresh
    // state in each call, not once per drive.
    const Drive drive = _default_drive(mix, {0, 1}, 16000, {});
    const AudioBuffer first = drive(input);
    const AudioBuffer second = drive(input);
    EXPECT_EQ(values(first), values(second));
    // At t = 0 the delayed term has no earlier sample and must be 0, which leaves x0[0] unchanged.
    EXPECT_EQ(first.samples()[0], input.samples()[0]) << "no memory of an earlier call";

    // A -1 column feeds the input zeros: the same as a column of zeros.
    std::vector<float> zeroed = values(input);
    // Index 2 f + 1 is the second column, the one that `LOOPBACK_ZEROS` replaces in the drive
    // below.
    for (std::size_t f = 0; f < 9; ++f) zeroed[2 * f + 1] = 0.0f;
    const AudioBuffer silent = _default_drive(mix, {0, kits::LOOPBACK_ZEROS}, 16000, {})(input);
    const AudioBuffer explicit_zeros = drive(AudioBuffer::matrix(zeroed, 2));
    EXPECT_EQ(values(silent), values(explicit_zeros));

    const AudioBuffer poly = _default_drive(native(POLAR_NATIVE_MIX_POLY), {0, 1}, 16000, {})(input);
    EXPECT_EQ(poly.frames(), 9u);
    EXPECT_EQ(poly.channels(), 3u);
    // With no frames processed, the three channels cannot be read off an output block; the count
    // has to come from the kit's description.
    const AudioBuffer none =
        _default_drive(native(POLAR_NATIVE_MIX_POLY), {0, 1}, 16000, {})(AudioBuffer::matrix(0, 2));
    EXPECT_EQ(none.channels(), 3u);
}

}  // namespace
}  // namespace tarkel::polar
