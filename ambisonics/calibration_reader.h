#pragma once
#include "ambisonics/calibration_table.h"  // the record handed back
#include "foundation/npz.h"                // the reply's archive

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The table reader, tarkel_calibration_reader: a program of its own that reads one calibration
// table for load_calibration(), so that what a mutated table does to HDF5 happens in a process
// that may die. It is started as
//
//     tarkel_calibration_reader --two|--four <table> <reply.npz>
//
// and writes the record as an NPZ archive at <reply.npz> (exit 0), or one line naming the table
// and what is wrong with it on standard error with READ_ERROR_STATUS (netCDF refused the file) or
// FORMAT_ERROR_STATUS (it lacks the table's shape). Any other end (a signal, the sanitizers' own
// status) means the read itself failed.
namespace tarkel::ambisonics {

inline constexpr std::string_view CALIBRATION_READER = "tarkel_calibration_reader";
inline constexpr std::string_view TWO_OPTION = "--two";
inline constexpr std::string_view FOUR_OPTION = "--four";
inline constexpr int READ_ERROR_STATUS = 3;
inline constexpr int FORMAT_ERROR_STATUS = 4;
/// What the reader may take beyond what it holds at its start (foundation::cap_data_growth),
/// capped before it opens the table: a shipped table reads in a few megabytes, while a mutated
/// one can make HDF5 ask for gigabytes, which then fail inside the reader's own process.
inline constexpr std::uint64_t READER_MEMORY_LIMIT = std::uint64_t{1} << 30;

/// The largest gain magnitude a table may hold. The shipped tables' gains are at most 1.0 and a
/// measured fit of an omni and figure-8s stays within a few tens even at the band edges where the
/// dipoles are weak; a table past 100 (or with a non-finite gain) was damaged, and played it
/// would send full-scale noise to the headphones.
inline constexpr double MAX_GAIN = 100.0;

/// The reply's members: "matrix" (float64, outputs × inputs × bins × [real, imaginary]),
/// "prefilter" (float64, 6), "nfft" and "sample_rate" (int64 scalars).
[[nodiscard]] std::vector<std::pair<std::string, foundation::NpyArray>> calibration_reply(
    const CalibrationRecord& record);
/// The record of a reply. Throws NpzError for a missing or damaged member, tarkel::Error "the
/// table reader's reply is inconsistent (<what>)" when the members do not fit one table.
[[nodiscard]] CalibrationRecord calibration_from_reply(const foundation::NpzReader& reply);

/// Why `record` holds a gain no table can hold (non-finite, or of magnitude beyond MAX_GAIN),
/// naming the first such gain's output, input and frequency; none when every gain is plausible.
[[nodiscard]] std::optional<std::string> implausible_gain(const CalibrationRecord& record);

/// The reader's whole run over its arguments (argv[0] the program); its exit status.
[[nodiscard]] int calibration_reader_main(int argc, const char* const* argv);

}  // namespace tarkel::ambisonics
