/*
 * Keeps the table of hardware kits, those read from the configuration and those registered from
 * plug-ins, and answers lookups on it. The tables live in one State that is replaced as a whole: a
 * reader works on the snapshot() it took, and a change edits a copy and hands it to publish(). The
 * constructor fills the table and then attaches the shipped interfaces to its records. A plug-in
 * build enters through add_build(), which has its records checked and built before the kit tables
 * change, and leaves through remove_build(). Both end with index_families(), because the family
 * index is derived from the other tables.
 */
#include "kits/kit_registry.h"

#include "foundation/console.h"
#include "foundation/keyed_hash.h"
#include "foundation/runtime_paths.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "kits/kit_registry_adapters.h"
#include "kits/kit_registry_state.h"
#include "kits/kit_registry_wrappers.h"
#include "kits/plugin_sidecars.h"
#include "kits/tarkel_config.h"
#include "plugin_hosts/plugin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <typeinfo>
#include <unordered_set>

namespace tarkel::kits {
using foundation::Object;
using foundation::Opaque;
using foundation::Value;

namespace fs = std::filesystem;

// ---- helpers ----

std::string trimmed(std::string_view text) { return std::string(foundation::strip(text)); }

// Gives the canonical form of a path without throwing on file system errors. weakly_canonical also
// accepts a path whose last parts do not exist yet. If it fails the path is only made absolute,
// and if that fails too it comes back as given, so a caller must not count on an absolute result.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(path, ec);
    if (ec) {
        result = fs::absolute(path, ec);
        if (ec) return path;
    }
    return result;
}

namespace {

// The profile in a plug-in kit's keyed entry: the one record its registration read for the kit's
// folder and group, shared by every kit of that pair rather than copied into each.
struct SharedDoaProfile final : Opaque {
    explicit SharedDoaProfile(std::shared_ptr<const Object> shared) : profile(std::move(shared)) {}
    std::shared_ptr<const Object> profile;
};

/// A whole number as the configuration may spell it: an integer, a real with no fraction, a text
/// holding a whole number. Booleans and everything else are no whole number.
std::optional<std::int64_t> whole_number(const Value& value) {
    // An integer 48000, a real 48000.0 and the text "+48000" each give 48000; the real 48000.5 and
    // the text "48000 Hz" give none.
    if (value.is_int()) return value.as_int();
    if (value.is_real()) {
        double real = value.as_real();
        // Casting to an integer and back changes a real with a fraction (2.5 becomes 2.0), so the
        // comparison holds back such values. Infinities and NaN are turned away before the cast,
        // which is undefined for them.
        if (std::isfinite(real) && real == static_cast<double>(static_cast<std::int64_t>(real)))
            return static_cast<std::int64_t>(real);
        return std::nullopt;
    }
    if (value.is_text()) {
        std::string text = trimmed(value.as_text());
        std::int64_t number = 0;
        const char* first = text.data();
        // from_chars takes a minus sign but no plus sign, so a leading plus is stepped over by
        // hand. It also stops at the first character it cannot use, hence the test that it reached
        // the end of the text. A number too large for 64 bits comes back as an error and gives
        // none.
        if (!text.empty() && *first == '+') ++first;
        auto [end, ec] = std::from_chars(first, text.data() + text.size(), number);
        if (ec == std::errc() && end == text.data() + text.size() && first != end) return number;
    }
    return std::nullopt;
}

/// The text form of a key's value: a text unchanged, anything else empty.
std::string text_of(const Value* value) {
    if (!value || value->is_null()) return {};
    return value->plain_text();
}

constexpr std::string_view FALLBACK_CLAUSE = "; the kit uses its fallback path";

Value int_list_value(const std::vector<int>& values) {
    Value::Array items;
    for (int v : values) items.emplace_back(v);
    return Value(std::move(items));
}

// A group that starts with this prefix keeps its bare name as its family when registered, and
// plugin_family_version() reports no version for such a family.
std::string dod_prefix() { return std::string(DOD_FAMILY) + std::string(GROUP_LEVEL_SEP); }

}  // namespace

// ---- InterfaceMap and HardwareRecord ----

void InterfaceMap::set(const std::string& name, KitInterfacePtr iface) {
    // A name already present gets the new interface at its old position, so the order of first
    // insertion stands. That order matters to config_iface_for_kit(), which falls back on the
    // first suitable item.
    for (auto& item : items_)
        if (item.first == name) {
            item.second = std::move(iface);
            return;
        }
    items_.emplace_back(name, std::move(iface));
}

KitInterfacePtr InterfaceMap::find(std::string_view name) const {
    for (const auto& item : items_)
        if (item.first == name) return item.second;
    return nullptr;
}

std::string HardwareRecord::label() const { return text_of(config.find("label")); }

Value HardwareRecord::to_value() const {
    // The attached interfaces are added to a copy, so the stored config never holds them and a
    // later attachment cannot leave stale links in it. The value shares ownership of the
    // interfaces it names and keeps them alive.
    Object object = config;
    if (bundled_ifaces) {
        Object map;
        for (const auto& [name, iface] : bundled_ifaces->items())
            map.set(name, Value(std::shared_ptr<const Opaque>(iface)));
        object.set(std::string(BUNDLED_IFACES_KEY), Value(std::move(map)));
    }
    if (bundled_iface) object.set("_bundled_iface", Value(std::shared_ptr<const Opaque>(bundled_iface)));
    return Value(std::move(object));
}

// ---- sources ----

fs::path user_dod_dir() { return foundation::user_data_dir() / DOD_BUNDLED_DIR; }

RegistrySources RegistrySources::program() {
    RegistrySources sources;
    // The kits:: qualifier here and below is needed: inside this class the unqualified name would
    // find the member of the same name instead of the free function.
    sources.load_hardware_config = [] { return kits::load_hardware_config(); };
    sources.load_bundled_interfaces = load_bundled_kit_interfaces;
    sources.doa_profile = [](const std::optional<fs::path>& directory, std::string_view group) {
        return kits::doa_profile(directory, group);
    };
    sources.builtin_doa_dir = [](std::string_view group) { return builtin_dir(group); };
    sources.is_visible = [](std::string_view mode, std::optional<std::string_view> group) {
        return kits::is_visible(mode, group);
    };
    sources.dod_bundled_dirs = [] {
        // The candidates are in order, the program bundle first and the source tree second; the
        // second is added even when the first cannot be found.
        std::vector<fs::path> dirs;
        try {
            if (auto bundle = foundation::bundle_dir()) dirs.push_back(*bundle / DOD_BUNDLED_DIR);
        } catch (const std::exception&) {
            // A program folder that cannot be found leaves this candidate out.
        }
        dirs.push_back(foundation::source_root() / DOD_BUNDLED_DIR);
        return dirs;
    };
    sources.user_dod_dir = [] { return kits::user_dod_dir(); };
    return sources;
}

