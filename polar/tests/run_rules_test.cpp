/*
 * Checks the rules that surround a polar run: how parameter settings become labels and are
 * compared with a reference run, how outputs are named, which capsule serves as the reference,
 * which frequencies are shown and how the warnings read. Several tests walk a table of rows
 * through one function and put the row's name or label in the trace of a failure. The label tests
 * share PARAMS and pass small configurations that override its defaults. The list that
 * reference_differences returns is what reference_warning turns into text, so one case runs the
 * two in sequence on a shipped interface.
 */
#include "polar/run_rules.h"

#include "polar/polar_pattern.h"
#include "polar/tests/run_fixtures.h"

#include "foundation/tests/test_support.h"
#include "kits/kit_registry_adapters.h"
#include "kits/tests/kit_registry_fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::polar {
namespace {

using kits::KitParam;
using kits::ParamConfig;
using kits::ParamMap;
using tarkel::testing::message_of;

// Builds a parameter record in a single expression, which lets the tables below be const
// initialisers. A std::nullopt default marks a parameter that has no default value, as the blob
// does.
KitParam param(std::string name, std::string kind, std::optional<double> default_value,
               std::vector<kits::KitParamOption> options = {}) {
    KitParam p;
    p.name = std::move(name);
    p.kind = std::move(kind);
    p.default_value = default_value;
    p.options = std::move(options);
    return p;
}

// A float, an enum, an int, a blob, an enum whose options share a value and one lacking the value 1.
const std::vector<KitParam> PARAMS = {
    param("Gain", "float", 1.0),
    param("AGC", "enum", 0.0, {{"Off", 0}, {"On", 1}}),
    param("Taps", "int", 3.0),
    param("Table", "blob", std::nullopt),
    param("Mode", "enum", 0.0, {{"A", 0}, {"B", 0}, {"C", 2}}),
    param("Opt", "enum", 0.0, {{"X", 0}, {"Y", 2}}),
};

// An expected entry holds the name, our label and the reference's label, and "?" stands for a
// setting without a label. Labels are compared as text, so the value 1.0 gives "1", which differs
// from a reference written "1.0".
TEST(PolarRunRules, ReferenceDifferencesFollowTheLabelRules) {
    struct Row {
        const char* name;
        // std::nullopt means that no parameter list is known, while an engaged list may simply
        // lack a name; either way our label is "?".
        std::optional<std::vector<KitParam>> params;
        ParamConfig config;
        ParamMap reference;
        std::vector<ReferenceDifference> expected;
    };
    // An enum looks for its option with the fraction dropped and falls back to the number's own
    // text: 1.9 reads "On" for AGC, but Opt has only 0 and 2, so it stays "1.9". An int is cut
    // toward zero, so -2.7 gives -2 where rounding down would give -3.
    const std::vector<Row> rows = {
        {"no parameter list", std::nullopt, {{"AGC", 1.0}}, {{"AGC", "Off"}}, {{"AGC", "?", "Off"}}},
        {"empty reference", PARAMS, {{"Gain", 7.0}, {"AGC", std::int64_t{1}}}, {}, {}},
        {"no config: the defaults", PARAMS, {}, {{"Gain", "1"}, {"AGC", "Off"}, {"Taps", "3"}, {"Mode", "A"}}, {}},
        {"enum value matching no option", PARAMS, {{"AGC", std::int64_t{7}}}, {{"AGC", "7"}}, {}},
        {"enum value matching no option, other reference",
         PARAMS,
         {{"AGC", std::int64_t{7}}},
         {{"AGC", "Off"}},
         {{"AGC", "7", "Off"}}},
        {"enum 1.9 is option 1", PARAMS, {{"AGC", 1.9}}, {{"AGC", "On"}}, {}},
        {"enum 1.9 without an option 1", PARAMS, {{"Opt", 1.9}}, {{"Opt", "1.9"}}, {}},
        {"enum text matching an option", PARAMS, {{"AGC", std::string("1")}}, {{"AGC", "On"}}, {}},
        {"shared option values: the first", PARAMS, {}, {{"Mode", "B"}}, {{"Mode", "A", "B"}}},
        {"float 1.0 against 1 and \"1\"", PARAMS, {{"Gain", 1.0}}, {{"Gain", "1"}}, {}},
        {"float 1.0 against 1.0", PARAMS, {{"Gain", 1.0}}, {{"Gain", "1.0"}}, {{"Gain", "1", "1.0"}}},
        {"float 0.5", PARAMS, {{"Gain", 0.5}}, {{"Gain", "0.5"}}, {}},
        {"int 2.7 is 2", PARAMS, {{"Taps", 2.7}}, {{"Taps", "2"}}, {}},
        {"int -2.7 is -2", PARAMS, {{"Taps", -2.7}}, {{"Taps", "-2"}}, {}},
        {"blob always unlabelled",
         PARAMS,
         {{"Table", calibration::Bytes{1, 2}}},
         {{"Table", "x"}},
         {{"Table", "?", "x"}}},
        {"case counts", PARAMS, {{"AGC", std::int64_t{1}}}, {{"AGC", "on"}}, {{"AGC", "On", "on"}}},
        {"several, in the reference's order",
         PARAMS,
         {},
         {{"Taps", "4"}, {"Gain", "1"}, {"AGC", "On"}, {"Nope", "1"}},
         {{"Taps", "3", "4"}, {"AGC", "Off", "On"}, {"Nope", "?", "1"}}},
        {"unreferenced settings never listed", PARAMS, {{"Gain", 5.0}}, {{"AGC", "Off"}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reference_differences(row.params, row.config, row.reference), row.expected);
    }
    // A later record of one name wins, in the place of the first.
    const std::vector<KitParam> twice = {param("Gain", "float", 1.0), param("Taps", "int", 1.0),
                                         param("Gain", "float", 2.0)};
    // With an empty configuration the defaults decide, so the label 2 can only come from the third
    // record.
    EXPECT_EQ(config_labels(twice, {}), (ParamMap{{"Gain", "2"}, {"Taps", "1"}}));
}

// The expected texts are those of printf's %g: trailing zeros go, and the exponent form starts
// below 1e-4 and from 1e6 up. The form is chosen after rounding, so 999999.5 becomes 1e+06 while
// 100000 stays plain.
TEST(PolarRunRules, FloatLabelsAreTheGeneralFormOfSixDigits) {
    const double inf = std::numeric_limits<double>::infinity();
    // Negative zero keeps its sign, and infinities and nan have labels, so a float setting need
    // not be finite. An int setting must be, as the next test shows.
    const std::vector<std::pair<double, std::string>> rows = {
        {0.5, "0.5"},
        {1.0, "1"},
        {100000.0, "100000"},
        {999999.5, "1e+06"},
        {1000000.0, "1e+06"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1234567.0, "1.23457e+06"},
        {3.14159265, "3.14159"},
        {-0.0, "-0"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::nan(""), "nan"},
    };
    const std::vector<KitParam> gain = {param("Gain", "float", 1.0)};
    for (const auto& [value, label] : rows) {
        SCOPED_TRACE(label);
        EXPECT_EQ(config_labels(gain, {{"Gain", value}}), (ParamMap{{"Gain", label}}));
    }
}

// The failed conversion leaves config_labels as a PolarError, so the caller gets no partial map.
// The message names the parameter and quotes text, but shows a blob as <bytes> instead of its
// contents.
TEST(PolarRunRules, AValueWithoutANumericReadingStopsTheLabelling) {
    // The other entries of PARAMS keep their defaults, which label without trouble, so the message
    // must come from the one overridden setting.
    const auto message = [](const char* name, kits::ParamValue value) {
        return message_of<PolarError>([&] { (void)config_labels(PARAMS, {{name, std::move(value)}}); });
    };
    EXPECT_EQ(message("Gain", std::string("abc")), "parameter 'Gain': value 'abc' is not a number");
    EXPECT_EQ(message("AGC", std::string("loud")), "parameter 'AGC': value 'loud' is not a number");
    EXPECT_EQ(message("Taps", calibration::Bytes{1}), "parameter 'Taps': value <bytes> is not a number");
    // nan is a number but has no whole part to keep, hence a different message from the one for
    // text.
    EXPECT_EQ(message("Taps", std::nan("")), "parameter 'Taps': value nan is not a finite number");
    // Text is a label of its own where nothing converts it: an enum without options.
    const std::vector<KitParam> bare = {param("Free", "enum", 0.0)};
    EXPECT_EQ(config_labels(bare, {{"Free", std::string("loud")}}), (ParamMap{{"Free", "loud"}}));
}

TEST(PolarRunRules, ReferenceWarning) {
    // Without differences the result tests false, so a caller can tell "nothing to warn about"
    // from a text.
    EXPECT_FALSE(reference_warning({}));
    const std::vector<ReferenceDifference> one = {{"AGC", "?", "Off"}};
    EXPECT_EQ(reference_warning(one), "Differs from vmtools' reference run: AGC = ? (reference Off)");
    // The shipped Delay and Sum at its defaults against the reference run's Hann window and flat EQ.
    const kits::KitInterfacePtr das = testing::shipped_quad("Delay and Sum");
    const ParamMap reference = {{"Window", "Hann"}, {"Output EQ", "flat"}};
    // The empty configuration compares the shipped defaults. Window differs by its label, Output
    // EQ has no label and reads "?", and the entries keep the order of the reference map.
    EXPECT_EQ(reference_warning(reference_differences(das->params(), {}, reference)),
              "Differs from vmtools' reference run: Window = Uniform (reference Hann), Output EQ = ? (reference flat)");
}

// Declared names count only when there are as many as outputs. Otherwise several outputs are
// numbered from 1, and a single output gets an empty name instead of "Output 1".
TEST(PolarRunRules, OutputNames) {
    const auto named = [](std::optional<std::vector<std::string>> names) {
        auto iface = kits::testing::fake("Kit", "Mode");
        // Set while the pointer still has the fake's type, before it is wrapped as a
        // KitInterfacePtr. std::nullopt means that the interface declares no names.
        iface->output_names_ = std::move(names);
        return kits::KitInterfacePtr(iface);
    };
    using Names = std::vector<std::string>;
    struct Row {
        const char* name;
        kits::KitInterfacePtr iface;
        std::int64_t n_out;
        Names expected;
    };
    const std::vector<Row> rows = {
        {"one declared name", named(Names{"Beam"}), 1, {"Beam"}},
        {"a single output never takes the first of two", named(Names{"A", "B"}), 1, {""}},
        {"no interface", nullptr, 1, {""}},
        {"no names", named(std::nullopt), 1, {""}},
        {"as many names as outputs", named(Names{"L", "C", "R"}), 3, {"L", "C", "R"}},
        {"too few names", named(Names{"L", "R"}), 3, {"Output 1", "Output 2", "Output 3"}},
        {"none for three", nullptr, 3, {"Output 1", "Output 2", "Output 3"}},
        {"no outputs", named(Names{"L"}), 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_output_names(row.iface, row.n_out), row.expected);
    }
}

// The first name that begins with W once upper-cased is chosen; failing that the first channel
// that is fed, and with none fed there is no capsule. The result keeps its own spelling, so "w2"
// comes back and not "W2", and it beats the later "W" by position.
TEST(PolarRunRules, ReferenceCapsule) {
    using Order = std::vector<std::optional<std::string>>;
    struct Row {
        Order order;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {{"X", std::nullopt, "w2", "W"}, "w2"},  // upper-cased before the test
        {{"Y", "Z"}, "Y"},
        {{"XW"}, "XW"},  // the first fed channel, not for its W
        {{std::nullopt, std::nullopt}, std::nullopt},
        {{"\u00df", "wx"}, "wx"},  // "ß" upper-cases to "SS"
    };
    for (const Row& row : rows) EXPECT_EQ(reference_capsule(row.order), row.expected);
}

TEST(PolarRunRules, PolarFrequencies) {
    using F = std::vector<std::int64_t>;
    EXPECT_EQ(sweep_polar_freqs(4000.0), (F{200, 1000, 2000, 4000})) << "a last centre of exactly 4000 Hz keeps it";
    // nextafter gives the largest double below 4000, so this row and the one before it show that
    // the limit is inclusive.
    EXPECT_EQ(sweep_polar_freqs(std::nextafter(4000.0, 0.0)), (F{200, 1000, 2000}));
    EXPECT_EQ(sweep_polar_freqs(12936.9), (F{200, 1000, 2000, 4000, 8000, 12000}));
    // At 16000 the 12000 Hz entry would lie above half the rate, 8000 Hz, and is absent; at 32000
    // half the rate is 16000 Hz and it appears.
    EXPECT_EQ(speech_polar_freqs(16000), (F{200, 500, 1000, 2000, 4000}));
    EXPECT_EQ(speech_polar_freqs(32000), (F{200, 500, 1000, 2000, 4000, 12000}));
    EXPECT_EQ(speech_polar_freqs(48000), (F{200, 500, 1000, 2000, 4000, 12000}));
}

TEST(PolarRunRules, NullWarning) {
    EXPECT_FALSE(null_warning({}));
    const std::vector<double> quarter = {90.0, 270.0};
    EXPECT_EQ(null_warning(quarter), "Silent output (a null) at 90, 270 deg");
    const std::vector<double> front = {0.0};
    EXPECT_EQ(null_warning(front), "Silent output (a null) at 0 deg");
    // Angles are printed as whole degrees and a tie goes to the even neighbour, so 22.5 reads 22
    // while 67.5 reads 68.
    const std::vector<double> ties = {-90.0, 22.5, 67.5};
    EXPECT_EQ(null_warning(ties), "Silent output (a null) at -90, 22, 68 deg");
}

}  // namespace
}  // namespace tarkel::polar
