#include "doa/camera_self_heal.h"
#include "doa/engine_spec.h"
#include "doa/orbeck_doa_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

constexpr double HOP_S = static_cast<double>(HOP_SIZE) / SAMPLE_RATE;

// The shipped tracker as the window runs it (its voice gate on, the azimuth ring), with every
// track blanked on the way out: an engine whose gate still judges the sound but that never locks.
class NeverLocks final : public DoaTracker {
public:
    NeverLocks() : engine_(true, spec_for_search_mode(DEFAULT_SPEC, false)) {}
    bool ok() const override { return engine_.ok(); }
    std::vector<DoaTrack> process_hop(const HopView& hop, double gain) override {
        std::vector<DoaTrack> tracks = engine_.process_hop(hop, gain);
        for (DoaTrack& track : tracks) track = {};
        return tracks;
    }
    bool voice_heard() const override { return engine_.voice_heard(); }
    void set_vad(bool on) override { engine_.set_vad(on); }
    void set_hold_latency(double latency_s) override { engine_.set_hold_latency(latency_s); }
    void close() override { engine_.close(); }

private:
    OrbeckDoaEngine engine_;
};

// Gaussian noise read from one long table, each source at its own place in it, so the mics' room
// noise is independent at every moment (diffuse) while five minutes take no more draws than one.
class Noise {
public:
    Noise() {
        std::mt19937 rng(7);
        std::normal_distribution<float> normal;
        for (float& v : table_) v = normal(rng);
    }
    [[nodiscard]] float at(std::size_t source, std::int64_t sample) const {
        return table_[(source * 262147 + static_cast<std::size_t>(sample)) & (SIZE - 1)];
    }

private:
    static constexpr std::size_t SIZE = std::size_t{1} << 20;
    std::vector<float> table_ = std::vector<float>(SIZE);
};

double amplitude(double level_db) { return std::pow(10.0, level_db / 20.0); }

struct Scene {
    /// The room at every mic, each mic its own noise (dBFS RMS).
    std::function<double(double t)> room_db;
    /// A talker straight ahead, the same sound at every mic; none while silent.
    std::function<std::optional<double>(double t)> talker_db = [](double) { return std::nullopt; };
    std::function<bool(double t)> delivering = [](double) { return true; };
};

struct Rebuild {
    double at_s;
    std::string line;
};

struct Outcome {
    std::vector<Rebuild> rebuilds;
    std::int64_t hops_fed = 0;
    std::int64_t voiced_total = 0;
};

// What the window's audio path does over `seconds` of the scene on the tarkel board (mics on feed
// rows 1, 3, 5 and 7): every delivered hop goes to the tracker, the hops its gate passed as speech
// are counted into the session record as the worker counts them, the self-heal is asked once a
// second, and a rebuild brings a new engine and starts the record's counts again.
Outcome simulate(const Scene& scene, double seconds) {
    static const Noise noise;
    Outcome out;
    auto engine = std::make_unique<NeverLocks>();
    CameraSelfHeal heal;
    CameraSessionDiag diag;
    std::optional<double> last_callback;
    double next_check = 1.0;
    std::vector<float> hop(static_cast<std::size_t>(N_INPUT_CHANNELS * HOP_SIZE), 0.0f);
    for (std::int64_t n = 0;; ++n) {
        const double t = static_cast<double>(n) * HOP_S;
        if (t > seconds) break;
        if (scene.delivering(t)) {
            last_callback = t;
            const auto room = static_cast<float>(amplitude(scene.room_db(t)));
            const std::optional<double> talker_db = scene.talker_db(t);
            const auto talker = static_cast<float>(talker_db ? amplitude(*talker_db) : 0.0);
            for (std::size_t k = 0; k < ENGINE_Y_ROWS.size(); ++k) {
                float* row = hop.data() + static_cast<std::size_t>(ENGINE_Y_ROWS[k]) * HOP_SIZE;
                for (int s = 0; s < HOP_SIZE; ++s) {
                    const std::int64_t at = n * HOP_SIZE + s;
                    row[s] = room * noise.at(k + 1, at) + talker * noise.at(0, at);
                }
            }
            (void)engine->process_hop(HopView::matrix(hop.data(), N_INPUT_CHANNELS, HOP_SIZE), DEFAULT_INPUT_GAIN);
            ++diag.hops;
            ++out.hops_fed;
            if (engine->voice_heard()) ++diag.voiced_hops, ++out.voiced_total;
        }
        if (t < next_check) continue;
        next_check += 1.0;
        std::optional<double> since = last_callback;  // how long ago it came, none before the first
        if (since) *since = t - *since;
        if (std::optional<std::string> line = heal.check({diag, since, std::nullopt, t})) {
            out.rebuilds.push_back({t, *line});
            engine = std::make_unique<NeverLocks>();
            diag.hops = diag.voiced_hops = 0;
            last_callback.reset();
        }
    }
    return out;
}

constexpr double ROOM_DB = -60.0;

double room(double) { return ROOM_DB; }

