#include "kits/kit_interface.h"

#include <cmath>

namespace tarkel::kits {

std::string KitInterface::display_name() const {
    std::string own = name();
    if (own.empty()) return version();
    return own + " - " + version();
}

std::optional<ParamValue> param_default(const KitParam& p) {
    if (!p.default_value || !std::isfinite(*p.default_value)) return std::nullopt;
    if (p.kind == "float") return ParamValue(*p.default_value);
    return ParamValue(static_cast<std::int64_t>(std::trunc(*p.default_value)));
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
