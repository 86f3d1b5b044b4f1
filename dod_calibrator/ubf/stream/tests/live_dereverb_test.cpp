/*
 * Checks live dereverberation, which predicts a bin's reverberation from a stack of past frames
 * and subtracts it, adapting its filters by weighted recursive least squares. A caller fills
 * stack(), then run() overwrites the spectrum in place and, unless the last hop was a pause,
 * adapts the filters and inverse correlations for later hops. The tests compare this state with a
 * stored batch solution, with a second instance given worker threads and with a plain rewrite of
 * the step. Others cover the setup's numbers and refusals, the trust weight, the clamp against
 * growth and what a stream's reset clears.
 */
#include "dod_calibrator/ubf/stream/live_dereverb.h"

#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>
#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_error;
using testing::shared;

TEST(LiveDereverbSetup, BandCoefficientsAndHistory) {
    UBFConfig cfg;
    const LiveDereverbSetup s = live_dereverb_setup(cfg, 1024, 512, 48000);
    // At 46.875 Hz per bin, bins 2 to 170 cover 93.75 to 7968.75 Hz. The coefficients below follow
    // exp(−hop/τ) with a hop of 10.667 ms: 0.9993336 belongs to τ = 16 s and 0.98939 to 1 s.
    ASSERT_EQ(s._lw_bins.size(), 169u);
    EXPECT_EQ(s._lw_bins.front(), 2u) << "bin 1 lies at 46.875 Hz";
    EXPECT_EQ(s._lw_bins.back(), 170u);
    EXPECT_NEAR(s._lw_alpha, 0.9993336, 1e-7);
    EXPECT_NEAR(s._lw_ra, 0.9893900, 1e-7);
    EXPECT_EQ(s._lw_spa, s._lw_ra);
    // An upper limit of 50 Hz falls between bin 1, which the lower limit shuts out, and bin 2 at
    // 93.75 Hz. The empty band is accepted without an error.
    cfg.dereverb_max_hz = 50.0;
    EXPECT_TRUE(live_dereverb_setup(cfg, 1024, 512, 48000)._lw_bins.empty());

    // Two channels with the default 10 taps and delay 3; the stored filters are left out.
    auto live = std::make_shared<UBFConfig>();
    live->live_wpe = true;
    UBFStream stream(shared(testing::filtering_calibration(2, 1024, 512)), live);
    ASSERT_NE(stream.live_dereverb(), nullptr);
    EXPECT_FALSE(stream.setup()._g_wpe);
    // The history holds taps + delay = 13 frames of 1024/2 + 1 = 513 bins and 2 channels. K = taps
    // · channels = 20 is the length of one bin's stacked history.
    EXPECT_EQ(stream.history_shape(), (std::vector<std::size_t>{13, 513, 2}));
    const LiveDereverb& lw = *stream.live_dereverb();
    EXPECT_EQ(lw.K(), 20u);
    const std::span<const cd> Ri = lw.inverse_correlations();
    ASSERT_EQ(Ri.size(), 169u * 400u);
    // Each of the 169 bins has its own 20 × 20 matrix; the first is looked at here. Its diagonal
    // entries lie at row·20 + row, the multiples of 21. A large start value stands for little
    // confidence in the zero filters, so the first hops adapt quickly.
    for (std::size_t k = 0; k < 400; ++k) ASSERT_EQ(Ri[k], k % 21 == 0 ? cd(100.0) : cd(0.0)) << k;
    EXPECT_EQ(UBFStream(shared(testing::filtering_calibration(2, 1024, 512))).live_dereverb(), nullptr);
}

