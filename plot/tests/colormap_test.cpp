/*
 * Checks the colour tables and the path from a decibel value to a pixel. The tables are tested
 * first, against reference colours and for smoothness. The last test then takes values through
 * table_index and map_to_argb, reading its expected pixels from the ends of the magma table
 * itself.
 */
#include "plot/colormap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace tarkel::plot {
namespace {

TEST(ColorTables, MatchThePublishedEntriesWithinOneStep) {
    // Entries 0, 128 and 255 of the published floating-point tables.
    struct Row {
        const char* name;
        const std::vector<Color>& table;
        std::size_t index;
        double r, g, b;
    };
    const Row rows[] = {
        {"magma 0", magma(), 0, 0.001462, 0.000466, 0.013866},
        {"magma 128", magma(), 128, 0.716387, 0.214982, 0.475290},
        {"magma 255", magma(), 255, 0.987053, 0.991438, 0.749504},
        {"viridis 0", viridis(), 0, 0.267004, 0.004874, 0.329415},
        {"viridis 128", viridis(), 128, 0.127568, 0.566949, 0.550556},
        {"viridis 255", viridis(), 255, 0.993248, 0.906157, 0.143936},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Stops the test on a short table, since the rows go on to read index 255.
        ASSERT_EQ(row.table.size(), 256u);
        const Color& c = row.table[row.index];
        // One 8-bit step of slack accepts either neighbour: 0.716387 × 255 is 182.68, so both 182
        // and 183 pass.
        EXPECT_NEAR(c.r / 255.0, row.r, 1.0 / 255);
        EXPECT_NEAR(c.g / 255.0, row.g, 1.0 / 255);
        EXPECT_NEAR(c.b / 255.0, row.b, 1.0 / 255);
        EXPECT_EQ(c.alpha, 1.0);
    }
    EXPECT_EQ(named_table("magma"), magma());
    EXPECT_EQ(named_table("viridis"), viridis());
    EXPECT_FALSE(named_table("jet"));
}

TEST(ColorTables, RunSmoothlyFromDarkToLight) {
    // A mistyped entry shows as a jump between neighbours or a step back in brightness.
    for (const auto* table : {&magma(), &viridis()}) {
        for (std::size_t i = 1; i < 256; ++i) {
            SCOPED_TRACE(i);
            const Color& a = (*table)[i - 1];
            const Color& b = (*table)[i];
            EXPECT_LE(std::abs(a.r - b.r), 4);
            EXPECT_LE(std::abs(a.g - b.g), 4);
            EXPECT_LE(std::abs(a.b - b.b), 4);
            const double la = 0.2126 * a.r + 0.7152 * a.g + 0.0722 * a.b;
            const double lb = 0.2126 * b.r + 0.7152 * b.g + 0.0722 * b.b;
            // Rounding to 8 bits can dim an entry slightly, so red or blue may drop one step alone
            // (0.21 or 0.07), but green may not (0.72).
            EXPECT_GE(lb, la - 0.5);
        }
    }
}

TEST(TableIndex, ClampsAtTheLevelsAndLeavesNaNOut) {
    const Levels levels{-200.0, -120.0};
    struct Row {
        double value;
        std::optional<std::size_t> index;
    };
    // The range is cut into 256 equal bins, not 255 steps: -120.5 lies 79.5 / 80 of the way, and ×
    // 256 gives 254.4, so 254. The upper level itself would give 256 and is held at 255.
    const Row rows[] = {
        {-250.0, 0},
        {-200.0, 0},
        {-199.99, 0},
        {-160.0, 128},
        {-120.5, 254},
        {-120.0, 255},
        {0.0, 255},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::infinity(), 255},
        {std::nan(""), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(table_index(row.value, levels), row.index);
    }

    const std::vector<float> values = {-300.0f, -120.0f, std::nanf("")};
    // Starts at 1 so that the 0 expected for NaN must have been written.
    std::vector<std::uint32_t> pixels(3, 1u);
    map_to_argb(values, magma(), levels, pixels);
    const Color first = magma().front();
    const Color last = magma().back();
    // Opaque 0xAARRGGBB; a NaN instead gives 0, fully transparent.
    EXPECT_EQ(pixels[0], 0xff000000u | std::uint32_t{first.r} << 16 | std::uint32_t{first.g} << 8 | first.b);
    EXPECT_EQ(pixels[1], 0xff000000u | std::uint32_t{last.r} << 16 | std::uint32_t{last.g} << 8 | last.b);
    EXPECT_EQ(pixels[2], 0u);
}

}  // namespace
}  // namespace tarkel::plot
