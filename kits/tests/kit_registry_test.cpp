/*
 * Checks the registry's answers against a small fixed configuration: label and family lookups,
 * attachment of shipped interfaces, loading and removal of plug-in builds, and the amount of table
 * reading this takes. A typical test adds fakes to config_only(), calls make(), registers builds
 * and asks questions. Where an operation is refused or undone, the debug_snapshot() text from
 * before is compared with the one after, which shows whether anything was left behind. Interfaces
 * are compared by pointer, so fakes with equal names still differ. Stderr is captured before
 * make(), because construction itself can write lines.
 */
#include "kits/kit_registry.h"

#include "foundation/ordered_map.h"
#include "foundation/tests/test_support.h"
#include "kits/tarkel_config.h"
#include "kits/tests/kit_registry_fakes.h"
#include "kits/tests/test_support.h"
#include "plugin_hosts/plugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarkel::kits {
using foundation::Object;
using foundation::Value;
using foundation::parse_json;

namespace {

using testing::CapturedStderr;
using testing::fake;
using testing::FakeIface;
using testing::Harness;

// The entries differ so that each lookup rule has a case: two Tolkar variants form one family,
// Pellow Lite asks for a mode that no fake offers, Boom has recording channels of its own but no
// show_stable key, and Plain and Bare name no ABI group. The order matters too, since some tests
// cut the list to its first three entries.
constexpr const char* CONFIG = R"([
  {"label": "Tolkar VMQ2200", "algorithm": "vmq2200", "required_channels": 12, "required_sample_rate": 48000,
   "abi_group_name": "Modules Tarkel (Tolkar) · VMQ2200", "show_stable": true},
  {"label": "Tolkar VMQ2210", "algorithm": "vmq2210", "required_channels": 6, "required_sample_rate": 16000,
   "abi_group_name": "Modules Tarkel (Tolkar) · VMQ2210", "show_stable": false},
  {"label": "Pellow", "algorithm": "pellow", "required_channels": 4, "required_sample_rate": 48000,
   "abi_group_name": "Pellow", "abi_name": "Omni", "show_stable": true},
  {"label": "Pellow Lite", "algorithm": "pellow", "required_channels": 4, "required_sample_rate": 48000,
   "abi_group_name": "Pellow", "abi_name": "Nope"},
  {"label": "Boom", "algorithm": "cardioid_boom", "required_channels": 6, "required_sample_rate": 48000,
   "record_channels": [0, 1, 2, 3, 4, 5], "abi_group_name": "Boom Group"},
  {"label": "Plain", "algorithm": "dunt", "required_channels": 2, "required_sample_rate": 16000,
   "display_label": "Plain Kit"},
  {"label": "Bare", "algorithm": "dunt", "required_channels": 1, "required_sample_rate": 16000}
])";

using Strings = std::vector<std::string>;

using tarkel::testing::message_of;

// Ships no interfaces, so a test that adds none gets a registry without attachments and without a
// line for each kit.
Harness config_only() {
    Harness h;
    h.set_config(CONFIG);
    return h;
}

TEST(KitRegistryTable, FamiliesLabelsAndVariantsOfTheConfiguration) {
    CapturedStderr err;
    auto reg = config_only().make();
    // The registry puts External in front by itself; the seven configured kits follow in
    // configuration order.
    EXPECT_EQ(reg->hardware_families(), (Strings{"External", "Tolkar VMQ2200", "Tolkar VMQ2210", "Pellow",
                                                 "Pellow Lite", "Boom", "Plain", "Bare"}));
    auto options = reg->hardware_options();
    ASSERT_EQ(options.size(), 8u);
    // External has no kit label behind it, unlike the configured kits, whose label is the second
    // half of the pair.
    EXPECT_EQ(options.front(), (std::pair<std::string, std::optional<std::string>>{"External", std::nullopt}));
    EXPECT_EQ(options[1].second, "Tolkar VMQ2200");

    struct Row {
        std::optional<std::string> label;
        std::string display_label;
        std::string display_name;
    };
    // The display label falls back to the text that was asked for, so "Unknown" is shown as it is,
    // while the display name is empty for anything that is not a configured kit. "Tolkar" is a
    // family and not a kit, so it has a label but no name.
    const std::vector<Row> rows{
        {std::nullopt, "", ""},
        {"", "", ""},
        {"External", "External", ""},
        {"Tolkar VMQ2200", "Modules Tarkel (Tolkar) · VMQ2200", "Modules Tarkel (Tolkar) · VMQ2200"},
        {"Tolkar", "Modules Tarkel (Tolkar)", ""},
        {"Plain", "Plain Kit", "Plain Kit"},
        {"Bare", "Bare", "Bare"},
        {"Unknown", "Unknown", ""},
    };
    for (const Row& row : rows) {
        // The substitute text keeps the trace readable for the row that has no label.
        SCOPED_TRACE(row.label.value_or("<none>"));
        EXPECT_EQ(reg->hardware_display_label(row.label), row.display_label);
        EXPECT_EQ(reg->hardware_display_name(row.label), row.display_name);
    }

    using Split = std::pair<std::string, std::optional<std::string>>;
    EXPECT_EQ(reg->_split_family_variant("Tolkar VMQ2200"), (Split{"Tolkar", "VMQ2200"}));
    EXPECT_EQ(reg->_split_family_variant("Tolkar"), (Split{"Tolkar", std::nullopt}));
    // The family name must be followed by a space to be split off, so a word that merely begins
    // with the same letters stays whole.
    EXPECT_EQ(reg->_split_family_variant("TolkarX"), (Split{"TolkarX", std::nullopt}));

    EXPECT_EQ(reg->hardware_family_of("Tolkar VMQ2200"), "Tolkar");
    // The family comes from the text of the label, so a Tolkar kit that was never configured still
    // gets one.
    EXPECT_EQ(reg->hardware_family_of("Tolkar Unregistered"), "Tolkar");
    EXPECT_EQ(reg->hardware_family_of("Pellow"), "Pellow");
    EXPECT_EQ(reg->hardware_family_of("External"), std::nullopt);
    EXPECT_EQ(reg->hardware_family_of(std::nullopt), std::nullopt);

    using Variants = std::vector<FamilyVariant>;
    EXPECT_EQ(reg->hardware_variants_of("Tolkar"),
              (Variants{{"VMQ2200", "Tolkar VMQ2200"}, {"VMQ2210", "Tolkar VMQ2210"}}));
    // Pellow Lite is not listed here although its name begins with "Pellow": only families such as
    // Tolkar are split into variants, and other labels stand alone.
    EXPECT_EQ(reg->hardware_variants_of("Pellow"), (Variants{{std::nullopt, "Pellow"}}));
    EXPECT_TRUE(reg->hardware_variants_of("External").empty());
    EXPECT_TRUE(reg->hardware_variants_of("").empty());

    // No selection and External both count as showing stable channels, in contrast to the unknown
    // family further down.
    EXPECT_TRUE(reg->family_show_stable(std::nullopt));
    EXPECT_TRUE(reg->family_show_stable("External"));
    EXPECT_TRUE(reg->family_show_stable("Tolkar"));  // one variant is enough
    // Asked with a full kit label, the answer is for that kit alone, even though its family as a
    // whole says yes.
    EXPECT_FALSE(reg->family_show_stable("Tolkar VMQ2210"));
    EXPECT_FALSE(reg->family_show_stable("Boom"));  // no key counts as false
    EXPECT_FALSE(reg->family_show_stable("No Such Family"));
    // Called on the class: the answer depends on the family name and needs no registry object.
    EXPECT_TRUE(KitRegistry::family_variants_in_tarkel("Tolkar"));
    EXPECT_FALSE(KitRegistry::family_variants_in_tarkel("Pellow"));
}

