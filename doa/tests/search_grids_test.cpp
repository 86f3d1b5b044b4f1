/*
 * Checks the search point generator against three sources: worked values, a separate
 * double-precision formula, and the points the compiled module writes itself. Point comparisons
 * allow 1e-6 an axis, because the sources round differently. The later tests ask whether a module
 * file exports a given name, first with small probe modules and files that cannot answer, then
 * with the shipped module.
 */
#include "doa/search_grids.h"

#include "doa/doa_engine.h"
#include "foundation/tests/test_support.h"
#include "vmblock/tarkels/doa_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

// The generator's steps, each rounded to float as the tracker rounds it, with the sines and
// cosines taken in double precision: an independent copy of the formula, not of the code.
std::vector<SearchPoint> reference_points(bool ring, int n) {
    std::vector<SearchPoint> points;
    // Rounds to float and widens back, so each step loses the digits a float would lose while the
    // next one is still computed in double.
    const auto f = [](double value) { return static_cast<double>(static_cast<float>(value)); };
    const double two_pi = f(6.283185307179586), golden = f(1.618033988749895);
    for (int i = 0; i < n; ++i) {
        if (ring) {
            // The angle runs from +z towards +x with y fixed at 0. With n = 360, point 1 is one
            // degree round, so x is sin(1°) = 0.0174524; point 90 lands on +x.
            const double theta = f(f(two_pi * i) / n);
            points.push_back({static_cast<float>(std::sin(theta)), 0.0f, static_cast<float>(std::cos(theta))});
        } else {
            // Each point turns by a full circle over the golden ratio. Point 1 has theta of about
            // 3.883, where sine and cosine are both negative, hence its negative x and y.
            const double theta = f(f(two_pi * i) / golden);
            // Heights are the midpoints of n equal slices of 0 to 1. For n = 1000, point 0 gets 1
            // - 1/2000 = 0.9995 and point 999 gets 0.0005, so z never reaches 0 or 1.
            const double z = f(1.0 - f(f(2.0 * f(i + 0.5)) / f(2.0 * n)));
            const double phi = f(std::acos(z));
            const double s = f(std::sin(phi));
            // The stored z is cos(phi), not the z above, so the rounding of the trip through acos
            // stays in the result.
            points.push_back({static_cast<float>(f(std::cos(theta)) * s), static_cast<float>(f(std::sin(theta)) * s),
                              static_cast<float>(std::cos(phi))});
        }
    }
    return points;
}

void expect_near(const std::vector<SearchPoint>& got, const std::vector<SearchPoint>& want, double tolerance) {
    // Sizes come first because the loop indexes both lists by the length of got. A fatal failure
    // here leaves only this helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[i][k], want[i][k], tolerance) << "point " << i << " axis " << k;
}

TEST(SearchPoints, TheWorkedPoints) {
    const auto sphere = search_points();
    // Fatal, since the rows below index into the list.
    ASSERT_EQ(sphere.size(), 1000u);
    const auto ring = search_points("ring");
    ASSERT_EQ(ring.size(), 360u);
    struct Row {
        const char* name;
        SearchPoint got, want;
    };
    // The values the tracker's documentation works out, to the digits it gives them.
    for (const Row& row : {
             Row{"half-sphere 0", sphere[0], {0.031620f, 0.0f, 0.999500f}},
             Row{"half-sphere 1", sphere[1], {-0.040372f, -0.036984f, 0.998500f}},
             Row{"half-sphere 2", sphere[2], {0.006178f, 0.070396f, 0.997500f}},
             Row{"ring 0", ring[0], {0.0f, 0.0f, 1.0f}},
             Row{"ring 1", ring[1], {0.0174524f, 0.0f, 0.9998477f}},
             Row{"ring 90", ring[90], {1.0f, 0.0f, 0.0f}},
             Row{"ring 180", ring[180], {0.0f, 0.0f, -1.0f}},
             Row{"ring 270", ring[270], {-1.0f, 0.0f, 0.0f}},
         }) {
        SCOPED_TRACE(row.name);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(row.got[k], row.want[k], 1e-6);
    }
    EXPECT_NEAR(sphere.back()[2], 0.0005, 1e-6);
}

