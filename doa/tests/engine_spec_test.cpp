/*
 * Pins down how an EngineSpec is read from a camera block, written back as a sidecar, printed,
 * hashed and chosen for a kit or a take. One table of blocks serves two tests: the first checks
 * the spec and the stderr lines each block gives, the second sends that spec through the writer
 * and the reader again. Expectations lean on the default field values, so an EngineSpec built with
 * one named field means the default spec with only that field changed. The kit and take tests
 * replace the kit registry with a small lookup that records what it was asked.
 */
#include "doa/engine_spec.h"

#include "foundation/json_writer.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarkel::doa {
namespace {

using foundation::Object;
using foundation::parse_json;
using foundation::Value;
using tarkel::testing::CapturedStderr;

// A std::string rather than a char array, so that the cases can join it to a literal with +. Every
// array fallback line in these tests ends with it, newline included.
const std::string FALLBACK_LINE_TAIL = "; using 'tarkel_cardioid'\n";
// A run of members without the outer braces, so a case can wrap it and append keys of its own. The
// mics differ in what they leave out: the first has no dir, the second no pattern, and the third
// has a dir that isn't of unit length and a pattern in capitals.
const std::string GENERIC_MICS = R"("array": "generic", "mics": [
    {"pos_mm": [-20, 0, 0], "pattern": "cardioid"},
    {"pos_mm": [20, 0, 0], "dir": [1, 1, 0]},
    {"pos_mm": [0, 30, 0], "dir": [0, 0, 5], "pattern": "OMNI"}],
    "input_columns": [4, 1, 2], "n_input_channels": 6, "sound_speed_mps": 340)";

// The generic spec GENERIC_MICS describes.
EngineSpec generic_spec() {
    // The second mic's dir [1, 1, 0] has length sqrt(2), so normalising gives about 0.7071 for x
    // and y. [0, 0, 5] becomes (0, 0, 1), which is also what a mic without a dir gets. The last
    // number of a record is 1 for cardioid and 0 for omni or a missing pattern.
    const double h = 1.0 / std::sqrt(2.0);
    return EngineSpec{
        .array = "generic",
        .mics = std::vector<MicRecord>{{-20, 0, 0, 0, 0, 1, 1}, {20, 0, 0, h, h, 0, 0}, {0, 30, 0, 0, 0, 1, 0}},
        .mic_columns = std::vector<int>{4, 1, 2},
        .n_input_channels = 6,
        .sound_speed_mps = 340.0};
}

struct ReadCase {
    const char* name;
    // May hold bare NaN and Infinity, which standard JSON lacks but parse_json takes; some rows
    // depend on that.
    std::string json;
    EngineSpec spec;
    // The whole expected stderr text, compared exactly; empty means the block must be read without
    // a word.
    std::string err;
};

