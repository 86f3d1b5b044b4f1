/*
 * Feeds JSON texts to parse_mic_geometry and compares either the exact refusal message or the
 * parsed geometry, then checks the built-in board presets. Small builders assemble texts in which
 * one part varies, and a wrapper turns a refusal into its message. The larger tests are tables
 * with a named row per case, run by one loop. Some rows hold two faults at once, so the order of
 * the parser's checks is tested as well. The tests share no state.
 */
#include "doa/doa_engine.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

using foundation::parse_json;

// Three mics on the x axis; `extra` adds members to the top level, `third` replaces mic 3.
std::string array_text(const std::string& extra = "", const std::string& third = R"({"pos_mm": [20, 0, 0]})") {
    // Closes the mic list but not the object, so that `extra` can follow as further top-level
    // members. The extra "n_input_channels": 65 gives {"mics": [...], "n_input_channels": 65}.
    std::string text = R"({"mics": [{"pos_mm": [0, 0, 0]}, {"pos_mm": [10, 0, 0]}, )" + third + "]";
    if (!extra.empty()) text += ", " + extra;
    return text + "}";
}

// Puts `count` mics 1 mm apart on the x axis: 2 gives [0, 0, 0] and [1, 0, 0]. Each entry is
// valid, so a refusal comes from the number of mics alone.
std::string mics_text(int count) {
    std::string text = R"({"mics": [)";
    for (int i = 0; i < count; ++i)
        text += std::string(i ? ", " : "") + R"({"pos_mm": [)" + std::to_string(i) + ", 0, 0]}";
    return text + "]}";
}

// Parses inside the callable, because the exception has to be thrown where message_of can catch
// it. The rows compare whole messages, so a reworded message needs its rows changed too.
std::string geometry_error(const std::string& json) {
    return tarkel::testing::message_of<MicGeometryError>([&] { (void)parse_mic_geometry(parse_json(json)); });
}

