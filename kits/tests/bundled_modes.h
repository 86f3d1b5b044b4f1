#pragma once
#include <cstddef>

// The modes of vmblock/tarkels as tarkel_config.json binds them (the development channel shows
// them all), each with the channels its kit takes: what a test or a benchmark runs when it means
// "every bundled mode".
namespace tarkel::kits::testing {

struct BundledMode {
    const char* tarkel;
    const char* mode;
    std::size_t channels;
};

inline constexpr BundledMode BUNDLED_MODES[] = {
    {"Tarkel Quad", "Passthrough", 4},
    {"Tarkel Quad", "Delay and Sum", 4},
    {"Tarkel Quad", "Beam and Omni", 4},
    {"Tarkel Quad", "All Beams", 4},
    {"Modules Tarkel (Tolkar) / VMQ2200", "Endfire Beam", 2},
    {"Modules Tarkel (Tolkar) / VMQ2200", "Omni", 2},
    {"Modules Tarkel (Tolkar) / VMQ2210", "Endfire Beam", 6},
    {"Speakerphone AEC", "Echo Cancel", 2},
    {"USB Earbuds", "Earbud Mix", 2},
    {"XYZ + Omni Tarkel (Pellow)", "B-Format", 4},
    {"Sound Tracking (Wadrel)", "Summed Cardioids", 12},
};

}  // namespace tarkel::kits::testing
