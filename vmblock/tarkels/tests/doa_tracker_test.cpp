// The DoA tracker block of the bundled module at its named exports: accuracy on plane-wave
// recordings made independently of its C (tests/fixtures/make_doa_fixtures.py), the voice gate,
// the hold, agreement of its two builds, and what each setter accepts and refuses.
#include "doa_fixtures.h"
#include "tracker_block.h"

#include "doa/search_grids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kit_test {
namespace {

// Samples per row in one process call, 128 / 48000 = 2.67 ms. A call takes ROWS * HOP = 1024
// floats laid out row after row, so sample n of row r sits at r * HOP + n.
constexpr int HOP = 128;
constexpr int ROWS = 8;
constexpr double RATE = 48000.0;
constexpr float GAIN = 10.0f;  // the DoA engine's default input gain

using doa_fixtures::Direction;
using doa_fixtures::Recording;
using doa_fixtures::Segment;

// The loader throws when the file cannot be opened or is not four channels at 48 kHz, so a missing
// fixture fails the test instead of yielding an empty recording that would pass every per-segment
// check.
Recording load_fixture(const std::string& name) { return doa_fixtures::load(TARKEL_DOA_FIXTURES, name); }

// Every hop of the recording, its cardioids on rows 1, 3, 5, 7 of the tarkel board's eight.
std::vector<HopOutput> run(TrackerBlock& tracker, const Recording& rec, float gain = GAIN) {
    // One output per whole hop; a tail shorter than HOP frames is dropped, so entry h covers
    // frames h * HOP to h * HOP + 127.
    std::vector<HopOutput> out;
    // Starts zeroed and is reused for every hop. The loop writes the odd rows alone, so the even
    // rows stay silent throughout.
    std::vector<float> rows(ROWS * HOP);
    for (std::size_t h = 0; (h + 1) * HOP <= rec.frames; ++h) {
        // Turns interleaved frames into planar rows: cardioid c goes to row 1 + 2c, so sample 5 of
        // cardioid 2 lands at 5 * 128 + 5 = 645. The gain is applied here, before the tracker sees
        // the samples.
        for (int n = 0; n < HOP; ++n)
            for (int c = 0; c < 4; ++c) rows[(1 + 2 * c) * HOP + n] = gain * rec.audio[(h * HOP + n) * 4 + c];
        out.push_back(tracker.process(rows));
    }
    return out;
}

// The time at which the hop ends, because its output can depend on audio up to there: hop 0 is
// stamped 2.67 ms, not 0.
double seconds_after(std::size_t hop) { return static_cast<double>((hop + 1) * HOP) / RATE; }

double angle_deg(const TrackRecord& t, const Direction& u) { return doa_fixtures::angle_deg(t.x, t.y, t.z, u); }

double nearest_deg(const TrackRecord& t, const std::vector<Direction>& truth) {
    return doa_fixtures::nearest_deg(t.x, t.y, t.z, truth);
}

// A slot counts as a track only while its energy is above zero. The checks filter through this
// before measuring angles, so the position left in an unlit slot has no influence.
std::vector<TrackRecord> lit(const HopOutput& hop) {
    std::vector<TrackRecord> out;
    for (const TrackRecord& t : hop.tracks)
        if (t.energy > 0) out.push_back(t);
    return out;
}

// Within each segment, from `settle_s` after its start: no stretch of hops without a lit track
// longer than `max_dark_s`, and every lit track within `tolerance_deg` of a true direction. Empty
// when it holds, else what broke. With the hold off a track lets go within 0.1 s of its talker
// stopping, so the pauses between syllables (40 to 80 ms) may go dark, never longer.
std::string check_segments(const std::vector<HopOutput>& hops, const Recording& rec, double tolerance_deg,
                           double settle_s = 0.15, double max_dark_s = 0.1) {
    std::ostringstream faults;
    // Each segment is judged by itself: the dark run and the worst angle start afresh, so darkness
    // does not carry over from one talker to the next.
    for (const Segment& s : rec.segments) {
        int dark = 0, longest_dark = 0;
        double worst = 0;
        for (std::size_t h = 0; h < hops.size(); ++h) {
            const double t = seconds_after(h);
            // Hops in the settling time and those ending after the segment are skipped entirely;
            // they neither extend nor reset the dark run.
            if (t < s.start_s + settle_s || t > s.end_s) continue;
            const auto tracks = lit(hops[h]);
            dark = tracks.empty() ? dark + 1 : 0;
            longest_dark = std::max(longest_dark, dark);
            for (const TrackRecord& track : tracks) worst = std::max(worst, nearest_deg(track, s.directions));
        }
        // Both sides are in samples. With the default 0.1 s the limit is 4800, so 37 dark hops
        // (4736) pass and 38 (4864) fail; with max_dark_s at 0 a single dark hop fails.
        if (longest_dark * HOP > max_dark_s * RATE || worst > tolerance_deg)
            faults << "segment at " << s.start_s << " s: " << longest_dark << " hops dark in a row, worst " << worst
                   << " deg\n";
    }
    return faults.str();
}

// Returns a tracker that has not been created yet, so a test can still choose its grid before
// calling create().
std::unique_ptr<TrackerBlock> shipped(bool native) {
    return native ? native_tracker() : wasm_tracker(TARKEL_WASM_KITS);
}

const char* host_name(bool native) { return native ? "native" : "wasm"; }

// ---- accuracy ----

TEST(TrackerAccuracy, EveryDirectionGivesOneLitTrackWithinFiveDegrees) {
    struct Row {
        const char* fixture;
        int grid;
    };
    // Grid code 0 is the half-sphere and 1 the ring. The ring recording runs on both, the
    // half-sphere recording on its own grid alone.
    for (const Row& row : {Row{"doa_halfsphere", 0}, Row{"doa_ring", 0}, Row{"doa_ring", 1}}) {
        const Recording rec = load_fixture(row.fixture);
        for (const bool native : {false, true}) {
            SCOPED_TRACE(std::string(row.fixture) + " on grid " + std::to_string(row.grid) + ", " + host_name(native));
            auto tracker = shipped(native);
            // The grid is chosen before create(), and 0 points asks for the grid's default count,
            // 1000 for the half-sphere and 360 for the ring.
            ASSERT_EQ(tracker->set_search_grid(row.grid, 0), 0);
            ASSERT_TRUE(tracker->create());
            // 5 degrees: the half-sphere's 1000 directions lie about 4.5 degrees apart.
            EXPECT_EQ(check_segments(run(*tracker, rec), rec, 5.0), "");
        }
    }
}

TEST(TrackerAccuracy, TwoTalkersTakingTurnsKeepTwoTracksUnderAHold) {
    const Recording rec = load_fixture("doa_two_talkers");
    // The loop below reads segment 0 alone, so a fixture with further segments would leave them
    // partly unchecked.
    ASSERT_EQ(rec.segments.size(), 1u);
    const Segment& both = rec.segments[0];
    for (const int grid : {0, 1}) {
        SCOPED_TRACE("grid " + std::to_string(grid));
        auto tracker = shipped(false);
        ASSERT_EQ(tracker->set_search_grid(grid, 0), 0);
        ASSERT_TRUE(tracker->create());
        // Each talker is silent through the other's syllables (up to 0.3 s): a hold of 0.5 s keeps
        // both tracks, each shown once it has lived the hold.
        ASSERT_EQ(tracker->set_hold_latency(0.5f), 0);
        const auto hops = run(*tracker, rec);
        // The settling time of 0.7 s outlasts the 0.5 s hold, after which no dark hop is
        // tolerated. This check is met by one track near either talker, so the count below asks
        // for both.
        EXPECT_EQ(check_segments(hops, rec, 10.0, 0.7, 0.0), "");
        // Once each has spoken and been held, each talker has a lit track within 10 degrees at
        // every hop.
        int missed = 0;
        // Looks from the talkers' side: each one needs a lit track of its own within 10 degrees,
        // and a hop that loses both adds 2 to the count.
        for (std::size_t h = 0; h < hops.size(); ++h) {
            const double t = seconds_after(h);
            if (t < both.start_s + 0.9 || t > both.end_s) continue;
            for (const Direction& talker : both.directions) {
                bool found = false;
                for (const TrackRecord& track : lit(hops[h])) found = found || angle_deg(track, talker) <= 10.0;
                missed += !found;
            }
        }
        EXPECT_EQ(missed, 0);
    }
}

// ---- the voice gate and the hold ----

// `seconds` of noise (white, gently low-passed) reaching the four cardioids 0, 2, 3 and 1
// samples late: a source that never stops. Stated directly on the eight rows.
std::vector<float> stationary_noise(double seconds) {
    // A fixed seed, so repeated runs of the same build hear the same noise.
    std::mt19937 rng(5);
    std::normal_distribution<float> white(0.0f, 0.05f);
    const auto frames = static_cast<std::size_t>(seconds * RATE);
    // Eight spare samples leave room for the delays: the lowest index read is 8 - 3 = 5 and the
    // highest is frames - 1 + 8, the last element.
    std::vector<float> source(frames + 8);
    float last = 0;
    // A one-pole low-pass: each sample is fresh noise plus half of the previous output.
    for (float& s : source) s = last = white(rng) + 0.5f * last;
    // Delays in samples, indexed by r / 2 for the odd rows: row 1 gets 0, row 3 gets 2, row 5 gets
    // 3 and row 7 gets 1. The differences between them give the noise a direction to be found.
    const int delays[4] = {0, 2, 3, 1};
    std::vector<float> rows;
    // Appends in the order process() expects, hop by hop and row by row. The level is final here,
    // since run_rows() applies no gain, unlike run().
    for (std::size_t h = 0; (h + 1) * HOP <= frames; ++h)
        for (int r = 0; r < ROWS; ++r)
            for (int n = 0; n < HOP; ++n) rows.push_back(r % 2 ? 0.1f * source[h * HOP + n + 8 - delays[r / 2]] : 0.0f);
    return rows;
}

std::vector<HopOutput> run_rows(TrackerBlock& tracker, const std::vector<float>& rows) {
    std::vector<HopOutput> out;
    // Walks the buffer in strides of 1024 floats, handing over a view of each hop; an incomplete
    // hop at the end is ignored.
    for (std::size_t at = 0; at + ROWS * HOP <= rows.size(); at += ROWS * HOP)
        out.push_back(tracker.process(std::span<const float>(rows.data() + at, ROWS * HOP)));
    return out;
}

int lit_hops(const std::vector<HopOutput>& hops) {
    int n = 0;
    for (const HopOutput& hop : hops) n += !lit(hop).empty();
    return n;
}

TEST(TrackerGate, SilenceAndStationaryNoiseLockNothingUntilTheGateIsBypassed) {
    for (const bool native : {false, true}) {
        SCOPED_TRACE(host_name(native));
        auto silent = shipped(native);
        ASSERT_TRUE(silent->create());
        // 400 hops are about 1.07 s. Energy must equal zero exactly, which is stricter than lit():
        // a negative value would count as unlit there but fails here.
        for (const HopOutput& hop : run_rows(*silent, std::vector<float>(ROWS * HOP * 400)))
            for (const TrackRecord& t : hop.tracks) ASSERT_EQ(t.energy, 0.0f);

        // 3 s is 144000 frames, or 1125 hops. Both trackers below get this same buffer, so the
        // mask is the only difference between them.
        const auto noise = stationary_noise(3.0);
        auto gated = shipped(native);
        ASSERT_TRUE(gated->create());
        EXPECT_EQ(lit_hops(run_rows(*gated, noise)), 0);
        auto bypassed = shipped(native);
        ASSERT_TRUE(bypassed->create());
        ASSERT_EQ(bypassed->set_bypass_mask(1), 0);
        // Allows at most 124 hops without a track, about 0.33 s, for the tracker to lock on. This
        // also shows that the noise is trackable, so the zero count above comes from the gate and
        // not from an input without a direction.
        EXPECT_GT(lit_hops(run_rows(*bypassed, noise)), 1000) << "of 1125 hops";
    }
}

TEST(TrackerHold, AJumpReachesTheOutputAfterTheHoldWithinOneAnalysisFrame) {
    // The talker at 0 degrees, then at once the one at 30 degrees, from the ring recording.
    const Recording rec = load_fixture("doa_ring");
    Recording jump;
    const Segment& first = rec.segments[0];
    const Segment& second = rec.segments[1];
    // Appends a stretch given in seconds; every frame is four interleaved floats, hence the factor
    // 4 on the offsets.
    const auto copy = [&](double from_s, double to_s) {
        for (auto f = static_cast<std::size_t>(from_s * RATE); f < static_cast<std::size_t>(to_s * RATE); ++f)
            jump.audio.insert(jump.audio.end(), rec.audio.begin() + 4 * f, rec.audio.begin() + 4 * f + 4);
    };
    // Everything up to the end of the first segment is kept. What lies between the two segments is
    // left out, so the second talker starts on the very next frame.
    copy(0.0, first.end_s);
    // Must be taken between the two copies: the frame count at this point is the index of the
    // second talker's first frame.
    const auto jump_frame = jump.audio.size() / 4;
    copy(second.start_s, second.end_s);
    jump.frames = jump.audio.size() / 4;

    // Gives the end, in samples from the start of the audio, of the first hop whose output has a
    // lit track within 5 degrees of the second talker, or -1 if there is none.
    const auto arrival = [&](float hold_s) {
        auto tracker = shipped(false);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns a long.
        EXPECT_TRUE(tracker->create());
        EXPECT_EQ(tracker->set_hold_latency(hold_s), 0);
        const auto hops = run(*tracker, jump);
        // Starts at the hop that contains the jump, so a match on earlier audio cannot be taken
        // for the arrival. The division rounds down: a jump at frame 1000 would start at hop 7,
        // frames 896 to 1023.
        for (std::size_t h = jump_frame / HOP; h < hops.size(); ++h)
            for (const TrackRecord& t : lit(hops[h]))
                if (angle_deg(t, second.directions[0]) <= 5.0) return static_cast<long>((h + 1) * HOP);
        return -1L;
    };
    // The run without a hold measures the tracker's own delay. Subtracting it leaves the time the
    // hold adds, and the -1 of a missed arrival is caught before it can enter the subtraction.
    const long at_once = arrival(0.0f);
    ASSERT_GT(at_once, 0);
    const long held = arrival(0.25f);
    ASSERT_GT(held, 0);
    const long hold_samples = static_cast<long>(0.25 * RATE);
    // The hold is 12000 samples, or 93.75 hops. Arrivals fall on hop ends, so the two limits
    // together admit a difference of 94 to 101 hops.
    EXPECT_GE(held - at_once, hold_samples);
    EXPECT_LE(held - at_once, hold_samples + 8 * HOP) << "one analysis frame is eight hops";
}

// ---- the two builds ----

TEST(TrackerBuilds, WasmAndNativeAgreeAndEqualInputGivesEqualBytes) {
    const Recording rec = load_fixture("doa_halfsphere");
    auto a = shipped(false), b = shipped(false), c = shipped(true);
    for (auto* t : {a.get(), b.get(), c.get()}) ASSERT_TRUE(t->create());
    // Two separate wasm instances get the same input, which shows that output depends on nothing
    // outside the instance; the native one serves the comparison between builds.
    const auto wasm_1 = run(*a, rec), wasm_2 = run(*b, rec), native = run(*c, rec);
    ASSERT_EQ(wasm_1.size(), native.size());
    double worst = 0;
    for (std::size_t h = 0; h < wasm_1.size(); ++h) {
        // The two wasm runs must match byte for byte. Native is held only to a tolerance, as its
        // floating-point rounding may differ, though its track ids must be equal.
        ASSERT_EQ(wasm_1[h].bytes, wasm_2[h].bytes) << "hop " << h;
        for (int t = 0; t < 3; ++t) {
            const TrackRecord &w = wasm_1[h].tracks[t], &n = native[h].tracks[t];
            for (const float d : {w.x - n.x, w.y - n.y, w.z - n.z, w.energy - n.energy})
                worst = std::max(worst, double(std::fabs(d)));
            EXPECT_EQ(w.id, n.id);
        }
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 4; ++k)
                worst = std::max(worst, double(std::fabs(wasm_1[h].directions[i][k] - native[h].directions[i][k])));
    }
    EXPECT_LE(worst, 1e-5);
}

