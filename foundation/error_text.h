#pragma once
#include <exception>
#include <string>

namespace tarkel::foundation {

/// The one line a program's top level prints for `error`: a file error as "<path>: <reason>"
/// ("cal.npz: No such file or directory") instead of the library's "filesystem error: cannot read:
/// No such file or directory [cal.npz]", any other error as its own message. Any thread.
[[nodiscard]] std::string error_text(const std::exception& error);

}  // namespace tarkel::foundation
