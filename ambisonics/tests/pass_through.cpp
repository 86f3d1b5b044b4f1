#include "ambisonics/tests/pass_through.h"

#include "foundation/tests/test_support.h"

#include <cmath>

namespace tarkel::ambisonics::testing {

CalibrationRecord pass_through_table(bool four) {
    const std::size_t n = four ? 4 : 3;
    CalibrationRecord record;
    record.matrix = FilterBank(signal::Shape{n, n, 481});
    for (std::size_t k = 0; k < 481; ++k) {
        record.matrix(0, 0, k) = 1.0;
        record.matrix(2, 1, k) = 0.5;   // Y from L: F = 2·Y
        record.matrix(1, 2, k) = -0.5;  // X from R: L = −2·X
        if (four) record.matrix(3, 3, k) = 0.5;
    }
    record.prefilter = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    record.nfft = 960;
    record.sample_rate = 48000;
    return record;
}

const foundation::ShippedFolders& empty_folders() {
    // An empty folder of this process's own, removed at its end (or, after a crash, by the next
    // test process's sweep), where a fixed name would be shared with every other process.
    static const tarkel::testing::TempDir dir;
    static const foundation::ShippedFolders folders{std::nullopt, dir.path()};
    return folders;
}

std::unique_ptr<ViewRenderer> pass_through_renderer(bool four, std::string_view mode, int sample_rate) {
    return std::make_unique<ViewRenderer>(pass_through_table(), sample_rate, mode,
                                          four ? std::optional(pass_through_table(true)) : std::nullopt,
                                          empty_folders());
}

signal::AudioBuffer plane_wave(const std::vector<double>& signal, double az, double el) {
    signal::AudioBuffer out = signal::AudioBuffer::matrix(signal.size(), 4);
    for (std::size_t t = 0; t < signal.size(); ++t) {
        const double s = signal[t];
        out(t, 0) = static_cast<float>(s);
        out(t, 1) = static_cast<float>(s * std::cos(el) * std::cos(az));
        out(t, 2) = static_cast<float>(s * std::cos(el) * std::sin(az));
        out(t, 3) = static_cast<float>(s * std::sin(el));
    }
    return out;
}

}  // namespace tarkel::ambisonics::testing
