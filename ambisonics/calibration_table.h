#pragma once
#include "foundation/error.h"          // the error kinds' base
#include "foundation/runtime_paths.h"  // ShippedFolders, the default of every lookup
#include "signal/nd_array.h"           // CalibrationRecord holds its matrix by value

#include <chrono>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// The shipped ambisonic calibration tables: netCDF-4 (HDF5) files holding one data variable over
// the dimensions out_channel, channel, frequency and reim (any order), each with its coordinate
// variable. The reader picks the labels it needs by name (outputs W, X, Y and inputs W, L, R; with
// Z for the 3-D table), folds reim into complex gains, and spreads the stored bins over the grid of
// a real FFT at 48 kHz whose length follows from the first frequency step, repeating the last
// stored bin or dropping surplus ones. Nothing is cached: every call opens and reads afresh.
//
//     CalibrationRecord horizontal = load_calibration();              // CAL_ASSET, 3 × 3 × 481
//     CalibrationRecord full = load_calibration(std::nullopt, true);  // CAL4_ASSET, 4 × 4 × 481
namespace tarkel::ambisonics {

/// No table at the path asked for: "Pellow B-format calibration missing (<relative asset path>)".
class CalibrationMissing : public tarkel::Error {
public:
    using Error::Error;
};

/// netCDF refused the file: "<path>: <netCDF's text>"; or the reader could not read it at all, or
/// read gains no table holds: "<path>: unreadable (<why>)".
class CalibrationReadError : public tarkel::Error {
public:
    using Error::Error;
};

/// A readable file without the table's shape: "<path>: <what is wrong>".
class CalibrationFormatError : public tarkel::Error {
public:
    using Error::Error;
};

/// One calibration table as read.
struct CalibrationRecord {
    /// [out W, X, Y (, Z)][in W, L, R (, Z)][bin], nfft / 2 + 1 bins, bin k at k × 48000 / nfft Hz.
    signal::NdArray<std::complex<double>> matrix;
    /// Biquad b0, b1, b2, a0, a1, a2; the identity as read (the tables carry no pre-filter).
    std::vector<double> prefilter;
    std::int32_t nfft = 0;
    std::int32_t sample_rate = 0;
};

/// How long load_calibration() waits for the table reader. A table reads in milliseconds; a
/// reader stuck past this is stuck for good (a mutated table can make HDF5 loop for ever), and
/// the window opening over it waits this long.
inline constexpr std::chrono::seconds READER_TIME_LIMIT{10};

/// `rel` (forward slashes) under the program folder in a shipped build, else under the source
/// root: the first file or folder there, or none. Opens nothing.
[[nodiscard]] std::optional<std::filesystem::path> _asset_path(
    const std::filesystem::path& rel, const foundation::ShippedFolders& folders = foundation::shipped_folders());

/// Reads `path`, or when none the shipped table found by _asset_path (CAL4_ASSET when `four`,
/// else CAL_ASSET); `four` also picks the labels (Z among them). Throws CalibrationMissing when
/// nothing is at the path (before netCDF is touched; the message names the relative asset path,
/// also when a path was given), CalibrationReadError when netCDF refuses the file or it is not
/// netCDF-4, CalibrationFormatError when it lacks the table's shape. The read runs in the table
/// reader, tarkel_calibration_reader beside the program (bundle_dir()), so a table that brings
/// HDF5 down takes only that process with it: CalibrationReadError "<path>: unreadable (the
/// table reader crashed (SIGSEGV))" then, or "... ended with status N", "... did not finish
/// within 10 s" (`time_limit`); a development run reads in this process. A table read either
/// way whose gains are non-finite or beyond MAX_GAIN (calibration_reader.h) is refused with
/// CalibrationReadError "<path>: unreadable (a gain of magnitude 6e+144 from input L to output X
/// at 150 Hz is beyond the plausible 100)". Any thread; blocks while it reads.
[[nodiscard]] CalibrationRecord load_calibration(
    const std::optional<std::filesystem::path>& path = std::nullopt, bool four = false,
    const foundation::ShippedFolders& folders = foundation::shipped_folders(),
    std::chrono::seconds time_limit = READER_TIME_LIMIT);

}  // namespace tarkel::ambisonics
