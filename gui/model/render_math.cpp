/*
 * Finds the peak of a buffer, turns gain and peak into one display factor, applies such a factor,
 * and repairs non-finite samples. peak_normalize_full scans the samples and leaves the thresholds
 * to peak_factor_of; pane_display_scale folds a peak factor into the gain, giving a number that
 * suits scale_buf. sanitize stands apart from that path and works on chunks. The scans share
 * for_each_sample, which hides whether the samples lie contiguously.
 */
#include "gui/model/render_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarkel::gui {
namespace {

// Calls `each` with every sample, frame by frame; a strided column is walked by frames.
template <class Each>
void for_each_sample(const signal::AudioBuffer& buf, std::size_t frames, Each&& each) {
    if (buf.is_contiguous()) {
        const float* samples = buf.data();
        for (std::size_t i = 0, n = frames * buf.channels(); i < n; ++i) each(samples[i]);
        return;
    }
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < buf.channels(); ++c) each(buf(f, c));
}

}  // namespace

double peak_normalize_full(const std::optional<signal::AudioBuffer>& buf) {
    if (!buf || buf->byte_size() == 0) return 1.0;
    float peak = 0.0f;
    // std::max keeps the old peak when compared with NaN, so a NaN has to be remembered separately
    // or it would vanish.
    bool nan = false;
    for_each_sample(*buf, buf->frames(), [&](float sample) {
        nan = nan || std::isnan(sample);
        peak = std::max(peak, std::fabs(sample));
    });
    return peak_factor_of(nan ? std::numeric_limits<float>::quiet_NaN() : peak);
}

double peak_factor_of(float max_abs) {
    if (std::isnan(max_abs)) return std::numeric_limits<double>::quiet_NaN();
    const double value = max_abs;
    // Silence gives 1.0 too, so a later division by the factor never meets zero.
    if (value < 1e-9 || std::fabs(value - 1.0) <= 1e-6) return 1.0;
    return value;
}

double pane_display_scale(int gain_db, double peak_factor, bool auto_normalize) {
    double scale = std::pow(10.0, gain_db / 20.0);
    // With gain_db 20 the scale is 10; a peak factor of 0.5 makes it 20.
    if (auto_normalize && peak_factor > 1e-9) scale /= peak_factor;
    return scale;
}

signal::AudioBuffer scale_buf(const signal::AudioBuffer& buf, double scale, std::optional<std::int64_t> valid_end) {
    if (scale == 1.0 || buf.byte_size() == 0) return buf;
    signal::AudioBuffer out = buf.is_vector() ? signal::AudioBuffer::vector(buf.frames())
                                              : signal::AudioBuffer::matrix(buf.frames(), buf.channels());
    // The clamp bounds the writes below: for 1000 frames, a valid end of -5 gives 0 rows and 1200
    // gives 1000.
    const std::size_t rows =
        valid_end
            ? static_cast<std::size_t>(std::clamp<std::int64_t>(*valid_end, 0, static_cast<std::int64_t>(buf.frames())))
            : buf.frames();
    float* to = out.data();
    for_each_sample(buf, rows, [&](float sample) { *to++ = static_cast<float>(sample * scale); });
    return out;
}

namespace {

// Whether every sample is finite, read as bits without a branch a sample: a render checks each
// chunk it posts, and the test this way vectorises.
bool all_finite(const signal::AudioBuffer& chunk) {
    std::uint32_t exponents_full = 0;
    const auto each = [&](float sample) {
        const auto bits = std::bit_cast<std::uint32_t>(sample);
        // Infinities and NaNs are the floats whose exponent bits are all ones; 1.0f, 0x3f800000,
        // passes. The OR keeps a hit to the end.
        exponents_full |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    };
    for_each_sample(chunk, chunk.frames(), each);
    return exponents_full == 0;
}

}  // namespace

signal::AudioBuffer sanitize(const signal::AudioBuffer& chunk) {
    const bool finite = all_finite(chunk);
    if (finite && chunk.is_contiguous()) return chunk;
    signal::AudioBuffer out = chunk.copy();
    // A finite chunk gets here only when it is strided; the copy alone was needed.
    if (finite) return out;
    for (float& sample : out.samples()) {
        if (std::isnan(sample))
            sample = 0.0f;
        else if (std::isinf(sample))
            sample = sample > 0 ? 1.0f : -1.0f;
    }
    return out;
}

}  // namespace tarkel::gui