TEST(TrackerInput, NonFiniteSamplesReadAsZero) {
    const Recording rec = load_fixture("doa_two_talkers");
    Recording spoiled = rec, zeroed = rec;
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    // The step of 997 leaves remainder 1 both by 4 and by 3, so successive hits move through all
    // four channels and through NaN and both infinities in turn.
    for (std::size_t i = 1001; i < rec.audio.size(); i += 997) {
        spoiled.audio[i] = values[i % 3];
        zeroed.audio[i] = 0.0f;
    }
    for (const bool native : {false, true}) {
        SCOPED_TRACE(host_name(native));
        auto a = shipped(native), b = shipped(native);
        ASSERT_TRUE(a->create() && b->create());
        const auto x = run(*a, spoiled), y = run(*b, zeroed);
        // Byte equality over the whole run also shows that a bad sample leaves nothing behind in
        // the tracker's state to alter later hops.
        for (std::size_t h = 0; h < x.size(); ++h) ASSERT_EQ(x[h].bytes, y[h].bytes) << "hop " << h;
    }
}

// ---- the setters ----

const std::string RECORDING = TARKEL_DOA_TRACKER_RECORDING;

// Mics as the geometry setter takes them: seven floats each.
std::vector<float> entries(std::initializer_list<std::array<float, 7>> mics) {
    // Flattens mics in order, so field j of mic i is at 7 * i + j: position in 0 to 2, direction
    // in 3 to 5, pattern in 6. The offsets passed to with() below rely on this.
    std::vector<float> out;
    for (const auto& m : mics) out.insert(out.end(), m.begin(), m.end());
    return out;
}