TEST(LiveDereverbSetup, RefusesWhatWouldDivideByZeroOrReadNoFrame) {
    const auto cal = shared(testing::plain_calibration(2, 512, 256));
    const std::vector<std::pair<std::function<void(UBFConfig&)>, std::string>> cases = {
        {[](UBFConfig& c) { c.live_wpe_tc_s = 0.0; }, "live_wpe_tc_s must be above 0 (it is 0)"},
        {[](UBFConfig& c) { c.dereverb_delay = 0; }, "dereverb_delay 0 must be at least 1 for live dereverberation"},
        {[](UBFConfig& c) { c.dereverb_taps = -1; }, "dereverb_taps -1 must be at least 1 for live dereverberation"},
    };
    for (const auto& [edit, message] : cases) {
        auto cfg = std::make_shared<UBFConfig>();
        cfg->live_wpe = true;
        edit(*cfg);
        expect_error([&] { UBFStream stream(cal, cfg); }, message);
        // The settings are checked again in process(), because the stream shares the configuration
        // object and its owner can edit it after construction. Ten samples are far less than a hop
        // of 256, so the error does not wait for a full hop.
        auto later = std::make_shared<UBFConfig>();
        later->live_wpe = true;
        UBFStream stream(cal, later);
        edit(*later);
        expect_error([&] { (void)stream.process(testing::noise_block(10, 2, 1)); }, message);
    }
}

// Two live bins (1 and 2 of 4), two channels, two taps: K = 4, as the fixture's batch solution.
struct RlsScene {
    // The setup is filled in directly, so no framing or sample rate is involved. Four bins of two
    // channels make the eight entries of wc and X.
    explicit RlsScene(double alpha)
        : lw(LiveDereverbSetup{{1, 2}, alpha, 2, 1, 0.9, 0.9}, 2), nb(4, 10.0), wc(8, cd{}), X(8, cd{}) {}
    // One hop of stacked history v (2 × 4) and input y (2 × 2) at the live bins; returns X.
    std::vector<cd> hop(std::span<const cd> v, std::span<const cd> y, bool last_pause) {
        // The history must be in the stage's stack before run() reads it. Live bin i sits at bin i
        // + 1 of the spectrum, and X is refilled for each hop because run() overwrites it.
        std::copy(v.begin(), v.end(), lw.stack().begin());
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t m = 0; m < 2; ++m) X[(i + 1) * 2 + m] = y[i * 2 + m];
        X[0] = cd(3.0, -1.0);  // bin 0 is no live bin
        lw.run(X, nb, last_pause, wc, {}, cfg);
        return X;
    }
    UBFConfig cfg;
    LiveDereverb lw;
    std::vector<double> nb;
    std::vector<cd> wc, X;
};

// Joins alternating real and imaginary parts: {1, 2, 3, 4} becomes 1+2i and 3+4i.
std::vector<cd> complex_entries(const std::vector<double>& v) {
    std::vector<cd> out(v.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = cd(v[2 * i], v[2 * i + 1]);
    return out;
}

TEST(LiveDereverb, FiltersEqualTheBatchWeightedLeastSquaresSolution) {
    const testing::FixtureCase ref = testing::stream_reference("live_rls");
    const std::vector<cd> v = complex_entries(ref.entries.at("v")), y = complex_entries(ref.entries.at("y")),
                          G = complex_entries(ref.entries.at("G"));
    // Forgetting factor, noise floor and start value all come from the reference, because the
    // stored filters solve the least-squares problem for those values and no others.
    RlsScene scene(ref.entries.at("alpha")[0]);
    scene.nb.assign(4, ref.entries.at("nb")[0]);
    scene.lw.reset(ref.entries.at("init")[0]);

    // The first hop after reset: empty history and zero filters pass the input unchanged.
    const std::vector<cd> first = scene.hop(std::vector<cd>(8, cd{}), std::span<const cd>(y).first(4), true);
    for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(first[2 + j], y[j]);

    // A second reset puts the stage back to the start that the batch solution assumes, whatever
    // the hop above left behind.
    scene.lw.reset(ref.entries.at("init")[0]);
    // A hop takes 2 bins × 4 history values = 8 entries of v, and 2 × 2 = 4 of y.
    const std::size_t hops = v.size() / 8;
    for (std::size_t t = 0; t < hops; ++t)
        (void)scene.hop(std::span<const cd>(v).subspan(t * 8, 8), std::span<const cd>(y).subspan(t * 4, 4), false);
    const std::span<const cd> filters = scene.lw.filters();
    ASSERT_EQ(filters.size(), G.size());
    // Recursion and batch solution are equal on paper but round differently, hence a tolerance
    // here and not a bit comparison.
    for (std::size_t j = 0; j < G.size(); ++j) EXPECT_NEAR(std::abs(filters[j] - G[j]), 0.0, 1e-9) << j;

    // A hop after a pause filters with the filters as they stand, without adapting them.
    const std::vector<cd> kept(filters.begin(), filters.end());
    const std::span<const cd> v0 = std::span<const cd>(v).first(8), y0 = std::span<const cd>(y).first(4);
    const std::vector<cd> out = scene.hop(v0, y0, true);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), scene.lw.filters().begin()));
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t m = 0; m < 2; ++m) {
            cd want = y0[i * 2 + m];
            // Filters are stored by bin, then history entry k, then output channel m. The output
            // is y − Gᴴv, so the filter is conjugated and the history is not.
            for (std::size_t k = 0; k < 4; ++k) want -= std::conj(kept[(i * 4 + k) * 2 + m]) * v0[i * 4 + k];
            EXPECT_NEAR(std::abs(out[(i + 1) * 2 + m] - want), 0.0, 1e-12);
        }
    EXPECT_EQ(out[0], cd(3.0, -1.0)) << "a bin outside the band passes unchanged";
}

