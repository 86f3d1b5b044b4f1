/*
 * Checks how NAME=VALUE arguments become typed parameter settings, and how bad ones end in an
 * ExitRequest carrying the exact message a user reads. Most tests run the resolver on one handmade
 * parameter table through a pair of helpers, one for arguments that must be taken and one for
 * those that must be refused. The table reaches the resolver as a callback, which lets a test
 * count how often it is asked for. The last test replaces the handmade table with a real plug-in
 * kit registered in a registry whose other sources are stubs.
 */
#include "cli/param_overrides.h"

#include "calibration/eq_design.h"
#include "cli/cli_plugins.h"
#include "cli/command_line.h"
#include "cli_test_support.h"
#include "kits/kit_registry.h"
#include "kits/kit_registry_adapters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace tarkel::cli {
namespace {

// The lower bound doubles as the default value. Defaults never show in the results below: a
// resolved config holds just the names the arguments gave.
kits::KitParam number_param(std::string name, std::string kind, double min, double max) {
    kits::KitParam param;
    param.name = std::move(name);
    param.kind = std::move(kind);
    param.applied = "static";
    param.min = min;
    param.max = max;
    param.default_value = min;
    return param;
}

// The default 0 is an option's value, not a position in the list, so a table using this helper
// needs an option with value 0, as both enums below have.
kits::KitParam enum_param(std::string name, std::vector<kits::KitParamOption> options) {
    kits::KitParam param;
    param.name = std::move(name);
    param.kind = "enum";
    param.applied = "static";
    param.options = std::move(options);
    param.default_value = 0;
    return param;
}

// The blob type decides whether text can set the parameter: the biquad type is read as an EQ,
// while type 1 and no type at all are both refused as supplied by the host.
kits::KitParam blob_param(std::string name, std::optional<int> blob_type) {
    kits::KitParam param;
    param.name = std::move(name);
    param.kind = "blob";
    param.applied = "static";
    param.blob_type = blob_type;
    return param;
}

// The table of a mode with one parameter of each kind; "Mode" is the kind of creation value a
// row pins.
std::vector<kits::KitParam> table() {
    // The order matters, since the refusal of an unknown name lists the parameters in this order.
    // The AI options are picked to tell labels from values: Large has value 5 though it stands
    // third, and the label "7" has value 2.
    return {
        number_param("gain", "float", -12.0, 12.0),
        number_param("wide", "float", 0.0, std::numeric_limits<double>::infinity()),
        number_param("taps", "int", -4, 4),
        number_param("count", "uint", 0, 100),
        enum_param("AI", {{"Off", 0}, {"Small", 1}, {"Large", 5}, {"7", 2}}),
        enum_param("Mode", {{"Linear", 0}, {"Cardioid", 1}}),
        blob_param("eq", calibration::BLOB_TYPE_BIQUADS),
        blob_param("cal", 1),
        blob_param("raw", std::nullopt),
    };
}

// Gives the refusal's text, or a marker when nothing was refused, so that a wrongly accepted
// argument fails the caller's comparison with a readable difference. An exception of another type
// is not caught and fails the test by itself.
std::string refusal(const std::vector<std::string>& args, std::vector<kits::KitParam> params = table()) {
    try {
        (void)resolve_param_config(args, [&] { return params; });
    } catch (const ExitRequest& request) {
        EXPECT_EQ(request.status, 1);
        return request.message.value_or("<no message>");
    }
    return "<accepted>";
}

// If no config comes back, the failure is recorded and an empty one returned. Callers therefore
// assert the size before they index into it.
TrackConfig accepted(const std::vector<std::string>& args) {
    auto config = resolve_param_config(args, [] { return table(); });
    EXPECT_TRUE(config);
    return config.value_or(TrackConfig{});
}

TEST(ParamOverrides, ValuesConvertByKind) {
    struct Row {
        std::string arg;
        std::string name;
        kits::ParamValue value;
    };
    const std::vector<Row> rows = {
        {"gain=1.5", "gain", 1.5},
        {"gain=-1e1", "gain", -10.0},
        {"gain=+.25", "gain", 0.25},
        {"gain=12", "gain", 12.0},  // both bounds are inclusive
        {"gain=-12.0", "gain", -12.0},
        {"wide=1e3", "wide", 1000.0},
        {"wide=inf", "wide", std::numeric_limits<double>::infinity()},
        {"wide=Infinity", "wide", std::numeric_limits<double>::infinity()},
        {"taps=+3", "taps", std::int64_t{3}},
        {"taps=-4", "taps", std::int64_t{-4}},
        {"count=007", "count", std::int64_t{7}},
        {"ai=small", "AI", std::int64_t{1}},
        {"AI=LARGE", "AI", std::int64_t{5}},
        {"AI=5", "AI", std::int64_t{5}},  // an option's value
        {"AI=7", "AI", std::int64_t{2}},  // a label wins over an equal-looking value
        {"mode=cardioid", "Mode", std::int64_t{1}},
        {"  gain  =  2  ", "gain", 2.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arg);
        auto config = accepted({row.arg});
        ASSERT_EQ(config.size(), 1u);
        EXPECT_EQ(config[0].first, row.name);
        // A variant compares equal only when both the held type and the value match, so "taps=+3"
        // must give the integer 3 and a double 3.0 would fail.
        EXPECT_EQ(config[0].second, row.value);
    }
}

TEST(ParamOverrides, BiquadBlobsTakeTheEqText) {
    // Each of these texts must still produce an entry holding a flat EQ, rather than leave the
    // parameter out of the config.
    for (std::string text : {"flat", "", "off"}) {
        SCOPED_TRACE(text);
        auto config = accepted({"eq=" + text});
        ASSERT_EQ(config.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<calibration::Eq>(config[0].second));
        EXPECT_TRUE(std::get<calibration::Eq>(config[0].second).is_flat());
    }
    // A value keeps every equals sign after the first, and the EQ is the parser's own reading.
    auto config = accepted({"EQ=gain:-2;peaking:1000:3:1.4;highpass:80::0.707"});
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0].first, "eq");
    EXPECT_EQ(std::get<calibration::Eq>(config[0].second),
              calibration::parse_spec("gain:-2;peaking:1000:3:1.4;highpass:80::0.707"));
}

