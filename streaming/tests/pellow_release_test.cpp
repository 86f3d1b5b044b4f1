// The reference direction blocks of the shipped kit module through the real WebAssembly host, on
// the talker takes fixtures/make_pellow_talkers.py simulated with numpy and on talkers taking
// turns across the kit (pellow_talkers.h turns_take), fed as the live window feeds them: the raw
// capsules W, L, R, Z turned into B-format, then 480-sample hops.
#include "streaming/pellow.h"
#include "streaming/pellow_capsules.h"
#include "streaming/pellow_doa_light.h"
#include "streaming/tests/pellow_talkers.h"

#include "plugin_hosts/plugin_wasm.h"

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
    double azimuth_deg;
};

std::vector<Hop> run(PellowEstimator& estimator, const std::array<std::vector<float>, 4>& rows) {
    std::vector<Hop> out;
    for (std::size_t at = 0; at + HOP <= rows[0].size(); at += HOP) {
        auto block = [&](std::size_t c) {
            return signal::AudioView::vector(std::span<const float>(rows[c].data() + at, HOP));
        };
        const PellowDoaReading r = estimator.chunk(block(0), block(1), block(2), block(3));
        out.push_back(
            {static_cast<double>(at + HOP) / pellow_talkers::RATE, r.intensity, estimator.presence(r), r.azimuth_deg});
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

/// The smaller angle between two azimuths, degrees.
double azimuth_error(double got, double want) {
    const double d = std::fmod(std::fabs(got - want), 360.0);
    return std::min(d, 360.0 - d);
}

/// The shipped module's Light block driven by its exports alone, in a private instance: its own
/// azimuth after each hop, before any smoothing of the estimator's.
class BareLightBlock {
public:
    BareLightBlock() : in_(doa::OrbeckDoaEngine::shipped_module(), 3) {
        using wasm_rt::Value;
        in_.state = in_.allocate(static_cast<std::uint32_t>(in_.call("vmblock_tarkels_doa_light_struct_size", {})));
        EXPECT_EQ(in_.call("vmblock_tarkels_doa_light_create", {Value::u32(in_.state)}), 0);
        in_.doa_buf = in_.allocate(detail::PellowInstance::RESULT_BYTES);
    }
    double azimuth(const std::array<std::span<const float>, 3>& wxy) {
        using wasm_rt::Value;
        in_.stage(wxy);
        in_.call("vmblock_tarkels_doa_light_process_batch_no_output",
                 {Value::u32(in_.state), Value::u32(in_.bufs[0]), Value::u32(in_.bufs[1]), Value::u32(in_.bufs[2]),
                  Value::u32(static_cast<std::uint32_t>(wxy[0].size())), Value::f32(10.0f)});
        const std::uint32_t a = in_.doa_buf;
        in_.call("vmblock_tarkels_doa_light_get_doa",
                 {Value::u32(in_.state), Value::u32(a), Value::u32(a + 4), Value::u32(a + 8)});
        return in_.read_result()[0];
    }

private:
    detail::PellowInstance in_;
};

/// Each hop's end and the bare block's azimuth.
std::vector<std::pair<double, double>> bare_azimuths(const std::array<std::vector<float>, 4>& rows) {
    BareLightBlock block;
    std::vector<std::pair<double, double>> out;
    for (std::size_t at = 0; at + HOP <= rows[0].size(); at += HOP) {
        auto hop = [&](std::size_t c) { return std::span<const float>(rows[c].data() + at, HOP); };
        out.emplace_back(static_cast<double>(at + HOP) / pellow_talkers::RATE, block.azimuth({hop(0), hop(1), hop(2)}));
    }
    return out;
}

// A talker who takes over from another one across the table: the block's own azimuth is on the
// new talker within a tenth of a second, so what the Light estimator adds is its 0.3 s average
// alone. That turns half round in about 0.21 s and a quarter in about 0.57 s (to within 10
// degrees), and stays there for the rest of the utterance, whether the talkers leave a long or a
// short pause between them.
TEST(PellowTalkerTurns, TheLightEstimatorFollowsAChangeOfSideWithinItsTimeConstant) {
    struct Case {
        std::vector<double> azimuths;
        double pause_s;
        double within_s;
    };
    for (const Case& c : {Case{{50.0, 230.0, 50.0}, 3.0, 0.35}, Case{{50.0, 230.0, 50.0}, 0.6, 0.35},
                          Case{{50.0, 140.0, 50.0}, 0.6, 0.7}, Case{{300.0, 60.0}, 3.0, 0.7}}) {
        const pellow_talkers::Take take = pellow_talkers::turns_take(c.azimuths, c.pause_s);
        SCOPED_TRACE(take.name + " from " + std::to_string(c.azimuths[0]) + " to " + std::to_string(c.azimuths[1]));
        const auto rows = bformat(pellow_talkers::capsules(scene(), take));
        PellowDoaLightStream light;
        const std::vector<Hop> hops = run(light, rows);
        const std::vector<std::pair<double, double>> bare = bare_azimuths(rows);
        const auto utterances = take.utterances();
        ASSERT_EQ(utterances.size(), c.azimuths.size());
        for (std::size_t u = 1; u < utterances.size(); ++u) {
            const double onset = utterances[u][0], end = utterances[u][1], want = c.azimuths[u];
            SCOPED_TRACE("talker at " + std::to_string(want) + " from " + std::to_string(onset) + " s");
            int judged = 0;
            for (const auto& [end_s, azimuth] : bare)
                if (end_s >= onset + 0.1 && end_s <= end) {
                    ++judged;
                    EXPECT_LE(azimuth_error(azimuth, want), 10.0) << "the bare block at " << end_s;
                }
            EXPECT_GT(judged, 150);
            // The end of the last hop off the new talker by more than 10 degrees.
            double last_off = onset;
            for (const Hop& h : hops)
                if (h.end_s > onset && h.end_s <= end && azimuth_error(h.azimuth_deg, want) > 10.0) last_off = h.end_s;
            EXPECT_LE(last_off - onset, c.within_s);
        }
    }
}

// A talker who stays where they are reads where the block puts them: the average has nothing to
// pull them away with, behind the kit (half round from the block's 0 before any audio) as well.
TEST(PellowTalkerTurns, ASteadyTalkerReadsWhereTheBlockPutsThem) {
    for (const double azimuth : {0.0, 135.0, 180.0, 300.0}) {
        SCOPED_TRACE(azimuth);
        const pellow_talkers::Take take = pellow_talkers::turns_take({azimuth, azimuth}, 0.6);
        const auto rows = bformat(pellow_talkers::capsules(scene(), take));
        PellowDoaLightStream light;
        const std::vector<Hop> hops = run(light, rows);
        const auto second = take.utterances().at(1);
        int judged = 0;
        for (const Hop& h : hops)
            if (h.end_s >= second[0] && h.end_s <= second[1]) {
                ++judged;
                EXPECT_LE(azimuth_error(h.azimuth_deg, azimuth), 0.1) << h.end_s;
            }
        EXPECT_GT(judged, 200);
    }
}

}  // namespace
}  // namespace tarkel::streaming