TEST(KitRegistryTable, RequirementsAndMismatchTexts) {
    CapturedStderr err;
    auto reg = config_only().make();
    EXPECT_EQ(reg->hardware_requirements("Tolkar VMQ2200"), (std::pair<std::int64_t, std::int64_t>{12, 48000}));
    EXPECT_EQ(reg->hardware_requirements("External"), std::nullopt);
    const std::string kit = "Modules Tarkel (Tolkar) · VMQ2200";
    struct Row {
        std::int64_t channels, rate;
        std::optional<std::string> text;
    };
    // The requirements are minimums, so 12 channels at 96000 Hz pass where 12 at 48000 are needed.
    // If both values fall short, one text names both, channels first.
    const std::vector<Row> rows{
        {12, 96000, std::nullopt},
        {8, 48000, kit + " expects at least 12 channels (got 8)"},
        {12, 16000, kit + " expects at least 48000 Hz (got 16000)"},
        {8, 16000, kit + " expects at least 12 channels (got 8) and at least 48000 Hz (got 16000)"},
    };
    for (const Row& row : rows) EXPECT_EQ(reg->hardware_mismatch("Tolkar VMQ2200", row.channels, row.rate), row.text);
    // Without a known kit there is no minimum to miss, so even one channel at 1 Hz gives no text.
    EXPECT_EQ(reg->hardware_mismatch(std::nullopt, 1, 1), std::nullopt);
    EXPECT_EQ(reg->hardware_mismatch("Nope", 1, 1), std::nullopt);
}

TEST(KitRegistryTable, CountsThatAreNoWholeNumberFailStartUp) {
    struct Row {
        const char* value;
        bool accepted;
    };
    // A whole number, a float without a fraction and a string of digits all become 12. The other
    // values are refused while the registry is being built, so a bad entry stops start-up instead
    // of surfacing at the first lookup.
    for (const Row& row : std::vector<Row>{{"12", true},
                                           {"12.0", true},
                                           {"\"12\"", true},
                                           {"12.5", false},
                                           {"\"twelve\"", false},
                                           {"true", false},
                                           {"[12]", false}}) {
        SCOPED_TRACE(row.value);
        Harness h;
        // The tested key is written last so that the value can be appended as raw JSON: with its
        // quotes it arrives as a string, without them as a number.
        h.set_config(
            std::string(
                R"([{"label": "K", "algorithm": "dunt", "required_sample_rate": 16000, "required_channels": )") +
            row.value + "}]");
        CapturedStderr err;
        if (row.accepted) {
            EXPECT_EQ(h.make()->hardware_requirements("K")->first, 12);
        } else {
            // The message shows the parsed value in its literal form, which can differ from the
            // JSON text, so the expected text goes through the parser as well.
            EXPECT_EQ(message_of([&] { (void)h.make(); }),
                      std::string("hardware entry 'K': 'required_channels' must be a whole number, got ") +
                          parse_json(row.value).literal());
        }
    }
}

// ---- shipped kit attachment ----

