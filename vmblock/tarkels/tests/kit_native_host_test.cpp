// The native .vmp through the native plug-in host itself: every interface passes the host's
// validation, and streams opened the way a track opens them compute what the kits promise.
// (Calibration blocks through this host are covered once its calibration images land; the
// ABI-level tests drive the calibrated templates directly.)
#include "calibration/eq_design.h"
#include "kit_test_signals.h"
#include "plugin_hosts/plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kit_test {
namespace {

using tarkel::plugin_hosts::ParamConfig;
using tarkel::plugin_hosts::Plugin;

const std::string DOT = " \xC2\xB7 ";

std::shared_ptr<Plugin> find(const std::vector<std::shared_ptr<Plugin>>& plugins, const std::string& group,
                             const std::string& name) {
    for (const auto& p : plugins)
        if (p->category() == group && p->name() == name) return p;
    return nullptr;
}

std::vector<std::vector<float>> planar(const std::vector<float>& interleaved, int channels) {
    std::vector<std::vector<float>> out(channels);
    for (std::size_t i = 0; i < interleaved.size(); ++i) out[i % channels].push_back(interleaved[i]);
    return out;
}

std::vector<float> run(tarkel::plugin_hosts::PluginStream& stream, const std::vector<float>& interleaved,
                       int channels) {
    auto head = stream.chunk(planar(interleaved, channels));
    auto tail = stream.flush();
    head.samples.insert(head.samples.end(), tail.samples.begin(), tail.samples.end());
    return head.samples;
}

TEST(NativeHost, ValidatesAndRunsTheKits) {
    const auto plugins = tarkel::plugin_hosts::load_plugins(TARKEL_NATIVE_KITS);
    EXPECT_EQ(plugins.size(), 22u);

    // Delay and Sum with a Hann taper, steered at 30 degrees, fed planar chunks by the host.
    auto das = find(plugins, "Tarkel Quad", "Delay and Sum");
    ASSERT_TRUE(das);
    const auto pos = quad_positions();
    std::vector<double> hann;
    for (int k = 1; k <= 4; ++k) hann.push_back(std::pow(std::sin(PI * k / 5), 2));
    for (double from : {30.0, -45.0}) {
        auto stream = das->open_stream(0, ParamConfig{{"Steer Azimuth", 30.0}, {"Window", std::int64_t{1}}}, 16000);
        const auto out = run(*stream, plane_tone(1000.0, from, pos, 16000, 8000), 4);
        ASSERT_EQ(out.size(), 8000u);
        EXPECT_NEAR(rms(out, 1, 0, 1000, 8000) * std::sqrt(2.0), beam_gain(1000.0, from, 30.0, pos, hann), 1e-3)
            << from;
    }

    // Beam and Omni returns both outputs together; the second is the capsule, delayed whole samples.
    auto beam_omni = find(plugins, "Tarkel Quad", "Beam and Omni");
    ASSERT_TRUE(beam_omni);
    const auto in = noise(4 * 700, 13);
    const auto both = run(*beam_omni->open_stream(0, std::nullopt, 16000), in, 4);
    ASSERT_EQ(both.size(), 2u * 700);
    for (int n = LATENCY; n < 700; ++n) ASSERT_EQ(both[2 * n + 1], in[4 * (n - LATENCY) + 1]) << n;

    // A DoA Array mode takes its board as a plain byte block through its setter.
    auto summed = find(plugins, "DoA Array" + DOT + "Mic Array (3 mics)", "Summed Cardioids");
    ASSERT_TRUE(summed);
    const auto board = mic_array_blob(
        {{0.02f, 0, 0, 0, 0, 1, 0}, {-0.01f, 0, 0.017f, 0, 0, 1, 0}, {-0.01f, 0, -0.017f, 0, 0, 1, 0}}, 3);
    const tarkel::calibration::Bytes bytes(board.begin(), board.end());
    const auto trio = noise(3 * 300, 19);
    const auto mean = run(*summed->open_stream(0, ParamConfig{{"Mic Array", bytes}}, 16000), trio, 3);
    for (int n = 0; n < 300; ++n) EXPECT_NEAR(mean[n], (trio[3 * n] + trio[3 * n + 1] + trio[3 * n + 2]) / 3.0, 1e-6);
    EXPECT_ANY_THROW((void)summed->open_stream(
        0, ParamConfig{{"Mic Array", tarkel::calibration::Bytes(board.begin(), board.end() - 28)}}, 16000));

    for (const auto& p : plugins) p->close();
}

}  // namespace
}  // namespace kit_test
