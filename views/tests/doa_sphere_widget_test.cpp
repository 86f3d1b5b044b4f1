/*
 * Checks how DoaSphereWidget turns a direction and its settings into geometry and pixels. The
 * tests build the widget in a Drawn fixture of 494 x 390, so that the expected coordinates can be
 * worked out by hand. The geometry test fixes where directions land, for instance (247, 205.6) for
 * azimuth 0 and (122.8, 187.8) for azimuth 90, and the drawing tests then sample a rendered image
 * at those places. Colours are compared per channel within a tolerance, and translucent strokes
 * are predicted by blending the widget's own colours over what lies beneath.
 */
#include "views/doa_sphere_widget.h"

#include "foundation/json_value.h"
#include "views/tests/qt_test_support.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using foundation::Object;
using foundation::Value;

// A base class is constructed before the members of the class derived from it, so inheriting from
// this gives Drawn its application before its widget is built. Qt needs a QApplication before any
// QWidget.
struct WithApplication {
    WithApplication() { testing::test_application(); }
};

// A view at the minimum size with no picture (none ships beside the tests).
struct Drawn : WithApplication {
    explicit Drawn(const Value* config = nullptr) : view(nullptr, config) {
        view.resize(494, 390);
        // Without a picture the widget draws its placeholder, whose single flat colour the
        // blending sums below rely on.
        view._set_picture(QPixmap());
    }
    QImage grab() {
        // Set again for each grab, so the hand-worked pixel positions hold whatever a test did to
        // the size before. The fixed format lets two grabbed images be compared directly.
        view.resize(494, 390);
        return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    DoaSphereWidget view;
};

// Each channel may differ by the tolerance, inclusive: with 3, a red of 100 matches 97 to 103.
// Callers widen it for thin lines and text, whose pixels can mix in neighbouring colours.
bool near(QColor got, QColor want, int tolerance = 3) {
    return std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
           std::abs(got.blue() - want.blue()) <= tolerance;
}

std::string rgb(QColor c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

// `over` blended at `alpha` onto `under`.
QColor blend(QColor over, double alpha, QColor under) {
    // Rounded to the nearest whole value, not cut off: 200 at alpha 0.7 over 100 gives 140 + 30 =
    // 170.
    auto mix = [&](int a, int b) { return static_cast<int>(std::lround(alpha * a + (1.0 - alpha) * b)); };
    return {mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue())};
}

TEST(DoaSphereWidget, LaysOutAndProjectsAtTheMinimumSize) {
    Drawn d;
    // The picture's box is twice as wide as high and centred: (494 - 286.52) / 2 = 103.74 and (390
    // - 143.26) / 2 = 123.37. The ellipse is seven times as wide as high, and its centre lies
    // above the middle of the box, at 187.837 instead of 195.
    const DoaSphereWidget::Layout l = d.view._layout();
    EXPECT_NEAR(l.device_rect.x(), 103.74, 1e-9);
    EXPECT_NEAR(l.device_rect.y(), 123.37, 1e-9);
    EXPECT_NEAR(l.device_rect.width(), 286.52, 1e-9);
    EXPECT_NEAR(l.device_rect.height(), 143.26, 1e-9);
    EXPECT_NEAR(l.ellipse_rect.width(), 248.41284, 1e-5);
    EXPECT_NEAR(l.ellipse_rect.height(), 35.48755, 1e-5);
    EXPECT_NEAR(l.cx, 247.0, 1e-9);
    EXPECT_NEAR(l.cy, 187.837, 1e-9);
    struct Row {
        double azimuth, elevation, x, y;
    };
    // Half the ellipse's axes are 124.206 and 17.744, so azimuth 0 lands at the bottom, 187.837 +
    // 17.744 = 205.581, and azimuth 90 at the left end, 247 - 124.206 = 122.794. At elevation -90
    // the azimuth drops out, which is why 0 and 215 share one point.
    for (const Row& row : {Row{0, 0, 247.0, 205.581}, Row{90, 0, 122.794, 187.837}, Row{180, 0, 247.0, 170.093},
                           Row{270, 0, 371.206, 187.837}, Row{0, -90, 247.0, 88.472}, Row{215, -90, 247.0, 88.472},
                           Row{0, 90, 247.0, 287.202}}) {
        const QPointF p = DoaSphereWidget::_project(row.azimuth, row.elevation, l.cx, l.cy, l.ex, l.ey);
        EXPECT_NEAR(p.x(), row.x, 1e-3) << row.azimuth << "/" << row.elevation;
        EXPECT_NEAR(p.y(), row.y, 1e-3) << row.azimuth << "/" << row.elevation;
    }
    // Exactly 90 and 270 still count as the near half. Negative angles are taken round the circle:
    // -45 is 315, in front, and -150 is 210, behind.
    for (double az : {90.0, 270.0, 0.0, -45.0}) EXPECT_FALSE(DoaSphereWidget::_is_behind(az)) << az;
    for (double az : {90.5, 180.0, 269.9, -150.0}) EXPECT_TRUE(DoaSphereWidget::_is_behind(az)) << az;
}

TEST(DoaSphereWidget, ClampsAndReducesWhatItIsGiven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double azimuth, elevation, intensity;
        double want_azimuth, want_elevation, want_intensity;
    };
    Drawn d;
    // Azimuth wraps while elevation and intensity stop at their limits: 370 becomes 10, but 120
    // becomes 90. The NaN row follows one that left -90 and 0, so its 90 and 1 show that NaN gives
    // the upper limits and does not keep the earlier values.
    for (const Row& row : {Row{370, 0, 0.5, 10, 0, 0.5}, Row{-30, 0, 1.0, 330, 0, 1.0}, Row{0, 120, 1.7, 0, 90, 1.0},
                           Row{0, -100, -0.2, 0, -90, 0.0}, Row{45, nan, nan, 45, 90, 1.0}}) {
        d.view.set_doa(row.azimuth, row.elevation, row.intensity);
        EXPECT_EQ(d.view.azim_deg(), row.want_azimuth) << row.azimuth;
        EXPECT_EQ(d.view.elev_deg(), row.want_elevation) << row.elevation;
        EXPECT_EQ(d.view.intensity(), row.want_intensity) << row.intensity;
    }
    // Without an azimuth there is no direction, so the elevation of 20 is dropped too; the
    // intensity is stored all the same.
    d.view.set_doa(std::nullopt, 20.0, 0.25);
    EXPECT_EQ(d.view.azim_deg(), std::nullopt);
    EXPECT_EQ(d.view.elev_deg(), std::nullopt);
    EXPECT_EQ(d.view.intensity(), 0.25);
}

