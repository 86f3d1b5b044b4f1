// The texts a track builds from its configuration: the value labels, the settings summary, the
// benchmark labels and the export names.
#include "gui/model/track_texts.h"

#include "calibration/eq_design.h"
#include "kits/tests/kit_registry_fakes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using kits::KitParam;
using kits::ParamConfig;
using kits::ParamValue;

// `def` may be empty, which stands for a parameter without a default. The parameters made here are
// writable and, unless told otherwise, visible.
KitParam param(std::string name, std::string kind, std::optional<double> def, bool visible = true) {
    KitParam p;
    p.name = std::move(name);
    p.kind = std::move(kind);
    p.default_value = def;
    p.visible = visible;
    p.writable = true;
    return p;
}

KitParam enum_param(std::string name, double def, std::vector<kits::KitParamOption> options, bool visible = true) {
    KitParam p = param(std::move(name), "enum", def, visible);
    p.options = std::move(options);
    return p;
}

// A blob has no numeric default. Its `blob_type` is what later decides whether the summary treats
// it as an equaliser.
KitParam blob_param(std::string name, int blob_type) {
    KitParam p = param(std::move(name), "blob", std::nullopt);
    p.blob_type = blob_type;
    return p;
}

// The option values equal the positions 0 to 2, so a stored 2 reads "High".
const std::vector<kits::KitParamOption> LEVELS{{"Low", 0}, {"Medium", 1}, {"High", 2}};

