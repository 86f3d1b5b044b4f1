/*
 * Holds named sets of configuration entries and turns them into a UBFConfig. BASE is the common
 * start; build_presets copies it for each preset and lays the differences over the copy, with
 * "stream_live" starting from "dynamic" instead. Both tables are built once, on first use, and are
 * constant afterwards. A caller takes a copy by name from preset, may change it with lay_over, and
 * passes it to make_config.
 */
#include "dod_calibrator/ubf/product/presets.h"

#include "foundation/text.h"

#include <algorithm>

namespace tarkel::ubf {
namespace {

using Presets = foundation::OrderedMap<std::string, PresetRecord>;

// Works on a copy, so the start record, often the shared BASE, stays unchanged. Entries it does
// not mention are inherited.
PresetRecord with(const PresetRecord& start, std::initializer_list<PresetRecord::Item> entries) {
    PresetRecord record = start;
    lay_over(record, entries);
    return record;
}

Presets build_presets() {
    const PresetRecord& base = BASE();
    Presets presets;
    // BASE has no "ai" entry, so a preset built straight from it sets one itself; "stream_live"
    // inherits 0.0 from "dynamic".
    presets.set("full", with(base, {{"ai", 0.0}}));
    presets.set("linear", with(base, {{"ai", 0.0}, {"ref_eq", false}}));
    presets.set("ai25", with(base, {{"ai", 0.25}}));
    presets.set("ai50", with(base, {{"ai", 0.5}}));
    presets.set("blind", with(base, {{"ai", 0.0}, {"calib_blind", true}}));
    // Must be set before "stream_live", which looks it up in this same map and dereferences the
    // result without a test. A change here also reaches "stream_live" for any key not set again
    // there.
    presets.set("dynamic", with(base, {{"ai", 0.0},
                                       {"lowpass_hz", 11000},
                                       {"dyn_post", 1.8},
                                       {"dyn_floor_db", -20},
                                       {"gate", true},
                                       {"gate_floor_db", -30},
                                       {"gate_margin_db", 3.0},
                                       {"gate_attack_tc_ms", 5},
                                       {"gate_release_tc_ms", 200},
                                       {"gate_bands", 4},
                                       {"gate_votes", 2}}));

    // The streaming configuration grew from "dynamic" in steps; each later step refines what the
    // earlier ones set, so the steps are kept as they were taken.
    presets.set("stream_live", with(*presets.find("dynamic"), {{"ref_eq", true},
                                                               {"ref_eq_max_boost_db", 2.0},
                                                               {"live_noise", true},
                                                               {"live_kappa", true},
                                                               {"live_gate", false},
                                                               {"live_agc", true},
                                                               {"agc_static", false},
                                                               {"stream_wpe", false},
                                                               {"wind_live_ref", true},
                                                               {"live_wpe", true},
                                                               {"live_nulls", true},
                                                               {"live_steer", true},
                                                               {"stream_front_mask", true},
                                                               {"front_mask_auto", true},
                                                               {"front_mask_min_lobe", 0.25},
                                                               {"dyn_post", 1.0}}));
    // A reference to the stored record, so the steps below change the preset in place. It is taken
    // after the last presets.set, and new presets belong above it so that no insertion happens
    // while it is in use.
    PresetRecord& live = *presets.find("stream_live");
    // For a repeated key the last value wins: "dyn_post" is 1.8 in "dynamic", 1.0 in the first
    // "stream_live" step and 0.7 after this one. Likewise "calib_stat_nr" goes from BASE's 1.0 to
    // 0.0.
    lay_over(live, {{"live_wpe", true},
                    {"live_wpe_auto", PairOfReals{-6.0, 0.0}},
                    {"live_wpe_init", 1.0},
                    {"calib_stat_nr", 0.0},
                    {"gate", true},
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
                    {"dyn_post", 0.7}});
    lay_over(live, {{"lf_burst", true}});
    lay_over(live, {{"gate_close_ms", 300.0}, {"gate_open_ms", 10.0}});
    lay_over(live, {{"level_free", true}, {"agc_max_gain_db", 60.0}});
    lay_over(live, {{"abm", true}, {"abm_tc_s", 0.2}, {"abm_front", 0.5}});
    lay_over(live, {{"live_steer_max_dev", 0.2}});
    // Replaces the "gate_margin_db" of 3.0 inherited from "dynamic", so the order of these steps
    // decides the final value.
    lay_over(live, {{"gate_soft_db", 2.0}, {"gate_margin_db", 7.0}});
    lay_over(live, {{"pause_front_max", 0.2}});
    lay_over(live, {{"front_mask_up_s", 0.02}, {"front_mask_up_snr_db", 10.0}});
    lay_over(live, {{"live_wpe_trust_dr", PairOfReals{0.5, 1.5}}, {"live_wpe_trust_max", true}});
    lay_over(live, {{"live_agc_start_db", 15.0}, {"live_agc_start_peak", true}});
    return presets;
}

}  // namespace

// Overwrites keys that exist, adds those that do not and leaves the rest of the record alone.
// There is no way to remove a key through it.
void lay_over(PresetRecord& record, const PresetRecord& entries) {
    for (const auto& [key, value] : entries.items()) record.set(key, value);
}

// Lets callers pass a braced list without building a record first. Entries are applied from left
// to right, so a key given twice keeps its second value.
void lay_over(PresetRecord& record, std::initializer_list<PresetRecord::Item> entries) {
    for (const auto& [key, value] : entries) record.set(key, value);
}

const PresetRecord& BASE() {
    // A function-local static is initialised once, on the first call, even if several threads
    // arrive together. That also lets build_presets use BASE without depending on the
    // initialisation order between source files.
    static const PresetRecord base = [] {
        PresetRecord record;
        lay_over(record, {{"use_calib", true},
                          {"beamformer", "mvdr"},
                          {"mode", "offline"},
                          {"post", false},
                          {"calib_stat_nr", 1.0},
                          {"calib_nr_floor_db", -12},
                          {"dereverb", true},
                          {"ltass_eq", false},
                          {"ref_eq", true},
                          {"wind_fallback", true},
                          {"agc", true},
                          {"agc_static", true}});
        return record;
    }();
    return base;
}

const Presets& PRESETS() {
    // build_presets runs inside this initialisation, so it must not call PRESETS, preset or
    // preset_names: entering the initialisation again is undefined behaviour.
    static const Presets presets = build_presets();
    return presets;
}

PresetRecord preset(std::string_view name) {
    // Returns a copy, so the caller can lay its own entries over it without touching the shared
    // table. BASE is not in the table and cannot be asked for by name.
    if (const PresetRecord* record = PRESETS().find(name)) return *record;
    throw UbfError("unknown enhancer preset " + foundation::quoted(name));
}

std::vector<std::string> preset_names() {
    std::vector<std::string> names;
    for (const auto& [name, record] : PRESETS().items()) names.push_back(name);
    // Sorted by character code, independent of the order in build_presets: ai25, ai50, blind,
    // dynamic, full, linear, stream_live.
    std::sort(names.begin(), names.end());
    return names;
}

// Starts from a default-constructed UBFConfig, and the record need not come from the table; a
// preset changed by the caller works the same way.
UBFConfig make_config(const PresetRecord& record) { return replaced(UBFConfig{}, record); }

}  // namespace tarkel::ubf