// Mics are numbered from 1 in the messages, while columns count from 0. The order of checks shows
// where two faults meet: ["inf", "a", 3] is reported as not numbers, so the words are looked for
// before the infinities; a bad pos_mm comes before a bad dir, and a bad pattern before a bad
// column list.
TEST(MicGeometry, RefusalsNameTheFirstFault) {
    struct Row {
        const char* name;
        std::string json;
        std::string message;
    };
    // Ends right after the pattern key, so a row appends the value and the closing brace, as in
    // third + "null}".
    const std::string third = R"({"pos_mm": [20, 0, 0], "pattern": )";
    // A width must be above the highest column, so 5 fails with column 5. When no width is given
    // it is the highest column plus one, so column 70 gives 71 and breaks the limit of 64. The
    // width 1e20 is past the range of a 64-bit integer and still has to be printed in full. A null
    // pattern is refused as 'none', whereas null columns, width and speed count as absent.
    const std::vector<Row> rows = {
        {"no mics key", R"({"input_columns": [0, 1, 2]})", "no \"mics\" list"},
        {"mics an object", R"({"mics": {"a": 1}})", "no \"mics\" list"},
        {"mics a text", R"({"mics": "three"})", "no \"mics\" list"},
        {"mics null", R"({"mics": null})", "no \"mics\" list"},
        {"top level a list", R"([1, 2, 3])", "no \"mics\" list"},
        {"empty list", R"({"mics": []})", "0 mics; 3 to 16 are supported"},
        {"two mics", mics_text(2), "2 mics; 3 to 16 are supported"},
        {"seventeen mics", mics_text(17), "17 mics; 3 to 16 are supported"},
        {"first entry not an object", R"({"mics": [5, {"pos_mm": [0,0,0]}, {"pos_mm": [0,0,0]}]})",
         "mic 1: needs \"pos_mm\""},
        {"entry without pos_mm", array_text("", R"({"dir": [0, 0, 1]})"), "mic 3: needs \"pos_mm\""},
        {"pos_mm of two", array_text("", R"({"pos_mm": [1, 2]})"), "mic 3: pos_mm must be [x, y, z]"},
        {"pos_mm null", array_text("", R"({"pos_mm": null})"), "mic 3: pos_mm must be [x, y, z]"},
        {"pos_mm a word", array_text("", R"({"pos_mm": [1, "a", 3]})"), "mic 3: pos_mm must be numbers"},
        {"pos_mm a list inside", array_text("", R"({"pos_mm": [1, [2], 3]})"), "mic 3: pos_mm must be numbers"},
        {"pos_mm text inf", array_text("", R"({"pos_mm": [1, "inf", 3]})"), "mic 3: pos_mm must be finite"},
        {"pos_mm NaN", array_text("", R"({"pos_mm": [NaN, 0, 3]})"), "mic 3: pos_mm must be finite"},
        {"overflowing text is infinite", array_text("", R"({"pos_mm": [1, "1e400", 3]})"),
         "mic 3: pos_mm must be finite"},
        {"words before infinities", array_text("", R"({"pos_mm": ["inf", "a", 3]})"), "mic 3: pos_mm must be numbers"},
        {"pos_mm before dir", array_text("", R"({"pos_mm": [1], "dir": [0]})"), "mic 3: pos_mm must be [x, y, z]"},
        {"dir null", array_text("", R"({"pos_mm": [0, 0, 0], "dir": null})"), "mic 3: dir must be [x, y, z]"},
        {"dir a word", array_text("", R"({"pos_mm": [0, 0, 0], "dir": [0, "up", 1]})"), "mic 3: dir must be numbers"},
        {"dir infinite", array_text("", R"({"pos_mm": [0, 0, 0], "dir": [0, "-Infinity", 1]})"),
         "mic 3: dir must be finite"},
        {"dir zero", array_text("", R"({"pos_mm": [0, 0, 0], "dir": [0, 0, 0]})"), "mic 3: dir is a zero vector"},
        {"pattern figure8", array_text("", third + R"("figure8"})"),
         "mic 3: pattern 'figure8' is not omni or cardioid"},
        {"pattern lower-cased in message", array_text("", third + R"("Figure8"})"),
         "mic 3: pattern 'figure8' is not omni or cardioid"},
        {"pattern null", array_text("", third + "null}"), "mic 3: pattern 'none' is not omni or cardioid"},
        {"pattern a number", array_text("", third + "1}"), "mic 3: pattern '1' is not omni or cardioid"},
        {"pattern with a quote", array_text("", third + R"("it's"})"),
         "mic 3: pattern \"it's\" is not omni or cardioid"},
        {"pattern non-ASCII lower-cased", array_text("", third + R"("\u00c9CHO"})"),
         "mic 3: pattern '\u00e9cho' is not omni or cardioid"},
        {"columns a single number", array_text(R"("input_columns": 0)"), "input_columns must be whole numbers"},
        {"columns a fraction text", array_text(R"("input_columns": [0, "1.5", 2])"),
         "input_columns must be whole numbers"},
        {"columns a word", array_text(R"("input_columns": [0, "one", 2])"), "input_columns must be whole numbers"},
        {"columns infinite", array_text(R"("input_columns": [0, Infinity, 2])"), "input_columns must be whole numbers"},
        {"columns too few", array_text(R"("input_columns": [0, 1])"),
         "input_columns needs one column (0 or more) per mic, 3 in all"},
        {"columns too many", array_text(R"("input_columns": [0, 1, 2, 3])"),
         "input_columns needs one column (0 or more) per mic, 3 in all"},
        {"column negative", array_text(R"("input_columns": [0, -1, 2])"),
         "input_columns needs one column (0 or more) per mic, 3 in all"},
        {"width not whole", array_text(R"("n_input_channels": "six")"), "n_input_channels must be a whole number"},
        {"width a list", array_text(R"("n_input_channels": [6])"), "n_input_channels must be a whole number"},
        {"width not above every column", array_text(R"("input_columns": [0, 0, 5], "n_input_channels": 5)"),
         "n_input_channels 5 must exceed every column and be at most 64"},
        {"width above 64", array_text(R"("n_input_channels": 65)"),
         "n_input_channels 65 must exceed every column and be at most 64"},
        {"defaulted width above 64", array_text(R"("input_columns": [0, 1, 70])"),
         "n_input_channels 71 must exceed every column and be at most 64"},
        {"huge width shown whole", array_text(R"("n_input_channels": 1e20)"),
         "n_input_channels 100000000000000000000 must exceed every column and be at most 64"},
        {"speed a word", array_text(R"("sound_speed_mps": "fast")"), "sound_speed_mps must be a number"},
        {"speed zero", array_text(R"("sound_speed_mps": 0)"), "sound_speed_mps must be positive"},
        {"speed negative", array_text(R"("sound_speed_mps": -1)"), "sound_speed_mps must be positive"},
        {"speed text inf", array_text(R"("sound_speed_mps": "inf")"), "sound_speed_mps must be positive"},
        {"pattern reported before columns", array_text(R"("input_columns": [0])", third + R"("figure8"})"),
         "mic 3: pattern 'figure8' is not omni or cardioid"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(geometry_error(row.json), row.message);
    }
}

// Numbers are read leniently: " 20 " is 20, "1_000" is 1000, true is 1 and false is 0. Directions
// are scaled to length one, so [0, -2, 0] becomes (0, -1, 0). An entry without a dir points along
// +z, and one without a pattern gets code 0. Pattern names match in upper or lower case.
TEST(MicGeometry, ReadsPositionsDirectionsPatternsAndDefaults) {
    const auto g = parse_mic_geometry(parse_json(R"({
        "array": "corbex4", "name": "ignored",
        "mics": [
            {"pos_mm": [10, " 20 ", "30 "]},
            {"pos_mm": [-1.5, 0, 0], "dir": [0, 0, 5], "pattern": "Cardioid"},
            {"pos_mm": [0, 0, 0], "dir": [1, 1, 0], "pattern": "OMNI"},
            {"pos_mm": [true, false, "1_000"], "dir": [0, -2, 0]}
        ]})"));
    // Stops here on a wrong count, because the lines below index up to mics[3].
    ASSERT_EQ(g.mics.size(), 4u);
    // The members are position, direction and pattern code, with positions still in millimetres.
    // Exact comparison works because a double holds these values without rounding.
    EXPECT_EQ(g.mics[0], (MicRecord{10.0, 20.0, 30.0, 0.0, 0.0, 1.0, 0}));
    EXPECT_EQ(g.mics[1], (MicRecord{-1.5, 0.0, 0.0, 0.0, 0.0, 1.0, 1}));
    // 1/sqrt(2) to the last bit: the division of 1 by the correctly rounded hypot(1, 1).
    EXPECT_EQ(g.mics[2].dx, 0.7071067811865475);
    EXPECT_EQ(g.mics[2].dy, 0.7071067811865475);
    EXPECT_EQ(g.mics[2].dz, 0.0);
    EXPECT_EQ(g.mics[2].pattern, 0);
    EXPECT_EQ(g.mics[3], (MicRecord{1.0, 0.0, 1000.0, 0.0, -1.0, 0.0, 0}));
    // Without input_columns, mic i reads column i, and the width follows as the highest column
    // plus one: 3 + 1 = 4.
    EXPECT_EQ(g.columns, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(g.n_input_channels, 4);
    EXPECT_FALSE(g.sound_speed_mps.has_value());
}

// 1e200 squared would be 1e400, beyond the double maximum of about 1.8e308. 1e-200 squared would
// round to 0, and a valid direction would then look like the zero vector that the parser refuses.
TEST(MicGeometry, ExtremeDirectionsStillNormalise) {
    // Squaring these components would overflow (or underflow) a double.
    const auto g = parse_mic_geometry(parse_json(array_text("", R"({"pos_mm": [0, 0, 0], "dir": [1e200, 0, 1e200]})")));
    EXPECT_NEAR(std::hypot(g.mics[2].dx, g.mics[2].dy, g.mics[2].dz), 1.0, 1e-15);
    EXPECT_NEAR(g.mics[2].dx, 0.7071067811865475, 1e-15);
    const auto tiny = parse_mic_geometry(parse_json(array_text("", R"({"pos_mm": [0, 0, 0], "dir": [0, 1e-200, 0]})")));
    EXPECT_EQ(tiny.mics[2].dy, 1.0);
}

// A JSON number loses its fraction, so 2.9 becomes column 2, while the refusal table rejects the
// text "1.5". Text may carry spaces and a sign: " +3 " is 3. Two mics may read the same column.
// Column 63 with width 64 is the largest pair accepted.
TEST(MicGeometry, ColumnsWidthAndSpeed) {
    struct Row {
        const char* name;
        std::string extra;
        std::vector<int> columns;
        int width;
        std::optional<double> speed;
    };
    const std::vector<Row> rows = {
        {"columns converted", R"("input_columns": [0, "1", 2.9])", {0, 1, 2}, 3, std::nullopt},
        {"booleans and signs", R"("input_columns": [true, " +3 ", false])", {1, 3, 0}, 4, std::nullopt},
        {"repeats allowed, width from highest", R"("input_columns": [0, 0, 5])", {0, 0, 5}, 6, std::nullopt},
        {"widest feed", R"("input_columns": [0, 1, 63], "n_input_channels": 64)", {0, 1, 63}, 64, std::nullopt},
        {"width as text", R"("n_input_channels": " 8 ")", {0, 1, 2}, 8, std::nullopt},
        {"null keys are absent",
         R"("input_columns": null, "n_input_channels": null, "sound_speed_mps": null)",
         {0, 1, 2},
         3,
         std::nullopt},
        {"speed a number", R"("sound_speed_mps": 343)", {0, 1, 2}, 3, 343.0},
        {"speed a text", R"("sound_speed_mps": "343.0")", {0, 1, 2}, 3, 343.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto g = parse_mic_geometry(parse_json(array_text(row.extra)));
        EXPECT_EQ(g.columns, row.columns);
        EXPECT_EQ(g.n_input_channels, row.width);
        EXPECT_EQ(g.sound_speed_mps, row.speed);
    }
}

// The two ends of the accepted range; 2 and 17 mics are refused in the first table.
TEST(MicGeometry, SixteenMicsParse) {
    EXPECT_EQ(parse_mic_geometry(parse_json(mics_text(16))).mics.size(), 16u);
    EXPECT_EQ(parse_mic_geometry(parse_json(mics_text(3))).mics.size(), 3u);
}

// Each corner lies at half the span: 110 x 42 gives x = ±55 and y = ±21. The order of the records
// counts too: tarkel_cardioid starts at (-x, -y), corbex4 at (+x, +y). The 60 x 40 rows would show
// h and v being swapped, which the square 48 x 48 can't. The last member is the pattern code.
TEST(BoardPresets, CornersInWiringOrder) {
    using Corners = std::array<MicRecord, 4>;
    struct Row {
        const char* name;
        std::string_view array;
        double h, v;
        Corners mics;
    };
    for (const Row& row : {
             Row{"tarkel_cardioid at its own span", "tarkel_cardioid", 48.0, 48.0,
                 Corners{{{-24, -24, 0, 0, 0, 1, 1},
                          {-24, 24, 0, 0, 0, 1, 1},
                          {24, 24, 0, 0, 0, 1, 1},
                          {24, -24, 0, 0, 0, 1, 1}}}},
             Row{"corbex4 at its own span", "corbex4", 110.0, 42.0,
                 Corners{{{55, 21, 0, 0, 0, 1, 0},
                          {55, -21, 0, 0, 0, 1, 0},
                          {-55, -21, 0, 0, 0, 1, 0},
                          {-55, 21, 0, 0, 0, 1, 0}}}},
             Row{"tarkel_cardioid at 60 x 40", "tarkel_cardioid", 60.0, 40.0,
                 Corners{{{-30, -20, 0, 0, 0, 1, 1},
                          {-30, 20, 0, 0, 0, 1, 1},
                          {30, 20, 0, 0, 0, 1, 1},
                          {30, -20, 0, 0, 0, 1, 1}}}},
             Row{"corbex4 at 60 x 40", "corbex4", 60.0, 40.0,
                 Corners{{{30, 20, 0, 0, 0, 1, 0},
                          {30, -20, 0, 0, 0, 1, 0},
                          {-30, -20, 0, 0, 0, 1, 0},
                          {-30, 20, 0, 0, 0, 1, 0}}}},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(board_mics(row.array, row.h, row.v), row.mics);
    }
}

TEST(BoardPresets, OwnSpansAndTheFallback) {
    EXPECT_EQ(array_default_spacing("tarkel_cardioid"), (std::pair{48.0, 48.0}));
    EXPECT_EQ(array_default_spacing("corbex4"), (std::pair{110.0, 42.0}));
    // Names that match no preset get 48 x 48 rather than an error.
    for (std::string_view other : {"generic", "Tarkel_Cardioid", ""})
        EXPECT_EQ(array_default_spacing(other), (std::pair{48.0, 48.0})) << other;
    EXPECT_EQ(std::vector<std::string_view>(KNOWN_ARRAYS.begin(), KNOWN_ARRAYS.end()),
              (std::vector<std::string_view>{"tarkel_cardioid", "corbex4", "generic"}));
    EXPECT_EQ(pattern_name(0), "omni");
    EXPECT_EQ(pattern_name(1), "cardioid");
}

}  // namespace
}  // namespace tarkel::doa