TEST(ParamValueLabel, EnumsReadTheirOptionFloatsTheGeneralFormAndOtherKindsTheirIntegerPart) {
    struct Case {
        const char* what;
        KitParam param;
        std::optional<ParamValue> value;
        std::string label;
    };
    // Without a stored value the default is used. An enum value is cut to an integer before the
    // options are searched, so 2.9 becomes 2 and reads "High", and the text " 0 " is read as 0 in
    // spite of its blanks. A value that matches no option is shown as the number. Floats use six
    // significant digits: 100000 fits, 1000000 turns into "1e+06". Integers are cut towards zero,
    // so -3.7 reads "-3".
    const Case cases[] = {
        {"enum at its default", enum_param("AI", 1, LEVELS), std::nullopt, "Medium"},
        {"enum stored as 2", enum_param("AI", 1, LEVELS), ParamValue(std::int64_t{2}), "High"},
        {"enum stored as a real", enum_param("AI", 1, LEVELS), ParamValue(2.9), "High"},
        {"enum stored as a text", enum_param("AI", 1, LEVELS), ParamValue(std::string(" 0 ")), "Low"},
        {"enum matching no option", enum_param("AI", 1, LEVELS), ParamValue(std::int64_t{5}), "5"},
        {"enum text matching no option", enum_param("AI", 1, LEVELS), ParamValue(std::string("7")), "7"},
        {"float 0.25", param("Gain", "float", 1), ParamValue(0.25), "0.25"},
        {"float 100000", param("Gain", "float", 1), ParamValue(100000.0), "100000"},
        {"float 1000000", param("Gain", "float", 1), ParamValue(1e6), "1e+06"},
        {"float default", param("Gain", "float", 0.5), std::nullopt, "0.5"},
        {"float stored as an integer", param("Gain", "float", 0.5), ParamValue(std::int64_t{3}), "3"},
        {"int stored as 3.7", param("Taps", "int", 1), ParamValue(3.7), "3"},
        {"int stored as -3.7", param("Taps", "int", 1), ParamValue(-3.7), "-3"},
        {"uint default", param("Taps", "uint", 12), std::nullopt, "12"},
        {"a value that is no number", param("Taps", "int", 1), ParamValue(calibration::Bytes{1, 2}), ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // A null pointer, not an empty value, tells the function that nothing is stored.
        EXPECT_EQ(param_value_label(row.param, row.value ? &*row.value : nullptr), row.label);
    }
}

// A kit interface carrying every kind of parameter the summary treats apart.
class SummaryTest : public ::testing::Test {
protected:
    // The order matters: the summary follows it, and a later test addresses the two EQ bands by
    // their positions, 2 and 4. VAD stands between the bands to show where their shared piece
    // goes.
    SummaryTest() {
        iface_->params_ = std::vector<KitParam>{
            enum_param("AI", 1, LEVELS),       param("Hidden Gain", "float", 1.5, false),
            param("EQ Low (dB)", "float", 0),  enum_param("VAD", 1, {{"Off", 0}, {"On", 1}}),
            param("EQ High (dB)", "float", 0), blob_param("Output EQ", calibration::BLOB_TYPE_BIQUADS),
            blob_param("Calibration", 1),      param("Level target (dBFS)", "float", -20),
            param("Taps", "int", 4),
        };
    }
    std::string summary(const ParamConfig& values, bool omit_doa = false, int rate = 48000) const {
        return settings_summary(rate, iface_.get(), values, omit_doa);
    }

    // The initialiser runs before the constructor body, so the interface exists when its
    // parameters are assigned there.
    std::shared_ptr<kits::testing::FakeIface> iface_ = kits::testing::fake("Acme", "Beam");
};

TEST_F(SummaryTest, EachVisibleParameterReadsInInterfaceOrderWithOneEqPieceWhereTheFirstBandStands) {
    // The EQ piece comes before VAD because "EQ Low (dB)" does. "EQ High (dB)" adds no second
    // piece.
    const std::string head = "Sample Rate: 48000 \u00b7 AI: Medium \u00b7 EQ: ";
    struct Case {
        const char* what;
        ParamConfig values;
        bool omit_doa;
        std::string summary;
    };
    // One band away from zero turns the shared EQ piece on, but a gain of 5e-7 dB still counts as
    // flat. "Hidden Gain", the "Calibration" blob and "Level target (dBFS)" appear in none of the
    // summaries, not even when the hidden one has a stored value. The "Output EQ" blob reads "Off"
    // when it is missing or flat, otherwise as its stage count and gain.
    const Case cases[] = {
        {"defaults", {}, false, head + "Off \u00b7 VAD: On \u00b7 Output EQ: Off \u00b7 Taps: 4"},
        {"a DoA-camera kit leaves VAD to its window", {}, true, head + "Off \u00b7 Output EQ: Off \u00b7 Taps: 4"},
        {"a band at 0.5 dB",
         {{"EQ High (dB)", 0.5}},
         false,
         head + "On \u00b7 VAD: On \u00b7 Output EQ: Off \u00b7 Taps: 4"},
        {"a band at 5e-7 dB is still flat",
         {{"EQ Low (dB)", 5e-7}},
         false,
         head + "Off \u00b7 VAD: On \u00b7 Output EQ: Off \u00b7 Taps: 4"},
        {"a stored flat EQ",
         {{"Output EQ", calibration::Eq()}},
         false,
         head + "Off \u00b7 VAD: On \u00b7 Output EQ: Off \u00b7 Taps: 4"},
        {"a stored EQ of three stages",
         {{"Output EQ", calibration::Eq(calibration::DEFAULT_STAGES(), 3, -2.0)}},
         false,
         head + "Off \u00b7 VAD: On \u00b7 Output EQ: 3 stages, -2 dB \u00b7 Taps: 4"},
        {"stored values",
         {{"AI", std::int64_t{2}}, {"Taps", 3.7}, {"Hidden Gain", 9.0}},
         false,
         "Sample Rate: 48000 \u00b7 AI: High \u00b7 EQ: Off \u00b7 VAD: On \u00b7 Output EQ: Off \u00b7 Taps: 3"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(summary(row.values, row.omit_doa), row.summary);
    }
}

TEST_F(SummaryTest, HiddenBandsGiveNoEqPieceButStillTurnAVisibleOneOn) {
    std::vector<KitParam> params = *iface_->params_;
    // Positions 2 and 4 are the low and the high EQ band. The changes are made on a copy, which
    // takes effect once it is assigned back.
    params[2].visible = false;
    params[4].visible = false;
    iface_->params_ = params;
    EXPECT_EQ(summary({{"EQ High (dB)", 5.0}}),
              "Sample Rate: 48000 \u00b7 AI: Medium \u00b7 VAD: On \u00b7 Output EQ: Off \u00b7 Taps: 4");

    // With the high band alone visible, the EQ piece moves behind VAD, to that band's place in the
    // table. The gain that switches it on belongs to the low band, which is still hidden.
    params[4].visible = true;
    iface_->params_ = params;
    EXPECT_EQ(summary({{"EQ Low (dB)", 5.0}}),
              "Sample Rate: 48000 \u00b7 AI: Medium \u00b7 VAD: On \u00b7 EQ: On \u00b7 Output EQ: Off \u00b7 Taps: 4")
        << "the hidden band's gain counts, the piece stands where the first visible band does";
}

TEST_F(SummaryTest, WithoutAnInterfaceOnlyTheRateIsSaidAndNoLabelsAreGiven) {
    EXPECT_EQ(settings_summary(44100, nullptr, {}, false), "Sample Rate: 44100");
    EXPECT_EQ(settings_summary(0, nullptr, {}, false), "");
    // "AI: Medium" is exactly ten characters long, so the comparison also proves that no separator
    // is left in front when the rate is dropped.
    EXPECT_EQ(summary({}, false, 0).substr(0, 10), "AI: Medium") << "no rate piece at 0 Hz";
    EXPECT_TRUE(param_labels(nullptr, {{"AI", 1.0}}).empty());
    auto bare = kits::testing::fake("Acme", "Bare");  // no parameter table at all
    // An interface without a parameter table is treated like one with nothing to show.
    EXPECT_EQ(settings_summary(16000, bare.get(), {}, false), "Sample Rate: 16000");
}

TEST_F(SummaryTest, LabelsNameEveryParameterButBlobsHiddenAndDoaOnesIncluded) {
    // Unlike the summary, the labels list both EQ bands separately and include "Hidden Gain" and
    // "Level target (dBFS)". The two blobs are left out. Parameters without a stored value show
    // their default, such as 1.5 for the hidden gain.
    const kits::ParamMap expected{{"AI", "High"}, {"Hidden Gain", "1.5"},  {"EQ Low (dB)", "0"},
                                  {"VAD", "On"},  {"EQ High (dB)", "0.5"}, {"Level target (dBFS)", "-20"},
                                  {"Taps", "3"}};
    EXPECT_EQ(param_labels(iface_.get(), {{"AI", std::int64_t{2}}, {"EQ High (dB)", 0.5}, {"Taps", 3.7}}), expected);
}

TEST(ExportNames, TheSlugKeepsLettersAndNumeralsOfAnyScriptAndOneUnderscorePerRun) {
    struct Case {
        const char* key;
        const char* slug;
    };
    // "(None)" becomes "raw" even inside a longer key. Each run of other characters, underscores
    // included, shrinks to one underscore, and those at either end are dropped: "__Beam__2__"
    // gives "Beam_2". A key without letters or numerals leaves an empty slug.
    const Case cases[] = {
        {"(None)", "raw"},
        {"Delay and Sum", "Delay_and_Sum"},
        {"Long Boom \u00b7 Omni", "Long_Boom_Omni"},
        {"__Beam__2__", "Beam_2"},
        {"Stra\u00dfe \u0661\u0662 \u2167", "Stra\u00dfe_\u0661\u0662_\u2167"},  // Arabic-Indic digits, a Roman numeral
        {"Mode (None) B", "Mode_raw_B"},
        {" \u00b7 -- ", ""},
        {"", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(_slug(row.key), row.slug);
    }
    EXPECT_EQ(export_file_name("take", "(None)"), "take_raw.wav");
    EXPECT_EQ(export_file_name("take", "Long Boom \u00b7 Omni"), "take_Long_Boom_Omni.wav");
    // An empty slug would leave the name ending in a bare underscore, so "output" takes its place.
    EXPECT_EQ(export_file_name("take", " -- "), "take_output.wav");
}

TEST(ExportNames, OnlyTheLastExtensionGoesAndLeadingDotsStartNone) {
    struct Case {
        const char* name;
        const char* stem;
    };
    // Only the last dot counts, so "a.b.flac" keeps "a.b". Dots at the very start begin no
    // extension: ".hidden" stays whole, while "..two.wav" still loses ".wav".
    const Case cases[] = {{"demo.wav", "demo"},   {"a.b.flac", "a.b"}, {".hidden", ".hidden"},
                          {"..two.wav", "..two"}, {"plain", "plain"},  {"", ""}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(drop_last_extension(row.name), row.stem);
    }
}

}  // namespace
}  // namespace tarkel::gui
