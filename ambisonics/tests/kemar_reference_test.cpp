// The binaural design against a measured head: the MIT KEMAR HRTF (Gardner and Martin, MIT Media
// Lab, 1994) as Debian's libmysofa1 ships it, read in place through NcFile and never copied.
#include "ambisonics/filter_design.h"
#include "ambisonics/nc_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::ambisonics {
namespace {

using cd = std::complex<double>;
constexpr double PI = std::numbers::pi;
const std::filesystem::path KEMAR = "/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa";

/// The horizontal-plane impulse responses of the KEMAR set: left and right ear per azimuth.
class Kemar {
public:
    Kemar() {
        const NcFile file(KEMAR);
        for (const NcFile::Variable& variable : file.variables()) {
            if (variable.name == "Data.IR") {
                measurements_ = file.dimension_length(variable.dims.at(0));
                samples_ = file.dimension_length(variable.dims.at(2));
                data_ = file.doubles(variable);
            } else if (variable.name == "SourcePosition") {
                positions_ = file.doubles(variable);
            } else if (variable.name == "Data.SamplingRate") {
                rate_ = file.doubles(variable).at(0);
            }
        }
        if (data_.size() != measurements_ * 2 * samples_ || positions_.size() != measurements_ * 3 || rate_ <= 0.0)
            throw std::runtime_error(KEMAR.string() + ": not the expected SOFA layout");
    }

    /// The response of `ear` (0 left, 1 right) at `hz` for a source on the horizon at `az_deg`
    /// (counter-clockwise from the front); throws when the set has no such direction.
    [[nodiscard]] cd response(double az_deg, int ear, double hz) const {
        const double wanted = std::fmod(az_deg + 360.0, 360.0);
        for (std::size_t m = 0; m < measurements_; ++m) {
            if (std::abs(positions_[m * 3 + 1]) > 1e-6 || std::abs(positions_[m * 3] - wanted) > 1e-6) continue;
            cd sum = 0.0;
            const double* h = data_.data() + (m * 2 + static_cast<std::size_t>(ear)) * samples_;
            for (std::size_t n = 0; n < samples_; ++n) sum += h[n] * std::exp(cd(0.0, -2.0 * PI * hz * n / rate_));
            return sum;
        }
        throw std::runtime_error("the KEMAR set has no measurement at " + std::to_string(az_deg) + " degrees");
    }

private:
    std::size_t measurements_ = 0;
    std::size_t samples_ = 0;
    std::vector<double> data_;
    std::vector<double> positions_;
    double rate_ = 0.0;
};

/// The interaural delay (s, positive when the left ear leads) from the phase of left over right,
/// unwrapped upward from 300 Hz in 10 Hz steps and averaged as phase over ω up to 800 Hz.
template <class Pair>
double phase_itd(Pair&& left_over_right) {
    double previous = 0.0;
    double sum = 0.0;
    int count = 0;
    for (double hz = 300.0; hz <= 800.0; hz += 10.0) {
        double phase = std::arg(left_over_right(hz));
        while (phase - previous > PI) phase -= 2.0 * PI;
        while (phase - previous < -PI) phase += 2.0 * PI;
        previous = phase;
        sum += phase / (2.0 * PI * hz);
        ++count;
    }
    return sum / count;
}

/// What the bank gives each ear at bin `k` for a plane wave from `az` (rad).
cd bank_ear(const FilterBank& bank, int ear, double az, std::size_t k) {
    const auto e = static_cast<std::size_t>(ear);
    return bank(e, 0, k) + bank(e, 1, k) * std::cos(az) + bank(e, 2, k) * std::sin(az);
}

TEST(KemarReference, InterauralCuesAgreeWithTheMeasuredHead) {
    ASSERT_TRUE(std::filesystem::exists(KEMAR)) << "scripts/install-deps installs libmysofa1";
    const Kemar kemar;
    const FilterBank bank = binaural_filters(48000);
    auto bin = [](double hz) { return static_cast<std::size_t>(std::lround(hz * 2048.0 / 48000.0)); };
    double previous_bank_itd = 0.0;
    for (int az_deg = 15; az_deg <= 90; az_deg += 15) {
        SCOPED_TRACE(az_deg);
        const double az = az_deg * PI / 180.0;
        const double measured =
            phase_itd([&](double hz) { return kemar.response(az_deg, 0, hz) / kemar.response(az_deg, 1, hz); });
        const double model = phase_itd([&](double hz) {
            const std::vector<double> f{hz};
            return _ear_response(az, PI / 2, f, 48000)[0] / _ear_response(az, -PI / 2, f, 48000)[0];
        });
        const double rendered =
            phase_itd([&](double hz) { return bank_ear(bank, 0, az, bin(hz)) / bank_ear(bank, 1, az, bin(hz)); });
        EXPECT_GT(measured, 0.0);
        EXPECT_NEAR(model, measured, 0.12 * measured);
        EXPECT_GT(rendered, previous_bank_itd);
        EXPECT_LE(rendered, 1.05 * measured);
        previous_bank_itd = rendered;
    }
    // Level differences at 4 and 8 kHz: the nearer ear louder, as on the measured head. (At 1 kHz
    // the eight-speaker decode combs, so it is not compared there.)
    for (const double hz : {4000.0, 8000.0})
        for (const int az_deg : {30, 60, 90, 120, -30, -60, -90, -120}) {
            SCOPED_TRACE(std::to_string(az_deg) + " deg at " + std::to_string(hz));
            const double az = az_deg * PI / 180.0;
            const double measured =
                20.0 * std::log10(std::abs(kemar.response(az_deg, 0, hz) / kemar.response(az_deg, 1, hz)));
            const double rendered =
                20.0 * std::log10(std::abs(bank_ear(bank, 0, az, bin(hz)) / bank_ear(bank, 1, az, bin(hz))));
            EXPECT_GT(measured * (az_deg > 0 ? 1 : -1), 0.0);
            EXPECT_GT(rendered * (az_deg > 0 ? 1 : -1), 0.0);
        }
}

}  // namespace
}  // namespace tarkel::ambisonics