TEST(TrackerSetters, EveryRefusedGeometryKeepsTheOneInForce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> three =
        entries({{0.1f, 0, 0, 0, 0, 1, 0}, {0, 0.1f, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 1, 0}});
    struct Row {
        const char* name;
        std::vector<float> geometry;
        std::vector<std::uint32_t> columns;
        std::uint32_t n, width;
    };
    // Copies the valid geometry and spoils one float: offset 10 is 7 + 3, the direction x of mic
    // 1, and 13 is its pattern.
    const auto with = [&](int at, float value) {
        auto g = three;
        g[at] = value;
        return g;
    };
    const std::vector<float> seventeen(17 * 7, 0.0f);
    for (const Row& row : {
             // Three mics are accepted below, so this is one short of a usable array. In the
             // column row further down, column 4 is refused because a width of 4 allows only 0 to
             // 3.
             Row{"two mics", std::vector<float>(three.begin(), three.begin() + 14), {0, 1}, 2, 4},
             Row{"seventeen mics", seventeen, std::vector<std::uint32_t>(17, 0), 17, 4},
             Row{"no channels", three, {0, 1, 2}, 3, 0},
             Row{"65 channels", three, {0, 1, 2}, 3, 65},
             Row{"a column beyond the width", three, {0, 1, 4}, 3, 4},
             Row{"a NaN position", with(1, nan), {0, 1, 2}, 3, 4},
             Row{"an infinite direction", with(10, std::numeric_limits<float>::infinity()), {0, 1, 2}, 3, 4},
             Row{"pattern 2", with(13, 2.0f), {0, 1, 2}, 3, 4},
             Row{"pattern 0.5", with(6, 0.5f), {0, 1, 2}, 3, 4},
             Row{"a zero direction",
                 [&] {
                     auto g = three;
                     // Mic 2 starts at 14, so 19 is its direction z, its one non-zero component;
                     // clearing it leaves a vector that cannot be scaled to unit length.
                     g[19] = g[20] = 0.0f;
                     return g;
                 }(),
                 {0, 1, 2},
                 3,
                 4},
         }) {
        SCOPED_TRACE(row.name);
        auto tracker = wasm_tracker(RECORDING);
        // The starting setup differs from the defaults in geometry, columns and width, so a
        // refusal that fell back to the defaults would be noticed as well as one that stored part
        // of the bad input.
        ASSERT_EQ(tracker->set_mic_geometry(three, {2, 0, 1}, 3, 6), 0);
        const Recorded before = recorded(*tracker);
        EXPECT_NE(tracker->set_mic_geometry(row.geometry, row.columns, row.n, row.width), 0);
        const Recorded after = recorded(*tracker);
        EXPECT_EQ(after.geometry, before.geometry);
        EXPECT_EQ(after.columns, (std::vector<std::uint32_t>{2, 0, 1}));
        EXPECT_EQ(after.width, 6u);
    }
}