TEST(SearchPoints, UnitRowsOnTheirSide) {
    for (const SearchPoint& p : search_points()) {
        EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), 1.0, 1e-6);
        // Strictly above the horizon: the lowest height is 1/(2n), not 0.
        EXPECT_GT(p[2], 0.0f);
    }
    for (const SearchPoint& p : search_points("ring", 97)) {
        EXPECT_NEAR(std::hypot(p[0], p[2]), 1.0, 1e-6);
        EXPECT_EQ(p[1], 0.0f);
    }
}

TEST(SearchPoints, CountsAndNames) {
    // A count of 0 means the grid's default, here 360, and the points match exactly.
    EXPECT_EQ(search_points("ring", 0), search_points("ring"));
    // A fractional count is cut, not rounded: 12.7 gives 12 points.
    EXPECT_EQ(search_points("halfsphere", 12.7).size(), 12u);
    EXPECT_TRUE(search_points("ring", -3).empty());
    // The message is the same with no count, a usable one or NaN, so the unknown name decides the
    // failure.
    for (const std::optional<double> count : {std::optional<double>{}, std::optional<double>{5.0},
                                              std::optional<double>{std::numeric_limits<double>::quiet_NaN()}})
        EXPECT_EQ(tarkel::testing::message_of<DoaEngineError>([&] { (void)search_points("sphere", count); }),
                  "Unknown DoA search grid 'sphere'.");
    EXPECT_EQ(tarkel::testing::message_of<DoaEngineError>([] { (void)search_points("ring", 1e12); }),
              "Unusable DoA search grid point count 1000000000000.0.");
}

TEST(SearchPoints, AgreeWithTheFormulaAndTheTrackersGenerator) {
    for (const auto& [name, code] : GRID_CONSTANTS) {
        for (const int n : {1000, 360, 7}) {
            SCOPED_TRACE(std::string(name) + " of " + std::to_string(n));
            const auto points = search_points(name, n);
            expect_near(points, reference_points(code == TK_DOA_GRID_RING, n), 1e-6);
            // The module fills a flat buffer the caller sizes: three floats a point, in x, y, z
            // order.
            std::vector<float> module(3 * static_cast<std::size_t>(n));
            tk_doa_grid_points(code, n, module.data());
            std::vector<SearchPoint> generated;
            for (int i = 0; i < n; ++i) generated.push_back({module[3 * i], module[3 * i + 1], module[3 * i + 2]});
            expect_near(points, generated, 1e-6);
        }
        // Both sides must also agree on the default count, which the loop above never uses.
        EXPECT_EQ(tk_doa_grid_default_points(code), search_points(name).size());
    }
}

// ---- export probes ----

TEST(ExportProbes, AnswerFromTheCompiledExportList) {
    const tarkel::testing::TempDir dir;
    const auto not_wasm = dir.write("fake.vmp2", "this is no module");
    struct Row {
        const char* name;
        std::optional<std::filesystem::path> module;
        bool grid, hold;
    };
    // The first three rows must answer false without throwing. Each probe module has just one of
    // the two exports, so a probe that said yes to every valid module would fail.
    for (const Row& row : {
             Row{"no module on disk", std::nullopt, false, false},
             Row{"a missing file", dir.path() / "gone.vmp2", false, false},
             Row{"not WebAssembly", not_wasm, false, false},
             Row{"the grid setter alone", std::filesystem::path(PROBE_GRID_KIT), true, false},
             Row{"the hold setter alone", std::filesystem::path(PROBE_HOLD_KIT), false, true},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_module_exports_in(row.module, SEARCH_GRID_EXPORT), row.grid);
        EXPECT_EQ(_module_exports_in(row.module, HOLD_EXPORT), row.hold);
    }
    EXPECT_FALSE(_module_exports_in(std::filesystem::path(PROBE_GRID_KIT), "vmblock_spaced_cardioids_doa_set"))
        << "names match whole";
}

TEST(ExportProbes, TheShippedModuleOffersTheRingAndTheHold) {
    EXPECT_TRUE(ring_search_available());
    EXPECT_TRUE(hold_available());
    EXPECT_TRUE(_module_exports("vmblock_spaced_cardioids_doa_set_sound_speed"));
    // An invented name must be refused, which shows that the yes answers above depend on the name
    // asked for.
    EXPECT_FALSE(_module_exports("vmblock_spaced_cardioids_doa_set_everything"));
}

}  // namespace
}  // namespace tarkel::doa
