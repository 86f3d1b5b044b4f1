#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The tracker's search grids, mirrored for drawing, and what the shipped kit module can do before
// any tracker exists. The tracker in the shipped kit module scans a fixed set of directions, a
// half-sphere in front of the array or a ring in the horizontal plane; search_points gives the very
// same points (float32, the same operations in the same order as the module's generator), so a
// grid overlay shows exactly what the tracker can answer with:
//
//     for (const SearchPoint& p : search_points("ring")) draw(p);      // 360 unit vectors
//     if (!ring_search_available()) grey_out_2d();                      // no grid setter
//
// The probes read the compiled module's export list without an instance and never fail. Any
// thread; the module cache they reach has the WebAssembly host's own lock. Qt-free.
namespace tarkel::doa {

/// The grid a description that names none searches.
inline constexpr std::string_view DEFAULT_SEARCH_GRID = "halfsphere";
/// Grid name -> the code the tracker's grid setter takes.
inline constexpr std::array<std::pair<std::string_view, int>, 2> GRID_CONSTANTS{{{"halfsphere", 0}, {"ring", 1}}};
/// Grid name -> its point count when none is asked for.
inline constexpr std::array<std::pair<std::string_view, int>, 2> GRID_DEFAULT_POINTS{
    {{"halfsphere", 1000}, {"ring", 360}}};

/// The tracker block's optional exports: the speed of sound, the grid setter (without it the
/// module runs only its default half-sphere) and the output hold.
inline constexpr std::string_view SOUND_SPEED_EXPORT = "vmblock_spaced_cardioids_doa_set_sound_speed";
inline constexpr std::string_view SEARCH_GRID_EXPORT = "vmblock_spaced_cardioids_doa_set_search_grid";
inline constexpr std::string_view HOLD_EXPORT = "vmblock_spaced_cardioids_doa_set_hold_latency";

/// The code of a grid name (exact, case-sensitive), or none for a name that is no grid.
[[nodiscard]] std::optional<int> grid_code(std::string_view search_grid);

/// One direction of a grid: x, y, z in the array frame (+x right, +y up, +z forward), of unit
/// length up to single-precision error.
using SearchPoint = std::array<float, 3>;

/// The points of `search_grid` in generation order: `num_points` of them (a fraction cut toward
/// zero; none or 0: the grid's default; negative: none at all). The half-sphere points all have
/// z > 0, the ring points y = 0 exactly. Throws DoaEngineError "Unknown DoA search grid '<name>'."
/// for a name that is no grid, before anything else, and "Unusable DoA search grid point count
/// <count>." for a count that is not finite or lies beyond the 32-bit range.
[[nodiscard]] std::vector<SearchPoint> search_points(std::string_view search_grid = DEFAULT_SEARCH_GRID,
                                                     std::optional<double> num_points = std::nullopt);

/// Whether the shipped kit module exports `name`; false when it is not on disk or cannot be
/// compiled, or for any other failure.
[[nodiscard]] bool _module_exports(std::string_view name);
/// The same question about the module file `module` (none: no module on disk).
[[nodiscard]] bool _module_exports_in(const std::optional<std::filesystem::path>& module, std::string_view name);
/// Whether the shipped kit module can search the azimuth ring (it has the grid setter).
[[nodiscard]] bool ring_search_available();
/// Whether the shipped kit module has the output hold.
[[nodiscard]] bool hold_available();

}  // namespace tarkel::doa
