#pragma once
#include <exception>
#include <string>

namespace tarkel::audio {

/// The unqualified class name of an error ("AudioDeviceError", "runtime_error"): the "kind" that
/// this layer's one-line failure reports put before the message.
[[nodiscard]] std::string error_kind(const std::exception& error);

/// The report form "<kind>: <message>" of an error.
[[nodiscard]] std::string describe_error(const std::exception& error);

}  // namespace tarkel::audio