TEST(DoaSphereWidget, ReadsItsDisplaySettingsFromNumbersAndNumericTexts) {
    struct Row {
        Value value;
        double want;
    };
    // A stored 0 counts as a value, while null and a word fall back to 1.0. The offset's text has
    // a leading blank and must still read as 90.
    for (const Row& row : {Row{Value("1.2"), 1.2}, Row{Value(nullptr), 1.0}, Row{Value(0), 0.0},
                           Row{Value("wide"), 1.0}, Row{Value(true), 1.0}, Row{Value(2.5), 2.5}}) {
        Object record;
        record.set("device_scale", row.value);
        record.set("azimuth_offset_deg", Value(" 90"));
        // Declared before the widget that receives its address, so it is destroyed after it.
        const Value config(std::move(record));
        Drawn d(&config);
        EXPECT_EQ(d.view.device_scale(), row.want) << row.value.literal();
        EXPECT_EQ(d.view.ellipse_scale(), 1.0);
        EXPECT_EQ(d.view.image_rotation_deg(), 0.0);
        EXPECT_EQ(d.view.azimuth_offset_deg(), 90.0);
    }
    Object zero;
    zero.set("device_scale", Value(0));
    const Value config(std::move(zero));
    Drawn floor(&config);
    EXPECT_EQ(floor.view._layout().device_rect.width(), 80.0);  // the floor of the picture's width
    // The offset turns azimuth 0 to the left end of the ellipse.
    Object offset;
    offset.set("azimuth_offset_deg", Value(90));
    const Value turned(std::move(offset));
    Drawn left(&turned);
    left.view.set_doa(0.0, 0.0);
    // The getter returns the azimuth with the offset already added, not the value passed in.
    EXPECT_EQ(left.view.azim_deg(), 90.0);
    EXPECT_TRUE(near(left.grab().pixelColor(123, 188), DoaSphereWidget::dot_fill_colour(), 12));
}

