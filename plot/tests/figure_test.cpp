/*
 * Checks the values a figure is built from, and the exact error texts given when they are refused.
 * Colours and axes refuse bad input at the call that sets it, while sizes, panels and their items
 * are checked together by validate(). The validation cases each start from a valid figure of two
 * panels and spoil it in one place, so the expected message can only come from that change. Small
 * builders supply arrays and a valid mesh for the cases to break.
 */
#include "plot/figure.h"

#include "foundation/tests/test_support.h"
#include "plot/colormap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::plot {
namespace {

// The arrays are shared and const, so a case that needs other contents builds a new array instead
// of editing one.
FloatArray floats(std::size_t n) { return std::make_shared<const std::vector<float>>(n, 0.0f); }
DoubleArray doubles(std::size_t n) { return std::make_shared<const std::vector<double>>(n, 0.0); }

// Builds a mesh that passes validation: rising centres, rows * columns values and rising levels.
// With 2 rows and 3 columns, x is 100, 110, 120, y is -180, -175, and there are 6 values.
Mesh mesh_of(std::size_t rows, std::size_t columns) {
    Mesh mesh;
    std::vector<double> x(columns), y(rows);
    for (std::size_t i = 0; i < columns; ++i) x[i] = 100.0 + 10.0 * static_cast<double>(i);
    for (std::size_t i = 0; i < rows; ++i) y[i] = -180.0 + 5.0 * static_cast<double>(i);
    mesh.x = std::make_shared<const std::vector<double>>(x);
    mesh.y = std::make_shared<const std::vector<double>>(y);
    mesh.values = floats(rows * columns);
    mesh.rows = rows;
    mesh.columns = columns;
    mesh.table = viridis();
    mesh.levels = {-30.0, 0.0};
    return mesh;
}

// Gives "(no error)" when validate() accepts the figure, so one comparison covers both outcomes.
std::string error_of(const Figure& figure) {
    return tarkel::testing::message_of<FigureError>([&] { validate(figure); });
}

TEST(Color, ReadsHashTextsAndRefusesOthers) {
    EXPECT_EQ(Color::hex("#4ea1ff"), (Color{0x4e, 0xa1, 0xff, 1.0}));
    EXPECT_EQ(Color::hex("#94A3B8", 0.25), (Color{0x94, 0xa3, 0xb8, 0.25}));
    EXPECT_EQ(Color::hex("#1e1e1e").hex_text(), "#1e1e1e");
    // In turn: no hash, five digits, seven digits, a last digit that is not hexadecimal, and an
    // empty text.
    for (const char* bad : {"4ea1ff", "#4ea1f", "#4ea1fff", "#4ea1fg", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)Color::hex(bad), FigureError);
    }
    EXPECT_THROW((void)Color::hex("#000000", 1.5), FigureError);
}