TEST(TrackerSetters, TheAcceptedGeometryNormalisesItsDirections) {
    auto tracker = wasm_tracker(RECORDING);
    const Recorded defaults = recorded(*tracker);
    // Corners of a 48 mm square, half a side being 0.024 m, all facing +z with pattern 1.
    EXPECT_EQ(defaults.geometry, entries({{-0.024f, -0.024f, 0, 0, 0, 1, 1},
                                          {-0.024f, 0.024f, 0, 0, 0, 1, 1},
                                          {0.024f, 0.024f, 0, 0, 0, 1, 1},
                                          {0.024f, -0.024f, 0, 0, 0, 1, 1}}));
    // The same odd rows that run() fills, in the same order; changing one without the other would
    // pair signals with the wrong capsules.
    EXPECT_EQ(defaults.columns, (std::vector<std::uint32_t>{1, 3, 5, 7}));
    EXPECT_EQ(defaults.width, 8u);
    // Directions need not be unit vectors: (0, 0, 5) becomes (0, 0, 1), and (3, 4, 0) of length 5
    // becomes (0.6, 0.8, 0). Column 11 is the last one a width of 12 allows.
    ASSERT_EQ(tracker->set_mic_geometry(entries({{0, 0, 0, 0, 0, 5, 0}, {1, 0, 0, 3, 4, 0, 1}, {0, 1, 0, 0, 0, 1, 0}}),
                                        {0, 1, 11}, 3, 12),
              0);
    EXPECT_EQ(recorded(*tracker).geometry,
              entries({{0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0.6f, 0.8f, 0, 1}, {0, 1, 0, 0, 0, 1, 0}}));
    const auto config = tracker->get_config();
    ASSERT_TRUE(config);
    // The first two values follow the geometry just set, 12 channels and 3 mics; a tracker left at
    // its defaults reports 8 and 4 there.
    EXPECT_EQ(*config, (std::array<std::uint32_t, 6>{12, 3, 128, 512, 1000, 3}));
}

