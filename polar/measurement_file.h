#pragma once
#include "polar/polar_records.h"      // Measurement returned by value
#include "signal/invalid_argument.h"  // thrown by load_measurement

#include <filesystem>

// Where the shipped polar data lies and the measurement file: one NPZ archive per measurement,
// "<id>.npz", of the members "angles" (float64 [A]), "channels" (fixed-width text [C]),
// "sample_rate" (int64 scalar), "impulse_response" (float32 [A, C, T]), "attrs" (a text scalar
// holding the JSON object of the id and the other attributes), and, with a noise measurement,
// "noise_psd" (float32 [C, F]) and "frequency_spacing" (float64 scalar). Any thread may call these.
namespace tarkel::polar {

/// The polar data folder: assets/polar beside the executable in an installed build, the toolkit's
/// own source folder's assets/polar in a development run. Formed on every call; nothing is tested
/// or created.
[[nodiscard]] std::filesystem::path polar_dir();

/// Writes `meas` as a measurement file at `path`, ".npz" appended unless the text ends in it
/// (case-sensitive): the members in the order above, deflated, attrs as one-line JSON with sorted
/// keys holding "id" merged with meas.attrs (an "id" there wins). Everything is converted before
/// the file opens, and the file is written beside the target and renamed into place, so a failure
/// leaves an existing file whole. Throws signal::InvalidArgument "noise_psd needs a
/// frequency_spacing" (nothing touched), std::filesystem::filesystem_error or NpzError.
void write_measurement(const std::filesystem::path& path, const Measurement& meas);

/// Reads a measurement file. Throws std::filesystem::filesystem_error for a file that cannot be
/// read; foundation::NpzError for an archive or member the NPZ reader refuses (naming the path
/// and member); PolarError "<path>: attrs is not valid JSON: <parser's text>", "<path>: attrs
/// lack 'id'" or "<path>: <member> ..." for a value that does not convert; and
/// signal::InvalidArgument "<path>: impulse_response (36, 4, 480) does not match 37 angles x 4
/// channels" when the impulse responses' shape does not fit the angles and channels. A noise
/// spectrum must be one row per channel, at most 2^23 values in all, both checked from its header
/// before it is inflated: PolarError "<path>: noise_psd (4, 67108864) holds 268435456 values, more
/// than the 8388608 a noise spectrum may hold" or "<path>: noise_psd (3, 2049) does not match 4
/// channels".
[[nodiscard]] Measurement load_measurement(const std::filesystem::path& path);

}  // namespace tarkel::polar