// The reader over the blocks that show each rule; the written block of every result reads back
// to it (ReadingWhatWasWrittenGivesTheSameSpec).
std::vector<ReadCase> read_cases() {
    // A row holding this can only pass because EngineSpec's equality treats two NaN values as
    // equal, unlike the built-in ==.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Expected result for the generic row that also carries cardioid_columns: input_cols stays
    // unset here, while the gain and the horizontal spacing are kept.
    EngineSpec generic_with_gain = generic_spec();
    generic_with_gain.input_gain = 2.0;
    generic_with_gain.h_mm = 60.0;
    // Two kinds of fallback appear here. An unknown array or an unusable mic list discards the
    // whole block, so a gain of 3 beside 'corbex9' is lost; a bad grid, gain, count, hold or
    // column list resets that field alone, so 500 points survive the unknown grid 'Ring'. Numbers
    // may come as text or booleans and fractions are cut: [0, "1", 2.9, true] gives columns 0, 1,
    // 2, 1, and 12.7 points give 12. One unusable column drops the whole list.
    return {
        {"an empty block", "{}", DEFAULT_SPEC, ""},
        {"array spelled Generic", R"({"array": "Generic"})", DEFAULT_SPEC,
         "[doa-engine] unknown DoA array 'Generic'" + FALLBACK_LINE_TAIL},
        {"an unknown array loses the gain", R"({"array": "corbex9", "input_gain": 3})", DEFAULT_SPEC,
         "[doa-engine] unknown DoA array 'corbex9'" + FALLBACK_LINE_TAIL},
        {"a quote in the token", R"({"array": "it's"})", DEFAULT_SPEC,
         "[doa-engine] unknown DoA array \"it's\"" + FALLBACK_LINE_TAIL},
        {"a number as array token", R"({"array": 5})", DEFAULT_SPEC,
         "[doa-engine] unknown DoA array '5'" + FALLBACK_LINE_TAIL},
        {"an empty array text keeps the rest", R"({"array": "", "input_gain": 3})", EngineSpec{.input_gain = 3.0}, ""},
        {"the other preset", R"({"array": "corbex4", "rnnoise_model": "heavy"})",
         EngineSpec{.array = "corbex4", .model = "heavy"}, ""},
        {"gain as text", R"({"input_gain": " 7.5 "})", EngineSpec{.input_gain = 7.5}, ""},
        {"gain unreadable", R"({"input_gain": "loud"})", DEFAULT_SPEC, ""},
        {"gain null", R"({"input_gain": null})", DEFAULT_SPEC, ""},
        {"gain true", R"({"input_gain": true})", EngineSpec{.input_gain = 1.0}, ""},
        {"gain zero stands", R"({"input_gain": 0})", EngineSpec{.input_gain = 0.0}, ""},
        {"spans, rate and a non-finite span stand as read",
         R"({"mic_spacing_h_mm": 60, "mic_spacing_v_mm": "nan", "tracked_source_rate": -0.5})",
         EngineSpec{.h_mm = 60.0, .v_mm = nan, .tracked_source_rate = -0.5}, ""},
        {"an unknown grid keeps its points", R"({"search_grid": "Ring", "grid_points": 500})",
         EngineSpec{.grid_points = 500}, "[doa-engine] unknown search grid 'Ring'; using 'halfsphere'\n"},
        {"the ring at its default count", R"({"search_grid": "ring"})", EngineSpec{.search_grid = "ring"}, ""},
        {"three cardioid columns", R"({"cardioid_columns": [0, 1, 2]})", DEFAULT_SPEC, ""},
        {"a null fourth column", R"({"cardioid_columns": [0, 1, 2, null]})", DEFAULT_SPEC, ""},
        {"an unreadable fourth column", R"({"cardioid_columns": [0, 1, 2, "x"]})", DEFAULT_SPEC, ""},
        {"an infinite column", R"({"cardioid_columns": [0, 1, 2, Infinity]})", DEFAULT_SPEC, ""},
        {"columns of mixed kinds", R"({"cardioid_columns": [0, "1", 2.9, true]})",
         EngineSpec{.input_cols = std::vector<int>{0, 1, 2, 1}}, ""},
        {"negative columns pass", R"({"cardioid_columns": [-1, 0, 1, 2]})",
         EngineSpec{.input_cols = std::vector<int>{-1, 0, 1, 2}}, ""},
        {"zero points", R"({"grid_points": 0})", DEFAULT_SPEC, ""},
        {"negative points", R"({"grid_points": -5})", DEFAULT_SPEC, ""},
        {"unreadable points", R"({"grid_points": "many"})", DEFAULT_SPEC, ""},
        {"null points", R"({"grid_points": null})", DEFAULT_SPEC, ""},
        {"points beyond int", R"({"grid_points": 1e20})", DEFAULT_SPEC, ""},
        {"points as text", R"({"grid_points": "360"})", EngineSpec{.grid_points = 360}, ""},
        {"a fraction of points", R"({"grid_points": 12.7})", EngineSpec{.grid_points = 12}, ""},
        {"points true", R"({"grid_points": true})", EngineSpec{.grid_points = 1}, ""},
        {"hold above the bound", R"({"hold_latency_s": 2.5})", EngineSpec{.hold_latency_s = 1.0}, ""},
        {"hold exactly the bound", R"({"hold_latency_s": 1.0})", EngineSpec{.hold_latency_s = 1.0}, ""},
        {"hold negative", R"({"hold_latency_s": -1})", DEFAULT_SPEC, ""},
        {"hold as text", R"({"hold_latency_s": "0.4"})", EngineSpec{.hold_latency_s = 0.4}, ""},
        {"hold NaN", R"({"hold_latency_s": NaN})", DEFAULT_SPEC, ""},
        {"hold infinite", R"({"hold_latency_s": Infinity})", DEFAULT_SPEC, ""},
        {"hold infinite as text", R"({"hold_latency_s": "inf"})", DEFAULT_SPEC, ""},
        {"a generic array drops the cardioid columns",
         "{" + GENERIC_MICS + R"(, "cardioid_columns": [0, 1, 2, 3], "input_gain": 2, "mic_spacing_h_mm": 60})",
         generic_with_gain, ""},
        {"a generic array of two mics", R"({"array": "generic", "input_gain": 2, "mics": [{"pos_mm": [0, 0, 0]},
            {"pos_mm": [1, 0, 0]}]})",
         DEFAULT_SPEC, "[doa-engine] unusable mic array (2 mics; 3 to 16 are supported)" + FALLBACK_LINE_TAIL},
        {"the unknown grid is told first", R"({"array": "generic", "search_grid": "sphere", "mics": []})", DEFAULT_SPEC,
         "[doa-engine] unknown search grid 'sphere'; using 'halfsphere'\n"
         "[doa-engine] unusable mic array (0 mics; 3 to 16 are supported)" +
             FALLBACK_LINE_TAIL},
    };
}