// The bins of an adapting hop may run on several threads: filters and inverse correlations must
// come out bit for bit as on one, with K even (8 channels, 10 taps: the update's paired rows) and
// odd (3 channels, 3 taps: its last row and column alone).
TEST(LiveDereverb, AdaptsBitForBitOnAnyNumberOfThreads) {
    for (const auto& [M, taps] : {std::pair<std::size_t, std::int64_t>{8, 10}, {3, 3}}) {
        SCOPED_TRACE(M);
        UBFConfig cfg;
        LiveDereverbSetup setup = live_dereverb_setup(cfg, 256, 128, 16000);
        // K follows from taps and channels, so overwriting taps before the stages are built is
        // enough to choose it.
        setup.taps = taps;
        foundation::IndexWorkers workers(3);
        // The first stage gets no workers and serves as the reference for the second.
        LiveDereverb one(setup, M), shared_out(setup, M, &workers);
        const std::size_t F = 129, K = static_cast<std::size_t>(taps) * M, B = setup._lw_bins.size();
        ASSERT_GT(B, 10u);
        const std::vector<double> nb(F, 1e-6);
        const std::vector<cd> wc(F * M, cd(0.5, 0.0));
        std::mt19937 gen(17);
        std::normal_distribution<double> dist(0.0, 1.0);
        for (LiveDereverb* lw : {&one, &shared_out}) lw->reset(cfg.live_wpe_init);
        for (int hop = 0; hop < 20; ++hop) {
            std::vector<cd> stack(B * K), X(F * M);
            for (cd& v : stack) v = cd(dist(gen), dist(gen));
            for (cd& v : X) v = cd(dist(gen), dist(gen));
            // run() writes its result into the spectrum, so the second stage needs its own copy of
            // the input.
            std::vector<cd> X2 = X;
            std::copy(stack.begin(), stack.end(), one.stack().begin());
            std::copy(stack.begin(), stack.end(), shared_out.stack().begin());
            one.run(X, nb, false, wc, {}, cfg);
            shared_out.run(X2, nb, false, wc, {}, cfg);
            ASSERT_TRUE(X == X2) << hop;
        }
        const auto same = [](std::span<const cd> a, std::span<const cd> b) {
            // Comparing bytes also tells −0.0 from +0.0, which == treats as equal.
            return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cd)) == 0;
        };
        EXPECT_TRUE(same(one.filters(), shared_out.filters()));
        EXPECT_TRUE(same(one.inverse_correlations(), shared_out.inverse_correlations()));
        // Two stages that stayed at zero would match as well; a nonzero filter rules that out.
        EXPECT_NE(one.filters()[0], cd{}) << "the filters adapted";
    }
}

