#pragma once
#include "dod_calibrator/ubf/calfile.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The hardware half of a device calibration as a DOD1 file (".dod"): the beam, steering, EQ, noise
// floors, gate thresholds and noise-field shape in single precision behind a compact JSON header,
// laid out so that a C plug-in reads it without a library (see calibration/dod1_container.h). Room
// facts stay out: the dereverberation filters are never written.
//
//     const std::filesystem::path written = dod::save(cal, "out/cal", "Bench 7", provenance);
//     const CalFile back = dod::load(written);
//
// Thread: any; nothing is shared.
namespace tarkel::ubf::dod {

inline constexpr std::string_view MAGIC = "DOD1";
inline constexpr std::string_view FORMAT = "dod-1";
inline constexpr std::string_view EXT = ".dod";

/// An element type name of the array table with its size in bytes.
struct ElementType {
    std::string_view name;
    std::size_t bytes;
    bool complex;
};
inline constexpr std::array<ElementType, 2> DT = {{{"c64", 8, true}, {"f32", 4, false}}};

/// The storable arrays with their element type names, in file order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> ARRAYS = {{{"w", "c64"},
                                                                                         {"d", "c64"},
                                                                                         {"eq", "f32"},
                                                                                         {"kappa", "f32"},
                                                                                         {"nb", "f32"},
                                                                                         {"gate_thr", "f32"},
                                                                                         {"phi_prior", "c64"}}};

/// The wind keys of the calibration metadata, carried whatever their value.
inline constexpr std::array<std::string_view, 5> WIND_META = {"omni_ch", "wind_lf_ref", "wind_gain", "wind_lf_ref_ch",
                                                              "wind_gain_ch"};

/// The whole file of `cal`. `name` (when not empty) names the calibration, else a truthy "name"
/// of the metadata; `meta` entries override those carried over from the calibration's metadata;
/// "created" is the local time of `now` unless `meta` gives one. Throws calibration::DodError "a
/// .dod needs beam weights; this calibration has none", and UbfError "calibration metadata 'key'
/// has no JSON form".
[[nodiscard]] std::string to_bytes(const CalFile& cal, std::string_view name = {},
                                   const std::optional<foundation::Object>& meta = std::nullopt,
                                   const CalClock& now = system_now);

/// Writes the file at `path` with its extension made ".dod" (kept in any case; the last extension
/// replaced, or ".dod" appended), through a temporary sibling renamed into place, its stem naming
/// the calibration when `name` is empty. Returns the path written. Throws as to_bytes (nothing
/// written) and the file system's errors (an existing file left whole).
std::filesystem::path save(const CalFile& cal, const std::filesystem::path& path, std::string_view name = {},
                           const std::optional<foundation::Object>& meta = std::nullopt,
                           const CalClock& now = system_now);

/// The calibration held by the file bytes `buf`. Throws calibration::DodError "not a Vavoroziziv
/// Uzizevirar calibration (.dod)", ".dod checksum failed: the file is damaged or truncated" and
/// "unsupported .dod format 'dod-2' (this reads dod-1)", in that order, and
/// calibration::Dod1FormatError "malformed .dod header: <cause>" for content faults behind a valid
/// checksum.
[[nodiscard]] CalFile from_bytes(std::string_view buf);

/// from_bytes of the whole file at exactly `path`; the file system's error for a file it cannot read.
[[nodiscard]] CalFile load(const std::filesystem::path& path);

}  // namespace tarkel::ubf::dod