TEST(TrackerSetters, TheGridIsTheHostsSearchPointsAndRefusalsKeepIt) {
    struct Row {
        const char* name;
        std::int32_t code, points;
        const char* grid;
        int expected_points;
    };
    for (const Row& row :
         {Row{"the default half-sphere", 0, 0, "halfsphere", 1000}, Row{"the ring", 1, 0, "ring", 360},
          Row{"a dense ring", 1, 720, "ring", 720}, Row{"a dense half-sphere", 0, 2000, "halfsphere", 2000}}) {
        SCOPED_TRACE(row.name);
        auto tracker = wasm_tracker(RECORDING);
        ASSERT_EQ(tracker->set_search_grid(row.code, row.points), 0);
        // Tried after the accepted call and before create(), so the grid recorded below must still
        // be the accepted one, untouched by a bad code or point count.
        for (const auto& [code, points] : {std::pair{2, 0}, std::pair{-1, 0}, std::pair{0, -1}, std::pair{1, 16385}})
            EXPECT_NE(tracker->set_search_grid(code, points), 0) << code << " " << points;
        ASSERT_TRUE(tracker->create());
        const auto grid = recorded(*tracker).grid;
        ASSERT_EQ(grid.size(), 3u * row.expected_points);
        // The expected points come from the host's own search code and are compared index by
        // index, so order matters as much as position: a point index has to mean the same
        // direction on both sides.
        const auto points = tarkel::doa::search_points(row.grid, row.expected_points);
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(grid[3 * i + k], points[i][k], 1e-6) << "point " << i;
    }
}

