#pragma once
#include "foundation/json_value.h"  // the types named here

// The kit configuration's vocabulary for its documents and hardware entries: the foundation's
// ordered JSON value, under the names the kit code has always used.
namespace tarkel::kits {

using foundation::JsonSyntaxError;
using foundation::Object;
using foundation::Opaque;
using foundation::parse_json;
using foundation::Value;

}  // namespace tarkel::kits
