#include "doa/search_grids.h"

#include "doa/doa_engine.h"
#include "foundation/text.h"
#include "plugin_hosts/plugin_wasm.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

namespace tarkel::doa {

namespace {

// The generators' single-precision constants: 2 pi and the golden ratio rounded to float.
constexpr float TWO_PI_F = 6.2831854820251465f;
constexpr float GOLDEN_F = 1.6180340051651001f;

// Float sine, cosine and arccosine as the module's generator takes them: in double, rounded once.
float sin_f(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float cos_f(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float acos_f(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }

template <std::size_t N>
std::optional<int> lookup(const std::array<std::pair<std::string_view, int>, N>& table, std::string_view name) {
    for (const auto& [key, value] : table)
        if (key == name) return value;
    return std::nullopt;
}

}  // namespace

std::optional<int> grid_code(std::string_view search_grid) { return lookup(GRID_CONSTANTS, search_grid); }

// Every step is a float operation in the order vmblock/tarkels/doa_grid.c takes it, so that the
// drawn points and the tracker's agree to the last bit.
std::vector<SearchPoint> search_points(std::string_view search_grid, std::optional<double> num_points) {
    const std::optional<int> code = grid_code(search_grid);
    if (!code) throw DoaEngineError("Unknown DoA search grid " + foundation::quoted(search_grid) + ".");
    if (num_points && !(std::abs(*num_points) <= static_cast<double>(INT32_MAX)))
        throw DoaEngineError("Unusable DoA search grid point count " + foundation::repr_real(*num_points) + ".");
    const double asked = num_points ? std::trunc(*num_points) : 0.0;
    const std::int64_t n = asked != 0.0 ? static_cast<std::int64_t>(asked) : *lookup(GRID_DEFAULT_POINTS, search_grid);
    std::vector<SearchPoint> points;
    if (n <= 0) return points;
    points.reserve(static_cast<std::size_t>(n));
    const auto count = static_cast<float>(n);
    const auto twice_count = static_cast<float>(2 * n);
    const bool ring = search_grid == "ring";
    for (std::int64_t i = 0; i < n; ++i) {
        const auto fi = static_cast<float>(i);
        if (ring) {
            const float theta = (TWO_PI_F * fi) / count;
            points.push_back({sin_f(theta), 0.0f, cos_f(theta)});
        } else {
            const float theta = (TWO_PI_F * fi) / GOLDEN_F;
            const float a = fi + 0.5f;
            const float b = 2.0f * a;
            const float c = b / twice_count;
            const float d = 1.0f - c;
            const float phi = acos_f(d);
            const float s = sin_f(phi);
            points.push_back({cos_f(theta) * s, sin_f(theta) * s, cos_f(phi)});
        }
    }
    return points;
}

bool _module_exports_in(const std::optional<std::filesystem::path>& module, std::string_view name) {
    if (!module) return false;
    try {
        return plugin_hosts::wasm::load_module(*module).module.has_export(name);
    } catch (const std::exception&) {
        // A missing or broken module reads as not available here; creating an engine says why.
        return false;
    }
}

bool _module_exports(std::string_view name) {
    try {
        return _module_exports_in(plugin_hosts::wasm::bundled_vmblock_wasm(), name);
    } catch (const std::exception&) {
        return false;
    }
}

bool ring_search_available() { return _module_exports(SEARCH_GRID_EXPORT); }

bool hold_available() { return _module_exports(HOLD_EXPORT); }

}  // namespace tarkel::doa