TEST(TrackerSetters, SpeedRateAndHoldRefuseWhatTheyCannotUse) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto tracker = wasm_tracker(RECORDING);
    // The speed must be finite and above zero. It is set before create(), while the rate, the hold
    // and the mask are set on a running tracker.
    for (const float speed : {0.0f, -343.0f, nan, inf}) EXPECT_NE(tracker->set_sound_speed(speed), 0) << speed;
    EXPECT_EQ(tracker->set_sound_speed(340.0f), 0);
    ASSERT_TRUE(tracker->create());
    for (const float rate : {nan, inf}) EXPECT_NE(tracker->set_tracked_source_rate(rate), 0) << rate;
    for (const float rate : {0.0f, 0.5f, 2.0f}) EXPECT_EQ(tracker->set_tracked_source_rate(rate), 0) << rate;
    // Zero is accepted and means no hold; negative and non-finite times are refused.
    for (const float hold : {-0.5f, nan, inf}) EXPECT_NE(tracker->set_hold_latency(hold), 0) << hold;
    for (const float hold : {0.0f, 1.0f}) EXPECT_EQ(tracker->set_hold_latency(hold), 0) << hold;
    EXPECT_EQ(tracker->set_bypass_mask(3), 0);
    tracker->process(std::vector<float>(ROWS * HOP));  // still runs after every refusal
}