TEST(KitRegistryAttach, BindsByGroupAndModeWithOneSharedMapPerGroup) {
    Harness h = config_only();
    auto beam = fake("Modules Tarkel (Tolkar) · VMQ2200", "Beam");
    // Differs from the default {0, 1}, so the recorder columns checked at the end must have come
    // from this interface.
    beam->quonn_channels_ = {3, 4};
    auto omni_first = fake("Pellow", "Omni");
    auto pellow_beam = fake("Pellow", "Beam");
    auto omni = fake("Pellow", "Omni");  // same group and mode: the later one is bound
    // With no group it cannot be bound to a configured kit, yet it still counts among the five
    // interfaces kept.
    auto ungrouped = fake("", "Loose");
    h.bundled = {beam, omni_first, pellow_beam, omni, ungrouped};
    CapturedStderr err;
    auto reg = h.make();
    // A line appears for each kit whose group or mode is not found, in configuration order. Plain
    // and Bare name no group and so stay silent.
    EXPECT_EQ(err.text(),
              "[tarkel] 'Tolkar VMQ2210': no bundled ABI group 'Modules Tarkel (Tolkar) · VMQ2210'; the kit uses its "
              "fallback path\n"
              "[tarkel] 'Pellow Lite': ABI group 'Pellow' has no interface 'Nope'; the kit uses its fallback path\n"
              "[tarkel] 'Boom': no bundled ABI group 'Boom Group'; the kit uses its fallback path\n");
    auto pellow = reg->hardware_record("Pellow");
    auto lite = reg->hardware_record("Pellow Lite");
    ASSERT_TRUE(pellow->bundled_ifaces);
    EXPECT_EQ(pellow->bundled_ifaces, lite->bundled_ifaces);  // one map object
    EXPECT_EQ(pellow->bundled_iface, omni);
    EXPECT_EQ(lite->bundled_iface, nullptr);
    // Three Pellow interfaces went in and two modes come out, because the second Omni took over
    // the slot of the first and so stays ahead of Beam.
    ASSERT_EQ(pellow->bundled_ifaces->items().size(), 2u);
    EXPECT_EQ(pellow->bundled_ifaces->items()[0].first, "Omni");                // replaced in its place
    EXPECT_EQ(reg->hardware_record("Tolkar VMQ2200")->bundled_iface, nullptr);  // binds the whole group
    EXPECT_EQ(reg->hardware_record("Boom")->bundled_ifaces, nullptr);
    EXPECT_EQ(reg->hardware_record("Plain")->bundled_ifaces, nullptr);  // no group: untouched
    EXPECT_EQ(reg->bundled_plugin_ifaces().size(), 5u);

    // The keyed form is what the kit configuration reads: its recorder columns come from the
    // first bundled interface.
    Value tolkar = *reg->hardware_config("Tolkar VMQ2200");
    EXPECT_EQ(recorder_channel_indices(tolkar), (std::vector<std::int64_t>{3, 4}));
    // Tolkar VMQ2200 has no single bound interface, so the first one of its group stands in;
    // Pellow gives the one it is bound to.
    EXPECT_EQ(_rep_iface(tolkar), beam);
    EXPECT_EQ(_rep_iface(*reg->hardware_config("Pellow")), omni);
    // An entry that holds no interface gives null instead of an error.
    EXPECT_EQ(_rep_iface(Value(Object{})), nullptr);
}

TEST(KitRegistryAttach, FailuresAtStartUpAndOnReload) {
    {
        Harness h = config_only();
        CapturedStderr err;
        auto reg = h.make();
        EXPECT_EQ(err.text(), "");  // nothing shipped: no per-kit lines
        EXPECT_EQ(reg->hardware_families().size(), 8u);
    }
    {
        Harness h = config_only();
        h.bundled_throws = true;
        CapturedStderr err;
        auto reg = h.make();
        // A loader that throws at start-up costs one line and not the registry: make() still
        // returns, and the line carries the exception's type and text.
        EXPECT_EQ(err.text(), "[tarkel] bundled kit attach skipped: ConfigError: module broken\n");
    }
    {
        Harness h;
        h.set_config(CONFIG);
        h.config.resize(3);  // the two Tolkar kits and Pellow
        auto omni = fake("Pellow", "Omni");
        auto tolkar = fake("Modules Tarkel (Tolkar) · VMQ2200", "Beam");
        h.bundled = {omni, tolkar};
        CapturedStderr err;
        auto reg = h.make();
        const std::string before = reg->debug_snapshot();
        // The harness has no reloaded interfaces, so the forced read comes back empty. Start-up
        // accepts that in silence, but a reload must refuse it before changing a table, or the
        // kits would lose interfaces that still work.
        EXPECT_EQ(message_of([&] { (void)reg->reload_bundled_kits(); }),
                  "vmblock_tarkels.vmp2 is missing or exports no ABI interfaces");
        // The second attempt fails like the first one did, and here the exception's type is
        // checked as well as the fact that it throws.
        EXPECT_THROW((void)reg->reload_bundled_kits(), plugin_hosts::PluginError);
        EXPECT_EQ(reg->debug_snapshot(), before);
        EXPECT_EQ(reg->hardware_record("Pellow")->bundled_iface, omni);
    }
}