TEST(ParamOverrides, RefusalsNameTheTableEntryAndTheValue) {
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    // Messages spell the name as the table does ("GAIN=abc" reports 'gain') but quote a malformed
    // argument untrimmed. Floats are shown reformatted, 13 as 13.0 and 1e3 as 1000.0. NaN parses
    // as a float and must fail the range check, although it compares false against both bounds.
    // The 20-digit integer is beyond 64 bits, yet is reported as out of range with all its digits,
    // not as a bad integer.
    const std::vector<Row> rows = {
        {{"gain"}, "cli: --param expects NAME=VALUE; got 'gain'"},
        {{"=3"}, "cli: --param expects NAME=VALUE; got '=3'"},
        {{"  =3"}, "cli: --param expects NAME=VALUE; got '  =3'"},
        // Syntax is checked for every argument before any name is looked up.
        {{"nosuch=1", "bad"}, "cli: --param expects NAME=VALUE; got 'bad'"},
        {{"GAIN=abc"}, "cli: param 'gain' expects a float; got 'abc'"},
        {{"gain="}, "cli: param 'gain' expects a float; got ''"},
        {{"gain=0x10"}, "cli: param 'gain' expects a float; got '0x10'"},
        {{"gain=13"}, "cli: param 'gain' value 13.0 out of range [-12.0, 12.0]"},
        {{"gain=1e3"}, "cli: param 'gain' value 1000.0 out of range [-12.0, 12.0]"},
        {{"gain=nan"}, "cli: param 'gain' value nan out of range [-12.0, 12.0]"},
        {{"gain=-inf"}, "cli: param 'gain' value -inf out of range [-12.0, 12.0]"},
        {{"wide=-1e-05"}, "cli: param 'wide' value -1e-05 out of range [0.0, inf]"},
        {{"taps=1.0"}, "cli: param 'taps' expects a int; got '1.0'"},
        {{"taps=0x10"}, "cli: param 'taps' expects a int; got '0x10'"},
        {{"taps=1e2"}, "cli: param 'taps' expects a int; got '1e2'"},
        {{"taps=5"}, "cli: param 'taps' value 5 out of range [-4, 4]"},
        {{"taps=-99999999999999999999"}, "cli: param 'taps' value -99999999999999999999 out of range [-4, 4]"},
        {{"count=-1"}, "cli: param 'count' value -1 out of range [0, 100]"},
        {{"count=ten"}, "cli: param 'count' expects a uint; got 'ten'"},
        {{"AI=Smal"},
         "cli: bad value 'Smal' for param 'AI'. Valid options:\n  Off (= 0)\n  Small (= 1)\n  Large (= 5)\n  7 (= 2)"},
        {{"ai=3"},
         "cli: bad value '3' for param 'AI'. Valid options:\n  Off (= 0)\n  Small (= 1)\n  Large (= 5)\n  7 (= 2)"},
        {{"ai="},
         "cli: bad value '' for param 'AI'. Valid options:\n  Off (= 0)\n  Small (= 1)\n  Large (= 5)\n  7 (= 2)"},
        {{"cal=x"}, "cli: param 'cal' is supplied by the host, not set with --param"},
        {{"raw=x"}, "cli: param 'raw' is supplied by the host, not set with --param"},
        {{"Nope=1"},
         "cli: the selected mode exposes no parameter 'Nope'. Valid parameters:\n  gain\n  wide\n  taps\n  count\n  AI\n"
         "  Mode\n  eq\n  cal\n  raw"},
        // A bad earlier value is refused even when a later argument would replace it.
        {{"gain=99", "gain=1"}, "cli: param 'gain' value 99.0 out of range [-12.0, 12.0]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.back());
        EXPECT_EQ(refusal(row.args), row.message);
    }
    // An empty table replaces the default one here, and the list of valid parameters then reads
    // "(none)".
    EXPECT_EQ(refusal({"x=1"}, {}), "cli: the selected mode exposes no parameter 'x'. Valid parameters:\n  (none)");
}

TEST(ParamOverrides, EqRefusalCarriesTheParsersReasonAndTheGrammar) {
    // The reason is taken from the parser at run time, so its wording can change without breaking
    // this test; the grammar text around it is fixed.
    std::string reason;
    try {
        (void)calibration::parse_spec("wobble:100");
    } catch (const calibration::EqError& error) {
        reason = error.what();
    }
    // Had the parser accepted the text, the reason would be empty and the comparison below would
    // say little about the cause.
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(refusal({"eq=wobble:100"}),
              "cli: bad EQ 'wobble:100' for param 'eq': " + reason +
                  ". Expected ';'-separated items, 'gain:<dB>' (master gain) or '<type>:<Hz>[:<gain dB>[:<Q>]]', at "
                  "most 10 stages; types: peaking, lowshelf, highshelf, lowpass, highpass, notch, bandpass. Example: "
                  "\"eq=gain:-2;peaking:1000:3:1.4;highpass:80::0.707\"");
    // Eleven stages joined by semicolons, one more than the ten the grammar allows.
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += (i ? ";" : "") + std::string("peaking:1000:1");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the whole rejected text must be quoted, and the parser's reason after it is left open.
    EXPECT_EQ(refusal({"eq=" + eleven}).rfind("cli: bad EQ '" + eleven + "' for param 'eq': ", 0), 0u);
}

TEST(ParamOverrides, RepeatedNamesKeepTheirFirstPlaceAndTheLastValue) {
    // "TAPS=-2" matches the entry made by "taps=1" whatever its case, so slot 0 changes from 1 to
    // -2 while gain stays in slot 1 and AI takes slot 2.
    auto config = accepted({"taps=1", "gain=2", "TAPS=-2", "ai=Off"});
    ASSERT_EQ(config.size(), 3u);
    EXPECT_EQ(config[0], (std::pair<std::string, kits::ParamValue>{"taps", std::int64_t{-2}}));
    EXPECT_EQ(config[1], (std::pair<std::string, kits::ParamValue>{"gain", 2.0}));
    EXPECT_EQ(config[2], (std::pair<std::string, kits::ParamValue>{"AI", std::int64_t{0}}));
    auto keyed = to_param_config(config);
    EXPECT_EQ(keyed.size(), 3u);
    EXPECT_EQ(keyed.at("taps"), kits::ParamValue(std::int64_t{-2}));
}

TEST(ParamOverrides, NamesDifferingOnlyInCaseFindTheLaterEntry) {
    // The ranges show which entry was used: 7 lies outside the first one's 0 to 1 and would be
    // refused there, but fits the second's 0 to 9 and comes back as an integer.
    std::vector<kits::KitParam> params = {number_param("Gain", "float", 0, 1), number_param("gain", "int", 0, 9)};
    auto config = resolve_param_config(std::vector<std::string>{"GAIN=7"}, [&] { return params; });
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)[0], (std::pair<std::string, kits::ParamValue>{"gain", std::int64_t{7}}));
}