// ---- initialisation ----

KitRegistry::KitRegistry(RegistrySources sources) : sources_(std::move(sources)) {
    // Builds the whole state privately and stores it only once the configuration has passed. A
    // broken configuration therefore throws out of the constructor, while trouble with the shipped
    // module is written to the error output and leaves a registry without attachments.
    auto state = std::make_shared<State>();
    std::vector<Value> entries = sources_.load_hardware_config ? sources_.load_hardware_config() : std::vector<Value>{};
    for (Value& entry : entries) {
        if (!entry.is_object()) throw InternalError("the kit configuration loader gave an entry that is no record");
        auto record = std::make_shared<HardwareRecord>();
        record->config = entry.as_object();
        const std::string label = record->label();
        // A count or rate that is no whole number would only fail later, in a GUI query; refuse
        // the file at start-up as the loader refuses its other structural faults.
        for (std::string_view key : {std::string_view("required_channels"), std::string_view("required_sample_rate")}) {
            const Value* value = record->get(key);
            // An absent key passes, and so does a null rate, but a null required_channels is
            // refused. hardware_requirements() later reads an absent or null value as 0, which
            // means no demand.
            if (!value || (key == "required_sample_rate" && value->is_null())) continue;
            if (!whole_number(*value))
                throw ConfigError("hardware entry " + foundation::quoted(label) + ": '" + std::string(key) +
                                  "' must be a whole number, got " + value->literal());
        }
        // The list, the id table and the options describe the same kits and have to change
        // together; remove_build() takes a kit out of all three by this label.
        state->hardware_list.push_back(record);
        state->hardware_by_id.set(label, record);
        state->hardware_options.emplace_back(label, label);
    }
    // Inserted after the loop so that the choice without a kit, whose id is none, stands before
    // the configured kits.
    state->hardware_options.insert(state->hardware_options.begin(), {std::string(EXTERNAL), std::nullopt});
    for (const auto& record : state->hardware_list) {
        // No plug-in kit is registered yet, so split_family_variant() can only recognise the
        // families listed in HW_VARIANT_FAMILIES here. The shown name of a family is the part of
        // the group name before the first separator, taken from the first variant in the list that
        // has one.
        auto [family, variant] = state->split_family_variant(record->label());
        if (!variant) continue;
        std::string group = text_of(record->get("abi_group_name"));
        auto sep = group.find(GROUP_LEVEL_SEP);
        if (sep != std::string::npos && !state->family_display.contains(family))
            state->family_display.set(family, group.substr(0, sep));
    }
    for (const auto& record : state->hardware_list) {
        std::string group = text_of(record->get("abi_group_name"));
        // Configured entries that themselves use the plug-in algorithm stay out:
        // prepare_registration() looks a group up here to borrow the channel settings of a
        // built-in kit.
        if (text_of(record->get("algorithm")) != PLUGIN_ALGORITHM && !group.empty())
            state->abi_group_to_builtin.set(group, record);
    }
    // Has to follow the filling of hardware_list, from which the index is computed.
    state->index_families();
    state_ = state;

    // Last, the shipped kit module. Nothing that goes wrong here stops the start-up.
    std::vector<KitInterfacePtr> loaded;
    try {
        if (!sources_.load_bundled_interfaces)
            throw plugin_hosts::PluginError("the WebAssembly plug-in host is not available in this program");
        loaded = sources_.load_bundled_interfaces(false);
        // This copy is published before the attachment because attach_bundled_kits() starts from a
        // new snapshot(); the interface list would be missing from its result otherwise.
        auto next = std::make_shared<State>(*snapshot());
        next->bundled_plugin_ifaces = loaded;
        publish(next);
        attach_bundled_kits(loaded);
    } catch (const std::exception& error) {
        foundation::write_err("[tarkel] bundled kit attach skipped: " + foundation::describe_error(error) + "\n");
    }
}

std::shared_ptr<const KitRegistry::State> KitRegistry::snapshot() const {
    // The lock covers only the copying of the pointer. The caller then holds a state that stays
    // alive and unchanged, however many newer ones are published, so one method should take a
    // single snapshot when its answers must agree with each other.
    std::lock_guard lock(state_mutex_);
    return state_;
}

void KitRegistry::publish(std::shared_ptr<const State> next) {
    // Replaces the state as a whole, without merging. Two changes that start from the same
    // snapshot would therefore lose the one published first, so changes have to run one after
    // another.
    std::lock_guard lock(state_mutex_);
    state_ = std::move(next);
}

// ---- tables ----

std::vector<HardwareRecordPtr> KitRegistry::hardware_list() const { return snapshot()->hardware_list; }

std::vector<std::pair<std::string, std::optional<std::string>>> KitRegistry::hardware_options() const {
    return snapshot()->hardware_options;
}

std::vector<KitInterfacePtr> KitRegistry::bundled_plugin_ifaces() const { return snapshot()->bundled_plugin_ifaces; }

std::set<std::string> KitRegistry::plugin_loaded_versions() const {
    auto state = snapshot();
    // The set sorts the versions, so the order in which the builds were loaded does not show in
    // the result.
    return {state->plugin_loaded_versions.begin(), state->plugin_loaded_versions.end()};
}

std::map<std::string, std::string> KitRegistry::family_display() const {
    auto state = snapshot();
    return {state->family_display.items().begin(), state->family_display.items().end()};
}