TEST(KitRegistryAttach, ReloadRebindsAndHandsBackThePreviousInterfaces) {
    Harness h;
    h.set_config(CONFIG);
    h.config.resize(3);
    auto omni = fake("Pellow", "Omni");
    auto tolkar = fake("Modules Tarkel (Tolkar) · VMQ2200", "Beam");
    auto fresh_omni = fake("Pellow", "Omni");
    h.bundled = {omni, tolkar};
    h.reloaded = {fresh_omni};  // the rebuilt module dropped the Tolkar group
    CapturedStderr err;
    auto reg = h.make();
    // A plug-in build with its own version gives the reload something that it has to leave alone.
    auto plugin = fake("Room Kit", "Beam", "7");
    reg->register_plugin_kit({plugin});
    auto released = reg->reload_bundled_kits();
    // Both old interfaces come back, the replaced one and the one whose group has disappeared, in
    // their original order.
    EXPECT_EQ(released, (std::vector<KitInterfacePtr>{omni, tolkar}));
    EXPECT_EQ(reg->hardware_record("Pellow")->bundled_iface, fresh_omni);
    // The map is dropped with its group, so the kit does not hold on to an interface that was just
    // handed back.
    EXPECT_EQ(reg->hardware_record("Tolkar VMQ2200")->bundled_ifaces, nullptr);
    EXPECT_EQ(reg->plugin_for_kit("7 · Room Kit · Beam"), plugin);  // plug-in kits untouched
    EXPECT_NE(err.text().find("[tarkel] 'Tolkar VMQ2200': no bundled ABI group"), std::string::npos);
    EXPECT_EQ(omni->closes, 0);  // the registry closes nothing
}

// ---- plug-in kits ----

TEST(KitRegistryPlugins, WholeRegistrationRestoredByUnregistration) {
    Harness h = config_only();
    CapturedStderr err;
    auto reg = h.make();
    // Taken with only the configuration loaded; after the unregistration the text has to be the
    // same again.
    const std::string before = reg->debug_snapshot();
    const auto families_before = reg->hardware_families();

    auto beam = fake("Room Kit", "Beam", "2.1");
    auto omni = fake("Room Kit", "Omni", "2.1");
    beam->output_names_ = Strings{"Beam", "Omni"};
    auto entries = reg->register_plugin_kit({beam, omni});
    ASSERT_EQ(entries.size(), 2u);

    std::vector<std::string> keys;
    for (const auto& [key, value] : entries[0].as_object()) keys.push_back(key);
    // Compared as a list, so the order of the keys is part of what is checked.
    EXPECT_EQ(keys, (Strings{"label", "display_label", "algorithm", "required_channels", "required_sample_rate",
                             "record_channels", "_wav_channels", "_audiodev_channels", "_audiodev_supported",
                             "default_panes", "_plugin", "_doa_profile", "_plugin_version"}));
    EXPECT_EQ(*entries[0].get("label"), Value("2.1 · Room Kit · Beam"));
    // Declared outputs add a variant to the default pane. The second interface declares none and
    // gets a source alone.
    EXPECT_EQ(entries[0].get("default_panes")->literal(), "[{'source': 'Beam', 'variant': 'Beam'}]");
    EXPECT_EQ(entries[1].get("default_panes")->literal(), "[{'source': 'Omni'}]");
    EXPECT_EQ(*entries[1].get("required_channels"), Value(2));

    auto families = families_before;
    // Two interfaces of one group and version add a single line to the families; their modes
    // become the variants under it.
    families.push_back("Room Kit (2.1)");
    EXPECT_EQ(reg->hardware_families(), families);
    EXPECT_EQ(reg->hardware_variants_of("Room Kit (2.1)"),
              (std::vector<FamilyVariant>{{"Beam", "2.1 · Room Kit · Beam"}, {"Omni", "2.1 · Room Kit · Omni"}}));
    auto options = reg->hardware_options();
    // The options list kits and not families, so each mode has an entry of its own at the end.
    EXPECT_EQ(options[options.size() - 2].first, "2.1 · Room Kit · Beam");
    EXPECT_EQ(options.back().second, "2.1 · Room Kit · Omni");
    EXPECT_EQ(reg->plugin_loaded_versions(), (std::set<std::string>{"2.1"}));
    EXPECT_EQ(reg->plugin_family_version("Room Kit (2.1)"), "2.1");
    EXPECT_EQ(reg->plugin_family_group("Room Kit (2.1)"), "Room Kit");
    EXPECT_EQ(reg->hardware_display_label("Room Kit (2.1)"), "Room Kit (2.1)");
    // A kit shows only its mode, because the line of its family already names the group and the
    // version.
    EXPECT_EQ(reg->hardware_display_label("2.1 · Room Kit · Omni"), "Omni");
    EXPECT_EQ(reg->hardware_family_of("2.1 · Room Kit · Omni"), "Room Kit (2.1)");
    EXPECT_TRUE(reg->is_plugin_family("Room Kit (2.1)"));

    auto returned = reg->unregister_plugin_kit("2.1");
    // The interfaces come back in registration order, still open, as the close counter at the end
    // shows.
    EXPECT_EQ(returned, (std::vector<KitInterfacePtr>{beam, omni}));
    EXPECT_EQ(reg->debug_snapshot(), before);
    // A version that is already gone, or was never loaded, gives an empty list and no error.
    EXPECT_TRUE(reg->unregister_plugin_kit("2.1").empty());
    EXPECT_TRUE(reg->unregister_plugin_kit("never").empty());
    EXPECT_EQ(beam->closes, 0);
}

