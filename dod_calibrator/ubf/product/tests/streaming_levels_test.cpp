/*
 * Tests how product_config builds a UBFConfig: the stream_live preset is the base, the entries of
 * the named noise-reduction level go over it, and the caller's own overrides go over both. Levels
 * are checked against the bare preset and the default config, and wrong names and types must be
 * refused with an exact message. The shared tables must stay as they are when a caller edits its
 * result.
 */
#include "dod_calibrator/ubf/product/streaming_levels.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarkel::ubf {
namespace {

using tarkel::testing::message_of;

TEST(ProductConfig, LevelsOverTheStreamingPreset) {
    const UBFConfig defaults;
    const UBFConfig live = make_config(preset("stream_live"));
    // The preset must have its gate on; otherwise the checks that Off and Light clear it would
    // pass without the level doing anything.
    ASSERT_TRUE(live.front_gate_db.has_value() && live.gate);
    // make is called in the loop, under the trace of its case. Some checks hold references to
    // defaults and live, which outlive the table.
    struct Case {
        std::string name;
        std::function<UBFConfig()> make;
        std::function<void(const UBFConfig&)> check;
    };
    const std::vector<Case> cases = {
        {"no level is Normal", [] { return product_config(); },
         [&](const UBFConfig& c) {
             EXPECT_EQ(c.post_speech_floor_db, -3.0);
             EXPECT_TRUE(c.speech_floor_from_cal && c.stat_nr_from_cal && c.dyn_from_cal);
             EXPECT_EQ(c.dyn_post, 0.7);
             EXPECT_EQ(c.front_gate_db, live.front_gate_db) << "the rest is stream_live";
             EXPECT_EQ(c.live_wpe_trust_dr, live.live_wpe_trust_dr);
             EXPECT_EQ(c, product_config("Normal"));
         }},
        {"Off", [] { return product_config("Off"); },
         [&](const UBFConfig& c) {
             EXPECT_FALSE(c.front_gate_db.has_value());
             EXPECT_FALSE(c.gate);
             EXPECT_FALSE(c.front_mask_output);
             EXPECT_EQ(c.dyn_post, 0.0);
             EXPECT_EQ(c.post_speech_floor_db, defaults.post_speech_floor_db);
         }},
        {"Light", [] { return product_config("Light"); },
         [&](const UBFConfig& c) {
             // Light has half of Normal's dyn_post, 0.35 against 0.7. Of Normal's three switches
             // that end in from_cal one must be on here, and the other two must equal the
             // defaults.
             EXPECT_EQ(c.dyn_post, 0.35);
             EXPECT_FALSE(c.gate);
             EXPECT_TRUE(c.speech_floor_from_cal);
             EXPECT_EQ(c.stat_nr_from_cal, defaults.stat_nr_from_cal);
             EXPECT_EQ(c.dyn_from_cal, defaults.dyn_from_cal);
             EXPECT_EQ(c.front_mask_output, defaults.front_mask_output);
         }},
        {"Strong", [] { return product_config("Strong"); },
         [&](const UBFConfig& c) {
             EXPECT_EQ(c.calib_stat_nr, 0.5);
             EXPECT_EQ(c.dyn_post, 1.2);
             EXPECT_TRUE(c.stat_nr_from_cal);
             EXPECT_EQ(c.dyn_from_cal, defaults.dyn_from_cal);
             EXPECT_TRUE(c.gate) << "from stream_live";
         }},
        {"Light with the gate named",
         [] {
             // Light by itself clears the gate, so finding it set shows that overrides are applied
             // after the level.
             PresetRecord over;
             over.set("gate", true);
             return product_config("Light", over);
         },
         [](const UBFConfig& c) { EXPECT_TRUE(c.gate); }},
        {"Strong with calib_stat_nr named",
         [] {
             // Strong brings its own calib_stat_nr of 0.5, and the 0.2 given here must win over
             // it.
             PresetRecord over;
             over.set("calib_stat_nr", 0.2);
             over.set("agc_speed_s", 9.5);
             over.set("live_wpe_auto", PairOfReals{1.0, 2.0});
             return product_config("Strong", over);
         },
         [](const UBFConfig& c) {
             EXPECT_EQ(c.calib_stat_nr, 0.2);
             EXPECT_EQ(c.agc_speed_s, 9.5);
             EXPECT_EQ(c.live_wpe_auto, (PairOfReals{1.0, 2.0})) << "a pair is replaced whole";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(c.make());
    }
    // Level names match by exact case. An empty name is an error and not a request for Normal,
    // although leaving the argument out means Normal.
    for (const char* bad : {"normal", "NORMAL", ""})
        EXPECT_EQ(message_of<UbfError>([&] { (void)product_config(bad); }),
                  "unknown noise-reduction level '" + std::string(bad) + "'");
    PresetRecord typo;
    // Overrides are checked by name and by type, so a misspelt field is an error and not a setting
    // silently lost.
    typo.set("nfftt", 1);
    EXPECT_EQ(message_of<UbfError>([&] { (void)product_config("Normal", typo); }), "UBFConfig has no field 'nfftt'");
    PresetRecord mistyped;
    mistyped.set("hop", "fast");
    EXPECT_EQ(message_of<UbfError>([&] { (void)product_config("Normal", mistyped); }),
              "UBFConfig field 'hop' takes an integer, not text");
}

TEST(ProductConfig, LevelsInOrderAndResultsOwnedByTheCaller) {
    std::vector<std::string> names;
    for (const auto& [name, entries] : NOISE_LEVELS().items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Off", "Light", "Normal", "Strong"}));
    UBFConfig first = product_config();
    const UBFConfig second = product_config();
    // Editing one result must not reach another result or the tables behind it: second, a fresh
    // config and both stored entries still hold 0.7.
    first.dyn_post = 5.0;
    first.gate = false;
    EXPECT_EQ(second.dyn_post, 0.7);
    EXPECT_EQ(product_config(), second);
    EXPECT_EQ(*NOISE_LEVELS().find("Normal")->find("dyn_post"), ConfigValue(0.7));
    EXPECT_EQ(*PRESETS().find("stream_live")->find("dyn_post"), ConfigValue(0.7));
}

}  // namespace
}  // namespace tarkel::ubf
