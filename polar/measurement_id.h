#pragma once
#include "foundation/json_value.h"  // Value read

#include <cstdint>
#include <optional>

namespace tarkel::polar {

/// A measurement id as the shipped JSON holds it: a JSON integer, a text of decimal digits (an
/// optional sign, then ASCII digits only) or a real truncated toward zero. None for anything else:
/// a boolean, null, "12a", a non-finite real or one beyond the 64-bit range.
[[nodiscard]] std::optional<std::int64_t> measurement_id_from(const foundation::Value& value);

}  // namespace tarkel::polar