TEST(EngineSpecReader, BlocksGiveTheirFieldsAndTheirLines) {
    for (const ReadCase& row : read_cases()) {
        SCOPED_TRACE(row.name);
        // Constructed before the read and anew for each row, so the text compared below is this
        // row's output alone.
        const CapturedStderr err;
        const EngineSpec spec = EngineSpec::from_doa_camera(parse_json(row.json));
        EXPECT_EQ(spec, row.spec) << spec.text();
        EXPECT_EQ(err.text(), row.err);
    }
}

// The text "generic" would be a valid array name inside a block, but as the whole value it is not
// an object and counts as no block.
TEST(EngineSpecReader, WhatIsNoBlockGivesTheDefaultSilently) {
    for (const char* json : {"null", "[1, 2]", R"("generic")", "0"}) {
        SCOPED_TRACE(json);
        const CapturedStderr err;
        EXPECT_EQ(EngineSpec::from_doa_camera(parse_json(json)), DEFAULT_SPEC);
        EXPECT_EQ(err.text(), "");
    }
    // The overload for an optional object, where an empty optional stands for a missing block.
    EXPECT_EQ(EngineSpec::from_doa_camera(std::optional<Object>{}), DEFAULT_SPEC);
}

TEST(EngineSpecReader, DerivedWidths) {
    struct Row {
        const char* name;
        EngineSpec spec;
        bool generic;
        // feed is 8 for the rows that aren't generic, whatever their columns. min is the highest
        // column plus one, so {5, 0, 1, 2} needs 6 channels, and it returns to 8 when the column
        // list is absent or empty. A generic array takes both from n_input_channels: 6, although
        // its highest column, 4, would need only 5.
        int feed, min;
    };
    // Each element spells out Row because a range-for over plain nested braces could not deduce
    // their type.
    for (const Row& row : {
             Row{"the default", DEFAULT_SPEC, false, 8, 8},
             Row{"first four columns", EngineSpec{.input_cols = std::vector<int>{3, 0, 1, 2}}, false, 8, 4},
             Row{"a sixth column", EngineSpec{.input_cols = std::vector<int>{5, 0, 1, 2}}, false, 8, 6},
             Row{"empty columns", EngineSpec{.input_cols = std::vector<int>{}}, false, 8, 8},
             Row{"a generic array", generic_spec(), true, 6, 6},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.spec.is_generic(), row.generic);
        EXPECT_EQ(row.spec.feed_channels(), row.feed);
        EXPECT_EQ(row.spec.min_channels(), row.min);
    }
}

// ---- writing ----

