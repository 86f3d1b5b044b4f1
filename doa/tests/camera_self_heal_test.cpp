#include "doa/camera_self_heal.h"
#include "doa/voice_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

constexpr double RATE = 48000.0;
constexpr std::size_t HOP = 128;
constexpr double HOP_S = HOP / RATE;

// A hop of white noise at `level_db` dBFS RMS on one column: the mean square of 128 Gaussian
// samples, drawn whole (chi-square over 128, a gamma of shape 64), so five minutes take a moment.
class HopSource {
public:
    explicit HopSource(unsigned seed) : rng_(seed) {}
    double power(double level_db) {
        const double mean = std::pow(10.0, level_db / 10.0);
        return mean * spread_(rng_);
    }

private:
    std::mt19937 rng_;
    std::gamma_distribution<double> spread_{64.0, 1.0 / 64.0};
};

struct Scene {
    std::function<double(double t)> level_db;
    std::function<bool(double t)> delivering = [](double) { return true; };
    unsigned seed = 1;
};

struct Rebuild {
    double at_s;
    std::string line;
};

struct Outcome {
    std::vector<Rebuild> rebuilds;
    std::int64_t voiced_total = 0;
};

// What the window's audio path does over `seconds` of simulated time, with a tracker that never
// locks: each delivered hop goes through the voice gate into the session record, the self-heal is
// asked once a second, and a rebuild starts the gate and the record's counts again.
Outcome simulate(const Scene& scene, double seconds) {
    Outcome out;
    HopSource source(scene.seed);
    VoiceGate gate(RATE, HOP);
    CameraSelfHeal heal;
    CameraSessionDiag diag;
    std::optional<double> last_callback;
    double next_check = 1.0;
    for (std::int64_t n = 0;; ++n) {
        const double t = static_cast<double>(n) * HOP_S;
        if (t > seconds) break;
        if (scene.delivering(t)) {
            last_callback = t;
            ++diag.hops;
            const std::int64_t voiced = gate.feed(source.power(scene.level_db(t)));
            diag.voiced_hops += voiced;
            out.voiced_total += voiced;
        }
        if (t < next_check) continue;
        next_check += 1.0;
        const std::optional<double> since = last_callback ? std::optional(t - *last_callback) : std::nullopt;
        if (std::optional<std::string> line = heal.check({diag, since, std::nullopt, t})) {
            out.rebuilds.push_back({t, *line});
            gate = VoiceGate(RATE, HOP);
            diag.hops = diag.voiced_hops = 0;
            last_callback.reset();
        }
    }
    return out;
}

constexpr double ROOM_DB = -60.0;

// 200 ms syllables 20 dB over the room with 100 ms between them, in two-second utterances every
// four seconds.
double talker(double t) {
    if (std::fmod(t, 4.0) >= 2.0) return ROOM_DB;
    return std::fmod(t, 0.3) < 0.2 ? ROOM_DB + 20.0 : ROOM_DB;
}

