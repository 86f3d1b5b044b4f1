// Each mode of the bundled module against an independent computation, run through both builds.
#include "kit_hosts.h"
#include "kit_test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace kit_test {
namespace {

constexpr int RATE = 16000;

// Tolerances: a beam's tone gain is compared in amplitude within 1e-3, the passband ripple of a
// 32-tap windowed-sinc delay below 4 kHz at 16 kHz plus the RMS of a non-whole number of periods;
// sums and products of floats within 1e-6 (single-precision rounding of values below 4); a
// whole-sample delay or a plain copy must be bit-exact.

class KitModes : public ::testing::TestWithParam<std::string> {
protected:
    Host& host() { return GetParam() == "native" ? native_kits() : wasm_kits(); }
    std::unique_ptr<Stream> open(const std::string& group, const std::string& name, const Config& config = {},
                                 std::uint32_t rate = RATE) {
        return host().open(accessor_of(host(), group, name), rate, config);
    }
};

TEST_P(KitModes, PassthroughIsBitExact) {
    auto stream = open("Tarkel Quad", "Passthrough");
    ASSERT_TRUE(stream);
    const auto input = noise(4 * 1000, 7);  // not a whole number of blocks
    const auto output = stream->run(input);
    ASSERT_EQ(output.size(), input.size());
    EXPECT_EQ(std::memcmp(output.data(), input.data(), input.size() * sizeof(float)), 0);
}

// Two tones from known directions: the beam's gain on each matches the closed-form array response
// (within 1e-3 of full scale), so steering at one raises it against the other by the expected amount.
TEST_P(KitModes, DelayAndSumRaisesTheSteeredSourceByTheArrayResponse) {
    const auto pos = quad_positions();
    const double hann[4] = {std::pow(std::sin(PI / 5), 2), std::pow(std::sin(2 * PI / 5), 2),
                            std::pow(std::sin(3 * PI / 5), 2), std::pow(std::sin(4 * PI / 5), 2)};
    struct Case {
        float steer;
        std::int32_t window;
    };
    for (const Case c : {Case{30.0f, 0}, Case{-45.0f, 0}, Case{30.0f, 1}, Case{0.0f, 0}}) {
        SCOPED_TRACE(testing::Message() << "steer " << c.steer << " window " << c.window);
        const std::vector<double> w = c.window ? std::vector<double>(hann, hann + 4) : std::vector<double>(4, 1.0);
        double measured[2], expected[2];
        const double freq[2] = {1000.0, 1500.0}, from[2] = {30.0, -45.0};
        for (int s = 0; s < 2; ++s) {
            auto stream = open("Tarkel Quad", "Delay and Sum", {{"Steer Azimuth", c.steer}, {"Window", c.window}});
            ASSERT_TRUE(stream);
            const auto out = stream->run(plane_tone(freq[s], from[s], pos, RATE, 8000));
            measured[s] = rms(out, 1, 0, 1000, 8000) * std::sqrt(2.0);
            expected[s] = beam_gain(freq[s], from[s], c.steer, pos, w);
            EXPECT_NEAR(measured[s], expected[s], 1e-3) << "source " << s;
        }
        EXPECT_NEAR(db(measured[0] / measured[1]), db(expected[0] / expected[1]), 0.3);
    }
    // Steering at the first source favours it over the second by a wide margin.
    EXPECT_GT(db(beam_gain(1000, 30, 30, pos, {1, 1, 1, 1}) / beam_gain(1500, -45, 30, pos, {1, 1, 1, 1})), 6.0);
}

// A peaking biquad (RBJ cookbook, +6 dB at 1 kHz, Q 1) designed here: the beam of a broadside tone
// comes out at |H(e^jw)|. A block that is not N x 5 floats is refused; an empty one clears the EQ.
TEST_P(KitModes, DelayAndSumAppliesTheOutputEq) {
    const double f0 = 1000.0, gain_db = 6.0, q = 1.0;
    const double a = std::pow(10.0, gain_db / 40.0), w0 = 2 * PI * f0 / RATE, alpha = std::sin(w0) / (2 * q);
    const double a0 = 1 + alpha / a;
    const float coeffs[5] = {float((1 + alpha * a) / a0), float(-2 * std::cos(w0) / a0), float((1 - alpha * a) / a0),
                             float(-2 * std::cos(w0) / a0), float((1 - alpha / a) / a0)};
    std::vector<std::uint8_t> block(sizeof coeffs);
    std::memcpy(block.data(), coeffs, sizeof coeffs);
    const std::complex<double> z = std::polar(1.0, -w0);
    const double expected = std::abs((double(coeffs[0]) + double(coeffs[1]) * z + double(coeffs[2]) * z * z) /
                                     (1.0 + double(coeffs[3]) * z + double(coeffs[4]) * z * z));

    const auto tone = plane_tone(f0, 0.0, quad_positions(), RATE, 8000);
    auto stream = open("Tarkel Quad", "Delay and Sum", {{"Output EQ", block}});
    ASSERT_TRUE(stream);
    auto out = stream->run(tone);
    EXPECT_NEAR(db(rms(out, 1, 0, 2000, 8000) * std::sqrt(2.0)), db(expected), 0.05);

    EXPECT_NE(stream->set_blob("Output EQ", std::vector<std::uint8_t>(block.begin(), block.end() - 4)), 0);
    EXPECT_EQ(stream->set_blob("Output EQ", {}), 0);
    out = stream->run(tone);
    EXPECT_NEAR(db(rms(out, 1, 0, 2000, 8000) * std::sqrt(2.0)), 0.0, 0.05);
}

TEST_P(KitModes, BeamAndOmniAreTimeAlignedBroadsideBeamAndCapsule) {
    auto stream = open("Tarkel Quad", "Beam and Omni");
    ASSERT_TRUE(stream);
    const auto in = noise(4 * 600, 11);
    const auto out = stream->run(in);
    ASSERT_EQ(out.size(), 2u * 600);
    for (int n = LATENCY; n < 600; ++n) {
        const float* frame = &in[(n - LATENCY) * 4];
        EXPECT_EQ(out[2 * n + 1], frame[1]) << n;  // a whole-sample delay is exact
        EXPECT_NEAR(out[2 * n], (frame[0] + frame[1] + frame[2] + frame[3]) / 4.0, 1e-6) << n;
    }
}

TEST_P(KitModes, AllBeamsEmitsTheFourFixedBeamsInOrder) {
    auto all = open("Tarkel Quad", "All Beams");
    ASSERT_TRUE(all);
    const auto tone = plane_tone(1200.0, 60.0, quad_positions(), RATE, 6000);
    const auto out = all->run(tone);
    const double azimuths[4] = {-60, -20, 20, 60};
    for (int b = 0; b < 4; ++b) {
        const double expected = beam_gain(1200.0, 60.0, azimuths[b], quad_positions(), {1, 1, 1, 1});
        EXPECT_NEAR(rms(out, 4, b, 1000, 6000) * std::sqrt(2.0), expected, 1e-3) << b;
    }
}

// The two-capsule endfire pairs: a front tone passes whole, a back tone by the closed form.
TEST_P(KitModes, TolkarEndfireBeamsFavourTheFront) {
    const struct {
        const char* group;
        double spacing;
    } models[] = {{"Modules Tarkel (Tolkar) \xC2\xB7 VMQ2200", 0.020},
                  {"Modules Tarkel (Tolkar) \xC2\xB7 VMQ2210", 0.030}};
    for (const auto& model : models) {
        SCOPED_TRACE(model.group);
        const std::vector<std::array<double, 3>> pos = {{0, 0, model.spacing / 2}, {0, 0, -model.spacing / 2}};
        for (double from : {0.0, 180.0, 90.0}) {
            auto stream = open(model.group, "Endfire Beam");
            ASSERT_TRUE(stream);
            const auto out = stream->run(plane_tone(2000.0, from, pos, RATE, 6000));
            EXPECT_NEAR(rms(out, 1, 0, 1000, 6000) * std::sqrt(2.0), beam_gain(2000.0, from, 0.0, pos, {1, 1}), 1e-3)
                << from;
        }
        auto omni = open(model.group, "Omni");
        ASSERT_TRUE(omni);
        const auto in = noise(2 * 300, 5);
        const auto out = omni->run(in);
        for (int n = LATENCY; n < 300; ++n) EXPECT_EQ(out[n], in[2 * (n - LATENCY)]);
    }
}

// An echo through a fixed path is cancelled once the filter has converged (ERLE above 25 dB);
// with a silent loopback the microphone passes unchanged.
TEST_P(KitModes, EchoCancelRemovesALinearEcho) {
    const int frames = 3 * RATE;
    const auto ref = noise(frames, 3);
    const double path[] = {0.0, 0.0, 0.0, 0.6, 0.25, -0.15, 0.08, 0.03};
    std::vector<float> in(2 * frames);
    double echo_power = 0.0;
    for (int n = 0; n < frames; ++n) {
        double echo = 0.0;
        for (int j = 0; j < 8; ++j)
            if (n - 10 - j >= 0) echo += path[j] * ref[n - 10 - j];
        in[2 * n] = static_cast<float>(echo);
        in[2 * n + 1] = ref[n];
        if (n >= 2 * RATE) echo_power += echo * echo;
    }
    auto stream = open("Speakerphone AEC", "Echo Cancel");
    ASSERT_TRUE(stream);
    const auto out = stream->run(in);
    double residual = 0.0;
    for (int n = 2 * RATE; n < frames; ++n) residual += double(out[n]) * out[n];
    EXPECT_GT(10.0 * std::log10(echo_power / residual), 25.0);

    auto quiet = open("Speakerphone AEC", "Echo Cancel");
    const auto mic = noise(2 * 500, 9);
    std::vector<float> near_only(mic);
    for (int n = 0; n < 500; ++n) near_only[2 * n + 1] = 0.0f;
    const auto passed = quiet->run(near_only);
    for (int n = 0; n < 500; ++n) EXPECT_EQ(passed[n], near_only[2 * n]);
}

TEST_P(KitModes, EarbudsAndPellowApplyTheirMatrices) {
    auto earbuds = open("USB Earbuds", "Earbud Mix");
    ASSERT_TRUE(earbuds);
    const auto stereo = noise(2 * 256, 21);
    const auto mix = earbuds->run(stereo);
    for (int n = 0; n < 256; ++n) EXPECT_FLOAT_EQ(mix[n], 0.5f * (stereo[2 * n] + stereo[2 * n + 1]));

    auto pellow = open("XYZ + Omni Tarkel (Pellow)", "B-Format", {}, 48000);
    ASSERT_TRUE(pellow);
    const auto a = noise(4 * 256, 23);
    const auto b = pellow->run(a);
    // Capsules W, L, R, Z of the nominal model to W, X (front), Y (left), Z at W's level.
    const double root2 = std::sqrt(2.0);
    const double rows[4][4] = {{1, 0, 0, 0}, {-root2, root2, root2, 0}, {0, root2, -root2, 0}, {0, 0, 0, 1}};
    for (int n = 0; n < 256; ++n)
        for (int r = 0; r < 4; ++r) {
            double expected = 0.0;
            for (int k = 0; k < 4; ++k) expected += rows[r][k] * a[4 * n + k];
            EXPECT_NEAR(b[4 * n + r], expected, 1e-6) << n << " " << r;
        }
    // A plane wave under the model, 60 degrees left and 20 up, comes out as its B-format.
    const double az = 60.0 * std::numbers::pi / 180.0, el = 20.0 * std::numbers::pi / 180.0;
    const double front = std::cos(el) * std::cos(az), left = std::cos(el) * std::sin(az);
    const float wave[4] = {1.0f, static_cast<float>(0.5 * (1 + (front + left) / root2)),
                           static_cast<float>(0.5 * (1 + (front - left) / root2)), static_cast<float>(std::sin(el))};
    std::vector<float> capsules(4 * 256);
    for (int n = 0; n < 256; ++n) std::copy(wave, wave + 4, capsules.begin() + 4 * n);
    const auto field = pellow->run(capsules);
    EXPECT_NEAR(field[4 * 10], 1.0, 1e-6);
    EXPECT_NEAR(field[4 * 10 + 1], front, 1e-6);
    EXPECT_NEAR(field[4 * 10 + 2], left, 1e-6);
    EXPECT_NEAR(field[4 * 10 + 3], std::sin(el), 1e-6);
}

TEST_P(KitModes, CalibratedBeamTakesOnlyAMatchingCalibration) {
    const std::string two = "Vavoroziziv Uzizevirar \xC2\xB7 Calibration (2 mics)";
    const std::string four = "Vavoroziziv Uzizevirar \xC2\xB7 Calibration (4 mics)";
    Calibration cal;
    cal.nb_channels = 2;
    cal.ref_channel = 1;
    cal.tuning_present = 16;  // the gain is set
    cal.gain_db = 6.0f;
    auto stream = open(two, "Calibrated Beam", {{"Calibration", cal}});
    ASSERT_TRUE(stream);
    const auto in = noise(2 * 300, 31);
    const auto out = stream->run(in);
    for (int n = 0; n < 300; ++n) EXPECT_NEAR(out[n], std::pow(10.0, 6.0 / 20.0) * in[2 * n + 1], 1e-6);

    EXPECT_FALSE(open(four, "Calibrated Beam", {{"Calibration", cal}})) << "two capsules on the 4-mic template";
    EXPECT_FALSE(open(two, "Calibrated Beam")) << "no calibration";
    Calibration wrong = cal;
    wrong.magic = 0x12345678u;
    EXPECT_FALSE(open(two, "Calibrated Beam", {{"Calibration", wrong}}));
    cal.nb_channels = 4;
    EXPECT_TRUE(open(four, "Calibrated Beam", {{"Calibration", cal}}));
}

// Four capsules at the corners of a 60 mm square in the horizontal plane, each facing outward.
std::vector<std::array<float, 7>> square_board() {
    return {
        {0.03f, 0, 0, 1, 0, 0, 1}, {0, 0, 0.03f, 0, 0, 1, 1}, {-0.03f, 0, 0, -1, 0, 0, 1}, {0, 0, -0.03f, 0, 0, -1, 1}};
}

TEST_P(KitModes, DoaArrayModesTakeOnlyTheirOwnMicArray) {
    const std::string four = "DoA Array \xC2\xB7 Mic Array (4 mics)", three = "DoA Array \xC2\xB7 Mic Array (3 mics)";
    const auto board = square_board();
    const auto blob = mic_array_blob(board, 4);
    auto three_board = board;
    three_board.pop_back();
    for (const char* mode : {"Single Cardioid", "Summed Cardioids", "Manual Beam", "Autosteered Cardioids"}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(open(four, mode, {{"Mic Array", blob}}));
        EXPECT_TRUE(open(three, mode, {{"Mic Array", mic_array_blob(three_board, 3)}}));
        EXPECT_THROW(open(four, mode, {{"Mic Array", mic_array_blob(three_board, 3)}}), std::runtime_error);
        EXPECT_THROW(open(four, mode, {{"Mic Array", mic_array_blob(board, 3)}}), std::runtime_error);
        EXPECT_THROW(open(four, mode, {{"Mic Array", std::vector<std::uint8_t>(blob.begin(), blob.end() - 1)}}),
                     std::runtime_error);
    }
}

TEST_P(KitModes, DoaArrayModesFollowTheBoard) {
    const std::string four = "DoA Array \xC2\xB7 Mic Array (4 mics)";
    const auto blob = mic_array_blob(square_board(), 4);
    const auto in = noise(4 * 400, 41);

    // Steered right (+x), the single mode plays the capsule facing +x; steered back, the one facing -z.
    for (const auto& [steer, capsule] : {std::pair{90.0f, 0}, std::pair{180.0f, 3}, std::pair{-90.0f, 2}}) {
        auto single = open(four, "Single Cardioid", {{"Mic Array", blob}, {"Steer Azimuth", steer}});
        const auto out = single->run(in);
        for (int n = 0; n < 400; ++n) ASSERT_EQ(out[n], in[4 * n + capsule]) << steer;
    }
    auto summed = open(four, "Summed Cardioids", {{"Mic Array", blob}});
    const auto mean = summed->run(in);
    for (int n = 0; n < 400; ++n)
        EXPECT_NEAR(mean[n], (in[4 * n] + in[4 * n + 1] + in[4 * n + 2] + in[4 * n + 3]) / 4.0, 1e-6);

    // The manual beam over the board's geometry meets the closed-form response.
    std::vector<std::array<double, 3>> pos;
    for (const auto& m : square_board()) pos.push_back({m[0], m[1], m[2]});
    for (double from : {40.0, -100.0}) {
        auto beam = open(four, "Manual Beam", {{"Mic Array", blob}, {"Steer Azimuth", 40.0f}});
        const auto out = beam->run(plane_tone(3000.0, from, pos, RATE, 6000));
        EXPECT_NEAR(rms(out, 1, 0, 1000, 6000) * std::sqrt(2.0), beam_gain(3000.0, from, 40.0, pos, {1, 1, 1, 1}), 1e-3)
            << from;
    }

    // The autosteer settles on the loudest capsule.
    auto autosteer = open(four, "Autosteered Cardioids", {{"Mic Array", blob}});
    auto loud = noise(4 * RATE, 43);
    for (int n = 0; n < RATE; ++n) loud[4 * n + 2] *= 10.0f;
    const auto out = autosteer->run(loud);
    for (int n = RATE / 2; n < RATE; ++n) ASSERT_EQ(out[n], loud[4 * n + 2]) << n;
}

INSTANTIATE_TEST_SUITE_P(Builds, KitModes, ::testing::Values("native", "wasm"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kit_test
