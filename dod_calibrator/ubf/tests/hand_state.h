#pragma once
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/process_state.h"
#include "dod_calibrator/ubf/tests/process_scenes.h"

#include <cmath>
#include <memory>

// States of process past the beam, set up by hand, for the stages that refine the running gain.
namespace tarkel::ubf::testing {

/// A state past the beam, set up by hand: F bins (nfft 2(F - 1), bin spacing 48000/nfft Hz), T
/// frames, M channels of deterministic, unequal spectra; a beam Y (channel 0), its noise Nb, a presence p
/// and a running gain of ones. (The stages it serves never read the capture.) It keeps the debug
/// record's arrays, which the tests read of the stages.
struct HandState {
    HandState(std::size_t F, std::size_t T, std::size_t M = 1, UBFConfig cfg = {})
        : s(capture_, PIPE_SR, cfg, {.return_debug = true}) {
        s.in.cfg.nfft = static_cast<std::int64_t>(2 * (F - 1));
        s.in.cfg.hop = s.in.cfg.nfft / 2;
        s.front.F = F;
        s.front.T = T;
        s.front.M = M;
        s.front.n = T * static_cast<std::size_t>(s.in.cfg.hop);
        s.front.X = NdArray<cd>(Shape{F, T, M});
        for (std::size_t i = 0; i < s.front.X.size(); ++i)
            s.front.X.set(
                i, cd(std::sin(1.3 * static_cast<double>(i) + 0.2), std::cos(0.7 * static_cast<double>(i * i % 97))));
        s.beam.Y = s.front.X.channel(0);
        s.beam.Nb = NdArray<double>(Shape{F, T});
        s.beam.p = NdArray<double>(Shape{F, T});
        for (std::size_t i = 0; i < F * T; ++i) {
            s.beam.Nb[i] = 0.2 + 0.1 * std::sin(0.37 * static_cast<double>(i));
            s.beam.p[i] = 0.5 + 0.5 * std::sin(0.11 * static_cast<double>(i));
        }
        s.gains.Gtot = NdArray<double>::full(Shape{F, T}, 1.0);
    }
    NdArray<double> capture_ = NdArray<double>(Shape{1, 1});
    ProcessState s;
};

/// A record that only equalises: a calibration in force that fixes no beam.
inline CalFile eq_only_record(std::size_t F) {
    CalFile cal;
    cal.eq = NdArray<double>::full(Shape{F}, 1.0);
    return cal;
}

/// A calibration of s's bins and channels with a steering of its own (unit-free, unequal per bin).
inline std::shared_ptr<Calibration> calibration_of(const ProcessState& s) {
    NdArray<cd> d(Shape{s.front.F, s.front.M});
    for (std::size_t f = 0; f < s.front.F; ++f)
        for (std::size_t m = 0; m < s.front.M; ++m)
            d(f, m) = cd(1.0 + 0.1 * static_cast<double>(m), 0.05 * static_cast<double>(f));
    return std::make_shared<Calibration>(d, NdArray<cd>(Shape{s.front.F, s.front.M, s.front.M}),
                                         NdArray<double>(Shape{s.front.F}), 0, 10, 10,
                                         NdArray<double>(Shape{s.front.F}));
}

}  // namespace tarkel::ubf::testing