TEST(TrackerSetters, ModelNamesAndCreation) {
    for (const bool native : {false, true}) {
        SCOPED_TRACE(host_name(native));
        auto tracker = shipped(native);
        for (const char* name : {"mini", "heavy"}) EXPECT_TRUE(tracker->model_loads(name)) << name;
        // Names must match exactly: a capital, a file suffix or a trailing space is enough for a
        // refusal.
        for (const char* name : {"Mini", "", "mini.bin", "heavy "}) EXPECT_FALSE(tracker->model_loads(name)) << name;
        EXPECT_FALSE(tracker->create("light"));
    }
    auto recording = wasm_tracker(RECORDING);
    ASSERT_TRUE(recording->create("heavy"));
    EXPECT_EQ(recorded(*recording).model, "heavy");
    // Uses a module whose creation fails, to check that the failure reaches the caller as false.
    EXPECT_FALSE(wasm_tracker(TARKEL_DOA_TRACKER_CREATE_FAILS)->create());
    const auto config = wasm_tracker(TARKEL_WASM_KITS)->get_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, (std::array<std::uint32_t, 6>{8, 4, 128, 512, 1000, 3}));
}

TEST(TrackerAllocator, ZeroFilledAlignedAreasAndZeroWhenMemoryRunsOut) {
    auto tracker = wasm_tracker(TARKEL_WASM_KITS);
    // Sizes from a single byte to 100000, so alignment and zero fill are checked for requests that
    // are not round numbers as well as for 4096.
    for (const std::uint32_t size : {1u, 24u, 4096u, 100000u}) {
        SCOPED_TRACE(size);
        const Allocation a = allocate_and_free(*tracker, size);
        EXPECT_NE(a.address, 0u);
        EXPECT_TRUE(a.aligned);
        EXPECT_TRUE(a.zeroed);
    }
    // 16 bytes short of 4 GiB, the whole address space of a 32-bit module, so it cannot fit beside
    // the module's own data and the allocator has to report failure with 0.
    EXPECT_EQ(allocate_and_free(*tracker, 0xFFFFFFF0u).address, 0u) << "freeing its 0 is harmless too";
}

}  // namespace
}  // namespace kit_test
