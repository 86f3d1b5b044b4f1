#include "gui/model/doa_view_settings.h"

#include "doa/doa_engine.h"
#include "doa/engine_spec.h"
#include "foundation/json_writer.h"
#include "gui/model/window_constants.h"

#include <algorithm>
#include <cmath>

namespace tarkel::gui {

using foundation::Object;
using foundation::Value;

namespace {

// Every key of `defaults`, in its order, with the stored value where there is one.
Object filled(const Object& defaults, const Object& stored) {
    Object set;
    for (const auto& [key, value] : defaults) {
        const Value* given = stored.find(key);
        set.set(key, given ? *given : value);
    }
    return set;
}

bool truth(const Object& set, std::string_view key) { return set.find(key)->truthy(); }

// A speaker count no reader can use (a word, "2.5", a list, a count past the int range) draws one
// speaker, as an unset one does.
int speaker_count(const Value& stored) {
    if (!stored.truthy()) return 1;
    return std::clamp(doa::whole_number(stored).value_or(1), 1, 3);
}

// A false trim value is no trim; anything else must read as a finite number.
std::optional<double> trim_degrees(const Object& viz, std::string_view key) {
    const Value* value = viz.find(key);
    if (!value || !value->truthy()) return 0.0;
    const std::optional<double> degrees = doa::real_number(*value);
    if (!degrees || !std::isfinite(*degrees)) return std::nullopt;
    return degrees;
}

}  // namespace

Object normalised_doa_view(const Object& stored) {
    Object set = filled(doa_view_defaults(), stored);
    for (const char* flag : {"vad", "show_grid", "three_d"}) set.set(flag, truth(set, flag));
    set.set("n_speakers", speaker_count(*set.find("n_speakers")));
    set.set("hold_latency_s", doa::EngineSpec::clamp_hold(*set.find("hold_latency_s")));
    return set;
}

Object normalised_pellow_doa(const Object& stored) {
    Object set = filled(pellow_doa_defaults(), stored);
    const Value& algorithm = *set.find("algorithm");
    const bool light = algorithm.is_text() && algorithm.as_text() == "light";
    set.set("algorithm", light ? "light" : "standard");
    // The light estimator is planar: it only ever searches the horizon.
    set.set("three_d", truth(set, "three_d") && !light);
    return set;
}

Object merged_view_values(Object set, const Object& values) {
    for (const auto& [key, value] : values)
        if (Value* slot = set.find(key)) *slot = value;
    return set;
}

std::string doa_view_text(const Object& set) { return foundation::json_line(Value(set)); }

std::pair<double, double> doa_trim_from_viz(const Value* doa_viz) {
    if (!doa_viz || !doa_viz->is_object()) return {0.0, 0.0};
    const std::optional<double> azimuth = trim_degrees(doa_viz->as_object(), "doa_azimuth_trim_deg");
    const std::optional<double> elevation = trim_degrees(doa_viz->as_object(), "doa_elevation_trim_deg");
    if (!azimuth || !elevation) return {0.0, 0.0};
    return {*azimuth, *elevation};
}

}  // namespace tarkel::gui