// The weighted recursive least-squares step written out plainly, as the update's own comment
// fixes it: kg = Ri·v summed along each row, u = vᴴ·Ri down the rows, each complex product two
// products and a sum per part, kg scaled by α·λ + Re(vᴴkg), G += kg·zᴴ, Ri = (Ri − kg·u)·α / α².
// Its filters after every hop and its inverse correlations at the end must match the update's
// bit for bit, for every K mod 4 (the wide forms take four rows and four columns at a time) and
// with the downdates the update leaves to the next hop.
TEST(LiveDereverb, UpdateIsTheWrittenOutStepBitForBit) {
    using RowMajor = Eigen::Matrix<cd, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using Column = Eigen::Matrix<cd, Eigen::Dynamic, 1>;
    // K comes out as 80, 9, 30, 15 and 4, with remainders 0, 1, 2, 3 and 0 modulo 4, so each
    // possible leftover of the four-wide loops occurs.
    for (const auto& [M, taps] : {std::pair<std::size_t, std::int64_t>{8, 10}, {3, 3}, {3, 10}, {5, 3}, {2, 2}}) {
        SCOPED_TRACE(std::to_string(M) + " channels, " + std::to_string(taps) + " taps");
        UBFConfig cfg;
        LiveDereverbSetup setup = live_dereverb_setup(cfg, 256, 128, 16000);
        setup.taps = taps;
        foundation::IndexWorkers workers(3);
        LiveDereverb lw(setup, M, &workers);
        lw.reset(cfg.live_wpe_init);
        const std::size_t F = 129, K = static_cast<std::size_t>(taps) * M, B = setup._lw_bins.size();
        const double al = setup._lw_alpha, al2 = al * al;
        // The reference starts like the stage after reset: zero filters, and the start value on
        // the diagonal of each bin's K × K matrix.
        std::vector<cd> G(B * K * M), R(B * K * K);
        for (std::size_t i = 0; i < B; ++i)
            for (std::size_t k = 0; k < K; ++k) R[(i * K + k) * K + k] = cfg.live_wpe_init;
        std::vector<double> nb(F);
        const std::vector<cd> wc(F * M, cd(0.5, 0.0));
        std::mt19937 gen(23);
        std::normal_distribution<double> dist(0.0, 1.0);
        for (int hop = 0; hop < 12; ++hop) {
            SCOPED_TRACE(hop);
            std::vector<cd> stack(B * K), X(F * M);
            for (cd& v : stack) v = cd(dist(gen), dist(gen));
            for (cd& v : X) v = cd(dist(gen), dist(gen));
            // A floor drawn anew for each bin and hop can lie above or below the error energy, so
            // either side of the maximum below can win.
            for (double& v : nb) v = 0.5 * std::fabs(dist(gen));
            std::copy(stack.begin(), stack.end(), lw.stack().begin());
            std::vector<cd> out = X;
            lw.run(out, nb, false, wc, {}, cfg);
            lw.start_update();

            for (std::size_t i = 0; i < B; ++i) {
                const std::size_t b = setup._lw_bins[i];
                const cd* v = stack.data() + i * K;
                Eigen::Map<RowMajor> g(G.data() + i * K * M, static_cast<Eigen::Index>(K),
                                       static_cast<Eigen::Index>(M));
                Column z = Eigen::Map<const Column>(X.data() + b * M, static_cast<Eigen::Index>(M));
                // z is the error left by the filters from before this hop. The update learns from
                // it, so it has to be formed before G changes.
                z.noalias() -= g.adjoint() * Eigen::Map<const Column>(v, static_cast<Eigen::Index>(K));
                double err = 0.0;
                for (std::size_t m = 0; m < M; ++m) err += std::norm(z[static_cast<Eigen::Index>(m)]);
                // The weight is the mean error energy over the channels, but at least the noise
                // floor: energies 3 and 1 over a floor of 0.5 give 4/2 = 2. A hop with a large
                // error thus gets a smaller gain kg.
                const double lam = std::max(err / static_cast<double>(M), nb[b]);
                double* r = reinterpret_cast<double*>(R.data() + i * K * K);
                const double* vv = reinterpret_cast<const double*>(v);
                Column kg(static_cast<Eigen::Index>(K));
                std::vector<double> u(2 * K, 0.0);
                // Both products read the matrix before it is changed. If Ri were exactly
                // Hermitian, u would be the conjugate of kg; rounding can part them in the last
                // bits, so u is summed on its own.
                for (std::size_t row = 0; row < K; ++row) {
                    double sr = 0.0, si = 0.0;
                    const double cr = vv[2 * row], ci = -vv[2 * row + 1];
                    for (std::size_t c = 0; c < K; ++c) {
                        const double ar = r[2 * (row * K + c)], ai = r[2 * (row * K + c) + 1];
                        sr += ar * vv[2 * c] - ai * vv[2 * c + 1];
                        si += ar * vv[2 * c + 1] + ai * vv[2 * c];
                        u[2 * c] += ar * cr - ai * ci;
                        u[2 * c + 1] += ar * ci + ai * cr;
                    }
                    // Adding 0.0 changes nothing except −0.0, which becomes +0.0; without it the
                    // sign of a zero could fail the byte comparison.
                    kg[static_cast<Eigen::Index>(row)] = cd(sr + 0.0, si + 0.0);
                }
                for (double& w : u) w += 0.0;
                const Eigen::Map<const Column> vc(v, static_cast<Eigen::Index>(K));
                // Eigen's dot() conjugates its left operand, so this is Re(vᴴ·kg), taken while kg
                // is still unscaled. The filters and the matrix below both use the scaled gain.
                kg /= al * lam + vc.dot(kg).real();
                g.noalias() += kg * z.adjoint();
                for (std::size_t row = 0; row < K; ++row) {
                    const double kr = kg[static_cast<Eigen::Index>(row)].real(),
                                 ki = kg[static_cast<Eigen::Index>(row)].imag();
                    for (std::size_t c = 0; c < K; ++c) {
                        double* x = r + 2 * (row * K + c);
                        const double xr = x[0] - (kr * u[2 * c] - ki * u[2 * c + 1]);
                        const double xi = x[1] - (kr * u[2 * c + 1] + ki * u[2 * c]);
                        // Complex division by α + 0i, written out: multiply by the conjugate α −
                        // 0i, then divide by α². Dividing by α directly is equal on paper but can
                        // round differently, and the −0.0 terms can decide the sign of a zero.
                        x[0] = (xr * al - xi * -0.0) / al2;
                        x[1] = (xr * -0.0 + xi * al) / al2;
                    }
                }
            }
            // Stops at the first differing hop, since the state feeds the next one and a single
            // mismatch would spread.
            ASSERT_EQ(std::memcmp(lw.filters().data(), G.data(), G.size() * sizeof(cd)), 0);
        }
        EXPECT_EQ(std::memcmp(lw.inverse_correlations().data(), R.data(), R.size() * sizeof(cd)), 0);
    }
}

