/*
 * Settles when two requests count as the same polar run. key() reduces a PolarRequest to a
 * PolarKey, and the tests change one thing in a base request and compare the keys before and
 * after. Equal keys must also hash alike, or a hashed container would miss a stored run. The
 * remaining tests cover with_stimulus and how a cancel is told apart from an error.
 */
#include "polar/polar_records.h"

#include "polar/polar_pattern.h"

#include "calibration/dod_calib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tarkel::polar {
namespace {

// The configuration holds an integer, a real and a text so that rows can swap one type for
// another. The stimulus keeps its default, "sweep".
PolarRequest base_request() {
    PolarRequest r;
    r.tarkel = "Tarkel Quad";
    r.mode = "Delay and Sum";
    r.cols = {0, 1, 2, 3};
    r.config = {{"AGC", std::int64_t{0}}, {"gain", 0.5}, {"label", std::string("x")}};
    r.out_sr = 48000;
    r.entry.tarkel = "Tarkel Quad";
    r.entry.measurement_id = 7;
    r.title = "Tarkel Quad | Delay and Sum";
    return r;
}

TEST(PolarKey, HoldsWhatARunComputesAndNothingElse) {
    const PolarRequest base = base_request();
    struct Row {
        const char* name;
        std::function<void(PolarRequest&)> change;
        bool same_key;
    };
    const std::vector<Row> rows = {
        {"title", [](PolarRequest& r) { r.title = "other"; }, true},
        {"columns",
         [](PolarRequest& r) {
             // Both the order and the number of columns change, and the key still stays equal.
             r.cols = {3, 2};
         },
         true},
        {"interface",
         [](PolarRequest& r) {
             r.iface = std::shared_ptr<const kits::KitInterface>();
             r.entry.file = "7.npz";
         },
         true},
        {"an integer for an equal real", [](PolarRequest& r) { r.config["AGC"] = 0.0; }, true},
        {"an integer for an unequal real", [](PolarRequest& r) { r.config["gain"] = std::int64_t{1}; }, false},
        {"kit", [](PolarRequest& r) { r.tarkel = "Tarkel Duo"; }, false},
        {"mode", [](PolarRequest& r) { r.mode = "Beam"; }, false},
        {"rate", [](PolarRequest& r) { r.out_sr = 16000; }, false},
        {"measurement", [](PolarRequest& r) { r.entry.measurement_id = 8; }, false},
        {"no measurement", [](PolarRequest& r) { r.entry.measurement_id.reset(); }, false},
        {"stimulus", [](PolarRequest& r) { r.stimulus = "speech"; }, false},
        {"a configuration value", [](PolarRequest& r) { r.config["gain"] = 0.25; }, false},
        {"a text for a number", [](PolarRequest& r) { r.config["AGC"] = std::string("0"); }, false},
        {"bytes for a text", [](PolarRequest& r) { r.config["label"] = calibration::Bytes{'x'}; }, false},
        {"one more value", [](PolarRequest& r) { r.config["extra"] = 1.0; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row keeps the changes from adding up.
        PolarRequest changed = base;
        row.change(changed);
        EXPECT_EQ(changed.key() == base.key(), row.same_key);
        // Hashes are compared only for equal keys, since unequal keys may collide without breaking
        // any rule.
        if (row.same_key) {
            EXPECT_EQ(std::hash<PolarKey>{}(changed.key()), std::hash<PolarKey>{}(base.key()));
        }
    }
}

TEST(PolarKey, NumbersCompareAndHashByValue) {
    const auto key_of = [](kits::ParamValue value) {
        PolarRequest r = base_request();
        // Replaces the whole configuration, so the keys can differ in this one value only.
        r.config = {{"v", std::move(value)}};
        return r.key();
    };
    const std::hash<PolarKey> hash;
    EXPECT_EQ(key_of(std::int64_t{1}), key_of(1.0));
    EXPECT_EQ(hash(key_of(std::int64_t{1})), hash(key_of(1.0)));
    // Negative zero equals zero but has other bits, so a hash over the raw bits would separate
    // equal keys.
    EXPECT_EQ(key_of(-0.0), key_of(std::int64_t{0}));
    EXPECT_EQ(hash(key_of(-0.0)), hash(key_of(0.0)));
    // NaN is unequal to itself under plain ==, so the key needs its own rule here.
    EXPECT_EQ(key_of(std::nan("")), key_of(std::nan(""))) << "a request always finds its own run";
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: converted, it becomes 2^53 and
    // would wrongly equal the right-hand side.
    EXPECT_NE(key_of(std::int64_t{9007199254740993}), key_of(9007199254740992.0)) << "exact, not after rounding";
    EXPECT_NE(key_of(std::int64_t{1}), key_of(1.5));
}

TEST(PolarKey, AnEqAndACalibrationCompareByContent) {
    const auto key_of = [](kits::ParamValue value) {
        PolarRequest r = base_request();
        r.config["eq"] = std::move(value);
        return r.key();
    };
    const calibration::Eq eq = calibration::parse_spec("gain:-2;highpass:80::0.707");
    const calibration::Eq copy = eq;
    EXPECT_EQ(key_of(eq), key_of(copy));
    EXPECT_EQ(std::hash<PolarKey>{}(key_of(eq)), std::hash<PolarKey>{}(key_of(copy)));
    EXPECT_NE(key_of(eq), key_of(calibration::parse_spec("gain:-3;highpass:80::0.707")));

    calibration::Calibration cal;
    cal.name = "quad";
    cal.channels = {0, 1};
    cal.w = calibration::FloatArray({0.5f, 0.25f});
    calibration::Calibration same = cal;
    EXPECT_EQ(key_of(cal), key_of(same));
    // About three float32 steps above 0.25, one step there being 2^-25. Printed to six significant
    // digits, both values would read 0.25.
    same.w->values[1] = 0.2500001f;
    EXPECT_NE(key_of(cal), key_of(same)) << "every value in its exact form";
}

TEST(PolarRequest, WithStimulusChangesTheStimulusAlone) {
    const PolarRequest sweep = base_request();
    const PolarRequest speech = sweep.with_stimulus("speech");
    EXPECT_EQ(sweep.stimulus, "sweep");
    EXPECT_EQ(speech.stimulus, "speech");
    // The expected key is the old one with a single field replaced, so a change to any other part
    // of the key fails. Title and columns are not part of the key and are checked separately.
    PolarKey expected = sweep.key();
    expected.stimulus = "speech";
    EXPECT_EQ(speech.key(), expected) << "position 5 alone differs";
    EXPECT_EQ(speech.title, sweep.title);
    EXPECT_EQ(speech.cols, sweep.cols);
    EXPECT_EQ(sweep.with_stimulus("Sweep ").stimulus, "Sweep ") << "any text, unchecked";
}

TEST(PolarErrors, ACancelIsNeverAPolarError) {
    bool caught_as_error = false;
    try {
        // If a cancel derived from PolarError, the first handler would take it and set the flag.
        // An exception that was neither type would leave the test and fail it.
        throw PolarCancelled();
    } catch (const PolarError&) {
        caught_as_error = true;
    } catch (const Cancelled&) {
    }
    EXPECT_FALSE(caught_as_error);
    EXPECT_THROW(throw PolarError("x"), tarkel::Error);
}

}  // namespace
}  // namespace tarkel::polar