std::string KitRegistry::debug_snapshot() const {
    // One snapshot serves the whole text, so its sections describe the same moment even if a build
    // is registered meanwhile.
    auto state = snapshot();
    std::string text = "list:";
    for (const auto& record : state->hardware_list) text += " " + record->to_value().literal();
    text += "\nby_id:";
    for (const auto& [label, record] : state->hardware_by_id.items())
        text += " " + foundation::quoted(label) + (record ? "" : "(null)");
    text += "\noptions:";
    for (const auto& [shown, id] : state->hardware_options) text += " " + shown + "=" + id.value_or("None");
    text += "\nfamilies:";
    for (const auto& family : state->plugin_category_families) text += " " + foundation::quoted(family);
    text += "\nfamily_variant:";
    for (const auto& [label, fm] : state->plugin_kit_family_variant.items())
        text += " " + foundation::quoted(label) + "=(" + fm.first + ", " + fm.second + ")";
    text += "\nversions:";
    for (const auto& version : state->plugin_loaded_versions) text += " " + foundation::quoted(version);
    text += "\nfamily_display:";
    for (const auto& [family, shown] : state->family_display.items()) text += " " + family + "=" + shown;
    text += "\nbundled: " + std::to_string(state->bundled_plugin_ifaces.size());
    // The separate flag tells an unset template source, printed as None, from one whose version
    // text is empty, printed as a quoted empty text.
    text += "\ndod_source: " + (state->dod_source_set ? foundation::quoted(state->dod_source_version) : "None") + " " +
            std::to_string(state->dod_source_ifaces.size());
    text += "\ndod_labels:";
    for (const auto& [path, label] : state->dod_labels.items()) text += " " + path.string() + "=" + label;
    text += "\ndod_session:";
    for (const auto& path : state->dod_session_files) text += " " + path.string();
    text += "\nmembers:";
    for (const auto& [family, members] : state->families->members.items()) {
        text += " " + foundation::quoted(family) + "=";
        for (const auto& [variant, label] : members) text += "(" + variant.value_or("None") + ", " + label + ")";
    }
    return text;
}

// ---- kits, families and labels ----

std::pair<std::string, std::optional<std::string>> KitRegistry::State::split_family_variant(
    std::string_view label) const {
    // Registered plug-in kits are looked up by their exact label first, because their family and
    // variant cannot be read from the label by the prefix rule below.
    if (const FamilyMode* fm = plugin_kit_family_variant.find(label)) return {fm->first, fm->second};
    for (std::string_view family : HW_VARIANT_FAMILIES) {
        // The size test comes first so that the character after the family name exists. For a
        // listed family "Fam", the label "Fam X" gives ("Fam", "X"), while "Fam" and "FamX" fall
        // through and become families of their own without a variant.
        if (label.size() > family.size() && starts_with(label, family) && label[family.size()] == ' ')
            return {std::string(family), std::string(label.substr(family.size() + 1))};
    }
    return {std::string(label), std::nullopt};
}

void KitRegistry::State::index_families() {
    // A new index is built instead of changing the old one, because copies of a State share it by
    // pointer and readers may still hold an older state. Call this after each change to
    // hardware_list or plugin_kit_family_variant, since both decide the grouping.
    auto index = std::make_shared<FamilyIndex>();
    for (const auto& record : hardware_list) {
        std::string label = record->label();
        auto [family, variant] = split_family_variant(label);
        // Members keep the order of the hardware list, and a family stands where its first member
        // was met.
        if (std::vector<FamilyVariant>* members = index->members.find(family))
            members->emplace_back(std::move(variant), std::move(label));
        else
            index->members.set(std::move(family), {{std::move(variant), std::move(label)}});
    }
    families = std::move(index);
}

const std::vector<FamilyVariant>& KitRegistry::State::members_of(std::string_view family) const {
    // The result is a reference into this state, or the shared empty list for an unknown family,
    // so a caller must keep its snapshot for as long as it reads the members.
    static const std::vector<FamilyVariant> none;
    const std::vector<FamilyVariant>* members = families->members.find(family);
    return members ? walked(*members) : none;
}

// The plug-in kits of a family in the hardware list's order are its kits in registration order,
// since each build's kits join the list and the family table together and leave them together.
std::optional<std::string> KitRegistry::State::plugin_family_version(std::string_view family) const {
    if (family.empty() || !plugin_category_families.contains(family)) return std::nullopt;
    if (starts_with(family, dod_prefix())) return std::nullopt;
    // The first plug-in kit with a record decides for the whole family. If that kit has no version
    // text the answer is none, and later members are not asked.
    for (const auto& [variant, label] : members_of(family)) {
        if (!plugin_kit_family_variant.contains(label)) continue;
        HardwareRecordPtr record = by_id(label);
        if (!record) continue;
        if (!record->plugin_version || record->plugin_version->empty()) return std::nullopt;
        return record->plugin_version;
    }
    return std::nullopt;
}

std::optional<std::string> KitRegistry::State::plugin_family_group(std::string_view family) const {
    // Families without a reported version have no reported group either, which leaves out the
    // unversioned calibration families. The group comes from the interface itself rather than from
    // the family key, which has the version appended.
    if (!plugin_family_version(family)) return std::nullopt;
    for (const auto& [variant, label] : members_of(family)) {
        if (!plugin_kit_family_variant.contains(label)) continue;
        HardwareRecordPtr record = by_id(label);
        if (!record || !record->plugin) continue;
        std::string group = trimmed(record->plugin->category());
        if (group.empty()) return std::nullopt;
        return group;
    }
    return std::nullopt;
}

std::optional<Value> KitRegistry::hardware_config(std::optional<std::string_view> hardware) const {
    HardwareRecordPtr record = hardware_record(hardware);
    if (!record) return std::nullopt;
    return record->to_value();
}

HardwareRecordPtr KitRegistry::hardware_record(std::optional<std::string_view> hardware) const {
    return snapshot()->by_id(hardware);
}

std::optional<std::pair<std::int64_t, std::int64_t>> KitRegistry::hardware_requirements(
    std::optional<std::string_view> hardware) const {
    HardwareRecordPtr record = hardware_record(hardware);
    if (!record) return std::nullopt;
    // Whole numbers were checked at start-up and at registration; a kit without a rate asks for none.
    auto number = [&](std::string_view key) -> std::int64_t {
        const Value* value = record->get(key);
        if (!value) return 0;
        return whole_number(*value).value_or(0);
    };
    return std::pair{number("required_channels"), number("required_sample_rate")};
}