TEST(LiveDereverbTrust, WeightRules) {
    struct Case {
        std::optional<PairOfReals> autos, dr;
        bool max;
        double removed;
        std::optional<double> dr_newest;
        std::optional<double> want;
    };
    // The first rule takes the removed share as a power ratio in dB and falls from 1 at −6 dB to 0
    // at 0 dB: 0.5 is −3.0103 dB and gives 3.0103/6 = 0.501717. The second rises from 0 at a ratio
    // of 0.5 to 1 at 1.5, so 1.0 gives 0.5. With both set, the second decides once a ratio exists,
    // and the first fills in until then.
    const std::vector<Case> cases = {
        {PairOfReals{-6.0, 0.0}, std::nullopt, false, 0.25, std::nullopt, 1.0},
        {PairOfReals{-6.0, 0.0}, std::nullopt, false, 0.5, std::nullopt, 0.501717},
        {PairOfReals{-6.0, 0.0}, std::nullopt, false, 1.0, std::nullopt, 0.0},
        {PairOfReals{-6.0, 0.0}, std::nullopt, false, 0.0, std::nullopt, 1.0},  // -120 dB after reset
        {std::nullopt, PairOfReals{0.5, 1.5}, false, 0.0, 1.0, 0.5},
        {std::nullopt, PairOfReals{0.5, 1.5}, false, 0.0, 0.5, 0.0},
        {std::nullopt, PairOfReals{0.5, 1.5}, false, 0.0, 1.5, 1.0},
        {std::nullopt, PairOfReals{0.5, 1.5}, false, 0.0, std::nullopt, std::nullopt},  // no ratio yet
        {PairOfReals{-6.0, 0.0}, PairOfReals{0.5, 1.5}, false, 0.5, std::nullopt, 0.501717},
        {PairOfReals{-6.0, 0.0}, PairOfReals{0.5, 1.5}, false, 0.25, 1.0, 0.5},  // the ratio rule alone
        {PairOfReals{-6.0, 0.0}, PairOfReals{0.5, 1.5}, true, 0.25, 1.0, 1.0},   // the larger wins
        {PairOfReals{-6.0, 0.0}, PairOfReals{0.5, 1.5}, true, 1.0, 1.0, 0.5},
        {std::nullopt, PairOfReals{1.0, 1.0}, false, 0.0, 1.0, 0.0},  // equal thresholds: a step
        {std::nullopt, PairOfReals{1.0, 1.0}, false, 0.0, 1.0 + 1e-6, 1.0},
        {std::nullopt, std::nullopt, true, 0.5, 1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        UBFConfig cfg;
        cfg.live_wpe_auto = c.autos;
        cfg.live_wpe_trust_dr = c.dr;
        cfg.live_wpe_trust_max = c.max;
        const std::optional<double> sw = dereverb_trust(cfg, c.removed, c.dr_newest);
        // Presence is compared first, because having no weight is a different answer from a weight
        // of 0.
        ASSERT_EQ(sw.has_value(), c.want.has_value()) << c.removed;
        if (c.want) {
            EXPECT_NEAR(*sw, *c.want, 1e-6) << c.removed << " " << c.dr_newest.value_or(-99);
        }
    }
}

TEST(LiveDereverbTrust, ClampKeepsTheInputOnlyWhereTheResultGrew) {
    // There are two channels per bin. The first bin has energy 1 before and after; the second
    // grows from 1 to 1 + 0.25 = 1.25, so both its channels return to the input. z[3] is the one
    // that shows it, going from 0.5 back to 0, as z[2] equalled y[2] already.
    const std::vector<cd> y{cd(1.0, 0.0), cd(0.0, 0.0), cd(1.0, 0.0), cd(0.0, 0.0)};
    std::vector<cd> z{cd(0.0, 1.0), cd(0.0, 0.0), cd(1.0, 0.0), cd(0.5, 0.0)};
    keep_input_where_grown(y, z, 2);
    EXPECT_EQ(z[0], cd(0.0, 1.0)) << "equal energies keep the result";
    EXPECT_EQ(z[2], y[2]);
    EXPECT_EQ(z[3], y[3]);
}

// The shared configuration runs the stage with a blocking matrix, so both measures are kept; the
// reset-equals-fresh test of the live nulls covers this stage too.
TEST(LiveDereverb, StreamKeepsBothMeasuresUntilReset) {
    UBFStream stream(shared(testing::reducing_calibration(3, 512, 128)), testing::reducing_config());
    (void)stream.process(testing::noise_block(20000, 3, 4));
    // The reference is taken before reset() and read after it, so reset has to clear the stage in
    // place and not replace it. The nonzero checks come first so that the zeros afterwards mean
    // something.
    const LiveDereverb& lw = *stream.live_dereverb();
    EXPECT_GT(lw.wpe_trace().size(), 0u);
    EXPECT_EQ(lw.wpe_dr_trace().size(), lw.wpe_trace().size()) << "a blocking matrix at three channels";
    EXPECT_GT(lw.removed(), 0.0);
    stream.reset();
    EXPECT_EQ(lw.wpe_trace().size(), 0u);
    EXPECT_EQ(lw.wpe_dr_trace().size(), 0u);
    EXPECT_EQ(lw.removed(), 0.0);
}

}  // namespace
}  // namespace tarkel::ubf