// 200 ms syllables 20 dB over the room with 100 ms between them, in two-second utterances every
// four seconds.
std::optional<double> talker(double t) {
    if (std::fmod(t, 4.0) >= 2.0 || std::fmod(t, 0.3) >= 0.2) return std::nullopt;
    return ROOM_DB + 20.0;
}

TEST(CameraSelfHeal, RoomSoundsNoTalkerMadeRebuildNothing) {
    struct Row {
        const char* name;
        std::function<double(double)> room_db;
        double seconds;
    };
    const std::vector<Row> rows{
        // Air handling starting: the whole room 15 dB up for 0.8 s every 6 s.
        {"a long swell every six seconds", [](double t) { return std::fmod(t, 6.0) < 0.8 ? ROOM_DB + 15.0 : ROOM_DB; },
         300.0},
        // A door: 120 ms, 15 dB up, every two seconds.
        {"a short swell every two seconds",
         [](double t) { return std::fmod(t, 2.0) < 0.12 ? ROOM_DB + 15.0 : ROOM_DB; }, 120.0},
        // A preamp muted for a second after ten of the room, then the room again: the gate's floor
        // falls with the dip and the room stands far above it for a while.
        {"a dip to -90 dBFS then the room", [](double t) { return t >= 10.0 && t < 11.0 ? -90.0 : ROOM_DB; }, 60.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome sim = simulate({.room_db = row.room_db}, row.seconds);
        EXPECT_TRUE(sim.rebuilds.empty()) << sim.rebuilds.front().at_s << " s: " << sim.rebuilds.front().line;
        EXPECT_GT(sim.hops_fed, static_cast<std::int64_t>(row.seconds / HOP_S) - 2) << "every hop reached the tracker";
        EXPECT_LT(sim.voiced_total, CameraSelfHeal::SELFHEAL_HOPS / 10) << "the gate passes next to none as speech";
    }
}

TEST(CameraSelfHeal, SpeechTheTrackerNeverLocksOnIsRebuiltAndTheLineCountsTheSpeech) {
    const Outcome sim = simulate({.room_db = room, .talker_db = talker}, 20.0);
    ASSERT_FALSE(sim.rebuilds.empty());
    // 900 passing hops are 2.4 s of syllables: in the second to fourth utterance.
    EXPECT_GT(sim.rebuilds[0].at_s, 4.0);
    EXPECT_LT(sim.rebuilds[0].at_s, 14.0);
    const std::string& line = sim.rebuilds[0].line;
    const std::size_t open = line.find('(');
    ASSERT_NE(open, std::string::npos) << line;
    const int counted = std::stoi(line.substr(open + 1));
    EXPECT_GE(counted, CameraSelfHeal::SELFHEAL_HOPS);
    // Every hop delivered by then was fed; the line counts only the speech's, well under that.
    EXPECT_LT(counted, static_cast<int>(sim.rebuilds[0].at_s / HOP_S) * 2 / 3);
    EXPECT_EQ(line, "self-heal: audio flowing (" + std::to_string(counted) +
                        " hops) but engine never locked -- re-opening mic stream + engine (attempt 1/5)");
}

TEST(CameraSelfHeal, StallsAreRebuiltAtTheFirstCheckPastStallSWhileTheBudgetLasts) {
    const std::string first = "self-heal: mic stopped delivering for 1.8s -- re-opening mic stream + engine (attempt ";
    struct Row {
        const char* name;
        std::function<bool(double)> delivering;
        double seconds;
        std::vector<double> stalls_at;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows{
        {"one stall, never back", [](double t) { return t < 30.2; }, 40.0, {30.2}, {first + "1/5)"}},
        // A minute and a half of audio between them: the first was mended, so the budget is whole.
        {"a stall, back after three seconds, a second stall",
         [](double t) { return t < 30.2 || (t >= 33.0 && t < 120.2); },
         130.0,
         {30.2, 120.2},
         {first + "1/5)", first + "1/5)"}},
        // Stalls five seconds apart never recover for long: five attempts, then none.
        {"a stall every eight seconds",
         [](double t) { return std::fmod(t, 8.0) < 5.2; },
         70.0,
         {5.2, 13.2, 21.2, 29.2, 37.2},
         {first + "1/5)", first + "2/5)", first + "3/5)", first + "4/5)", first + "5/5)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome sim = simulate({.room_db = room, .delivering = row.delivering}, row.seconds);
        ASSERT_EQ(sim.rebuilds.size(), row.stalls_at.size());
        for (std::size_t i = 0; i < sim.rebuilds.size(); ++i) {
            EXPECT_GT(sim.rebuilds[i].at_s, row.stalls_at[i] + CameraSelfHeal::STALL_S);
            EXPECT_LE(sim.rebuilds[i].at_s, row.stalls_at[i] + CameraSelfHeal::STALL_S + 1.0)
                << "within a check of the bound";
            EXPECT_EQ(sim.rebuilds[i].line, row.lines[i]);
        }
    }
}

}  // namespace
}  // namespace tarkel::doa
