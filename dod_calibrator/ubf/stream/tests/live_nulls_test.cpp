/*
 * Exercises the live refresh of beam weights, steering and blocking matrix at two levels: a bare
 * LiveNulls fed hop by hop with hand-made spectra, and whole UBFStream objects built from
 * calibrations. The small scenes keep the algebra predictable, so a refreshed bin can be
 * recomputed in the test and compared down to rounding error. A bare LiveNulls is reset before its
 * first hop, and new results show in its accessors once the hop count reaches live_nulls_every.
 * The last cases compare two runs bit for bit, one pair across thread counts and one across a
 * reset.
 */
#include "dod_calibrator/ubf/stream/live_nulls.h"

#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tarkel::ubf {
namespace {

using foundation::Value;
using testing::expect_error;
using testing::numbers;
using testing::shared;

// Replaces the metadata of a four-channel calibration so that the inputs of the sign test can be
// set by hand. The two lists pair up by position: entry i of lobe belongs to the capsule named in
// entry i of grads, and lobe may be the shorter one.
CalFile lobed_calibration(std::initializer_list<double> grads, std::initializer_list<double> lobe) {
    CalFile cal = testing::reducing_calibration(4, 1024, 512);
    cal.meta = testing::signature_meta(grads, numbers(lobe));
    return cal;
}

TEST(LiveNullsSetup, CoefficientsAndSignCapsules) {
    UBFConfig cfg;
    cfg.live_steer = true;
    const LiveNullsSetup s = live_nulls_setup(cfg, lobed_calibration({0, 2, 3}, {0.3, -0.4, 0.1}), 513, 4, 512, 48000);
    // Both coefficients follow exp(-hop time / time constant). A hop of 512 at 48000 Hz lasts
    // 0.0106667 s, so 0.9973369 corresponds to 4 s and 0.9964508 to 3 s.
    EXPECT_NEAR(s._ln_a, 0.9973369, 1e-7);
    EXPECT_NEAR(s._ls_a, 0.9964508, 1e-7);
    EXPECT_TRUE(s._ls);
    // The magnitude of a lobe decides, not its sign: capsule 0 with 0.3 and capsule 2 with -0.4
    // qualify, capsule 3 with 0.1 does not. The next case sets the boundary at 0.25, inclusive.
    EXPECT_EQ(s._sign_caps, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(live_nulls_setup(cfg, lobed_calibration({1, 2, 3}, {0.25, 0.9}), 513, 4, 512, 48000)._sign_caps,
              (std::vector<std::size_t>{1, 2}))
        << "a lobe at the minimum counts; a grads entry without a lobe does not";
    EXPECT_TRUE(
        live_nulls_setup(cfg, testing::reducing_calibration(4, 1024, 512), 513, 4, 512, 48000)._sign_caps.empty())
        << "no lobe list, no sign test";

    // The stage exists only when the switch is on and the calibration carries a steering vector;
    // otherwise live_nulls() returns a null pointer, which callers have to expect.
    auto on = std::make_shared<UBFConfig>();
    on->live_nulls = true;
    EXPECT_EQ(UBFStream(shared(testing::reducing_calibration(4, 1024, 512))).live_nulls(), nullptr);
    EXPECT_NE(UBFStream(shared(testing::reducing_calibration(4, 1024, 512)), on).live_nulls(), nullptr);
    EXPECT_EQ(UBFStream(shared(testing::filtering_calibration(4, 1024, 512)), on).live_nulls(), nullptr)
        << "no steering vector";
    EXPECT_EQ(UBFStream(shared(testing::filtering_calibration(1, 1024, 512)), on).live_nulls(), nullptr);

    CalFile prior = testing::reducing_calibration(4, 1024, 512);
    prior.phi_prior = NdArray<cd>(Shape{513, 3, 3});
    expect_error([&] { UBFStream stream(shared(prior), on); },
                 "calibration 'phi_prior' has shape 513 x 3 x 3, the stream needs 513 x 4 x 4");
    on->live_nulls_every = 0;
    expect_error([&] { UBFStream stream(shared(testing::reducing_calibration(4, 1024, 512)), on); },
                 "live_nulls_every must be a positive whole number of hops (it is 0)");
    // The stream shares the configuration object with its owner, so a value that was valid at
    // construction can turn invalid later. The interval is therefore checked again while
    // processing, and ten samples are enough to trigger the error.
    on->live_nulls_every = 24;
    UBFStream running(shared(testing::reducing_calibration(4, 1024, 512)), on);
    on->live_nulls_every = 0;
    expect_error([&] { (void)running.process(testing::noise_block(10, 4, 1)); },
                 "live_nulls_every must be a positive whole number of hops (it is 0)");
}

// Three channels over two bins, unit calibrated steering, hops of half a second, a refresh every
// 4 active hops with no observation minimum. Speech hops are loud and frontal; pause hops quiet.
struct NullScene {
    explicit NullScene(UBFConfig c, std::optional<std::vector<cd>> prior = std::nullopt)
        : cfg(std::move(c)),
          nulls(LiveNullsSetup{0.5, true, 0.5, 0, {1}}, 2, 3, std::vector<cd>(6, cd(1.0 / 3.0)),
                std::vector<cd>(6, cd(1.0)), std::move(prior), 1, 2.0) {
        // The tests start from the calibrated state, which reset establishes, so it has to run
        // before the first hop.
        nulls.reset();
    }
    // X holds the bins one after another with three capsules each, so capsule m of bin f is X[f *
    // 3 + m]. Beam power and front indicator are the same in both bins, which makes a hop speech
    // or pause as a whole. With a noise floor of 1, a power of 100 is loud and 0.5 is quiet.
    void hop(const std::vector<cd>& X, double py, double front) {
        const std::vector<double> Py(2, py), nb(2, 1.0), fm(2, front);
        std::vector<double> Gtot(2, 1.0);
        HopContext h{X, {}, Py, {}, 0.0, 1.0, Gtot, fm};
        const std::vector<std::size_t> band{0, 1};
        nulls.run(h, nb, band, cfg);
    }
    UBFConfig cfg;
    LiveNulls nulls;
};

// Zero minimum times let a refresh use whatever few hops it has seen, so the fourth hop already
// changes the weights. A test that wants the steering left alone raises live_steer_min_s again.
UBFConfig null_config() {
    UBFConfig cfg;
    cfg.live_nulls_every = 4;
    cfg.live_nulls_min_s = 0.0;
    cfg.live_steer_min_s = 0.0;
    return cfg;
}

TEST(LiveNulls, RefreshRejectsASignFlipInItsBinAndKeepsTheBlockingMatrixOrthogonal) {
    NullScene scene(null_config());
    testing::SplitMix64 gen(5);
    // Speech from direction (1, -1, 1) in bin 0, which flips capsule 1 against the calibration, and
    // (1, 0.5, 1) in bin 1; noise hops in between.
    for (int k = 0; k < 4; ++k) {
        // The random factor s is common to all capsules of a hop. It varies the spectrum while the
        // ratios between capsules, which are the direction to be learnt, stay fixed.
        const cd s(gen.signed_uniform() + 2.0, gen.signed_uniform());
        if (k % 2 == 0) {
            scene.hop({s, -s, s, s, 0.5 * s, s}, 100.0, 0.9);
        } else {
            std::vector<cd> noise(6);
            for (cd& v : noise) v = 0.1 * cd(gen.signed_uniform(), gen.signed_uniform());
            scene.hop(noise, 0.5, 0.5);
        }
    }
    // The fourth hop is the one that refreshes, so the state read below comes from exactly one
    // refresh.
    ASSERT_EQ(scene.nulls.hops(), 4);
    const std::span<const cd> d = scene.nulls.d();
    for (std::size_t m = 0; m < 3; ++m) EXPECT_EQ(d[m], cd(1.0)) << "bin 0 keeps the calibrated steering";
    // Up to the little noise the speech covariance less the noise one keeps.
    EXPECT_NEAR(std::abs(d[4] - cd(0.7 + 0.3 * 0.5)), 0.0, 1e-3) << "bin 1 blends 0.3 of (1, 0.5, 1)";

    // B is laid out as bins x capsules x 2 columns, so column a of capsule m in bin f sits at (f *
    // 3 + m) * 2 + a. The columns have to be orthogonal to the steering now in force, in the bin
    // that kept the calibration as well as in the one that moved; otherwise speech would leak into
    // the noise reference.
    const std::span<const cd> B = scene.nulls.B();
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t a = 0; a < 2; ++a) {
            cd against_d{};
            for (std::size_t m = 0; m < 3; ++m) against_d += std::conj(B[(f * 3 + m) * 2 + a]) * d[f * 3 + m];
            EXPECT_LT(std::abs(against_d), 1e-11) << f;  // the normalisation's guard of 1e-12
            // The products between columns must form the identity: unit length on the diagonal,
            // zero off it.
            for (std::size_t c = 0; c < 2; ++c) {
                cd g{};
                for (std::size_t m = 0; m < 3; ++m) g += std::conj(B[(f * 3 + m) * 2 + a]) * B[(f * 3 + m) * 2 + c];
                EXPECT_NEAR(std::abs(g - cd(a == c ? 1.0 : 0.0)), 0.0, 1e-12);
            }
        }
    // The conjugates are held as separate arrays, so a refresh has to update them together with w
    // and B; exact equality catches one left stale.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(scene.nulls.wc()[i], std::conj(scene.nulls.w()[i]));
        EXPECT_EQ(scene.nulls.Bc()[i], std::conj(B[i]));
    }
}