std::optional<std::string> KitRegistry::hardware_mismatch(std::optional<std::string_view> hardware,
                                                          std::int64_t n_channels, std::int64_t sample_rate) const {
    // Only values below the demand count, so an exact match passes. A kit that asks for 4 channels
    // at 48000 Hz, given 2 at 44100, yields "expects at least 4 channels (got 2) and at least
    // 48000 Hz (got 44100)" after its name. An unknown kit has no demands and gives none.
    auto requirements = hardware_requirements(hardware);
    if (!requirements) return std::nullopt;
    std::vector<std::string> issues;
    if (n_channels < requirements->first)
        issues.push_back("at least " + std::to_string(requirements->first) + " channels (got " +
                         std::to_string(n_channels) + ")");
    if (sample_rate < requirements->second)
        issues.push_back("at least " + std::to_string(requirements->second) + " Hz (got " +
                         std::to_string(sample_rate) + ")");
    if (issues.empty()) return std::nullopt;
    std::string text = hardware_display_name(hardware) + " expects " + issues[0];
    if (issues.size() > 1) text += " and " + issues[1];
    return text;
}

std::pair<std::string, std::optional<std::string>> KitRegistry::_split_family_variant(std::string_view label) const {
    return snapshot()->split_family_variant(label);
}

bool KitRegistry::is_plugin_family(std::optional<std::string_view> family) const {
    return family && snapshot()->plugin_category_families.contains(*family);
}

bool KitRegistry::family_variants_in_tarkel(std::optional<std::string_view> family) {
    return family &&
           std::find(HW_VARIANT_FAMILIES.begin(), HW_VARIANT_FAMILIES.end(), *family) != HW_VARIANT_FAMILIES.end();
}

std::optional<std::string> KitRegistry::hardware_family_of(std::optional<std::string_view> hardware) const {
    if (!hardware) return std::nullopt;
    auto state = snapshot();
    auto [family, variant] = state->split_family_variant(*hardware);
    // A family counts as known when it is a kit's own label, one of the listed variant families or
    // a registered plug-in family. For a label of a listed family the prefix is enough, even if no
    // such kit is in the table.
    if (state->hardware_by_id.contains(family) || family_variants_in_tarkel(family)) return family;
    if (state->plugin_category_families.contains(family)) return family;
    return std::nullopt;
}

std::vector<std::string> KitRegistry::hardware_families() const {
    auto state = snapshot();
    std::vector<std::string> lines{std::string(EXTERNAL)};
    // Plug-in kits are folded into one line per family, placed where the first of them stands in
    // the list; other kits keep a line each under their full label.
    std::set<std::string> collapsed;
    for (const auto& record : walked(state->hardware_list)) {
        std::string label = record->label();
        auto [family, variant] = state->split_family_variant(label);
        if (state->plugin_category_families.contains(family)) {
            if (collapsed.insert(family).second) lines.push_back(family);
        } else {
            lines.push_back(label);
        }
    }
    struct Versioned {
        std::string line;
        std::string version;
        std::string group_key;
    };
    std::vector<std::string> plain;
    std::vector<Versioned> versioned;
    // Lines with a plug-in version are taken out and put after the rest. The plain lines, among
    // them the entry for no kit, keep their order.
    for (auto& line : lines) {
        auto version = state->plugin_family_version(line);
        if (!version) {
            plain.push_back(std::move(line));
            continue;
        }
        auto group = state->plugin_family_group(line);
        // The line is copied and not moved, because the last initialiser still reads it when the
        // family has no group name.
        versioned.push_back({line, *version, foundation::fold_case_unicode(group.value_or(line))});
    }
    if (versioned.empty()) return plain;
    // Versions are compared as text, then group names without regard to case. Being stable, the
    // sort leaves lines equal in both in the order of the hardware list.
    std::stable_sort(versioned.begin(), versioned.end(), [](const Versioned& a, const Versioned& b) {
        if (a.version != b.version) return a.version < b.version;
        return a.group_key < b.group_key;
    });
    for (auto& v : versioned) plain.push_back(std::move(v.line));
    return plain;
}

std::vector<FamilyVariant> KitRegistry::hardware_variants_of(std::string_view family) const {
    return snapshot()->members_of(family);
}

std::string KitRegistry::hardware_display_label(std::optional<std::string_view> label) const {
    if (!label || label->empty()) return {};
    auto state = snapshot();
    // For a kit the group name wins over display_label, and the label itself is the last resort. A
    // text that is no kit may still be a family with a shown name; anything unknown is returned as
    // given, so the result is empty only for an empty input.
    if (HardwareRecordPtr record = state->by_id(label)) {
        std::string group = text_of(record->get("abi_group_name"));
        if (!group.empty()) return group;
        std::string display = text_of(record->get("display_label"));
        if (!display.empty()) return display;
        return std::string(*label);
    }
    if (const std::string* shown = state->family_display.find(*label)) return *shown;
    return std::string(*label);
}

std::string KitRegistry::hardware_display_name(std::optional<std::string_view> hardware) const {
    // Unlike hardware_display_label(), which echoes an unknown text, this gives an empty name for
    // anything that is no kit in the table.
    if (!hardware_record(hardware)) return {};
    return hardware_display_label(hardware);
}

bool KitRegistry::family_show_stable(std::optional<std::string_view> family) const {
    // Having no kit selected counts as showing. Otherwise a kit answers for itself, and a family
    // shows as soon as one member does; a missing flag and an unknown family both count as not
    // showing.
    if (!family || family->empty() || *family == EXTERNAL) return true;
    auto state = snapshot();
    auto shown = [](const HardwareRecord& record) {
        const Value* flag = record.get("show_stable");
        return flag && flag->truthy();
    };
    if (HardwareRecordPtr record = state->by_id(family)) return shown(*record);
    for (const auto& [variant, id] : state->members_of(*family)) {
        HardwareRecordPtr record = state->by_id(id);
        if (record && shown(*record)) return true;
    }
    return false;
}

std::optional<std::string> KitRegistry::plugin_family_version(std::optional<std::string_view> family) const {
    if (!family) return std::nullopt;
    return snapshot()->plugin_family_version(*family);
}

std::optional<std::string> KitRegistry::plugin_family_group(std::optional<std::string_view> family) const {
    if (!family) return std::nullopt;
    return snapshot()->plugin_family_group(*family);
}

// ---- shipped kit attachment ----

