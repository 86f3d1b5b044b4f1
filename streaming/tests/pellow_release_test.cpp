// The reference direction blocks of the shipped kit module through the real WebAssembly host, on
// the talker takes fixtures/make_pellow_talkers.py simulated with numpy, fed as the live window
// feeds them: the raw capsules W, L, R, Z turned into B-format, then 480-sample hops.
#include "streaming/pellow.h"
#include "streaming/pellow_capsules.h"
#include "streaming/pellow_doa_light.h"
#include "streaming/tests/pellow_talkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarkel::streaming {
namespace {

constexpr std::size_t HOP = 480;

const pellow_talkers::Scene& scene() {
    static const pellow_talkers::Scene loaded = pellow_talkers::load_scene(PELLOW_FIXTURES);
    return loaded;
}

/// A take's B-format rows W, X, Y, Z.
std::array<std::vector<float>, 4> bformat(const std::vector<float>& capsules) {
    std::array<std::vector<float>, 4> rows;
    const std::size_t frames = capsules.size() / 4;
    for (auto& row : rows) row.resize(frames);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < 4; ++c) rows[c][f] = capsules[f * 4 + c];
    capsules_to_bformat({rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()}, frames);
    return rows;
}

struct Hop {
    double end_s;  ///< the time of the hop's last sample's end
    double intensity;
    double presence;
};

std::vector<Hop> run(PellowEstimator& estimator, const std::array<std::vector<float>, 4>& rows) {
    std::vector<Hop> out;
    for (std::size_t at = 0; at + HOP <= rows[0].size(); at += HOP) {
        auto block = [&](std::size_t c) {
            return signal::AudioView::vector(std::span<const float>(rows[c].data() + at, HOP));
        };
        const PellowDoaReading r = estimator.chunk(block(0), block(1), block(2), block(3));
        out.push_back({static_cast<double>(at + HOP) / pellow_talkers::RATE, r.intensity, estimator.presence(r)});
    }
    return out;
}

TEST(PellowTalkerTakes, HoldTheSamplesTheSimulationMade) {
    ASSERT_EQ(scene().takes.size(), 6u);
    for (const pellow_talkers::Take& take : scene().takes) {
        SCOPED_TRACE(take.name);
        EXPECT_EQ(pellow_talkers::reference_mismatch(take, pellow_talkers::capsules(scene(), take)), "");
    }
}

// A talker that stops is let go within 0.1 s: every hop that ends 0.1 s or more after an utterance
// and before the next reads below 0.05 (nothing a dot or a score shows), where the last 0.1 s of
// the utterance read a talker. The Light estimator's reading then fades by its 0.35 s release,
// started by that time, while its presence is already gone.
TEST(PellowTalkerTakes, BothEstimatorsLetATalkerGoWithinATenthOfASecond) {
    struct Estimator {
        std::string name;
        std::function<std::unique_ptr<PellowEstimator>()> make;
    };
    const std::vector<Estimator> estimators{
        {"standard", [] { return std::make_unique<PellowDoaStream>(true); }},
        {"light", [] { return std::make_unique<PellowDoaLightStream>(); }},
    };
    constexpr double LET_GO_S = 0.1, GONE = 0.05, LIGHT_RELEASE_S = 0.35;
    for (const pellow_talkers::Take& take : scene().takes) {
        const auto rows = bformat(pellow_talkers::capsules(scene(), take));
        const auto utterances = take.utterances();
        for (const Estimator& e : estimators) {
            SCOPED_TRACE(take.name + ", " + e.name);
            const std::vector<Hop> hops = run(*e.make(), rows);
            for (std::size_t u = 0; u < utterances.size(); ++u) {
                const double offset = utterances[u][1];
                const double next = u + 1 < utterances.size() ? utterances[u + 1][0] : hops.back().end_s + 1.0;
                SCOPED_TRACE("offset at " + std::to_string(offset) + " s");
                double talking = 0.0;
                int after = 0;
                for (const Hop& h : hops) {
                    if (h.end_s > offset - LET_GO_S && h.end_s <= offset) talking = std::max(talking, h.presence);
                    if (h.end_s < offset + LET_GO_S || h.end_s > next) continue;
                    ++after;
                    EXPECT_LT(h.presence, GONE) << h.end_s;
                    if (e.name == "standard") {
                        EXPECT_EQ(h.intensity, h.presence) << h.end_s;
                    } else {
                        EXPECT_LE(h.intensity, std::exp(-(h.end_s - offset - LET_GO_S) / LIGHT_RELEASE_S) + 1e-12)
                            << h.end_s;
                    }
                }
                EXPECT_GT(talking, 0.9);
                EXPECT_GT(after, 40);
            }
        }
    }
}

}  // namespace
}  // namespace tarkel::streaming
