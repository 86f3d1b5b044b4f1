/*
 * Builds the streaming configuration by laying partial records over one another, the later
 * winning: first the "stream_live" preset, then the chosen level, then the caller's own fields.
 * The level table is made once, on the first call of NOISE_LEVELS, and product_config copies from
 * it without changing it.
 */
#include "dod_calibrator/ubf/product/streaming_levels.h"

#include "foundation/text.h"

namespace tarkel::ubf {

const foundation::OrderedMap<std::string, PresetRecord>& NOISE_LEVELS() {
    static const foundation::OrderedMap<std::string, PresetRecord> levels = [] {
        foundation::OrderedMap<std::string, PresetRecord> table;
        const auto level = [&](std::string name, std::initializer_list<PresetRecord::Item> entries) {
            PresetRecord record;
            lay_over(record, entries);
            table.set(std::move(name), std::move(record));
        };
        // The nullopt entry is a value like the others: it replaces what the preset set for that
        // field, whereas a field left out of a level keeps the preset's value. "Light", for one,
        // leaves dyn_from_cal as "stream_live" has it.
        level("Off",
              {{"dyn_post", 0.0}, {"front_mask_output", false}, {"front_gate_db", std::nullopt}, {"gate", false}});
        level("Light",
              {{"dyn_post", 0.35}, {"gate", false}, {"post_speech_floor_db", -3.0}, {"speech_floor_from_cal", true}});
        level("Normal", {{"dyn_post", 0.7},
                         {"post_speech_floor_db", -3.0},
                         {"speech_floor_from_cal", true},
                         {"stat_nr_from_cal", true},
                         {"dyn_from_cal", true}});
        level("Strong", {{"dyn_post", 1.2},
                         {"post_speech_floor_db", -3.0},
                         {"speech_floor_from_cal", true},
                         {"stat_nr_from_cal", true},
                         {"calib_stat_nr", 0.5}});
        return table;
    }();
    return levels;
}

UBFConfig product_config(std::string_view level, const PresetRecord& over) {
    const PresetRecord* entries = NOISE_LEVELS().find(level);
    if (!entries) throw UbfError("unknown noise-reduction level " + foundation::quoted(level));
    PresetRecord record = preset("stream_live");
    lay_over(record, *entries);
    lay_over(record, over);
    return make_config(record);
}

}  // namespace tarkel::ubf
