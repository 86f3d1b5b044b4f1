#include "kits/kit_interface.h"

#include <cmath>

namespace tarkel::kits {

std::string KitInterface::display_name() const {
    std::string own = name();
    if (own.empty()) return version();
    return own + " - " + version();
}

std::optional<ParamValue> param_default(const KitParam& p) {
    // Built in place: GCC takes a moved temporary variant for one it cannot see initialised.
    std::optional<ParamValue> value;
    if (!p.default_value || !std::isfinite(*p.default_value)) return value;
    if (p.kind == "float") {
        value.emplace(std::in_place_type<double>, *p.default_value);
    } else {
        value.emplace(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(std::trunc(*p.default_value)));
    }
    return value;
}

ParamConfig param_defaults(const KitInterface& iface) {
    ParamConfig defaults;
    for (const KitParam& p : iface.params().value_or(std::vector<KitParam>{})) {
        if (std::optional<ParamValue> value = param_default(p))
            defaults.insert_or_assign(p.name, std::move(*value));
        else
            defaults.erase(p.name);
    }
    return defaults;
}

}  // namespace tarkel::kits