TEST(EngineSpecWriter, BlocksKeepTheirKeyOrderAndConditions) {
    // Three keys are written even for the default spec; absent optionals, the half-sphere grid and
    // a zero hold leave no key behind.
    EXPECT_EQ(foundation::json_document(Value(DEFAULT_SPEC.to_sidecar())),
              "{\n  \"array\": \"tarkel_cardioid\",\n  \"rnnoise_model\": \"mini\",\n  \"input_gain\": 10.0\n}\n");
    // v_mm stays unset, so no mic_spacing_v_mm may appear between the other keys. Designated
    // initialisers must follow the declaration order, yet the expected text has
    // tracked_source_rate before cardioid_columns: the written order is the writer's own.
    const EngineSpec ring{.h_mm = 60.0,
                          .input_cols = std::vector<int>{0, 1, 2, 3},
                          .tracked_source_rate = 0.25,
                          .search_grid = "ring",
                          .grid_points = 720,
                          .hold_latency_s = 0.5};
    EXPECT_EQ(foundation::json_document(Value(ring.to_sidecar())),
              "{\n  \"array\": \"tarkel_cardioid\",\n  \"rnnoise_model\": \"mini\",\n  \"input_gain\": 10.0,\n"
              "  \"mic_spacing_h_mm\": 60.0,\n  \"tracked_source_rate\": 0.25,\n"
              "  \"cardioid_columns\": [\n    0,\n    1,\n    2,\n    3\n  ],\n"
              "  \"search_grid\": \"ring\",\n  \"grid_points\": 720,\n  \"hold_latency_s\": 0.5\n}\n");
    EngineSpec generic = generic_spec();
    // One mic keeps the expected text short. The writer puts out what the spec holds without
    // applying the reader's lower limit of 3 mics.
    generic.mics->resize(1);
    generic.mic_columns = std::vector<int>{2};
    // The facing vector is written in full, even the (0, 0, 1) that the first mic got by default,
    // and the flag 1 goes out as the word cardioid.
    EXPECT_EQ(foundation::json_document(Value(generic.to_sidecar())),
              "{\n  \"array\": \"generic\",\n  \"rnnoise_model\": \"mini\",\n  \"input_gain\": 10.0,\n"
              "  \"mics\": [\n    {\n      \"pos_mm\": [\n        -20.0,\n        0.0,\n        0.0\n      ],\n"
              "      \"dir\": [\n        0.0,\n        0.0,\n        1.0\n      ],\n      \"pattern\": \"cardioid\"\n"
              "    }\n  ],\n  \"input_columns\": [\n    2\n  ],\n  \"n_input_channels\": 6,\n"
              "  \"sound_speed_mps\": 340.0\n}\n");
}

TEST(EngineSpecWriter, ReadingWhatWasWrittenGivesTheSameSpec) {
    for (const ReadCase& row : read_cases()) {
        SCOPED_TRACE(row.name);
        // Keeps the fallback lines of both reads out of the test output; their wording is checked
        // by the reader test.
        const CapturedStderr quiet;
        const EngineSpec spec = EngineSpec::from_doa_camera(parse_json(row.json));
        // Through the document text, as a take's sidecar goes.
        EngineSpec back = EngineSpec::from_doa_camera(parse_json(foundation::json_document(Value(spec.to_sidecar()))));
        if (spec.is_generic()) {
            // The facing vectors are normalised again on reading: equal up to the last bit.
            ASSERT_TRUE(back.mics && back.mics->size() == spec.mics->size());
            for (std::size_t i = 0; i < spec.mics->size(); ++i)
                for (auto part : {&MicRecord::dx, &MicRecord::dy, &MicRecord::dz}) {
                    // Pointers to members let one check run over the three facing components of
                    // each mic. The size assertion above leaves the test on a mismatch, so index i
                    // is valid in both lists.
                    const double a = (*spec.mics)[i].*part, b = (*back.mics)[i].*part;
                    // nextafter gives the double next to a in the direction of b, so this holds
                    // when the two are equal or direct neighbours.
                    EXPECT_TRUE(a == b || std::nextafter(a, b) == b) << a << " " << b;
                }
            // Without this, a last-bit difference in a facing vector would fail the comparison
            // below, which must stay exact for the other fields.
            back.mics = spec.mics;
        }
        EXPECT_EQ(back, spec) << back.text();
    }
}

TEST(EngineSpecWriter, ASpecMadeOtherwiseReadsBackWithTheFallbacks) {
    const CapturedStderr quiet;
    // Values the reader itself would never return, set directly to show that the writer does not
    // repair them into something else on the way back.
    const EngineSpec odd{
        .array = "", .model = "", .input_cols = std::vector<int>{1, 2}, .grid_points = -4, .hold_latency_s = 3.0};
    // Empty names return to the defaults, two columns are too few and drop out, -4 points count as
    // unset, and a hold of 3.0 is cut to 1.0, the only difference that remains.
    EXPECT_EQ(EngineSpec::from_doa_camera(Value(odd.to_sidecar())), (EngineSpec{.hold_latency_s = 1.0}));
    EngineSpec generic = generic_spec();
    // Cardioid columns on a generic array do not survive a round trip, since the reader ignores
    // them for that array.
    generic.input_cols = std::vector<int>{0, 1, 2, 3};
    EXPECT_EQ(EngineSpec::from_doa_camera(Value(generic.to_sidecar())).input_cols, std::nullopt);
}