TEST(ParamOverrides, NoArgumentsNeverAskForTheTable) {
    int asked = 0;
    auto counting = [&] {
        ++asked;
        return table();
    };
    // Absent and empty argument lists both give no config at all, not an empty one.
    EXPECT_FALSE(resolve_param_config(std::nullopt, counting));
    EXPECT_FALSE(resolve_param_config(std::vector<std::string>{}, counting));
    EXPECT_EQ(asked, 0);
    (void)resolve_param_config(std::vector<std::string>{"gain=1"}, counting);
    // One argument asks for the table exactly once.
    EXPECT_EQ(asked, 1);
}

// The table is the one of the mode's own interface, as the registry hands it out for a plug-in kit.
TEST(ParamOverrides, TheSelectedModesInterfaceGivesTheTable) {
    // Declared first so that it is destroyed last: the callbacks below hold it by reference.
    testing::TempDir dir;
    kits::RegistrySources sources;
    // The stubs supply no hardware configuration, no bundled interfaces and no bundled folders,
    // and hide nothing, so the kit registered below is the one under test.
    sources.load_hardware_config = [] { return std::vector<foundation::Value>{}; };
    sources.load_bundled_interfaces = [](bool) { return std::vector<kits::KitInterfacePtr>{}; };
    sources.doa_profile = [](const std::optional<std::filesystem::path>&, std::string_view) {
        return foundation::Object{};
    };
    sources.builtin_doa_dir = [&](std::string_view) { return dir / "doa"; };
    sources.is_visible = [](std::string_view, std::optional<std::string_view>) { return true; };
    sources.dod_bundled_dirs = [] { return std::vector<std::filesystem::path>{}; };
    sources.user_dod_dir = [&] { return dir / "dod"; };
    auto registry = std::make_shared<kits::KitRegistry>(sources);
    auto entries = registry->register_plugin_kit(kits::kit_interfaces_of(kits::_load_plugins_any(CLI_DUMP_KIT_NATIVE)));
    std::optional<std::string> beam, plain;
    // Labels are given out by the registry, so each kit is recognised by its interface's name:
    // "Beam" fills one variable and any other name the second.
    for (const auto& entry : entries) {
        const std::string label = entry.get("label")->as_text();
        auto iface = registry->config_iface_for_kit(label);
        ASSERT_TRUE(iface);
        (iface->name() == "Beam" ? beam : plain) = label;
    }
    // Both labels are dereferenced below, so a kit lacking either interface must stop the test
    // here.
    ASSERT_TRUE(beam && plain);

    auto config = _resolve_param_config(*beam, "Beam", std::vector<std::string>{"ai=small", "taps=-1"}, *registry);
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, (TrackConfig{{"AI", std::int64_t{1}}, {"taps", std::int64_t{-1}}}));

    // A mode without parameters, no selection at all, and the External source without a mode must
    // all behave as an empty table.
    for (const auto& [hw_id, mode] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {*plain, "Plain"}, {std::nullopt, std::nullopt}, {std::string("External"), std::nullopt}}) {
        SCOPED_TRACE(hw_id.value_or("<none>"));
        try {
            (void)_resolve_param_config(hw_id, mode, std::vector<std::string>{"gain=1"}, *registry);
            // Without this line a call that returned normally would pass unnoticed; the failure is
            // not fatal, so the remaining selections still run.
            ADD_FAILURE() << "accepted";
        } catch (const ExitRequest& request) {
            // The message is optional, and an absent one compares unequal to the text, so it fails
            // here too.
            EXPECT_EQ(request.message,
                      "cli: the selected mode exposes no parameter 'gain'. Valid parameters:\n  (none)");
        }
    }
}

}  // namespace
}  // namespace tarkel::cli