TEST(DoaSphereWidget, DrawsThePlaceholderTheEllipseTheDotAndTheLegend) {
    Drawn d;
    // With no direction set yet, this image serves below as the background to blend over and as
    // the result expected at intensity 0.
    const QImage bare = d.grab();
    const QColor placeholder = DoaSphereWidget::placeholder_colour();
    // Both points lie inside the box, which spans x 103.7 to 390.3 and y 123.4 to 266.6, but
    // beyond the ellipse's ends at 122.8 and 371.2. The point at x 60 is outside the box.
    EXPECT_TRUE(near(bare.pixelColor(110, 200), placeholder)) << rgb(bare.pixelColor(110, 200));
    EXPECT_TRUE(near(bare.pixelColor(380, 260), placeholder));
    EXPECT_TRUE(near(bare.pixelColor(60, 200), DoaSphereWidget::bg_colour()));
    // The corner is rounded: the very corner of the device rectangle shows the background.
    EXPECT_TRUE(near(bare.pixelColor(105, 125), DoaSphereWidget::bg_colour()));
    // The ellipse's rim at its left end and its bottom, the ellipse colour over the placeholder.
    const QColor rim = blend(DoaSphereWidget::ellipse_colour(), 160.0 / 255.0, placeholder);
    EXPECT_TRUE(near(bare.pixelColor(123, 188), rim, 6)) << rgb(bare.pixelColor(123, 188));
    EXPECT_TRUE(near(bare.pixelColor(247, 205), rim, 6)) << rgb(bare.pixelColor(247, 205));
    EXPECT_TRUE(near(bare.pixelColor(18, 18), DoaSphereWidget::dot_fill_colour()));
    bool label = false;
    // Where the glyphs fall depends on the font, so the strip beside the sample dot is searched
    // until one pixel comes close to the label colour.
    for (int x = 32; x < 110 && !label; ++x)
        for (int y = 10; y < 26 && !label; ++y)
            label = near(bare.pixelColor(x, y), DoaSphereWidget::label_colour(), 30);
    EXPECT_TRUE(label) << "the legend's text";

    struct Row {
        double azimuth, elevation;
        int x, y;
    };
    for (const Row& row : {Row{0, 0, 247, 205}, Row{90, 0, 123, 188}, Row{180, 0, 247, 170}, Row{270, 0, 371, 188},
                           Row{30, -90, 247, 88}}) {
        d.view.set_doa(row.azimuth, row.elevation, 1.0);
        const QImage drawn = d.grab();
        // A dot on the far half is drawn at 0.7 opacity over whatever the bare image has there,
        // such as the ellipse's rim at (247, 170) for azimuth 180.
        const QColor want = DoaSphereWidget::_is_behind(row.azimuth)
                                ? blend(DoaSphereWidget::dot_fill_colour(), 0.7, bare.pixelColor(row.x, row.y))
                                : DoaSphereWidget::dot_fill_colour();
        EXPECT_TRUE(near(drawn.pixelColor(row.x, row.y), want, 8))
            << row.azimuth << "/" << row.elevation << ": " << rgb(drawn.pixelColor(row.x, row.y));
        d.view.set_doa(row.azimuth, row.elevation, 0.0);
        EXPECT_EQ(d.grab(), bare) << "nothing at intensity 0";
    }
}

TEST(DoaSphereWidget, DashesAndFadesTheFarHalf) {
    Drawn d;
    // The points sampled below avoid the rim, which crosses x 247 at y 170.1 and 205.6, and stay
    // inside the box, so the line lies on plain placeholder there.
    const QColor placeholder = DoaSphereWidget::placeholder_colour();
    // Azimuth 180 at elevation -60 (above) runs straight up from the centre (247, 187.8): 12-pixel dashes.
    d.view.set_doa(180.0, -60.0, 1.0);
    const QImage far = d.grab();
    const QColor faded = blend(DoaSphereWidget::line_colour(), 0.7, placeholder);
    // With dashes and gaps of 12 pixels, 30 falls in the second dash, 24 to 36, and 42 in the gap
    // from 36 to 48.
    EXPECT_TRUE(near(far.pixelColor(247, 181), faded, 6)) << rgb(far.pixelColor(247, 181));        // 6 px out: a dash
    EXPECT_TRUE(near(far.pixelColor(247, 157), faded, 6)) << rgb(far.pixelColor(247, 157));        // 30 px: a dash
    EXPECT_TRUE(near(far.pixelColor(247, 145), placeholder, 6)) << rgb(far.pixelColor(247, 145));  // 42 px: a gap
    // Azimuth 0 at elevation 60 (below) runs straight down: solid, at full opacity.
    d.view.set_doa(0.0, 60.0, 1.0);
    const QImage near_half = d.grab();
    // These are about 6, 30 and 42 pixels out, so the last would hit a gap if the near half were
    // dashed as well.
    for (int y : {194, 218, 230})
        EXPECT_TRUE(near(near_half.pixelColor(247, y), DoaSphereWidget::line_colour(), 6)) << y;
    // Half the intensity halves the line's weight.
    d.view.set_doa(0.0, 60.0, 0.5);
    EXPECT_TRUE(near(d.grab().pixelColor(247, 230), blend(DoaSphereWidget::line_colour(), 0.5, placeholder), 6));
}

