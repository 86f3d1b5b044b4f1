/*
 * Pins the enhancer's named presets: which exist, what each holds, and how a record becomes a
 * UBFConfig. A PresetRecord keeps its entries in order, so many checks compare keys, values and
 * positions together. Records come from preset() as copies, may be changed with set or lay_over,
 * and then go to make_config, which refuses keys the configuration does not have. A change to a
 * tuned value must be made here as well as in the table, which keeps it from happening unnoticed.
 */
#include "dod_calibrator/ubf/product/presets.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

namespace tarkel::ubf {
namespace {

using tarkel::testing::message_of;

// Returns the keys in stored order, so a comparison with a list also checks the positions.
std::vector<std::string> keys_of(const PresetRecord& record) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    return keys;
}

// The record without `key`, to compare two presets that should differ in that key alone.
PresetRecord without(PresetRecord record, std::string_view key) {
    record.erase(key);
    return record;
}

// Lists the presets in two orders: preset_names() gives them alphabetically, while PRESETS() keeps
// the order of the table, starting with "full".
TEST(Presets, NamesAndSizes) {
    EXPECT_EQ(preset_names(),
              (std::vector<std::string>{"ai25", "ai50", "blind", "dynamic", "full", "linear", "stream_live"}));
    std::vector<std::pair<std::string, std::size_t>> sizes;
    for (const auto& [name, record] : PRESETS().items()) sizes.emplace_back(name, record.size());
    EXPECT_EQ(sizes, (std::vector<std::pair<std::string, std::size_t>>{{"full", 13},
                                                                       {"linear", 13},
                                                                       {"ai25", 13},
                                                                       {"ai50", 13},
                                                                       {"blind", 14},
                                                                       {"dynamic", 23},
                                                                       {"stream_live", 66}}));
    // BASE is a record of its own and not an entry of PRESETS(), so asking for it by name is
    // refused like any unknown preset.
    EXPECT_EQ(BASE().size(), 12u);
    EXPECT_EQ(message_of<UbfError>([] { (void)preset("BASE"); }), "unknown enhancer preset 'BASE'");
    EXPECT_EQ(message_of<UbfError>([] { (void)preset("bogus"); }), "unknown enhancer preset 'bogus'");
    // Names are matched with their exact case.
    EXPECT_EQ(message_of<UbfError>([] { (void)preset("Full"); }), "unknown enhancer preset 'Full'");
}

// Describes the offline presets by their distance from "full", so a new entry in "full" that is
// not shared by its variants fails here.
TEST(Presets, TheOfflinePresetsDifferWhereTheyShould) {
    const PresetRecord full = preset("full");
    EXPECT_EQ(keys_of(full),
              (std::vector<std::string>{"use_calib", "beamformer", "mode", "post", "calib_stat_nr", "calib_nr_floor_db",
                                        "dereverb", "ltass_eq", "ref_eq", "wind_fallback", "agc", "agc_static", "ai"}));
    for (const auto& [name, ai] :
         std::vector<std::pair<std::string, double>>{{"full", 0.0}, {"ai25", 0.25}, {"ai50", 0.5}}) {
        EXPECT_EQ(*preset(name).find("ai"), ConfigValue(ai)) << name;
        // Comparing items() checks order as well as values: once "ai" is gone, the records must
        // agree entry by entry.
        EXPECT_TRUE(without(preset(name), "ai").items() == without(full, "ai").items()) << name;
    }
    PresetRecord linear = full;
    // set replaces the value of an existing key where it stands, so "linear" must have ref_eq in
    // the same position as "full".
    linear.set("ref_eq", false);
    EXPECT_TRUE(preset("linear").items() == linear.items());
    PresetRecord blind = full;
    // "full" has no calib_blind, so set appends it; that is why "blind" has 14 entries where
    // "full" has 13, and the key must be the last one.
    blind.set("calib_blind", true);
    EXPECT_TRUE(preset("blind").items() == blind.items());
    for (const auto& [name, record] : PRESETS().items()) {
        const bool live = name == "stream_live";
        // Runs over the whole table, "dynamic" included: stream_live alone turns calib_stat_nr
        // down to 0.0 and agc_static off.
        EXPECT_EQ(*record.find("calib_stat_nr"), ConfigValue(live ? 0.0 : 1.0)) << name;
        EXPECT_EQ(*record.find("agc_static"), ConfigValue(!live)) << name;
    }
    const PresetRecord dynamic = preset("dynamic");
    // stream_live has 0.7 here and 7.0 for gate_margin_db below. Were its settings ever applied to
    // the shared entries of "dynamic", these two values would show it.
    EXPECT_EQ(*dynamic.find("dyn_post"), ConfigValue(1.8)) << "the streaming steps leave dynamic alone";
    EXPECT_EQ(*dynamic.find("gate_margin_db"), ConfigValue(3.0));
    EXPECT_EQ(*dynamic.find("lowpass_hz"), ConfigValue(11000)) << "kept as the integer it was given as";
}

// Spells out the whole streaming preset, so each change to a key, value or position has to be made
// on purpose in both places.
TEST(Presets, StreamLiveIsTheTableOfSixtySixEntries) {
    using P = PairOfReals;
    // The first 13 rows have the keys of "full" in the same order, and the streaming entries
    // follow. Integers and reals are written as the preset gives them (-12 against 7.0), since a
    // value's kind is part of it. A PairOfReals is one value holding two numbers.
    const std::vector<PresetRecord::Item> want = {{"use_calib", true},
                                                  {"beamformer", "mvdr"},
                                                  {"mode", "offline"},
                                                  {"post", false},
                                                  {"calib_stat_nr", 0.0},
                                                  {"calib_nr_floor_db", -12},
                                                  {"dereverb", true},
                                                  {"ltass_eq", false},
                                                  {"ref_eq", true},
                                                  {"wind_fallback", true},
                                                  {"agc", true},
                                                  {"agc_static", false},
                                                  {"ai", 0.0},
                                                  {"lowpass_hz", 11000},
                                                  {"dyn_post", 0.7},
                                                  {"dyn_floor_db", -20},
                                                  {"gate", true},
                                                  {"gate_floor_db", -30},
                                                  {"gate_margin_db", 7.0},
                                                  {"gate_attack_tc_ms", 5},
                                                  {"gate_release_tc_ms", 200},
                                                  {"gate_bands", 4},
                                                  {"gate_votes", 2},
                                                  {"ref_eq_max_boost_db", 2.0},
                                                  {"live_noise", true},
                                                  {"live_kappa", true},
                                                  {"live_gate", false},
                                                  {"live_agc", true},
                                                  {"stream_wpe", false},
                                                  {"wind_live_ref", true},
                                                  {"live_wpe", true},
                                                  {"live_nulls", true},
                                                  {"live_steer", true},
                                                  {"stream_front_mask", true},
                                                  {"front_mask_auto", true},
                                                  {"front_mask_min_lobe", 0.25},
                                                  {"live_wpe_auto", P{-6.0, 0.0}},
                                                  {"live_wpe_init", 1.0},
                                                  {"noise_guard", true},
                                                  {"live_nulls_prior", 0.0},
                                                  {"front_mask_smooth_s", 0.15},
                                                  {"front_mask_auto_lo", 0.6},
                                                  {"front_mask_auto_hi", 0.9},
                                                  {"front_gate_db", -18.0},
                                                  {"front_gate_attack_s", 0.25},
                                                  {"front_gate_release_s", 0.08},
                                                  {"front_gate_lo", 0.6},
                                                  {"front_gate_hi", 0.9},
                                                  {"live_agc_free_s", 0.2},
                                                  {"lf_burst", true},
                                                  {"gate_close_ms", 300.0},
                                                  {"gate_open_ms", 10.0},
                                                  {"level_free", true},
                                                  {"agc_max_gain_db", 60.0},
                                                  {"abm", true},
                                                  {"abm_tc_s", 0.2},
                                                  {"abm_front", 0.5},
                                                  {"live_steer_max_dev", 0.2},
                                                  {"gate_soft_db", 2.0},
                                                  {"pause_front_max", 0.2},
                                                  {"front_mask_up_s", 0.02},
                                                  {"front_mask_up_snr_db", 10.0},
                                                  {"live_wpe_trust_dr", P{0.5, 1.5}},
                                                  {"live_wpe_trust_max", true},
                                                  {"live_agc_start_db", 15.0},
                                                  {"live_agc_start_peak", true}};
    const PresetRecord live = preset("stream_live");
    // Asserted, not just expected: with a shorter record the loop below would index past its end.
    ASSERT_EQ(live.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Keys are compared by row and values are reported by key, so a row inserted in the middle
        // shows first as a shift of the keys after it.
        EXPECT_EQ(live.items()[i].first, want[i].first) << "row " << i;
        EXPECT_TRUE(live.items()[i].second == want[i].second) << want[i].first;
    }
}

// Guards against a preset naming a field that UBFConfig lacks, and against a value being lost or
// altered on the way into the configuration.
TEST(Presets, EveryPresetBuildsItsConfiguration) {
    for (const std::string& name : preset_names()) {
        const PresetRecord record = preset(name);
        const UBFConfig cfg = make_config(record);
        for (const auto& [key, value] : record.items()) {
            const ConfigValue got = cfg.get(key);
            // Integer entries of real fields arrive as the same reals.
            const bool widened = value.kind() == ConfigValue::Kind::INTEGER && got.kind() == ConfigValue::Kind::REAL;
            // For example, the integer 11000 of lowpass_hz comes back as the real 11000.0 and is
            // compared as a number. In all other cases both kind and value must be equal.
            EXPECT_TRUE(widened ? got.real() == static_cast<double>(value.integer()) : got == value)
                << name << " " << key;
        }
    }
    // Writing 11000 or 11000.0 in a record must make no difference to the finished configuration,
    // although the two records themselves hold different kinds.
    const UBFConfig dynamic = make_config(preset("dynamic"));
    EXPECT_EQ(dynamic.lowpass_hz, 11000.0);
    PresetRecord real = preset("dynamic");
    real.set("lowpass_hz", 11000.0);
    EXPECT_EQ(make_config(real), dynamic);
}

// preset() must hand out independent copies: were it to share the table's record, one caller's
// changes would reach every later caller.
TEST(Presets, ReadersGetCopies) {
    PresetRecord mine = preset("stream_live");
    // Mixes two existing keys with one that stream_live does not have, to cover both ways lay_over
    // can treat an entry.
    lay_over(mine, {{"agc", false}, {"drop_odd_channels", false}, {"dyn_post", 9.0}});
    EXPECT_EQ(keys_of(mine).back(), "drop_odd_channels") << "a new key comes last";
    EXPECT_EQ(keys_of(mine)[10], "agc") << "an existing key keeps its place";
    // Fetched after the changes to mine, so any leak into the table would show as 67 entries or
    // agc being false.
    const PresetRecord next = preset("stream_live");
    EXPECT_EQ(next.size(), 66u);
    EXPECT_EQ(*next.find("agc"), ConfigValue(true));
    // Looks at the table directly, besides the copy taken from it.
    EXPECT_EQ(*PRESETS().find("stream_live")->find("dyn_post"), ConfigValue(0.7));
    // Two separate builds must compare equal; otherwise the inequality on the next line would
    // prove nothing.
    EXPECT_EQ(make_config(preset("stream_live")), make_config(preset("stream_live")));
    EXPECT_NE(make_config(mine), make_config(next));
    PresetRecord bad = preset("full");
    // lay_over accepts any key without checking it, so a misspelt one is found only when
    // make_config looks for the field.
    lay_over(bad, {{"nfftt", 1}});
    EXPECT_EQ(message_of<UbfError>([&] { (void)make_config(bad); }), "UBFConfig has no field 'nfftt'");
}

}  // namespace
}  // namespace tarkel::ubf