void KitRegistry::apply_attachment(State& state, const std::vector<KitInterfacePtr>& interfaces) {
    // Interfaces are gathered by group first, so the records of one group share a single map. When
    // two interfaces of a group have the same name, the later one takes the place of the earlier.
    OrderedMap<std::string, std::shared_ptr<InterfaceMap>> groups;
    for (const auto& iface : interfaces) {
        std::string group = iface->category();
        const auto* existing = groups.find(group);
        std::shared_ptr<InterfaceMap> map = existing ? *existing : std::make_shared<InterfaceMap>();
        map->set(iface->name(), iface);
        if (!existing) groups.set(group, map);
    }
    for (auto& record_ptr : state.hardware_list) {
        std::string group = text_of(record_ptr->get("abi_group_name"));
        // Records made by prepare_registration() have no abi_group_name and are passed over here;
        // their interface is held in plugin.
        if (group.empty()) continue;
        std::string label = record_ptr->label();
        // The record is copied because published states share it by pointer. Changing it in place
        // would alter what a reader with an older snapshot sees.
        auto record = std::make_shared<HardwareRecord>(*record_ptr);
        const auto* found = groups.find(group);
        if (!found || (*found)->empty()) {
            record->bundled_ifaces = nullptr;
            record->bundled_iface = nullptr;
            // With no interfaces at all the message is held back, so that an absent module does
            // not produce a line for every kit.
            if (!groups.items().empty())
                foundation::write_err("[tarkel] " + foundation::quoted(label) + ": no bundled ABI group " +
                                      foundation::quoted(group) + std::string(FALLBACK_CLAUSE) + "\n");
        } else {
            record->bundled_ifaces = *found;
            std::string mode = text_of(record_ptr->get("abi_name"));
            // An entry without abi_name gets the group's map but keeps the bundled_iface it
            // already had. One that names an interface the group lacks loses it and is reported.
            if (!mode.empty()) {
                if (KitInterfacePtr iface = (*found)->find(mode)) {
                    record->bundled_iface = iface;
                } else {
                    record->bundled_iface = nullptr;
                    foundation::write_err("[tarkel] " + foundation::quoted(label) + ": ABI group " +
                                          foundation::quoted(group) + " has no interface " + foundation::quoted(mode) +
                                          std::string(FALLBACK_CLAUSE) + "\n");
                }
            }
        }
        // _ABI_GROUP_TO_BUILTIN keeps the record it was built with: it is read for configuration
        // keys only, which attachment never changes.
        state.hardware_by_id.set(label, record);
        // The list and the id table must point to the same new record, or a walk over the list and
        // a lookup by label would disagree about what is attached.
        record_ptr = record;
    }
}

void KitRegistry::attach_bundled_kits(const std::vector<KitInterfacePtr>& interfaces) {
    auto next = std::make_shared<State>(*snapshot());
    apply_attachment(*next, interfaces);
    publish(next);
}

namespace {

/// Whether a registered interface stands on `iface` (is it, or wraps it as its template).
bool refers_to(const KitInterfacePtr& registered, const KitInterfacePtr& iface) {
    // Only one layer of wrapping is looked through: the interface itself, then the template of
    // either wrapper.
    if (registered == iface) return true;
    if (auto* dod = dynamic_cast<const DodCalibrated*>(registered.get())) return dod->templ() == iface;
    if (auto* doa = dynamic_cast<const DoaArrayBound*>(registered.get())) return doa->templ() == iface;
    return false;
}

}  // namespace

std::vector<KitInterfacePtr> KitRegistry::reload_bundled_kits() {
    // The new module is loaded before anything is changed. If it throws or yields nothing, the
    // registry goes on with the old interfaces.
    std::vector<KitInterfacePtr> fresh =
        sources_.load_bundled_interfaces ? sources_.load_bundled_interfaces(true) : std::vector<KitInterfacePtr>{};
    if (fresh.empty())
        throw plugin_hosts::PluginError(std::string(BUNDLED_MODULE_NAME) + " is missing or exports no ABI interfaces");
    auto base = snapshot();
    std::vector<KitInterfacePtr> previous = base->bundled_plugin_ifaces;
    // The attachment and the new interface list are published in one step, so no reader sees new
    // interfaces on the kits next to the old list. base keeps the old state alive meanwhile.
    auto next = std::make_shared<State>(*base);
    apply_attachment(*next, fresh);
    next->bundled_plugin_ifaces = fresh;
    publish(next);

    // Kits registered from the previous shipped interfaces (its calibration kits, DoA Array modes
    // on its templates) would go on running the replaced code; register those builds again so
    // that they stand on the new interfaces.
    auto counterpart = [&](const KitInterfacePtr& old) -> KitInterfacePtr {
        // Old and new interfaces are matched by group and name, since the objects themselves
        // differ after a reload. An interface the new module no longer has gives null and is
        // dropped from the build below.
        for (const auto& iface : fresh)
            if (iface->category() == old->category() && iface->name() == old->name()) return iface;
        return nullptr;
    };
    auto is_previous = [&](const KitInterfacePtr& iface) {
        return std::find(previous.begin(), previous.end(), iface) != previous.end();
    };
    auto state = snapshot();
    std::vector<std::string> versions;
    for (const auto& record : state->hardware_list) {
        if (!record->plugin || !record->plugin_version) continue;
        // One kit standing on an old interface is enough to mark its whole build, because builds
        // are registered and removed as a unit. Each version is noted once, in list order.
        bool stale = std::any_of(previous.begin(), previous.end(),
                                 [&](const KitInterfacePtr& old) { return refers_to(record->plugin, old); });
        if (stale && std::find(versions.begin(), versions.end(), *record->plugin_version) == versions.end())
            versions.push_back(*record->plugin_version);
    }
    for (const std::string& version : versions) {
        // Taken anew in each round, because the round before has published states of its own.
        auto current = snapshot();
        std::vector<KitInterfacePtr> original;
        auto add = [&](const KitInterfacePtr& iface) {
            KitInterfacePtr use = is_previous(iface) ? counterpart(iface) : iface;
            if (use && std::find(original.begin(), original.end(), use) == original.end()) original.push_back(use);
        };
        // For the build recorded as the calibration template source, the stored source interfaces
        // are used rather than those in its records, so that add_build() can expand them again on
        // the new module.
        if (current->dod_source_set && current->dod_source_version == version) {
            for (const auto& iface : current->dod_source_ifaces) add(iface);
        } else {
            for (const auto& record : current->hardware_list) {
                if (!record->plugin || record->plugin_version != version) continue;
                // A bound array mode is taken apart into the interfaces it replaced, which were
                // the build's own. Its template is added only when it does not come from the
                // previous shipped list, as a shipped one is not part of the build.
                if (auto* doa = dynamic_cast<const DoaArrayBound*>(record->plugin.get())) {
                    for (const auto& own : doa->replaced()) add(own);
                    if (!is_previous(doa->templ())) add(doa->templ());
                } else {
                    add(record->plugin);
                }
            }
        }
        // The build has to leave first, because its version would otherwise be refused as already
        // loaded. The returned interfaces are what the fallback below puts back. That fallback
        // also serves a build with nothing left to register, since an empty list throws.
        std::vector<KitInterfacePtr> removed = unregister_plugin_kit(version);
        try {
            register_plugin_kit(original);
        } catch (const std::exception& error) {
            // The build could not stand on the new module; put it back as it was.
            foundation::write_err("[tarkel] kits of build " + foundation::quoted(version) +
                                  " keep the previous module: " + error.what() + "\n");
            try {
                register_plugin_kit(removed);
            } catch (const std::exception&) {
                // Its own interfaces registered before; only a table that changed meanwhile refuses.
            }
        }
    }

    // Hand back only what no registered kit stands on any more.
    auto final_state = snapshot();
    std::vector<KitInterfacePtr> released;
    for (const auto& old : previous) {
        // A record can hold an old interface in three ways: as its plug-in or that plug-in's
        // template, as its single attached interface, or inside its group map. A hit in one of
        // them keeps the interface out of the result.
        bool used = std::any_of(
            final_state->hardware_list.begin(), final_state->hardware_list.end(), [&](const HardwareRecordPtr& record) {
                if (record->plugin && refers_to(record->plugin, old)) return true;
                if (record->bundled_iface == old) return true;
                return record->bundled_ifaces &&
                       std::any_of(record->bundled_ifaces->items().begin(), record->bundled_ifaces->items().end(),
                                   [&](const InterfaceMap::Item& item) { return item.second == old; });
            });
        if (!used) released.push_back(old);
    }
    return released;
}