TEST(KitRegistryPlugins, RefusedBuildsLeaveEveryTableUnchanged) {
    Harness h = config_only();
    CapturedStderr err;
    auto reg = h.make();
    EXPECT_EQ(message_of([&] { reg->register_plugin_kit({}); }), "no plugin interfaces to register");
    reg->register_plugin_kit({fake("Room Kit", "Beam", "2.1")});
    // The reference for the refusals below includes one loaded build, so they must neither add to
    // it nor take it away.
    const std::string registered = reg->debug_snapshot();

    // The version alone decides: another group and another mode do not make the build acceptable.
    EXPECT_EQ(message_of([&] { reg->register_plugin_kit({fake("Other", "X", "2.1")}); }),
              "a plugin version '2.1' is already loaded \u2014 plugin versions must be unique");
    // message_of gives "(no error)" if nothing is thrown, so this first call has to succeed. The
    // apostrophe matters for the next one, where the message switches to double quotes around the
    // version.
    EXPECT_EQ(message_of([&] { reg->register_plugin_kit({fake("Other", "X", "it's")}); }), "(no error)");
    EXPECT_EQ(message_of([&] { reg->register_plugin_kit({fake("Other", "X", "it's")}); }),
              "a plugin version \"it's\" is already loaded \u2014 plugin versions must be unique");
    (void)reg->unregister_plugin_kit("it's");
    EXPECT_EQ(reg->debug_snapshot(), registered);

    // Two interfaces with one group and name: nothing of the build stays, so it can be fixed
    // and loaded again.
    EXPECT_EQ(message_of([&] {
                  // The first interface is acceptable by itself and the clash appears only with
                  // the second, so a refusal has to leave nothing of the first one either.
                  reg->register_plugin_kit({fake("Desk", "Beam", "3"), fake("Desk", "Beam", "3")});
              }),
              "a kit named '3 · Desk · Beam' is already loaded");
    EXPECT_EQ(reg->debug_snapshot(), registered);
    // An empty list shows that the refused build did not keep hold of its version.
    EXPECT_TRUE(reg->unregister_plugin_kit("3").empty());
}

TEST(KitRegistryPlugins, ReplacementSwapsOneBuildForAnotherOrChangesNothing) {
    Harness h = config_only();
    CapturedStderr err;
    auto reg = h.make();
    auto old_beam = fake("Room Kit", "Beam", "2.1");
    reg->register_plugin_kit({old_beam});
    reg->register_plugin_kit({fake("Desk", "Omni", "5")});
    // Version 5 is loaded both to provoke a clash and to show that a swap of 2.1 leaves the other
    // build in place.
    const std::string both = reg->debug_snapshot();

    // Refused for a taken version, an empty build or a kit name twice: every table as it was.
    EXPECT_EQ(message_of([&] { (void)reg->replace_plugin_kit("2.1", {fake("Room Kit", "Beam", "5")}); }),
              "a plugin version '5' is already loaded \u2014 plugin versions must be unique");
    EXPECT_EQ(message_of([&] { (void)reg->replace_plugin_kit("2.1", {}); }), "no plugin interfaces to register");
    EXPECT_EQ(message_of([&] {
                  (void)reg->replace_plugin_kit("2.1", {fake("Room Kit", "Beam", "3"), fake("Room Kit", "Beam", "3")});
              }),
              "a kit named '3 · Room Kit · Beam' is already loaded");
    EXPECT_EQ(reg->debug_snapshot(), both);

    // The same version replaced, then a new one: the old interfaces come back, the kits follow.
    auto same = fake("Room Kit", "Beam", "2.1");
    // The same version is accepted here, unlike in a plain registration, because the build that
    // holds it is the one being replaced.
    EXPECT_EQ(reg->replace_plugin_kit("2.1", {same}), (std::vector<KitInterfacePtr>{old_beam}));
    EXPECT_EQ(reg->plugin_for_kit("2.1 · Room Kit · Beam"), same);
    auto next = fake("Room Kit", "Beam", "2.2");
    EXPECT_EQ(reg->replace_plugin_kit("2.1", {next}), (std::vector<KitInterfacePtr>{same}));
    // The version is part of the label, so the move from 2.1 to 2.2 leaves nothing behind the old
    // label.
    EXPECT_EQ(reg->plugin_for_kit("2.1 · Room Kit · Beam"), nullptr);
    EXPECT_EQ(reg->plugin_for_kit("2.2 · Room Kit · Beam"), next);
    EXPECT_EQ(reg->plugin_loaded_versions(), (std::set<std::string>{"2.2", "5"}));
    EXPECT_EQ(old_beam->closes, 0);  // the registry closes nothing
}

