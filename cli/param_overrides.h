#pragma once
#include "kits/kit_interface.h"  // KitParam, ParamValue and ParamConfig held by value

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// --param NAME=VALUE: the track config of one processing run, each value checked against the
// parameter table of the interface the selected mode row runs (not a representative interface of
// the kit: modes of one kit expose different parameters). Every parameter of the table can be
// named; a creation value the row fixes still wins inside the source.
//
//     auto config = _resolve_param_config(hw_id, beam, args.param, kits::kit_registry());
//     if (config) source.set_config(to_param_config(*config));
//
// Every refusal is an ExitRequest with its "cli: " message. Main thread only.
namespace tarkel::kits {
class KitRegistry;
}

namespace tarkel::cli {

/// The track config: (parameter name as the table writes it, value) in the order the parameters
/// were first named. Values are a double ("float"), an int64 ("int", "uint", "enum") or an Eq
/// (a BIQUADS "blob", designed at the stream's rate when the stream opens).
using TrackConfig = std::vector<std::pair<std::string, kits::ParamValue>>;

/// The same entries keyed by name, the form a source takes.
[[nodiscard]] kits::ParamConfig to_param_config(const TrackConfig& config);

/// The value of `raw` (already trimmed) for one parameter. Throws ExitRequest with the parse,
/// range, options, EQ or "supplied by the host" message.
[[nodiscard]] kits::ParamValue _coerce_param_value(const kits::KitParam& param, std::string_view raw);

/// The track config of the `--param` texts: none when there are none (the table is then never
/// asked for). `table` gives the parameter table of the mode's interface (empty when there is
/// no interface or it has no parameters). Throws ExitRequest for a malformed argument (all are
/// checked before any lookup), an unknown name, or the first value refused.
[[nodiscard]] std::optional<TrackConfig> resolve_param_config(
    const std::optional<std::vector<std::string>>& param_args,
    const std::function<std::vector<kits::KitParam>()>& table);

/// resolve_param_config over the interface that `registry` edits for (kit id, mode key).
[[nodiscard]] std::optional<TrackConfig> _resolve_param_config(
    std::optional<std::string_view> hw_id, std::optional<std::string_view> beam,
    const std::optional<std::vector<std::string>>& param_args, const kits::KitRegistry& registry);

}  // namespace tarkel::cli