// ---- plug-in kits ----

struct KitRegistry::Prepared {
    std::string version;
    std::vector<HardwareRecordPtr> entries;
    // Runs parallel to entries: the same index belongs to the same kit.
    std::vector<FamilyMode> family_modes;
};

KitRegistry::Prepared KitRegistry::prepare_registration(const State& base, const std::vector<KitInterfacePtr>& bound,
                                                        ProfileMemo& memo) const {
    Prepared prepared;
    // The list must not be empty; add_build() sees to that. The first interface speaks for the
    // build's version. This method only reads the state, so a refusal leaves no partly registered
    // kits behind.
    const std::string version = bound.front()->version();
    if (base.plugin_loaded_versions.contains(version))
        throw KitRegistryError("a plugin version " + foundation::quoted(version) +
                               " is already loaded \u2014 plugin versions must be unique");
    prepared.version = version;
    std::unordered_set<std::string, foundation::KeyedHash, std::equal_to<>> new_labels;
    // The modes each family of the build has taken, its registered kits' first (read once a family).
    OrderedMap<std::string, std::unordered_set<std::string, foundation::KeyedHash, std::equal_to<>>> taken_modes;
    for (const auto& iface : bound) {
        std::string group = trimmed(iface->category());
        // The substitute names keep the label and the family from having empty parts when the
        // module gives no group or mode name.
        if (group.empty()) group = PLUGIN_DEFAULT_CATEGORY;
        std::optional<fs::path> directory = iface->directory();
        std::shared_ptr<const Object> profile = memo_profile(memo, directory, group);
        std::string name = trimmed(iface->name());
        if (name.empty()) name = "Unnamed";
        std::vector<int> quonn = iface->quonn_channels();
        std::vector<int> wav = iface->wav_channels();
        std::vector<int> audiodev = iface->audiodev_channels();

        std::string family;
        std::int64_t required = 0;
        std::vector<int> record_columns;
        // When a built-in kit declares the same group, its entry decides the channel count and the
        // recording columns. The interface's own columns are used only if that entry lists none.
        if (const HardwareRecordPtr* builtin = base.abi_group_to_builtin.find(group)) {
            family = group + " (" + version + ")";
            required = whole_number(*(*builtin)->get("required_channels")).value_or(0);
            const Value* channels = (*builtin)->get("record_channels");
            if (channels && channels->is_array() && !channels->as_array().empty()) {
                for (const Value& item : channels->as_array())
                    record_columns.push_back(static_cast<int>(whole_number(item).value_or(0)));
            } else {
                record_columns = quonn;
            }
        } else {
            // The version in the name keeps builds of the same group apart: group "Array" of
            // version "2.1" becomes the family "Array (2.1)". Groups with the calibration prefix
            // stay bare, so kits from several builds can share one family.
            family = starts_with(group, dod_prefix()) ? group : group + " (" + version + ")";
            // Columns count from 0, so the highest one used plus 1 is the number needed: columns
            // 0, 1 and 5 need 6 channels. Without a column list the number of inputs stands in.
            required = wav.empty() ? iface->n_inputs() : *std::max_element(wav.begin(), wav.end()) + 1;
            record_columns = quonn;
            // A calibrated interface asks for the layout of its calibration take instead: a take
            // of 4 channels requires 4 and records columns 0 to 3.
            if (auto take = iface->take_channels(); take && *take != 0) {
                required = *take;
                record_columns.clear();
                for (int c = 0; c < *take; ++c) record_columns.push_back(c);
            }
        }

        auto* modes = taken_modes.find(family);
        if (!modes) {
            std::unordered_set<std::string, foundation::KeyedHash, std::equal_to<>> registered;
            // A family can already have kits from another build, so their modes are reserved
            // before this build hands out its own.
            for (const auto& [variant, kit] : base.members_of(family))
                if (const FamilyMode* fm = base.plugin_kit_family_variant.find(kit)) registered.insert(fm->second);
            taken_modes.set(family, std::move(registered));
            // Looked up again after the insertion to get the stored set, since the later insert
            // has to reach the table and not a local copy.
            modes = taken_modes.find(family);
        }
        std::string mode = name;
        // If "Beam" is taken, the next ones become "Beam (2)" and "Beam (3)". This matters for a
        // family shared between versions.
        for (int k = 2; modes->contains(mode); ++k) mode = name + " (" + std::to_string(k) + ")";

        // The label uses the plain name and not the numbered mode, so two interfaces of one build
        // with the same group and name collide here and the build is refused. The insert into
        // new_labels catches clashes within the build, which base cannot know about.
        std::string label = version + std::string(GROUP_LEVEL_SEP) + group + std::string(GROUP_LEVEL_SEP) + name;
        if (base.hardware_by_id.contains(label) || !new_labels.insert(label).second)
            throw KitRegistryError("a kit named " + foundation::quoted(label) + " is already loaded");
        modes->insert(mode);

        std::vector<std::string> outputs = iface->output_names().value_or(std::vector<std::string>{});
        Object pane;
        // With several outputs the pane starts on the first output and names the kit's mode as the
        // variant; with one output, or no names, the mode is the source.
        if (outputs.size() > 1) {
            pane.set("source", Value(outputs.front()));
            pane.set("variant", Value(mode));
        } else {
            pane.set("source", Value(mode));
        }
        auto record = std::make_shared<HardwareRecord>();
        record->plugin = iface;
        record->plugin_version = version;
        record->wav_channels = wav;
        record->audiodev_channels = audiodev;
        record->audiodev_supported = iface->audiodev_supported().value_or(false);
        record->doa_profile = profile;
        // The entry repeats facts that the record also has as typed fields, because to_value()
        // hands out the entry alone. A change to one has to be made in the other as well.
        Object& config = record->config;
        config.set("label", Value(label));
        config.set("display_label", Value(mode));
        config.set("algorithm", Value(PLUGIN_ALGORITHM));
        config.set("required_channels", Value(required));
        config.set("required_sample_rate", Value(iface->sample_rate()));
        config.set("record_channels", int_list_value(record_columns));
        config.set("_wav_channels", int_list_value(wav));
        config.set("_audiodev_channels", int_list_value(audiodev));
        config.set("_audiodev_supported", Value(record->audiodev_supported));
        config.set("default_panes", Value(Value::Array{Value(std::move(pane))}));
        // The entry shares ownership of the interface, so a value copied out of the registry keeps
        // it alive even after the build is removed.
        config.set("_plugin", Value(std::shared_ptr<const Opaque>(iface)));
        config.set("_doa_profile", Value(std::make_shared<const SharedDoaProfile>(record->doa_profile)));
        config.set("_plugin_version", Value(version));
        prepared.entries.push_back(record);
        prepared.family_modes.emplace_back(family, mode);
    }
    return prepared;
}