TEST(KitRegistryPlugins, NamingRules) {
    Harness h = config_only();
    CapturedStderr err;
    auto reg = h.make();

    // Blanks count as no group and an empty name as no name. The label shows "Plugins" and
    // "Unnamed" in their place, but plugin_family_group still reports that no group was declared.
    auto unnamed = fake("  ", "", "5");
    reg->register_plugin_kit({unnamed});
    EXPECT_TRUE(reg->hardware_record("5 · Plugins · Unnamed"));
    EXPECT_EQ(reg->hardware_family_of("5 · Plugins · Unnamed"), "Plugins (5)");
    EXPECT_EQ(reg->plugin_family_group("Plugins (5)"), std::nullopt);  // declares no group

    // An empty version still keeps its place in the texts: the label starts with a space before
    // its first separator, and the family ends in "()".
    reg->register_plugin_kit({fake("Nameless", "Beam", "")});
    EXPECT_TRUE(reg->hardware_record(" · Nameless · Beam"));
    EXPECT_TRUE(reg->is_plugin_family("Nameless ()"));
    EXPECT_EQ(reg->plugin_family_version("Nameless ()"), std::nullopt);  // an empty version is none

    // A built-in group takes the built-in kit's recording shape and nothing else.
    auto boom = fake("Boom Group", "Cardioid", "6");
    // The interface offers other shapes, with a WAV map that reaches channel 4 and a take of 9, so
    // the six channels expected below must come from the configured Boom kit, which has the same
    // group.
    boom->quonn_channels_ = {7, 8};
    boom->wav_channels_ = {0, 1, 4};
    boom->take_channels_ = 9;
    auto boom_entry = reg->register_plugin_kit({boom}).front();
    EXPECT_EQ(*boom_entry.get("required_channels"), Value(6));
    EXPECT_EQ(boom_entry.get("record_channels")->literal(), "[0, 1, 2, 3, 4, 5]");
    EXPECT_EQ(reg->hardware_family_of("6 · Boom Group · Cardioid"), "Boom Group (6)");

    struct Row {
        const char* name;
        std::vector<int> wav;
        std::optional<int> take;
        int n_inputs;
        std::int64_t required;
        const char* record;
    };
    // A positive take count decides the required channels. Otherwise it is the highest WAV channel
    // plus one, so {0, 1, 4} gives 5 and {0, 3} with a take of 0 gives 4. Without a WAV map the
    // input count is used, here 3. The recorded channels run from 0 to the take count minus one,
    // or stay at [0, 1] in the rows without a take.
    const std::vector<Row> rows{
        {"wav", {0, 1, 4}, std::nullopt, 3, 5, "[0, 1]"},
        {"no wav", {}, std::nullopt, 3, 3, "[0, 1]"},
        {"take", {0, 1}, 6, 2, 6, "[0, 1, 2, 3, 4, 5]"},
        {"take 0", {0, 3}, 0, 2, 4, "[0, 1]"},
    };
    int version = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows stay loaded side by side, so each needs a version of its own; reusing one would
        // be refused.
        auto iface = fake("Lab", row.name, std::to_string(version++));
        iface->wav_channels_ = row.wav;
        iface->take_channels_ = row.take;
        iface->n_inputs_ = row.n_inputs;
        auto entry = reg->register_plugin_kit({iface}).front();
        EXPECT_EQ(*entry.get("required_channels"), Value(row.required));
        EXPECT_EQ(entry.get("record_channels")->literal(), row.record);
    }
}

TEST(KitRegistryPlugins, CalibrationFamiliesAreSharedBetweenBuilds) {
    Harness h = config_only();
    CapturedStderr err;
    auto reg = h.make();
    // A group with this prefix is a calibration family. Its line carries no version, which is what
    // lets builds 1 and 2 meet under it.
    const std::string family = "Vavoroziziv Uzizevirar · Desk";
    reg->register_plugin_kit({fake(family, "Beam", "1")});
    reg->register_plugin_kit({fake(family, "Beam", "2")});
    // The second Beam finds its variant name taken and becomes "Beam (2)". The kit labels behind
    // the variants already differ through their versions.
    EXPECT_EQ(
        reg->hardware_variants_of(family),
        (std::vector<FamilyVariant>{{"Beam", "1 · " + family + " · Beam"}, {"Beam (2)", "2 · " + family + " · Beam"}}));
    // Several builds can stand behind this line, so there is no single version or group to report.
    EXPECT_EQ(reg->plugin_family_version(family), std::nullopt);
    EXPECT_EQ(reg->plugin_family_group(family), std::nullopt);
    // The family stays in its place among the configuration kits' lines.
    EXPECT_EQ(reg->hardware_families().back(), family);
    (void)reg->unregister_plugin_kit("1");
    // One build is still loaded, so the family has to outlive the removal of the other.
    EXPECT_TRUE(reg->is_plugin_family(family));
    EXPECT_EQ(reg->family_display().count(family), 1u);
    // The first build's mode is free again; the family lists its kits in registration order.
    reg->register_plugin_kit({fake(family, "Beam", "3")});
    // The remaining kit keeps the name it was given, since names are not dealt out again when one
    // becomes free. That is why "Beam (2)" stands ahead of the new "Beam".
    EXPECT_EQ(reg->hardware_variants_of(family), (std::vector<FamilyVariant>{{"Beam (2)", "2 · " + family + " · Beam"},
                                                                             {"Beam", "3 · " + family + " · Beam"}}));
    (void)reg->unregister_plugin_kit("3");
    (void)reg->unregister_plugin_kit("2");
    // With the last kit gone, the family and its display entry go too, so no empty line stays
    // behind.
    EXPECT_FALSE(reg->is_plugin_family(family));
    EXPECT_EQ(reg->family_display().count(family), 0u);
    EXPECT_TRUE(reg->hardware_variants_of(family).empty());
}