TEST(Axis, RefusesRangesItCannotShowAndKeepsThePreviousOne) {
    Axis axis;
    axis.title = "Time (s)";
    // This is the range that must survive each refused call below.
    axis.set_range(0.0, 2.0);
    struct Row {
        double lo, hi;
        const char* message;
    };
    // In the last row both ends are finite, but their distance, 2e308, is more than a double can
    // hold and would become infinite.
    const Row rows[] = {
        {1.0, 1.0, "axis 'Time (s)': range 1 to 1 has no width"},
        {3.0, 1.0, "axis 'Time (s)': range 3 to 1 is reversed"},
        {std::nan(""), 1.0, "axis 'Time (s)': lower end nan is not finite"},
        {0.0, std::numeric_limits<double>::infinity(), "axis 'Time (s)': upper end inf is not finite"},
        {-1e308, 1e308, "axis 'Time (s)': range -1e+308 to 1e+308 is too wide to draw"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        try {
            axis.set_range(row.lo, row.hi);
            ADD_FAILURE() << "accepted";
        } catch (const FigureError& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
        EXPECT_EQ(axis.explicit_low(), 0.0);
        EXPECT_EQ(axis.explicit_high(), 2.0);
    }
    // This width still fits in a double. Lowering only the low end would make it 2e308, so set_low
    // has to check the pair and not just its own argument.
    axis.set_range(0.0, 1e308);
    EXPECT_THROW(axis.set_low(-1e308), FigureError);  // against the explicit upper end
    EXPECT_EQ(axis.explicit_low(), 0.0);

    constexpr double inf = std::numeric_limits<double>::infinity();
    // The fields are lowest value, highest value and greatest width. An end without a limit is
    // given as nullopt; an infinite one is refused.
    const AxisLimits bad_limits[] = {
        {5.0, 1.0, std::nullopt},
        {std::nullopt, std::nullopt, 0.0},
        {std::nan(""), std::nullopt, std::nullopt},
        {std::nullopt, inf, std::nullopt},
        {-inf, 1.0, std::nullopt},
        {std::nullopt, std::nullopt, inf},
    };
    for (const AxisLimits& limits : bad_limits) {
        EXPECT_THROW(axis.set_limits(limits), FigureError);
        EXPECT_EQ(axis.limits(), AxisLimits{});
    }

    Axis log;
    // The scale is set before the range, so that set_range already knows zero has no place on a
    // logarithmic axis.
    log.set_scale(Scale::log10);
    EXPECT_THROW(log.set_range(0.0, 100.0), FigureError);
    log.set_range(20.0, 20000.0);
    EXPECT_EQ(log.explicit_low(), 20.0);
}

TEST(Axis, KeepsAnExplicitRangeInsideItsLimits) {
    Axis axis;
    axis.set_limits({0.0, 10.0, 4.0});
    // The width, 4, is just the greatest allowed, so the range keeps it and shifts by 3 to 0 .. 4.
    axis.set_range(-3.0, 1.0);  // moved up to start at the lowest value
    EXPECT_EQ(axis.explicit_low(), 0.0);
    EXPECT_EQ(axis.explicit_high(), 4.0);
    // The width of 10 is cut to 4 about the centre 9, giving 7 .. 11; that passes the limit of 10,
    // so it shifts down by 1.
    axis.set_range(4.0, 14.0);  // narrowed about its centre, then moved down
    EXPECT_EQ(axis.explicit_low(), 6.0);
    EXPECT_EQ(axis.explicit_high(), 10.0);
    axis.set_auto_range();
    EXPECT_FALSE(axis.explicit_low());

    // Explicit levels stay exactly as given, labels and order included, until ticks go automatic.
    const std::vector<TickLevel> levels = {{{0.0, "False Positive"}, {1.0, "True Positive"}, {2.0, "Ground Truth"}},
                                           {}};
    // The second level is empty and still has to come back as part of the list.
    axis.set_ticks(levels);
    EXPECT_EQ(axis.explicit_ticks(), levels);
    axis.set_auto_ticks();
    EXPECT_FALSE(axis.explicit_ticks());
    EXPECT_EQ(limited({-5.0, 50.0}, {0.0, 10.0, std::nullopt}), (Range{0.0, 10.0}));
}

TEST(Validate, NamesTheItemAtFault) {
    struct Row {
        const char* name;
        std::function<void(Figure&)> spoil;
        const char* message;
    };
    const Row rows[] = {
        {"curve lengths",
         [](Figure& f) {
             Curve c;
             c.label = "Azimuth";
             c.x = doubles(15000);
             c.y = floats(14999);
             f.panels[0].items.emplace_back(c);
         },
         "curve 'Azimuth': x has 15000 points, y 14999"},
        {"unnamed curve",
         [](Figure& f) {
             Curve c;
             c.x = doubles(3);
             // The line goes in first, so the curve is named as number 2: positions start at one
             // and count items of all kinds.
             f.panels[1].items.emplace_back(VLine{});
             f.panels[1].items.emplace_back(c);
         },
         "curve 2 of panel 2: x has 3 points, y 0"},
        {"drawn prefix",
         [](Figure& f) {
             Curve c;
             c.x = doubles(3);
             c.y = doubles(3);
             // Asks for one point more than the arrays hold, which would read past their end if it
             // were drawn.
             c.points = 4;
             f.panels[0].items.emplace_back(c);
         },
         "curve 1 of panel 1: 4 points to draw, but only 3 given"},
        {"image shape",
         [](Figure& f) {
             Image image;
             image.data = floats(100);
             image.rows = 10;
             image.columns = 20;
             image.table = magma();
             f.panels[0].items.emplace_back(image);
         },
         "image 1 of panel 1: data has 100 values, not 10 rows × 20 columns"},
        {"image shape wrapping round to the data's size",
         [](Figure& f) {
             Image image;
             image.data = floats(4);
             // With a 64-bit size_t, (2^62 + 1) * 4 is 2^64 + 4 and wraps round to 4, the size of
             // the data. Comparing the plain product would accept this shape.
             image.rows = (std::size_t{1} << 62) + 1;
             image.columns = 4;
             image.table = magma();
             f.panels[0].items.emplace_back(image);
         },
         "image 1 of panel 1: data has 4 values, not 4611686018427387905 rows × 4 columns"},
        {"table size",
         [](Figure& f) {
             Image image;
             image.table.assign(255, Color{});
             f.panels[0].items.emplace_back(image);
         },
         "image 1 of panel 1: the colour table has 255 entries, not 256"},
        {"levels",
         [](Figure& f) {
             Image image;
             image.table = viridis();
             image.levels = {-120.0, -120.0};
             f.panels[0].items.emplace_back(image);
         },
         "image 1 of panel 1: levels -120 to -120 do not rise"},
        {"size", [](Figure& f) { f.size = FigureSize::pixels(0.0, 100.0); }, "figure: size 0 × 100 is not positive"},
        {"resolution", [](Figure& f) { f.size = FigureSize::inches(14.0, 5.5, -1.0); },
         "figure: resolution -1 dpi is not positive"},
        {"ratios", [](Figure& f) { f.height_ratios = {1.2}; }, "figure: 1 height ratios for 2 panels"},
        {"margins",
         [](Figure& f) {
             // Only left and right cross here; bottom and top are in order, so one bad direction
             // is enough.
             f.margins = FigureMargins{0.5, 0.4, 0.1, 0.9};
         },
         "figure: margins left 0.5, right 0.4, bottom 0.1, top 0.9 leave no room for the panels"},
        {"mesh centres",
         [](Figure& f) {
             Mesh mesh = mesh_of(73, 457);
             std::vector<double> x = *mesh.x;
             // The extra centre continues the 10-unit step, so the order stays right and only the
             // count is wrong.
             x.push_back(x.back() + 10.0);
             mesh.x = std::make_shared<const std::vector<double>>(x);
             f.panels[1].items.emplace_back(mesh);
         },
         "mesh 1 of panel 2: 73 × 457 values for 73 × 458 centres"},
        {"mesh data",
         [](Figure& f) {
             Mesh mesh = mesh_of(3, 4);
             mesh.values = floats(11);
             f.panels[0].items.emplace_back(mesh);
         },
         "mesh 1 of panel 1: data has 11 values, not 3 rows × 4 columns"},
        {"mesh order",
         [](Figure& f) {
             Mesh mesh = mesh_of(2, 3);
             // Three centres still match the three columns. The repeated 100 shows that equal
             // neighbours are refused, not just falling ones.
             mesh.x = std::make_shared<const std::vector<double>>(std::vector<double>{100.0, 100.0, 200.0});
             f.panels[0].items.emplace_back(mesh);
         },
         "mesh 1 of panel 1: x centres not increasing"},
        {"mesh levels",
         [](Figure& f) {
             Mesh mesh = mesh_of(2, 3);
             mesh.levels = {0.0, -30.0};
             f.panels[0].items.emplace_back(mesh);
         },
         "mesh 1 of panel 1: levels 0 to -30 do not rise"},
        {"radial range",
         [](Figure& f) {
             f.panels[0].polar = Polar{.radial = {-20.0, -20.0}};
         },
         "polar panel 1: radial range -20 .. -20 is empty"},
        {"colour bar", [](Figure& f) { f.panels[0].colorbar = ColorBar{}; }, "colour bar of panel 1 follows no mesh"},
        {"colour bar room",
         [](Figure& f) {
             // A mesh has to be there first, or the message would be the one about a colour bar
             // that follows no mesh. With it, 0.9 + 0.2 asks for more than the whole width.
             f.panels[1].items.emplace_back(mesh_of(2, 2));
             f.panels[1].colorbar = ColorBar{.fraction = 0.9, .pad = 0.2};
         },
         "colour bar of panel 2: fraction 0.9, pad 0.2 and aspect 20 leave it no room"},
        {"crop margin", [](Figure& f) { f.crop_margin_in = -1.0; }, "figure: crop margin -1 in is negative"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Figure figure;
        figure.panels.resize(2);
        // Proves the starting figure valid, so the next message is the work of spoil alone.
        EXPECT_EQ(error_of(figure), "(no error)");
        row.spoil(figure);
        EXPECT_EQ(error_of(figure), row.message);
    }
}

TEST(FigureSize, CountsPixelsAtTheResolution) {
    const FigureSize score = FigureSize::inches(14.0, 5.5, 200.0);
    EXPECT_EQ(score.width_px(), 2800);
    EXPECT_EQ(score.height_px(), 1100);
    // The half pixel rounds up.
    EXPECT_EQ(FigureSize::pixels(560.5, 260.0).width_px(), 561);
    // An absurd size stays an absurd count (for the renderer to refuse), never wraps below one pixel.
    const FigureSize huge = FigureSize::inches(1e12, 1e15, 200.0);
    // 1e12 inches at 200 dpi is 2e14 pixels, far beyond int. Converting such a double directly is
    // undefined behaviour, so the count has to be limited before the conversion.
    EXPECT_EQ(huge.width_px(), std::numeric_limits<int>::max());
    EXPECT_EQ(huge.height_px(), std::numeric_limits<int>::max());
    Figure absurd;
    absurd.size = huge;
    EXPECT_NO_THROW(validate(absurd));
    const Pen line{Color{}, 1.0, WidthUnit::points};
    // A point is 1/72 inch, so one point at 200 dpi is 200 / 72 pixels. The default pen below
    // stays at 1 pixel at the same resolution.
    EXPECT_NEAR(line.width_px(200.0), 2.7778, 1e-4);
    EXPECT_EQ(Pen{}.width_px(200.0), 1.0);
}

}  // namespace
}  // namespace tarkel::plot