std::optional<std::vector<Value>> KitRegistry::add_build(State& working,
                                                         const std::vector<KitInterfacePtr>& interfaces) const {
    ProfileMemo memo;
    // Calibration expansion runs before array binding, and both may change or drop interfaces. The
    // remaining list is therefore tested again: none tells the caller that nothing was left to
    // register.
    std::vector<KitInterfacePtr> bound = bind_doa_arrays(working, expand_into(working, interfaces), memo);
    if (bound.empty()) return std::nullopt;
    // This is where a duplicate version or label throws. It has to stay ahead of the loop below,
    // which fills several tables and has no way back.
    Prepared prepared = prepare_registration(working, bound, memo);
    std::vector<Value> result;
    for (std::size_t i = 0; i < prepared.entries.size(); ++i) {
        const HardwareRecordPtr& record = prepared.entries[i];
        const FamilyMode& fm = prepared.family_modes[i];
        std::string label = record->label();
        working.hardware_list.push_back(record);
        working.hardware_by_id.set(label, record);
        working.hardware_options.emplace_back(label, label);
        working.plugin_kit_family_variant.set(label, fm);
        working.plugin_category_families.insert(fm.first);
        // A plug-in family is shown under its own key unless a shown name exists already, as it
        // can when another build shares the family.
        if (!working.family_display.contains(fm.first)) working.family_display.set(fm.first, fm.first);
        result.push_back(record->to_value());
    }
    working.plugin_loaded_versions.insert(prepared.version);
    // The index reads the family table filled in the loop, so it is rebuilt once at the end.
    working.index_families();
    return result;
}

std::vector<KitInterfacePtr> KitRegistry::remove_build(State& next, std::string_view version) {
    // The build's kits in the hardware list's order, which the kit table keeps as well.
    std::unordered_set<std::string, foundation::KeyedHash, std::equal_to<>> removed;
    // Collects the interfaces in list order for the caller, which may close them or register them
    // again.
    std::vector<KitInterfacePtr> result;
    std::unordered_set<std::string, foundation::KeyedHash, std::equal_to<>> families;
    for (const auto& record : next.hardware_list) {
        if (!record->plugin_version || *record->plugin_version != version) continue;
        std::string label = record->label();
        result.push_back(record->plugin);
        // The families must be noted now, because the table that links a label to its family loses
        // these entries further down.
        if (const FamilyMode* fm = next.plugin_kit_family_variant.find(label)) families.insert(fm->first);
        removed.insert(std::move(label));
    }
    const auto gone = [&](const std::string& label) { return removed.contains(label); };
    next.plugin_kit_family_variant.erase_if([&](const auto& item) { return gone(item.first); });
    next.hardware_by_id.erase_if([&](const auto& item) { return gone(item.first); });
    std::erase_if(next.hardware_list, [&](const HardwareRecordPtr& record) { return gone(record->label()); });
    std::erase_if(next.hardware_options, [&](const auto& pair) { return gone(pair.first); });
    // The set holds views into the family table, so that table must not change while the set is in
    // use. It is filled after the erasure above, and thus a family remains only if a kit of
    // another build still belongs to it.
    std::unordered_set<std::string_view, foundation::KeyedHash, std::equal_to<>> in_use;
    for (const auto& [label, fm] : next.plugin_kit_family_variant.items()) in_use.insert(fm.first);
    for (const auto& family : families) {
        if (!in_use.contains(family)) {
            next.plugin_category_families.erase(family);
            next.family_display.erase(family);
        }
    }
    // The version must be registered: the iterator from find() is erased without a test, and both
    // callers check beforehand.
    next.plugin_loaded_versions.erase(next.plugin_loaded_versions.find(version));
    next.index_families();
    return result;
}

