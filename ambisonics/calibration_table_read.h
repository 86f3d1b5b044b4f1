#pragma once
#include "ambisonics/calibration_table.h"  // the record read and the errors thrown

#include <filesystem>

// The calibration table's reader proper, in the process that calls it: netCDF-C and HDF5 beneath
// it read the file here, and a mutated table can make HDF5 write past its buffers. The programs
// therefore call it only in the table reader (tarkel_calibration_reader), a short-lived process of
// its own that load_calibration() starts; a development run, with no program folder to find that
// reader in, reads in its own process.
namespace tarkel::ambisonics {

/// Reads the table at `path` (it exists) as load_calibration() does: `four` picks the labels (Z
/// among them). Throws CalibrationReadError when netCDF refuses the file or it is not netCDF-4,
/// CalibrationFormatError when it lacks the table's shape or declares an attribute of a type of
/// its own or a variable larger than any table (checked before any value is read). Any thread.
[[nodiscard]] CalibrationRecord read_calibration_table(const std::filesystem::path& path, bool four);

}  // namespace tarkel::ambisonics
