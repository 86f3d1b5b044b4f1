#pragma once
#include "calibration/dod_calib.h"  // Calibration, held by configuration values
#include "calibration/eq_design.h"  // Eq and Bytes, held by configuration values
#include "foundation/error.h"       // ParamValueError's base

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The parameter vocabulary both plug-in hosts and the kit registry above them share: a kit
// parameter's description as a host copies it out of the kit's table, and a track's values.
namespace tarkel::plugin_hosts {

/// One option of an enum parameter.
struct ParamOption {
    std::string label;
    std::int32_t value = 0;
    bool operator==(const ParamOption&) const = default;
};

/// The host's description of one kit parameter, copied out of the kit's table when the interface
/// is built (it holds no pointer into the library) and never changed afterwards.
struct ParamRecord {
    std::string name;
    std::string applied;  ///< "creation", "static" or "dynamic"
    bool visible = false;
    bool writable = false;
    std::string kind;  ///< "float", "int", "uint", "enum" or "blob"
    /// "float", "int", "uint": the range as the kit declares it (a float32 value held exactly).
    std::optional<double> min;
    std::optional<double> max;
    /// The default; none for a "blob".
    std::optional<double> default_value;
    /// "enum": the options in table order.
    std::vector<ParamOption> options;
    /// "blob": the sub-type (1 a calibration, 2 a biquad coefficient block, others carried as they are).
    std::optional<int> blob_type;
    bool operator==(const ParamRecord&) const = default;
};

/// A configuration value that does not convert to its parameter's C type: not a number at all,
/// or, for the integer kinds, a NaN or an integer outside int32_t / uint32_t (a "float" takes a
/// NaN or an infinity as it is). Raised before the kit is called with it.
/// The message: "<where><'name'> takes <what it takes>; got <the value>".
class ParamValueError : public tarkel::Error {
public:
    using Error::Error;
};

/// One parameter value of a track: a number (real or integer), a text holding a number, a byte
/// block, an EQ (until it is resolved at a stream's rate) or a calibration.
using ParamValue =
    std::variant<double, std::int64_t, std::string, calibration::Bytes, calibration::Eq, calibration::Calibration>;
/// A track's parameter values by exact name; a missing name takes the parameter's default.
using ParamConfig = std::map<std::string, ParamValue>;

// Both hosts convert a scalar parameter's value with these two, so a value a kit accepts does not
// depend on how the kit was built. A number is taken as it is; a text is read as a number with
// blanks around it allowed and one optional sign ("+5" spells 5 for every kind); anything else is
// refused. `where` starts the message of the ParamValueError. The hosts differ there because
// their messages do: every message the WebAssembly host raises about an interface starts with the
// interface's name ("'Single': "), so it passes that; the native host's messages name the
// parameter alone, so it passes the empty text.

/// The value of a "float" parameter as a real. Throws ParamValueError.
[[nodiscard]] double param_real(const ParamValue& value, std::string_view param_name, std::string_view where);

/// The value of an "int", "enum" or "uint" parameter (by `kind`) as an integer inside the C type's
/// range (int32_t; uint32_t for "uint"): a real is truncated toward zero, a text must spell an
/// integer. Throws ParamValueError for anything else or a value outside the range.
[[nodiscard]] std::int64_t param_integer(const ParamValue& value, std::string_view kind, std::string_view param_name,
                                         std::string_view where);

}  // namespace tarkel::plugin_hosts