// Recomputes a refresh from the covariance the object reports, once with the prior given but
// weighted zero and once with weight 0.5. In the first case the prior must have no influence at
// all.
TEST(LiveNulls, WeightsAreTheLoadedMvdrSolutionBlendedIn) {
    for (const double prior_weight : {0.0, 0.5}) {
        UBFConfig cfg = null_config();
        cfg.live_nulls_prior = prior_weight;
        cfg.live_steer_min_s = 1.0;  // no speech heard: the steering stays calibrated
        // A diagonal prior of 1, 2, 3 per bin; m * 4 steps along the diagonal of a 3 x 3 matrix
        // stored row by row.
        std::vector<cd> prior(2 * 9, cd{});
        for (std::size_t f = 0; f < 2; ++f)
            for (std::size_t m = 0; m < 3; ++m) prior[f * 9 + m * 4] = cd(1.0 + static_cast<double>(m));
        NullScene scene(cfg, prior);
        testing::SplitMix64 gen(8);
        std::vector<cd> X(6);
        for (int k = 0; k < 3; ++k) {
            for (cd& v : X) v = cd(gen.signed_uniform(), gen.signed_uniform());
            scene.hop(X, 0.5, 0.5);  // pauses feed the noise covariance in every bin
        }
        // Copied before the fourth hop, because the comparison below needs the covariance as it
        // stood before that hop.
        const std::vector<cd> phi(scene.nulls.noise_covariance().begin(), scene.nulls.noise_covariance().end());
        for (cd& v : X) v = cd(gen.signed_uniform(), gen.signed_uniform());
        scene.hop(X, 0.5, 0.5);  // the refresh hop, which also feeds the covariance first
        NdArray<cd> P(Shape{2, 3, 3});
        std::copy(scene.nulls.noise_covariance().begin(), scene.nulls.noise_covariance().end(), P.values().begin());
        EXPECT_NE(P.values()[0], phi[0]);
        if (prior_weight > 0.0)
            for (std::size_t f = 0; f < 2; ++f) {
                // The prior is scaled to the trace of the measured covariance before it is
                // weighted; tq is its own trace, 1 + 2 + 3. With a measured trace of 3 and weight
                // 0.5 the diagonal gains 0.25, 0.5 and 0.75.
                double tp = 0.0, tq = 6.0;
                for (std::size_t m = 0; m < 3; ++m) tp += P(f, m, m).real();
                for (std::size_t m = 0; m < 3; ++m)
                    P(f, m, m) += prior_weight * tp / tq * (1.0 + static_cast<double>(m));
            }
        // The expected weights use the loaded covariance and the unit steering, then blend 0.3 of
        // the solution with 0.7 of the calibrated weight 1/3. Had the refresh used the covariance
        // from before its own hop, these values would not match.
        const NdArray<cd> wn = mvdr_weights(_loaded(P, 0.001, 1e-20), NdArray<cd>::full(Shape{2, 3}, cd(1.0)));
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(std::abs(scene.nulls.w()[i] - (0.7 / 3.0 + 0.3 * wn.values()[i])), 0.0, 1e-12)
                << prior_weight << " " << i;
    }
}

