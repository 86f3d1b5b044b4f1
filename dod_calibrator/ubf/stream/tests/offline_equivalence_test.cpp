#include "dod_calibrator/ubf/process.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarkel::ubf {
namespace {

// The stages both paths run, on a stored calibration: the offline pipeline's own stages off, its
// stationary noise reduction against the stored floor, the static gain on, no output shaping.
UBFConfig shared_config(bool float32, bool highpass, bool gate) {
    UBFConfig cfg;
    cfg.post = false;
    cfg.calib_stat_nr = 1.0;
    cfg.post_smooth_f_bins = 1;  // the stream pads with zeros, the offline smoothing repeats the edges
    cfg.wind_fallback = false;
    cfg.normalize_output = false;
    cfg.limiter_dbfs = 100.0;
    cfg.agc = true;
    cfg.agc_static = true;
    cfg.float32 = float32;
    if (!highpass) cfg.hp_hz = 0.0;
    cfg.gate = gate;
    return cfg;
}

// The stream in blocks of 4800 rows plus flush, against the offline process of the whole take:
// within 1e-9 of the output peak in double precision, 1e-5 with the offline default of single
// precision spectra. With the input high-pass on, the last nfft samples differ by design: the
// stream's flush feeds its zeros through the high-pass, so the filter's ringing reaches the last
// frames, while the offline pipeline pads the filtered take with plain zeros. The last row runs the
// band gate against a stored threshold in both paths (the noise reference from the stored steering).
TEST(OfflineEquivalence, StreamAndOfflinePipelineAgreeOnAStoredCalibration) {
    CalFile cal = testing::filtering_calibration(4, 1024, 512);
    cal.channels = {0, 1, 2, 3};
    const std::size_t n = 48000;
    const NdArray<double> x = testing::noise_block(n, 4, 17);
    struct Case {
        bool float32, highpass;
        double tolerance;
        bool gate = false;
    };
    double ungated_peak = 0.0;
    for (const Case& c :
         {Case{false, false, 1e-9}, Case{true, false, 1e-5}, Case{false, true, 1e-9}, Case{false, false, 1e-9, true}}) {
        const UBFConfig cfg = shared_config(c.float32, c.highpass, c.gate);
        ProcessOptions options;
        options.cal = cal;
        if (c.gate) {
            options.cal = testing::reducing_calibration(4, 1024, 512);
            options.cal->channels = {0, 1, 2, 3};
            options.cal->gate_thr = NdArray<double>::full(Shape{1}, 8.0);
        }
        const NdArray<double> offline = process(x, 48000, cfg, options).y;

        UBFStream stream(testing::shared(*options.cal), std::make_shared<UBFConfig>(cfg));
        std::vector<double> online;
        for (std::size_t row = 0; row < n; row += 4800) {
            const auto first = x.values().begin() + static_cast<std::ptrdiff_t>(row * 4);
            const NdArray<double> block(Shape{4800, 4}, std::vector<double>(first, first + 4800 * 4));
            const std::vector<double> y = stream.process(block);
            online.insert(online.end(), y.begin(), y.end());
        }
        const std::vector<double> tail = stream.flush();
        online.insert(online.end(), tail.begin(), tail.end());
        ASSERT_EQ(online.size(), offline.size());

        const std::size_t compared = c.highpass ? n - 1024 : n;
        double peak = 0.0, worst = 0.0;
        for (std::size_t i = 0; i < compared; ++i) {
            peak = std::max(peak, std::abs(offline.values()[i]));
            worst = std::max(worst, std::abs(online[i] - offline.values()[i]));
        }
        if (!c.gate && !c.highpass && !c.float32) ungated_peak = peak;
        if (c.gate) {
            EXPECT_LT(peak, 0.5 * ungated_peak) << "the gate closes on noise in both paths";
        }
        EXPECT_LT(worst, c.tolerance * peak) << "float32 " << c.float32 << ", high-pass " << c.highpass << ", gate "
                                             << c.gate << ": " << worst << " of " << peak;
    }
}

}  // namespace
}  // namespace tarkel::ubf
