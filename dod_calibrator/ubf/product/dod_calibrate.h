#pragma once
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/product/product.h"  // report_share
#include "dod_calibrator/ubf/product/take.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A beamformer calibration generated from one labelled take: the request is checked, the take
// loaded, the chosen capsules measured, the result passed through a DOD1 container of its own
// temporary folder into the calibration record and written as a .dod source file. Qt-free; runs
// on the caller's thread (a worker in the program), keeps nothing between calls.
//
//   const auto written = generate_calibration("takes/bench7", {0, 1, 2, 3}, "Bench 7", "out");
namespace tarkel::ubf::dod_calibrate {

/// The capsule counts the beamformer takes.
inline constexpr std::array<std::size_t, 5> SUPPORTED_COUNTS{2, 3, 4, 6, 8};

/// Progress stages this module adds around the calibration's own.
inline constexpr std::string_view STAGE_LOADING = "loading the take";
inline constexpr std::string_view STAGE_WRITING = "writing";

/// `name` usable as a file name: each of < > : " / \ | ? * and each control character becomes "_",
/// blanks and full stops leave both ends, and nothing left gives "calibration".
[[nodiscard]] std::string safe_file_name(std::string_view name);

/// The take's three files, as find_take_files gives them.
[[nodiscard]] take::TakeFiles take_files(const std::filesystem::path& folder);

/// Measures `channels` of a loaded take, handed over (its reference stimulus moves into the
/// calibration rather than be copied): calibrate_product in the program, a stand-in in tests.
using Calibrator =
    std::function<CalFile(take::Take&&, const std::vector<std::int64_t>& channels, const std::string& name,
                          const std::string& kit, const foundation::JobControl& control)>;

/// Generates the calibration and returns the path written: `out_file` when given and not empty,
/// else out_dir / (safe_file_name(name) + ".dod"), missing folders made. Throws
/// calibration::DodError "5 capsules: the Vavoroziziv Uzizevirar takes 2, 3, 4, 6, 8" (before the
/// take is read) and "the device recording has 4 channels" (before any calibration), the take
/// loader's and the calibration's refusals, "a .dod needs beam weights; this calibration has
/// none", the converter's and writer's DodError, file-system errors, and Cancelled. The temporary
/// folder is gone on every way out.
std::filesystem::path generate_calibration(
    const std::filesystem::path& folder, const std::vector<std::int64_t>& channels, const std::string& name,
    const std::filesystem::path& out_dir, const std::string& author = "", const std::string& kit = "",
    const std::string& note = "", const std::optional<std::filesystem::path>& out_file = std::nullopt,
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

/// The same with the measuring step given (tests).
std::filesystem::path generate_calibration(const std::filesystem::path& folder,
                                           const std::vector<std::int64_t>& channels, const std::string& name,
                                           const std::filesystem::path& out_dir, const std::string& author,
                                           const std::string& kit, const std::string& note,
                                           const std::optional<std::filesystem::path>& out_file,
                                           const foundation::JobControl& control, const Calibrator& calibrate);

}  // namespace tarkel::ubf::dod_calibrate
