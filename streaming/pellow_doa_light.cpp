#include "streaming/pellow_doa_light.h"

#include "plugin_hosts/plugin_wasm.h"
#include "streaming/errors.h"
#include "streaming/input_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <numbers>
#include <string>

namespace tarkel::streaming {

namespace {

using wasm_rt::Value;

constexpr float PREGAIN = 10.0f;
constexpr double VAD_GATE_LO = 0.6;
constexpr double VAD_GATE_HI = 0.8;
constexpr double VAD_RELEASE_S = 0.35;
constexpr double AZ_SMOOTH_S = 0.3;
constexpr int ENGINE_SR = 48000;
constexpr std::string_view LABEL = "Pellow DOA 2D";

// max and min that keep their first argument unless the second is strictly beyond it, so a NaN
// first argument gives way and a NaN second one is ignored: clamp01(NaN) is 0.
double max_of(double a, double b) { return b > a ? b : a; }
double min_of(double a, double b) { return b < a ? b : a; }
double clamp01(double v) { return min_of(1.0, max_of(0.0, v)); }

// The remainder of a floored division by 360: the sign of the divisor, +0.0 for none.
double floored_mod_360(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r != 0.0 && r < 0.0) r += 360.0;
    return r == 0.0 ? 0.0 : r;
}

}  // namespace

PellowDoaLightStream::PellowDoaLightStream(bool three_d_mode, const doa::ModuleOpener& open_module) {
    if (three_d_mode)
        throw AlgoInputError(
            "PellowDoaLightStream is a planar (2D) estimator and has no elevation output; use PellowDoaStream for 3D.");
    instance_ = std::make_unique<detail::PellowInstance>(open_module, 3);
    detail::PellowInstance& in = *instance_;
    const auto size = static_cast<std::uint32_t>(in.call("vmblock_tarkels_doa_light_struct_size", {}));
    in.state = in.allocate(size);
    const std::int32_t status = in.call("vmblock_tarkels_doa_light_create", {Value::u32(in.state)});
    if (status != 0) {
        close();
        throw PellowDoaError("vmblock_tarkels_doa_light_create failed (" + std::to_string(status) + ")");
    }
    in.doa_buf = in.allocate(detail::PellowInstance::RESULT_BYTES);
}

PellowDoaLightStream::~PellowDoaLightStream() {
    try {
        close();
    } catch (const std::exception&) {
        // The instance goes with the estimator, and all its memory with it.
    }
}

PellowDoaReading PellowDoaLightStream::chunk(signal::AudioView w, signal::AudioView x, signal::AudioView y,
                                             signal::AudioView /*z*/) {
    detail::PellowInstance& in = *instance_;
    if (in.state == 0) throw PellowDoaError("PellowDoaLightStream is closed");
    const std::array<Float32Block, 3> blocks{as_float32_1d(w, LABEL, "W"), as_float32_1d(x, LABEL, "X"),
                                             as_float32_1d(y, LABEL, "Y")};
    const std::size_t n = blocks[0].samples().size();
    for (const Float32Block& block : blocks)
        if (block.samples().size() != n) throw AlgoInputError("Pellow DOA 2D: W, X, Y must be the same length.");
    const std::array<std::span<const float>, 3> samples{blocks[0].samples(), blocks[1].samples(), blocks[2].samples()};
    in.stage(samples);
    in.call("vmblock_tarkels_doa_light_process_batch_no_output",
            {Value::u32(in.state), Value::u32(in.bufs[0]), Value::u32(in.bufs[1]), Value::u32(in.bufs[2]),
             Value::u32(static_cast<std::uint32_t>(n)), Value::f32(PREGAIN)});
    const std::uint32_t a = in.doa_buf;
    in.call("vmblock_tarkels_doa_light_get_doa",
            {Value::u32(in.state), Value::u32(a), Value::u32(a + 4), Value::u32(a + 8)});
    const std::array<float, 3> result = in.read_result();
    const double azimuth = result[0];
    const double elevation = result[1];
    const double vad = clamp01(result[2]);

    const double t = clamp01((vad - VAD_GATE_LO) / (VAD_GATE_HI - VAD_GATE_LO));
    const double gated = t * t * (3.0 - 2.0 * t);
    gated_ = gated;
    const auto samples_n = static_cast<double>(n);
    if (gated >= env_) {
        env_ = gated;
    } else {
        const double release = 1.0 - std::exp(-samples_n / (VAD_RELEASE_S * ENGINE_SR));
        env_ = release * gated + (1.0 - release) * env_;
    }

    const double rad = azimuth * (std::numbers::pi / 180.0);
    const double cx = std::cos(rad), cy = std::sin(rad);
    if (!az_x_) {
        az_x_ = cx;
        az_y_ = cy;
    } else {
        const double b = 1.0 - std::exp(-samples_n / (AZ_SMOOTH_S * ENGINE_SR));
        az_x_ = (1.0 - b) * *az_x_ + b * cx;
        az_y_ = (1.0 - b) * *az_y_ + b * cy;
    }
    // The average itself is never normalised, so 0.3 s stays a time constant whatever the angle:
    // normalised, it could turn only so far per block, and a talker taking over from the other
    // side would read the old one for seconds. Only the reading is taken from its direction.
    const double mag = std::hypot(*az_x_, *az_y_);
    double dir_x = cx, dir_y = cy;
    if (mag > 1e-12) {
        dir_x = *az_x_ / mag;
        dir_y = *az_y_ / mag;
    } else if (std::isnan(mag)) {
        // A block's azimuth that was no number: the average starts again, as at the first block.
        az_x_ = cx;
        az_y_ = cy;
    }
    const double degrees = std::atan2(dir_y, dir_x) * (180.0 / std::numbers::pi);
    return {floored_mod_360(degrees), elevation, env_};
}

double PellowDoaLightStream::presence(const PellowDoaReading& /*last*/) const { return gated_; }

void PellowDoaLightStream::close() {
    detail::PellowInstance& in = *instance_;
    if (in.state == 0) return;
    in.release(in.state);
    in.release_buffers();
    in.state = 0;
}

}  // namespace tarkel::streaming