TEST(CameraSelfHeal, RoomSoundsNoTalkerMadeRebuildNothingInFiveMinutes) {
    struct Row {
        const char* name;
        std::function<double(double)> level_db;
    };
    const std::vector<Row> rows{
        {"a quiet room", [](double) { return ROOM_DB; }},
        // Air handling or a door: diffuse, 15 dB over the room for 120 ms every 2 s.
        {"a swell every two seconds", [](double t) { return std::fmod(t, 2.0) < 0.12 ? ROOM_DB + 15.0 : ROOM_DB; }},
        // A preamp muted for a second after ten of the room, then the room again.
        {"a dip then the room", [](double t) { return t >= 10.0 && t < 11.0 ? -90.0 : ROOM_DB; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome sim = simulate({.level_db = row.level_db}, 300.0);
        EXPECT_TRUE(sim.rebuilds.empty()) << sim.rebuilds.front().at_s << " s: " << sim.rebuilds.front().line;
        EXPECT_EQ(sim.voiced_total, 0) << "no hop of these passes as speech";
    }
}

TEST(CameraSelfHeal, SpeechTheTrackerNeverLocksOnIsRebuiltAndTheLineCountsTheSpeech) {
    const Outcome sim = simulate({.level_db = talker, .seed = 2}, 20.0);
    ASSERT_FALSE(sim.rebuilds.empty());
    // 900 passing hops are 2.4 s of syllables: in the second or third utterance.
    EXPECT_GT(sim.rebuilds[0].at_s, 4.0);
    EXPECT_LT(sim.rebuilds[0].at_s, 10.0);
    const std::string& line = sim.rebuilds[0].line;
    const std::size_t open = line.find('(');
    ASSERT_NE(open, std::string::npos) << line;
    const int counted = std::stoi(line.substr(open + 1));
    EXPECT_GE(counted, CameraSelfHeal::SELFHEAL_HOPS);
    // Every hop delivered by then was fed; the line counts only the syllables', well under that.
    EXPECT_LT(counted, static_cast<int>(sim.rebuilds[0].at_s / HOP_S) * 2 / 3);
    EXPECT_EQ(line, "self-heal: audio flowing (" + std::to_string(counted) +
                        " hops) but engine never locked -- re-opening mic stream + engine (attempt 1/5)");
}

TEST(CameraSelfHeal, AStallIsRebuiltAtTheFirstCheckPastStallS) {
    // The capture stops 30.2 s in; the checks come at whole seconds.
    const Outcome sim = simulate(
        {.level_db = [](double) { return ROOM_DB; }, .delivering = [](double t) { return t < 30.2; }, .seed = 3}, 40.0);
    ASSERT_FALSE(sim.rebuilds.empty());
    EXPECT_GT(sim.rebuilds[0].at_s, 30.2 + CameraSelfHeal::STALL_S);
    EXPECT_LE(sim.rebuilds[0].at_s, 30.2 + CameraSelfHeal::STALL_S + 1.0) << "within a check of the bound";
    EXPECT_EQ(sim.rebuilds[0].line,
              "self-heal: mic stopped delivering for 1.8s -- re-opening mic stream + engine (attempt 1/5)");
    EXPECT_EQ(sim.rebuilds.size(), 1u) << "a rebuilt stream that has not called back is no stall";
}

TEST(VoiceGate, TheFloorIgnoresAShortDipAndFollowsAHeldChange) {
    struct Row {
        const char* name;
        std::function<double(double)> level_db;
        double at_s;
        double floor_db;
    };
    const std::vector<Row> rows{
        {"right after a one-second dip", [](double t) { return t >= 10.0 && t < 11.0 ? -90.0 : ROOM_DB; }, 11.05,
         ROOM_DB},
        {"during a one-second dip", [](double t) { return t >= 10.0 && t < 11.0 ? -90.0 : ROOM_DB; }, 10.9, ROOM_DB},
        {"a room ten dB quieter for good", [](double t) { return t >= 10.0 ? ROOM_DB - 10.0 : ROOM_DB; }, 14.0,
         ROOM_DB - 10.0},
        {"a room ten dB louder for good", [](double t) { return t >= 10.0 ? ROOM_DB + 10.0 : ROOM_DB; }, 16.0,
         ROOM_DB + 10.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HopSource source(4);
        VoiceGate gate(RATE, HOP);
        for (double t = 0.0; t < row.at_s; t += HOP_S) (void)gate.feed(source.power(row.level_db(t)));
        ASSERT_TRUE(gate.floor());
        // The floor sits at the quietest hops of the room: a hop of 128 samples of it lies less
        // than 4 dB under its level all but about once in a million. The changes are 10 dB and more.
        const double floor_db = 10.0 * std::log10(*gate.floor());
        EXPECT_GT(floor_db, row.floor_db - 4.0);
        EXPECT_LT(floor_db, row.floor_db + 1.0);
    }
}

TEST(VoiceGate, AStretchCountsOnceItSpansTheShortestSpeechAndBridgesShortGaps) {
    // Levels per hop, 0 the room and 1 a hop 20 dB over it, after a second of the room.
    const auto counted = [](const std::vector<int>& pattern) {
        HopSource source(5);
        VoiceGate gate(RATE, HOP);
        for (int i = 0; i < 375; ++i) (void)gate.feed(source.power(ROOM_DB));
        std::vector<std::int64_t> out;
        for (const int loud : pattern) out.push_back(gate.feed(source.power(loud ? ROOM_DB + 20.0 : ROOM_DB)));
        return out;
    };
    const auto hops = [](double seconds) { return static_cast<int>(std::lround(seconds / HOP_S)); };
    const int min_hops = hops(VoiceGate::SPEECH_MIN_S);
    const int gap_hops = hops(VoiceGate::SPEECH_GAP_S);

    std::vector<int> short_burst(static_cast<std::size_t>(min_hops - 1), 1);
    std::vector<std::int64_t> got = counted(short_burst);
    EXPECT_EQ(std::accumulate(got.begin(), got.end(), std::int64_t{0}), 0) << "one hop short of a syllable pair";

    // Two halves with a bridgeable gap between them: the hop that makes the span counts the
    // stretch's passing hops so far, later ones one each.
    const int half = min_hops / 2;
    std::vector<int> bridged(static_cast<std::size_t>(half), 1);
    bridged.insert(bridged.end(), static_cast<std::size_t>(gap_hops), 0);
    bridged.insert(bridged.end(), static_cast<std::size_t>(half + 5), 1);
    got = counted(bridged);
    const auto spanning = static_cast<std::size_t>(min_hops - 1);  // the gap counts toward the span
    for (std::size_t i = 0; i < spanning; ++i) EXPECT_EQ(got[i], 0) << i;
    EXPECT_EQ(got[spanning], half + (min_hops - half - gap_hops));
    EXPECT_EQ(std::accumulate(got.begin(), got.end(), std::int64_t{0}), 2 * half + 5);

    // The same halves with a gap one hop too long: neither half is long enough alone.
    std::vector<int> split(static_cast<std::size_t>(half), 1);
    split.insert(split.end(), static_cast<std::size_t>(gap_hops + 1), 0);
    split.insert(split.end(), static_cast<std::size_t>(half), 1);
    got = counted(split);
    EXPECT_EQ(std::accumulate(got.begin(), got.end(), std::int64_t{0}), 0);
}

}  // namespace
}  // namespace tarkel::doa