// The reading counts elevation positive downward: a source 30 degrees above the kit reads -30 and
// its dot is drawn above the whole ring, one 30 degrees below reads +30 and is drawn under it.
TEST(DoaSphereWidget, ASourceAboveTheKitIsDrawnAboveTheRing) {
    Drawn d;
    const QRectF ring = d.view._layout().ellipse_rect;
    // The dot's centre: the mean of its fill's pixels, below the legend's sample dot.
    const auto dot_at = [&] {
        const QImage drawn = d.grab();
        double sy = 0;
        int n = 0;
        for (int y = 40; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (near(drawn.pixelColor(x, y), DoaSphereWidget::dot_fill_colour(), 8)) sy += y, ++n;
        // Needed because the function returns 0.0 when it finds no pixel, and 0.0 would pass the
        // check for a dot above the ring.
        EXPECT_GT(n, 20) << "a dot";
        return n ? sy / n : 0.0;
    };
    for (double azimuth : {0.0, 45.0, 300.0}) {
        SCOPED_TRACE(azimuth);
        d.view.set_doa(azimuth, -30.0);
        const double above = dot_at();
        EXPECT_LT(above + 8.0, ring.top()) << "the whole dot above the ring";
        d.view.set_doa(azimuth, 30.0);
        const double below = dot_at();
        EXPECT_GT(below - 8.0, ring.bottom()) << "the whole dot below the ring";
    }
}

TEST(DoaSphereWidget, IgnoresTheElevationIn2DUntilSwitchedBack) {
    Drawn d;
    d.view.set_doa(90.0, 45.0);
    d.view.set_three_d_mode(false);
    // In 2-D the dot sits on the ring, where azimuth 90 projects at elevation 0. The stored 45 is
    // left alone and counts again once 3-D returns.
    EXPECT_TRUE(near(d.grab().pixelColor(123, 188), DoaSphereWidget::dot_fill_colour(), 8));
    EXPECT_EQ(d.view.elev_deg(), 45.0);
    d.view.set_three_d_mode(true);
    EXPECT_FALSE(near(d.grab().pixelColor(123, 188), DoaSphereWidget::dot_fill_colour(), 8));
}

TEST(DoaSphereWidget, ScalesThePictureOnlyWhenItsWholePixelSizeChanges) {
    Drawn d;
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    d.view._set_picture(QPixmap::fromImage(image));
    const QImage drawn = d.grab();
    EXPECT_EQ(d.view.picture_scalings(), 1);
    EXPECT_TRUE(near(drawn.pixelColor(200, 150), QColor(10, 120, 200), 2));  // the picture, not the placeholder
    (void)d.grab();
    // A repaint at the same size, 286 x 143 whole pixels, uses the scaled picture again.
    EXPECT_EQ(d.view.picture_scalings(), 1);
    // From here view.grab() is called directly, since Drawn::grab would set the width back to 494.
    d.view.resize(495, 390);  // 287.1 x 143.55: both whole parts grow or stay, so once more
    (void)d.view.grab();
    EXPECT_EQ(d.view.picture_scalings(), 2);
    d.view.resize(496, 390);  // 287.68 x 143.84: the same whole pixels
    (void)d.view.grab();
    EXPECT_EQ(d.view.picture_scalings(), 2);
}

}  // namespace
}  // namespace tarkel::views
