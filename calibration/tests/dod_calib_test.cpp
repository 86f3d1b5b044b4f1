/*
 * Pins down the calibration record held in memory: its derived values, its packed channel word,
 * and the wording and order of the refusals from check(). Cases mostly start from one small valid
 * record and change it, so the outcome can be traced to that change. The large table depends on
 * check() stopping at the first broken rule in a fixed order, so moving a rule changes which
 * message a row with several faults gets. A refused record must also come out of check() exactly
 * as it went in.
 */
#include "calibration/dod_calib.h"
#include "calibration/tests/calibration_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarkel::calibration {
namespace {

// The check rows use this for its length: with 33 bins, ramp(32) is one value short and ramp(34)
// one too many.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * 0.25f - 1.0f;
    return v;
}

/// Two capsules, block_size 32 (F = 33): the smallest record that passes every check.
Calibration minimal() {
    const auto values = calibration::testing::ramp_fill(0.25f, -1.0f);
    return calibration::testing::minimal_calibration("desk", {1, 0}, 16000, values, values, values);
}

TEST(CalibrationRecord, DerivedValues) {
    Calibration cal = minimal();
    EXPECT_EQ(cal.nb_bins(), 33);
    // The bin count is block_size + 1, worked out at each call, so changing the field on a built
    // record is enough to move it from 33 to 513.
    cal.block_size = 512;
    EXPECT_EQ(cal.nb_bins(), 513);
    EXPECT_EQ(cal.nb_channels(), 2);
    // An empty channel list counts as zero here without an error; refusing it is left to check().
    cal.channels.clear();
    EXPECT_EQ(cal.nb_channels(), 0);

    struct Row {
        const char* name;
        std::vector<std::string> keys;
        bool gate;
        std::uint32_t bits;
    };
    // Six tuning keys and the gate array own one bit each, so all seven together give 1 + 2 + ...
    // + 64 = 127. The gate array is 32, speech_band_db is 64, and stat_nr with gain_db makes 16 +
    // 2 = 18.
    const std::vector<Row> rows{
        {"nothing", {}, false, 0},
        {"all", {"talker_level_db", "stat_nr", "dyn_post", "speech_floor_db", "gain_db", "speech_band_db"}, true, 127},
        {"gate alone", {}, true, 32},
        {"speech band alone", {"speech_band_db"}, false, 64},
        {"stat_nr and gain_db", {"stat_nr", "gain_db"}, false, 18},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Calibration c = minimal();
        for (const auto& key : row.keys) c.tuning[key] = 0.0;  // the value never matters
        if (row.gate) c.gate_thresholds = FloatArray{1, 2, 3, 4};
        EXPECT_EQ(c.tuning_present(), row.bits);
    }
}

