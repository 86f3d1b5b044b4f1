/*
 * Supplies the shared default behaviour of kit streams and interfaces: it splits interleaved
 * samples into one array per input for chunk(), composes the name shown in lists, and turns a
 * parameter table into typed defaults, record by record.
 */
#include "kits/kit_interface.h"

#include <cmath>
#include <vector>

namespace tarkel::kits {

KitStreamOutput KitStream::chunk_interleaved(std::span<const float> frames, std::size_t n_inputs) {
    if (n_inputs == 0 || frames.size() % n_inputs != 0)
        throw InternalError("interleaved samples do not fill whole frames");
    if (n_inputs == 1) {  // one input is one column already
        const std::span<const float> only[] = {frames};
        return chunk(only);
    }
    const std::size_t n_frames = frames.size() / n_inputs;
    std::vector<std::vector<float>> columns(n_inputs, std::vector<float>(n_frames));
    // Sample c of frame f sits at f * n_inputs + c: with two inputs, frame 3 of input 1 is sample
    // 7.
    for (std::size_t f = 0; f < n_frames; ++f)
        for (std::size_t c = 0; c < n_inputs; ++c) columns[c][f] = frames[f * n_inputs + c];
    const std::vector<std::span<const float>> inputs(columns.begin(), columns.end());
    return chunk(inputs);
}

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
        // The fraction is dropped toward zero: 2.9 gives 2 and -2.9 gives -2.
        value.emplace(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(std::trunc(*p.default_value)));
    }
    return value;
}

ParamConfig param_defaults(const KitInterface& iface) {
    ParamConfig defaults;
    for (const KitParam& p : iface.params().value_or(std::vector<KitParam>{})) {
        // A later record without a usable default also removes what an earlier record of the same
        // name stored.
        if (std::optional<ParamValue> value = param_default(p))
            defaults.insert_or_assign(p.name, std::move(*value));
        else
            defaults.erase(p.name);
    }
    return defaults;
}

}  // namespace tarkel::kits