TEST(KitRegistryPlugins, VersionedFamiliesSortByVersionTextThenFoldedGroup) {
    Harness h = config_only();
    CapturedStderr err;
    auto reg = h.make();
    reg->register_plugin_kit({fake("Zulu", "A", "1.2.0"), fake("Zulu", "B", "1.2.0")});
    reg->register_plugin_kit({fake("Yankee", "A", "1.10.0")});
    // Equal versions: "alpha" sorts before "Bravo" once folded, unlike by code point.
    reg->register_plugin_kit({fake("Bravo", "A", "3.0"), fake("alpha", "A", "3.0")});
    reg->register_plugin_kit({fake("Vavoroziziv Uzizevirar · Desk", "Beam", "0.1")});
    Strings lines = reg->hardware_families();
    // Leaves External and most configured kits aside. The list must hold at least five lines for
    // these iterators to be valid.
    Strings tail(lines.end() - 5, lines.end());
    // Versions are compared as text, so "1.10.0" comes before "1.2.0": at the third character '1'
    // is less than '2'. The calibration family shows no version and stands ahead of the sorted
    // lines, although it was registered last.
    EXPECT_EQ(tail, (Strings{"Vavoroziziv Uzizevirar · Desk", "Yankee (1.10.0)", "Zulu (1.2.0)", "alpha (3.0)",
                             "Bravo (3.0)"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Zulu (1.2.0)"), 1);  // collapsed: listed once
}

TEST(KitRegistryPlugins, FullCaseFoldingOrdersGroups) {
    Harness h = config_only();
    CapturedStderr err;
    auto reg = h.make();
    // Full folding turns "ß" into "ss": "Straße" sorts with "strasse", before "strasz".
    reg->register_plugin_kit({fake("strasz", "A", "4"), fake("Straße", "A", "4")});
    Strings lines = reg->hardware_families();
    // Folded, the names are "strasse" and "strasz", which first differ at the sixth letter, with
    // 's' before 'z'. Lower-casing alone would keep the "ß", which sorts after 's', and turn the
    // order round.
    EXPECT_EQ(Strings(lines.end() - 2, lines.end()), (Strings{"Straße (4)", "strasz (4)"}));
}

TEST(KitRegistryPlugins, DoaProfileReadOncePerFolderAndGroup) {
    Harness h = config_only();
    Object profile;
    profile.set("doa_viz", Value(Object{}));
    // The key has to match the folder and the group that the interfaces report, because the
    // harness answers any other key with an empty profile.
    h.profiles[{std::filesystem::path("/kits/a"), "Cam"}] = profile;
    CapturedStderr err;
    auto reg = h.make();
    auto one = fake("Cam", "One", "9");
    auto two = fake("Cam", "Two", "9");
    auto loose = fake("Cam", "Loose", "9");
    one->directory_ = two->directory_ = "/kits/a";
    reg->register_plugin_kit({one, two, loose});
    EXPECT_EQ(*h.profile_reads, 2);  // (/kits/a, Cam) and (none, Cam)
    auto a = reg->hardware_record("9 · Cam · One");
    auto b = reg->hardware_record("9 · Cam · Two");
    EXPECT_EQ(a->doa_profile, b->doa_profile);
    // The stored profile has one key, so a result that is not empty shows that the folder's own
    // profile was found.
    EXPECT_FALSE(a->doa_profile->empty());
    EXPECT_TRUE(reg->hardware_record("9 · Cam · Loose")->doa_profile->empty());
}

// ---- cost in the kits held ----

// The table entries read (keys compared, slots probed, kits walked) to register one build of `n`
// interfaces, each in a group of its own, beside the configuration kits, and then to list the kit
// drop-down as the window and the command line do: every line's shown text, stable-channel
// visibility, variants, plug-in version and group, capture paths and loopback, then the interfaces
// the DoA pass searches.
struct ListingWork {
    std::uint64_t registration = 0;
    std::uint64_t listing = 0;
};

// Measures both phases as differences between readings of a running counter. Counting entries
// instead of time keeps the result independent of the speed of the machine.
ListingWork listing_work(int n) {
    Harness h = config_only();
    CapturedStderr err;
    auto reg = h.make();
    std::vector<KitInterfacePtr> build;
    // Each interface gets a different group and therefore a family line of its own, so the number
    // of lines grows with n just as the number of kits does.
    for (int i = 0; i < n; ++i) build.push_back(fake("Lab Array " + std::to_string(i), "Beam", "7.0"));
    // A calibration family shared by two builds, whose modes registration numbers.
    build.push_back(fake("Vavoroziziv Uzizevirar · Desk", "Beam", "7.0"));
    // Registered before the first reading, so its own cost is left out, while its mode is already
    // taken when the large build arrives.
    reg->register_plugin_kit({fake("Vavoroziziv Uzizevirar · Desk", "Beam", "6.0")});
    ListingWork work;
    std::uint64_t start = foundation::_table_work();
    reg->register_plugin_kit(build);
    work.registration = foundation::_table_work() - start;

    start = foundation::_table_work();
    std::size_t seen = 0;
    // The answers are thrown away, as only the table reads they cause are of interest.
    for (const std::string& line : reg->hardware_families()) {
        (void)reg->hardware_display_label(line);
        (void)reg->family_show_stable(line);
        (void)reg->is_plugin_family(line);
        (void)reg->plugin_family_version(line);
        (void)reg->plugin_family_group(line);
        (void)reg->family_supports_quonn(line);
        (void)reg->family_supports_audiodev(line);
        (void)reg->family_has_loopback(line);
        for (const auto& [variant, kit] : reg->hardware_variants_of(line)) {
            (void)reg->hardware_requirements(kit);
            (void)reg->hardware_family_of(kit);
            ++seen;
        }
    }
    (void)reg->loaded_plugin_interfaces();
    work.listing = foundation::_table_work() - start;
    // A listing that came back short would look cheap, so the kits walked are counted as well. The
    // configured kits and the two calibration kits bring the number above n.
    EXPECT_GE(seen, static_cast<std::size_t>(n)) << "every plug-in kit under its line";
    return work;
}

// The lookups behind registering and listing grow with the kits, not with their square: doubling
// the kits at most a little more than doubles them, where walking every kit for each family's
// questions, or each kit's, made it four times as many.
TEST(KitRegistryCost, RegistrationAndAListingReadEachKitAFewTimes) {
    const ListingWork some = listing_work(300);
    const ListingWork twice = listing_work(600);
    // A counter that did not run would leave the ratios below without meaning, so at least one
    // read for each kit is asked for first.
    EXPECT_GT(some.listing, 300u);
    // Linear growth gives a factor near 2 and quadratic growth one near 4; the bound lies between
    // them, with some room for fixed costs and for tables that grow in steps.
    EXPECT_LT(twice.registration, 2.3 * static_cast<double>(some.registration))
        << some.registration << " entries read registering 300 kits, " << twice.registration << " for 600";
    EXPECT_LT(twice.listing, 2.3 * static_cast<double>(some.listing))
        << some.listing << " entries read listing 300 kits, " << twice.listing << " for 600";
}

// ---- interface lookups ----

TEST(KitRegistryLookups, PluginKitsConfigInterfacesAndDescriptions) {
    Harness h = config_only();
    auto with_params = fake("Modules Tarkel (Tolkar) · VMQ2200", "Tuned");
    auto plain = fake("Modules Tarkel (Tolkar) · VMQ2200", "Plain");
    KitParam gain;
    gain.name = "gain";
    // This interface stands second in the list, so choosing it for an unknown mode shows that its
    // parameters decide and not its position.
    with_params->params_ = std::vector<KitParam>{gain};
    plain->mode_description_ = "plain beam";
    auto multi = fake("Modules Tarkel (Tolkar) · VMQ2200", "Multi");
    multi->mode_description_ = "own";
    multi->output_names_ = Strings{"Left", "Right", "Left"};
    multi->output_descriptions_ = Strings{"left side", ""};
    auto poly = fake("Pellow", "Omni");
    poly->mode_description_ = "poly own";
    poly->polyphonic_ = true;
    poly->output_names_ = Strings{"W", "X"};
    poly->output_descriptions_ = Strings{"w", "x"};
    h.bundled = {plain, with_params, multi, poly};
    CapturedStderr err;
    auto reg = h.make();

    EXPECT_TRUE(reg->plugin_kit_labels().empty());
    EXPECT_TRUE(reg->loaded_plugin_interfaces().empty());
    auto lower = fake("alpha", "A", "1");
    auto upper = fake("Zed", "A", "1");
    lower->mode_description_ = "plug-in mode";
    reg->register_plugin_kit({lower, upper});
    EXPECT_EQ(reg->plugin_kit_labels(), (Strings{"Zed (1)", "alpha (1)"}));  // code points: capitals first
    // The interfaces come in registration order, while the labels above are sorted.
    EXPECT_EQ(reg->loaded_plugin_interfaces(), (std::vector<KitInterfacePtr>{lower, upper}));

    EXPECT_FALSE(reg->is_plugin_kit("External"));
    EXPECT_FALSE(reg->is_plugin_kit(std::nullopt));
    EXPECT_FALSE(reg->is_plugin_kit("Pellow"));
    // A family line and a kit label both count as plug-in kits, but only the kit label leads to an
    // interface, since a family can hold several.
    EXPECT_TRUE(reg->is_plugin_kit("alpha (1)"));
    EXPECT_TRUE(reg->is_plugin_kit("1 · alpha · A"));
    EXPECT_EQ(reg->plugin_for_kit("alpha (1)"), nullptr);
    EXPECT_EQ(reg->plugin_for_kit("1 · alpha · A"), lower);

    // The mode name plays no part here, because the label of a plug-in kit already stands for one
    // interface.
    EXPECT_EQ(reg->config_iface_for_kit("1 · alpha · A", "whatever"), lower);
    EXPECT_EQ(reg->config_iface_for_kit("Tolkar VMQ2200", "Plain"), plain);
    EXPECT_EQ(reg->config_iface_for_kit("Tolkar VMQ2200", "No Beam"), with_params);  // first with parameters
    EXPECT_EQ(reg->config_iface_for_kit("Pellow"), poly);                            // its bundled interface
    EXPECT_EQ(reg->config_iface_for_kit("External"), nullptr);
    // Boom names a group that the shipped interfaces do not provide, so there is nothing to choose
    // from.
    EXPECT_EQ(reg->config_iface_for_kit("Boom"), nullptr);

    struct Row {
        std::optional<std::string> kit;
        std::string mode, text;
    };
    // "Multi" names the interface and none of its outputs, so its own text is shown. An interface
    // without a text, no kit and an unknown kit all give an empty string.
    const std::vector<Row> rows{
        {"Tolkar VMQ2200", "Plain", "plain beam"},
        {"Tolkar VMQ2200", "Tuned", ""},
        {"Tolkar VMQ2200", "Multi", "own"},
        {"Pellow", "Omni", "poly own"},
        {"1 · alpha · A", "A", "plug-in mode"},
        {std::nullopt, "A", ""},
        {"Nope", "A", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(reg->mode_description(row.kit, row.mode), row.text) << row.mode;
    // Rows of a monophonic multi-output interface named by an output show that output's text.
    auto lr = fake("Desk", "LR", "2");
    lr->mode_description_ = "own";
    lr->output_names_ = Strings{"Left", "Right", "Left", "Far"};
    // Three texts for four outputs, with an empty one in second place, so a single interface
    // covers equal names, an empty text and a name past the end of the list.
    lr->output_descriptions_ = Strings{"left side", "", "other left"};
    reg->register_plugin_kit({lr});
    EXPECT_EQ(reg->mode_description("2 · Desk · LR", "Left"), "left side");  // the first of equal names
    EXPECT_EQ(reg->mode_description("2 · Desk · LR", "Right"), "own");       // empty description
    EXPECT_EQ(reg->mode_description("2 · Desk · LR", "Far"), "own");         // beyond the list
    // The registry holds this same object, so the change reaches the next lookup without a new
    // registration.
    lr->output_names_ = Strings{"Left"};
    EXPECT_EQ(reg->mode_description("2 · Desk · LR", "Left"), "own");  // one output
}

}  // namespace
}  // namespace tarkel::kits