TEST(EngineSpecText, EveryFieldInItsLiteralForm) {
    // Unlike the sidecar, the text names unset fields too, as None, and follows the declaration
    // order.
    EXPECT_EQ(DEFAULT_SPEC.text(),
              "EngineSpec(array='tarkel_cardioid', model='mini', h_mm=None, v_mm=None, input_gain=10.0, "
              "input_cols=None, tracked_source_rate=None, search_grid='halfsphere', grid_points=None, "
              "hold_latency_s=0.0, mics=None, mic_columns=None, n_input_channels=None, sound_speed_mps=None)");
    EngineSpec generic = generic_spec();
    // The cut touches only mics, so mic_columns still prints its three entries.
    generic.mics->resize(1);
    generic.input_cols = std::vector<int>{0, 1, 2, 3};
    generic.grid_points = 500;
    EXPECT_EQ(generic.text(),
              "EngineSpec(array='generic', model='mini', h_mm=None, v_mm=None, input_gain=10.0, "
              "input_cols=[0, 1, 2, 3], tracked_source_rate=None, search_grid='halfsphere', grid_points=500, "
              "hold_latency_s=0.0, mics=[[-20.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1]], mic_columns=[4, 1, 2], "
              "n_input_channels=6, sound_speed_mps=340.0)");
}

TEST(EngineSpecValue, EqualSpecsAreOneKeyEvenWithNotANumber) {
    // Two values that break naive hashing: NaN is unequal to itself under ==, and -0.0 equals 0.0
    // although their bits differ.
    const EngineSpec odd{.v_mm = std::numeric_limits<double>::quiet_NaN(), .input_gain = -0.0};
    std::unordered_set<EngineSpec> keys{DEFAULT_SPEC, odd, generic_spec()};
    EXPECT_EQ(keys.size(), 3u);
    EngineSpec same_odd = odd;
    // Equal specs must also hash alike, or the lookup below could search the wrong bucket; a hash
    // over the raw bits of the gain would tell -0.0 from 0.0.
    same_odd.input_gain = 0.0;
    EXPECT_TRUE(keys.contains(same_odd));
    EXPECT_TRUE(keys.contains(EngineSpec{}));
    EXPECT_FALSE(keys.contains(EngineSpec{.model = "heavy"}));
}

// ---- clamps and search modes ----

