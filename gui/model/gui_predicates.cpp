/*
 * Works out kit questions from a registry passed in; the shorter overloads at the end hand over
 * the process-wide one, so a rule is changed in one place. kit_has_doa_camera is the base test,
 * which _take_doa_kit runs on the names a take recorded. A profile entry that is absent or of
 * another kind gives a default, not an error. The file-name and stored-text helpers need no
 * registry.
 */
#include "gui/model/gui_predicates.h"

#include "doa/doa_take.h"
#include "kits/kit_registry.h"
#include "kits/tarkel_config.h"
#include "samples/sample_library.h"

#include <algorithm>
#include <array>
#include <exception>

namespace tarkel::gui {
namespace {

using foundation::Object;
using foundation::Value;

// _take_doa_kit returns this name without asking the registry whether it has a camera.
constexpr std::string_view LEGACY_TAKE_KIT = "Sound Tracking";

}  // namespace

bool kit_has_doa_camera(const kits::KitRegistry& registry, std::optional<std::string_view> kit) {
    return registry.doa_camera_config(kit).has_value();
}

std::optional<std::filesystem::path> doa_calibration_file(const kits::KitRegistry& registry,
                                                          std::optional<std::string_view> kit) {
    // Kept in a named local because `file` points into it; the path returned has its own copy of
    // the text.
    const Object profile = registry.doa_profile(kit);
    const Value* file = profile.find("_shipped_calibration");
    if (!file || !file->is_text()) return std::nullopt;
    return std::filesystem::path(file->as_text());
}

bool kit_allows_ring(const kits::KitRegistry& registry, std::optional<std::string_view> kit) {
    const std::optional<Object> block = registry.doa_camera_config(kit);
    const Value* grids = block ? block->find("search_grids") : nullptr;
    // A list that is present but empty passes this test and so refuses the ring.
    if (!grids || !grids->is_array()) return true;
    const Value::Array& names = grids->as_array();
    return std::find(names.begin(), names.end(), Value("ring")) != names.end();
}

std::optional<std::string> _take_doa_kit(const kits::KitRegistry& registry, const doa::DoaTake& take) {
    // The order matters: with both names being camera kits the group wins, and a group without a
    // camera still lets the kit label answer.
    for (const std::string* candidate : std::array{&take.doa_group, &take.kit})
        if (!candidate->empty() && kit_has_doa_camera(registry, *candidate)) return *candidate;
    if (!take.doa_group.empty()) return std::nullopt;
    return std::string(LEGACY_TAKE_KIT);
}

bool kit_is_dev_only(const kits::KitRegistry& registry, bool dev_channel, std::optional<std::string_view> kit) {
    if (!kit || kit->empty() || !dev_channel) return false;
    // A plug-in kit id or family (every family plug-in builds bring) is the user's own, never marked.
    if (registry.is_plugin_kit(kit)) return false;
    return !registry.family_show_stable(kit);
}

std::string _display_basename(std::string_view path) {
    return samples::strip_hash_token(std::filesystem::path(path).filename().string());
}

bool is_pellow_export_stem(std::string_view stem) {
    constexpr std::string_view prefix = "Pellow_";
    // What follows the prefix: 'd' a digit, anything else itself.
    constexpr std::string_view shape = "dddd-dd-dd_dddddd";
    // The prefix test also keeps the substr below in range. "Pellow_2024-01-31_093000" has 7 + 17
    // characters and passes; digits are not checked as a calendar date, so month 99 passes too.
    if (!stem.starts_with(prefix) || stem.size() != prefix.size() + shape.size()) return false;
    return std::ranges::equal(stem.substr(prefix.size()), shape,
                              [](char got, char want) { return want == 'd' ? got >= '0' && got <= '9' : got == want; });
}

Object doa_view_from_text(std::string_view stored) {
    // Empty text means nothing was stored, so it skips the parser and its exception.
    if (stored.empty()) return {};
    try {
        Value document = foundation::parse_json(stored);
        if (document.is_object()) return std::move(document.as_object());
    } catch (const std::exception&) {
        // Settings a newer or broken build wrote: the view starts from its defaults.
    }
    return {};
}

// ---- over the process-wide registry and release channel ----

bool kit_has_doa_camera(std::optional<std::string_view> kit) { return kit_has_doa_camera(kits::kit_registry(), kit); }

std::optional<std::filesystem::path> doa_calibration_file(std::optional<std::string_view> kit) {
    return doa_calibration_file(kits::kit_registry(), kit);
}

bool kit_allows_ring(std::optional<std::string_view> kit) { return kit_allows_ring(kits::kit_registry(), kit); }

std::optional<std::string> _take_doa_kit(const doa::DoaTake& take) { return _take_doa_kit(kits::kit_registry(), take); }

bool kit_is_dev_only(std::optional<std::string_view> kit) {
    return kit_is_dev_only(kits::kit_registry(), kits::dev_channel(), kit);
}

}  // namespace tarkel::gui