TEST(CalibrationRecord, ChannelMapWords) {
    EXPECT_EQ(channel_map({}), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(channel_map({0}), 0xFFFFFFFFFFFFFFF0ull);
    // Each capsule takes four bits, capsule 0 lowest, and unused places stay F. So {2, 0, 5} reads
    // from the right as 2, 0, 5 and gives ...F502.
    EXPECT_EQ(channel_map({2, 0, 5}), 0xFFFFFFFFFFFFF502ull);
    EXPECT_EQ(channel_map({0, 1, 2, 3, 4, 5, 6, 7}), 0xFFFFFFFF76543210ull);
    // A 64-bit word has room for 16 four-bit entries, so the seventeenth is dropped. It differs
    // from the others so that it would show if it leaked in.
    std::vector<std::int64_t> seventeen(17, 3);
    seventeen[16] = 9;
    EXPECT_EQ(channel_map(seventeen), channel_map(std::vector<std::int64_t>(16, 3)));
}

TEST(CalibrationRecord, FreshRecordsShareNoTuningMap) {
    Calibration a;
    Calibration b;
    a.tuning["gain_db"] = 1.0;
    EXPECT_TRUE(b.tuning.empty());
    Wind wind{.lf_ref_db = -30.0};
    EXPECT_EQ(wind.gain, 0.0);
    EXPECT_FALSE(wind.lf_ref_db_per_channel || wind.gain_per_channel);
}

TEST(CalibrationCheck, MutationTable) {
    struct Row {
        const char* name;
        std::function<void(Calibration&)> mutate;
        const char* message;  // nullptr: passes
    };
    // With F = 33 and two capsules, w needs 33 * 2 * 2 = 132 floats (real and imaginary parts) and
    // phi_prior 33 * 2 * 2 * 2 = 264; eight capsules raise w to 528. The huge block is a power of
    // two, so it passes the framing rule and reaches the size rule, where (2^62 + 1) * 4 = 2^64 +
    // 4 would wrap to 4 in 64 bits.
    const std::vector<Row> rows{
        {"minimal record", [](Calibration&) {}, nullptr},
        {"no capsules", [](Calibration& c) { c.channels.clear(); }, "0 capsules: 1 to 8 supported"},
        {"eight capsules pass step 1", [](Calibration& c) { c.channels.assign(8, 0); }, "w: 132 values, expected 528"},
        {"nine capsules", [](Calibration& c) { c.channels.assign(9, 0); }, "9 capsules: 1 to 8 supported"},
        {"take channel 14",
         [](Calibration& c) {
             // 14 is the highest take channel accepted: 15 would fill its four bits in channel_map
             // with F, the mark of an unused place.
             c.channels = {14, 0};
         },
         nullptr},
        {"take channel 15",
         [](Calibration& c) {
             c.channels = {0, 1, 15};
         },
         "bad take channel in [0, 1, 15]"},
        {"take channel -1",
         [](Calibration& c) {
             c.channels = {-1, 0};
         },
         "bad take channel in [-1, 0]"},
        {"reference M-1", [](Calibration& c) { c.ref_channel = 1; }, nullptr},
        {"reference M", [](Calibration& c) { c.ref_channel = 2; }, "reference capsule 2 out of range"},
        {"omni M", [](Calibration& c) { c.omni_channel = 2; }, "omni capsule 2 out of range"},
        {"omni -1", [](Calibration& c) { c.omni_channel = -1; }, "omni capsule -1 out of range"},
        {"block 16", [](Calibration& c) { c.block_size = 16; }, "unsupported framing: block_size 16, 16000 Hz"},
        {"block 48", [](Calibration& c) { c.block_size = 48; }, "unsupported framing: block_size 48, 16000 Hz"},
        {"block 0", [](Calibration& c) { c.block_size = 0; }, "unsupported framing: block_size 0, 16000 Hz"},
        {"rate 0", [](Calibration& c) { c.sample_rate = 0; }, "unsupported framing: block_size 32, 0 Hz"},
        {"rate 1", [](Calibration& c) { c.sample_rate = 1; }, nullptr},
        {"huge block: sizes compared without wrapping", [](Calibration& c) { c.block_size = std::int64_t{1} << 62; },
         "w: 132 values, expected 18446744073709551620"},
        {"phi_prior short", [](Calibration& c) { c.phi_prior = ramp(200); }, "phi_prior: 200 values, expected 264"},
        {"phi_prior right", [](Calibration& c) { c.phi_prior = ramp(264); }, nullptr},
        {"eq short", [](Calibration& c) { c.eq = ramp(32); }, "eq: 32 values, expected 33"},
        {"kappa long", [](Calibration& c) { c.kappa = ramp(34); }, "kappa: 34 values, expected 33"},
        {"gates three",
         [](Calibration& c) {
             c.gate_thresholds = FloatArray{1, 2, 3};
         },
         "gate_thresholds: 3 values, expected 4"},
        {"size before presence",
         [](Calibration& c) {
             // Both rules are broken here. The sizes of the arrays present are judged before a
             // missing one is reported, so d is named and not w.
             c.w.reset();
             c.d = ramp(5);
         },
         "d: 5 values, expected 132"},
        {"lacks w",
         [](Calibration& c) {
             // With both required arrays gone, w is the one reported.
             c.w.reset();
             c.nb.reset();
         },
         "calibration lacks w"},
        {"lacks nb", [](Calibration& c) { c.nb.reset(); }, "calibration lacks nb"},
        {"speech band key", [](Calibration& c) { c.tuning["speech_band_db"] = 3; }, nullptr},
        {"unknown keys sorted",
         [](Calibration& c) {
             c.tuning["zeta"] = 1;
             c.tuning["alpha"] = 2;
             // A known key set beside the unknown ones must stay out of the list.
             c.tuning["gain_db"] = 0;
         },
         "unknown tuning values ['alpha', 'zeta']"},
        {"unknown keys in their quoted form",
         [](Calibration& c) {
             // A key holding an apostrophe is printed in double quotes, and a tab as a backslash
             // escape, so odd keys stay readable on one line.
             c.tuning["it's"] = 1;
             c.tuning["tab\there"] = 2;
         },
         "unknown tuning values [\"it's\", 'tab\\there']"},
        {"wind without arrays", [](Calibration& c) { c.wind = Wind{.lf_ref_db = -20}; }, nullptr},
        {"wind gains short", [](Calibration& c) { c.wind = Wind{.lf_ref_db = -20, .gain_per_channel = FloatArray{1}}; },
         "wind.gain_per_channel: 1 values, expected 2"},
        {"wind refs long",
         [](Calibration& c) {
             c.wind = Wind{.lf_ref_db = -20, .lf_ref_db_per_channel = FloatArray{1, 2, 3}};
         },
         "wind.lf_ref_db_per_channel: 3 values, expected 2"},
        {"empty front", [](Calibration& c) { c.front = Front{.omni_channel = 0, .sign = FloatArray{}}; }, nullptr},
        {"front omni M", [](Calibration& c) { c.front = Front{.omni_channel = 2, .sign = FloatArray{}}; },
         "bad front gate"},
        {"front without omni", [](Calibration& c) { c.front = Front{.sign = FloatArray{}}; }, "bad front gate"},
        {"nine gradients",
         [](Calibration& c) {
             // The sign array matches the nine gradients and each index is valid, which leaves the
             // number of gradients as the reason for refusal.
             c.front = Front{0, std::vector<std::int64_t>(9, 1), ramp(9), {}};
         },
         "bad front gate"},
        {"gradient M",
         [](Calibration& c) {
             c.front = Front{0, {1, 2}, ramp(2), {}};
         },
         "bad front gate"},
        {"sign three for two",
         [](Calibration& c) {
             c.front = Front{0, {1, 0}, ramp(3), {}};
         },
         "front gate: sign/lobe need 2 values"},
        {"lobe one for two",
         [](Calibration& c) {
             c.front = Front{0, {1, 0}, ramp(2), ramp(1)};
         },
         "front gate: sign/lobe need 2 values"},
        {"front without sign",
         [](Calibration& c) {
             // An absent sign is treated as a wrong count, while the absent lobe is accepted, as
             // in the three-sign row where just sign is off.
             c.front = Front{0, {1}, std::nullopt, {}};
         },
         "front gate: sign/lobe need 1 values"},
        {"first failure wins",
         [](Calibration& c) {
             c.ref_channel = 5;
             c.block_size = 3;
         },
         "reference capsule 5 out of range"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Calibration cal = minimal();
        row.mutate(cal);
        // Copied after the change, so the comparison at the end covers what check() did and not
        // the mutation.
        const Calibration before = cal;
        if (!row.message) {
            EXPECT_NO_THROW(cal.check());
            continue;
        }
        try {
            cal.check();
            // Records a failure without throwing, so the comparison below still runs when check()
            // wrongly accepts the record.
            ADD_FAILURE() << "expected: " << row.message;
        } catch (const DodError& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
        EXPECT_EQ(cal, before);
    }
}

}  // namespace
}  // namespace tarkel::calibration