TEST(EngineSpecHold, ClampTakesAnyValue) {
    struct Row {
        const char* name;
        Value value;
        double held;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Finite numbers are clamped to 0 through 1, so 1.5 gives 1.0 and -0.5 gives 0.0. Plus
    // infinity gives 0.0 and not the upper bound, because a non-finite value is handled like an
    // unreadable one. A list is not unwrapped, even with a single number in it.
    for (const Row& row :
         {Row{"unreadable text", Value("soon"), 0.0}, Row{"a list", Value(Value::Array{1.0}), 0.0},
          Row{"null", Value(), 0.0}, Row{"negative", Value(-0.5), 0.0}, Row{"inside", Value(0.25), 0.25},
          Row{"above", Value(1.5), 1.0}, Row{"plus infinity", Value(inf), 0.0}, Row{"minus infinity", Value(-inf), 0.0},
          Row{"a numeric text", Value("0.75"), 0.75}, Row{"true", Value(true), 1.0}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EngineSpec::clamp_hold(row.value), row.held);
    }
}

TEST(EngineSpecSearchMode, OnlyTheGridChanges) {
    const EngineSpec ring{.search_grid = "ring"};
    // Names no grid and so is on the half-sphere by default; the spacing and the count are there
    // to show that a change of grid leaves them alone.
    const EngineSpec dense{.h_mm = 50.0, .grid_points = 1000};
    struct Row {
        const char* name;
        EngineSpec spec;
        bool three_d;
        EngineSpec result;
    };
    // true asks for the half-sphere and false for the ring; a spec already on the wanted grid
    // comes back equal.
    for (const Row& row : {
             Row{"the ring stays", ring, false, ring},
             Row{"the ring to the half-sphere", ring, true, DEFAULT_SPEC},
             Row{"the half-sphere stays", dense, true, dense},
             Row{"an explicit count carries over", dense, false,
                 EngineSpec{.h_mm = 50.0, .search_grid = "ring", .grid_points = 1000}},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(spec_for_search_mode(row.spec, row.three_d), row.result);
    }
}

// ---- kits and takes ----

class KitLookup {
public:
    // The returned callable holds a pointer to this object, so the KitLookup must outlive it.
    DoaCameraLookup lookup() {
        return [this](std::string_view kit) -> std::optional<Object> {
            // Recorded before any branch, so a lookup that throws is counted as well.
            asked.emplace_back(kit);
            if (kit == "Broken") throw Error("registry gone");
            // The reader has no use for the key "camera"; the expected spec shows that such extra
            // keys are passed over silently.
            if (kit == "Ring Cam") return parse_json(R"({"search_grid": "ring", "camera": 2})").as_object();
            if (kit == "Odd Cam") return parse_json(R"({"array": "corbex5"})").as_object();
            return std::nullopt;
        };
    }
    std::vector<std::string> asked;
};

TEST(EngineSpecKits, AKitsBlockOrTheDefault) {
    struct Row {
        const char* name;
        std::optional<std::string_view> kit;
        EngineSpec spec;
        std::string err;
        // Whether the lookup must be called, and then exactly once. A missing or empty kit name
        // has to be settled without it.
        bool asks;
    };
    // A throwing lookup is absorbed and gives the default with nothing on stderr, whereas a block
    // that was found but names an unknown array still prints the reader's line.
    for (const Row& row : {
             Row{"no kit", std::nullopt, DEFAULT_SPEC, "", false},
             Row{"an empty kit", "", DEFAULT_SPEC, "", false},
             Row{"a kit without a camera block", "Tarkel Quad", DEFAULT_SPEC, "", true},
             Row{"a camera kit", "Ring Cam", EngineSpec{.search_grid = "ring"}, "", true},
             Row{"a block that falls back", "Odd Cam", DEFAULT_SPEC,
                 "[doa-engine] unknown DoA array 'corbex5'" + FALLBACK_LINE_TAIL, true},
             Row{"a lookup that throws", "Broken", DEFAULT_SPEC, "", true},
         }) {
        SCOPED_TRACE(row.name);
        KitLookup registry;
        const CapturedStderr err;
        EXPECT_EQ(EngineSpec::for_kit(row.kit, registry.lookup()), row.spec);
        EXPECT_EQ(err.text(), row.err);
        EXPECT_EQ(registry.asked.size(), row.asks ? 1u : 0u);
    }
}

TEST(EngineSpecKits, ATakesOwnBlockDecidesAlone) {
    struct Row {
        const char* name;
        std::optional<TakeEngineFields> take;
        EngineSpec spec;
        std::string err;
    };
    // The rows with a block also name "Ring Cam", whose ring grid would show in the result if the
    // kit were consulted. The block for 'quad' must therefore end at the default spec, and the kit
    // counts only when the take has no block.
    for (const Row& row : {
             Row{"no take", std::nullopt, DEFAULT_SPEC, ""},
             Row{"its own block", TakeEngineFields{parse_json(R"({"input_gain": 4})").as_object(), "Ring Cam"},
                 EngineSpec{.input_gain = 4.0}, ""},
             Row{"its block falls back, never to the kit",
                 TakeEngineFields{parse_json(R"({"array": "quad"})").as_object(), "Ring Cam"}, DEFAULT_SPEC,
                 "[doa-engine] unknown DoA array 'quad'" + FALLBACK_LINE_TAIL},
             Row{"no block: its kit", TakeEngineFields{{}, "Ring Cam"}, EngineSpec{.search_grid = "ring"}, ""},
             Row{"no block and no kit", TakeEngineFields{}, DEFAULT_SPEC, ""},
         }) {
        SCOPED_TRACE(row.name);
        KitLookup registry;
        const CapturedStderr err;
        EXPECT_EQ(EngineSpec::for_take(row.take, registry.lookup()), row.spec);
        EXPECT_EQ(err.text(), row.err);
    }
}

}  // namespace
}  // namespace tarkel::doa