// Checks the single-bin solver and the batch solver against the same stored solution, so the two
// cannot drift apart. The fixture stores complex numbers as alternating real and imaginary parts.
TEST(LiveNulls, LoadedMvdrWeightsAsNumpySolvesThem) {
    const testing::FixtureCase ref = testing::stream_reference("live_mvdr");
    const auto complex_of = [&ref](const char* key) {
        const std::vector<double>& v = ref.entries.at(key);
        std::vector<cd> out(v.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = cd(v[2 * i], v[2 * i + 1]);
        return out;
    };
    const std::vector<cd> phi = complex_of("phi"), d = complex_of("d"), want = complex_of("w");
    NdArray<cd> Phi(Shape{2, 3, 3});
    std::copy(phi.begin(), phi.end(), Phi.values().begin());
    const NdArray<cd> loaded = _loaded(Phi, 0.001, 1e-20);
    NdArray<cd> D(Shape{2, 3});
    std::copy(d.begin(), d.end(), D.values().begin());
    const NdArray<cd> batch = mvdr_weights(loaded, D);
    for (std::size_t f = 0; f < 2; ++f) {
        std::vector<cd> w(3);
        ASSERT_TRUE(mvdr_weights_into(std::span<const cd>(loaded.values()).subspan(f * 9, 9),
                                      std::span<const cd>(d).subspan(f * 3, 3), w));
        for (std::size_t m = 0; m < 3; ++m) {
            EXPECT_NEAR(std::abs(w[m] - want[f * 3 + m]), 0.0, 1e-10) << f << " " << m;
            EXPECT_NEAR(std::abs(batch.values()[f * 3 + m] - want[f * 3 + m]), 0.0, 1e-10);
        }
    }
    // An all-zero covariance has no solution. The solver reports false and does not write to its
    // output, so a caller can keep the previous weights for that bin.
    std::vector<cd> untouched(3, cd(7.0));
    EXPECT_FALSE(mvdr_weights_into(std::vector<cd>(9, cd{}), std::span<const cd>(d).first(3), untouched));
    EXPECT_EQ(untouched[0], cd(7.0)) << "a singular covariance leaves the weights";
}

// A refresh's bins may run on several threads, in runs of neighbouring bins: over more bins than
// one run holds, with the steering taken in some bins and refused in others (capsule 1 flipped
// against the calibration), weights, steering and blocking matrices must come out bit for bit as
// on one thread, and a bin whose steering stayed keeps the calibration's blocking matrix.
TEST(LiveNulls, RefreshesBitForBitOnAnyNumberOfThreads) {
    const std::size_t F = 101, M = 4;
    UBFConfig cfg = null_config();
    testing::SplitMix64 gen(31);
    std::vector<cd> w_cal(F * M), d_cal(F * M, cd(1.0));
    for (cd& v : w_cal) v = cd(gen.signed_uniform(), gen.signed_uniform()) / static_cast<double>(M);
    const LiveNullsSetup setup{0.5, true, 0.5, 0, {1}};
    // Declared before the object that receives its address, so the workers are destroyed after it.
    foundation::IndexWorkers workers(3);
    LiveNulls one(setup, F, M, w_cal, d_cal, std::nullopt, 1, 2.0),
        shared_out(setup, F, M, w_cal, d_cal, std::nullopt, 1, 2.0, &workers);
    one.reset();
    shared_out.reset();
    // Copied before any hop, since later refreshes overwrite the matrices that the accessor shows.
    const std::vector<cd> B_cal(one.B().begin(), one.B().end());
    // Per bin a talker direction whose capsule 1 keeps or flips its sign.
    std::vector<cd> look(F * M);
    // Every third bin, 34 of the 101, gets a capsule 1 with real part -1 against the calibrated 1.
    // Elsewhere the real parts stay around 1, so the sign agrees.
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t m = 0; m < M; ++m)
            look[f * M + m] = m == 1 && f % 3 == 0 ? cd(-1.0, 0.2) : cd(1.0 + 0.3 * gen.signed_uniform(), 0.2);
    const std::vector<std::size_t> band{0, 1, 2};
    const std::vector<double> nb(F, 1.0);
    std::vector<double> Gtot(F, 1.0);
    // Twelve hops at an interval of four give three refreshes, and every third hop is a pause.
    // Both objects receive identical input, so a difference can only come from how the bins were
    // shared out.
    for (int k = 0; k < 12; ++k) {
        const bool speech = k % 3 != 2;
        std::vector<cd> X(F * M);
        std::vector<double> front(F);
        for (std::size_t f = 0; f < F; ++f) {
            const cd talker = speech ? cd(2.0 + gen.signed_uniform(), gen.signed_uniform()) : cd{};
            for (std::size_t m = 0; m < M; ++m)
                X[f * M + m] = talker * look[f * M + m] + 0.1 * cd(gen.signed_uniform(), gen.signed_uniform());
        }
        for (double& v : front) v = speech ? 0.8 + 0.2 * gen.uniform() : 0.5 * gen.uniform();
        const std::vector<double> Py(F, speech ? 100.0 : 0.5);
        const HopContext h{X, {}, Py, {}, 0.0, 1.0, Gtot, front};
        one.run(h, nb, band, cfg);
        shared_out.run(h, nb, band, cfg);
    }
    ASSERT_EQ(one.hops(), 12);
    // Compares the bytes rather than the values, so even a zero of the other sign counts as a
    // difference.
    const auto same = [](std::span<const cd> a, std::span<const cd> b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cd)) == 0;
    };
    EXPECT_TRUE(same(one.w(), shared_out.w()));
    EXPECT_TRUE(same(one.wc(), shared_out.wc()));
    EXPECT_TRUE(same(one.d(), shared_out.d()));
    EXPECT_TRUE(same(one.B(), shared_out.B()));
    EXPECT_TRUE(same(one.Bc(), shared_out.Bc()));
    std::size_t steered = 0, kept = 0;
    const std::size_t J = M - 1;
    for (std::size_t f = 0; f < F; ++f) {
        // A bin counts as steered as soon as one capsule of its steering differs from the
        // calibration. The check on flipped bins runs one way only: they must not move, but other
        // bins are free to stay.
        const bool moved = !std::equal(d_cal.begin() + static_cast<std::ptrdiff_t>(f * M),
                                       d_cal.begin() + static_cast<std::ptrdiff_t>((f + 1) * M),
                                       one.d().begin() + static_cast<std::ptrdiff_t>(f * M));
        (moved ? steered : kept) += 1;
        if (!moved) {
            EXPECT_TRUE(same(one.B().subspan(f * M * J, M * J), std::span<const cd>(B_cal).subspan(f * M * J, M * J)))
                << f;
        }
        if (f % 3 == 0) {
            EXPECT_FALSE(moved) << "bin " << f << " flips capsule 1";
        }
    }
    // Both kinds of bin have to occur, or the comparison between threads would not have covered
    // both paths.
    EXPECT_GT(steered, 0u);
    EXPECT_GT(kept, 0u);
    for (std::size_t i = 0; i < F * M; ++i) ASSERT_EQ(one.wc()[i], std::conj(one.w()[i])) << i;
    for (std::size_t i = 0; i < F * M * J; ++i) ASSERT_EQ(one.Bc()[i], std::conj(one.B()[i])) << i;
}

// State left behind by any stage shows up as a differing bit, because the used stream and a new
// one process the same fresh noise after the reset.
TEST(LiveNulls, ResetAfterAllLiveStagesIsAFreshStream) {
    auto cfg = testing::reducing_config();
    const auto cal = shared(testing::reducing_calibration(3, 512, 128));
    UBFStream used(cal, cfg);
    (void)used.process(testing::noise_block(30000, 3, 6));
    // Without a completed refresh the reset would have nothing to undo here. At a hop of 128 the
    // 30000 samples make about 234 hops.
    ASSERT_GT(used.live_nulls()->hops(), cfg->live_nulls_every) << "refresh hops ran";
    used.reset();
    UBFStream fresh(cal, cfg);
    const NdArray<double> x = testing::noise_block(7000, 3, 7);
    const std::vector<double> a = used.process(x), b = fresh.process(x);
    testing::expect_same_bits(a, b, "after reset");
}

}  // namespace
}  // namespace tarkel::ubf
