#pragma once
#include "dod_calibrator/ubf/errors.h"

#include <filesystem>
#include <span>
#include <vector>

// One-axis arrays of doubles in the .npy array file format, version 1.0, little-endian float64:
// the form the enhancer's cached engine outputs take, so other tools read the same files. The
// reader is strict: a header that is not exactly such an array, or data that does not fill it
// exactly, is refused rather than read as something else.
namespace tarkel::ubf {

/// A .npy file that is unreadable or not a one-axis little-endian float64 array; the message
/// names the file.
class NpyError : public UbfError {
public:
    using UbfError::UbfError;
};

/// Writes `values` to `path` through a temporary sibling renamed over it, so a reader never sees a
/// half-written file. Throws NpyError "cannot write <path>: <reason>".
void write_npy(const std::filesystem::path& path, std::span<const double> values);

/// The values of a one-axis little-endian float64 .npy file of version 1.0. Throws NpyError
/// "cannot read <path>: <reason>" and "<path> is not a one-axis float64 .npy array: <what>".
[[nodiscard]] std::vector<double> read_npy(const std::filesystem::path& path);

}  // namespace tarkel::ubf