std::vector<Value> KitRegistry::register_plugin_kit(const std::vector<KitInterfacePtr>& interfaces) {
    if (interfaces.empty()) throw KitRegistryError("no plugin interfaces to register");
    // The calibration expansion records its template source in the working copy: it stands when the
    // build registers, and also when nothing is left to register (a later calibration load
    // registers through it), but not when the build is refused for its version or a kit name.
    auto working = std::make_shared<State>(*snapshot());
    std::optional<std::vector<Value>> added = add_build(*working, interfaces);
    publish(working);
    if (!added) throw KitRegistryError("no plugin interfaces to register");
    return *added;
}

std::vector<KitInterfacePtr> KitRegistry::unregister_plugin_kit(std::string_view version) {
    auto base = snapshot();
    // An unknown version is no error: nothing is published and the list is empty.
    if (!base->plugin_loaded_versions.contains(version)) return {};
    auto next = std::make_shared<State>(*base);
    std::vector<KitInterfacePtr> removed = remove_build(*next, version);
    publish(next);
    return removed;
}

std::vector<KitInterfacePtr> KitRegistry::replace_plugin_kit(std::string_view old_version,
                                                             const std::vector<KitInterfacePtr>& interfaces) {
    if (interfaces.empty()) throw KitRegistryError("no plugin interfaces to register");
    // Removal and registration work on one unpublished copy. If the new build is refused the
    // exception leaves the old one registered, and readers never meet a state with neither. As the
    // old build goes first, the new one may have the same version. An old version that is not
    // loaded is simply skipped.
    auto next = std::make_shared<State>(*snapshot());
    std::vector<KitInterfacePtr> removed;
    if (next->plugin_loaded_versions.contains(old_version)) removed = remove_build(*next, old_version);
    if (!add_build(*next, interfaces)) throw KitRegistryError("no plugin interfaces to register");
    publish(next);
    return removed;
}

// ---- interface lookups ----

std::vector<std::string> KitRegistry::plugin_kit_labels() const {
    auto state = snapshot();
    return {state->plugin_category_families.begin(), state->plugin_category_families.end()};
}

bool KitRegistry::is_plugin_kit(std::optional<std::string_view> label) const {
    if (!label || label->empty()) return false;
    auto state = snapshot();
    // Both a family name and the label of a single kit are accepted here, whereas plugin_for_kit()
    // gives null for a family name because it looks up kits only.
    if (state->plugin_category_families.contains(*label)) return true;
    HardwareRecordPtr record = state->by_id(label);
    return record && record->plugin != nullptr;
}

KitInterfacePtr KitRegistry::plugin_for_kit(std::optional<std::string_view> label) const {
    if (!label || label->empty()) return nullptr;
    HardwareRecordPtr record = hardware_record(label);
    return record ? record->plugin : nullptr;
}

std::vector<KitInterfacePtr> KitRegistry::loaded_plugin_interfaces() const {
    std::vector<KitInterfacePtr> result;
    // Records that hold the same interface object yield it once, at the place of the first; the
    // comparison is by address, not by name.
    std::unordered_set<const KitInterface*> listed;
    for (const auto& record : walked(snapshot()->hardware_list))
        if (record->plugin && listed.insert(record->plugin.get()).second) result.push_back(record->plugin);
    return result;
}

KitInterfacePtr KitRegistry::config_iface_for_kit(std::optional<std::string_view> label,
                                                  std::optional<std::string_view> mode) const {
    if (!label || label->empty()) return nullptr;
    HardwareRecordPtr record = hardware_record(label);
    if (!record) return nullptr;
    // The choice narrows step by step: a plug-in kit has just its own interface, then comes the
    // one named by the mode, then the kit's single attached interface. An unknown mode is no error
    // and falls through to the next step.
    if (record->plugin) return record->plugin;
    static const InterfaceMap no_beams;
    const InterfaceMap& beams = record->bundled_ifaces ? *record->bundled_ifaces : no_beams;
    if (mode)
        if (KitInterfacePtr beam = beams.find(*mode)) return beam;
    if (record->bundled_iface) return record->bundled_iface;
    // Among the group's interfaces, one with parameters is preferred, as there is something to
    // configure; failing that the first is used, and null is returned for an empty group.
    for (const auto& [name, beam] : beams.items())
        if (!beam->params().value_or(std::vector<KitParam>{}).empty()) return beam;
    return beams.empty() ? nullptr : beams.items().front().second;
}

std::string KitRegistry::mode_description(std::optional<std::string_view> hardware, std::string_view mode) const {
    if (!hardware || hardware->empty()) return {};
    HardwareRecordPtr record = hardware_record(hardware);
    if (!record) return {};
    // An attached interface with the mode's name comes first and the kit's plug-in second.
    KitInterfacePtr iface = record->bundled_ifaces ? record->bundled_ifaces->find(mode) : nullptr;
    if (!iface) iface = record->plugin;
    if (!iface) return {};
    std::string text = iface->mode_description().value_or("");
    std::vector<std::string> names = iface->output_names().value_or(std::vector<std::string>{});
    // For several separate outputs the mode may be the name of an output. With outputs "Left" and
    // "Right", the mode "Right" is at position 1 and takes description 1. If the list is too short
    // or that text is empty, the description of the whole interface stands.
    if (names.size() >= 2 && !iface->polyphonic().value_or(false)) {
        auto it = std::find(names.begin(), names.end(), mode);
        if (it != names.end()) {
            auto position = static_cast<std::size_t>(it - names.begin());
            std::vector<std::string> descriptions = iface->output_descriptions().value_or(std::vector<std::string>{});
            if (position < descriptions.size() && !descriptions[position].empty()) text = descriptions[position];
        }
    }
    return text;
}

// ---- the process-wide registry ----

KitRegistry& kit_registry() {
    // Built on the first call, and the language makes concurrent first calls wait for it. Nothing
    // run by the constructor may call kit_registry(), since re-entering the initialisation is
    // undefined. If it throws, the next call tries again. The view is given the same shared
    // pointer, so both reach one registry.
    static std::shared_ptr<KitRegistry> instance = [] {
        auto registry = std::make_shared<KitRegistry>(RegistrySources::program());
        set_kit_registry_view(registry);
        return registry;
    }();
    return *instance;
}

}  // namespace tarkel::kits
