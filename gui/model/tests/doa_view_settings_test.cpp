/*
 * Checks how stored view settings become usable ones, and how two trim angles are read from an
 * optional block. Each table row gives JSON text, which is parsed, passed to the function under
 * test and compared either as the text of the whole set, so key order and number format count too,
 * or value by value. Bad input is expected to give a usable result rather than an error.
 */
#include "gui/model/doa_view_settings.h"

#include "foundation/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace tarkel::gui {
namespace {

using foundation::Object;
using foundation::parse_json;
using foundation::Value;

// Rows may hold bare NaN and Infinity, which strict JSON lacks, so they rely on parse_json taking
// them.
Object object(const char* json) { return parse_json(json).as_object(); }
std::string text(const Object& set) { return doa_view_text(set); }

TEST(DoaViewSettings, CameraSetNormalisesEveryStoredValue) {
    struct Row {
        const char* stored;
        // Null means the stored value must leave the full default set.
        const char* expected;
    };
    const Row rows[] = {
        {"{}", R"({"vad": true, "n_speakers": 1, "show_grid": false, "three_d": true, "hold_latency_s": 0.0})"},
        // Stored keys come back in the defaults' order, unknown keys dropped, flags as truth values.
        {R"({"extra": 1, "hold_latency_s": 0.5, "three_d": [], "show_grid": "x", "vad": 0})",
         R"({"vad": false, "n_speakers": 1, "show_grid": true, "three_d": false, "hold_latency_s": 0.5})"},
        {R"({"n_speakers": 0})", nullptr},
        {R"({"n_speakers": null})", nullptr},
        {R"({"n_speakers": false})", nullptr},
        {R"({"n_speakers": "word"})", nullptr},
        {R"({"n_speakers": "2.5"})", nullptr},
        {R"({"n_speakers": [2]})", nullptr},
        {R"({"n_speakers": 1e300})", nullptr},
        {R"({"n_speakers": NaN})", nullptr},
        {R"({"n_speakers": -4})", nullptr},
        {R"({"hold_latency_s": -0.2})", nullptr},
        {R"({"hold_latency_s": null})", nullptr},
        {R"({"hold_latency_s": "soon"})", nullptr},
        {R"({"hold_latency_s": NaN})", nullptr},
        {R"({"hold_latency_s": Infinity})", nullptr},
    };
    const std::string defaults =
        R"({"vad": true, "n_speakers": 1, "show_grid": false, "three_d": true, "hold_latency_s": 0.0})";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(text(normalised_doa_view(object(row.stored))), row.expected ? row.expected : defaults);
    }

    struct Count {
        const char* stored;
        std::int64_t speakers;
    };
    // Each stored text is raw JSON, so the escaped quotes make a string value. Counts are capped
    // at 3 (7 gives 3) and fractions cut, not rounded (2.9 gives 2). A whole number in a string is
    // read even with spaces around it, whereas "2.5" in the table above falls back to 1.
    for (const Count& row :
         {Count{"7", 3}, Count{"2.9", 2}, Count{"\"2\"", 2}, Count{"\" 3 \"", 3}, Count{"true", 1}}) {
        SCOPED_TRACE(row.stored);
        const Object set = normalised_doa_view(object((std::string(R"({"n_speakers": )") + row.stored + "}").c_str()));
        EXPECT_EQ(set.find("n_speakers")->as_int(), row.speakers);
    }
    // The hold is capped at 1.0, so 4 gives 1.0, while -0.2 above gives 0.0. A numeric string
    // counts as its number.
    EXPECT_EQ(normalised_doa_view(object(R"({"hold_latency_s": 4})")).find("hold_latency_s")->as_real(), 1.0);
    EXPECT_EQ(normalised_doa_view(object(R"({"hold_latency_s": "0.3"})")).find("hold_latency_s")->as_real(), 0.3);
}

TEST(DoaViewSettings, PellowSetKeepsTheLightEstimatorPlanar) {
    struct Row {
        const char* stored;
        const char* expected;
    };
    // Only the exact lower-case "light" selects that algorithm, and it forces three_d to false
    // even when true is stored. "Light" falls back to "standard", so its three_d of 1 survives as
    // true.
    const Row rows[] = {
        {"{}", R"({"algorithm": "standard", "three_d": false})"},
        {R"({"three_d": true})", R"({"algorithm": "standard", "three_d": true})"},
        {R"({"algorithm": "light", "three_d": true})", R"({"algorithm": "light", "three_d": false})"},
        {R"({"algorithm": "Light", "three_d": 1})", R"({"algorithm": "standard", "three_d": true})"},
        {R"({"algorithm": 3, "three_d": "", "vad": true})", R"({"algorithm": "standard", "three_d": false})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(text(normalised_pellow_doa(object(row.stored))), row.expected);
    }
}

TEST(DoaViewSettings, MergeTakesKnownKeysUnchanged) {
    const Object current = normalised_doa_view(object(R"({"vad": false, "hold_latency_s": 0.5})"));
    // Merging does not normalise: 9 speakers pass through, though normalised_doa_view would cap
    // them at 3. "colour" is dropped because the current set lacks it, and untouched keys keep
    // their values and places.
    EXPECT_EQ(text(merged_view_values(current, object(R"({"n_speakers": 9, "colour": "red"})"))),
              R"({"vad": false, "n_speakers": 9, "show_grid": false, "three_d": true, "hold_latency_s": 0.5})");
    EXPECT_EQ(merged_view_values(current, {}), current);
}

TEST(DoaViewSettings, TrimFromTheVizBlock) {
    struct Row {
        const char* viz;  // null: no block
        double azimuth;
        double elevation;
    };
    // A missing or null trim counts as 0 and leaves the other one standing. Text that is no
    // number, or a value that is not finite, zeroes both: azimuth 5 with elevation "up" gives 0
    // and 0.
    const Row rows[] = {
        {nullptr, 0.0, 0.0},
        {"[1, 2]", 0.0, 0.0},
        {"{}", 0.0, 0.0},
        {R"({"doa_azimuth_trim_deg": "12.5", "doa_elevation_trim_deg": -3})", 12.5, -3.0},
        {R"({"doa_azimuth_trim_deg": null, "doa_elevation_trim_deg": -1})", 0.0, -1.0},
        {R"({"doa_azimuth_trim_deg": 5, "doa_elevation_trim_deg": "up"})", 0.0, 0.0},
        {R"({"doa_azimuth_trim_deg": 5, "doa_elevation_trim_deg": "nan"})", 0.0, 0.0},
        {R"({"doa_azimuth_trim_deg": Infinity, "doa_elevation_trim_deg": 2})", 0.0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.viz ? row.viz : "none");
        const Value viz = row.viz ? parse_json(row.viz) : Value();
        // The empty Value is never passed on; a row without a block hands over a null pointer
        // instead.
        const auto [azimuth, elevation] = doa_trim_from_viz(row.viz ? &viz : nullptr);
        EXPECT_EQ(azimuth, row.azimuth);
        EXPECT_EQ(elevation, row.elevation);
    }
}

}  // namespace
}  // namespace tarkel::gui
